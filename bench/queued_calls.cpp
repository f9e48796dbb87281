// SPDX-License-Identifier: MIT
// The handle's cost per call as the queue grows: N calls queued at once,
// then dispatched until every callback has run, for N from 10 to 10 000,
// in two rows: calls that the daemon answers (the echo endpoint, four
// lanes) and calls whose input is refused, which end at the next dispatch
// without the daemon (every one of them is on the deadline list at once).
// The cost per call stays flat when the queue and the deadlines are kept in
// order as calls are added; a scan over every call per deadline would grow
// it with N.
//
//   queued_calls [ROUNDS]    best of ROUNDS (default 5) per cell
#include "echo_endpoint.h"
#include "vorn_interface.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <poll.h>

namespace {

using clock_type = std::chrono::steady_clock;

void count(const vorn_async_result *, void *n)
{
	++*static_cast<int *>(n);
}

uint32_t answered(vorn_async *a, int *ended)
{
	return vorn_interface_set_renew_async(a, count, ended);
}

uint32_t refused(vorn_async *a, int *ended)
{
	return vorn_interface_set_bh_priority_async(a, "9", "9", nullptr, count, ended);
}

// Nanoseconds per call of one round of n calls, from the first queued to
// the last callback.
double round_ns(vorn_async *a, int n, uint32_t (*queue)(vorn_async *, int *))
{
	int ended = 0;
	const auto start = clock_type::now();
	for (int i = 0; i < n; i++)
		if (queue(a, &ended) == 0)
			return -1;
	while (ended < n) {
		pollfd pfd = {vorn_async_get_fd(a), POLLIN, 0};
		if (poll(&pfd, 1, 5000) < 0 || vorn_async_dispatch(a) < 0)
			return -1;
	}
	return std::chrono::duration<double, std::nano>(clock_type::now() - start).count() / n;
}

} // namespace

int main(int argc, char **argv)
{
	const int rounds = argc > 1 ? atoi(argv[1]) : 5;
	vorn_bench::echo_endpoint daemon;
	vorn_async *a = vorn_async_open(daemon.path().c_str());
	if (a == nullptr) {
		perror("vorn_async_open");
		return 1;
	}
	const struct {
		const char *name;
		uint32_t (*queue)(vorn_async *, int *);
	} rows[] = {{"answered", answered}, {"refused at once", refused}};
	const int sizes[] = {10, 100, 1000, 10000};
	printf("%-16s", "ns per call");
	for (int n : sizes)
		printf("%12d", n);
	printf("\n");
	for (const auto &row : rows) {
		printf("%-16s", row.name);
		for (int n : sizes) {
			double best = -1;
			for (int r = 0; r < rounds; r++) {
				const double ns = round_ns(a, n, row.queue);
				if (ns < 0) {
					fprintf(stderr, "queued_calls: a round of %d failed\n", n);
					return 1;
				}
				if (best < 0 || ns < best)
					best = ns;
			}
			printf("%12.0f", best);
		}
		printf("\n");
	}
	vorn_async_close(a);
	return 0;
}
