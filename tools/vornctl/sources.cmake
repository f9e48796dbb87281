# SPDX-License-Identifier: MIT
# vornctl's sources but main.cpp, for the program and for the fuzz target
# of its rpcd bridge, by folder. Its headers are included by their path
# from this directory ("daemon/loop.h").
set(VORNCTL_CORE_SOURCES
	# the invocation, its result, its run, what it undoes however it ends, the programs it runs
	${CMAKE_CURRENT_LIST_DIR}/result.cpp
	${CMAKE_CURRENT_LIST_DIR}/run.cpp
	${CMAKE_CURRENT_LIST_DIR}/cleanup.cpp
	${CMAKE_CURRENT_LIST_DIR}/programs.cpp
	# table/: the table of subcommands, their parsing and help
	${CMAKE_CURRENT_LIST_DIR}/table/commands.cpp
	${CMAKE_CURRENT_LIST_DIR}/table/parse.cpp
	${CMAKE_CURRENT_LIST_DIR}/table/help.cpp
	# daemon/: talking to the daemon, the wait loop, the socket's owner
	${CMAKE_CURRENT_LIST_DIR}/daemon/daemon.cpp
	${CMAKE_CURRENT_LIST_DIR}/daemon/loop.cpp
	${CMAKE_CURRENT_LIST_DIR}/daemon/trust.cpp
	# output/: text and JSON, the daemon's answers, reports and events decoded
	${CMAKE_CURRENT_LIST_DIR}/output/output.cpp
	${CMAKE_CURRENT_LIST_DIR}/output/text_buf.cpp
	${CMAKE_CURRENT_LIST_DIR}/output/table_text.cpp
	${CMAKE_CURRENT_LIST_DIR}/output/decode.cpp
	${CMAKE_CURRENT_LIST_DIR}/output/topology.cpp
	${CMAKE_CURRENT_LIST_DIR}/output/events.cpp
	${CMAKE_CURRENT_LIST_DIR}/output/records.cpp
	# handlers/: the subcommands' handlers, by family
	${CMAKE_CURRENT_LIST_DIR}/handlers/settings.cpp
	${CMAKE_CURRENT_LIST_DIR}/handlers/queries.cpp
	${CMAKE_CURRENT_LIST_DIR}/handlers/reports.cpp
	${CMAKE_CURRENT_LIST_DIR}/handlers/dataelements.cpp
	${CMAKE_CURRENT_LIST_DIR}/handlers/scans.cpp
	${CMAKE_CURRENT_LIST_DIR}/handlers/onboarding.cpp
	${CMAKE_CURRENT_LIST_DIR}/handlers/monitor.cpp
	${CMAKE_CURRENT_LIST_DIR}/handlers/exec.cpp
	${CMAKE_CURRENT_LIST_DIR}/handlers/clean_sockets.cpp
	# capture/: the capture relay and its pcapng writer
	${CMAKE_CURRENT_LIST_DIR}/capture/capture.cpp
	${CMAKE_CURRENT_LIST_DIR}/capture/relay.cpp
	${CMAKE_CURRENT_LIST_DIR}/capture/pcapng.cpp
	# rpcd/: the rpcd bridge
	${CMAKE_CURRENT_LIST_DIR}/rpcd/rpcd.cpp
)
