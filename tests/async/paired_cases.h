// SPDX-License-Identifier: MIT
// Every daemon command twice: its blocking function and its event-loop
// call, and what each gives its caller, so that one table of cases holds
// the two to the same results for the same answers.
#pragma once

#include "async_handle.h"
#include "files.h"
#include "vorn_interface.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

namespace vorn_test {

// What a call gives its caller: its result and, when that is 0 (or a
// record count), its decoded values.
struct outputs {
	int result = 0;
	int role = 0, status1 = 0, status2 = 0;
	unsigned conn_status = 0, conn_type = 0;
	std::string data; // client records, interface answer or report

	bool operator==(const outputs &) const = default;
};

inline std::ostream &operator<<(std::ostream &os, const outputs &o)
{
	return os << "{result " << o.result << ", role " << o.role << ", status " << o.status1 << "/" << o.status2
		  << ", bh " << o.conn_status << "/" << o.conn_type << ", " << o.data.size() << " data bytes}";
}

using async_call = std::function<uint32_t(vorn_async *, vorn_async_cb, void *)>;

struct paired_case {
	const char *name;
	std::function<outputs(vorn_interface_ctrl *)> blocking;
	async_call async;
	// The decoded values of the async outcome (the result is copied anyway).
	std::function<void(const async_outcome &, outputs &)> decoded = nullptr;
	bool sends = true; // false: the input is refused before anything is sent
};

inline void PrintTo(const paired_case &c, std::ostream *os)
{
	*os << c.name;
}

// The dump file both sides read: written before each call.
inline const std::string &dump_file()
{
	static const std::string path = "/tmp/vorn_pd" + std::to_string(getpid());
	return path;
}

const std::vector<paired_case> &paired_cases();

outputs outputs_of(const paired_case &c, const async_outcome &o);

} // namespace vorn_test
