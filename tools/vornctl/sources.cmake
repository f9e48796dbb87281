# vornctl's sources but main.cpp, for the program and for the fuzz target
# of its rpcd bridge.
set(VORNCTL_CORE_SOURCES
	${CMAKE_CURRENT_LIST_DIR}/parse.cpp
	${CMAKE_CURRENT_LIST_DIR}/commands.cpp
	${CMAKE_CURRENT_LIST_DIR}/result.cpp
	${CMAKE_CURRENT_LIST_DIR}/output.cpp
	${CMAKE_CURRENT_LIST_DIR}/text_buf.cpp
	${CMAKE_CURRENT_LIST_DIR}/table_text.cpp
	${CMAKE_CURRENT_LIST_DIR}/cleanup.cpp
	${CMAKE_CURRENT_LIST_DIR}/daemon.cpp
	${CMAKE_CURRENT_LIST_DIR}/trust.cpp
	${CMAKE_CURRENT_LIST_DIR}/decode.cpp
	${CMAKE_CURRENT_LIST_DIR}/topology.cpp
	${CMAKE_CURRENT_LIST_DIR}/events.cpp
	${CMAKE_CURRENT_LIST_DIR}/settings.cpp
	${CMAKE_CURRENT_LIST_DIR}/queries.cpp
	${CMAKE_CURRENT_LIST_DIR}/reports.cpp
	${CMAKE_CURRENT_LIST_DIR}/scans.cpp
	${CMAKE_CURRENT_LIST_DIR}/onboarding.cpp
	${CMAKE_CURRENT_LIST_DIR}/monitor.cpp
	${CMAKE_CURRENT_LIST_DIR}/exec.cpp
	${CMAKE_CURRENT_LIST_DIR}/clean_sockets.cpp
	${CMAKE_CURRENT_LIST_DIR}/rpcd.cpp
	${CMAKE_CURRENT_LIST_DIR}/help.cpp
	${CMAKE_CURRENT_LIST_DIR}/run.cpp
)
