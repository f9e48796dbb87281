// SPDX-License-Identifier: MIT
// The daemon's side for the benchmarks: a Unix datagram socket served by a
// forked child process, so that its work and its wake-ups are another
// process's, as with the real daemon. Library and raw loops send the same
// command bytes and get the same answers.
//
// What it answers (chosen by the command's first bytes):
//   "size N"             N bytes of 'a' (an answer of a fixed size)
//   "flood N"            N events of event_size bytes to the sender, then one
//                        byte on the ready pipe once all are queued
//   "get_de_dump PATH"   writes a dump_size-byte report at PATH, then "OK\n"
//   "GET role"           the single byte 0x01
//   anything else        "OK\n" (ATTACH, DETACH, status commands, payloads)
#pragma once

#include <cstddef>
#include <string>

#include <sys/types.h>

#include "vorn_interface.h"

namespace vorn_bench {

constexpr size_t event_size = 64;
// The largest report the library accepts.
constexpr size_t dump_size = VORN_DUMP_BUF_SIZE - 1;

class echo_endpoint {
public:
	echo_endpoint();
	~echo_endpoint();
	echo_endpoint(const echo_endpoint &) = delete;
	echo_endpoint &operator=(const echo_endpoint &) = delete;

	const std::string &path() const { return path_; }
	// Blocks until the child has queued the events of one "flood".
	void wait_flood_queued() const;

private:
	std::string path_;
	pid_t child_ = -1;
	int ready_ = -1; // read end of the ready pipe
};

} // namespace vorn_bench
