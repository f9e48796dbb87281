// SPDX-License-Identifier: MIT
#include "files.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <unistd.h>

namespace vorn_test {

// Makes fresh names and directories under /tmp and reads or writes whole files there or elsewhere.
// A fresh name is only a text: nothing is created for it.
std::string unique_tmp_path(const char *stem)
{
	// The process id separates processes, the atomic counter the calls and threads within one:
	// "/tmp/vorn_input_4321_3" is the third name made in process 4321.
	static std::atomic<int> counter{0};
	return std::string("/tmp/") + stem + std::to_string(getpid()) + "_" + std::to_string(++counter);
}

std::string make_tmp_dir(const char *stem)
{
	std::string dir = std::string("/tmp/") + stem + "XXXXXX";
	if (mkdtemp(dir.data()) == nullptr)
		throw std::runtime_error("make_tmp_dir: " + dir);
	return dir;
}

std::string read_file(const std::string &path)
{
	std::ifstream in(path, std::ios::binary);
	return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::string &path, const std::string &bytes)
{
	std::ofstream file(path, std::ios::binary | std::ios::trunc);
	file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
	if (!file)
		throw std::runtime_error("write_file: " + path);
}

} // namespace vorn_test
