// SPDX-License-Identifier: MIT
#include "rpcd/answer_limit.h"

#include "output/output.h"

#include <stdio.h>
#include <string.h>

namespace vornctl {

namespace {

// How a method's answer is made to fit. lists are paged by one window
// (the first one present picks the row, as topology's forms differ);
// extras are left out, and named in "omitted", when the page alone does
// not fit; a member of a member is written "a/b". A method whose answer
// is one document picks its part by selection instead (select true).
struct reduction {
	const char *method;
	const char *lists[2];
	const char *extras[2];
	bool select = false;
};

const reduction reductions[] = {
	{"clients", {"clients"}, {}},
	{"status", {"clients", "topology/devices"}, {}},
	{"topology", {"dot"}, {"text", "devices"}},
	{"topology", {"svg"}, {"text", "devices"}},
	{"topology", {"netjson/nodes", "netjson/links"}, {"text", "devices"}},
	{"topology", {"devices"}, {"text"}},
	{"topology", {"text"}, {}}, // raw
	{"de_dump", {"records"}, {}},
	{"ch_score", {"records"}, {}},
	{"ch_scan_stats", {"records"}, {}},
	{"dataelements", {}, {}, true},
};

constexpr char network_key[] = "wfa-dataelements:Network";

// A member of doc by its path ("a" or "a/b"): its object and key.
struct member {
	json_object *parent = nullptr;
	char key[32] = "";

	json_object *value() const { return parent != nullptr ? json_object_object_get(parent, key) : nullptr; }
};

member find(json_object *doc, const char *path)
{
	member m;
	const char *slash = strchr(path, '/');
	json_object *parent = doc;
	if (slash != nullptr) {
		char outer[32];
		snprintf(outer, sizeof outer, "%.*s", static_cast<int>(slash - path), path);
		parent = json_object_object_get(doc, outer);
		path = slash + 1;
	}
	if (json_object_is_type(parent, json_type_object) && json_object_object_get(parent, path) != nullptr) {
		m.parent = parent;
		snprintf(m.key, sizeof m.key, "%s", path);
	}
	return m;
}

// Where text is after n lines (or at its end).
const char *after_lines(const char *text, size_t n)
{
	for (size_t line = 0; line < n && *text != '\0'; line++) {
		const char *eol = strchr(text, '\n');
		text = eol != nullptr ? eol + 1 : text + strlen(text);
	}
	return text;
}

// The records of a list: the elements of an array, the lines of a text.
size_t record_count(json_object *whole)
{
	if (json_object_is_type(whole, json_type_array))
		return json_object_array_length(whole);
	size_t lines = 0;
	for (const char *p = json_object_get_string(whole); *p != '\0'; p = after_lines(p, 1))
		lines++;
	return lines;
}

// Records [from, from + n) of whole, as a new value of its type.
json_object *records(json_object *whole, size_t from, size_t n)
{
	if (json_object_is_type(whole, json_type_array)) {
		json_object *page = json_object_new_array();
		for (size_t i = from; i < from + n && i < json_object_array_length(whole); i++)
			json_object_array_add(page, json_object_get(json_object_array_get_idx(whole, i)));
		return page;
	}
	const char *start = after_lines(json_object_get_string(whole), from);
	const char *end = after_lines(start, n);
	return json_object_new_string_len(start, static_cast<int>(end - start));
}

// The lists of a row that doc holds, with their whole values kept.
struct paged {
	member where[2];
	json_object *whole[2] = {nullptr, nullptr};
	int count = 0;
	size_t total = 0; // of the longest

	paged() = default;
	~paged()
	{
		for (int i = 0; i < count; i++)
			json_object_put(whole[i]);
	}
	paged(const paged &) = delete;
	paged &operator=(const paged &) = delete;
};

void take_lists(json_object *doc, const reduction &r, paged &p)
{
	for (const char *path : r.lists) {
		if (path == nullptr)
			continue;
		const member m = find(doc, path);
		json_object *v = m.value();
		if (!json_object_is_type(v, json_type_array) && !json_object_is_type(v, json_type_string))
			continue;
		p.where[p.count] = m;
		p.whole[p.count] = json_object_get(v);
		const size_t n = record_count(v);
		p.total = n > p.total ? n : p.total;
		p.count++;
	}
}

// doc with records [offset, offset + shown) of each list, and the page's members.
bool fits_with(json_object *doc, const paged &p, const page_window &w, size_t shown, size_t asked)
{
	for (int i = 0; i < p.count; i++)
		json_object_object_add(p.where[i].parent, p.where[i].key, records(p.whole[i], w.offset, shown));
	json_object_object_add(doc, "offset", json_object_new_int64(static_cast<int64_t>(w.offset)));
	json_object_object_add(doc, "shown", json_object_new_int64(static_cast<int64_t>(shown)));
	json_object_object_add(doc, "total", json_object_new_int64(static_cast<int64_t>(p.total)));
	json_object_object_add(doc, "truncated", json_object_new_boolean(shown < asked));
	return answer_size(doc) <= max_answer;
}

void leave_out_extras(json_object *doc, const reduction &r)
{
	json_object *omitted = json_object_new_array();
	for (const char *path : r.extras) {
		const member m = path != nullptr ? find(doc, path) : member();
		if (m.value() == nullptr)
			continue;
		json_object_object_del(m.parent, m.key);
		json_object_array_add(omitted, json_object_new_string(path));
	}
	if (json_object_array_length(omitted) > 0)
		json_object_object_add(doc, "omitted", omitted);
	else
		json_object_put(omitted);
}

// The error of command that replaces an answer no reduction makes fit;
// extra (taken, may be null) is merged into it.
json_object *too_large(const char *command, json_object *doc, size_t size, const char *how, json_object *extra)
{
	result r;
	fail(r, exit_usage, "the answer has %zu bytes, more than the bridge's %zu%s", size, max_answer, how);
	json_object *error = document(command, r);
	json_object_put(doc);
	if (extra != nullptr) {
		json_object_object_foreach(extra, key, value) json_object_object_add(error, key, json_object_get(value));
		json_object_put(extra);
	}
	return error;
}

// The largest page from w.offset that fits, extras left out when the one
// asked for does not; false when not even an empty one fits.
bool fit_page(json_object *doc, const reduction &r, const page_window &w)
{
	paged p;
	take_lists(doc, r, p);
	const size_t left = w.offset < p.total ? p.total - w.offset : 0;
	const size_t asked = w.limit != 0 && w.limit < left ? w.limit : left;
	if (fits_with(doc, p, w, asked, asked))
		return true;
	leave_out_extras(doc, r);
	if (fits_with(doc, p, w, asked, asked))
		return true;
	if (!fits_with(doc, p, w, 0, asked))
		return false;
	size_t lo = 0, hi = asked; // lo fits, hi does not
	while (hi - lo > 1) {
		const size_t mid = lo + (hi - lo) / 2;
		(fits_with(doc, p, w, mid, asked) ? lo : hi) = mid;
	}
	fits_with(doc, p, w, lo, asked);
	return true;
}

// A member's values from each element of list, as a JSON array.
json_object *each(json_object *list, const char *key, json_object *into)
{
	for (size_t i = 0; i < json_object_array_length(list); i++) {
		json_object *v = json_object_object_get(json_object_array_get_idx(list, i), key);
		if (v != nullptr)
			json_object_array_add(into, json_object_get(v));
	}
	return into;
}

// The data-model document does not page: a smaller one is asked for by
// naming a device, then one of its BSSs; the error lists what to name.
json_object *selection_error(const char *command, json_object *doc, size_t size, int selected)
{
	json_object *devices = json_object_object_get(json_object_object_get(doc, network_key), "DeviceList");
	json_object *extra = json_object_new_object();
	json_object *parameters = json_object_new_array();
	json_object_array_add(parameters, json_object_new_string("device"));
	json_object_array_add(parameters, json_object_new_string("bss"));
	json_object_object_add(extra, "parameters", parameters);
	if (selected == 0) {
		json_object_object_add(extra, "devices", each(devices, "ID", json_object_new_array()));
		return too_large(command, doc, size, ": name one of the devices with 'device'", extra);
	}
	if (selected == 1) {
		json_object *bssids = json_object_new_array();
		json_object *radios = json_object_object_get(json_object_array_get_idx(devices, 0), "RadioList");
		for (size_t i = 0; i < json_object_array_length(radios); i++)
			each(json_object_object_get(json_object_array_get_idx(radios, i), "BSSList"), "BSSID", bssids);
		json_object_object_add(extra, "bssids", bssids);
		return too_large(command, doc, size, ": name one of the device's BSSs with 'bss'", extra);
	}
	return too_large(command, doc, size, "", extra);
}

const reduction *reduction_for(const char *method, json_object *doc)
{
	for (const reduction &r : reductions) {
		if (strcmp(r.method, method) != 0)
			continue;
		if (r.select || find(doc, r.lists[0]).value() != nullptr)
			return &r;
	}
	return nullptr;
}

} // namespace

size_t answer_size(json_object *doc)
{
	text_buf text;
	json_text(doc, JSON_C_TO_STRING_PLAIN, text);
	return text.size() + 1;
}

bool method_pages(const char *method)
{
	for (const reduction &r : reductions)
		if (strcmp(r.method, method) == 0 && !r.select)
			return true;
	return false;
}

json_object *fit_answer(const char *method, const char *command, json_object *doc, const page_window &w)
{
	const reduction *r = reduction_for(method, doc);
	const size_t size = answer_size(doc);
	if (r != nullptr && r->select && size > max_answer)
		return selection_error(command, doc, size, w.selected);
	if (r == nullptr || r->select || (!w.asked && size <= max_answer))
		return size <= max_answer ? doc : too_large(command, doc, size, "", nullptr);
	if (!fit_page(doc, *r, w))
		return too_large(command, doc, size, ": not even an empty page fits", nullptr);
	return doc;
}

} // namespace vornctl
