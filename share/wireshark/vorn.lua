-- SPDX-License-Identifier: MIT
-- Wireshark dissector for the vorn daemon's control traffic, as
-- `vornctl capture` records it: link type USER0 (147), one interface per
-- client (named "CLIENT <-> DAEMON"), the packet flags' direction telling a
-- command (outbound, client to daemon) from an answer or event (inbound).
--
-- Each packet is labelled command, answer or event; the command word is
-- named; an answer is paired with its command (the first datagram that is
-- no event after it, from the same client) and shows the latency; the
-- client records, the role and the connection answers, and the event's
-- level and name are decoded. The daemon answers a client's commands in
-- their order, so commands sent before the first answer came wait in line.
--
-- Install: copy to ~/.local/lib/wireshark/plugins/ (or the system's plugin
-- directory, see Help > About > Folders), or load it for one run with
-- `tshark -X lua_script:vorn.lua`.

local vorn = Proto("vorn", "vorn daemon control")

local kinds = { [1] = "command", [2] = "answer", [3] = "event" }
local roles = { [0] = "unconfigured", [1] = "controller", [2] = "agent" }
local bh_states = { [0] = "down", [1] = "up", [2] = "none (the root of the mesh)" }
local bh_types = { [0] = "none", [1] = "Wi-Fi", [2] = "Ethernet" }
local bands = { [0] = "2.4 GHz", [1] = "5 GHz", [2] = "6 GHz" }

local f = {
	kind = ProtoField.uint8("vorn.kind", "Kind", base.DEC, kinds),
	client = ProtoField.string("vorn.client", "Client"),
	daemon = ProtoField.string("vorn.daemon", "Daemon"),
	command = ProtoField.string("vorn.command", "Command"),
	text = ProtoField.string("vorn.text", "Text"),
	args = ProtoField.string("vorn.args", "Arguments"),
	request_in = ProtoField.framenum("vorn.request_in", "Answer to the command in", base.NONE, frametype.REQUEST),
	response_in = ProtoField.framenum("vorn.response_in", "Answered in", base.NONE, frametype.RESPONSE),
	latency = ProtoField.relative_time("vorn.latency", "Latency"),
	answer_to = ProtoField.string("vorn.answer_to", "Answer to"),
	length = ProtoField.uint32("vorn.length", "Length"),
	role = ProtoField.uint8("vorn.role", "Role", base.DEC, roles),
	connected = ProtoField.uint32("vorn.connected", "Connected"),
	agents = ProtoField.uint32("vorn.agents", "Agents connected"),
	bh_status = ProtoField.uint8("vorn.bh_status", "Backhaul status", base.DEC, bh_states),
	bh_type = ProtoField.uint8("vorn.bh_type", "Backhaul type", base.DEC, bh_types),
	records = ProtoField.uint32("vorn.client_records", "Client records"),
	record = ProtoField.bytes("vorn.client_record", "Client record"),
	sta = ProtoField.ether("vorn.client_record.mac", "Client MAC"),
	bssid = ProtoField.ether("vorn.client_record.bssid", "BSSID"),
	rssi = ProtoField.int8("vorn.client_record.rssi", "RSSI (dBm)"),
	band = ProtoField.uint8("vorn.client_record.band", "Band", base.DEC, bands),
	channel = ProtoField.uint8("vorn.client_record.channel", "Channel"),
	flags = ProtoField.uint8("vorn.client_record.flags", "Flags", base.HEX),
	steering = ProtoField.bool("vorn.client_record.steering", "Steering enabled", 8, nil, 0x01),
	seconds = ProtoField.uint32("vorn.client_record.connected_s", "Seconds since association"),
	down = ProtoField.uint16("vorn.client_record.down_mbps", "Downlink rate (Mbit/s)"),
	up = ProtoField.uint16("vorn.client_record.up_mbps", "Uplink rate (Mbit/s)"),
	device = ProtoField.uint16("vorn.client_record.device", "Serving device"),
	level = ProtoField.uint8("vorn.event.level", "Level"),
	event = ProtoField.string("vorn.event.name", "Event"),
	fields = ProtoField.string("vorn.event.fields", "Fields"),
}
vorn.fields = f

local e_cut = ProtoExpert.new("vorn.cut", "The datagram was longer than the capture kept", expert.group.UNDECODED,
	expert.severity.NOTE)
local e_records = ProtoExpert.new("vorn.records", "Not a whole number of 26-byte client records",
	expert.group.PROTOCOL, expert.severity.WARN)
local e_unpaired = ProtoExpert.new("vorn.unpaired", "An answer with no command before it from this client",
	expert.group.SEQUENCE, expert.severity.NOTE)
vorn.experts = { e_cut, e_records, e_unpaired }

local interface_name = Field.new("frame.interface_name")
local direction = Field.new("frame.packet_flags_direction")
local interface_id = Field.new("frame.interface_id")
local arrival = Field.new("frame.time_epoch")

-- Pairing, worked out on the first pass and read on every later one.
local waiting = {}  -- per interface: the commands not yet answered, oldest first
local request = {}  -- answer frame -> { frame, time, word }
local response = {} -- command frame -> answer frame

function vorn.init()
	waiting, request, response = {}, {}, {}
end

local record_size = 26

local function add_records(tree, tvb)
	local n = math.floor(tvb:len() / record_size)
	local summary = n .. " client records"
	tree:add(f.records, n):set_generated()
	for i = 0, n - 1 do
		local r = tvb(i * record_size, record_size)
		local t = tree:add(f.record, r)
		t:set_text(string.format("Client record %d: %s", i + 1, tostring(r(0, 6):ether())))
		t:add(f.sta, r(0, 6))
		t:add(f.bssid, r(6, 6))
		t:add(f.rssi, r(12, 1))
		t:add(f.band, r(13, 1))
		t:add(f.channel, r(14, 1))
		local fl = t:add(f.flags, r(15, 1))
		fl:add(f.steering, r(15, 1))
		t:add_le(f.seconds, r(16, 4))
		t:add_le(f.down, r(20, 2))
		t:add_le(f.up, r(22, 2))
		t:add_le(f.device, r(24, 2))
	end
	if tvb:len() % record_size ~= 0 then
		tree:add_proto_expert_info(e_records)
	end
	return summary
end

local function named(names, value)
	return names[value] or tostring(value)
end

-- The one-byte answers: their field and the names of their values.
local function one_byte(field, names)
	return function(tree, tvb)
		tree:add(field, tvb(0, 1))
		return named(names, tvb(0, 1):uint())
	end
end

-- The answers whose layout is known, by the command that asked; each
-- returns the text for the Info column.
local decoders = {
	["GET role"] = one_byte(f.role, roles),
	["CONN_STATUS"] = function(tree, tvb)
		if tvb:len() < 8 then return nil end
		tree:add_le(f.connected, tvb(0, 4))
		tree:add_le(f.agents, tvb(4, 4))
		return string.format("connected %d, %d agents", tvb(0, 4):le_uint(), tvb(4, 4):le_uint())
	end,
	["BH_CONN_STATUS"] = one_byte(f.bh_status, bh_states),
	["BH_CONN_TYPE"] = one_byte(f.bh_type, bh_types),
	["get_client_DB"] = add_records,
}

-- The command word; "GET" and "SET" take their setting with them.
local function command_word(text)
	local word = text:match("^[^ ]*")
	if word == "GET" or word == "SET" then
		local second = text:match("^[^ ]* ([^ ]*)")
		if second ~= nil and second ~= "" then word = word .. " " .. second end
	end
	return word
end

local function printable(tvb)
	local s = tvb:raw(0, math.min(tvb:len(), 120))
	s = s:gsub("[^%g ]", function(c) return string.format("\\x%02x", c:byte()) end)
	return tvb:len() > 120 and s .. "..." or s
end

local function dissect_command(tvb, pinfo, tree, iface)
	local text = tvb:raw()
	local word = command_word(text)
	tree:add(f.command, word)
	tree:add(f.text, tvb(), printable(tvb))
	if #text > #word + 1 then
		tree:add(f.args, tvb(#word + 1), printable(tvb(#word + 1)))
	end
	if not pinfo.visited then
		waiting[iface] = waiting[iface] or {}
		table.insert(waiting[iface], { frame = pinfo.number, time = arrival().value, word = word })
	end
	if response[pinfo.number] ~= nil then
		tree:add(f.response_in, response[pinfo.number]):set_generated()
	end
	pinfo.cols.info = "Command " .. printable(tvb)
end

local function dissect_answer(tvb, pinfo, tree, iface)
	if not pinfo.visited and waiting[iface] ~= nil and #waiting[iface] > 0 then
		local req = table.remove(waiting[iface], 1)
		request[pinfo.number] = req
		response[req.frame] = pinfo.number
	end
	local req = request[pinfo.number]
	tree:add(f.length, tvb:len()):set_generated()
	if req == nil then
		tree:add_proto_expert_info(e_unpaired)
		pinfo.cols.info = "Answer " .. printable(tvb)
		return
	end
	tree:add(f.request_in, req.frame):set_generated()
	tree:add(f.answer_to, req.word):set_generated()
	tree:add(f.latency, arrival().value - req.time):set_generated()
	local decode = decoders[req.word]
	local summary = tvb:len() > 0 and decode ~= nil and decode(tree, tvb) or printable(tvb)
	pinfo.cols.info = "Answer to " .. req.word .. ": " .. summary
end

local function dissect_event(tvb, pinfo, tree)
	local text = tvb:raw()
	local level, name, rest = text:match("^<(%d+)>([^ ]*) ?(.*)$")
	if level ~= nil then
		tree:add(f.level, tvb(1, #level), tonumber(level))
		tree:add(f.event, tvb(#level + 2, #name), name)
		if rest ~= "" then tree:add(f.fields, tvb(#level + 3 + #name), rest) end
	end
	tree:add(f.text, tvb(), printable(tvb))
	pinfo.cols.info = "Event " .. printable(tvb)
end

function vorn.dissector(tvb, pinfo, tree)
	pinfo.cols.protocol = "VORN"
	local name = interface_name() and tostring(interface_name().value) or ""
	local client, daemon = name:match("^(.*) <%-> (.*)$")
	local dir = direction() and direction().value or 0
	local iface = interface_id() and interface_id().value or 0
	local kind = dir == 2 and 1 or ((tvb:len() > 0 and tvb(0, 1):uint() == 0x3c) and 3 or 2)
	local t = tree:add(vorn, tvb(), "vorn " .. kinds[kind])
	t:add(f.kind, kind):set_generated()
	if client ~= nil then
		t:add(f.client, client):set_generated()
		t:add(f.daemon, daemon):set_generated()
		pinfo.cols.src = dir == 2 and client or daemon
		pinfo.cols.dst = dir == 2 and daemon or client
	end
	if tvb:reported_len() > tvb:len() then
		t:add_proto_expert_info(e_cut)
	end
	if kind == 1 then
		dissect_command(tvb, pinfo, t, iface)
	elseif kind == 3 then
		dissect_event(tvb, pinfo, t)
	else
		dissect_answer(tvb, pinfo, t, iface)
	end
	return tvb:len()
end

DissectorTable.get("wtap_encap"):add(wtap.USER0, vorn)
