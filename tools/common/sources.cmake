# SPDX-License-Identifier: MIT
# The sources of vorn_tool_common, for the library and for the fuzz targets
# that build them instrumented.
set(VORN_TOOL_COMMON_SOURCES
	${CMAKE_CURRENT_LIST_DIR}/bytes.cpp
	${CMAKE_CURRENT_LIST_DIR}/pcapng_read.cpp
	${CMAKE_CURRENT_LIST_DIR}/sockets.cpp
	${CMAKE_CURRENT_LIST_DIR}/report_fields.cpp
	${CMAKE_CURRENT_LIST_DIR}/dataelements.cpp
)
