# SPDX-License-Identifier: MIT
# The library against musl, with a compiler that targets another C library.
#
# Default: Debian's musl-dev for x86-64 (headers in /usr/include/x86_64-linux-musl,
# C library and start files in /usr/lib/x86_64-linux-musl, dynamic loader
# /lib/ld-musl-x86_64.so.1) and the host's gcc/g++. Programs built here run
# on the build host directly.
#
# The compile sees musl's headers and the compiler's own (stddef.h, stdarg.h,
# ...) and nothing else: no C++ library header, no glibc header. The link
# takes musl's start files and libc; libgcc is linked statically, since the
# compiler's libgcc_s is built against glibc.
#
# musl for another processor, e.g. a router SDK's musl built for mipsel:
#   -DVORN_MUSL_ARCH=mipsel -DVORN_TARGET_TRIPLET=mipsel-linux-gnu
#   -DVORN_MUSL_INCLUDE_DIR=<musl root>/include -DVORN_MUSL_LIB_DIR=<musl root>/lib
#   -DVORN_MUSL_LOADER=/lib/ld-musl-mipsel-sf.so.1 -DVORN_QEMU=qemu-mipsel -DVORN_TARGET_ROOT=<musl root>
# (see docs/cross-building.md).
set(VORN_MUSL_ARCH x86_64 CACHE STRING "Processor of the musl build (musl's name for it)")
set(VORN_TARGET_TRIPLET ${VORN_MUSL_ARCH}-linux-gnu CACHE STRING
	"Compiler prefix (without the trailing dash)")
set(VORN_MUSL_INCLUDE_DIR /usr/include/${VORN_MUSL_ARCH}-linux-musl CACHE PATH "musl's headers")
set(VORN_MUSL_LIB_DIR /usr/lib/${VORN_MUSL_ARCH}-linux-musl CACHE PATH
	"musl's libc.so and start files (crt1.o, crti.o, ...)")
set(VORN_MUSL_LOADER /lib/ld-musl-${VORN_MUSL_ARCH}.so.1 CACHE STRING
	"musl's dynamic loader, as programs name it")
set(VORN_QEMU "" CACHE STRING "User-mode QEMU for a processor the build host cannot run")
set(VORN_TARGET_ROOT "" CACHE PATH "Library root for VORN_QEMU (holds the loader)")
# try_compile projects read this file again; hand them the same choices.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VORN_MUSL_ARCH VORN_TARGET_TRIPLET
	VORN_MUSL_INCLUDE_DIR VORN_MUSL_LIB_DIR VORN_MUSL_LOADER VORN_QEMU VORN_TARGET_ROOT)

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${VORN_MUSL_ARCH})
include(${CMAKE_CURRENT_LIST_DIR}/triplet-compilers.cmake)

foreach(dir VORN_MUSL_INCLUDE_DIR VORN_MUSL_LIB_DIR)
	if(NOT IS_DIRECTORY ${${dir}})
		message(FATAL_ERROR "${dir} ${${dir}} does not exist (Debian: apt-get install musl-dev musl-tools)")
	endif()
endforeach()

execute_process(COMMAND ${CMAKE_C_COMPILER} -print-file-name=include
	OUTPUT_VARIABLE vorn_compiler_include OUTPUT_STRIP_TRAILING_WHITESPACE)
set(vorn_musl_compile "-nostdinc -isystem ${VORN_MUSL_INCLUDE_DIR} -isystem ${vorn_compiler_include}")
set(CMAKE_C_FLAGS_INIT ${vorn_musl_compile})
set(CMAKE_CXX_FLAGS_INIT ${vorn_musl_compile})
# -B makes the compiler take crt1.o, crti.o and crtn.o from musl; its own
# crtbegin/crtend and libgcc come from its own directory as usual.
set(vorn_musl_link "-B${VORN_MUSL_LIB_DIR}/ -L${VORN_MUSL_LIB_DIR} -static-libgcc")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${vorn_musl_link} -Wl,--dynamic-linker=${VORN_MUSL_LOADER}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT ${vorn_musl_link})
set(CMAKE_MODULE_LINKER_FLAGS_INIT ${vorn_musl_link})

if(VORN_QEMU)
	# QEMU_LD_PREFIX serves the target programs that a test starts in turn.
	set(CMAKE_CROSSCOMPILING_EMULATOR ${VORN_QEMU} -L ${VORN_TARGET_ROOT}
		-E QEMU_LD_PREFIX=${VORN_TARGET_ROOT})
endif()

# No C++ library exists for this C library here: the tools, the GoogleTest
# suite and the benchmarks need one. The library, the examples and the C
# test of the interface do not.
set(VORN_BUILD_TOOLS OFF CACHE BOOL "Build vornd-sim and vornctl")
set(VORN_BUILD_TESTS OFF CACHE BOOL "Build the test suite")
set(VORN_BUILD_EXAMPLES ON CACHE BOOL "Build the examples")
