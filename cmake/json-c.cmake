# SPDX-License-Identifier: MIT
# json-c, the JSON library of router images, as the imported target
# json_c::json_c. Found through the find paths alone (no CMake package, no
# pkg-config), so that a cross build finds the target's copy under its
# CMAKE_FIND_ROOT_PATH.
if(NOT TARGET json_c::json_c)
	find_path(VORN_JSONC_INCLUDE_DIR json-c/json.h)
	find_library(VORN_JSONC_LIBRARY json-c)
	if(NOT VORN_JSONC_INCLUDE_DIR OR NOT VORN_JSONC_LIBRARY)
		message(FATAL_ERROR "json-c not found (Debian: libjson-c-dev)")
	endif()
	add_library(json_c::json_c UNKNOWN IMPORTED)
	set_target_properties(json_c::json_c PROPERTIES IMPORTED_LOCATION ${VORN_JSONC_LIBRARY}
		INTERFACE_INCLUDE_DIRECTORIES ${VORN_JSONC_INCLUDE_DIR})
endif()
