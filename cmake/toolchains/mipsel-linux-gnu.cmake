# SPDX-License-Identifier: MIT
# Cross build for a 32-bit little-endian MIPS router.
#
# Default: Debian's cross compiler (g++-mipsel-linux-gnu), whose target
# headers and libraries live in /usr/mipsel-linux-gnu; test programs run
# under user-mode QEMU with that directory as their library root. The
# target's json-c and libmosquitto come from a staging root in the build
# tree, filled by scripts/stage-target-libs <build-dir>/target-staging.
#
# An embedded SDK's compiler needs only other values, e.g. for an OpenWrt
# toolchain:
#   -DVORN_TARGET_TRIPLET=mipsel-openwrt-linux-musl
#   -DVORN_TARGET_ROOT=<staging_dir>/target-mipsel_24kc_musl
#   -DCMAKE_SYSROOT=<staging_dir>/target-mipsel_24kc_musl   (if the compiler wants --sysroot)
# or set CMAKE_C_COMPILER / CMAKE_CXX_COMPILER to full paths.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR mipsel)

set(VORN_TARGET_TRIPLET mipsel-linux-gnu CACHE STRING "Cross compiler prefix (without the trailing dash)")
set(VORN_TARGET_ROOT /usr/${VORN_TARGET_TRIPLET} CACHE PATH
	"Target root: its libraries are searched by CMake and loaded by QEMU")
set(VORN_TARGET_STAGING ${CMAKE_BINARY_DIR}/target-staging CACHE PATH
	"Staging root of the target's other packages (json-c, libmosquitto): searched by CMake and pkg-config, its libraries loaded under QEMU")
set(VORN_QEMU qemu-mipsel CACHE STRING "User-mode QEMU that runs target programs on the build host")
# try_compile projects read this file again; hand them the same choices.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VORN_TARGET_TRIPLET VORN_TARGET_ROOT VORN_TARGET_STAGING VORN_QEMU)

include(${CMAKE_CURRENT_LIST_DIR}/triplet-compilers.cmake)

# Debian's cross compilers find /usr/<triplet> on their own, so CMAKE_SYSROOT
# stays unset here (it would add --sysroot and hide those paths).
list(APPEND CMAKE_FIND_ROOT_PATH ${VORN_TARGET_ROOT} ${VORN_TARGET_STAGING})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config reads the staging root's .pc files alone, never the host's, and
# puts the root before the paths they name.
set(ENV{PKG_CONFIG_LIBDIR} "${VORN_TARGET_STAGING}/usr/lib/${VORN_TARGET_TRIPLET}/pkgconfig:${VORN_TARGET_STAGING}/usr/lib/pkgconfig:${VORN_TARGET_STAGING}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} ${VORN_TARGET_STAGING})

# The host's header-only packages serve the target as well. They are offered
# from a root of their own, which holds nothing but them, so that no other
# host header reaches a target compile.
set(VORN_HOST_HEADER_PACKAGES "nlohmann_json=nlohmann" CACHE STRING
	"Header-only host packages usable for the target: <package>=<include directory>")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VORN_HOST_HEADER_PACKAGES)
set(vorn_header_root ${CMAKE_BINARY_DIR}/host-header-packages)
foreach(entry IN LISTS VORN_HOST_HEADER_PACKAGES)
	string(REPLACE "=" ";" entry ${entry})
	list(GET entry 0 package)
	list(GET entry 1 include_dir)
	if(EXISTS /usr/share/cmake/${package} AND EXISTS /usr/include/${include_dir})
		file(MAKE_DIRECTORY ${vorn_header_root}/usr/share/cmake ${vorn_header_root}/usr/include)
		file(CREATE_LINK /usr/share/cmake/${package} ${vorn_header_root}/usr/share/cmake/${package} SYMBOLIC)
		file(CREATE_LINK /usr/include/${include_dir} ${vorn_header_root}/usr/include/${include_dir} SYMBOLIC)
	endif()
endforeach()
list(APPEND CMAKE_FIND_ROOT_PATH ${vorn_header_root})

# -L serves the program QEMU starts; QEMU_LD_PREFIX in the program's
# environment serves the target programs it starts in turn, which the kernel
# hands to QEMU through binfmt_misc. QEMU takes one library root, so the
# staged libraries reach the target's loader through its LD_LIBRARY_PATH,
# which those programs inherit as well. Debian stages into usr/lib/<triplet>,
# SDKs into usr/lib.
set(vorn_staged_libs
	${VORN_TARGET_STAGING}/usr/lib/${VORN_TARGET_TRIPLET}:${VORN_TARGET_STAGING}/usr/lib:${VORN_TARGET_STAGING}/lib)
set(CMAKE_CROSSCOMPILING_EMULATOR ${VORN_QEMU} -L ${VORN_TARGET_ROOT} -E QEMU_LD_PREFIX=${VORN_TARGET_ROOT}
	-E LD_LIBRARY_PATH=${vorn_staged_libs})

# What the staged libraries need in turn (libmosquitto's libssl and
# libcrypto) is found beside them at link time: the build tree's rpath to
# them is relative to $ORIGIN where they lie in the build directory, and
# the linker does not follow that.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-Wl,-rpath-link,${VORN_TARGET_STAGING}/usr/lib/${VORN_TARGET_TRIPLET}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT ${CMAKE_EXE_LINKER_FLAGS_INIT})

# A 32-bit off_t makes readdir and stat fail with EOVERFLOW wherever an inode
# number or a directory offset needs 64 bits, as ext4's hash offsets do for
# a 64-bit host process such as QEMU. The library's interface has no off_t.
set(CMAKE_C_FLAGS_INIT "-D_FILE_OFFSET_BITS=64")
set(CMAKE_CXX_FLAGS_INIT "-D_FILE_OFFSET_BITS=64")

# 32-bit MIPS has no 64-bit atomic instructions: such operations in the tools
# and tests are calls into libatomic, linked only where used.
set(CMAKE_CXX_STANDARD_LIBRARIES_INIT "-Wl,--push-state,--as-needed -latomic -Wl,--pop-state")
