// SPDX-License-Identifier: MIT
// What the simulator tells about its mesh: the binary answers of the value
// queries and the text of the dump reports (layouts in docs/simulator.md).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "answer.h"
#include "mesh.h"
#include "vorn_interface.h"

namespace vorn_sim {

constexpr std::size_t client_record_size = VORN_CLIENT_RECORD_SIZE;
constexpr std::size_t interface_entry_size = 60;
constexpr std::size_t interface_answer_limit = VORN_AP_ANSWER_SIZE;

// The codes of the decoding queries.
std::uint8_t own_role_code(const mesh_state &m);
std::uint8_t bh_status_code(const mesh_state &m);

void put_role(const mesh_state &m, answer &a);
void put_conn_status(const mesh_state &m, answer &a);
void put_bh_conn_status(const mesh_state &m, answer &a);
void put_bh_conn_type(const mesh_state &m, answer &a);
// Records first..first+count-1 (first counted from 1) of the client database.
void put_client_db(const mesh_state &m, std::size_t first, std::size_t count, answer &a);
// The own device's BSSs whose role has the backhaul or the fronthaul bit.
void put_interfaces(const mesh_state &m, bool backhaul, answer &a);
// The band of the last off-channel scan request: its first word when that
// names a band; else 2g for a first channel of 1 to 14, and 5g otherwise.
band scan_band(const mesh_state &m);
// The answer to off_ch_scan_result once the scan is done: the band and
// every channel of the request (without channels, the own device's channel
// on the band), each with its noise and utilisation.
void put_scan_results(const mesh_state &m, answer &a);

// The reports, written whole however large the mesh.
std::string topology_report(const mesh_state &m);
std::string de_report(const mesh_state &m);
std::string ch_score_report(const mesh_state &m);
std::string ch_scan_report(const mesh_state &m);

// Writes text to path completely (a temporary file renamed into place), so
// that the file is whole once this returns; "" or the reason it failed.
std::string write_report(const std::string &path, const std::string &text);

} // namespace vorn_sim
