/*
 * Sorts a call's return code into success, timeout, busy or plain failure, and prints the finished
 * outcome as JSON or text on stdout, with the error line on stderr in both forms.
 */
#include "outcome.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vornctl {

namespace {

bool busy_errno(int err)
{
	return err == EAGAIN || err == EWOULDBLOCK || err == EBUSY;
}

} // namespace

outcome from_result(int rc, int saved_errno, const std::string &what)
{
	outcome o;
	// Stored before the test, so a failed call shows its rc in the JSON too.
	o.data["result"] = rc;
	if (rc >= 0)
		return o;
	if (rc == -2) {
		o.code = exit_timeout;
		o.error = what + ": the daemon did not answer within 10 s";
	} else if (busy_errno(saved_errno)) {
		o.code = exit_busy;
		o.error = what + ": the daemon's socket stayed busy; try again later";
	} else {
		o.code = exit_failed;
		o.error = what + " failed";
		if (saved_errno != 0)
			o.error += std::string(": ") + std::strerror(saved_errno);
	}
	return o;
}

outcome failure(exit_code code, const std::string &message)
{
	outcome o;
	o.code = code;
	o.error = message;
	return o;
}

int show(const std::string &command, const outcome &o, bool json)
{
	if (json) {
		nlohmann::ordered_json doc;
		doc["command"] = command;
		doc["ok"] = o.code == exit_ok;
		doc["exit_code"] = static_cast<int>(o.code);
		if (!o.error.empty())
			doc["error"] = o.error;
		// A data key named like one of the fields above would overwrite it.
		for (const auto &[key, value] : o.data.items())
			doc[key] = value;
		// With the replace handler, bytes that are not UTF-8 become U+FFFD; the default handler
		// would throw.
		std::fputs((doc.dump(o.json_lines ? -1 : 2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n").c_str(),
			   stdout);
	} else {
		std::fputs(o.text.c_str(), stdout);
	}
	std::fflush(stdout);
	if (!o.error.empty())
		std::fprintf(stderr, "vornctl: %s\n", o.error.c_str());
	return o.code;
}

} // namespace vornctl
