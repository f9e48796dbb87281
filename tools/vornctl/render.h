// Text forms for people: aligned tables, escaped bytes, time stamps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vornctl {

using table_row = std::vector<std::string>;

// Rows with their columns padded to the widest cell, two blanks apart.
std::string render_rows(const std::vector<table_row> &rows);

// A header row over rows, laid out as render_rows. to their widest cell, two blanks apart; one line per row.
std::string render_table(const table_row &header, const std::vector<table_row> &rows);

// Printable ASCII as it is; \n \r \t \\ and \xNN for everything else.
std::string escape_bytes(std::string_view bytes);

// Lowercase hex digit pairs, no separator.
std::string hex_bytes(std::string_view bytes);

// "aa:bb:cc:dd:ee:ff" from 6 bytes.
std::string format_mac(const uint8_t *mac);

// Parses "aa:bb:cc:dd:ee:ff" (or '-' separated); false when malformed.
bool parse_mac(const std::string &text, uint8_t mac[6]);

// Parses hex digit pairs, blanks and ':' between pairs allowed; false when malformed.
bool parse_hex(const std::string &text, std::string &bytes);

// The wall-clock time now, UTC, as 2026-01-31T12:34:56.789Z.
std::string timestamp_now();

} // namespace vornctl
