// SPDX-License-Identifier: MIT
// Decoding of the value queries' answers into the caller's memory.
#include "connection.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

using vorn_test::answer_with;
using vorn_test::connection;
using vorn_test::reaction;

// Built from a range, so zero bytes are kept; a string made from a char pointer would end at the
// first one.
std::string bytes(std::initializer_list<unsigned char> b)
{
	return std::string(b.begin(), b.end());
}

// An answer that follows an event: the event's bytes lie in the reply buffer
// beyond the answer's length.
reaction after_event(std::string event, std::string answer)
{
	return {std::chrono::milliseconds(0), {std::move(event)}, std::move(answer)};
}

TEST(RoleQuery, SignExtendsByteZero)
{
	// Byte 0 is read as a signed 8-bit value, so 0xff becomes -1 and 0x80 becomes -128. In the
	// last row '<' (60) may still lie at byte 0, but the empty answer must give 0.
	struct {
		reaction daemon;
		int role;
	} cases[] = {
		{answer_with(bytes({0x05, 0x7f, 0x7f})), 5},
		{answer_with(bytes({0xff})), -1},
		{answer_with(bytes({0x80})), -128},
		{answer_with(bytes({0x7f})), 127},
		{answer_with(""), 0},
		{after_event("<event", ""), 0},
	};
	connection conn;
	for (const auto &c : cases) {
		conn.daemon->script(c.daemon);
		// 99 is no row's expected role, so a call that stored nothing would be noticed.
		int role = 99;
		EXPECT_EQ(vorn_interface_get_role(conn.ctrl, &role), 0);
		EXPECT_EQ(role, c.role);
	}
}

TEST(ConnStatusQuery, SignExtendsBytesZeroAndFour)
{
	// The 9s fill bytes 1 to 3, which must not affect either value. A byte the answer does not
	// reach counts as 0: {3, 9, 9, 9} ends just before byte 4, and after "<abcdefgh" the one-byte
	// answer must not pick up the event's 'd' (100) there.
	struct {
		reaction daemon;
		int status1, status2;
	} cases[] = {
		{answer_with(bytes({1, 0, 0, 0, 2, 0, 0, 0})), 1, 2},
		{answer_with(bytes({0xff, 9, 9, 9, 0x80})), -1, -128},
		{answer_with(bytes({3, 9, 9, 9})), 3, 0},
		{answer_with(""), 0, 0},
		{after_event("<abcdefgh", bytes({7})), 7, 0},
		{answer_with(bytes({4, 0, 0, 0, 5}) + std::string(30, '\x66')), 4, 5},
	};
	connection conn;
	for (const auto &c : cases) {
		conn.daemon->script(c.daemon);
		int status1 = 99, status2 = 99;
		EXPECT_EQ(vorn_interface_get_conn_status(conn.ctrl, &status1, &status2), 0);
		EXPECT_EQ(status1, c.status1);
		EXPECT_EQ(status2, c.status2);
	}
}

TEST(BackhaulQueries, StoreByteZeroUnchanged)
{
	using byte_query = int (*)(vorn_interface_ctrl *, uint8_t *);
	// The output is unsigned, so 0xff stays 255 here where the role query gives -1.
	struct {
		reaction daemon;
		uint8_t value;
	} cases[] = {
		{answer_with(bytes({0xff})), 0xff},
		{answer_with(bytes({0x80, 1})), 0x80},
		{answer_with(bytes({0x02}) + std::string(39, 'x')), 0x02},
		{answer_with(""), 0},
		{after_event("<x", ""), 0},
	};
	connection conn;
	for (byte_query query : {vorn_interface_bh_ConnectionStatus, vorn_interface_bh_ConnectionType}) {
		for (const auto &c : cases) {
			conn.daemon->script(c.daemon);
			uint8_t value = 0x55;
			EXPECT_EQ(query(conn.ctrl, &value), 0);
			EXPECT_EQ(value, c.value);
		}
	}
}

TEST(ClientDbQuery, CountsWholeRecordsOfTheReceivedLength)
{
	// A record takes 26 bytes: 52 bytes hold two, and 77 hold two with 25 left over. The length
	// reported back is the bytes received, 77, not the 52 that make whole records. An answer
	// longer than the capacity is cut first, so 78 bytes into 52 give two records.
	struct {
		size_t answer_len, capacity;
		int records;
		size_t received;
	} cases[] = {
		{52, 200, 2, 52}, {25, 200, 0, 25}, {0, 200, 0, 0},
		{52, 0, 0, 0},    {78, 52, 2, 52},  {77, 200, 2, 77},
	};
	connection conn;
	for (const auto &c : cases) {
		SCOPED_TRACE(std::to_string(c.answer_len) + " bytes into " + std::to_string(c.capacity));
		std::string answer(c.answer_len, '\0');
		for (size_t i = 0; i < answer.size(); i++)
			answer[i] = static_cast<char>('a' + i % 26);
		conn.daemon->script(answer_with(answer));
		// The extra byte is a guard just past the capacity, and it also gives the zero-capacity
		// row a real address to pass.
		std::vector<uint8_t> buf(c.capacity + 1, 0xee);
		// Holds the capacity on the way in and the received length on the way out.
		size_t len = c.capacity;
		EXPECT_EQ(vorn_interface_get_client_db(conn.ctrl, buf.data(), &len), c.records);
		EXPECT_EQ(len, c.received);
		EXPECT_EQ(std::string(buf.begin(), buf.begin() + len), answer.substr(0, len));
		EXPECT_EQ(buf[c.capacity], 0xee);
	}
}

TEST(InterfaceQueries, CopyTheReceivedBytesOnly)
{
	using copy_query = int (*)(vorn_interface_ctrl *, uint8_t *);
	// The copy stops at 900 bytes, so a 1000-byte answer is cut.
	struct {
		size_t answer_len, copied;
	} cases[] = {{10, 10}, {0, 0}, {900, 900}, {1000, 900}};
	connection conn;
	for (copy_query query : {vorn_interface_get_bh_ap, vorn_interface_get_fh_ap}) {
		for (const auto &c : cases) {
			SCOPED_TRACE(std::to_string(c.answer_len) + "-byte answer");
			std::string answer(c.answer_len, '\0');
			for (size_t i = 0; i < answer.size(); i++)
				answer[i] = static_cast<char>(i * 7 + 1);
			conn.daemon->script(answer_with(answer));
			// Larger than the longest answer, so a copy of all 1000 bytes would stay inside the
			// vector and fail the check on buf[900] instead of overrunning it.
			std::vector<uint8_t> buf(1001, 0xee);
			EXPECT_EQ(query(conn.ctrl, buf.data()), 0);
			EXPECT_EQ(std::string(buf.begin(), buf.begin() + c.copied), answer.substr(0, c.copied));
			// The first byte after the copy must keep its fill; byte 900 of the 1000-byte answer
			// would have put 0x9d there.
			EXPECT_EQ(buf[c.copied], 0xee);
		}
	}
}

TEST(Queries, FailedExchangeLeavesCallerMemoryUntouched)
{
	connection conn;
	conn.lose_daemon();

	// Each output starts with a value of its own, so a store into the wrong one shows as well.
	int role = 99, status1 = 98, status2 = 97;
	EXPECT_EQ(vorn_interface_get_role(conn.ctrl, &role), VORN_FAILED);
	EXPECT_EQ(vorn_interface_get_conn_status(conn.ctrl, &status1, &status2), VORN_FAILED);
	EXPECT_EQ(role, 99);
	EXPECT_EQ(status1, 98);
	EXPECT_EQ(status2, 97);

	uint8_t status = 0x55, type = 0x56;
	EXPECT_EQ(vorn_interface_bh_ConnectionStatus(conn.ctrl, &status), VORN_FAILED);
	EXPECT_EQ(vorn_interface_bh_ConnectionType(conn.ctrl, &type), VORN_FAILED);
	EXPECT_EQ(status, 0x55);
	EXPECT_EQ(type, 0x56);

	uint8_t db[64];
	size_t len = sizeof db;
	EXPECT_EQ(vorn_interface_get_client_db(conn.ctrl, db, &len), VORN_FAILED);
	// On failure the length still holds the capacity of 64, not 0, so callers must look at the
	// return value before using it.
	EXPECT_EQ(len, sizeof db);

	std::vector<uint8_t> buf(900, 0xee);
	EXPECT_EQ(vorn_interface_get_bh_ap(conn.ctrl, buf.data()), VORN_FAILED);
	EXPECT_EQ(vorn_interface_get_fh_ap(conn.ctrl, buf.data()), VORN_FAILED);
	// One check covers both queries, since they were given the same buffer.
	EXPECT_EQ(buf, std::vector<uint8_t>(VORN_AP_ANSWER_SIZE, 0xee));
}

} // namespace
