# SPDX-License-Identifier: MIT
# Read by cpack before it packs: the packages install under /usr, and only a
# build configured for /usr puts the libraries and the pkg-config file in the
# multiarch directory (/usr/lib/<triplet>) that Debian expects.
if(NOT CPACK_VORN_INSTALL_PREFIX STREQUAL "/usr")
	message(FATAL_ERROR "The Debian packages need a build configured with -DCMAKE_INSTALL_PREFIX=/usr "
		"(this one is for ${CPACK_VORN_INSTALL_PREFIX})")
endif()
