// SPDX-License-Identifier: MIT
// The bridge's bound on an answer line, on answers made to measure: one of
// exactly the limit passes as it is, one byte more is reduced.
#include "rpcd/answer_limit.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace vornctl {
namespace {

using nlohmann::json;

json_object *to_json_c(const json &j)
{
	return json_tokener_parse(j.dump().c_str());
}

// The answer line of an ASCII document: its JSON and a line feed.
size_t line_size(const json &doc)
{
	return doc.dump().size() + 1;
}

json answer_of(json_object *doc)
{
	const json j = json::parse(json_object_to_json_string_ext(doc, JSON_C_TO_STRING_PLAIN));
	EXPECT_LE(line_size(j), max_answer) << j.dump().substr(0, 200);
	json_object_put(doc);
	return j;
}

// doc with its "pad" member grown until its answer line is size bytes.
json padded_to(json doc, size_t size)
{
	doc["pad"] = "";
	doc["pad"] = std::string(size - line_size(doc), 'p');
	return doc;
}

// The members of a whole page of 100 records from the first.
const json whole_page = {{"offset", 0}, {"shown", 100}, {"total", 100}, {"truncated", false}};

// 100 records of 600 bytes under member, the answer exactly size bytes
// (with the page's members when paged).
json records_answer(const char *method, const char *member, size_t size, bool paged)
{
	json doc = {{"command", method}, {"ok", true}, {"exit_code", 0}};
	for (int i = 0; i < 100; i++)
		doc[member].push_back(std::to_string(i) + std::string(600, 'r'));
	if (paged)
		doc.update(whole_page);
	return padded_to(doc, size);
}

json without_page(json doc)
{
	for (const auto &[key, value] : whole_page.items())
		doc.erase(key);
	return doc;
}

struct bound_case {
	const char *method;
	const char *member; // the method's list; for one without reduction a member of its own
	bool pages;
	bool paged = false; // asked for a window of all 100 records
};

TEST(RpcdAnswerLimit, AnAnswerOfTheLimitPassesAndOneByteMoreIsReduced)
{
	const bound_case cases[] = {
		{"clients", "clients", true},
		{"de_dump", "records", true},
		{"clients", "clients", true, true},
		{"role", "values", false}, // no reduction: an error in its place
	};
	for (const bound_case &c : cases) {
		SCOPED_TRACE(std::string(c.method) + (c.paged ? " paged" : ""));
		page_window w;
		w.limit = c.paged ? 100 : 0;
		w.asked = c.paged;
		const json whole = records_answer(c.method, c.member, max_answer, c.paged);
		EXPECT_EQ(answer_of(fit_answer(c.method, c.method, to_json_c(c.paged ? without_page(whole) : whole), w)), whole);

		const json over_limit = without_page(records_answer(c.method, c.member, max_answer + 1, c.paged));
		const json over = answer_of(fit_answer(c.method, c.method, to_json_c(over_limit), w));
		if (!c.pages) {
			EXPECT_EQ(over["ok"], false);
			EXPECT_EQ(over["exit_code"], 2);
			EXPECT_EQ(over["command"], c.method);
			EXPECT_NE(over.value("error", "").find("65537 bytes, more than the bridge's 65536"), std::string::npos)
				<< over;
			continue;
		}
		EXPECT_EQ(over["truncated"], true);
		EXPECT_EQ(over["total"], 100);
		EXPECT_EQ(over["offset"], 0);
		EXPECT_EQ(over["shown"], 99) << "one record less is the largest page that fits";
		EXPECT_EQ(over[c.member].size(), 99u);
		EXPECT_EQ(over[c.member][98], whole[c.member][98]);
	}
}

// The window that offset and limit ask for, over an array and over a
// text's lines, the last one without a line feed.
TEST(RpcdAnswerLimit, TheWindowGivesTheRecordsAskedForAndNoMore)
{
	const json topology = {{"command", "topology"}, {"ok", true}, {"text", "a\nb\nc\nd\ne"}, {"kept", false}};
	const json clients = {{"command", "clients"}, {"clients", {1, 2, 3, 4, 5}}};
	struct window_case {
		const json &doc;
		const char *member;
		size_t offset, limit;
		json page;
		size_t shown;
	};
	const window_case cases[] = {
		{topology, "text", 0, 2, "a\nb\n", 2},
		{topology, "text", 3, 0, "d\ne", 2},
		{topology, "text", 4, 9, "e", 1},
		{topology, "text", 5, 1, "", 0},
		{topology, "text", 9, 1, "", 0},
		{clients, "clients", 1, 3, {2, 3, 4}, 3},
		{clients, "clients", 4, 1, {5}, 1},
		{clients, "clients", 0, 0, {1, 2, 3, 4, 5}, 5},
	};
	for (const window_case &c : cases) {
		SCOPED_TRACE(std::string(c.member) + " " + std::to_string(c.offset) + "+" + std::to_string(c.limit));
		page_window w;
		w.offset = c.offset;
		w.limit = c.limit;
		w.asked = true;
		const std::string method = c.doc["command"];
		const json page = answer_of(fit_answer(method.c_str(), method.c_str(), to_json_c(c.doc), w));
		EXPECT_EQ(page[c.member], c.page);
		EXPECT_EQ(page["shown"], c.shown);
		EXPECT_EQ(page["total"], 5);
		EXPECT_EQ(page["offset"], c.offset);
		EXPECT_EQ(page["truncated"], false);
		EXPECT_FALSE(page.contains("omitted"));
	}
}

// Topology's forms: the picture's lines are paged, the report's text and
// the devices, which other forms give, are left out when they do not fit.
TEST(RpcdAnswerLimit, TheExtrasGoBeforeAnyRecordDoes)
{
	json doc = {{"command", "topology"}, {"ok", true}, {"format", "dot"}};
	doc["text"] = std::string(40000, 't');
	doc["devices"] = json::array({std::string(30000, 'd')});
	doc["dot"] = "digraph mesh {\n}\n";
	const json fitted = answer_of(fit_answer("topology", "topology", to_json_c(doc), page_window()));
	EXPECT_EQ(fitted["dot"], doc["dot"]);
	EXPECT_EQ(fitted["omitted"], json({"text", "devices"}));
	EXPECT_EQ(fitted["truncated"], false);
	EXPECT_EQ(fitted["shown"], 2);
	EXPECT_FALSE(fitted.contains("text"));
}

// The data-model document does not page: the error names the parameters
// and what to pass in them.
TEST(RpcdAnswerLimit, ADocumentTooLargeListsTheDevicesThenTheBsses)
{
	json network = {{"ID", "02:76:6e:00:00:00"}};
	for (const char *id : {"02:76:6e:00:00:00", "02:76:6e:00:01:00"}) {
		json bss = {{"BSSID", std::string(id) + "-bss"}, {"SSID", std::string(70000, 's')}};
		json radio = {{"BSSList", {bss}}};
		network["DeviceList"].push_back({{"ID", id}, {"RadioList", {radio}}});
	}
	const json doc = {{"wfa-dataelements:Network", network}}; // alone, without the envelope
	page_window whole;
	const json all = answer_of(fit_answer("dataelements", "dataelements", to_json_c(doc), whole));
	EXPECT_EQ(all["ok"], false);
	EXPECT_EQ(all["exit_code"], 2);
	EXPECT_EQ(all["command"], "dataelements");
	EXPECT_EQ(all["parameters"], json({"device", "bss"}));
	EXPECT_EQ(all["devices"], json({"02:76:6e:00:00:00", "02:76:6e:00:01:00"}));
	EXPECT_NE(all.value("error", "").find("'device'"), std::string::npos) << all.value("error", "");

	json one = doc;
	one["wfa-dataelements:Network"]["DeviceList"].erase(0);
	page_window device;
	device.selected = 1;
	const json bsses = answer_of(fit_answer("dataelements", "dataelements", to_json_c(one), device));
	EXPECT_EQ(bsses["bssids"], json({"02:76:6e:00:01:00-bss"}));
	EXPECT_FALSE(bsses.contains("devices"));
	EXPECT_NE(bsses.value("error", "").find("'bss'"), std::string::npos) << bsses.value("error", "");

	// One that fits is the document as it is.
	json small = doc;
	for (json &d : small["wfa-dataelements:Network"]["DeviceList"])
		d["RadioList"][0]["BSSList"][0]["SSID"] = "vorn-home";
	EXPECT_EQ(answer_of(fit_answer("dataelements", "dataelements", to_json_c(small), whole)), small);
}

} // namespace
} // namespace vornctl
