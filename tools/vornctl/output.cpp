#include "output.h"

#include <stdio.h>

namespace vornctl {

json_object *document(const char *command, const result &r)
{
	json_object *doc = json_object_new_object();
	if (command != nullptr)
		json_object_object_add(doc, "command", json_object_new_string(command));
	json_object_object_add(doc, "ok", json_object_new_boolean(r.code == exit_ok));
	json_object_object_add(doc, "exit_code", json_object_new_int(r.code));
	if (r.error[0] != '\0')
		json_object_object_add(doc, "error", json_object_new_string(r.error));
	// json_object_object_add takes over a reference, so json_object_get adds one first; r.doc and
	// doc can then be released independently.
	json_object_object_foreach(r.doc, key, value) json_object_object_add(doc, key, json_object_get(value));
	return doc;
}

int show(const char *command, const result &r, bool json)
{
	if (json) {
		json_object *doc = document(command, r);
		const int flags = r.json_lines ? JSON_C_TO_STRING_PLAIN
					       : JSON_C_TO_STRING_PRETTY | JSON_C_TO_STRING_SPACED;
		puts(json_object_to_json_string_ext(doc, flags | JSON_C_TO_STRING_NOSLASHESCAPE));
		json_object_put(doc);
	} else {
		fputs(r.text.c_str(), stdout);
	}
	fflush(stdout);
	if (r.error[0] != '\0')
		fprintf(stderr, "vornctl: %s\n", r.error);
	return r.code;
}

void print_json_line(json_object *obj)
{
	puts(json_object_to_json_string_ext(obj, JSON_C_TO_STRING_PLAIN | JSON_C_TO_STRING_NOSLASHESCAPE));
	fflush(stdout);
}

} // namespace vornctl
