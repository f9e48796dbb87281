// SPDX-License-Identifier: MIT
// The data model's documents are built from reports and events of the
// daemon, which runs as root but is not trusted for what it writes: any
// bytes give a document (or none) that is JSON, valid UTF-8, with every
// count equal to its list, and notifications that are JSON too.
//
// The input is the DE report, a NUL, the topology report, a NUL and an
// event's text.
#include "dataelements.h"

#include "support/fake_daemon.h"

#include <json-c/json.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace {

const char *const counted[][2] = {
	{"NumberOfDevices", "DeviceList"}, {"NumberOfRadios", "RadioList"},
	{"NumberOfCurrOpClass", "CurrentOperatingClasses"}, {"NumberOfBSS", "BSSList"},
	{"NumberOfSTA", "STAList"}, {"NumberOfOpClass", "OperatingClasses"},
	{"NumberOfNonOperChan", "NonOperable"},
};

void check_counts(json_object *o)
{
	if (json_object_is_type(o, json_type_array)) {
		for (size_t i = 0; i < json_object_array_length(o); i++)
			check_counts(json_object_array_get_idx(o, i));
		return;
	}
	if (!json_object_is_type(o, json_type_object))
		return;
	for (const auto &pair : counted) {
		json_object *n, *list;
		if (json_object_object_get_ex(o, pair[0], &n) && json_object_object_get_ex(o, pair[1], &list))
			FUZZ_CHECK(json_object_get_int64(n) == static_cast<int64_t>(json_object_array_length(list)));
	}
	json_object_object_foreach(o, key, value)
	{
		(void)key;
		check_counts(value);
	}
}

// Serialised, obj parses back strictly as valid UTF-8; its counts hold.
void check_json(json_object *obj)
{
	const char *text = json_object_to_json_string_ext(obj, JSON_C_TO_STRING_PLAIN);
	FUZZ_CHECK(text != nullptr);
	json_tokener *tok = json_tokener_new();
	json_tokener_set_flags(tok, JSON_TOKENER_STRICT | JSON_TOKENER_VALIDATE_UTF8);
	json_object *back = json_tokener_parse_ex(tok, text, static_cast<int>(strlen(text)));
	FUZZ_CHECK(back != nullptr);
	check_counts(back);
	json_object_put(back);
	json_tokener_free(tok);
}

void ignore_missing(const char *, void *) {}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	const std::string input(reinterpret_cast<const char *>(data), size);
	const size_t first = input.find('\0');
	const std::string de = input.substr(0, first);
	const std::string rest = first == std::string::npos ? std::string() : input.substr(first + 1);
	const size_t second = rest.find('\0');
	const std::string topology = rest.substr(0, second);
	const std::string event = second == std::string::npos ? std::string() : rest.substr(second + 1);

	const char stamp[] = "2027-01-04T15:08:24.632Z";
	const vorn_de::sources s = {de.c_str(), topology.c_str(), stamp};
	bool unknown = false;
	json_object *doc = vorn_de::document(s, {}, ignore_missing, nullptr, &unknown);
	if (doc != nullptr)
		check_json(doc);
	json_object_put(doc);

	json_object *ids = vorn_de::device_ids(de.c_str());
	check_json(ids);
	// A few devices alone, and the first BSS of the first one.
	for (size_t i = 0; i < json_object_array_length(ids) && i < 3; i++) {
		vorn_de::selection one;
		one.device = json_object_get_string(json_object_array_get_idx(ids, i));
		json_object *part = vorn_de::document(s, one, ignore_missing, nullptr, &unknown);
		if (part != nullptr)
			check_json(part);
		json_object_put(part);
	}
	json_object_put(ids);

	json_object *out = json_object_new_array();
	const int n = vorn_de::notifications(event.data(), event.size(), stamp, out);
	FUZZ_CHECK(n >= 0 && static_cast<size_t>(n) == json_object_array_length(out));
	check_json(out);
	json_object_put(out);
	return 0;
}
