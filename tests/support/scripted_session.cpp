// SPDX-License-Identifier: MIT
#include "scripted_session.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

namespace vorn_test {

// gtest prints a datagram through this when a comparison fails; at most 60 of its bytes are shown.
std::ostream &operator<<(std::ostream &o, const datagram &d)
{
	return o << d.client << (d.dir == outbound ? " > " : " < ") << d.bytes.substr(0, 60);
}

recording_client::recording_client(const std::string &address, std::vector<datagram> &log) : log_(log)
{
	ctrl_ = vorn_interface_ctrl_open(address.c_str());
	EXPECT_NE(ctrl_, nullptr) << address;
}

recording_client::~recording_client()
{
	vorn_interface_ctrl_close(ctrl_);
}

std::string recording_client::path() const
{
	return ctrl_->local.sun_path;
}

std::string recording_client::ask(const std::string &text)
{
	// The buffer is static and so shared by all clients: ask must not run on two threads at once.
	// len goes in as the capacity and comes back as the answer's length.
	static char reply[65536];
	size_t len = sizeof reply;
	log_.push_back({path(), outbound, text});
	EXPECT_EQ(vorn_interface_ctrl_request(ctrl_, text.data(), text.size(), reply, &len, nullptr), 0) << text;
	log_.push_back({path(), inbound, std::string(reply, len)});
	return log_.back().bytes;
}

std::string recording_client::next_event()
{
	pollfd p{vorn_interface_ctrl_get_fd(ctrl_), POLLIN, 0};
	EXPECT_EQ(poll(&p, 1, 10000), 1);
	static char reply[4096];
	size_t len = sizeof reply;
	EXPECT_EQ(vorn_interface_ctrl_recv(ctrl_, reply, &len), 0);
	log_.push_back({path(), inbound, std::string(reply, len)});
	return log_.back().bytes;
}

std::vector<datagram> of_client(const std::vector<datagram> &all, const std::string &path)
{
	std::vector<datagram> out;
	for (const datagram &d : all)
		if (d.client == path)
			out.push_back(d);
	return out;
}

std::vector<datagram> scripted_session(const std::string &daemon, const std::string &dump_path,
				       std::vector<std::string> *clients)
{
	std::vector<datagram> log;
	recording_client watcher(daemon, log), commander(daemon, log);
	EXPECT_EQ(watcher.ask("ATTACH"), "OK\n");
	// The last entry states its length, 27 characters of text plus 4 data bytes, because the NUL
	// among them would end a plain literal.
	const std::vector<std::string> commands = {
		"GET role", "CONN_STATUS", "BH_CONN_STATUS", "get_client_DB 1 200", "GET_FH_if_AP",
		"set_enrollee_bh wl1 07", "SET rssith -70", "MANDATE_STEER 02:c1:1e:00:00:01 02:76:6e:11:00:01",
		"MANDATE_STEER 02:c1:1e:00:00:99 02:76:6e:11:00:01", // refused: no such client
		"CH_SCAN 5g", "dump_topology_v1 1 " + dump_path, "off_ch_scan_req 5g 36 ", "off_ch_scan_result 5g",
		std::string("tx_higher_layer_data a b 4 \x00\x01\xfe\xff", 31),
	};
	// These 14 commands with ATTACH and DETACH make 16 requests, 16 answers and 2 events, 34 log
	// entries in all; the capture test expects these totals.
	for (const std::string &c : commands)
		commander.ask(c);
	unlink(dump_path.c_str());
	// Events are read after all the commands, so they are logged behind them. The steer command
	// precedes the scan, hence this order.
	EXPECT_EQ(watcher.next_event().rfind("<3>CLIENT-STEERED", 0), 0u);
	EXPECT_EQ(watcher.next_event().rfind("<3>CH-SCAN-DONE", 0), 0u);
	EXPECT_EQ(watcher.ask("DETACH"), "OK\n");
	*clients = {watcher.path(), commander.path()};
	return log;
}

} // namespace vorn_test
