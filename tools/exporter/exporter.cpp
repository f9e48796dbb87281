// SPDX-License-Identifier: MIT
#include "exporter.h"

#include "broker.h"
#include "clock.h"
#include "events.h"
#include "metrics.h"
#include "textfile.h"

#include "cmd/report_file.h"
#include "dataelements.h"
#include "report_fields.h"

#include <vorn_interface.h>

#include <errno.h>
#include <json-c/json.h>
#include <poll.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace vorn_exporter {

namespace {

// Runs a poll loop between the daemon, the metrics file and an optional MQTT broker. Daemon events
// lead through on_event() to want_collection(); when one is due, turn() calls start_collection(),
// which sends four requests. on_answer() gathers the answers, and the last one leads to
// finish_collection(), which swaps in the new reports, writes the metrics and publishes the
// document. All steps share one exporter object, whose address the callbacks hold, so it must not
// move while requests are open.
constexpr char usual_socket[] = "/tmp/vornd.sock";
// The report files live in a directory of the exporter's own (mode 0700,
// a name nobody can guess), so that nobody can plant a file or a link where
// the daemon, as root, is to write; their paths fit the daemon's 29 characters.
constexpr char private_dir_template[] = "/tmp/vorn-exp-XXXXXX";
constexpr char topology_name[] = "/topology";
constexpr char de_name[] = "/de";
// The template's 20 characters and the 9 of "/topology" make 29; the next assertion lets this
// cover the shorter name as well.
static_assert(sizeof private_dir_template - 1 + sizeof topology_name - 1 <= VORN_DUMP_PATH_MAX);
static_assert(sizeof de_name <= sizeof topology_name);
constexpr int min_collection_gap_ms = 1000;
constexpr int reopen_every_ms = 1000;
constexpr size_t dump_reply_capacity = 256;

enum request_kind { req_topology, req_de, req_role, req_status, request_count };

struct exporter;

// The userdata of a request: it tells on_answer() which of the four answers came.
struct request_slot {
	exporter *e;
	request_kind kind;
};

// The collection under way. The role and the connection values stay here until it succeeds, so a
// failed one leaves the exporter's last good values alone.
struct collection {
	bool busy = false;
	int pending = 0;
	bool failed = false;
	const char *failure = "";
	// Far in the past, so that the minimum gap does not hold back the first collection even when
	// the monotonic clock is near 0.
	int64_t started_ms = -1'000'000;
	double started_s = 0; // the monotonic clock's
	double started_cpu_s = 0;
	int role = -1, mesh_connected = -1, agents_connected = -1;
};

struct exporter {
	const options &o;
	const char *ctrl;
	vorn_async *a = nullptr;
	int64_t reopen_at = 0;
	int signal_fd = -1;
	bool stop = false;
	char dir[sizeof private_dir_template] = "";
	char topology_path[sizeof private_dir_template + sizeof topology_name] = "";
	char de_path[sizeof private_dir_template + sizeof topology_name] = "";
	request_slot slots[request_count];
	collection c;
	int64_t due_at = 0; // the next collection; -1: none asked for
	uint64_t collections = 0;
	uint64_t collection_errors = 0;
	bool daemon_up = false;
	char *de_report = nullptr; // the last collection's, or null
	char *topology_report = nullptr;
	int role = -1, mesh_connected = -1, agents_connected = -1;
	double duration_s = 0;
	double timestamp_s = 0;
	char device_id[32] = "";
	event_counts events;
	textfile file;
	text_out metrics;
	broker *mqtt = nullptr;

	explicit exporter(const options &opts) : o(opts), ctrl(nullptr) {}
};

double cpu_seconds()
{
	struct timespec t;
	clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
	return seconds_of(t);
}

void verbose(const exporter &e, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void verbose(const exporter &e, const char *fmt, ...)
{
	if (!e.o.verbose)
		return;
	va_list ap;
	va_start(ap, fmt);
	fputs("vorn-exporter: ", stderr);
	vfprintf(stderr, fmt, ap);
	fputc('\n', stderr);
	va_end(ap);
}

void forget_reports(exporter &e)
{
	free(e.de_report);
	free(e.topology_report);
	e.de_report = e.topology_report = nullptr;
}

// Uses the values of the last successful collection, so a write after a failed one repeats them
// with a higher error count.
void write_file(exporter &e)
{
	if (e.o.textfile == nullptr)
		return;
	metrics_input in;
	in.daemon_up = e.daemon_up;
	in.de_report = e.de_report;
	in.topology_report = e.topology_report;
	in.role = e.role;
	in.mesh_connected = e.mesh_connected;
	in.agents_connected = e.agents_connected;
	in.per_client = e.o.per_client;
	in.events = &e.events;
	if (e.mqtt != nullptr) {
		in.mqtt_connected = e.mqtt->connected() ? 1 : 0;
		in.mqtt_dropped = e.mqtt->dropped();
		in.mqtt_queued = e.mqtt->queued();
	}
	in.collections = e.collections;
	in.collection_errors = e.collection_errors;
	in.collection_duration_s = e.duration_s;
	in.collection_timestamp_s = e.timestamp_s;
	if (!write_metrics(in, e.metrics)) {
		fprintf(stderr, "vorn-exporter: out of memory for the metrics\n");
		return;
	}
	write_textfile(e.file, e.metrics.data, e.metrics.len);
}

// Asks for a collection as soon as the last one is a second old.
void want_collection(exporter &e)
{
	int64_t at = now_ms();
	if (at < e.c.started_ms + min_collection_gap_ms)
		at = e.c.started_ms + min_collection_gap_ms;
	// The due time only moves earlier. With the last start at 5000, an event at 5300 sets 6000,
	// and further events before then share that collection; an event at 7000 is due at once.
	if (e.due_at < 0 || at < e.due_at)
		e.due_at = at;
}

// The AL MAC of the topology report's "self" line: "self <name> <al mac>".
void take_device_id(exporter &e, const char *topology)
{
	for (const char *line = topology; *line != '\0';) {
		const char *eol = vorn_de::line_end(line);
		vorn_de::span word;
		// "self gw 02:00:00:00:00:01" gives its third word. An id that would not fit with its end
		// byte is passed over, and without a match the previous id stays.
		if (strncmp(line, "self ", 5) == 0 && vorn_de::nth_word(line, eol, 3, &word) &&
		    word.len < sizeof e.device_id) {
			memcpy(e.device_id, word.text, word.len);
			e.device_id[word.len] = '\0';
			return;
		}
		line = *eol == '\n' ? eol + 1 : eol;
	}
}

// Reads one report the daemon wrote, whole, and removes its file.
char *take_report(const char *path, const char **failure)
{
	char *text = nullptr;
	size_t len = 0;
	const bool ok = vorn::read_whole_report(path, &text, &len) == vorn::report_read::ok;
	// The file goes even when it could not be read, so that it is not left for the next
	// collection.
	unlink(path);
	if (!ok) {
		*failure = "a report could not be read";
		return nullptr;
	}
	return text;
}

void publish_document(exporter &e, const char *stamp)
{
	vorn_de::sources s{e.de_report, e.topology_report, stamp};
	bool unknown = false;
	json_object *doc = vorn_de::document(s, vorn_de::selection{}, nullptr, nullptr, &unknown);
	if (doc == nullptr) {
		verbose(e, "no document: the daemon's DE report is not one");
		return;
	}
	size_t len = 0;
	const char *json = json_object_to_json_string_length(doc, JSON_C_TO_STRING_PLAIN, &len);
	if (json != nullptr)
		e.mqtt->publish_document(json, len);
	json_object_put(doc);
}

void finish_collection(exporter &e)
{
	collection &c = e.c;
	c.busy = false;
	const struct timespec done = real_now();
	char *topology = nullptr, *de = nullptr;
	if (!c.failed) {
		topology = take_report(e.topology_path, &c.failure);
		// Taken even when the first report failed, so that both files are removed.
		de = take_report(e.de_path, &c.failure);
		c.failed = topology == nullptr || de == nullptr;
	}
	if (c.failed) {
		free(topology);
		free(de);
		// When a request failed, take_report() has not run, yet the daemon may have written one of
		// the files.
		unlink(e.topology_path);
		unlink(e.de_path);
		e.collection_errors++;
		verbose(e, "collection failed: %s", c.failure);
		// With the daemon down, on_event() has already written the file.
		if (e.daemon_up)
			write_file(e);
		return;
	}
	forget_reports(e);
	e.topology_report = topology;
	e.de_report = de;
	e.role = c.role;
	e.mesh_connected = c.mesh_connected;
	e.agents_connected = c.agents_connected;
	e.collections++;
	e.timestamp_s = seconds_of(done);
	e.duration_s = monotonic_seconds() - c.started_s;
	take_device_id(e, topology);
	if (e.mqtt != nullptr && e.device_id[0] != '\0') {
		char stamp[vorn_de::time_stamp_size];
		vorn_de::time_stamp(done, stamp);
		// The id comes first: the first call builds the topics and starts the connection. The
		// broker then keeps the document until it is connected.
		e.mqtt->set_device_id(e.device_id);
		publish_document(e, stamp);
	}
	write_file(e);
	verbose(e, "collection %llu (started at %.3f s): %.1f ms, %.1f ms of processor time",
		static_cast<unsigned long long>(e.collections), c.started_s,
		e.duration_s * 1000.0, (cpu_seconds() - c.started_cpu_s) * 1000.0);
}

void on_answer(const vorn_async_result *r, void *userdata)
{
	auto *slot = static_cast<request_slot *>(userdata);
	exporter &e = *slot->e;
	collection &c = e.c;
	if (r->result < 0 || r->refused) {
		// One failed request fails the whole collection, but the other answers are still awaited,
		// since pending has to reach 0.
		c.failed = true;
		c.failure = r->result == VORN_CANCELLED ? "cancelled" : r->answer_len > 0 ? r->answer : strerror(r->error);
	} else if (slot->kind == req_role) {
		c.role = r->role;
	} else if (slot->kind == req_status) {
		c.mesh_connected = r->status1;
		c.agents_connected = r->status2;
	} else if (strncmp(r->answer, "OK", 2) != 0) {
		c.failed = true;
		c.failure = "a report was not written";
	}
	if (--c.pending == 0 && !e.stop)
		finish_collection(e);
}

bool make_private_dir(exporter &e)
{
	if (e.dir[0] != '\0')
		return true;
	char dir[sizeof private_dir_template];
	// mkdtemp() fills in the X's in place, so it works on a copy; on failure e.dir stays empty and
	// the next collection tries again.
	memcpy(dir, private_dir_template, sizeof dir);
	if (mkdtemp(dir) == nullptr) {
		fprintf(stderr, "vorn-exporter: cannot make a private directory for the reports in /tmp: %s\n",
			strerror(errno));
		return false;
	}
	memcpy(e.dir, dir, sizeof dir);
	snprintf(e.topology_path, sizeof e.topology_path, "%s%s", e.dir, topology_name);
	snprintf(e.de_path, sizeof e.de_path, "%s%s", e.dir, de_name);
	return true;
}

void remove_private_dir(exporter &e)
{
	if (e.dir[0] == '\0')
		return;
	// rmdir() needs an empty directory, so files left by an unfinished collection go first.
	unlink(e.topology_path);
	unlink(e.de_path);
	rmdir(e.dir);
	e.dir[0] = '\0';
}

void start_collection(exporter &e)
{
	collection &c = e.c;
	c = collection{};
	c.started_ms = now_ms();
	c.started_s = monotonic_seconds();
	c.started_cpu_s = cpu_seconds();
	// The interval counts from this start, whatever the result. want_collection() may bring the
	// time forward even while this collection is busy; the next one then begins after it has
	// finished.
	e.due_at = c.started_ms + static_cast<int64_t>(e.o.interval_s) * 1000;
	if (!make_private_dir(e)) {
		e.collection_errors++;
		return;
	}
	char cmd[2][64];
	const int n0 = snprintf(cmd[0], sizeof cmd[0], "dump_topology_v1 1 %s", e.topology_path);
	const int n1 = snprintf(cmd[1], sizeof cmd[1], "get_de_dump %s", e.de_path);
	c.busy = true;
	// Set before the first request goes out, so that each answer or failure has a count to take
	// from.
	c.pending = request_count;
	const uint32_t ids[request_count] = {
		vorn_async_request(e.a, cmd[0], static_cast<size_t>(n0), dump_reply_capacity, on_answer, &e.slots[req_topology]),
		vorn_async_request(e.a, cmd[1], static_cast<size_t>(n1), dump_reply_capacity, on_answer, &e.slots[req_de]),
		vorn_interface_get_role_async(e.a, on_answer, &e.slots[req_role]),
		vorn_interface_get_conn_status_async(e.a, on_answer, &e.slots[req_status]),
	};
	for (uint32_t id : ids) {
		// An id of 0 stands for a request that was not made, so it is counted off here instead of
		// in on_answer(). When all four fail, the collection ends at once.
		if (id == 0) {
			c.failed = true;
			c.failure = strerror(errno);
			if (--c.pending == 0)
				finish_collection(e);
		}
	}
}

void queue_notifications(exporter &e, const vorn_async_event *ev)
{
	char stamp[vorn_de::time_stamp_size];
	vorn_de::time_stamp(real_now(), stamp);
	json_object *list = json_object_new_array();
	if (list == nullptr)
		return;
	const int n = vorn_de::notifications(ev->text, ev->len, stamp, list);
	for (int i = 0; i < n; i++) {
		size_t len = 0;
		const char *json = json_object_to_json_string_length(json_object_array_get_idx(list, static_cast<size_t>(i)),
								     JSON_C_TO_STRING_PLAIN, &len);
		// The broker takes over this malloc'd copy; the original text belongs to the list and goes
		// with it below.
		char *copy = json != nullptr ? strndup(json, len) : nullptr;
		if (copy != nullptr)
			e.mqtt->queue_notification(copy, len);
	}
	json_object_put(list);
}

void on_event(const vorn_async_event *ev, void *userdata)
{
	exporter &e = *static_cast<exporter *>(userdata);
	switch (ev->kind) {
	case VORN_ASYNC_ATTACHED:
	case VORN_ASYNC_REATTACHED:
		verbose(e, ev->kind == VORN_ASYNC_ATTACHED ? "attached to the daemon" : "the daemon is back");
		e.daemon_up = true;
		want_collection(e);
		return;
	case VORN_ASYNC_DAEMON_GONE:
		verbose(e, "the daemon is gone");
		e.daemon_up = false;
		// Dropped before the write, so that the metrics do not show the old mesh as current.
		forget_reports(e);
		write_file(e);
		return;
	case VORN_ASYNC_EVENT: {
		char name[event_name_max + 1];
		event_name(ev->text, ev->len, name);
		count_event(e.events, name);
		if (changes_mesh(name))
			want_collection(e);
		if (e.mqtt != nullptr)
			queue_notifications(e, ev);
		return;
	}
	}
}

// Opens and attaches the handle; false (tried again later) while the daemon's socket cannot be had.
bool open_handle(exporter &e)
{
	e.a = vorn_async_open(e.ctrl);
	if (e.a == nullptr) {
		e.reopen_at = now_ms() + reopen_every_ms;
		return false;
	}
	if (vorn_async_attach(e.a, on_event, &e) < 0) {
		fprintf(stderr, "vorn-exporter: cannot attach to %s: %s\n", e.ctrl, strerror(errno));
		vorn_async_close(e.a);
		e.a = nullptr;
		e.reopen_at = now_ms() + reopen_every_ms;
		return false;
	}
	return true;
}

int open_signal_fd()
{
	sigset_t stops;
	sigemptyset(&stops);
	sigaddset(&stops, SIGINT);
	sigaddset(&stops, SIGTERM);
	// Blocked signals stay pending for the signalfd to read instead of ending the process.
	if (sigprocmask(SIG_BLOCK, &stops, nullptr) < 0)
		return -1;
	signal(SIGPIPE, SIG_IGN);
	return signalfd(-1, &stops, SFD_CLOEXEC | SFD_NONBLOCK);
}

// The milliseconds from now to at, for poll(): -1 for no deadline, 0 when it has passed, and at
// most an hour, so that the int cannot overflow. After a capped wait turn() computes the rest
// anew.
int until(int64_t at, int64_t now)
{
	if (at < 0)
		return -1;
	return at <= now ? 0 : static_cast<int>(at - now > 3600000 ? 3600000 : at - now);
}

// A negative value means no limit: (-1, 500) and (700, 500) both give 500, and (-1, -1) gives -1.
int earliest(int a, int b)
{
	return a < 0 ? b : b < 0 ? a : a < b ? a : b;
}

void turn(exporter &e)
{
	const int64_t now = now_ms();
	int timeout = e.mqtt != nullptr ? e.mqtt->timeout_ms() : -1;
	// due_at counts only while a collection could start. If it counted during a busy one, a time
	// already passed would make poll() return at once, again and again.
	if (e.a == nullptr)
		timeout = earliest(timeout, until(e.reopen_at, now));
	else if (e.daemon_up && !e.c.busy)
		timeout = earliest(timeout, until(e.due_at, now));
	// Each descriptor has a fixed place; poll() skips those at -1 and leaves their revents at 0.
	struct pollfd fds[3] = {{e.signal_fd, POLLIN, 0}, {-1, POLLIN, 0}, {-1, POLLIN, 0}};
	if (e.a != nullptr)
		fds[1].fd = vorn_async_get_fd(e.a);
	if (e.mqtt != nullptr && e.mqtt->socket() >= 0) {
		fds[2].fd = e.mqtt->socket();
		if (e.mqtt->want_write())
			fds[2].events |= POLLOUT;
	}
	if (poll(fds, 3, timeout) < 0 && errno != EINTR) {
		fprintf(stderr, "vorn-exporter: poll: %s\n", strerror(errno));
		e.stop = true;
		return;
	}
	if (fds[0].revents & POLLIN) {
		e.stop = true;
		return;
	}
	if (e.a != nullptr && (fds[1].revents & POLLIN) && vorn_async_dispatch(e.a) < 0)
		fprintf(stderr, "vorn-exporter: dispatch: %s\n", strerror(errno));
	if (e.mqtt != nullptr && fds[2].fd >= 0) {
		if (fds[2].revents & (POLLIN | POLLHUP | POLLERR))
			e.mqtt->readable();
		if (fds[2].revents & POLLOUT)
			e.mqtt->writable();
	}
	// Runs after the socket's reads and writes, so that a loss they noted is torn down in this
	// same turn.
	if (e.mqtt != nullptr)
		e.mqtt->tick();
	if (e.a == nullptr && now_ms() >= e.reopen_at && !open_handle(e) && e.daemon_up) {
		e.daemon_up = false;
		write_file(e);
	}
	// Comes last, so that events dispatched in this turn share one collection.
	if (e.a != nullptr && e.daemon_up && !e.c.busy && e.due_at >= 0 && now_ms() >= e.due_at)
		start_collection(e);
}

} // namespace

int run_exporter(const options &o)
{
	exporter e(o);
	const char *env = getenv("VORN_CTRL");
	e.ctrl = o.ctrl != nullptr ? o.ctrl : env != nullptr && *env != '\0' ? env : usual_socket;
	for (int k = 0; k < request_count; k++)
		e.slots[k] = request_slot{&e, static_cast<request_kind>(k)};
	e.file.path = o.textfile;
	e.signal_fd = open_signal_fd();
	if (e.signal_fd < 0) {
		fprintf(stderr, "vorn-exporter: cannot catch the stop signals: %s\n", strerror(errno));
		return 1;
	}
	broker mqtt(o, stderr);
	if (o.mqtt != nullptr) {
		if (!mqtt.init())
			return 1;
		e.mqtt = &mqtt;
	}
	if (!open_handle(e)) {
		verbose(e, "no daemon at %s yet: %s", e.ctrl, strerror(errno));
		write_file(e);
	}
	while (!e.stop)
		turn(e);
	verbose(e, "stopping");
	if (e.mqtt != nullptr)
		e.mqtt->shut_down();
	vorn_async_close(e.a);
	remove_private_dir(e);
	forget_reports(e);
	close(e.signal_fd);
	return 0;
}

} // namespace vorn_exporter
