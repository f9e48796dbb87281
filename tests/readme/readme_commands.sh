#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the two Quick start commands of the README, as written, in a copy of
# the source tree: the first must build and show the simulated mesh's status;
# the second must build and find the tests. Its ctest only lists them (-N): the
# suite that runs this case is the suite it would start, and CI runs the real
# command on a clean clone. The copy's own run of this test is skipped.
# Usage: readme_commands.sh SOURCE_DIR
set -euo pipefail
skipped=77
[ -n "${VORN_README_COPY:-}" ] && exit $skipped
src=$1

mapfile -t commands < <(sed -n '/^## Quick start/,/^## /{/^```sh$/,/^```$/{/^```/!p}}' "$src/README.md")
if [ ${#commands[@]} -ne 2 ]; then
	echo "README's Quick start holds ${#commands[@]} commands, not 2" >&2
	exit 1
fi

copy=$(mktemp -d /tmp/vorn-readme.XXXXXX)
trap 'rm -rf "$copy"' EXIT
tar -C "$src" --exclude='./build*' --exclude=./.git -cf - . | tar -C "$copy" -xf -
cd "$copy"
export VORN_README_COPY=1

echo "== ${commands[0]}"
status=$(bash -ec "${commands[0]}")
printf '%s\n' "$status"
for line in '^role +1 \(controller\)' '^connection +1 \(connected\)' '^topology +[0-9]+ devices'; do
	grep -Eq "$line" <<<"$status" || { echo "status lacks /$line/" >&2; exit 1; }
done

listing=${commands[1]/ctest /ctest -N }
[ "$listing" != "${commands[1]}" ] || { echo "README's second command runs no ctest" >&2; exit 1; }
echo "== $listing"
found=$(bash -ec "$listing")
grep -Eq '^Total Tests: [1-9][0-9]*$' <<<"$found" || { echo "the second command finds no tests" >&2; exit 1; }
