// SPDX-License-Identifier: MIT
#include "output/records.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace vornctl {

namespace {

// A slice of the caller's text with no terminator of its own, so at is never used without len.
struct word {
	const char *at;
	size_t len;
};

// The next blank-separated word of [p, end) from *p, which it moves on.
bool next_word(const char **p, const char *end, word *w)
{
	while (*p < end && **p == ' ')
		(*p)++;
	const char *start = *p;
	while (*p < end && **p != ' ')
		(*p)++;
	*w = {start, static_cast<size_t>(*p - start)};
	// An empty word means that end was reached, which is what stops the callers' loops.
	return w->len > 0;
}

// A value as the daemon wrote it: a number when it is a whole decimal one.
json_object *value_of(const char *text, size_t len)
{
	char buf[64];
	// strtoll needs a terminated string, so the value goes through buf; one of 64 bytes or more
	// stays a string.
	if (len > 0 && len < sizeof buf) {
		memcpy(buf, text, len);
		buf[len] = '\0';
		char *end;
		const long long n = strtoll(buf, &end, 10);
		// The whole value must be consumed: "-94" becomes the number -94, while "5g" stops at the
		// g and stays a string.
		if (*end == '\0' && buf[strspn(buf, "-")] != '\0')
			return json_object_new_int64(n);
	}
	return json_object_new_string_len(text, static_cast<int>(len));
}

// key=value into obj; false for a word without '='.
bool put_pair(const word &w, json_object *obj)
{
	const char *eq = static_cast<const char *>(memchr(w.at, '=', w.len));
	if (eq == nullptr || eq == w.at)
		return false;
	char key[64];
	snprintf(key, sizeof key, "%.*s", static_cast<int>(eq - w.at), w.at);
	// For "util=48" the word is 7 long and the value starts at 5, which leaves 2 bytes. A repeated
	// key keeps its last value.
	json_object_object_add(obj, key, value_of(eq + 1, w.len - static_cast<size_t>(eq + 1 - w.at)));
	return true;
}

json_object *record_of(const char *line, const char *eol)
{
	json_object *r = json_object_new_object();
	json_object *words = json_object_new_array();
	word w;
	for (const char *p = line; next_word(&p, eol, &w);)
		if (!put_pair(w, r))
			json_object_array_add(words, json_object_new_string_len(w.at, static_cast<int>(w.len)));
	// Added after the pairs, so these two lists replace a pair of the line that is itself called
	// words or records.
	json_object_object_add(r, "words", words);
	json_object_object_add(r, "records", json_object_new_array());
	return r;
}

} // namespace

void put_report_records(const char *report, size_t len, json_object *doc)
{
	const char *end = report + len;
	const char *eol = static_cast<const char *>(memchr(report, '\n', len));
	if (eol == nullptr)
		eol = end;
	json_object_object_add(doc, "report", json_object_new_string_len(report, static_cast<int>(eol - report)));
	json_object *records = json_object_new_array();
	json_object *parent = nullptr; // the last record that is not indented
	// Without a line feed there is just the report line, and the loop starts at its end.
	for (const char *line = eol < end ? eol + 1 : end; line < end;) {
		eol = static_cast<const char *>(memchr(line, '\n', static_cast<size_t>(end - line)));
		if (eol == nullptr)
			eol = end;
		if (eol > line) {
			json_object *r = record_of(line, eol);
			// Depth is not told apart: one leading blank or several put the line under the same
			// parent. An indented line before any parent goes to the top list.
			if (*line == ' ' && parent != nullptr) {
				json_object_array_add(json_object_object_get(parent, "records"), r);
			} else {
				json_object_array_add(records, r);
				parent = r;
			}
		}
		line = eol + 1;
	}
	json_object_object_add(doc, "records", records);
}

bool put_scan_results(const char *answer, size_t len, json_object *doc)
{
	const char *end = answer + len;
	while (end > answer && end[-1] == '\n')
		end--;
	const char *p = answer;
	word first, kind, band;
	// All three words are checked before doc is touched, so a refused answer leaves it as it was.
	if (!next_word(&p, end, &first) || first.len != 7 || memcmp(first.at, "RESULTS", 7) != 0 ||
	    !next_word(&p, end, &kind) || !next_word(&p, end, &band))
		return false;
	json_object_object_add(doc, "kind", json_object_new_string_len(kind.at, static_cast<int>(kind.len)));
	json_object_object_add(doc, "band", json_object_new_string_len(band.at, static_cast<int>(band.len)));
	json_object *channels = json_object_new_array();
	json_object *group = nullptr;
	for (word w; next_word(&p, end, &w);) {
		if (w.len > 3 && memcmp(w.at, "ch=", 3) == 0) {
			group = json_object_new_object();
			json_object *channel = value_of(w.at + 3, w.len - 3);
			// "ch=36" gives channel 36; a value that is no number moves to unknown and leaves
			// channel null.
			if (!json_object_is_type(channel, json_type_int)) {
				json_object_object_add(group, "unknown", channel);
				channel = nullptr;
			}
			json_object_object_add(group, "channel", channel);
			// channels owns the group from here on; group is still used to fill in the words that
			// follow.
			json_object_array_add(channels, group);
		} else if (group != nullptr) {
			put_pair(w, group);
		}
	}
	json_object_object_add(doc, "channels", channels);
	return true;
}

} // namespace vornctl
