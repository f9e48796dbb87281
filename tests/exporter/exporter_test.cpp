// SPDX-License-Identifier: MIT
// vorn-exporter's own logic without a daemon or a broker: the reconnection
// schedule, the notification queue, event names and the metrics' text.
#include "backoff.h"
#include "events.h"
#include "message_queue.h"
#include "metrics.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

namespace vorn_exporter {
namespace {

// A source at the top of the 64-bit range. It ignores its context, so the tests can pass nullptr
// with it.
uint64_t highest(void *)
{
	return ~0ull;
}

// A source that gives the value its context points to.
uint64_t fixed(void *ctx)
{
	return *static_cast<uint64_t *>(ctx);
}

// Two objects are at work: b runs through the nine attempts on its own count, while probe has its
// count set by hand to aim at one bound at a time.
TEST(Backoff, EachWaitIsWithinItsBoundAndReachesIt)
{
	// The k-th bound: 1, 2, 4, ... 32, then 60 s for good.
	const unsigned bounds[] = {1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000, 60000};
	backoff b;
	for (unsigned k = 1; k <= sizeof bounds / sizeof bounds[0]; k++) {
		EXPECT_EQ(backoff_bound_ms(k), bounds[k - 1]) << "k " << k;
		// The source's value modulo bound + 1: the bound itself is drawn...
		uint64_t at_bound = bounds[k - 1];
		backoff probe;
		// The wait drawn is for the attempt after those counted, so k - 1 selects the k-th bound:
		// for k = 7 the count is 6 and the bound 60000.
		probe.attempts = k - 1;
		EXPECT_EQ(probe.next_wait_ms(fixed, &at_bound), bounds[k - 1]) << "k " << k;
		// ...and one past it wraps to 0: no wait beyond the bound.
		uint64_t past = bounds[k - 1] + 1ull;
		// The draw above has counted an attempt. Without setting the count back, this one would be
		// taken against the next bound.
		probe.attempts = k - 1;
		EXPECT_EQ(probe.next_wait_ms(fixed, &past), 0u) << "k " << k;
		EXPECT_LE(b.next_wait_ms(highest, nullptr), bounds[k - 1]) << "k " << k;
	}
	// Attempt numbers far beyond the table still have to give the cap. A bound doubled once per
	// attempt without a limit would have overflowed long before.
	EXPECT_EQ(backoff_bound_ms(1000), backoff_cap_ms);
	EXPECT_EQ(backoff_bound_ms(~0u), backoff_cap_ms);
}

TEST(Backoff, SpreadsOverTheWholeBoundWithARealSource)
{
	// Full jitter: waits of the 7th attempt land in every sixth of [0, 60 s].
	bool sixths[6] = {};
	// With an even source, the chance that 600 draws miss a given sixth is (5/6)^600, about
	// 10^-47, so a failure here is not bad luck.
	for (int i = 0; i < 600; i++) {
		// A new object for each draw keeps the bound at that of the 7th attempt.
		backoff b;
		b.attempts = 6;
		const unsigned w = b.next_wait_ms(system_random, nullptr);
		ASSERT_LE(w, backoff_cap_ms);
		// Dividing by the cap plus one keeps the index within 0 to 5: a wait of 60000 gives 360000
		// / 60001 = 5, where dividing by 60000 would give 6, past the array.
		sixths[w * 6 / (backoff_cap_ms + 1)] = true;
	}
	for (bool hit : sixths)
		EXPECT_TRUE(hit);
}

TEST(Backoff, ResetStartsAgainFromOneSecond)
{
	backoff b;
	uint64_t big = 1000000;
	for (int i = 0; i < 10; i++)
		b.next_wait_ms(fixed, &big);
	// The count goes on rising after the bound has stopped growing at the 7th attempt.
	EXPECT_EQ(b.attempts, 10u);
	b.reset();
	// This value alone does not prove the reset, since 1000 modulo 2001 is 1000 too. The 1001
	// below does: only a bound of 1000 turns it into 0.
	uint64_t at_first_bound = 1000;
	EXPECT_EQ(b.next_wait_ms(fixed, &at_first_bound), 1000u);
	uint64_t past_first_bound = 1001;
	// The draw above counted one attempt. Without a second reset the bound would be 2000, and 1001
	// would come back as 1001.
	b.reset();
	EXPECT_EQ(b.next_wait_ms(fixed, &past_first_bound), 0u);
}

// Gives push a heap copy of s. The tests keep no pointer to the copy and do not free it
// themselves.
char *text(const char *s)
{
	return strdup(s);
}

// Reads the queue from the oldest message to the newest without taking any out. Each string is
// built from the stored length, so a wrong length shows up in the comparison.
std::vector<std::string> contents(message_queue &q)
{
	std::vector<std::string> out;
	for (size_t i = 0; i < q.size(); i++)
		out.emplace_back(q.at(i).text, q.at(i).len);
	return out;
}

TEST(MessageQueue, KeepsOrderAndDropsTheOldestWhenFull)
{
	message_queue q(3);
	for (const char *s : {"a", "b", "c"})
		ASSERT_TRUE(q.push(text(s), 1));
	EXPECT_EQ(q.dropped(), 0u);
	EXPECT_EQ(contents(q), (std::vector<std::string>{"a", "b", "c"}));
	// With three places taken, d pushes out a and e pushes out b, which makes two drops.
	q.push(text("d"), 1);
	q.push(text("e"), 1);
	EXPECT_EQ(q.size(), 3u);
	EXPECT_EQ(q.dropped(), 2u);
	EXPECT_EQ(contents(q), (std::vector<std::string>{"c", "d", "e"}));
	// Taking c out with pop is not counted as a drop, and it leaves room for f.
	q.pop();
	q.push(text("f"), 1);
	EXPECT_EQ(q.dropped(), 2u) << "a free place takes the next without a drop";
	EXPECT_EQ(contents(q), (std::vector<std::string>{"d", "e", "f"}));
}

// Messages in flight are not dropped for the waiting ones: the bound counts
// those that wait, and it is their oldest that goes. A connection lost
// gives the ones in flight back: the next push drops down to the bound.
TEST(MessageQueue, TheBoundCountsTheWaitingMessagesAlone)
{
	message_queue q(3);
	for (const char *s : {"a", "b"})
		ASSERT_TRUE(q.push(text(s), 1));
	// The third argument is the number of messages in flight, counted from the front. With 2 in
	// flight and a bound of 3, the queue may hold five.
	for (const char *s : {"c", "d", "e"})
		ASSERT_TRUE(q.push(text(s), 1, 2));
	EXPECT_EQ(q.dropped(), 0u) << "a and b are in flight";
	EXPECT_EQ(contents(q), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
	// This would make four waiting messages, c to f, so c goes, although a and b are older.
	q.push(text("f"), 1, 2);
	EXPECT_EQ(q.dropped(), 1u);
	EXPECT_EQ(contents(q), (std::vector<std::string>{"a", "b", "d", "e", "f"}));
	// With none in flight, all six messages count as waiting. Three must go, a, b and d, which
	// takes the total from 1 to 4.
	q.push(text("g"), 1, 0);
	EXPECT_EQ(q.dropped(), 4u);
	EXPECT_EQ(contents(q), (std::vector<std::string>{"e", "f", "g"}));
}

TEST(MessageQueue, GrowsPastItsFirstStorageInOrder)
{
	// More than the first storage and wrapped around it before it grows.
	message_queue q(100);
	for (int i = 0; i < 10; i++)
		q.push(text("x"), 1);
	for (int i = 0; i < 10; i++)
		q.pop();
	std::vector<std::string> want;
	for (int i = 0; i < 100; i++) {
		const std::string s = std::to_string(i);
		want.push_back(s);
		q.push(text(s.c_str()), s.size());
	}
	EXPECT_EQ(contents(q), want);
	EXPECT_EQ(q.dropped(), 0u);
	// The 101st message pushes out "0", so "1" is now at the front.
	q.push(text("100"), 3);
	EXPECT_EQ(q.dropped(), 1u);
	EXPECT_EQ(std::string(q.at(0).text), "1");
}

TEST(Events, NamesAndWhatChangesTheMesh)
{
	// One event as the daemon sends it, the name expected from it, and whether that name counts as
	// a change of the mesh.
	struct row {
		const char *event;
		const char *name;
		bool changes;
	};
	const row rows[] = {
		{"<3>CLIENT-STEERED 02:c1:1e:00:00:01 a b", "CLIENT-STEERED", true},
		{"<3>STA-ASSOCIATED x y status=0", "STA-ASSOCIATED", true},
		{"<3>STA-DISASSOCIATED x y reason=8", "STA-DISASSOCIATED", true},
		{"<3>BH-STEERED a b c", "BH-STEERED", true},
		{"<3>CHANNEL-SWITCHED a 5g 40", "CHANNEL-SWITCHED", true},
		{"<3>CLIENT-RSSI 02:c1:1e:00:00:01 -50", "CLIENT-RSSI", false},
		{"<3>HEARTBEAT 7", "HEARTBEAT", false},
		{"<3>BURST 1 2/10", "BURST", false},
		{"<3>STA-CONNECT-FAILED x y status=1", "STA-CONNECT-FAILED", false},
		{"<3>", "other", false},
		{"<3>BAD\"NAME x", "other", false},
		{"<3>ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 x", "other", false}, // longer than a name may be
	};
	for (const row &r : rows) {
		// Room for the longest name and its terminating NUL.
		char name[event_name_max + 1];
		event_name(r.event, strlen(r.event), name);
		EXPECT_STREQ(name, r.name) << r.event;
		EXPECT_EQ(changes_mesh(name), r.changes) << r.event;
	}
}

TEST(Events, CountsByNameUpToTheBoundThenAsOther)
{
	event_counts c;
	// A fresh table already holds some names. Both steering events are among them, as the first
	// new name, NEW-0, still lands in row known after they were counted.
	const size_t known = c.used;
	count_event(c, "CLIENT-STEERED");
	count_event(c, "BH-STEERED");
	EXPECT_EQ(c.client_steers, 1u);
	EXPECT_EQ(c.backhaul_steers, 1u);
	char name[event_name_max + 1];
	// Takes each free row with a new name, so that the next unknown name finds none.
	for (size_t i = 0; i < event_names_max - known; i++) {
		snprintf(name, sizeof name, "NEW-%zu", i);
		count_event(c, name);
	}
	EXPECT_EQ(c.used, event_names_max);
	count_event(c, "ONE-TOO-MANY");
	// A name that has its row is still counted there when the table is full. Only ONE-TOO-MANY
	// goes to the extra row behind the named ones.
	count_event(c, "NEW-0");
	EXPECT_STREQ(c.rows[event_names_max].name, "other");
	EXPECT_EQ(c.rows[event_names_max].count, 1u);
	EXPECT_STREQ(c.rows[known].name, "NEW-0");
	EXPECT_EQ(c.rows[known].count, 2u);
}

// The SSID holds a quote and a backslash to exercise the escaping, and the client count is zero to
// show that zeros are written.
constexpr char small_de_report[] = "de dump v1\n"
				   "device controller al_mac=02:76:6e:00:00:00 profile=3\n"
				   "  radio 2g channel=6 utilisation=18 noise=-89 txpower=100 id=r0\n"
				   "    bss wl0 bssid=b0 ssid=a\"b\\c clients=0 unicast_bytes_sent=0\n"
				   "  sta 02:c1:1e:00:00:01 rssi=-40 down_mbps=8 bssid=b0\n";

// Writes the metrics into a fresh buffer and returns them as a string. A failed write is reported
// as a test failure, and the text so far is still returned.
std::string metrics_of(const metrics_input &in)
{
	text_out out;
	EXPECT_TRUE(write_metrics(in, out));
	return std::string(out.data, out.len);
}

TEST(Metrics, ZerosAreWrittenAndLabelsEscaped)
{
	event_counts events;
	metrics_input in;
	in.daemon_up = true;
	in.de_report = small_de_report;
	in.events = &events;
	const std::string m = metrics_of(in);
	EXPECT_NE(m.find("vorn_bss_clients{device=\"02:76:6e:00:00:00\",bssid=\"b0\",ssid=\"a\\\"b\\\\c\"} 0\n"),
		  std::string::npos)
		<< m;
	EXPECT_NE(m.find("vorn_bss_unicast_sent_bytes_total{device=\"02:76:6e:00:00:00\",bssid=\"b0\",ssid=\"a\\\"b\\\\c\"} 0\n"), std::string::npos);
	EXPECT_NE(m.find("vorn_events_total{event=\"CLIENT-STEERED\"} 0\n"), std::string::npos);
	EXPECT_NE(m.find("vorn_mqtt_dropped_total 0\n"), std::string::npos);
	EXPECT_NE(m.find("vorn_clients 1\n"), std::string::npos);
	// The report's utilisation of 18 is a percentage, written as the ratio 18 / 100 = 0.18.
	EXPECT_NE(m.find("vorn_radio_utilisation_ratio{device=\"02:76:6e:00:00:00\",radio=\"r0\",band=\"2g\"} 0.18\n"),
		  std::string::npos);
	// The underscore at the end matters: without it the search would also find vorn_clients, which
	// is written in either case.
	EXPECT_EQ(m.find("vorn_client_"), std::string::npos) << "per-client series only when asked for";
	in.per_client = true;
	// The rate changes its unit: 8 Mbit/s is 8000000 / 8 = 1000000 bytes per second.
	EXPECT_NE(metrics_of(in).find("vorn_client_downlink_rate_bytes_per_second{device=\"02:76:6e:00:00:00\",bssid=\"b0\","
				      "client=\"02:c1:1e:00:00:01\"} 1000000\n"),
		  std::string::npos);
}

TEST(Metrics, ALabelIsUtf8WhateverTheReportHolds)
{
	text_out t;
	// c3 a9 is a valid pair and stays. ff can never occur in UTF-8, and c3 lacks its second byte
	// because a space follows, so each becomes the replacement character ef bf bd while the space
	// survives.
	t.add_label_value("caf\xc3\xa9 \xff\xc3 ok");
	EXPECT_EQ(std::string(t.data, t.len), "caf\xc3\xa9 \xef\xbf\xbd\xef\xbf\xbd ok");
}

TEST(Metrics, ADaemonGoneIsAValueAndNoStaleMesh)
{
	// daemon_up is left at its default, which has to mean that the daemon is gone.
	metrics_input in;
	in.de_report = small_de_report; // kept, but not shown while the daemon is gone
	const std::string m = metrics_of(in);
	EXPECT_NE(m.find("# TYPE vorn_daemon_up gauge\nvorn_daemon_up 0\n"), std::string::npos) << m;
	EXPECT_EQ(m.find("vorn_clients"), std::string::npos);
	EXPECT_EQ(m.find("vorn_bss_"), std::string::npos);
}

} // namespace
} // namespace vorn_exporter
