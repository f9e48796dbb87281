// Off-channel scans: the requests, and the result poll with its progress.
#include "commands.h"
#include "stdout_capture.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <vector>

#include <unistd.h>

namespace vornctl {

namespace {

// Nothing here stops at this number: it is the total shown in the progress line and the count from
// which -2 is reported as still waiting.
constexpr int max_polls = 60; // the library's limit

using scan_call = int (*)(vorn_interface_ctrl *, int, const char *const *);

// argv borrows the strings in words, which must stay unchanged during the call. It has no closing
// null pointer; the callee gets the count instead.
outcome scan_request(vorn_interface_ctrl *ctrl, scan_call call, const char *name, const std::vector<std::string> &words)
{
	std::vector<const char *> argv;
	for (const std::string &w : words)
		argv.push_back(w.c_str());
	// Cleared first, so that an errno left by earlier work is not reported as this call's.
	errno = 0;
	const int rc = call(ctrl, static_cast<int>(argv.size()), argv.data());
	outcome o = from_result(rc, errno, name);
	if (rc == 0)
		o.text = "scan requested\n";
	return o;
}

// Counts the library's "waiting for results" lines as they come and shows
// the count on a terminal.
class poll_progress {
public:
	poll_progress() : visible_(isatty(STDERR_FILENO) == 1) {}
	~poll_progress()
	{
		// Wipes the progress line, which was drawn without a newline, so that later output starts
		// on a clean row.
		if (visible_ && waiting_ > 0)
			std::fputs("\r\033[K", stderr);
	}
	poll_progress(const poll_progress &) = delete;
	poll_progress &operator=(const poll_progress &) = delete;

	void line(const std::string &text)
	{
		if (text == "waiting for results") {
			++waiting_;
			if (visible_)
				std::fprintf(stderr, "\rwaiting for scan results: poll %d of %d", waiting_, max_polls);
		} else if (text == "Got results") {
			got_ = true;
		} else {
			std::fprintf(stderr, "%s\n", text.c_str());
		}
	}
	int waiting() const { return waiting_; }
	bool got() const { return got_; }

private:
	bool visible_;
	int waiting_ = 0;
	bool got_ = false;
};

outcome scan_result(vorn_interface_ctrl *ctrl, const std::string &arg)
{
	int rc = -1, saved_errno = 0;
	int waiting = 0;
	bool got = false;
	{
		// The inner block ends progress before the outcome is built, so the terminal line is gone
		// by then; its counts are copied out first.
		poll_progress progress;
		capture_stdout(
			[&] {
				errno = 0;
				rc = vorn_interface_off_ch_scan_result(ctrl, arg.c_str());
				// Saved at once, since the work that ends the capture may change errno.
				saved_errno = errno;
			},
			[&](const std::string &line) { progress.line(line); });
		waiting = progress.waiting();
		got = progress.got();
	}
	outcome o = from_result(rc, saved_errno, "scan-result");
	o.data["waiting_polls"] = waiting;
	// A return of 0 is not enough: the "Got results" line must have been seen too.
	o.data["ready"] = rc == 0 && got;
	// With -2 after 60 waiting lines the error names the polls; with -2 after 12, the one from
	// from_result stands.
	if (rc == 0)
		o.text = "scan results ready after " + std::to_string(waiting) + " waiting poll" +
			 (waiting == 1 ? "" : "s") + "\n";
	else if (rc == -2 && waiting >= max_polls)
		o.error = "scan-result: still waiting after " + std::to_string(waiting) + " polls";
	return o;
}

void add_request(registry &reg, const char *name, const char *description, scan_call call)
{
	// The parser fills words only after this function has returned, so they live on the heap and
	// the callback's copy of the pointer keeps them alive. name is captured as a bare pointer and
	// must last as long; the callers pass literals.
	auto words = std::make_shared<std::vector<std::string>>();
	CLI::App *sub = reg.add(name, description, [=](context &ctx) {
		return with_ctrl(ctx, [&](vorn_interface_ctrl *ctrl) { return scan_request(ctrl, call, name, *words); });
	});
	sub->add_option("ARGS", *words, "the scan's arguments, passed on as they are")->required();
}

} // namespace

void add_scan_commands(registry &reg)
{
	add_request(reg, "scan", "request an off-channel scan (off_ch_scan_req)", vorn_interface_off_ch_scan_req);
	add_request(reg, "scan-noise", "request a noise measurement (get_ch_scan_noise)",
		    vorn_interface_off_ch_scan_req_noise);

	auto arg = std::make_shared<std::string>();
	CLI::App *sub = reg.add("scan-result", "wait until the off-channel scan has results (off_ch_scan_result)",
				[arg](context &ctx) {
					return with_ctrl(ctx, [&](vorn_interface_ctrl *ctrl) { return scan_result(ctrl, *arg); });
				});
	sub->add_option("ARG", *arg)->required();
}

} // namespace vornctl
