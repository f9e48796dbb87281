// SPDX-License-Identifier: MIT
#include "daemon/daemon.h"

#include "cleanup.h"
#include "daemon/loop.h"
#include "daemon/trust.h"
#include "programs.h"
#include "cmd/frame.h"
#include "ctrl/socket_busy.h"

#include "bytes.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vornctl {

namespace {

constexpr char usual_socket[] = "/tmp/vornd.sock";
constexpr char simulator_program[] = "vornd-sim";
constexpr int simulator_start_ms = 10000;
constexpr char simulator_events_every_ms[] = "1000"; // so that `--simulate monitor` shows some

char address[PATH_MAX];
const char *address_named_by = nullptr; // "$VORN_CTRL" when it gave the address
vorn_async *engine = nullptr;
vorn_interface_ctrl *ctrl = nullptr; // of the blocking calls
int opens = 0;
bool any_owner = false;
pid_t simulator_pid = 0;
int simulator_stderr = -1;

void close_engine()
{
	if (ctrl != nullptr) {
		remember_client_socket(nullptr);
		vorn_interface_ctrl_close(ctrl);
		ctrl = nullptr;
	}
	if (engine == nullptr)
		return;
	remember_handle(nullptr);
	vorn_async_close(engine);
	engine = nullptr;
	release_stop_signals(false);
}

// What open_fn opens on the socket (the handle or a connection), once the
// socket's owner is trusted; null with r's error set.
template <typename T>
T *open_checked(result &r, T *(*open_fn)(const char *))
{
	if (!socket_owner_trusted(r, address, any_owner))
		return nullptr;
	errno = 0;
	T *opened = open_fn(address);
	const int err = errno;
	// Each open uses up one number of the library's client socket names.
	opens++;
	if (opened == nullptr)
		explain_failed_open(r, address, address_named_by, err, opens);
	return opened;
}

// The blocking calls' connection, opened on first use. A signal ends
// vornctl at once while it is open, removing its socket file (cleanup.h).
vorn_interface_ctrl *connection(result &r)
{
	if (ctrl == nullptr && (ctrl = open_checked(r, vorn_interface_ctrl_open)) != nullptr)
		remember_client_socket(ctrl->local.sun_path);
	return ctrl;
}

// vornd-sim: $VORN_SIM, else beside vornctl (installed), else in the build
// tree's tools/sim, else on the PATH (as the Python package and the web
// page's server look for it).
bool find_simulator(char *path, size_t size)
{
	const char *env = getenv("VORN_SIM");
	if (env != nullptr && *env != '\0') {
		snprintf(path, size, "%s", env);
		return access(path, X_OK) == 0;
	}
	char self[PATH_MAX];
	const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
	char *slash = n > 0 ? static_cast<char *>(memrchr(self, '/', static_cast<size_t>(n))) : nullptr;
	if (slash != nullptr) {
		*slash = '\0';
		static constexpr const char *places[] = {"/vornd-sim", "/../sim/vornd-sim"};
		for (const char *rel : places) {
			snprintf(path, size, "%s%s", self, rel);
			if (access(path, X_OK) == 0)
				return true;
		}
	}
	return find_program(simulator_program, path, size);
}

// Reads the simulator's stderr until it says that it serves, and takes the
// address from that line; its words so far in said, for the error when it
// does not.
bool wait_until_serving(int fd, char *said, size_t size)
{
	static constexpr char banner[] = "vornd-sim: serving ";
	size_t len = 0;
	said[0] = '\0';
	const uint32_t start = vorn::now_ms();
	for (;;) {
		const char *line = strstr(said, banner);
		const char *end = line != nullptr ? strchr(line, '\n') : nullptr;
		if (end != nullptr) {
			line += sizeof banner - 1;
			snprintf(address, sizeof address, "%.*s", static_cast<int>(end - line), line);
			return true;
		}
		const int waited_ms = ms_since(start);
		if (waited_ms >= simulator_start_ms || len + 1 >= size)
			return false;
		struct pollfd p = {fd, POLLIN, 0};
		if (poll(&p, 1, simulator_start_ms - waited_ms) < 0 && errno != EINTR)
			return false;
		const ssize_t n = read(fd, said + len, size - 1 - len);
		if (n == 0)
			return false;
		if (n > 0) {
			len += static_cast<size_t>(n);
			said[len] = '\0';
		}
	}
}

void strip_line_feeds(char *text)
{
	for (char *p = text; *p != '\0'; p++)
		if (*p == '\n')
			*p = *(p + 1) == '\0' ? '\0' : ' ';
}

} // namespace

void use_socket(const char *path)
{
	const char *env = getenv("VORN_CTRL");
	if (path == nullptr && env != nullptr && *env != '\0') {
		path = env;
		address_named_by = "$VORN_CTRL";
	}
	snprintf(address, sizeof address, "%s", path != nullptr ? path : usual_socket);
}

const char *socket_address()
{
	return address;
}

bool start_simulator(result &r)
{
	char program[PATH_MAX];
	if (!find_simulator(program, sizeof program)) {
		fail(r, exit_no_daemon,
		     "--simulate needs %s, found neither beside vornctl nor on the PATH nor in $VORN_SIM; "
		     "set VORN_SIM to its path",
		     simulator_program);
		return false;
	}
	int err_pipe[2];
	if (pipe2(err_pipe, O_CLOEXEC) < 0) {
		fail(r, exit_no_daemon, "--simulate: cannot start vornd-sim: %s", strerror(errno));
		return false;
	}
	const pid_t parent = getpid();
	const pid_t pid = fork();
	if (pid == 0) {
		// Ends with vornctl, however vornctl ends.
		prctl(PR_SET_PDEATHSIG, SIGTERM);
		if (getppid() != parent)
			_exit(127);
		// A group of its own: a terminal's Ctrl-C reaches vornctl alone,
		// which detaches and then ends the simulator.
		setpgid(0, 0);
		dup2(err_pipe[1], STDERR_FILENO);
		// Its socket in a directory of mode 0700 that it makes and removes:
		// no other local user can send it commands.
		const char *argv[] = {program, "--ctrl-private", "--events-every-ms", simulator_events_every_ms, nullptr};
		execv(program, const_cast<char *const *>(argv));
		_exit(127);
	}
	close(err_pipe[1]);
	if (pid < 0) {
		close(err_pipe[0]);
		fail(r, exit_no_daemon, "--simulate: cannot start vornd-sim: %s", strerror(errno));
		return false;
	}
	setpgid(pid, pid); // as the child does, whichever runs first
	simulator_pid = pid;
	simulator_stderr = err_pipe[0];
	remember_simulator(pid);
	char said[2048];
	if (!wait_until_serving(err_pipe[0], said, sizeof said)) {
		strip_line_feeds(said);
		fail(r, exit_no_daemon, "--simulate: %s did not start%s%s", program, said[0] ? ": " : "", said);
		end_daemon();
		return false;
	}
	return true;
}

void trust_any_socket_owner()
{
	any_owner = true;
}

vorn_async *handle(result &r)
{
	if (engine != nullptr)
		return engine;
	// Caught before the handle opens: from then on only its close removes
	// its socket files and sends its DETACH.
	if (catch_stop_signals() < 0) {
		fail(r, exit_failed, "cannot set up signal handling: %s", strerror(errno));
		return nullptr;
	}
	if ((engine = open_checked(r, vorn_async_open)) == nullptr)
		release_stop_signals(false);
	remember_handle(engine);
	return engine;
}

bool connected()
{
	return engine != nullptr || ctrl != nullptr;
}

void end_daemon()
{
	close_engine();
	if (simulator_pid > 0) {
		remember_simulator(0);
		kill(simulator_pid, SIGTERM);
		waitpid(simulator_pid, nullptr, 0);
		close(simulator_stderr);
		simulator_pid = 0;
	}
	if (stop_signal() != 0)
		end_on_stop();
}

namespace {

// The answer as one printable line: escapes for other bytes, without the
// final line feed. The caller frees it.
char *answer_line(const answer &a)
{
	size_t len = a.len;
	if (len > 0 && a.bytes[len - 1] == '\n')
		len--;
	char *line = static_cast<char *>(malloc(4 * len + 1));
	if (line == nullptr)
		return nullptr;
	vorn_tools::escape_bytes(line, a.bytes, len);
	return line;
}

} // namespace

void show_answer(invocation &inv, const answer &a)
{
	char *line = answer_line(a);
	print_str(inv.r, "answer", "%s\n", line != nullptr ? line : "");
	free(line);
}

namespace {

struct exchange {
	answer &a;
	bool done = false;
};

void take_answer(const vorn_async_result *r, void *userdata)
{
	exchange &x = *static_cast<exchange *>(userdata);
	x.a.rc = r->result;
	x.a.err = r->error;
	x.a.len = r->answer_len;
	memcpy(x.a.bytes, r->answer, r->answer_len);
	x.done = true;
}

// The library's reply wait, or what is left of the run's deadline when
// that is shorter: the call's own deadline.
int reply_wait_ms()
{
	constexpr long library_ms = VORN_REPLY_WAIT_SEC * 1000L;
	const long left = deadline_left_ms();
	if (left == 0)
		end_at_deadline();
	return static_cast<int>(left > 0 && left < library_ms ? left : library_ms);
}

// One command on the handle, its result and answer in a.
void exchange_on_handle(vorn_async *h, const char *text, size_t len, answer &a)
{
	exchange x{a};
	errno = 0;
	const size_t capacity = a.capacity < VORN_ASYNC_MAX_REPLY ? a.capacity : VORN_ASYNC_MAX_REPLY;
	if (vorn_async_request_timeout(h, text, len, capacity, reply_wait_ms(), take_answer, &x) == 0) {
		a.rc = VORN_FAILED;
		a.err = errno;
		return;
	}
	while (!x.done)
		wait_once(h, -1, -1);
}

// One command, its result and answer in a; false with inv.r's error set
// when nothing could be opened on the socket. A run with a deadline makes
// the call on the handle, which takes it. Without one the library's
// blocking call has the same limits and needs no handle: its set-up (an
// epoll set, a timerfd and their code) would be most of what a one-shot
// run costs beyond a bare client's.
bool exchange_once(invocation &inv, const char *text, size_t len, answer &a)
{
	if (deadline_left_ms() >= 0 || engine != nullptr) {
		vorn_async *h = handle(inv.r);
		if (h != nullptr)
			exchange_on_handle(h, text, len, a);
		return h != nullptr;
	}
	vorn_interface_ctrl *c = connection(inv.r);
	if (c == nullptr)
		return false;
	a.len = a.capacity;
	errno = 0;
	a.rc = vorn_interface_ctrl_request(c, text, len, a.bytes, &a.len, nullptr);
	a.err = errno;
	return true;
}

} // namespace

bool ask(invocation &inv, vorn::command_kind kind, const char *text, size_t len, answer &a)
{
	const char *name = inv.cmd->name;
	if (!exchange_once(inv, text, len, a))
		return false;
	if (a.rc == VORN_NO_ANSWER) {
		if (deadline_left_ms() == 0)
			end_at_deadline();
		fail(inv.r, exit_no_answer, "%s: no answer from the daemon within %d s", name, VORN_REPLY_WAIT_SEC);
		return false;
	}
	if (a.rc == VORN_OTHER_OWNER) {
		fail(inv.r, exit_failed, "%s: not sent: the daemon's socket %s now belongs to another user", name,
		     socket_address());
		return false;
	}
	if (a.rc < 0) {
		if (vorn::socket_busy(a.err))
			fail(inv.r, exit_busy, "%s: the daemon's socket stayed busy for %d s; try again later", name,
			     VORN_SEND_WINDOW_SEC);
		else
			fail(inv.r, exit_failed, "%s: the exchange with the daemon failed%s%s", name, a.err ? ": " : "",
			     a.err ? strerror(a.err) : "");
		return false;
	}
	a.bytes[a.len] = '\0';
	const vorn::refusal said_no = vorn::refusal_of(kind, a.bytes, a.len);
	if (said_no == vorn::refusal::none)
		return true;
	char *line = answer_line(a);
	const char *said = line != nullptr ? line : "";
	put_str(inv.r, "answer", said);
	if (said_no == vorn::refusal::fail) {
		const char *reason = said + 4;
		while (*reason == ' ')
			reason++;
		fail(inv.r, exit_failed, "%s: the daemon refused: %s", name, *reason ? reason : "(no reason given)");
	} else {
		fail(inv.r, exit_failed, "%s: the daemon did not accept the command; it answered \"%s\"", name, said);
	}
	free(line);
	return false;
}

} // namespace vornctl
