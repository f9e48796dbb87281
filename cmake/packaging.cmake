# SPDX-License-Identifier: MIT
# Debian packages of the install components, with CPack, from a build
# configured with -DCMAKE_INSTALL_PREFIX=/usr:
#   cmake --build build --target package   (or: cd build && cpack -G DEB)
# One package per component; the dependencies of the programs come from
# dpkg-shlibdeps. What only the Debian packages need (copyright, changelogs,
# lintian overrides) is a component of its own beside each, <component>_deb,
# in the package's group and EXCLUDE_FROM_ALL: CPack gets it, neither
# `cmake --install` nor an install of the component alone does.

set(VORN_PACKAGE_RELEASE 1 CACHE STRING "Release of the packages of this version (the Debian revision)")
# The project has no mail address of its own yet: whoever publishes packages
# sets theirs (a .invalid address never reaches anyone).
set(VORN_PACKAGE_MAINTAINER "libvorn_interface maintainers <maintainers@vorn-interface.invalid>" CACHE STRING
	"Maintainer field of the packages")
set(VORN_DEBIAN_DIR ${PROJECT_SOURCE_DIR}/packaging/debian)
set(VORN_LIBRARY_PACKAGE libvorn-interface${PROJECT_VERSION_MAJOR})

# The release's date and the changelog both come from CHANGELOG.md's entry
# for this version, which a version without one fails to configure.
file(STRINGS ${PROJECT_SOURCE_DIR}/CHANGELOG.md release_heading
	REGEX "^## ${PROJECT_VERSION} \\([0-9]+-[0-9]+-[0-9]+\\)$")
if(NOT release_heading MATCHES "\\(([0-9-]+)\\)")
	message(FATAL_ERROR "CHANGELOG.md has no heading \"## ${PROJECT_VERSION} (YYYY-MM-DD)\"")
endif()
execute_process(COMMAND date -u -R -d "${CMAKE_MATCH_1} 12:00" OUTPUT_VARIABLE VORN_RELEASE_DATE
	OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)

set(CPACK_PACKAGE_NAME vorn-interface)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${VORN_PACKAGE_MAINTAINER})
# Each package's summary is the first line of its own description: CPack
# puts the project's summary before it unless that is CPack's default.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CMAKE_PROJECT_NAME} built using CMake")
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${VORN_PACKAGE_RELEASE})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${VORN_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(deb_version ${PROJECT_VERSION}-${VORN_PACKAGE_RELEASE})

# One package per component: its name, section, summary and description
# (lines of at most 80 columns). The copyright file, both changelogs and the
# lintian overrides of every package (packaging/debian/lintian-overrides)
# and of the one package (<package>.lintian-overrides) go with each.
file(READ ${VORN_DEBIAN_DIR}/lintian-overrides common_overrides)
function(vorn_package component package section summary)
	string(TOUPPER ${component} upper)
	list(JOIN ARGN "\n" description)
	set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${package} PARENT_SCOPE)
	set(CPACK_DEBIAN_${upper}_PACKAGE_SECTION ${section} PARENT_SCOPE)
	set(CPACK_DEBIAN_${upper}_DESCRIPTION "${summary}\n${description}" PARENT_SCOPE)
	set(CPACK_COMPONENT_${upper}_GROUP ${component} PARENT_SCOPE)
	set(CPACK_COMPONENT_${upper}_DEB_GROUP ${component} PARENT_SCOPE)
	set(CPACK_COMPONENTS_ALL ${CPACK_COMPONENTS_ALL} ${component} ${component}_deb PARENT_SCOPE)
	install(FILES ${VORN_DEBIAN_DIR}/copyright ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.Debian.gz
		${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.gz
		DESTINATION share/doc/${package} COMPONENT ${component}_deb EXCLUDE_FROM_ALL)
	set(overrides "${common_overrides}")
	if(EXISTS ${VORN_DEBIAN_DIR}/${package}.lintian-overrides)
		file(READ ${VORN_DEBIAN_DIR}/${package}.lintian-overrides own)
		string(APPEND overrides "${own}")
	endif()
	file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/debian/lintian/${package} "${overrides}")
	install(FILES ${CMAKE_CURRENT_BINARY_DIR}/debian/lintian/${package} DESTINATION share/lintian/overrides
		COMPONENT ${component}_deb EXCLUDE_FROM_ALL)
endfunction()

vorn_package(library ${VORN_LIBRARY_PACKAGE} libs "client library of the vorn Multi-AP daemon"
	"The library through which management programs on a router talk to the vorn"
	"mesh daemon over its control socket: one C function per daemon command"
	"and event subscription."
	"It needs libc alone.")
vorn_package(dev libvorn-interface-dev libdevel "client library of the vorn Multi-AP daemon (development files)"
	"The header, the pkg-config file, the CMake package and the static archive"
	"of libvorn_interface.")
vorn_package(vornctl vornctl net "command-line client of the vorn Multi-AP daemon"
	"One subcommand per daemon command, events, JSON output, and a simulated"
	"mesh (--simulate, with vornd-sim). It is also the router's rpcd plugin,"
	"with its ACL file.")
vorn_package(sim vornd-sim devel "simulated vorn Multi-AP daemon for tests"
	"Serves a simulated mesh on a control socket, keeping every rule of the"
	"daemon's endpoint, with fault knobs (late, lost or no answers, stalls,"
	"event floods): management programs run and are tested without a router.")
vorn_package(python python3-vorn python "Python binding of libvorn_interface, with a pytest fixture"
	"The vorn package: connections, events, and a fixture for pytest"
	"(vorn_sim) that runs vornd-sim.")
# vorn-exporter is built where libmosquitto is found (tools/exporter). Its
# systemd unit and its settings file (a conffile) are the Debian package's
# alone: the router has procd and UCI (packaging/openwrt).
if(TARGET vorn-exporter)
	vorn_package(exporter vorn-exporter net "telemetry exporter of the vorn Multi-AP daemon"
		"A resident program on one event-loop connection to the daemon: the mesh as"
		"Prometheus metrics in a file for node-exporter's textfile collector, and on"
		"an MQTT broker (the Data Elements document, each notification, a status with"
		"a last will). With a systemd unit, vorn-exporter.service.")
	install(FILES ${VORN_DEBIAN_DIR}/vorn-exporter/vorn-exporter.service DESTINATION /lib/systemd/system
		COMPONENT exporter_deb EXCLUDE_FROM_ALL)
	install(FILES ${VORN_DEBIAN_DIR}/vorn-exporter/vorn-exporter.conf DESTINATION /etc
		COMPONENT exporter_deb EXCLUDE_FROM_ALL)
	set(CPACK_DEBIAN_EXPORTER_PACKAGE_CONTROL_EXTRA ${VORN_DEBIAN_DIR}/vorn-exporter/conffiles)
	set(CPACK_DEBIAN_EXPORTER_PACKAGE_SUGGESTS "prometheus-node-exporter, mosquitto, vornd-sim")
endif()

set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "${VORN_LIBRARY_PACKAGE} (= ${deb_version}), libc6-dev | libc-dev")
set(CPACK_DEBIAN_DEV_PACKAGE_RECOMMENDS "pkgconf | pkg-config")
set(CPACK_DEBIAN_VORNCTL_PACKAGE_SUGGESTS vornd-sim)
# The binding loads the library with ctypes, which dpkg-shlibdeps cannot see.
set(CPACK_DEBIAN_PYTHON_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "python3 (>= 3.9), ${VORN_LIBRARY_PACKAGE} (>= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_PYTHON_PACKAGE_RECOMMENDS "vornd-sim, python3-pytest")
set(CPACK_DEBIAN_PYTHON_PACKAGE_CONTROL_EXTRA ${VORN_DEBIAN_DIR}/python3-vorn/postinst
	${VORN_DEBIAN_DIR}/python3-vorn/prerm)

# The library package carries a shlibs file, the symbols file and a trigger
# for ldconfig. dpkg-shlibdeps reads the symbols file for vornctl from a package root in
# the build tree: the file under DEBIAN/ beside the library.
set(shlibs_root ${CMAKE_CURRENT_BINARY_DIR}/debian/${VORN_LIBRARY_PACKAGE})
configure_file(${VORN_DEBIAN_DIR}/${VORN_LIBRARY_PACKAGE}.symbols ${shlibs_root}/DEBIAN/symbols COPYONLY)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA ${shlibs_root}/DEBIAN/symbols ${VORN_DEBIAN_DIR}/triggers)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${shlibs_root})
add_custom_target(deb_shlibs_root ALL
	COMMAND ${CMAKE_COMMAND} -E create_symlink $<TARGET_SONAME_FILE:vorn_interface>
		${shlibs_root}/$<TARGET_SONAME_FILE_NAME:vorn_interface>
	DEPENDS vorn_interface)

# Both changelogs, compressed as Debian wants them (gzip -9n: no name, no time).
set(VORN_DEB_VERSION ${deb_version})
configure_file(${VORN_DEBIAN_DIR}/changelog.in ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.Debian @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/CHANGELOG.md ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog COPYONLY)
foreach(changelog changelog.Debian changelog)
	execute_process(COMMAND gzip -9nf ${changelog} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/debian
		COMMAND_ERROR_IS_FATAL ANY)
endforeach()

set(CPACK_VORN_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_PROJECT_CONFIG_FILE ${VORN_DEBIAN_DIR}/prefix-check.cmake)
# Manual pages are compressed in the packages only.
set(CPACK_PRE_BUILD_SCRIPTS ${VORN_DEBIAN_DIR}/compress-manpages.cmake)

include(CPack)
