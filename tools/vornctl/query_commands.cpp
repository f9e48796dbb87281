// Value queries: the daemon's role and connection state, the client
// database and the backhaul/fronthaul interface answers.
#include "commands.h"
#include "decode.h"
#include "queries.h"
#include "render.h"

#include <cerrno>

namespace vornctl {

namespace {

struct client_list {
	int rc = -1;         // the library's result: record count or -1
	int saved_errno = 0; // errno after the call
	std::vector<decoded> records;
};

// Gives "1 (controller)" for 1 with that name, and plain "1" when the name is empty.
std::string labelled(int value, const std::string &name)
{
	return name.empty() ? std::to_string(value) : std::to_string(value) + " (" + name + ")";
}

using byte_query = int (*)(vorn_interface_ctrl *, uint8_t *);

// Runs a query that fills one byte and reports it under key and key_name, so bh_type also yields
// bh_type_name. On a nonzero rc only what from_result made is returned, with no data added.
outcome byte_outcome(vorn_interface_ctrl *ctrl, byte_query query, const char *command, const char *key,
		     std::string (*name_of)(uint8_t))
{
	uint8_t value = 0;
	// Cleared so that a failure that sets no errno is not reported with one left over from an
	// earlier call.
	errno = 0;
	const int rc = query(ctrl, &value);
	outcome o = from_result(rc, errno, command);
	if (rc == 0) {
		o.data[key] = value;
		o.data[std::string(key) + "_name"] = name_of(value);
		o.text = std::string(key) + ": " + labelled(value, name_of(value)) + "\n";
	}
	return o;
}

outcome interface_outcome(vorn_interface_ctrl *ctrl, int (*query)(vorn_interface_ctrl *, uint8_t *),
			  const char *command)
{
	// The query is passed no length, so the buffer has to hold the largest answer it can write.
	// Bytes it leaves alone stay zero.
	std::string answer(interface_answer_size, '\0');
	errno = 0;
	const int rc = query(ctrl, reinterpret_cast<uint8_t *>(answer.data()));
	outcome o = from_result(rc, errno, command);
	if (rc != 0)
		return o;
	nlohmann::ordered_json list = nlohmann::ordered_json::array();
	std::vector<table_row> rows;
	for (std::string_view entry : interface_entries(answer)) {
		decoded d = decode_fields(entry, interface_layout());
		list.push_back(d.values);
		rows.push_back(d.cells);
	}
	o.data["count"] = list.size();
	o.data["interfaces"] = list;
	o.text = rows.empty() ? "no interfaces\n" : render_table(field_names(interface_layout()), rows);
	return o;
}

// run is captured by value, so the registered command keeps its own copy after add_simple returns.
// with_ctrl supplies the control handle when the command runs.
void add_simple(registry &reg, const char *name, const char *description,
		std::function<outcome(vorn_interface_ctrl *)> run)
{
	reg.add(name, description, [run](context &ctx) { return with_ctrl(ctx, run); });
}

client_list read_clients(vorn_interface_ctrl *ctrl)
{
	std::string buf(200 * client_record_size, '\0'); // the query asks for up to 200 clients
	// Goes in as the buffer's size and comes back as the number of bytes filled, which bounds the
	// loop below.
	size_t len = buf.size();
	client_list out;
	errno = 0;
	out.rc = vorn_interface_get_client_db(ctrl, reinterpret_cast<uint8_t *>(buf.data()), &len);
	// Saved at once, since decoding the records below may change errno before query_clients reads
	// it.
	out.saved_errno = errno;
	if (out.rc < 0)
		return out;
	// Takes whole records only: a len of two and a half records gives two, and the rest is
	// ignored.
	for (size_t at = 0; at + client_record_size <= len; at += client_record_size)
		out.records.push_back(
			decode_fields(std::string_view(buf).substr(at, client_record_size), client_layout()));
	return out;
}

} // namespace

outcome query_role(vorn_interface_ctrl *ctrl)
{
	int role = 0;
	errno = 0;
	const int rc = vorn_interface_get_role(ctrl, &role);
	outcome o = from_result(rc, errno, "role");
	if (rc == 0) {
		o.data["role"] = role;
		o.data["role_name"] = role_name(role);
		o.text = "role: " + labelled(role, role_name(role)) + "\n";
	}
	return o;
}

outcome query_conn_status(vorn_interface_ctrl *ctrl)
{
	int first = 0, second = 0;
	errno = 0;
	const int rc = vorn_interface_get_conn_status(ctrl, &first, &second);
	outcome o = from_result(rc, errno, "conn-status");
	if (rc == 0) {
		o.data["status1"] = first;
		o.data["status1_name"] = conn_status_name(first);
		o.data["status2"] = second;
		o.text = "status 1: " + labelled(first, conn_status_name(first)) + "\nstatus 2: " + std::to_string(second) +
			 " (agents connected)\n";
	}
	return o;
}

outcome query_bh_status(vorn_interface_ctrl *ctrl)
{
	return byte_outcome(ctrl, vorn_interface_bh_ConnectionStatus, "bh-status", "bh_status", bh_status_name);
}

outcome query_bh_type(vorn_interface_ctrl *ctrl)
{
	return byte_outcome(ctrl, vorn_interface_bh_ConnectionType, "bh-type", "bh_type", bh_type_name);
}

outcome query_clients(vorn_interface_ctrl *ctrl)
{
	client_list clients = read_clients(ctrl);
	outcome o = from_result(clients.rc, clients.saved_errno, "clients");
	// A positive rc is a record count, so only a negative one is a failure here, unlike the rc !=
	// 0 test of the interface queries. The count shown comes from the decoded records, not from
	// rc.
	if (clients.rc < 0) {
		// Only the general failure code gets this text; for other codes the error from from_result
		// stands.
		if (o.code == exit_failed)
			o.error = "clients: the daemon did not answer the client database query";
		return o;
	}
	nlohmann::ordered_json list = nlohmann::ordered_json::array();
	std::vector<table_row> rows;
	for (const decoded &d : clients.records) {
		list.push_back(d.values);
		rows.push_back(d.cells);
	}
	o.data["count"] = clients.records.size();
	o.data["clients"] = list;
	o.text = rows.empty() ? "no clients\n" : render_table(field_names(client_layout()), rows);
	return o;
}


void add_query_commands(registry &reg)
{
	add_simple(reg, "role", "the daemon's Multi-AP role (GET role)", query_role);
	add_simple(reg, "conn-status", "the connection status (CONN_STATUS)", query_conn_status);
	add_simple(reg, "bh-status", "the backhaul connection status (BH_CONN_STATUS)", query_bh_status);
	add_simple(reg, "bh-type", "the backhaul connection type (BH_CONN_TYPE)", query_bh_type);
	add_simple(reg, "clients", "the associated clients (get_client_DB)", query_clients);
	// interface_outcome needs the library call and the command name as well, so a lambda binds
	// them to fit the one-argument form that add_simple takes.
	add_simple(reg, "bh-ap", "the backhaul AP interfaces (GET_BH_if_AP)", [](vorn_interface_ctrl *ctrl) {
		return interface_outcome(ctrl, vorn_interface_get_bh_ap, "bh-ap");
	});
	add_simple(reg, "fh-ap", "the fronthaul AP interfaces (GET_FH_if_AP)", [](vorn_interface_ctrl *ctrl) {
		return interface_outcome(ctrl, vorn_interface_get_fh_ap, "fh-ap");
	});
}

} // namespace vornctl
