# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# What scripts/update-abi and scripts/check-abi share: where the library of a
# build is, the names it exports and the version nodes of the map file.

# shellcheck disable=SC2034 # the variables are for the scripts that source this
abi_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
abi_map=$abi_root/src/vorn_interface.map
abi_node_prefix=VORN_INTERFACE_

# The shared library of build directory $1, which must carry debug
# information: the ABI description is read from it.
abi_library() {
	local lib=$1/src/libvorn_interface.so
	if [ ! -e "$lib" ]; then
		echo "$lib: no such file (cmake --build $1 --target vorn_interface)" >&2
		return 1
	fi
	# grep reads the whole listing: with -q it would stop at the first match
	# and readelf's SIGPIPE would fail the pipeline (pipefail).
	if ! readelf -S "$lib" | grep '\.debug_info' >/dev/null; then
		echo "$lib: no debug information (configure with -DCMAKE_BUILD_TYPE=RelWithDebInfo)" >&2
		return 1
	fi
	echo "$lib"
}

# The SONAME of library $1, and the baseline of that SONAME: a library that
# breaks the ABI on purpose has a new SONAME and a baseline of its own.
abi_soname() {
	readelf -d "$1" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p'
}
abi_baseline() {
	echo "$abi_root/abi/$(abi_soname "$1").abi"
}

# "NAME NODE" for every name of the map file, in the map's order.
abi_map_names() {
	sed '/\/\*/,/\*\//d' "$abi_map" | awk '
		/\{/ { node = $1; global = 0; next }
		/^[ \t]*global:/ { global = 1; next }
		/^[ \t]*local:/ { global = 0; next }
		/\}/ { node = ""; next }
		global && node != "" { gsub(/[ \t;]/, ""); if ($0 != "") print $0, node }'
}

# "NAME NODE" for every name library $1 defines, sorted; the nodes' own
# absolute symbols are left out.
abi_exported() {
	readelf --dyn-syms -W "$1" | awk '$7 != "UND" && $7 != "ABS" && $8 ~ /@@?/ {
		split($8, part, /@@?/); print part[1], part[2] }' | sort
}

# The release a node stands for: VORN_INTERFACE_1.1 is 1.1.0.
abi_node_version() {
	local v=${1#"$abi_node_prefix"}
	if [ "$v" = "$1" ] || ! [[ $v =~ ^[0-9]+\.[0-9]+(\.[0-9]+)?$ ]]; then
		echo "$abi_map: version node $1 is not $abi_node_prefix<major>.<minor>" >&2
		return 1
	fi
	[[ $v =~ ^[0-9]+\.[0-9]+$ ]] && v=$v.0
	echo "$v"
}

# The Debian package of a SONAME: libvorn_interface.so.1 is libvorn-interface1.
abi_package() {
	local name=${1%.so.*}
	echo "${name//_/-}${1##*.so.}"
}
