// SPDX-License-Identifier: MIT
#include "cleanup.h"

#include "exit_codes.h"

#include "vorn_interface.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vornctl {

namespace {

char client_socket[sizeof(sockaddr_un::sun_path)];
char report_file[4096];
char private_dir[sizeof(sockaddr_un::sun_path)];
volatile pid_t simulator = 0;
vorn_async *open_handle = nullptr; // never touched by the signal handlers

int stop_pipe[2] = {-1, -1};
volatile sig_atomic_t catching = 0;    // nested catch_stop_signals
volatile sig_atomic_t stop_caught = 0; // the signal
// A loop ended on the signal caught: the run is ending as that signal
// asked, and any later one (a second quick Ctrl-C) is ignored, so that it
// cannot cut short the summary or the clean-up under way.
volatile sig_atomic_t stop_taken = 0;

// Keeps a copy of text for the handlers; none when it does not fit.
void copy_text(char *to, size_t size, const char *text)
{
	// Emptied first: a path too long to fit leaves nothing to unlink, not a cut one naming another
	// file.
	to[0] = '\0';
	if (text != nullptr && strlen(text) < size)
		memcpy(to, text, strlen(text) + 1);
}

extern "C" void on_end_signal(int sig)
{
	if (stop_taken)
		return;
	if (catching > 0) {
		if (!stop_caught) {
			stop_caught = sig;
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

void remember_handle(vorn_async *h)
{
	open_handle = h;
}

void clean_up()
{
	if (client_socket[0] != '\0')
		unlink(client_socket);
	if (report_file[0] != '\0')
		unlink(report_file);
	// rmdir takes only an empty directory, so the files in it go first.
	if (private_dir[0] != '\0')
		rmdir(private_dir);
	client_socket[0] = report_file[0] = private_dir[0] = '\0';
	if (simulator > 0)
		kill(simulator, SIGTERM);
	simulator = 0;
}

void end_now(int code)
{
	if (open_handle != nullptr)
		vorn_async_close(open_handle);
	open_handle = nullptr;
	const pid_t sim = simulator;
	clean_up();
	if (sim > 0)
		waitpid(sim, nullptr, 0);
	_exit(code);
}

void end_on_stop()
{
	end_now(exit_signal + stop_signal());
}

void end_on_signals()
{
	static constexpr int signals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
	struct sigaction sa = {};
	sa.sa_handler = on_end_signal;
	sigemptyset(&sa.sa_mask);
	for (int sig : signals)
		sigaction(sig, &sa, nullptr);
}

int catch_stop_signals()
{
	// Made once and kept: a byte in it stays until the signal is forgotten.
	if (stop_pipe[0] < 0 && pipe2(stop_pipe, O_CLOEXEC | O_NONBLOCK) < 0)
		return -1;
	catching = catching + 1; // the handler only reads it
	return stop_pipe[0];
}

void release_stop_signals(bool forget)
{
	if (stop_pipe[0] < 0)
		return;
	catching = catching - 1;
	if (!forget)
		return;
	if (stop_caught != 0)
		stop_taken = 1;
	stop_caught = 0;
	char byte;
	while (read(stop_pipe[0], &byte, 1) > 0) {
	}
}

int stop_signal()
{
	return stop_caught;
}

int stop_fd()
{
	return stop_pipe[0];
}

} // namespace vornctl
