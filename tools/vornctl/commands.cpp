#include "commands.h"

namespace vornctl {

CLI::App *registry::add(const std::string &name, const std::string &description, handler run)
{
	CLI::App *sub = app_.add_subcommand(name, description);
	handlers_[sub] = std::move(run);
	return sub;
}

const handler *registry::parsed() const
{
	for (CLI::App *sub : app_.get_subcommands()) {
		const auto found = handlers_.find(sub);
		if (found != handlers_.end())
			return &found->second;
	}
	return nullptr;
}

outcome with_ctrl(context &ctx, const std::function<outcome(vorn_interface_ctrl *)> &fn)
{
	vorn_interface_ctrl *ctrl = ctx.daemon.ctrl();
	if (ctrl == nullptr)
		return failure(exit_no_daemon, ctx.daemon.no_daemon_message());
	return fn(ctrl);
}

} // namespace vornctl
