// The backhaul-priority command: two or three priorities, each checked
// before anything is sent.
#include "cmd/decimal.h"
#include "cmd/frame.h"

using vorn::command;
using vorn::command_kind;
using vorn::make_command;
using vorn::run_command;

namespace {

// The daemon's answer carries nothing the caller needs, and a late or
// missing one is as much a failure as any other.
constexpr command bh_priority = make_command<command_kind::any_answer, 128, 16>();
constexpr unsigned highest_priority = 3;

// Taken as unsigned, so every negative value fails the same test.
bool read_priority(const char *text, int *priority)
{
	const vorn::decimal_value d = vorn::read_decimal(text);
	if (!d.fits || static_cast<unsigned>(d.value) > highest_priority)
		return false;
	*priority = d.value;
	return true;
}

} // namespace

int vorn_interface_set_bh_priority(struct vorn_interface_ctrl *ctrl, const char *p1,
				   const char *p2, const char *p3)
{
	int first;
	int second;
	int third;

	if (p1 == nullptr || p2 == nullptr)
		return -1;
	if (!read_priority(p1, &first) || !read_priority(p2, &second))
		return -1;
	if (p3 == nullptr)
		return run_command(ctrl, bh_priority, "bh_priority %d %d %d", 2, first, second);
	if (!read_priority(p3, &third))
		return -1;
	return run_command(ctrl, bh_priority, "bh_priority %d %d %d %d", 3, first, second, third);
}
