# SPDX-License-Identifier: MIT
# Run by CPack on the staged files before it packs them: Debian wants manual
# pages compressed with gzip -9n, the source tree keeps them plain.
file(GLOB_RECURSE pages "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*.[1-9]")
foreach(page IN LISTS pages)
	if(page MATCHES "/share/man/man[1-9]/[^/]+$")
		execute_process(COMMAND gzip -9nf "${page}" COMMAND_ERROR_IS_FATAL ANY)
	endif()
endforeach()
