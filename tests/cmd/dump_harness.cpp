#include "dump_harness.h"

#include <atomic>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include <stdio.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vorn_test {

namespace {

struct shared_outcome {
	bool done;
	int rc;
	size_t len;
	char buf[dump_buf_size];
};

struct child_pipes {
	int stdout_fd;
	int connected_fd; // the child writes one byte once connected
	int go_fd;        // and waits for one byte before the call
};

[[noreturn]] void child(dump_function fn, const std::string &address, const char *path,
			child_pipes pipes, shared_outcome *out)
{
	dup2(pipes.stdout_fd, STDOUT_FILENO);
	close(pipes.stdout_fd);
	// An inherited copy of the daemon's socket would keep it alive here
	// after the test closed it.
	for (int fd = STDERR_FILENO + 1; fd < 1024; fd++) {
		if (fd != pipes.connected_fd && fd != pipes.go_fd)
			close(fd);
	}
	vorn_interface_ctrl *ctrl = vorn_interface_ctrl_open(address.c_str());
	if (ctrl == nullptr)
		_exit(2);
	char token = 'c';
	if (write(pipes.connected_fd, &token, 1) != 1 || read(pipes.go_fd, &token, 1) != 1)
		_exit(3);
	memset(out->buf, untouched_byte, sizeof out->buf);
	out->len = untouched_len;
	out->rc = fn(ctrl, out->buf, &out->len, path);
	vorn_interface_ctrl_close(ctrl);
	fflush(stdout);
	out->done = true;
	_exit(0);
}

std::string read_all(int fd)
{
	std::string text;
	char chunk[512];
	ssize_t n;
	while ((n = read(fd, chunk, sizeof chunk)) > 0)
		text.append(chunk, static_cast<size_t>(n));
	return text;
}

} // namespace

dump_outcome run_dump(dump_function fn, const std::string &daemon_address, const char *path,
		      const std::function<void()> &on_connected)
{
	void *mem = mmap(nullptr, sizeof(shared_outcome), PROT_READ | PROT_WRITE,
			 MAP_SHARED | MAP_ANONYMOUS, -1, 0);
	int printed[2], connected[2], go[2];
	if (mem == MAP_FAILED || pipe(printed) < 0 || pipe(connected) < 0 || pipe(go) < 0)
		throw std::runtime_error("run_dump: no shared memory or pipe");
	auto *out = static_cast<shared_outcome *>(mem);

	fflush(stdout);
	const pid_t pid = fork();
	if (pid < 0)
		throw std::runtime_error("run_dump: fork");
	if (pid == 0) {
		close(printed[0]);
		close(connected[0]);
		close(go[1]);
		child(fn, daemon_address, path, {printed[1], connected[1], go[0]}, out);
	}
	close(printed[1]);
	close(connected[1]);
	close(go[0]);
	char token;
	if (read(connected[0], &token, 1) == 1) {
		if (on_connected)
			on_connected();
		(void)!write(go[1], &token, 1);
	}
	close(connected[0]);
	close(go[1]);
	dump_outcome outcome{};
	outcome.printed = read_all(printed[0]);
	close(printed[0]);

	// The exit status is not looked at: under a memory checker, a child of a
	// threaded process reports the other threads' memory as lost.
	waitpid(pid, nullptr, 0);
	if (!out->done) {
		munmap(mem, sizeof(shared_outcome));
		throw std::runtime_error("run_dump: the child did not complete the call");
	}
	outcome.rc = out->rc;
	outcome.len = out->len;
	outcome.buf.assign(out->buf, sizeof out->buf);
	munmap(mem, sizeof(shared_outcome));
	return outcome;
}

void write_file(const std::string &path, const std::string &bytes)
{
	std::ofstream file(path, std::ios::binary | std::ios::trunc);
	file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
	if (!file)
		throw std::runtime_error("write_file: " + path);
}

std::string dump_path(size_t len)
{
	static std::atomic<int> counter{0};
	std::string path = "/tmp/vd" + std::to_string(getpid()) + "_" + std::to_string(++counter) + "_";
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
