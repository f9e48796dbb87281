#include "cleanup.h"

#include "exit_codes.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace vornctl {

namespace {

constexpr size_t path_size = sizeof(sockaddr_un::sun_path);

char client_socket[path_size];
char report_file[4096];
char private_dir[path_size];
volatile pid_t simulator = 0;
volatile int attached_fd = -1;

int stop_pipe[2] = {-1, -1};
volatile sig_atomic_t stop_caught = 0;

char timeout_out[4096];
char timeout_err[1024];
volatile int timeout_code = exit_timeout;

// Keeps a copy of text for the handlers; none when it does not fit.
void copy_text(char *to, size_t size, const char *text)
{
	to[0] = '\0';
	if (text != nullptr && strlen(text) < size)
		memcpy(to, text, strlen(text) + 1);
}

void write_all(int fd, const char *text)
{
	size_t left = strlen(text);
	while (left > 0) {
		const ssize_t n = write(fd, text, left);
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0)
			return;
		text += n;
		left -= static_cast<size_t>(n);
	}
}

extern "C" void on_end_signal(int sig)
{
	if (sig != SIGPIPE && stop_pipe[1] >= 0) {
		if (!stop_caught) {
			stop_caught = 1;
			const int saved = errno;
			const char byte = 1;
			[[maybe_unused]] const ssize_t n = write(stop_pipe[1], &byte, 1);
			errno = saved;
		}
		return;
	}
	clean_up();
	_exit(exit_signal + sig);
}

extern "C" void on_timeout(int)
{
	write_all(STDOUT_FILENO, timeout_out);
	write_all(STDERR_FILENO, timeout_err);
	clean_up();
	_exit(timeout_code);
}

void handle(int sig, void (*fn)(int))
{
	struct sigaction sa = {};
	sa.sa_handler = fn;
	sigemptyset(&sa.sa_mask);
	sigaction(sig, &sa, nullptr);
}

} // namespace

void remember_client_socket(const char *path)
{
	copy_text(client_socket, sizeof client_socket, path);
}

void remember_report_file(const char *path)
{
	copy_text(report_file, sizeof report_file, path);
}

void remember_private_dir(const char *path)
{
	copy_text(private_dir, sizeof private_dir, path);
}

void remember_simulator(pid_t pid)
{
	simulator = pid;
}

void remember_attached(int fd)
{
	attached_fd = fd;
}

void detach_unanswered()
{
	if (attached_fd >= 0) {
		// Not waited for: the daemon drops the subscription on its own
		// once it has the word.
		static constexpr char detach[] = "DETACH";
		send(attached_fd, detach, sizeof detach - 1, MSG_DONTWAIT | MSG_NOSIGNAL);
		attached_fd = -1;
	}
}

void clean_up()
{
	detach_unanswered();
	if (client_socket[0] != '\0')
		unlink(client_socket);
	if (report_file[0] != '\0')
		unlink(report_file);
	if (private_dir[0] != '\0')
		rmdir(private_dir);
	client_socket[0] = report_file[0] = private_dir[0] = '\0';
	if (simulator > 0)
		kill(simulator, SIGTERM);
	simulator = 0;
}

void end_on_signals()
{
	static constexpr int signals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
	for (int sig : signals)
		handle(sig, on_end_signal);
}

int catch_stop_signals()
{
	stop_caught = 0;
	if (pipe2(stop_pipe, O_CLOEXEC | O_NONBLOCK) < 0)
		stop_pipe[0] = stop_pipe[1] = -1;
	return stop_pipe[0];
}

void release_stop_signals()
{
	sigset_t all, old;
	sigfillset(&all);
	sigprocmask(SIG_BLOCK, &all, &old);
	for (int &fd : stop_pipe) {
		if (fd >= 0)
			close(fd);
		fd = -1;
	}
	sigprocmask(SIG_SETMASK, &old, nullptr);
}

void arm_timeout_ms(long ms, const char *prepared_out, const char *prepared_err, int code)
{
	struct itimerval t = {};
	if (ms > 0) {
		copy_text(timeout_out, sizeof timeout_out, prepared_out);
		copy_text(timeout_err, sizeof timeout_err, prepared_err);
		timeout_code = code;
		handle(SIGALRM, on_timeout);
		t.it_value.tv_sec = ms / 1000;
		t.it_value.tv_usec = ms % 1000 * 1000;
	}
	setitimer(ITIMER_REAL, &t, nullptr);
}

void retell_timeout(const char *prepared_out, const char *prepared_err)
{
	sigset_t alarm, old;
	sigemptyset(&alarm);
	sigaddset(&alarm, SIGALRM);
	sigprocmask(SIG_BLOCK, &alarm, &old);
	copy_text(timeout_out, sizeof timeout_out, prepared_out);
	copy_text(timeout_err, sizeof timeout_err, prepared_err);
	sigprocmask(SIG_SETMASK, &old, nullptr);
}

void arm_timeout(unsigned sec, const char *prepared_out, const char *prepared_err, int code)
{
	arm_timeout_ms(static_cast<long>(sec) * 1000, prepared_out, prepared_err, code);
}

} // namespace vornctl
