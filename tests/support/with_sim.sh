#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs PROGRAM against a vornd-sim of its own, serving a socket in a
# private directory; the socket's path is PROGRAM's first argument.
#   with_sim.sh VORND_SIM [SIM_OPTION...] -- PROGRAM [ARG...]
set -eu
sim_program=$1
shift
sim_options=
while [ $# -gt 0 ] && [ "$1" != -- ]; do
	sim_options="$sim_options $1"
	shift
done
[ $# -gt 1 ] || { echo "usage: with_sim.sh VORND_SIM [SIM_OPTION...] -- PROGRAM [ARG...]" >&2; exit 2; }
shift
program=$1
shift
dir=$(mktemp -d /tmp/vorn_with_sim.XXXXXX)
sock=$dir/vornd.sock
# shellcheck disable=SC2086 # the options are words
"$sim_program" --ctrl "$sock" $sim_options &
sim=$!
trap 'kill $sim 2>/dev/null; wait $sim 2>/dev/null || true; rm -rf "$dir"' EXIT
i=0
while [ ! -S "$sock" ]; do
	i=$((i + 1))
	[ $i -lt 500 ] || { echo "vornd-sim did not start" >&2; exit 1; }
	sleep 0.01
done
"$program" "$sock" "$@"
