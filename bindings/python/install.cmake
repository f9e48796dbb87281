# SPDX-License-Identifier: MIT
# The package installed as a wheel would install it: the package and its
# dist-info (which holds the pytest11 entry point), built from pyproject.toml
# by pip without an index. Only for the python3-vorn package
# (cmake/packaging.cmake): elsewhere pip installs it from the tree.
set(VORN_PYTHON_INSTALL_DIR lib/python3/dist-packages CACHE STRING
	"Where python3-vorn puts the vorn package, relative to the prefix")
# Debian's interpreter, whose dist-packages the package serves.
set(VORN_WHEEL_PYTHON /usr/bin/python3 CACHE FILEPATH "Python with pip, setuptools and wheel, to build the wheel")
set(wheel_dir ${CMAKE_CURRENT_BINARY_DIR}/wheel)
install(CODE "
	file(REMOVE_RECURSE \"${wheel_dir}\")
	file(COPY \"${CMAKE_CURRENT_SOURCE_DIR}/\" DESTINATION \"${wheel_dir}/tree\"
		PATTERN tests EXCLUDE PATTERN build EXCLUDE PATTERN *.egg-info EXCLUDE PATTERN __pycache__ EXCLUDE
		PATTERN CMakeLists.txt EXCLUDE PATTERN install.cmake EXCLUDE)
	execute_process(COMMAND \"${VORN_WHEEL_PYTHON}\" -m pip wheel -q --no-deps --no-build-isolation --no-index
		-w \"${wheel_dir}\" \"${wheel_dir}/tree\" COMMAND_ERROR_IS_FATAL ANY)
	file(GLOB wheel \"${wheel_dir}/vorn-*.whl\")
	file(ARCHIVE_EXTRACT INPUT \"\${wheel}\"
		DESTINATION \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${VORN_PYTHON_INSTALL_DIR}\")
	" COMPONENT python EXCLUDE_FROM_ALL)
