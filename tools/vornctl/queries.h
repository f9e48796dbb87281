// The value queries as outcomes, shared by their subcommands and `status`.
#pragma once

#include "decode.h"
#include "outcome.h"

#include "vorn_interface.h"

#include <vector>

namespace vornctl {

outcome query_role(vorn_interface_ctrl *ctrl);
outcome query_conn_status(vorn_interface_ctrl *ctrl);
outcome query_bh_status(vorn_interface_ctrl *ctrl);
outcome query_bh_type(vorn_interface_ctrl *ctrl);
outcome query_clients(vorn_interface_ctrl *ctrl);

// A dump report read through its file; rc as the library's.
struct dump_text {
	int rc = -1;
	int saved_errno = 0;
	bool file_missing = false; // the library found no file ("Error!")
	std::string path;
	std::string text;
};

dump_text read_topology(vorn_interface_ctrl *ctrl);

} // namespace vornctl
