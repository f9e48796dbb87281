// SPDX-License-Identifier: MIT
// The topology report comes from the daemon, which runs as root but is not
// trusted for what it writes: the parser and every form vornctl shows it in
// take any bytes. Whatever the report, nothing crashes, the text forms
// (the table, the summary line, DOT) hold no byte a terminal would take as
// a control, and the JSON forms (the devices, NetJSON) are valid UTF-8.
#include "output/output.h"
#include "output/topology.h"

#include "bytes.h"

#include "support/fake_daemon.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace {

// Line feeds and tabs may stand in a table or a graph; nothing else below
// 0x20, no DEL, and only valid UTF-8 without the C1 controls above.
bool terminal_safe(const char *text, size_t n)
{
	for (size_t i = 0; i < n;) {
		const auto c = static_cast<uint8_t>(text[i]);
		if (c < 0x80) {
			if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7f)
				return false;
			i++;
			continue;
		}
		const size_t len = vorn_tools::utf8_length(text + i, n - i);
		if (len == 0 || vorn_tools::c1_control(text + i, len))
			return false;
		i += len;
	}
	return true;
}

// JSON text: valid UTF-8 (json_text's promise) and, since json-c escapes
// every control below 0x20, terminal-safe as well.
void check_json(json_object *obj)
{
	vornctl::text_buf out;
	vornctl::json_text(obj, JSON_C_TO_STRING_PLAIN, out);
	FUZZ_CHECK(strlen(out.c_str()) == out.size());
	FUZZ_CHECK(terminal_safe(out.c_str(), out.size()));
	json_tokener *tok = json_tokener_new();
	json_tokener_set_flags(tok, JSON_TOKENER_STRICT | JSON_TOKENER_VALIDATE_UTF8);
	json_object *back = json_tokener_parse_ex(tok, out.c_str(), static_cast<int>(out.size()));
	FUZZ_CHECK(back != nullptr);
	json_object_put(back);
	json_tokener_free(tok);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	// The report is read as text: up to its first NUL.
	const std::string report(reinterpret_cast<const char *>(data), size);
	vornctl::topology t;
	vornctl::parse_topology(report.c_str(), t);

	char line[256];
	vornctl::topology_line(t, line, sizeof line);
	FUZZ_CHECK(terminal_safe(line, strlen(line)));

	vornctl::table_text table;
	vornctl::topology_table(t, table);
	vornctl::text_buf text;
	table.render(text);
	FUZZ_CHECK(terminal_safe(text.c_str(), text.size()));

	for (const bool with_clients : {false, true}) {
		vornctl::text_buf dot;
		vornctl::topology_dot(t, with_clients, dot);
		FUZZ_CHECK(terminal_safe(dot.c_str(), dot.size()));
		FUZZ_CHECK(strstr(dot.c_str(), "(null)") == nullptr || strstr(report.c_str(), "(null)") != nullptr);
		json_object *graph = vornctl::topology_netjson(t, with_clients);
		check_json(graph);
		json_object_put(graph);
	}
	check_json(t.devices);
	check_json(t.clients);
	return 0;
}
