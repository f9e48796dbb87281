// SPDX-License-Identifier: MIT
/*
 * The C interface from a C program: every exported function's main path and
 * its failure results, against a vornd-sim program over its socket. Built
 * with the C compiler alone, so that it runs against the library built for
 * musl (whose build has no C++ runtime) as well as in the host build.
 *
 *   interface_test VORND_SIM [QUERIES_EXAMPLE MONITOR_EVENTS_EXAMPLE]
 *
 * Prints one line per failed check and closes with "N passed, N failed"
 * (one count per case); exits 0 only when every case passed.
 */
#define _GNU_SOURCE /* setenv, mkdtemp */
#include <vorn_interface.h>

#include <errno.h>
#include <fcntl.h>
#include <glob.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Size of the buffers handed to the dump calls. Those calls are not told the size: the length is
// only an output, and dumps passes 0 in it and still gets the whole report.
#define DUMP_CAPACITY 15000
// Size of the buffers for the two interface queries, which take no length at all. Their answer is
// a count byte followed by records of 60 bytes.
#define INTERFACE_ANSWER_CAPACITY 900
// Bytes per client in the client list; a record begins with the 6-byte MAC address.
#define CLIENT_RECORD_SIZE 26

// Failed checks of the running case, set to 0 by run_case. It needs no lock: the one case with a
// second thread waits in pthread_join while that thread runs its checks.
static int case_failures;

// A failed check is printed and counted, but the case goes on. A case must therefore return by
// itself when it cannot continue, for instance without a connection.
#define CHECK(cond)                                                                        \
	do {                                                                               \
		if (!(cond)) {                                                             \
			fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
			case_failures++;                                                   \
		}                                                                          \
	} while (0)

// Both values are evaluated once, so a call with side effects may stand here, and both become long
// long, so a size_t and an int compare by value.
#define CHECK_EQ(want, got)                                                                   \
	do {                                                                                  \
		long long want_ = (want), got_ = (got);                                       \
		if (want_ != got_) {                                                          \
			fprintf(stderr, "%s:%d: %s: want %lld, got %lld\n", __FILE__, __LINE__, #got, \
				want_, got_);                                                 \
			case_failures++;                                                      \
		}                                                                             \
	} while (0)

/* ------------------------------------------------------------------ */
/* The simulator and the programs started for the cases                */
/* ------------------------------------------------------------------ */

static const char *sim_program;
// Set by start_sim. The simulator serves all cases, and the changes they make to its mesh and
// settings last from one case to the next.
static pid_t sim_pid = -1;
// As large as one of scratch's buffers, so the strcpy in start_sim cannot overflow it.
static char sim_socket[64];
// Filled in by main before the first call of scratch.
static char scratch_dir[64];

/* A scratch path (at most 29 characters for the dumps: /tmp/vctest.XXXXXX/ + name). */
static const char *scratch(const char *name)
{
	// Four buffers are used in turn, so a returned path stays valid during the next three calls
	// and is overwritten by the fourth. The shared counter has no lock: two threads must not call
	// this at the same time.
	static char path[4][64];
	static int next;
	char *p = path[next++ % 4];

	// snprintf returns the length the whole path would have had. A path cut short would name a
	// different file, so the program stops instead.
	if ((size_t)snprintf(p, sizeof path[0], "%s/%s", scratch_dir, name) >= sizeof path[0])
		abort();
	return p;
}

/* Starts program with argv, its standard output on *out_fd when out_fd is
 * given. It is stopped should this program end first (a crash included). */
static pid_t start_program(char *const argv[], int *out_fd)
{
	// Both ends start as -1. The pipe is made before the fork, so that parent and child share it.
	int pipe_fd[2] = {-1, -1};
	pid_t pid;

	if (out_fd && pipe(pipe_fd) < 0)
		return -1;
	pid = fork();
	if (pid == 0) {
		// This setting belongs to the calling process and survives execv, so it has to be made
		// here in the child.
		prctl(PR_SET_PDEATHSIG, SIGKILL);
		if (out_fd) {
			// Once standard output refers to the pipe, the two original descriptors are closed, so
			// that the new program does not inherit them as well.
			dup2(pipe_fd[1], STDOUT_FILENO);
			close(pipe_fd[0]);
			close(pipe_fd[1]);
		}
		execv(argv[0], argv);
		perror(argv[0]);
		// Reached only when execv failed. _exit leaves out the exit handlers and the flushing of
		// stdio buffers, both of which are copies of the parent's.
		_exit(127);
	}
	if (out_fd) {
		// The parent must give up its copy of the writing end. While it is open, read_output would
		// never see the end of the program's output.
		close(pipe_fd[1]);
		*out_fd = pipe_fd[0];
	}
	return pid;
}

/* The exit status, or -1 when the program ended otherwise. */
static int stop_program(pid_t pid, int sig)
{
	int status;

	// With sig 0 nothing is sent, and the call waits for the program to end by itself.
	if (sig)
		kill(pid, sig);
	// A program killed by the signal also gives -1. A result of 0 after SIGTERM therefore means
	// that the program caught the signal and exited normally.
	if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
		return -1;
	return WEXITSTATUS(status);
}

/* Sends one command on a connection of its own; 0 when the answer begins with OK. */
static int sim_command(const char *cmd)
{
	struct vorn_interface_ctrl *ctrl = vorn_interface_ctrl_open(sim_socket);
	char reply[256];
	size_t len = sizeof reply;
	int rc = -1;

	// The answer is compared by length and bytes, as nothing here terminates it. The length comes
	// first, so that a one-byte answer is not read past its end.
	if (ctrl && vorn_interface_ctrl_request(ctrl, cmd, strlen(cmd), reply, &len, NULL) == 0)
		rc = len >= 2 && memcmp(reply, "OK", 2) == 0 ? 0 : -1;
	// ctrl may be NULL here after a failed open. Closing NULL is allowed, as the connection case
	// checks.
	vorn_interface_ctrl_close(ctrl);
	return rc;
}

static int start_sim(void)
{
	// The event cases count exactly the events they ask for and otherwise expect silence, so the
	// simulator must not send any on a timer.
	char *argv[] = {(char *)sim_program, "--ctrl", sim_socket, "--events-every-ms", "0",
			"--waiting-polls", "1", "--scan-ms", "20", NULL};
	int tries;

	strcpy(sim_socket, scratch("sim.sock"));
	sim_pid = start_program(argv, NULL);
	if (sim_pid < 0)
		return -1;
	// At most 100 tries with 50 ms between them, so about 5 s for the simulator to come up.
	for (tries = 0; tries < 100; tries++) {
		// The socket file can exist before the simulator answers on it, so a real exchange is
		// needed too. ECHO sends its argument back, which makes the answer the OK that sim_command
		// looks for.
		if (access(sim_socket, F_OK) == 0 && sim_command("ECHO OK") == 0)
			return 0;
		usleep(50 * 1000);
	}
	// A simulator that started but never answered is killed and collected here, because main
	// returns without any further clean-up of the process.
	stop_program(sim_pid, SIGKILL);
	return -1;
}

/* Reads the program's output until text shows up in it (NULL: until its
 * end), waiting at most 5 s for each piece. 0 when the text came. */
static int read_output(int fd, const char *text, char *buf, size_t size)
{
	size_t len = 0;
	struct pollfd pfd = {fd, POLLIN, 0};

	buf[0] = '\0';
	// The loop ends when the text is found, when only the byte for the NUL is left in buf, or when
	// 5 s pass without output.
	while ((text == NULL || strstr(buf, text) == NULL) && len + 1 < size &&
	       poll(&pfd, 1, 5000) > 0) {
		ssize_t n = read(fd, buf + len, size - 1 - len);
		// The end of the output is a success only for a caller that waits for it. For one that
		// waits for a text, the text can no longer come.
		if (n <= 0)
			return text == NULL && n == 0 ? 0 : -1;
		len += (size_t)n;
		// The buffer is terminated after each piece and searched from its start, so a text split
		// over two reads is still found.
		buf[len] = '\0';
	}
	// With text NULL this is reached only after a timeout or with a full buffer. Output that does
	// not fit in buf is thus a failure, not a silent cut.
	return text != NULL && strstr(buf, text) != NULL ? 0 : -1;
}

/* ------------------------------------------------------------------ */
/* Helpers over the library                                            */
/* ------------------------------------------------------------------ */

static struct vorn_interface_ctrl *open_sim(void)
{
	// A failed open counts against the running case and comes back as NULL, which the caller has
	// to check before it uses the connection.
	struct vorn_interface_ctrl *ctrl = vorn_interface_ctrl_open(sim_socket);

	CHECK(ctrl != NULL);
	return ctrl;
}

// Holds the last report for the checks that follow. scan_poll also uses it as the buffer for its
// scan dump.
static char topology[DUMP_CAPACITY];

/* The simulator's topology report, or "" when it cannot be had. */
static const char *current_topology(struct vorn_interface_ctrl *ctrl)
{
	size_t len;

	// Emptying the buffer on failure keeps a check from matching the report of an earlier call.
	// Callers may therefore ignore errors here: their strstr fails instead.
	if (vorn_interface_get_topology(ctrl, topology, &len, scratch("topo.txt")) != 0)
		topology[0] = '\0';
	return topology;
}

/* Waits up to ms for a datagram on the connection: 1 when one came. */
static int wait_readable(struct vorn_interface_ctrl *ctrl, int ms)
{
	// Only waits and leaves the datagram in the socket for the library to read. A timeout and a
	// failed poll both give 0.
	struct pollfd pfd = {vorn_interface_ctrl_get_fd(ctrl), POLLIN, 0};

	return poll(&pfd, 1, ms) > 0;
}

// The request's event callback gets no context pointer, so the count has to live in a global.
// exchange sets it to 0 just before the request it measures.
static int events_seen;

static void count_event(char *msg, size_t len)
{
	// Comparing len with strlen checks two things: that the library terminates the message, and
	// that the length it passes leaves the NUL out.
	if (len == strlen(msg) && strncmp(msg, "<3>BURST", 8) == 0)
		events_seen++;
}

/* ------------------------------------------------------------------ */
/* Cases                                                               */
/* ------------------------------------------------------------------ */

static void os_helpers(void)
{
	char buf[8];
	char *copy, *abs, cwd[1024];
	struct os_reltime t1, t2;
	const unsigned char a[4] = {1, 2, 3, 4}, b[4] = {1, 2, 3, 5};
	FILE *file;
	int pipe_fd[2], status;

	// The result is the length of the whole source, 5, although only "hel" and the NUL fit in 4
	// bytes. A result not below the size tells the caller that text was lost.
	CHECK_EQ(5, os_strlcpy(buf, "hello", 4));
	CHECK(strcmp(buf, "hel") == 0);
	memcpy(buf, "xyz", 4);
	// With size 0 there is no room even for the NUL, so the buffer must keep its old content.
	CHECK_EQ(5, os_strlcpy(buf, "hello", 0));
	CHECK(strcmp(buf, "xyz") == 0);

	copy = os_memdup(a, sizeof a);
	CHECK(copy != NULL && memcmp(copy, a, sizeof a) == 0);
	free(copy);

	CHECK_EQ(0, os_memcmp_const(a, a, sizeof a));
	CHECK(os_memcmp_const(a, b, sizeof a) >= 1 && os_memcmp_const(a, b, sizeof a) <= 255);
	// The arrays differ only in their fourth byte, which a length of 3 leaves out.
	CHECK_EQ(0, os_memcmp_const(a, b, 3));

	CHECK(os_rel2abs_path(NULL) == NULL);
	abs = os_rel2abs_path("/etc/x");
	CHECK(abs != NULL && strcmp(abs, "/etc/x") == 0);
	free(abs);
	abs = os_rel2abs_path("rel/x");
	CHECK(getcwd(cwd, sizeof cwd) != NULL);
	// A relative path gets the current directory and a slash in front; the file itself does not
	// have to exist.
	CHECK(abs != NULL && strncmp(abs, cwd, strlen(cwd)) == 0 &&
	      strcmp(abs + strlen(cwd), "/rel/x") == 0);
	free(abs);

	CHECK_EQ(0, os_get_reltime(&t1));
	CHECK_EQ(0, os_get_reltime(&t2));
	CHECK(t1.usec >= 0 && t1.usec <= 999999);
	// Two readings in a row may be equal, but the clock must not run backwards.
	CHECK(t2.sec > t1.sec || (t2.sec == t1.sec && t2.usec >= t1.usec));

	file = fopen(scratch("sync.txt"), "w");
	CHECK(file != NULL);
	if (file) {
		fputs("buffered", file);
		CHECK_EQ(0, os_fdatasync(file));
		fclose(file);
	}
	/* A pipe cannot be synced: the error and its errno come back. */
	CHECK_EQ(0, pipe(pipe_fd));
	// The stream takes over the writing end, and fclose closes it below. Only the reading end is
	// left to close by hand.
	file = fdopen(pipe_fd[1], "w");
	errno = 0;
	CHECK_EQ(-1, os_fdatasync(file));
	CHECK_EQ(EINVAL, errno);
	fclose(file);
	close(pipe_fd[0]);

	/* A program that cannot be started: the child exits with 127. */
	CHECK_EQ(0, os_exec("/nonexistent/program", "a b", 0));
	// os_exec reported success because the failure happens only in the child. Without waiting, the
	// child is left for the caller to collect. The simulator is a child too, but it is still
	// running, so wait returns the one just started.
	CHECK(wait(&status) > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 127);
	/* The words arrive as separate arguments. */
	CHECK_EQ(0, os_exec("/bin/sh", "-c exit\t3", 0));
	// The shell must get two words, -c and "exit<tab>3", and then reads the tab as a blank itself.
	// If the tab separated words as well, the script would be just "exit", and the status 0
	// instead of 3.
	CHECK(wait(&status) > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 3);
	/* Waiting collects the child. */
	CHECK_EQ(0, os_exec("/bin/sh", "-c exit", 1));
	// 0 means that there are children but none has ended. The running simulator is the one that
	// remains; a child not yet collected would give its process ID here.
	CHECK_EQ(0, waitpid(-1, &status, WNOHANG));
}

/* The client socket files of this process in /tmp. */
static size_t client_socket_files(void)
{
	char pattern[64];
	glob_t found;
	size_t count;

	// The dash after the process ID matters: without it, the pattern for process 123 would also
	// match the files of process 1234.
	snprintf(pattern, sizeof pattern, "/tmp/vorn_ctrl%d-*", (int)getpid());
	// glob reports "no match" as an error, which here simply means no files.
	if (glob(pattern, 0, NULL, &found) != 0)
		return 0;
	count = found.gl_pathc;
	globfree(&found);
	return count;
}

/* n of the client socket /tmp/vorn_ctrl<pid>-<n>. */
static long socket_number(const struct vorn_interface_ctrl *ctrl)
{
	// The number follows the last dash: /tmp/vorn_ctrl812-3 gives 3. A path without a dash gives
	// -1.
	const char *dash = strrchr(ctrl->local.sun_path, '-');

	return dash ? strtol(dash + 1, NULL, 10) : -1;
}

static void connection(void)
{
	char long_path[200];
	struct vorn_interface_ctrl *ctrl, *second;
	struct stat st;
	// sizeof looks only at the type, so ctrl does not need a value yet.
	char local[sizeof ctrl->local.sun_path];
	const size_t files_before = client_socket_files();

	// An absolute path of 199 characters, more than a Unix socket address can hold (108 bytes on
	// Linux).
	memset(long_path, 'p', sizeof long_path - 1);
	long_path[0] = '/';
	long_path[sizeof long_path - 1] = '\0';
	CHECK(vorn_interface_ctrl_open(NULL) == NULL);
	errno = 0;
	CHECK(vorn_interface_ctrl_open(long_path) == NULL);
	CHECK_EQ(ENAMETOOLONG, errno);
	errno = 0;
	CHECK(vorn_interface_ctrl_open(scratch("nobody.sock")) == NULL);
	CHECK_EQ(ENOENT, errno);
	/* A failed open leaves nothing behind. */
	CHECK_EQ(files_before, client_socket_files());

	ctrl = open_sim();
	if (!ctrl)
		return;
	CHECK(vorn_interface_ctrl_get_fd(ctrl) >= 0);
	CHECK((fcntl(vorn_interface_ctrl_get_fd(ctrl), F_GETFL) & O_NONBLOCK) != 0);
	CHECK(strncmp(ctrl->local.sun_path, "/tmp/vorn_ctrl", 14) == 0);
	CHECK(stat(ctrl->local.sun_path, &st) == 0 && S_ISSOCK(st.st_mode));
	CHECK(strcmp(ctrl->dest.sun_path, sim_socket) == 0);
	// The path is copied first because ctrl must not be read after the close, and the next check
	// needs the name to see that the file is gone.
	strcpy(local, ctrl->local.sun_path);
	vorn_interface_ctrl_close(ctrl);
	CHECK(access(local, F_OK) < 0 && errno == ENOENT);
	vorn_interface_ctrl_close(NULL);

	/* Each open that got a socket takes the next number, a failed one too. */
	ctrl = open_sim();
	CHECK(vorn_interface_ctrl_open(scratch("nobody.sock")) == NULL);
	second = open_sim();
	// The failed open in between used up one number: if the first connection got 5, the failure
	// took 6 and this one has 7.
	if (ctrl && second)
		CHECK_EQ(socket_number(ctrl) + 2, socket_number(second));
	vorn_interface_ctrl_close(ctrl);
	vorn_interface_ctrl_close(second);
}

static void exchange(void)
{
	struct vorn_interface_ctrl *ctrl = open_sim();
	char reply[64];
	size_t len = sizeof reply;

	if (!ctrl)
		return;
	// 10 is the length of the command without its NUL. The answer is checked by length and bytes,
	// since the exchange is not expected to terminate it.
	CHECK_EQ(0, vorn_interface_ctrl_request(ctrl, "ECHO hello", 10, reply, &len, NULL));
	CHECK(len == 5 && memcmp(reply, "hello", 5) == 0);

	/* A datagram larger than the capacity is cut to it. */
	len = 3;
	CHECK_EQ(0, vorn_interface_ctrl_request(ctrl, "ECHO hello", 10, reply, &len, NULL));
	CHECK(len == 3 && memcmp(reply, "hel", 3) == 0);

	/* Events ahead of the answer are skipped, and handed to the callback. */
	CHECK_EQ(0, vorn_interface_ctrl_attach(ctrl));
	// The length is the capacity on the way in and the answer's size on the way out, so it has to
	// be set again before each request.
	len = sizeof reply;
	CHECK_EQ(0, vorn_interface_ctrl_request(ctrl, "SIM burst 3", 11, reply, &len, NULL));
	// Makes sure that the burst has begun to arrive before the next command goes out, so that its
	// answer has events in front of it.
	CHECK(wait_readable(ctrl, 2000));
	events_seen = 0;
	len = sizeof reply;
	CHECK_EQ(0, vorn_interface_ctrl_request(ctrl, "ECHO after", 10, reply, &len, count_event));
	CHECK(len == 5 && memcmp(reply, "after", 5) == 0);
	CHECK_EQ(3, events_seen);

	/* Without a callback they are dropped just the same. */
	len = sizeof reply;
	CHECK_EQ(0, vorn_interface_ctrl_request(ctrl, "SIM burst 2", 11, reply, &len, NULL));
	CHECK(wait_readable(ctrl, 2000));
	len = sizeof reply;
	CHECK_EQ(0, vorn_interface_ctrl_request(ctrl, "ECHO quiet", 10, reply, &len, NULL));
	CHECK(len == 5 && memcmp(reply, "quiet", 5) == 0);
	// The request took the events out of the socket instead of leaving them for a later read.
	CHECK_EQ(0, vorn_interface_ctrl_pending(ctrl));
	CHECK_EQ(0, vorn_interface_ctrl_detach(ctrl));
	vorn_interface_ctrl_close(ctrl);
}

static void events(void)
{
	struct vorn_interface_ctrl *ctrl = open_sim();
	char buf[64];
	size_t len;

	if (!ctrl)
		return;
	CHECK_EQ(0, vorn_interface_ctrl_attach(ctrl));
	CHECK_EQ(0, vorn_interface_ctrl_pending(ctrl));
	CHECK_EQ(0, sim_command("SIM burst 2"));
	CHECK(wait_readable(ctrl, 2000));
	// Asking whether something is pending must not take it: both events are still read in the loop
	// below.
	CHECK_EQ(1, vorn_interface_ctrl_pending(ctrl));
	for (int i = 1; i <= 2; i++) {
		char want[32];

		CHECK(wait_readable(ctrl, 2000));
		len = sizeof buf;
		CHECK_EQ(0, vorn_interface_ctrl_recv(ctrl, buf, &len));
		snprintf(want, sizeof want, " %d/2", i);
		// The start of the message shows the kind of event, and its end, " 1/2" and then " 2/2",
		// shows that the events come in the order sent.
		CHECK(len > 8 && memcmp(buf, "<3>BURST", 8) == 0);
		CHECK(len >= strlen(want) && memcmp(buf + len - strlen(want), want, strlen(want)) == 0);
	}

	/* Nothing waiting: -1 with EAGAIN, the length untouched. */
	len = 17;
	errno = 0;
	CHECK_EQ(-1, vorn_interface_ctrl_recv(ctrl, buf, &len));
	CHECK(errno == EAGAIN || errno == EWOULDBLOCK);
	CHECK_EQ(17, len);
	CHECK_EQ(0, vorn_interface_ctrl_pending(ctrl));

	/* After DETACH no event comes. */
	CHECK_EQ(0, vorn_interface_ctrl_detach(ctrl));
	CHECK_EQ(0, sim_command("SIM burst 1"));
	// Silence can only be shown by waiting, so a passing run spends the full 300 ms here.
	CHECK(!wait_readable(ctrl, 300));
	vorn_interface_ctrl_close(ctrl);
}

static void acknowledged_commands(void)
{
	struct vorn_interface_ctrl *ctrl = open_sim();
	// The BSS that the report lists as wl0, which is where the role set here is looked up below.
	const uint8_t own_bss[6] = {0x02, 0x76, 0x6e, 0x10, 0x00, 0x01};
	const uint8_t unknown_bss[6] = {0x02, 0x76, 0x6e, 0x7f, 0x00, 0x01};

	if (!ctrl)
		return;
	CHECK_EQ(0, vorn_interface_set_enrollee_bh_info(ctrl, "bhinfo", 0x1f));
	CHECK_EQ(0, vorn_interface_set_bss_role(ctrl, own_bss, 3));
	CHECK_EQ(0, vorn_interface_trigger_map_wps(ctrl, "wl0"));
	CHECK_EQ(0, vorn_interface_trigger_bh_steer(ctrl, "agent2", "02:76:6e:11:03:01"));
	// Success alone says only that the commands were accepted. The report then shows whether the
	// values arrived, for instance 0x1f as "1f" and role 3 as "03".
	current_topology(ctrl);
	CHECK(strstr(topology, "enrollee_bh=bhinfo enrollee_value=1f") != NULL);
	CHECK(strstr(topology, "bss wl0 bssid=02:76:6e:10:00:01 band=2g channel=6 opclass=81 role=03") !=
	      NULL);
	CHECK(strstr(topology, "backhaul=wifi parent=02:76:6e:11:03:01") != NULL);

	/* A FAIL answer is a failure here. */
	CHECK_EQ(-1, vorn_interface_set_bss_role(ctrl, unknown_bss, 1));
	CHECK_EQ(-1, vorn_interface_trigger_map_wps(ctrl, "nosuch0"));
	vorn_interface_ctrl_close(ctrl);
}

static void status_commands(void)
{
	struct vorn_interface_ctrl *ctrl = open_sim();

	if (!ctrl)
		return;
	/* 0 for any answer: the controller answers SELECT BEST AP with FAIL. */
	CHECK_EQ(0, vorn_interface_select_best_ap(ctrl));
	CHECK_EQ(0, vorn_interface_set_rssi_thresh(ctrl, "-60"));
	CHECK_EQ(0, vorn_interface_set_ChUtil_thresh(ctrl, "50", "60", "70"));
	CHECK_EQ(0, vorn_interface_mandate_steer(ctrl, "02:c1:1e:00:00:01", "02:76:6e:11:01:01"));
	CHECK_EQ(0, vorn_interface_bh_steer(ctrl, "agent2", "02:76:6e:10:03:01"));
	CHECK_EQ(0, vorn_interface_Set_Steer(ctrl, "0"));
	CHECK_EQ(0, vorn_interface_config_renew(ctrl));
	CHECK_EQ(0, vorn_interface_set_renew(ctrl));
	CHECK_EQ(0, vorn_interface_set_dhcp_ctl(ctrl));
	CHECK_EQ(0, vorn_interface_read_bh_config(ctrl));
	CHECK_EQ(0, vorn_interface_forceChSwitch(ctrl, "agent1", "5g", "44", "128"));
	CHECK_EQ(0, vorn_interface_set_txpower_percentage(ctrl, "self", "2g", "50"));
	CHECK_EQ(0, vorn_interface_user_preferred_channel(ctrl, "11"));
	current_topology(ctrl);
	CHECK(strstr(topology, "settings rssi_thresh=-60 chutil_thresh=50,60,70 steering=off "
			       "preferred_channel=11") != NULL);
	CHECK(strstr(topology, "client 02:c1:1e:00:00:01 bssid=02:76:6e:11:01:01") != NULL);
	CHECK(strstr(topology, "backhaul=wifi parent=02:76:6e:10:03:01") != NULL);
	CHECK(strstr(topology, "bss wl1 bssid=02:76:6e:11:01:01 band=5g channel=44 opclass=128") != NULL);
	// role=03 was not set in this case but by acknowledged_commands, which therefore has to run
	// first.
	CHECK(strstr(topology, "bss wl0 bssid=02:76:6e:10:00:01 band=2g channel=6 opclass=81 role=03 "
			       "txpower=50") != NULL);
	vorn_interface_ctrl_close(ctrl);
}

static void report_triggers(void)
{
	struct vorn_interface_ctrl *ctrl = open_sim();

	if (!ctrl)
		return;
	CHECK_EQ(0, vorn_interface_trigger_de_dump(ctrl, "all"));
	CHECK_EQ(16, vorn_interface_trigger_ch_scan(ctrl, "36"));
	CHECK_EQ(16, vorn_interface_trigger_ch_plan_R2(ctrl, "5g"));
	CHECK_EQ(0, sim_command("SIM ch_scan_3 on"));
	// While the switch is on, the same two calls that gave 16 must return -3.
	CHECK_EQ(-3, vorn_interface_trigger_ch_scan(ctrl, "36"));
	CHECK_EQ(-3, vorn_interface_trigger_ch_plan_R2(ctrl, "5g"));
	// The simulator keeps this setting, so it is switched off again for the cases that follow.
	CHECK_EQ(0, sim_command("SIM ch_scan_3 off"));
	vorn_interface_ctrl_close(ctrl);
}

/* The tool lines run through the shell: a kelbctrl of the test's own, first
 * on PATH, records its arguments and exits with the status it is told. */
static void onboarding(void)
{
	// tool and log point into scratch's rotating buffers, so this case can call scratch only twice
	// more before tool is overwritten.
	const char *tool = scratch("kelbctrl");
	const char *log = scratch("kelbctrl.log");
	char path[4096], line[256];
	FILE *f = fopen(tool, "w");

	CHECK(f != NULL);
	if (!f)
		return;
	// Each call appends its arguments as one line and then exits with KELB_STATUS, or with 0 when
	// that is not set. A call told to fail is thus logged as well.
	fprintf(f, "#!/bin/sh\necho \"$*\" >> '%s'\nexit \"${KELB_STATUS:-0}\"\n", log);
	// Closing the file writes out the buffered script, which has to be complete before the first
	// call runs it.
	fclose(f);
	chmod(tool, 0755);
	snprintf(path, sizeof path, "%s:%s", scratch_dir, getenv("PATH") ? getenv("PATH") : "/bin");
	// The library's shell inherits this PATH and finds the script before any real tool. The change
	// stays in force for the later cases.
	setenv("PATH", path, 1);

	// These calls work through the tool alone and need no connection, hence the NULL.
	CHECK_EQ(0, vorn_interface_bh_reset_default(NULL));
	CHECK_EQ(0, vorn_interface_trigger_onboarding(NULL, "1"));
	CHECK_EQ(0, vorn_interface_trigger_onboarding(NULL, "0"));
	// Neither "x" nor the empty string may reach the tool; the log checked below has no line for
	// them.
	CHECK_EQ(-1, vorn_interface_trigger_onboarding(NULL, "x"));
	CHECK_EQ(-1, vorn_interface_trigger_onboarding(NULL, ""));
	// The script inherits the variable and exits with 1, which the library has to report as -1.
	setenv("KELB_STATUS", "1", 1);
	CHECK_EQ(-1, vorn_interface_bh_reset_default(NULL));
	unsetenv("KELB_STATUS");

	f = fopen(log, "r");
	CHECK(f != NULL);
	if (f) {
		// One line per call that ran the tool: the reset, onboarding with "1", onboarding with
		// "0", and the reset that was told to fail.
		const char *want[] = {"ux0 map reset_default", "ux0 wps_pbc", "ux0 map set_bh_type eth",
				      "ux0 map reset_default"};
		size_t i = 0;

		while (fgets(line, sizeof line, f)) {
			line[strcspn(line, "\n")] = '\0';
			// The index is tested first, so that an unexpected fifth line is a failed check and
			// not a read past the array.
			CHECK(i < 4 && strcmp(line, want[i]) == 0);
			i++;
		}
		CHECK_EQ(4, i);
		fclose(f);
	}
}

static void value_queries(void)
{
	struct vorn_interface_ctrl *ctrl = open_sim();
	// The start values are ones that no answer here gives, so a result the library never wrote
	// would be noticed.
	int role = -9, s1 = -9, s2 = -9;
	uint8_t status = 9, type = 9;
	uint8_t clients[200 * CLIENT_RECORD_SIZE], ifaces[INTERFACE_ANSWER_CAPACITY];
	const uint8_t first_mac[6] = {0x02, 0xc1, 0x1e, 0x00, 0x00, 0x01};
	size_t len;

	if (!ctrl)
		return;
	CHECK_EQ(0, vorn_interface_get_role(ctrl, &role));
	CHECK_EQ(1, role);
	CHECK_EQ(0, vorn_interface_get_conn_status(ctrl, &s1, &s2));
	CHECK_EQ(1, s1);
	CHECK_EQ(3, s2);
	CHECK_EQ(0, vorn_interface_bh_ConnectionStatus(ctrl, &status));
	CHECK_EQ(2, status);
	CHECK_EQ(0, vorn_interface_bh_ConnectionType(ctrl, &type));
	CHECK_EQ(0, type);

	len = sizeof clients;
	// The result is the number of clients, and the length becomes the bytes used: 6 * 26 = 156.
	CHECK_EQ(6, vorn_interface_get_client_db(ctrl, clients, &len));
	CHECK_EQ(6 * CLIENT_RECORD_SIZE, len);
	CHECK(memcmp(clients, first_mac, 6) == 0);
	/* A smaller buffer holds the whole records that fit. */
	len = 2 * CLIENT_RECORD_SIZE + 5;
	// 57 bytes hold two records (52 bytes) but not a third (78). The length then stays at the 57
	// passed in, so the caller has to go by the returned count.
	CHECK_EQ(2, vorn_interface_get_client_db(ctrl, clients, &len));
	CHECK_EQ(2 * CLIENT_RECORD_SIZE + 5, len);

	/* The bytes after the answer keep their values. */
	memset(ifaces, 0xa5, sizeof ifaces);
	CHECK_EQ(0, vorn_interface_get_bh_ap(ctrl, ifaces));
	CHECK_EQ(1, ifaces[0]);
	CHECK(strcmp((const char *)ifaces + 1, "wl1.1") == 0);
	// One record ends at byte 60, after the count byte and 60 bytes of data, so byte 61 is the
	// first that must keep its filling.
	CHECK_EQ(0xa5, ifaces[61]);
	memset(ifaces, 0xa5, sizeof ifaces);
	CHECK_EQ(0, vorn_interface_get_fh_ap(ctrl, ifaces));
	CHECK_EQ(3, ifaces[0]);
	CHECK(strcmp((const char *)ifaces + 1, "wl0") == 0);
	// With three records the answer takes 1 + 3 * 60 = 181 bytes, so index 181 is the first one
	// past it.
	CHECK_EQ(0xa5, ifaces[1 + 3 * 60]);
	vorn_interface_ctrl_close(ctrl);
}

static void dumps(void)
{
	struct vorn_interface_ctrl *ctrl = open_sim();
	static char buf[DUMP_CAPACITY];
	// The four dump calls share one signature, so a single loop can put each through the same
	// checks.
	const struct {
		int (*get)(struct vorn_interface_ctrl *, char *, size_t *, const char *);
		const char *file, *first_line;
	} reports[] = {
		{vorn_interface_get_topology, "topo.txt", "topology v1\n"},
		{vorn_interface_get_de_dump, "de.txt", "de dump v1\n"},
		{vorn_interface_get_ch_score_dump, "score.txt", "channel plan scores v1\n"},
		{vorn_interface_get_ch_scan_dump, "scan.txt", "channel scan stats v1\n"},
	};
	size_t len;

	if (!ctrl)
		return;
	// score.txt is the longest dump name: 18 characters for the directory, a slash and 9 for the
	// name make 28, one below the limit.
	CHECK(strlen(scratch("score.txt")) <= 29);
	for (size_t i = 0; i < sizeof reports / sizeof reports[0]; i++) {
		len = 0;
		CHECK_EQ(0, reports[i].get(ctrl, buf, &len, scratch(reports[i].file)));
		CHECK(strncmp(buf, reports[i].first_line, strlen(reports[i].first_line)) == 0);
		CHECK(len > 0 && len == strlen(buf));
		CHECK(access(scratch(reports[i].file), R_OK) == 0);

		/* Too long a path: nothing sent. A file the daemon could not write. */
		len = 7;
		// This path has exactly 30 characters, one more than is allowed.
		CHECK_EQ(-1, reports[i].get(ctrl, buf, &len, "/tmp/a-path-of-thirty-chars.tx"));
		CHECK_EQ(-1, reports[i].get(ctrl, buf, &len, "/nonexistent-dir/d.txt"));
		// Neither failure may touch the length, so it still has the value set before the two
		// calls.
		CHECK_EQ(7, len);
	}
	printf("\n"); /* after the library's "Error!" */
	vorn_interface_ctrl_close(ctrl);
}

static void scan_poll(void)
{
	struct vorn_interface_ctrl *ctrl = open_sim();
	const char *channels[] = {"36", "40"};
	const char *noise[] = {"44"};
	size_t len;

	if (!ctrl)
		return;
	CHECK_EQ(0, vorn_interface_off_ch_scan_req(ctrl, 2, channels));
	CHECK_EQ(0, vorn_interface_off_ch_scan_result(ctrl, "36"));
	CHECK_EQ(0, vorn_interface_off_ch_scan_req_noise(ctrl, 1, noise));
	CHECK_EQ(0, vorn_interface_off_ch_scan_result(ctrl, "44"));
	CHECK_EQ(0, vorn_interface_get_ch_scan_dump(ctrl, topology, &len, scratch("scan.txt")));
	// Requests are counted, not channels: one request for 36 and 40 and one noise request for 44
	// make 2.
	CHECK(strstr(topology, "off_channel_requests=2") != NULL);
	vorn_interface_ctrl_close(ctrl);
}

static void backhaul_priority(void)
{
	struct vorn_interface_ctrl *ctrl = open_sim();

	if (!ctrl)
		return;
	CHECK_EQ(0, vorn_interface_set_bh_priority(ctrl, "3", "0", NULL));
	// The space after "3,0" is part of the check: it shows that no third priority was stored when
	// NULL was given for it.
	CHECK(strstr(current_topology(ctrl), "settings bh_priority=3,0 ") != NULL);
	CHECK_EQ(0, vorn_interface_set_bh_priority(ctrl, "2", "1", "3"));
	CHECK(strstr(current_topology(ctrl), "settings bh_priority=2,1,3 ") != NULL);

	/* Nothing is sent for these: the stored priorities stay. */
	CHECK_EQ(-1, vorn_interface_set_bh_priority(ctrl, "4", "1", NULL));
	CHECK_EQ(-1, vorn_interface_set_bh_priority(ctrl, "1", "-1", NULL));
	// 4294967297 is 2^32 + 1. Cut to 32 bits it would be 1, a valid priority, so the range must be
	// checked before any narrowing.
	CHECK_EQ(-1, vorn_interface_set_bh_priority(ctrl, "1", "2", "4294967297"));
	CHECK_EQ(-1, vorn_interface_set_bh_priority(ctrl, NULL, "1", NULL));
	CHECK_EQ(-1, vorn_interface_set_bh_priority(ctrl, "1", NULL, NULL));
	CHECK(strstr(current_topology(ctrl), "settings bh_priority=2,1,3 ") != NULL);
	vorn_interface_ctrl_close(ctrl);
}

static void higher_layer_data(void)
{
	struct vorn_interface_ctrl *ctrl = open_sim();
	// Larger than the lengths 4096 and below tried here, so that even a call that wrongly accepted
	// one of them would read inside the array.
	static char big[5000];
	static char buf[DUMP_CAPACITY];
	size_t len;

	if (!ctrl)
		return;
	CHECK_EQ(0, vorn_interface_tx_higher_layer_data(ctrl, "02:76:6e:00:01:00", "1", "5", "hello"));
	/* NUL bytes in the payload go out as they are. */
	CHECK_EQ(0, vorn_interface_tx_higher_layer_data(ctrl, "02:76:6e:00:01:00", "1", "4", "a\0b\0"));
	CHECK_EQ(0, vorn_interface_get_de_dump(ctrl, buf, &len, scratch("de.txt")));
	// 5 bytes of "hello" and 4 of the second payload make 9. The simulator adds up what it gets,
	// so this case must run before musl_thread_stack, which sends 3 more.
	CHECK(strstr(buf, "higher_layer_bytes=9") != NULL);

	CHECK_EQ(-1, vorn_interface_tx_higher_layer_data(ctrl, "a", "b", "-1", big));
	CHECK_EQ(-1, vorn_interface_tx_higher_layer_data(ctrl, "a", "b", "4096", big));
	CHECK_EQ(-1, vorn_interface_tx_higher_layer_data(ctrl, "a", "b", "99999999999", big));
	CHECK_EQ(0, vorn_interface_get_de_dump(ctrl, buf, &len, scratch("de.txt")));
	// The same total as before shows that none of the three refused calls sent anything.
	CHECK(strstr(buf, "higher_layer_bytes=9") != NULL);
	vorn_interface_ctrl_close(ctrl);
}

/* A daemon that takes the command and never answers: -2 after the wait. */
static void no_answer(void)
{
	struct vorn_interface_ctrl *ctrl = open_sim();
	int role = -9;
	struct os_reltime start, end;

	if (!ctrl)
		return;
	// Sent on a connection of its own and answered there; the command dropped is the next one,
	// get_role below.
	CHECK_EQ(0, sim_command("SIM drop_nth 1"));
	os_get_reltime(&start);
	CHECK_EQ(-2, vorn_interface_get_role(ctrl, &role));
	os_get_reltime(&end);
	CHECK_EQ(-9, role);
	// The wait is 10 s. Only whole seconds are compared, with room on both sides for rounding and
	// a slow machine.
	CHECK(end.sec - start.sec >= 9 && end.sec - start.sec <= 15);
	// Only one command was dropped, and the connection must still work after the timeout.
	CHECK_EQ(0, vorn_interface_get_role(ctrl, &role));
	vorn_interface_ctrl_close(ctrl);
}

/* musl gives a thread 128 KiB of stack unless told otherwise (glibc: 8 MiB):
 * the deepest calls must fit in that. (Some systems take no less, as
 * 32-bit MIPS with glibc.) */
#define MUSL_THREAD_STACK (128 * 1024)

static void *deep_calls(void *ctrl)
{
	// The buffers are static so that the small stack is left to the library's calls and not used
	// up by the test's own data.
	static char buf[DUMP_CAPACITY];
	static uint8_t clients[200 * CLIENT_RECORD_SIZE];
	size_t len = sizeof clients;

	CHECK_EQ(0, vorn_interface_tx_higher_layer_data(ctrl, "a", "b", "3", "abc"));
	CHECK_EQ(0, vorn_interface_get_topology(ctrl, buf, &len, scratch("topo.txt")));
	len = sizeof clients;
	CHECK_EQ(6, vorn_interface_get_client_db(ctrl, clients, &len));
	CHECK_EQ(0, vorn_interface_off_ch_scan_result(ctrl, "36"));
	return NULL;
}

static void musl_thread_stack(void)
{
	struct vorn_interface_ctrl *ctrl = open_sim();
	pthread_attr_t attr;
	pthread_t thread;
	size_t stack = MUSL_THREAD_STACK;

	if (!ctrl)
		return;
	// A size below the system's minimum would make pthread_attr_setstacksize fail, so the minimum
	// is used where it is the larger one.
	if (stack < (size_t)PTHREAD_STACK_MIN)
		stack = PTHREAD_STACK_MIN;
	CHECK_EQ(0, pthread_attr_init(&attr));
	CHECK_EQ(0, pthread_attr_setstacksize(&attr, stack));
	CHECK_EQ(0, pthread_create(&thread, &attr, deep_calls, ctrl));
	// The thread uses ctrl, the static buffers of scratch and the failure count, so it has to end
	// before this one goes on.
	CHECK_EQ(0, pthread_join(thread, NULL));
	pthread_attr_destroy(&attr);
	vorn_interface_ctrl_close(ctrl);
}

// Both stay NULL when the program is started without the examples, and main then leaves the
// examples case out.
static const char *queries_example, *monitor_example;

static void examples(void)
{
	static char out[32768];
	char *queries_argv[] = {(char *)queries_example, sim_socket, NULL};
	char *monitor_argv[] = {(char *)monitor_example, sim_socket, NULL};
	int fd;
	pid_t pid;

	pid = start_program(queries_argv, &fd);
	CHECK(pid > 0);
	// The queries example ends by itself, so its output is read to the end, and stop_program below
	// only collects its status.
	CHECK_EQ(0, read_output(fd, NULL, out, sizeof out));
	CHECK(strstr(out, "role: 1\nbackhaul: status 2, type 0\nclients: 6\n  02:c1:1e:00:00:01\n") !=
	      NULL);
	CHECK(strstr(out, "bytes):\ntopology v1\n") != NULL);
	CHECK_EQ(0, stop_program(pid, 0));
	close(fd);

	/* The monitor prints the events of its own attached connection. */
	pid = start_program(monitor_argv, &fd);
	CHECK(pid > 0);
	// Nothing tells when the monitor has attached, and a single burst could come too early.
	// Repeated bursts ensure that one arrives after it has.
	CHECK_EQ(0, sim_command("SIM burst_every_ms 50"));
	CHECK_EQ(0, read_output(fd, "<3>BURST", out, sizeof out));
	CHECK_EQ(0, sim_command("SIM burst_every_ms 0"));
	// The monitor is expected to catch SIGTERM and exit with 0; being killed by the signal would
	// give -1.
	CHECK_EQ(0, stop_program(pid, SIGTERM));
	close(fd);
}

/* Every call on a connection whose daemon has gone fails at once. The
 * simulator is stopped here: this case comes last. */
static void daemon_gone(void)
{
	// Opened while the simulator still runs, since an open without a daemon would fail and leave
	// nothing to test.
	struct vorn_interface_ctrl *ctrl = open_sim();
	char reply[64], dump[DUMP_CAPACITY];
	uint8_t buf[INTERFACE_ANSWER_CAPACITY];
	const uint8_t mac[6] = {0};
	const char *args[] = {"36"};
	int v1 = -9, v2 = -9;
	uint8_t b = 9;
	size_t len = sizeof reply;

	// Comes before the check of ctrl, so that the simulator is stopped even when the open failed.
	CHECK_EQ(0, stop_program(sim_pid, SIGTERM));
	if (!ctrl)
		return;
	errno = 0;
	CHECK_EQ(-1, vorn_interface_ctrl_request(ctrl, "ECHO x", 6, reply, &len, NULL));
	// The error depends on what the simulator left behind: ECONNREFUSED when its socket file is
	// still there, ENOENT when it was removed.
	CHECK(errno == ECONNREFUSED || errno == ENOENT);
	CHECK_EQ(sizeof reply, len);
	CHECK_EQ(-1, vorn_interface_ctrl_attach(ctrl));
	CHECK_EQ(-1, vorn_interface_ctrl_detach(ctrl));
	CHECK_EQ(-1, vorn_interface_set_enrollee_bh_info(ctrl, "x", 1));
	CHECK_EQ(-1, vorn_interface_set_bss_role(ctrl, mac, 1));
	CHECK_EQ(-1, vorn_interface_trigger_map_wps(ctrl, "wl0"));
	CHECK_EQ(-1, vorn_interface_trigger_bh_steer(ctrl, "a", "b"));
	CHECK_EQ(-1, vorn_interface_select_best_ap(ctrl));
	CHECK_EQ(-1, vorn_interface_set_rssi_thresh(ctrl, "-60"));
	CHECK_EQ(-1, vorn_interface_set_ChUtil_thresh(ctrl, "1", "2", "3"));
	CHECK_EQ(-1, vorn_interface_mandate_steer(ctrl, "a", "b"));
	CHECK_EQ(-1, vorn_interface_bh_steer(ctrl, "a", "b"));
	CHECK_EQ(-1, vorn_interface_Set_Steer(ctrl, "1"));
	CHECK_EQ(-1, vorn_interface_config_renew(ctrl));
	CHECK_EQ(-1, vorn_interface_set_renew(ctrl));
	CHECK_EQ(-1, vorn_interface_set_dhcp_ctl(ctrl));
	CHECK_EQ(-1, vorn_interface_read_bh_config(ctrl));
	CHECK_EQ(-1, vorn_interface_forceChSwitch(ctrl, "a", "b", "c", "d"));
	CHECK_EQ(-1, vorn_interface_set_txpower_percentage(ctrl, "a", "b", "c"));
	CHECK_EQ(-1, vorn_interface_user_preferred_channel(ctrl, "1"));
	CHECK_EQ(-1, vorn_interface_trigger_de_dump(ctrl, "x"));
	CHECK_EQ(-1, vorn_interface_trigger_ch_scan(ctrl, "x"));
	CHECK_EQ(-1, vorn_interface_trigger_ch_plan_R2(ctrl, "x"));
	CHECK_EQ(-1, vorn_interface_set_bh_priority(ctrl, "1", "2", NULL));
	CHECK_EQ(-1, vorn_interface_get_role(ctrl, &v1));
	CHECK_EQ(-1, vorn_interface_get_conn_status(ctrl, &v1, &v2));
	// Failed calls must leave their outputs alone, so the start values are still there. The same
	// goes for b and the lengths below.
	CHECK(v1 == -9 && v2 == -9);
	CHECK_EQ(-1, vorn_interface_bh_ConnectionStatus(ctrl, &b));
	CHECK_EQ(-1, vorn_interface_bh_ConnectionType(ctrl, &b));
	CHECK_EQ(9, b);
	len = sizeof buf;
	CHECK_EQ(-1, vorn_interface_get_client_db(ctrl, buf, &len));
	CHECK_EQ(sizeof buf, len);
	CHECK_EQ(-1, vorn_interface_get_bh_ap(ctrl, buf));
	CHECK_EQ(-1, vorn_interface_get_fh_ap(ctrl, buf));
	len = 7;
	CHECK_EQ(-1, vorn_interface_get_topology(ctrl, dump, &len, scratch("topo.txt")));
	CHECK_EQ(-1, vorn_interface_get_de_dump(ctrl, dump, &len, scratch("de.txt")));
	CHECK_EQ(-1, vorn_interface_get_ch_score_dump(ctrl, dump, &len, scratch("score.txt")));
	CHECK_EQ(-1, vorn_interface_get_ch_scan_dump(ctrl, dump, &len, scratch("scan.txt")));
	CHECK_EQ(7, len);
	CHECK_EQ(-1, vorn_interface_off_ch_scan_req(ctrl, 1, args));
	CHECK_EQ(-1, vorn_interface_off_ch_scan_req_noise(ctrl, 1, args));
	CHECK_EQ(-1, vorn_interface_off_ch_scan_result(ctrl, "36"));
	CHECK_EQ(-1, vorn_interface_tx_higher_layer_data(ctrl, "a", "b", "1", "x"));
	vorn_interface_ctrl_close(ctrl);
}

/* ------------------------------------------------------------------ */


/* ------------------------------------------------------------------ */
/* The event-loop interface                                            */
/* ------------------------------------------------------------------ */

struct async_seen {
	// What the callbacks have seen so far. It is passed to them as their context pointer, and
	// async_run watches results to know when to stop.
	int results, role, last_result, attached, events;
	char answer[64];
};

static void async_result(const struct vorn_async_result *r, void *p)
{
	struct async_seen *seen = p;
	seen->results++;
	seen->last_result = r->result;
	// Only a role other than 0 is stored, so that the results of other commands do not wipe out
	// the role already seen.
	if (r->role)
		seen->role = r->role;
	snprintf(seen->answer, sizeof seen->answer, "%s", r->answer);
}

// The end of an attach comes here as an event and not through async_result, so it does not add to
// the results that async_run waits for.
static void async_event(const struct vorn_async_event *e, void *p)
{
	struct async_seen *seen = p;
	if (e->kind == VORN_ASYNC_ATTACHED)
		seen->attached++;
	else if (e->kind == VORN_ASYNC_EVENT)
		seen->events++;
}

/* Polls and dispatches until want results came (or 10 s passed). */
static void async_run(struct vorn_async *a, struct async_seen *seen, int want)
{
	// 1000 rounds of at most 10 ms each bound the wait to about 10 s. When it runs out nothing is
	// reported here, and the caller's check of the results fails.
	for (int i = 0; i < 1000 && seen->results < want; i++) {
		struct pollfd pfd = {vorn_async_get_fd(a), POLLIN, 0};
		poll(&pfd, 1, 10);
		// Called even when poll timed out: a refused call ends at the next dispatch without any
		// datagram that would make the descriptor readable.
		CHECK(vorn_async_dispatch(a) >= 0);
	}
}

static void event_loop(void)
{
	struct async_seen seen = {0};
	struct vorn_async *a = vorn_async_open(sim_socket);
	uint32_t id;

	CHECK(a != NULL);
	if (!a)
		return;
	CHECK(vorn_async_get_fd(a) >= 0);
	CHECK_EQ(0, vorn_async_attach(a, async_event, &seen));
	// The queueing calls return a request number, and 0 would mean that nothing was queued.
	CHECK(vorn_interface_get_role_async(a, async_result, &seen) != 0);
	CHECK(vorn_interface_config_renew_async(a, async_result, &seen) != 0);
	CHECK_EQ(0, seen.results); /* never from inside the queueing call */
	async_run(a, &seen, 2);
	CHECK_EQ(2, seen.results);
	CHECK_EQ(1, seen.role);
	CHECK_EQ(1, seen.attached);

	/* A refused priority ends at the next dispatch, with the blocking result. */
	CHECK(vorn_interface_set_bh_priority_async(a, "5", "1", NULL, async_result, &seen) != 0);
	// The count goes on from the two results above, so the third is the refused priority.
	async_run(a, &seen, 3);
	CHECK_EQ(-1, seen.last_result);

	/* Cancelled before its answer: the callback runs at once. */
	id = vorn_async_request(a, "ECHO hello", 10, 64, async_result, &seen);
	CHECK_EQ(0, vorn_async_cancel(a, id));
	// No dispatch ran in between, so the step from 3 to 4 must have come from within the cancel
	// call.
	CHECK_EQ(4, seen.results);
	CHECK_EQ(VORN_CANCELLED, seen.last_result);
	CHECK(vorn_async_request(a, "ECHO again", 10, 64, async_result, &seen) != 0);
	async_run(a, &seen, 5);
	// The request made after the cancelled one must get its own answer, not "hello" from the one
	// given up.
	CHECK(strcmp(seen.answer, "again") == 0);
	CHECK(seen.events >= 1); /* CONFIG_RENEW's event */
	vorn_async_close(a);
}

static int passed, failed;

// Runs one case with a fresh failure count. The case counts as one, passed or failed, however many
// of its checks failed.
static void run_case(const char *name, void (*body)(void))
{
	case_failures = 0;
	body();
	if (case_failures == 0) {
		passed++;
	} else {
		failed++;
		fprintf(stderr, "case %s: %d failed checks\n", name, case_failures);
	}
}

// Takes the printed name from the function itself, so the two cannot differ.
#define RUN(name) run_case(#name, name)

static void remove_scratch(void)
{
	// rmdir removes only an empty directory, so a new scratch file has to be added to this list or
	// the directory stays behind.
	const char *files[] = {"topo.txt", "de.txt", "score.txt", "scan.txt", "sync.txt",
			       "kelbctrl", "kelbctrl.log", "sim.sock"};

	for (size_t i = 0; i < sizeof files / sizeof files[0]; i++)
		unlink(scratch(files[i]));
	rmdir(scratch_dir);
}

int main(int argc, char **argv)
{
	// The two example programs are given together or not at all.
	if (argc != 2 && argc != 4) {
		fprintf(stderr, "usage: %s VORND_SIM [QUERIES MONITOR_EVENTS]\n", argv[0]);
		return 2;
	}
	sim_program = argv[1];
	if (argc == 4) {
		queries_example = argv[2];
		monitor_example = argv[3];
	}
	/* Short enough for the dump paths' 29 characters. */
	strcpy(scratch_dir, "/tmp/vctest.XXXXXX");
	// mkdtemp puts the real name into scratch_dir, and start_sim builds its socket path from it,
	// so the order matters.
	if (!mkdtemp(scratch_dir) || start_sim() < 0) {
		fprintf(stderr, "cannot start %s\n", sim_program);
		return 1;
	}
	/* The library writes to stdout; keep it in order with this program's lines. */
	setvbuf(stdout, NULL, _IONBF, 0);

	RUN(os_helpers);
	RUN(connection);
	RUN(exchange);
	RUN(events);
	RUN(value_queries); /* before the commands change the mesh */
	// Before status_commands, which expects the role set here and then moves agent2 to another
	// parent.
	RUN(acknowledged_commands);
	RUN(status_commands);
	RUN(report_triggers);
	RUN(onboarding);
	RUN(dumps);
	RUN(scan_poll);
	RUN(backhaul_priority);
	RUN(higher_layer_data);
	RUN(no_answer);
	RUN(musl_thread_stack);
	RUN(event_loop);
	if (queries_example)
		RUN(examples);
	RUN(daemon_gone);

	remove_scratch();
	printf("%d passed, %d failed\n", passed, failed);
	return failed == 0 ? 0 : 1;
}
