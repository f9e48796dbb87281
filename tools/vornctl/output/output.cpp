// SPDX-License-Identifier: MIT
#include "output/output.h"

#include "bytes.h"

#include <stdio.h>
#include <string.h>

namespace vornctl {

json_object *document(const char *command, const result &r)
{
	if (r.bare && r.code == exit_ok)
		return json_object_get(r.doc);
	json_object *doc = json_object_new_object();
	if (command != nullptr)
		json_object_object_add(doc, "command", json_object_new_string(command));
	json_object_object_add(doc, "ok", json_object_new_boolean(r.code == exit_ok));
	json_object_object_add(doc, "exit_code", json_object_new_int(r.code));
	if (r.error[0] != '\0')
		json_object_object_add(doc, "error", json_object_new_string(r.error));
	json_object_object_foreach(r.doc, key, value) json_object_object_add(doc, key, json_object_get(value));
	return doc;
}

// json-c escapes the C0 controls, quotes and backslashes and passes every
// other byte on. Outside its strings the text is ASCII, so what it passed
// on can be escaped where it stands.
void json_text(json_object *obj, int flags, text_buf &out)
{
	const char *s = json_object_to_json_string_ext(obj, flags | JSON_C_TO_STRING_NOSLASHESCAPE);
	const size_t n = strlen(s);
	for (size_t i = 0; i < n;) {
		size_t run = i;
		while (run < n && static_cast<unsigned char>(s[run]) < 0x7f)
			run++;
		out.append(s + i, run - i);
		if (run == n)
			break;
		i = run;
		const size_t len = vorn_tools::utf8_length(s + i, n - i);
		if (len > 1 && !vorn_tools::c1_control(s + i, len)) {
			out.append(s + i, len);
			i += len;
			continue;
		}
		const unsigned char value = static_cast<unsigned char>(s[len == 2 ? i + 1 : i]);
		out.printf("\\u%04x", value);
		i += len > 0 ? len : 1;
	}
}

namespace {

void render(const char *command, const result &r, bool json, text_buf &out)
{
	const bool bare = r.bare && r.code == exit_ok;
	if (!json && !bare) {
		out.append(r.text.c_str(), r.text.size());
		return;
	}
	json_object *doc = document(command, r);
	json_text(doc, r.json_lines || bare ? JSON_C_TO_STRING_PLAIN : JSON_C_TO_STRING_PRETTY | JSON_C_TO_STRING_SPACED, out);
	out.append("\n", 1);
	json_object_put(doc);
}

} // namespace

int show(const char *command, const result &r, bool json)
{
	text_buf text;
	render(command, r, json, text);
	fputs(text.c_str(), stdout);
	fflush(stdout);
	if (r.error[0] != '\0')
		fprintf(stderr, "vornctl: %s\n", r.error);
	return r.code;
}

void print_json_line(json_object *obj)
{
	text_buf text;
	json_text(obj, JSON_C_TO_STRING_PLAIN, text);
	puts(text.c_str());
	fflush(stdout);
}

} // namespace vornctl
