#!/bin/sh
# Runs examples/async_loop against a vornd-sim of its own, with a 1.5 s stall.
#   example_async_loop.sh VORND_SIM ASYNC_LOOP
set -eu
sock=/tmp/vorn_example_async_$$
"$1" --ctrl "$sock" --events-every-ms 300 --waiting-polls 3 &
sim=$!
trap 'kill $sim 2>/dev/null; wait $sim 2>/dev/null || true' EXIT
i=0
while [ ! -S "$sock" ]; do
	i=$((i + 1))
	[ $i -lt 500 ] || { echo "vornd-sim did not start" >&2; exit 1; }
	sleep 0.01
done
"$2" "$sock" 1500
