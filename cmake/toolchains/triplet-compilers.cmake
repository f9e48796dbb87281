# SPDX-License-Identifier: MIT
# The compilers named by VORN_TARGET_TRIPLET, unless given in full.
if(NOT CMAKE_C_COMPILER)
	set(CMAKE_C_COMPILER ${VORN_TARGET_TRIPLET}-gcc)
endif()
if(NOT CMAKE_CXX_COMPILER)
	set(CMAKE_CXX_COMPILER ${VORN_TARGET_TRIPLET}-g++)
endif()
