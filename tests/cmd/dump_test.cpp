// SPDX-License-Identifier: MIT
// The dump retrievals: the command that names the file, the reading of the
// file the daemon wrote, and what is printed on standard output.
#include "connection.h"
#include "dump_harness.h"
#include "forked_child.h"
#include "fake_endpoint.h"
#include "files.h"

#include "cmd/report_file.h"
#include "cmd/table.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>

// pread is linked wrapped (see CMakeLists.txt): the library's reads of a
// dump file can be made to fail. The flag is set before the retrieval's
// child is forked, which inherits it.
extern "C" ssize_t __real_pread(int fd, void *buf, size_t count, off_t offset);
extern "C" ssize_t __wrap_pread(int fd, void *buf, size_t count, off_t offset);
#ifdef __USE_FILE_OFFSET64
// The name glibc's 32-bit targets call with 64-bit file offsets.
extern "C" ssize_t __real_pread64(int fd, void *buf, size_t count, off64_t offset);
extern "C" ssize_t __wrap_pread64(int fd, void *buf, size_t count, off64_t offset);
#endif

namespace {

// The errno every read of a dump file fails with; 0: reads work. With
// EINTR only the first read fails.
std::atomic<int> read_error{0};

// True when this read is to fail, with errno set.
bool failed_read()
{
	const int err = read_error.load();
	if (err == 0)
		return false;
	if (err == EINTR)
		read_error = 0;
	errno = err;
	return true;
}

} // namespace

extern "C" ssize_t __wrap_pread(int fd, void *buf, size_t count, off_t offset)
{
	if (failed_read())
		return -1;
	return __real_pread(fd, buf, count, offset);
}

#ifdef __USE_FILE_OFFSET64
extern "C" ssize_t __wrap_pread64(int fd, void *buf, size_t count, off64_t offset)
{
	if (failed_read())
		return -1;
	return __real_pread64(fd, buf, count, offset);
}
#endif

namespace {

using vorn_test::answer_with;
using vorn_test::dump_buf_size;
using vorn_test::dump_outcome;
using vorn_test::fake_endpoint;
using vorn_test::run_dump;
using vorn_test::scratch_path;
using vorn_test::untouched_byte;
using vorn_test::untouched_len;
using vorn_test::write_file;

struct retrieval {
	const char *name;
	vorn_test::dump_function fn;
	std::string command_word;
	std::string default_path;
	std::string too_large_message;
	std::string default_command; // the whole text sent for a null path
};

const retrieval retrievals[] = {
	{"topology", vorn_interface_get_topology, "dump_topology_v1 1", "/tmp/dump.txt",
	 "topo_buf not enough space!!\n", "dump_topology_v1 1 /tmp/dump.txt"},
	{"de dump", vorn_interface_get_de_dump, "get_de_dump", "/tmp/dump_de.txt", "",
	 "get_de_dump /tmp/dump_de.txt"},
	{"channel scores", vorn_interface_get_ch_score_dump, "get_ch_plan_score_dump",
	 "/tmp/dump_ch_score.txt", "", "get_ch_plan_score_dump /tmp/dump_ch_score.txt"},
	{"channel scan stats", vorn_interface_get_ch_scan_dump, "get_ch_scan_stats_dump",
	 "/tmp/dump_ch_scan.txt", "", "get_ch_scan_stats_dump /tmp/dump_ch_scan.txt"},
};

std::string sent_last(const fake_endpoint &daemon)
{
	const auto all = daemon.received();
	return all.empty() ? std::string() : all.back();
}

void expect_untouched(const dump_outcome &out)
{
	EXPECT_TRUE(out.buf_untouched());
	EXPECT_EQ(out.len, untouched_len);
}

// A report read whole: its bytes, a NUL after them, nothing printed.
void expect_report(const dump_outcome &out, const std::string &file, size_t text_len)
{
	EXPECT_EQ(out.rc, 0);
	EXPECT_EQ(out.len, text_len);
	EXPECT_EQ(out.buf.substr(0, file.size()), file);
	EXPECT_EQ(out.buf[file.size()], '\0');
	EXPECT_EQ(out.printed, "");
}

std::string report_text(size_t size)
{
	std::string text(size, '\0');
	for (size_t i = 0; i < size; i++)
		text[i] = i % 80 == 79 ? '\n' : static_cast<char>('a' + i % 26);
	return text;
}

class Dump : public ::testing::Test {
protected:
	fake_endpoint daemon;
	void SetUp() override { daemon.set_default(answer_with("done")); }
};

TEST_F(Dump, EachRetrievalNamesItsFileAndReadsIt)
{
	for (const retrieval &r : retrievals) {
		SCOPED_TRACE(r.name);
		scratch_path path;
		const std::string file = "report of " + std::string(r.name) + "\n";
		write_file(path.path, file);
		const dump_outcome out = run_dump(r.fn, daemon.address(), path.c_str());
		EXPECT_EQ(sent_last(daemon), r.command_word + " " + path.path);
		expect_report(out, file, file.size());
		EXPECT_EQ(access(path.c_str(), F_OK), 0) << "the dump file stays in place";
	}
}

// Only the command is looked at: what the retrieval then reads at the
// shared default path is another program's business here (the test below
// reads it on a /tmp of its own).
TEST_F(Dump, NullPathNamesTheDefaultFile)
{
	for (const retrieval &r : retrievals) {
		SCOPED_TRACE(r.name);
		const size_t sent_before = daemon.received().size();
		run_dump(r.fn, daemon.address(), nullptr);
		ASSERT_EQ(daemon.received().size(), sent_before + 1);
		EXPECT_EQ(sent_last(daemon), r.default_command);
	}
}

TEST_F(Dump, PathOf29CharactersIsSentWholeAndOf30Refused)
{
	for (const retrieval &r : retrievals) {
		SCOPED_TRACE(r.name);
		scratch_path longest(29);
		write_file(longest.path, "x");
		expect_report(run_dump(r.fn, daemon.address(), longest.c_str()), "x", 1);
		EXPECT_EQ(sent_last(daemon), r.command_word + " " + longest.path);

		scratch_path too_long(30);
		write_file(too_long.path, "x");
		const size_t sent_before = daemon.received().size();
		const dump_outcome out = run_dump(r.fn, daemon.address(), too_long.c_str());
		EXPECT_EQ(out.rc, VORN_FAILED);
		EXPECT_EQ(out.printed, "");
		expect_untouched(out);
		EXPECT_EQ(daemon.received().size(), sent_before);
	}
}

TEST_F(Dump, FileOf14999BytesIsReadAnd15000Refused)
{
	for (const retrieval &r : retrievals) {
		SCOPED_TRACE(r.name);
		scratch_path path;
		const std::string largest = report_text(dump_buf_size - 1);
		write_file(path.path, largest);
		expect_report(run_dump(r.fn, daemon.address(), path.c_str()), largest, largest.size());

		write_file(path.path, report_text(dump_buf_size));
		const dump_outcome out = run_dump(r.fn, daemon.address(), path.c_str());
		EXPECT_EQ(out.rc, VORN_FAILED);
		EXPECT_EQ(out.printed, r.too_large_message);
		expect_untouched(out);
	}
}

TEST_F(Dump, TextEndsAtTheFirstNulButTheWholeFileIsRead)
{
	scratch_path path;
	std::string file = report_text(200);
	file[100] = '\0';
	write_file(path.path, file);
	expect_report(run_dump(vorn_interface_get_de_dump, daemon.address(), path.c_str()), file, 100);
}

// The size was found, then the read fails: the report is not there, and
// nothing may say it is (an empty text would).
TEST_F(Dump, ReadErrorFailsAndLeavesBufferAndLengthUntouched)
{
	for (const retrieval &r : retrievals) {
		SCOPED_TRACE(r.name);
		scratch_path path;
		write_file(path.path, "a report the disk cannot give back\n");
		read_error = EIO;
		const dump_outcome out = run_dump(r.fn, daemon.address(), path.c_str());
		read_error = 0;
		EXPECT_EQ(out.rc, VORN_FAILED);
		EXPECT_EQ(out.printed, "");
		expect_untouched(out);
	}
}

TEST_F(Dump, InterruptedReadIsTriedAgain)
{
	scratch_path path;
	const std::string file = report_text(300);
	write_file(path.path, file);
	read_error = EINTR;
	const dump_outcome out = run_dump(vorn_interface_get_de_dump, daemon.address(), path.c_str());
	read_error = 0;
	expect_report(out, file, file.size());
}

TEST_F(Dump, EmptyFileGivesEmptyText)
{
	scratch_path path;
	write_file(path.path, "");
	const dump_outcome out = run_dump(vorn_interface_get_topology, daemon.address(), path.c_str());
	expect_report(out, "", 0);
	EXPECT_EQ(out.buf[1], untouched_byte);
}

TEST_F(Dump, MissingFilePrintsErrorAndFails)
{
	for (const retrieval &r : retrievals) {
		SCOPED_TRACE(r.name);
		scratch_path never_written;
		const dump_outcome out = run_dump(r.fn, daemon.address(), never_written.c_str());
		EXPECT_EQ(sent_last(daemon), r.command_word + " " + never_written.path);
		EXPECT_EQ(out.rc, VORN_FAILED);
		EXPECT_EQ(out.printed, "Error!");
		expect_untouched(out);
	}
}

TEST_F(Dump, EmptyPathIsSentAndCannotBeOpened)
{
	const dump_outcome out = run_dump(vorn_interface_get_de_dump, daemon.address(), "");
	EXPECT_EQ(sent_last(daemon), "get_de_dump ");
	EXPECT_EQ(out.rc, VORN_FAILED);
	EXPECT_EQ(out.printed, "Error!");
	expect_untouched(out);
}

TEST_F(Dump, FileWithoutASizeFailsQuietly)
{
	scratch_path path;
	ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
	// Held open for writing, so that opening it for reading does not wait.
	const int writer = open(path.c_str(), O_RDWR);
	ASSERT_GE(writer, 0);
	const dump_outcome out = run_dump(vorn_interface_get_topology, daemon.address(), path.c_str());
	close(writer);
	EXPECT_EQ(out.rc, VORN_FAILED);
	EXPECT_EQ(out.printed, "");
	expect_untouched(out);
}

TEST_F(Dump, SuccessiveRetrievalsReadWhatWasLastWritten)
{
	scratch_path path;
	for (const std::string file : {"first report\n", "second, longer report\n", "third\n"}) {
		write_file(path.path, file);
		expect_report(run_dump(vorn_interface_get_ch_scan_dump, daemon.address(), path.c_str()),
			      file, file.size());
	}
}

TEST(DumpFailure, FailedExchangeReadsNothingAndPrintsNothing)
{
	scratch_path path;
	write_file(path.path, "a report that must not be read");
	for (const retrieval &r : retrievals) {
		SCOPED_TRACE(r.name);
		vorn_test::connection conn;
		conn.lose_daemon();
		const dump_outcome out = run_dump(r.fn, conn.ctrl, path.c_str());
		EXPECT_EQ(out.rc, VORN_FAILED);
		EXPECT_EQ(out.printed, "");
		expect_untouched(out);
	}
}

bool write_proc_file(const char *path, const std::string &text)
{
	const int fd = open(path, O_WRONLY | O_CLOEXEC);
	if (fd < 0)
		return false;
	const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
	close(fd);
	return written;
}

// A mount namespace of the process's own: directly with the privilege for it,
// otherwise inside a new user namespace in which the process keeps its own
// user and group ids, so that the files it creates there are its own.
bool enter_private_mount_namespace()
{
	if (unshare(CLONE_NEWNS) == 0)
		return true;
	const std::string uid = std::to_string(geteuid());
	const std::string gid = std::to_string(getegid());
	return unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0 &&
	       write_proc_file("/proc/self/setgroups", "deny") &&
	       write_proc_file("/proc/self/uid_map", uid + " " + uid + " 1") &&
	       write_proc_file("/proc/self/gid_map", gid + " " + gid + " 1");
}

// The default files are shared by every program on the machine, so they are
// tested on a /tmp of the test's own, in a mount namespace of its own.
int check_defaults_on_private_tmp()
{
	if (!enter_private_mount_namespace() ||
	    mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) < 0 ||
	    mount("vorn_test_tmp", "/tmp", "tmpfs", 0, nullptr) < 0)
		return 77;
	int failures = 0;
	try {
		fake_endpoint daemon;
		daemon.set_default(answer_with("done"));
		for (const retrieval &r : retrievals) {
			const std::string file = "default report of " + std::string(r.name);
			write_file(r.default_path, file);
			const dump_outcome out = run_dump(r.fn, daemon.address(), nullptr);
			const std::string sent = sent_last(daemon);
			const std::string text(out.buf.c_str());
			if (sent != r.default_command || out.rc != 0 ||
			    out.len != file.size() || text != file || !out.printed.empty()) {
				fprintf(stderr, "%s: sent \"%s\", result %d, length %zu, printed \"%s\"\n", r.name,
					sent.c_str(), out.rc, out.len, out.printed.c_str());
				failures++;
			}
		}
	} catch (const std::exception &e) {
		fprintf(stderr, "%s\n", e.what());
		return 3;
	}
	return failures;
}

TEST(DumpDefaults, NullPathNamesAndReadsTheDefaultFile)
{
	const vorn_test::child_outcome child = vorn_test::run_forked(check_defaults_on_private_tmp);
	ASSERT_TRUE(child.exited()) << child.err;
	const int failures = child.result();
	if (failures == 77)
		GTEST_SKIP() << "no private mount namespace for /tmp here";
	EXPECT_EQ(failures, 0) << child.err;
}

} // namespace

namespace {

// The tools read a large mesh's reports whole: past the dump calls' buffer,
// up to the whole-report bound and not a byte beyond it.
TEST(WholeReport, ReadsPastTheDumpBufferUpToItsBoundAndRefusesMore)
{
	const std::string dir = vorn_test::make_tmp_dir("whole-report");
	const std::string path = dir + "/report";
	const std::string text = report_text(vorn::commands::max_report_size * 3);
	write_file(path, text);
	char *got = nullptr;
	size_t len = 0;
	ASSERT_EQ(vorn::read_whole_report(path.c_str(), &got, &len), vorn::report_read::ok);
	EXPECT_EQ(len, text.size());
	EXPECT_EQ(std::string(got, len + 1), text + '\0');
	free(got);

	// Sparse files: the bound is read (its zero bytes an empty text), one more byte is refused.
	for (const size_t size : {vorn::max_whole_report_size, vorn::max_whole_report_size + 1}) {
		ASSERT_EQ(truncate(path.c_str(), 0), 0);
		ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(size)), 0);
		got = nullptr;
		len = 7;
		const vorn::report_read r = vorn::read_whole_report(path.c_str(), &got, &len);
		if (size == vorn::max_whole_report_size) {
			EXPECT_EQ(r, vorn::report_read::ok);
			EXPECT_EQ(len, 0u);
			free(got);
		} else {
			EXPECT_EQ(r, vorn::report_read::too_large);
			EXPECT_EQ(got, nullptr);
			EXPECT_EQ(len, 7u);
		}
	}
	unlink(path.c_str());
	EXPECT_EQ(vorn::read_whole_report(path.c_str(), &got, &len), vorn::report_read::no_file);
	rmdir(dir.c_str());
}

} // namespace
