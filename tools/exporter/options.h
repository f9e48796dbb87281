// SPDX-License-Identifier: MIT
// The exporter's settings: the command line, over an optional
// configuration file of `key value` lines that take the long options'
// names. Every refusal names where the value came from (the option, or the
// file, its line and the key) and the value itself.
#pragma once

#include <stdio.h>

namespace vorn_exporter {

constexpr int interval_min_s = 1;
constexpr int interval_max_s = 86400;
constexpr long queue_min = 1;
constexpr long queue_max = 1000000;
constexpr int keepalive_min_s = 5;
constexpr int keepalive_max_s = 65535;

struct options {
	const char *ctrl = nullptr; // null: $VORN_CTRL, else the library's default
	const char *config = nullptr;
	int interval_s = 30;
	const char *textfile = nullptr;
	bool per_client = false;
	const char *mqtt = nullptr; // as given; host and port below
	char mqtt_host[256] = "";
	int mqtt_port = 0; // 0: 1883, or 8883 with a CA file
	const char *topic_prefix = "vorn";
	long queue = 1000;
	const char *mqtt_cafile = nullptr;
	const char *mqtt_certfile = nullptr;
	const char *mqtt_keyfile = nullptr;
	const char *mqtt_username = nullptr;
	const char *mqtt_password_file = nullptr;
	int mqtt_keepalive_s = 60;
	bool verbose = false;
	bool help = false;
	bool version = false;
	// The configuration file's texts that the members above point to, one
	// an option (a key given twice keeps its last), for release_options.
	char *kept[20] = {};
};

enum class parse_result { run, exit_ok, usage_error };

// Fills o from argv and the file that --config names; a refusal is one
// line on err. Strings point into argv or into o.kept.
parse_result parse_options(int argc, char **argv, options &o, FILE *err);

// Frees the configuration file's texts.
void release_options(options &o);

void print_usage(FILE *out);

} // namespace vorn_exporter
