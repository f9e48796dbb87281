// SPDX-License-Identifier: MIT
// The bridge's bound on an answer: rpcd and the web pages behind it break on
// answers past 64 KiB, so no answer line the bridge prints is longer. The
// bridge measures the answer as it prints it and, when it is longer, applies
// the method's reduction from the one table in answer_limit.cpp: a page of
// its lists (or of a text's lines) that fits, the large extras left out, or
// an error object that says how to ask for less. docs/router.md describes
// the rule.
#pragma once

#include <json-c/json.h>

#include <stddef.h>

namespace vornctl {

// The longest answer line, its line feed included.
constexpr size_t max_answer = 65536;

// The bytes of doc's answer line as the bridge prints it, line feed included.
size_t answer_size(json_object *doc);

// The window that the `offset` and `limit` arguments ask for: records
// offset to offset + limit - 1 of the method's lists (limit 0: to the end).
struct page_window {
	size_t offset = 0;
	size_t limit = 0;
	bool asked = false; // either argument was given
	int selected = 0;   // of a document: 0 whole, 1 one device, 2 one BSS of it
};

// Whether the method pages (takes `offset` and `limit`).
bool method_pages(const char *method);

// Makes doc, the answer of method (command's), fit max_answer: the window
// asked for, then the reduction. Returns doc or, when no reduction fits,
// command's error document in its place (doc put then); the caller owns
// what it returns.
json_object *fit_answer(const char *method, const char *command, json_object *doc, const page_window &w);

} // namespace vornctl
