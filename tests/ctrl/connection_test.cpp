// SPDX-License-Identifier: MIT
// Opening and closing connections: client socket naming, the daemon address
// forms, and what a failed open leaves behind.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <stddef.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "ctrl_fixture.h"
#include "fake_endpoint.h"
#include "forked_child.h"
#include "vorn_interface.h"

namespace vorn_test {
namespace {

// 108 on Linux: a path of up to 107 characters and its terminating zero. The lengths in the tests
// below follow from this.
constexpr size_t sun_path_size = sizeof(sockaddr_un::sun_path);

bool exists(const std::string &path)
{
	// lstat does not follow links, so a dangling symbolic link counts as existing too.
	struct stat st;
	return lstat(path.c_str(), &st) == 0;
}

// A /tmp path of exactly len characters that names nothing yet.
std::string tmp_path_of_length(size_t len)
{
	// The underscore separates the unique part from the padding. The unique part must be shorter
	// than len, or resize would cut it and two paths could become the same.
	std::string path = unique_tmp_path("vorn_len_") + "_";
	path.resize(len, 'p');
	return path;
}

// Leaves a socket file behind at path with nobody bound to it any more, as a
// process that died without closing would.
void leave_stale_socket_file(const std::string &path)
{
	const int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
	ASSERT_GE(fd, 0);
	sockaddr_un addr{};
	addr.sun_family = AF_UNIX;
	// Strictly less, so that at least one zero of the cleared address remains behind the path.
	ASSERT_LT(path.size(), sizeof addr.sun_path);
	memcpy(addr.sun_path, path.data(), path.size());
	ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0) << strerror(errno);
	// Closing does not remove the file. A later bind to the path then fails with EADDRINUSE, and a
	// connect to it with ECONNREFUSED.
	close(fd);
}

// The path field after its first len bytes holds nothing but zeros.
bool zero_after(const char (&field)[sun_path_size], size_t len)
{
	for (size_t i = len; i < sun_path_size; i++) {
		if (field[i] != '\0')
			return false;
	}
	return true;
}

// Shows that an open connection works in both directions: the command reaches the daemon, and the
// answer finds its way back to the client socket. The 16-byte capacity leaves ample room for
// "pong".
void expect_round_trip(fake_endpoint &daemon, vorn_interface_ctrl *ctrl)
{
	daemon.script(answer_with("pong"));
	const exchange_result r = exchange(ctrl, "ping", 16);
	EXPECT_EQ(r.rc, 0);
	EXPECT_EQ(r.reply, "pong");
}

TEST(CtrlOpen, NumbersClientSocketsPerOpenThatGotASocket)
{
	// The numbers count opens within one process, so the exact paths below hold only where no
	// earlier test has opened anything.
	in_fresh_process([] {
		// A null path touches nothing, so the first real open still gets 1.
		EXPECT_EQ(vorn_interface_ctrl_open(nullptr), nullptr);

		const std::string missing = unique_tmp_path("vorn_missing_");
		// This open fails only after it has a socket, so it uses up number 1. Its client file must
		// be gone again, and the next open gets 2.
		EXPECT_EQ(vorn_interface_ctrl_open(missing.c_str()), nullptr);
		EXPECT_FALSE(exists(client_socket_path(1)));

		fake_endpoint daemon;
		vorn_interface_ctrl *ctrl = vorn_interface_ctrl_open(daemon.address().c_str());
		ASSERT_NE(ctrl, nullptr);
		EXPECT_EQ(ctrl->local.sun_family, AF_UNIX);
		EXPECT_STREQ(ctrl->local.sun_path, client_socket_path(2).c_str());
		EXPECT_TRUE(zero_after(ctrl->local.sun_path, client_socket_path(2).size()));
		EXPECT_TRUE(is_socket_file(client_socket_path(2)));
		expect_round_trip(daemon, ctrl);

		vorn_interface_ctrl *second = vorn_interface_ctrl_open(daemon.address().c_str());
		ASSERT_NE(second, nullptr);
		EXPECT_STREQ(second->local.sun_path, client_socket_path(3).c_str());

		vorn_interface_ctrl_close(ctrl);
		vorn_interface_ctrl_close(second);
		EXPECT_TRUE(client_socket_files().empty());
	});
}

TEST(CtrlOpen, RemovesAStaleClientFileOnceAndBindsAgain)
{
	in_fresh_process([] {
		fake_endpoint daemon;

		leave_stale_socket_file(client_socket_path(1));
		vorn_interface_ctrl *ctrl = vorn_interface_ctrl_open(daemon.address().c_str());
		ASSERT_NE(ctrl, nullptr);
		EXPECT_STREQ(ctrl->local.sun_path, client_socket_path(1).c_str());
		expect_round_trip(daemon, ctrl);
		vorn_interface_ctrl_close(ctrl);

		// Something at the client path that is no stale socket (a directory,
		// a socket another process serves): it stays, the open fails, and
		// the number stays used up.
		ASSERT_EQ(mkdir(client_socket_path(2).c_str(), 0700), 0);
		errno = 0;
		EXPECT_EQ(vorn_interface_ctrl_open(daemon.address().c_str()), nullptr);
		EXPECT_EQ(errno, EADDRINUSE);
		rmdir(client_socket_path(2).c_str());

		fake_endpoint neighbour(client_socket_path(3));
		errno = 0;
		EXPECT_EQ(vorn_interface_ctrl_open(daemon.address().c_str()), nullptr);
		EXPECT_EQ(errno, EADDRINUSE);
		EXPECT_TRUE(is_socket_file(client_socket_path(3)));
		vorn_interface_ctrl *to_neighbour = vorn_interface_ctrl_open(client_socket_path(3).c_str());
		ASSERT_NE(to_neighbour, nullptr) << "the neighbour's socket no longer serves";
		expect_round_trip(neighbour, to_neighbour);
		vorn_interface_ctrl_close(to_neighbour);

		ctrl = vorn_interface_ctrl_open(daemon.address().c_str());
		ASSERT_NE(ctrl, nullptr);
		EXPECT_STREQ(ctrl->local.sun_path, client_socket_path(5).c_str());
		vorn_interface_ctrl_close(ctrl);
	});
}

struct failed_open_case {
	const char *name;
	// A function and not a string, so that the path is made and its files are created when the
	// case runs, not when the tests are registered.
	std::function<std::string()> daemon_address; // may prepare the file system
	int expected_errno;
};

void PrintTo(const failed_open_case &c, std::ostream *os)
{
	*os << c.name;
}

class CtrlOpenFailure : public ::testing::TestWithParam<failed_open_case> {};

TEST_P(CtrlOpenFailure, ReturnsNullWithTheFailingCallsErrnoAndLeavesNoFile)
{
	const std::string address = GetParam().daemon_address();
	const std::set<std::string> before = client_socket_files();

	errno = 0;
	EXPECT_EQ(vorn_interface_ctrl_open(address.c_str()), nullptr);
	EXPECT_EQ(errno, GetParam().expected_errno) << strerror(errno);
	// Nothing of its own is left; a stale file that a dead process of the
	// same pid left at its name may have gone, as the open removes those.
	for (const std::string &file : client_socket_files())
		EXPECT_TRUE(before.count(file)) << file << " was left behind";

	if (address[0] == '/')
		unlink(address.c_str());
}

// The first two cases differ in the file: without one the connect gives ENOENT, with an unbound
// one ECONNREFUSED. An abstract name has no file, so an unbound one is refused as well. A path of
// 108 characters leaves no byte for the terminating zero.
INSTANTIATE_TEST_SUITE_P(Cases, CtrlOpenFailure,
	::testing::Values(
		failed_open_case{"missing_socket_file", [] { return unique_tmp_path("vorn_missing_"); },
				 ENOENT},
		failed_open_case{"socket_file_nobody_listens_on",
				 [] {
					 const std::string path = unique_tmp_path("vorn_stale_");
					 leave_stale_socket_file(path);
					 return path;
				 },
				 ECONNREFUSED},
		failed_open_case{"path_of_108_characters", [] { return tmp_path_of_length(108); },
				 ENAMETOOLONG},
		failed_open_case{"abstract_name_nobody_bound",
				 [] { return "@abstract:" + unique_tmp_path("vorn_nobody_"); },
				 ECONNREFUSED}),
	[](const auto &info) { return std::string(info.param.name); });

TEST(CtrlOpen, AcceptsAPathOf107Characters)
{
	// The longest path that fits: 107 characters and the zero fill all 108 bytes.
	const std::string path = tmp_path_of_length(107);
	fake_endpoint daemon(path);

	vorn_interface_ctrl *ctrl = vorn_interface_ctrl_open(path.c_str());
	ASSERT_NE(ctrl, nullptr);
	EXPECT_EQ(ctrl->dest.sun_family, AF_UNIX);
	EXPECT_EQ(std::string(ctrl->dest.sun_path), path);
	expect_round_trip(daemon, ctrl);
	vorn_interface_ctrl_close(ctrl);
}

// In the abstract form the first byte is zero and the name starts at index 1. The bytes behind the
// name matter too, because Linux compares abstract names over the full address length, zeros
// included.
TEST(CtrlOpen, AbstractNameIsPaddedWithZerosTo107Bytes)
{
	fake_endpoint daemon(fake_endpoint::naming::abstract);
	const std::string name = daemon.address().substr(strlen("@abstract:"));

	vorn_interface_ctrl *ctrl = vorn_interface_ctrl_open(daemon.address().c_str());
	ASSERT_NE(ctrl, nullptr);
	EXPECT_EQ(ctrl->dest.sun_path[0], '\0');
	EXPECT_EQ(std::string(ctrl->dest.sun_path + 1), name);
	EXPECT_TRUE(zero_after(ctrl->dest.sun_path, 1 + name.size()));
	expect_round_trip(daemon, ctrl);
	vorn_interface_ctrl_close(ctrl);
}

TEST(CtrlOpen, AbstractNameBoundWithoutPaddingIsNotReached)
{
	const std::string name = unique_tmp_path("vorn_short_abstract_");
	const int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
	ASSERT_GE(fd, 0);
	sockaddr_un addr{};
	addr.sun_family = AF_UNIX;
	memcpy(addr.sun_path + 1, name.data(), name.size());
	// Ends the address right after the name, so the bound name has no trailing zeros. The
	// library's padded name is a different one to the kernel, and the open is refused although the
	// visible text is equal.
	const socklen_t exact_len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
	ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&addr), exact_len), 0) << strerror(errno);

	errno = 0;
	EXPECT_EQ(vorn_interface_ctrl_open(("@abstract:" + name).c_str()), nullptr);
	EXPECT_EQ(errno, ECONNREFUSED);
	close(fd);
}

TEST(CtrlOpen, AbstractNameLongerThan106IsCutTo106)
{
	std::string name = unique_tmp_path("vorn_long_abstract_") + "_";
	name.resize(120, 'n');
	// Of the 108 bytes, the leading zero and the last byte are not available, which leaves 106:
	// the name fills indexes 1 to 106, and index 107 stays zero.
	const std::string cut = name.substr(0, 106);
	fake_endpoint daemon("@abstract:" + cut);

	vorn_interface_ctrl *ctrl = vorn_interface_ctrl_open(("@abstract:" + name).c_str());
	ASSERT_NE(ctrl, nullptr);
	EXPECT_EQ(std::string(ctrl->dest.sun_path + 1), cut);
	EXPECT_EQ(ctrl->dest.sun_path[107], '\0');
	expect_round_trip(daemon, ctrl);
	vorn_interface_ctrl_close(ctrl);
}

TEST(CtrlOpen, NearMissOfTheAbstractPrefixIsARelativePath)
{
	// Changing the working directory affects the whole process, so this runs in one of its own.
	in_fresh_process([] {
		char dir[] = "/tmp/vorn_cwd_XXXXXX";
		ASSERT_NE(mkdtemp(dir), nullptr);
		ASSERT_EQ(chdir(dir), 0);

		// Each address misses the prefix by its missing colon or by its letter case, so it must be
		// taken as a file name in the current directory.
		for (const char *address : {"@abstractname", "@Abstract:name", "@ABSTRACT:name", "@abstract"}) {
			SCOPED_TRACE(address);
			// Braces, because with parentheses this line would declare a function. The endpoint
			// ends with each pass, after the connection to it is closed.
			fake_endpoint daemon{std::string(address)};
			vorn_interface_ctrl *ctrl = vorn_interface_ctrl_open(address);
			ASSERT_NE(ctrl, nullptr);
			EXPECT_STREQ(ctrl->dest.sun_path, address);
			expect_round_trip(daemon, ctrl);
			vorn_interface_ctrl_close(ctrl);
		}
		ASSERT_EQ(chdir("/"), 0);
		// rmdir succeeds only on an empty directory, so this also shows that no socket file stayed
		// behind.
		EXPECT_EQ(rmdir(dir), 0) << "the fake daemon files should be gone";
	});
}

TEST(CtrlOpen, ConcurrentOpensGetDistinctClientSockets)
{
	fake_endpoint daemon;
	constexpr int threads = 8, opens_each = 25;
	// Sized before the threads start, and each thread appends only to its own list, so no lock is
	// needed.
	std::vector<std::vector<vorn_interface_ctrl *>> opened(threads);
	std::vector<std::thread> workers;
	for (int t = 0; t < threads; t++) {
		// t is captured by value because the loop changes it while the threads run.
		workers.emplace_back([&, t] {
			for (int i = 0; i < opens_each; i++)
				opened[t].push_back(vorn_interface_ctrl_open(daemon.address().c_str()));
		});
	}
	for (auto &w : workers)
		w.join();

	std::set<std::string> paths;
	for (const auto &list : opened) {
		for (vorn_interface_ctrl *ctrl : list) {
			ASSERT_NE(ctrl, nullptr);
			paths.insert(ctrl->local.sun_path);
		}
	}
	// A set drops duplicates, so two opens that shared a path would bring the size below 8 * 25 =
	// 200.
	EXPECT_EQ(paths.size(), size_t{threads * opens_each});
	EXPECT_EQ(client_socket_files(), paths);
	for (const auto &list : opened) {
		for (vorn_interface_ctrl *ctrl : list)
			vorn_interface_ctrl_close(ctrl);
	}
}

TEST(CtrlClose, RemovesTheClientFileAndClosesTheDescriptor)
{
	// Closing a null connection must be harmless.
	vorn_interface_ctrl_close(nullptr);

	fake_endpoint daemon;
	vorn_interface_ctrl *ctrl = vorn_interface_ctrl_open(daemon.address().c_str());
	ASSERT_NE(ctrl, nullptr);
	const int fd = vorn_interface_ctrl_get_fd(ctrl);
	// Descriptor and path are copied now because the checks after the close can no longer read
	// them from ctrl.
	const std::string local = ctrl->local.sun_path;
	EXPECT_EQ(fd, ctrl->s);
	EXPECT_NE(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
	EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
	EXPECT_TRUE(is_socket_file(local));

	expect_round_trip(daemon, ctrl);
	EXPECT_EQ(vorn_interface_ctrl_get_fd(ctrl), fd);

	vorn_interface_ctrl_close(ctrl);
	EXPECT_FALSE(exists(local));
	errno = 0;
	// A closed descriptor gives EBADF. The check relies on nothing else in the process opening a
	// descriptor in between, since the number could be reused.
	EXPECT_EQ(fcntl(fd, F_GETFD), -1);
	EXPECT_EQ(errno, EBADF);
}

} // namespace
} // namespace vorn_test
