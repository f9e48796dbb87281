// SPDX-License-Identifier: MIT
#include "report_fields.h"

#include <stdio.h>
#include <string.h>

namespace vorn_de {

namespace {

// The word at or after p (leading blanks skipped); its end in *end.
const char *word_at(const char *p, const char *eol, const char **end)
{
	// Only the space separates words, a tab does not. When nothing but blanks is left, the start
	// and *end are both eol, an empty word.
	while (p < eol && *p == ' ')
		p++;
	const char *e = p;
	while (e < eol && *e != ' ')
		e++;
	*end = e;
	return p;
}

// The "key=" word's start, or null.
const char *key_word(const char *line, const char *eol, const char *key, const char **end)
{
	const size_t key_len = strlen(key);
	for (const char *p = line; p < eol;) {
		const char *word = word_at(p, eol, end);
		// The length test comes first so that word[key_len] lies within the word. The key must
		// fill everything before '=': "id" matches neither "bssid=1" nor "idx=1". The first match
		// wins.
		if (static_cast<size_t>(*end - word) > key_len && memcmp(word, key, key_len) == 0 && word[key_len] == '=')
			return word;
		p = *end;
	}
	return nullptr;
}

void copy_out(span s, char *out, size_t size)
{
	// The precision bounds the read, since a span has no NUL of its own.
	snprintf(out, size, "%.*s", static_cast<int>(s.len), s.text != nullptr ? s.text : "");
}

} // namespace

bool find_value(const char *line, const char *eol, const char *key, span *value)
{
	const char *end;
	const char *word = key_word(line, eol, key, &end);
	if (word == nullptr)
		return false;
	// Skips the key and its '=': for "chan=36" that is 5, leaving 7 - 5 = 2 characters. "chan=" is
	// found too, with an empty value.
	const size_t skip = strlen(key) + 1;
	*value = {word + skip, static_cast<size_t>(end - word) - skip};
	return true;
}

bool find_value_to_end(const char *line, const char *eol, const char *key, span *value)
{
	const char *end;
	const char *word = key_word(line, eol, key, &end);
	if (word == nullptr)
		return false;
	// For "ssid=My Net" this gives "My Net", where find_value would stop at "My".
	const char *start = word + strlen(key) + 1;
	*value = {start, static_cast<size_t>(eol - start)};
	return true;
}

bool nth_word(const char *line, const char *eol, int n, span *word)
{
	const char *p = line;
	for (int i = 1; p < eol; i++) {
		const char *end;
		const char *w = word_at(p, eol, &end);
		// An empty word means that only blanks were left, so they don't count as a word.
		if (w == end)
			return false;
		if (i == n) {
			*word = {w, static_cast<size_t>(end - w)};
			return true;
		}
		p = end;
	}
	return false;
}

bool value_of(const char *line, const char *eol, const char *key, char *out, size_t size)
{
	span v;
	const bool found = find_value(line, eol, key, &v);
	// The empty span makes out an empty string when the key is absent.
	copy_out(found ? v : span{}, out, size);
	return found;
}

void second_word(const char *line, const char *eol, char *out, size_t size)
{
	span w;
	copy_out(nth_word(line, eol, 2, &w) ? w : span{}, out, size);
}

const char *line_end(const char *line)
{
	// Unlike the functions that take eol, this one needs NUL-ended text.
	const char *eol = strchr(line, '\n');
	return eol != nullptr ? eol : line + strlen(line);
}

span event_line(const char *event, size_t len)
{
	const char *end = event + len;
	const char *nl = static_cast<const char *>(memchr(event, '\n', len));
	end = nl != nullptr ? nl : end;
	// Searched only up to the newline, so the earlier of the two ends wins.
	const char *nul = static_cast<const char *>(memchr(event, '\0', static_cast<size_t>(end - event)));
	end = nul != nullptr ? nul : end;
	const char *p = event;
	if (p < end && *p == '<') {
		// "<3>STA-ASSOCIATED x" gives "STA-ASSOCIATED x"; without a '>' on the line, the text is
		// kept from its '<'.
		const char *close = static_cast<const char *>(memchr(p, '>', static_cast<size_t>(end - p)));
		p = close != nullptr ? close + 1 : p;
	}
	return {p, static_cast<size_t>(end - p)};
}

} // namespace vorn_de
