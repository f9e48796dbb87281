/*
 * Turns values into text for people and parses hex text back into bytes. No state is kept between
 * calls, and the two parsers report malformed text by returning false. render_table puts the
 * header in as an ordinary row, so that render_rows sizes the columns over header and data
 * together.
 */
#include "render.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace vornctl {

std::string render_rows(const std::vector<table_row> &rows)
{
	std::vector<size_t> width;
	for (const auto &row : rows) {
		width.resize(std::max(width.size(), row.size()));
		for (size_t i = 0; i < row.size(); ++i)
			width[i] = std::max(width[i], row[i].size());
	}
	std::string out;
	for (const auto &row : rows) {
		for (size_t i = 0; i < row.size(); ++i) {
			out += row[i];
			// The last cell of a row is not padded. In a column whose widest cell is 3, a cell of
			// 1 is followed by 3 - 1 + 2 = 4 spaces.
			if (i + 1 < row.size())
				out.append(width[i] - row[i].size() + 2, ' ');
		}
		out += "\n";
	}
	return out;
}

std::string render_table(const table_row &header, const std::vector<table_row> &rows)
{
	std::vector<table_row> all = {header};
	all.insert(all.end(), rows.begin(), rows.end());
	return render_rows(all);
}

std::string escape_bytes(std::string_view bytes)
{
	std::string out;
	for (unsigned char c : bytes) {
		switch (c) {
		case '\n': out += "\\n"; break;
		case '\r': out += "\\r"; break;
		case '\t': out += "\\t"; break;
		// Escaped as well, so that a backslash and an n in the data cannot be mistaken for an
		// escaped newline.
		case '\\': out += "\\\\"; break;
		default:
			if (c >= 0x20 && c < 0x7f) {
				out += static_cast<char>(c);
			} else {
				char esc[5];
				std::snprintf(esc, sizeof esc, "\\x%02x", c);
				out += esc;
			}
		}
	}
	return out;
}

std::string hex_bytes(std::string_view bytes)
{
	std::string out;
	char pair[3];
	for (unsigned char c : bytes) {
		std::snprintf(pair, sizeof pair, "%02x", c);
		out += pair;
	}
	return out;
}

std::string format_mac(const uint8_t *mac)
{
	char text[18];
	std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3],
		      mac[4], mac[5]);
	return text;
}

namespace {

int hex_value(char c)
{
	if (c >= '0' && c <= '9')
		return c - '0';
	c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
	return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

bool hex_pair(const std::string &text, size_t at, uint8_t &value)
{
	if (at + 1 >= text.size())
		return false;
	const int hi = hex_value(text[at]);
	const int lo = hex_value(text[at + 1]);
	if (hi < 0 || lo < 0)
		return false;
	value = static_cast<uint8_t>(hi << 4 | lo);
	return true;
}

} // namespace

// Pairs sit at offsets 0, 3 and so on up to 15, separators at 2, 5 and so on up to 14; colons and
// dashes may be mixed. On failure mac may already be partly overwritten.
bool parse_mac(const std::string &text, uint8_t mac[6])
{
	if (text.size() != 17)
		return false;
	for (size_t i = 0; i < 6; ++i) {
		if (!hex_pair(text, i * 3, mac[i]))
			return false;
		if (i < 5 && text[i * 3 + 2] != ':' && text[i * 3 + 2] != '-')
			return false;
	}
	return true;
}

bool parse_hex(const std::string &text, std::string &bytes)
{
	bytes.clear();
	for (size_t at = 0; at < text.size();) {
		// Separators are skipped only between pairs: "0a:1b 2c" gives three bytes, while "a b"
		// fails. Empty text succeeds with no bytes.
		if (text[at] == ' ' || text[at] == ':') {
			++at;
			continue;
		}
		uint8_t value;
		if (!hex_pair(text, at, value))
			return false;
		bytes += static_cast<char>(value);
		at += 2;
	}
	return true;
}

std::string timestamp_now()
{
	using namespace std::chrono;
	const auto now = system_clock::now();
	const std::time_t secs = system_clock::to_time_t(now);
	// Taken from the same now as secs, so the two parts belong to one instant.
	const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
	std::tm utc{};
	gmtime_r(&secs, &utc);
	char text[64];
	std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
		      utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(ms));
	return text;
}

} // namespace vornctl
