// SPDX-License-Identifier: MIT
#include "dump_harness.h"

#include "forked_child.h"

#include <atomic>
#include <cstring>
#include <stdexcept>

#include <sys/mman.h>
#include <unistd.h>

namespace vorn_test {

namespace {

// What the child's call left in the caller's memory.
struct shared_outcome {
	int rc;
	size_t len;
	char buf[dump_buf_size];
};

} // namespace

dump_outcome run_dump(dump_function fn, vorn_interface_ctrl *ctrl, const char *path)
{
	// The mapping is shared, so what the child writes after the fork is seen here; in ordinary
	// memory its writes would stay in its own copy.
	void *mem = mmap(nullptr, sizeof(shared_outcome), PROT_READ | PROT_WRITE,
			 MAP_SHARED | MAP_ANONYMOUS, -1, 0);
	if (mem == MAP_FAILED)
		throw std::runtime_error("run_dump: no shared memory");
	auto *out = static_cast<shared_outcome *>(mem);

	const child_outcome child = run_forked([&] {
		memset(out->buf, untouched_byte, sizeof out->buf);
		out->len = untouched_len;
		out->rc = fn(ctrl, out->buf, &out->len, path);
		return 0;
	});
	// Copied out before the unmapping, which comes before the check so that a failed child's
	// mapping is released too; the copies are then dropped by the throw.
	dump_outcome outcome{out->rc, out->len, std::string(out->buf, sizeof out->buf), child.out};
	munmap(mem, sizeof(shared_outcome));
	if (!child.exited())
		throw std::runtime_error("run_dump: the child did not complete the call");
	return outcome;
}

dump_outcome run_dump(dump_function fn, const std::string &daemon_address, const char *path)
{
	vorn_interface_ctrl *ctrl = vorn_interface_ctrl_open(daemon_address.c_str());
	if (ctrl == nullptr)
		throw std::runtime_error("run_dump: no connection to " + daemon_address);
	try {
		dump_outcome outcome = run_dump(fn, ctrl, path);
		vorn_interface_ctrl_close(ctrl);
		return outcome;
	} catch (...) {
		// The overload above throws when the child fails, and the connection opened here must be
		// closed then too.
		vorn_interface_ctrl_close(ctrl);
		throw;
	}
}

std::string dump_path(size_t len)
{
	static std::atomic<int> counter{0};
	// The process id keeps parallel test processes apart, the counter the calls within one. With
	// id 1234, a first call for 24 characters makes "/tmp/vd1234_1_", 14 long, and adds ten 'p'.
	std::string path = "/tmp/vd" + std::to_string(getpid()) + "_" + std::to_string(++counter) + "_";
	// Without this check the unsigned subtraction below would wrap to a huge count.
	if (path.size() > len)
		throw std::runtime_error("dump_path: too short a length");
	path.append(len - path.size(), 'p');
	return path;
}

scratch_path::~scratch_path()
{
	unlink(path.c_str());
}

} // namespace vorn_test
