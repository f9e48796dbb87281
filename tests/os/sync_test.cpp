// SPDX-License-Identifier: MIT
#include "fake_endpoint.h"
#include "vorn_interface.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>

#include <unistd.h>

namespace {

TEST(Fdatasync, WritesPendingOutputBeforeTheSync)
{
	const std::string path = vorn_test::unique_tmp_path("vorn_sync_");
	FILE *stream = fopen(path.c_str(), "w");
	ASSERT_NE(stream, nullptr);
	ASSERT_EQ(setvbuf(stream, nullptr, _IOFBF, 4096), 0);
	fputs("pending", stream);

	EXPECT_EQ(os_fdatasync(stream), 0);
	// Read before fclose, which would itself flush the buffer and hide a missing flush.
	std::ifstream in(path);
	EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "pending");
	fclose(stream);
	unlink(path.c_str());
}

TEST(Fdatasync, FailedFlushIsMinusOne)
{
	FILE *stream = fopen("/dev/full", "w");
	ASSERT_NE(stream, nullptr);
	// Only fills the buffer; the write fails with ENOSPC at the flush.
	fputs("no room", stream);
	errno = 0;
	EXPECT_EQ(os_fdatasync(stream), VORN_FAILED);
	EXPECT_EQ(errno, ENOSPC);
	fclose(stream);
}

TEST(Fdatasync, DescriptorThatCannotSyncIsMinusOne)
{
	int fds[2];
	ASSERT_EQ(pipe(fds), 0);
	FILE *stream = fdopen(fds[1], "w");
	ASSERT_NE(stream, nullptr);
	errno = 0;
	EXPECT_EQ(os_fdatasync(stream), VORN_FAILED);
	EXPECT_EQ(errno, EINVAL);
	// Also closes fds[1], leaving just the read end.
	fclose(stream);
	close(fds[0]);
}

} // namespace
