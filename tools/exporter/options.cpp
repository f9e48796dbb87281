// SPDX-License-Identifier: MIT
#include "options.h"

#include <ctype.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>

namespace vorn_exporter {

namespace {

// Turns the command line and a file of "key value" lines into an options struct, with refusals
// written to err. A table gives each option its kind, and both sources end in apply(), which
// checks the text by kind and stores it. The arguments are scanned twice: first for --config,
// --help and --version, then, once the file has been read, for the rest, so that the command line
// wins. Text values are stored as pointers into argv or into copies the options own, so argv must
// outlive the options and release_options() comes last.
enum class kind { flag, seconds, keepalive, count, text, path, host_port, prefix };

// The name is written without dashes and is the same on the command line and in the file.
struct option_row {
	const char *name;
	kind k;
	bool in_file; // may be given in the configuration file
};

// A row's position is also its slot in options::kept. A new path, text or prefix row needs an
// entry in text_member(), and a new flag needs a branch in flag_member().
constexpr option_row rows[] = {
	{"ctrl", kind::path, true},
	{"config", kind::path, false},
	{"interval", kind::seconds, true},
	{"textfile", kind::path, true},
	{"per-client", kind::flag, true},
	{"mqtt", kind::host_port, true},
	{"topic-prefix", kind::prefix, true},
	{"queue", kind::count, true},
	{"mqtt-cafile", kind::path, true},
	{"mqtt-certfile", kind::path, true},
	{"mqtt-keyfile", kind::path, true},
	{"mqtt-username", kind::text, true},
	{"mqtt-password-file", kind::path, true},
	{"mqtt-keepalive", kind::keepalive, true},
	{"verbose", kind::flag, true},
	{"help", kind::flag, false},
	{"version", kind::flag, false},
};

// Where a value came from, for the refusals: "--interval" or "FILE:3: interval".
struct origin {
	const char *file; // null: the command line
	// Counted from 1; not used when file is null.
	int line;
};

// fmt must hold exactly one %s, because value is the only argument passed with it.
void say(FILE *err, const origin &at, const char *name, const char *fmt, const char *value)
{
	if (at.file != nullptr)
		fprintf(err, "vorn-exporter: %s:%d: %s: ", at.file, at.line, name);
	else
		fprintf(err, "vorn-exporter: --%s: ", name);
	fprintf(err, fmt, value);
	fputc('\n', err);
}

// Takes a length because a name from argv may run on into "=value". The lengths must be equal, so
// "mqtt" does not match "mqtt-cafile".
const option_row *find_row(const char *name, size_t len)
{
	for (const option_row &r : rows)
		if (strlen(r.name) == len && memcmp(r.name, name, len) == 0)
			return &r;
	return nullptr;
}

// Compares whole names, so "mqtt-password-file", with its 18 characters, is not caught. Callers
// ask this before find_row(), so that the user is told what to do instead of reading "unknown
// option".
bool is_password_key(const char *name, size_t len)
{
	return (len == 8 && memcmp(name, "password", 8) == 0) || (len == 13 && memcmp(name, "mqtt-password", 13) == 0);
}

// A decimal number within lo..hi, digits only.
bool parse_number(const char *s, long lo, long hi, long *out)
{
	// At most 12 characters, leading zeros included. Where long is 32 bits wide, strtol() stops at
	// the largest long, which the range check below still refuses for the bounds used here.
	if (*s == '\0' || strlen(s) > 12)
		return false;
	for (const char *p = s; *p != '\0'; p++)
		if (!isdigit(static_cast<unsigned char>(*p)))
			return false;
	const long v = strtol(s, nullptr, 10);
	if (v < lo || v > hi)
		return false;
	*out = v;
	return true;
}

bool parse_flag(const char *s, bool *out)
{
	static constexpr const char *on[] = {"on", "1", "true"};
	static constexpr const char *off[] = {"off", "0", "false"};
	// Words at the same index form a pair. Case matters, and out is left alone when none matches.
	for (int i = 0; i < 3; i++) {
		if (strcmp(s, on[i]) == 0 || strcmp(s, off[i]) == 0) {
			*out = strcmp(s, on[i]) == 0;
			return true;
		}
	}
	return false;
}

// HOST, HOST:PORT or [V6]:PORT into o.
bool parse_host_port(const char *s, options &o)
{
	const char *host = s, *host_end, *port = nullptr;
	if (*s == '[') {
		host = s + 1;
		host_end = strchr(host, ']');
		// After the bracket only the end or a port may follow: "[::1]" and "[::1]:8883" pass,
		// "[::1]x" does not.
		if (host_end == nullptr || (host_end[1] != '\0' && host_end[1] != ':'))
			return false;
		if (host_end[1] == ':')
			port = host_end + 2;
	} else {
		// Only a single colon separates a port. In "host:1883" the first and the last colon are
		// the same one; in "::1" they differ, so the whole text is the host.
		host_end = strrchr(s, ':');
		if (host_end != nullptr && strchr(s, ':') != host_end)
			host_end = nullptr; // a bare IPv6 literal has no port
		if (host_end != nullptr)
			port = host_end + 1;
		else
			host_end = s + strlen(s);
	}
	const size_t len = static_cast<size_t>(host_end - host);
	// Equal length is refused too, which leaves room for the NUL.
	if (len == 0 || len >= sizeof o.mqtt_host)
		return false;
	for (const char *p = host; p < host_end; p++)
		if (!isgraph(static_cast<unsigned char>(*p)) || *p == '/')
			return false;
	// Stays 0 when no port is given, which parse_options() later replaces by the default. An
	// explicit 0 is refused, so the two cannot be confused.
	long n = 0;
	if (port != nullptr && !parse_number(port, 1, 65535, &n))
		return false;
	// Nothing in o is written before this point, so a refused value leaves the earlier host and
	// port as they were.
	memcpy(o.mqtt_host, host, len);
	o.mqtt_host[len] = '\0';
	o.mqtt_port = static_cast<int>(n);
	o.mqtt = s;
	return true;
}

// A topic level prefix: not empty, no wildcards, no NUL (by construction).
bool valid_prefix(const char *s)
{
	return *s != '\0' && strpbrk(s, "+#") == nullptr;
}

// Returns the field itself for apply() to assign. The names must match those in rows: a text row
// without an entry here would overwrite ctrl.
const char *&text_member(options &o, const char *name)
{
	struct member {
		const char *name;
		const char *options::*field;
	};
	static constexpr member members[] = {
		{"ctrl", &options::ctrl},
		{"config", &options::config},
		{"textfile", &options::textfile},
		{"topic-prefix", &options::topic_prefix},
		{"mqtt-cafile", &options::mqtt_cafile},
		{"mqtt-certfile", &options::mqtt_certfile},
		{"mqtt-keyfile", &options::mqtt_keyfile},
		{"mqtt-username", &options::mqtt_username},
		{"mqtt-password-file", &options::mqtt_password_file},
	};
	for (const member &m : members)
		if (strcmp(m.name, name) == 0)
			return o.*m.field;
	return o.*members[0].field; // every text row has its member above
}

// Any flag not named here ends up as verbose, so a new one needs its own branch.
bool &flag_member(options &o, const char *name)
{
	if (strcmp(name, "per-client") == 0)
		return o.per_client;
	if (strcmp(name, "help") == 0)
		return o.help;
	if (strcmp(name, "version") == 0)
		return o.version;
	return o.verbose;
}

// Sets one option from its text; false after saying why.
bool apply(const option_row &r, const char *value, options &o, const origin &at, FILE *err)
{
	long n = 0;
	// Flags, numbers and the broker's address are converted and return from their case. Prefix,
	// path and text only break, and share the assignment after the switch.
	switch (r.k) {
	case kind::flag:
		if (!parse_flag(value, &flag_member(o, r.name))) {
			say(err, at, r.name, "\"%s\" is not on, off, 1, 0, true or false", value);
			return false;
		}
		return true;
	case kind::seconds:
		// The range in the message is written out by hand and has to be changed together with the
		// two constants; the same goes for the keepalive and queue cases.
		if (!parse_number(value, interval_min_s, interval_max_s, &n)) {
			say(err, at, r.name, "\"%s\" is not a number of seconds 1..86400", value);
			return false;
		}
		o.interval_s = static_cast<int>(n);
		return true;
	case kind::keepalive:
		if (!parse_number(value, keepalive_min_s, keepalive_max_s, &n)) {
			say(err, at, r.name, "\"%s\" is not a number of seconds 5..65535", value);
			return false;
		}
		o.mqtt_keepalive_s = static_cast<int>(n);
		return true;
	case kind::count:
		if (!parse_number(value, queue_min, queue_max, &n)) {
			say(err, at, r.name, "\"%s\" is not a number of notifications 1..1000000", value);
			return false;
		}
		o.queue = n;
		return true;
	case kind::host_port:
		if (!parse_host_port(value, o)) {
			say(err, at, r.name, "\"%s\" is not HOST or HOST:PORT with a port 1..65535", value);
			return false;
		}
		return true;
	case kind::prefix:
		if (!valid_prefix(value)) {
			say(err, at, r.name, "\"%s\" is not a topic prefix (not empty, without + or #)", value);
			return false;
		}
		break;
	case kind::path:
	case kind::text:
		if (*value == '\0') {
			say(err, at, r.name, "\"%s\" is empty", value);
			return false;
		}
		break;
	}
	// Only the pointer is stored, so value must live as long as o.
	text_member(o, r.name) = value;
	return true;
}

// Names the option but never repeats the value given, which keeps a password out of the message.
void refuse_password(FILE *err, const origin &at, const char *name)
{
	say(err, at, name, "%s",
	    "a password is never taken here: put it in a file and name that with mqtt-password-file");
}

// One line of the file: "key value", "key" alone for a flag. False after
// saying why.
bool apply_line(char *line, options &o, const origin &at, FILE *err)
{
	// A # starts a comment only at the start of the line or after a blank: "mqtt-username a#b"
	// keeps a#b, "mqtt-username a #b" gives a.
	for (char *hash = strchr(line, '#'); hash != nullptr; hash = strchr(hash + 1, '#')) {
		if (hash == line || hash[-1] == ' ' || hash[-1] == '\t') {
			*hash = '\0'; // a comment to the end of the line
			break;
		}
	}
	char *p = line;
	while (*p == ' ' || *p == '\t')
		p++;
	// Empty lines and lines with only a comment are accepted.
	if (*p == '\0')
		return true;
	char *key = p;
	while (*p != '\0' && *p != ' ' && *p != '\t')
		p++;
	// Measured before the loop below overwrites the blanks after the key.
	const size_t key_len = static_cast<size_t>(p - key);
	while (*p == ' ' || *p == '\t')
		*p++ = '\0';
	char *value = p;
	char *end = value + strlen(value);
	// Trims blanks at the end, including those before a removed comment. Blanks inside the value
	// stay, so a path may contain spaces.
	while (end > value && (end[-1] == ' ' || end[-1] == '\t'))
		*--end = '\0';
	key[key_len] = '\0';
	if (is_password_key(key, key_len)) {
		refuse_password(err, at, key);
		return false;
	}
	const option_row *r = find_row(key, key_len);
	if (r == nullptr || !r->in_file) {
		fprintf(err, "vorn-exporter: %s:%d: %s: %s\n", at.file, at.line, key,
			r == nullptr ? "unknown option" : "not taken in a configuration file");
		return false;
	}
	if (*value == '\0' && r->k == kind::flag)
		value = const_cast<char *>("on");
	else if (*value == '\0') {
		fprintf(err, "vorn-exporter: %s:%d: %s: needs a value\n", at.file, at.line, key);
		return false;
	}
	// The line is getline's buffer, which the next line overwrites and read_config() frees, so the
	// value needs a copy that lasts.
	char *kept = strdup(value);
	if (kept == nullptr) {
		fprintf(err, "vorn-exporter: %s: out of memory\n", at.file);
		return false;
	}
	// One slot per row: when a key is repeated, the earlier copy is freed and the last line wins.
	char *&slot = o.kept[r - rows];
	free(slot);
	slot = kept;
	return apply(*r, kept, o, at, err);
}

// Stops at the first line that is refused, so one run reports one mistake.
bool read_config(const char *path, options &o, FILE *err)
{
	// The "e" opens the file close-on-exec.
	FILE *f = fopen(path, "re");
	if (f == nullptr) {
		fprintf(err, "vorn-exporter: %s: %s\n", path, strerror(errno));
		return false;
	}
	char *line = nullptr;
	size_t cap = 0;
	bool ok = true;
	origin at{path, 0};
	for (ssize_t n; ok && (n = getline(&line, &cap, f)) >= 0;) {
		at.line++;
		// The last line may come without a newline.
		if (n > 0 && line[n - 1] == '\n')
			line[--n] = '\0';
		// The parser works on C strings, so anything after a NUL would be ignored without a word;
		// a length that differs from getline's reveals one.
		if (strlen(line) != static_cast<size_t>(n)) {
			fprintf(err, "vorn-exporter: %s:%d: a NUL byte in the line\n", path, at.line);
			ok = false;
			break;
		}
		ok = apply_line(line, o, at, err);
	}
	// getline returns -1 both at the end and on a read error; ferror tells them apart.
	if (ok && ferror(f)) {
		fprintf(err, "vorn-exporter: %s: %s\n", path, strerror(errno));
		ok = false;
	}
	free(line);
	fclose(f);
	return ok;
}

// One pass over argv: configs_only looks at --config (and --help,
// --version) alone, so that the file is read before the rest overrides it.
bool scan_argv(int argc, char **argv, options &o, FILE *err, bool configs_only)
{
	const origin at{nullptr, 0};
	for (int i = 1; i < argc; i++) {
		const char *arg = argv[i];
		if (strcmp(arg, "-v") == 0)
			arg = "--verbose";
		if (strncmp(arg, "--", 2) != 0) {
			fprintf(err, "vorn-exporter: unknown option %s\n", arg);
			return false;
		}
		const char *name = arg + 2;
		const char *eq = strchr(name, '=');
		const size_t len = eq != nullptr ? static_cast<size_t>(eq - name) : strlen(name);
		if (is_password_key(name, len)) {
			// Holds the longest name is_password_key() accepts, 13 characters, with its NUL.
			char shown[16];
			snprintf(shown, sizeof shown, "%.*s", static_cast<int>(len), name);
			refuse_password(err, at, shown);
			return false;
		}
		const option_row *r = find_row(name, len);
		if (r == nullptr) {
			fprintf(err, "vorn-exporter: unknown option --%.*s\n", static_cast<int>(len), name);
			return false;
		}
		const char *value = eq != nullptr ? eq + 1 : nullptr;
		// A flag never takes the next argument: "--verbose=off" works, while in "--verbose off"
		// the second word is refused as an unknown option.
		if (value == nullptr && r->k == kind::flag)
			value = "on";
		else if (value == nullptr) {
			if (i + 1 >= argc) {
				fprintf(err, "vorn-exporter: --%s needs a value\n", r->name);
				return false;
			}
			// The next argument is taken whatever it looks like: "--interval --verbose" reads
			// "--verbose" as the number and is refused.
			value = argv[++i];
		}
		// True for config, help and version, so each option is applied in exactly one of the two
		// passes. Names are checked in both, values only where applied: "--help --interval x"
		// shows the help, while an unknown option next to --help is an error.
		const bool early = r->k == kind::flag ? !r->in_file : strcmp(r->name, "config") == 0;
		if (early == configs_only && !apply(*r, value, o, at, err))
			return false;
	}
	return true;
}

// What one option needs of another.
bool check_together(const options &o, FILE *err)
{
	if ((o.mqtt_certfile == nullptr) != (o.mqtt_keyfile == nullptr)) {
		fprintf(err, "vorn-exporter: --mqtt-certfile and --mqtt-keyfile go together\n");
		return false;
	}
	if (o.mqtt_password_file != nullptr && o.mqtt_username == nullptr) {
		fprintf(err, "vorn-exporter: --mqtt-password-file needs --mqtt-username\n");
		return false;
	}
	return true;
}

// apply_line() indexes kept by row number, so there must be a slot for every row.
static_assert(sizeof rows / sizeof rows[0] <= sizeof(options::kept) / sizeof(options::kept[0]));

} // namespace

parse_result parse_options(int argc, char **argv, options &o, FILE *err)
{
	if (!scan_argv(argc, argv, o, err, true))
		return parse_result::usage_error;
	// Decided before the file is opened, so --help and --version work even with a configuration
	// that cannot be read.
	if (o.help || o.version)
		return parse_result::exit_ok;
	if (o.config != nullptr && !read_config(o.config, o, err))
		return parse_result::usage_error;
	// Options that depend on each other are checked after both sources are in, so the certificate
	// may be named in the file and its key on the command line.
	if (!scan_argv(argc, argv, o, err, false) || !check_together(o, err))
		return parse_result::usage_error;
	// Left until last because the CA file that decides between 8883 and 1883 can come from either
	// source.
	if (o.mqtt_port == 0)
		o.mqtt_port = o.mqtt_cafile != nullptr ? 8883 : 1883;
	return parse_result::run;
}

// Text fields of o may point into these copies, so call it after their last use. It also suits
// options left half filled by a usage error, and a second call frees nothing.
void release_options(options &o)
{
	for (char *&k : o.kept) {
		free(k);
		k = nullptr;
	}
}

// Ranges and defaults are plain text here, to be kept in step with the option table and the limits
// by hand.
void print_usage(FILE *out)
{
	fputs("usage: vorn-exporter [--ctrl PATH] [--config FILE] [--interval S] [--textfile FILE] [--per-client]\n"
	      "                     [--mqtt HOST[:PORT]] [--topic-prefix P] [--queue N] [--mqtt-cafile FILE]\n"
	      "                     [--mqtt-certfile FILE --mqtt-keyfile FILE] [--mqtt-username NAME]\n"
	      "                     [--mqtt-password-file FILE] [--mqtt-keepalive S] [-v|--verbose] [--help] [--version]\n"
	      "\n"
	      "Exports the vorn mesh: a file for node-exporter's textfile collector and the mesh's\n"
	      "documents and notifications to an MQTT broker. See vorn-exporter(1).\n"
	      "  --ctrl PATH          the daemon's socket (default: $VORN_CTRL, else /tmp/vornd.sock)\n"
	      "  --config FILE        key value lines with the long options' names; the command line wins\n"
	      "  --interval S         collect every S seconds, 1..86400 (default 30)\n"
	      "  --textfile FILE      rewrite FILE after every collection\n"
	      "  --per-client         per-client series too\n"
	      "  --mqtt HOST[:PORT]   the broker (port 1883, 8883 with --mqtt-cafile)\n"
	      "  --topic-prefix P     topics under P/<AL MAC>/ (default vorn)\n"
	      "  --queue N            notifications held while the broker is away, 1..1000000 (default 1000)\n"
	      "  --mqtt-cafile FILE   TLS with this CA; --mqtt-certfile and --mqtt-keyfile: a client certificate\n"
	      "  --mqtt-username NAME with the password from --mqtt-password-file's first line\n"
	      "  --mqtt-keepalive S   5..65535 (default 60)\n"
	      "  -v, --verbose        log collections and the broker connection\n",
	      out);
}

} // namespace vorn_exporter
