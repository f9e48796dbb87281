// SPDX-License-Identifier: MIT
// The mesh page: speaks the router's JSON-RPC bus (/ubus) to the vorn rpcd
// plugin, and takes the daemon's events from /events where the server has
// them (the development server does, a router does not).
"use strict";

const ANONYMOUS_SESSION = "0".repeat(32);
const REFRESH_LIVE_MS = 30000;  // events say when to refresh; this only catches up
const REFRESH_POLL_MS = 5000;
const RSSI_SAMPLES = 60;
const TIMELINE_ENTRIES = 100;
const SVG = "http://www.w3.org/2000/svg";
const UBUS_STATUS = ["OK", "invalid command", "invalid argument", "method not found", "not found",
	"no data", "permission denied", "timeout", "not supported", "unknown error", "connection failed"];
const UBUS_PERMISSION_DENIED = 6;
const RPC_ACCESS_DENIED = -32002;
const OPCLASS_OF_BAND = { "2g": 81, "5g": 128, "6g": 134 };
// Events shown in the timeline and the refresh each one calls for.
const TIMELINE_EVENTS = new Set(["CLIENT-STEERED", "BH-STEERED", "CHANNEL-SWITCHED", "WPS-PBC-ACTIVE",
	"BSS-ROLE", "CONFIG-RENEW", "CH-SCAN-DONE", "CH-PLAN-DONE"]);
// The lines of the event stream's own, when the daemon goes and when it is back.
const DAEMON_GONE = "VORN-DAEMON-GONE", DAEMON_BACK = "VORN-RECONNECTED";

const state = {
	session: sessionStorage.getItem("vorn-session") || ANONYMOUS_SESSION,
	rpcId: 0,
	live: false,
	gone: null,  // since when the daemon is gone: {time (its ISO text), seen (Date.now() here)}
	readAt: null,  // when the mesh shown was read
	readFailed: false,
	topology: [],
	clients: [],
	bssByBssid: new Map(),
	deviceByMac: new Map(),
	rssi: new Map(),  // client MAC -> [dBm, ...], oldest first
	refreshTimer: 0,
	events: null,  // the EventSource of /events
};

const $ = (id) => document.getElementById(id);

class RpcError extends Error {
	constructor(message, denied) {
		super(message);
		this.denied = denied;
	}
}

async function ubus(object, method, args) {
	const id = ++state.rpcId;
	const response = await fetch("/ubus", {
		method: "POST",
		headers: { "Content-Type": "application/json" },
		body: JSON.stringify({ jsonrpc: "2.0", id, method: "call", params: [state.session, object, method, args] }),
	});
	if (!response.ok)
		throw new RpcError(`the web server answered ${response.status} ${response.statusText}`, false);
	const reply = await response.json();
	if (reply.error)
		throw new RpcError(`${object}.${method}: ${reply.error.message} (${reply.error.code})`,
			reply.error.code === RPC_ACCESS_DENIED);
	const [status, result] = reply.result || [];
	if (status !== 0)
		throw new RpcError(`${object}.${method}: ${UBUS_STATUS[status] || "ubus status " + status}`,
			status === UBUS_PERMISSION_DENIED);
	return result;
}

// A vorn method's document; a query that failed throws, an action's refusal is the caller's to show.
async function query(method, args = {}) {
	const doc = await ubus("vorn", method, args);
	if (!doc.ok)
		throw new RpcError(`${method}: ${doc.error}`, false);
	return doc;
}

// The whole document of a read method whose answer the bridge pages on a
// large mesh (offset, shown, total): the next pages' records of each list
// (a path of member names) are put after the first page's.
async function queryWhole(method, lists) {
	const doc = await query(method);
	const at = (d, path) => path.split(".").reduce((o, name) => o[name], d);
	for (let offset = doc.shown; doc.total !== undefined && offset < doc.total;) {
		const page = await query(method, { offset });
		if (!(page.shown > 0))
			throw new RpcError(`${method}: the page at ${offset} of ${doc.total} holds no record`, false);
		for (const path of lists)
			at(doc, path).push(...at(page, path));
		offset += page.shown;
	}
	return doc;
}

function svg(name, attrs, parent) {
	const e = document.createElementNS(SVG, name);
	for (const [k, v] of Object.entries(attrs))
		e.setAttribute(k, v);
	if (parent)
		parent.appendChild(e);
	return e;
}

function svgText(parent, x, y, text, cls) {
	const t = svg("text", { x, y, class: cls }, parent);
	t.textContent = text;
	return t;
}

const LABEL_PAD_X = 5, LABEL_H = 16, LABEL_CHAR_W = 6.5;

// A link's label centred on (cx, cy) over a rounded box as wide as its text
// (measured once drawn; estimated where the page is not rendered).
function linkLabel(parent, cx, cy, text, to) {
	const g = svg("g", { class: "link-label-box", "data-to": to }, parent);
	const box = svg("rect", { height: LABEL_H, rx: 4 }, g);
	const t = svgText(g, cx, cy + 4, text, "link-label");
	let w = 0;
	try {
		w = t.getBBox().width;
	} catch (e) {
		// not rendered
	}
	w = (w || text.length * LABEL_CHAR_W) + 2 * LABEL_PAD_X;
	box.setAttribute("x", cx - w / 2);
	box.setAttribute("y", cy - LABEL_H / 2);
	box.setAttribute("width", w);
	return g;
}

function element(name, text, attrs = {}) {
	const e = document.createElement(name);
	if (text !== undefined)
		e.textContent = text;
	for (const [k, v] of Object.entries(attrs))
		e.setAttribute(k, v);
	return e;
}

const clock = (date) => date.toLocaleTimeString();
const isFronthaul = (bss) => (bss.role & 1) !== 0;
const plural = (n, word) => `${n} ${word}${n === 1 ? "" : "s"}`;
const bssName = (bssid) => {
	const b = state.bssByBssid.get(bssid);
	return b ? `${b.device} ${b.ifname}` : bssid;
};

// ---- the tree ----

const NODE_W = 270, LINE_H = 16, NODE_PAD = 8, GAP_X = 28, GAP_Y = 64;

function nodeHeight(device) {
	return NODE_PAD * 2 + LINE_H * (3 + device.bsses.length);
}

function drawTree(devices) {
	const tree = $("tree");
	tree.replaceChildren();
	const byName = new Map(devices.map((d) => [d.name, d]));
	const children = new Map(devices.map((d) => [d.name, []]));
	// A device without a known parent (the controller, or an agent cut off) is a root.
	const roots = [];
	for (const d of devices)
		(d.parent !== null && byName.has(d.parent) ? children.get(d.parent) : roots).push(d);
	// Devices in a loop of parents (a report taken mid-change) would never be
	// reached from a root: each first one found stands as a root of its own.
	const reached = new Set();
	const reach = (d) => {
		reached.add(d.name);
		children.get(d.name).forEach(reach);
	};
	roots.forEach(reach);
	for (const d of devices) {
		if (reached.has(d.name))
			continue;
		const siblings = children.get(d.parent);
		siblings.splice(siblings.indexOf(d), 1);
		roots.push(d);
		reach(d);
	}

	const widths = new Map();
	const width = (d) => {
		const w = Math.max(1, children.get(d.name).reduce((sum, c) => sum + width(c), 0));
		widths.set(d.name, w);
		return w;
	};
	const levelHeight = [];
	const place = new Map();
	const layout = (d, column, depth) => {
		levelHeight[depth] = Math.max(levelHeight[depth] || 0, nodeHeight(d));
		place.set(d.name, { center: column + widths.get(d.name) / 2, depth });
		let c = column;
		for (const child of children.get(d.name)) {
			layout(child, c, depth + 1);
			c += widths.get(child.name);
		}
	};
	let column = 0;
	for (const root of roots) {
		width(root);
		layout(root, column, 0);
		column += widths.get(root.name);
	}
	const levelTop = [0];
	for (let i = 1; i < levelHeight.length; i++)
		levelTop[i] = levelTop[i - 1] + levelHeight[i - 1] + GAP_Y;
	const x = (d) => place.get(d.name).center * (NODE_W + GAP_X) - GAP_X / 2 - NODE_W / 2;
	const y = (d) => levelTop[place.get(d.name).depth];

	// The labels come after every line, each on a background of its own, so
	// that no line runs through one.
	const links = svg("g", { class: "links" }, tree);
	const labels = svg("g", { class: "link-labels" }, tree);
	for (const d of devices.filter((c) => children.get(c.parent)?.includes(c))) {
		const p = byName.get(d.parent);
		const x1 = x(p) + NODE_W / 2, y1 = y(p) + nodeHeight(p), x2 = x(d) + NODE_W / 2, y2 = y(d);
		const mid = (y1 + y2) / 2;
		const link = svg("g", { class: `link ${d.backhaul}`, "data-from": p.name, "data-to": d.name,
			"data-backhaul": d.backhaul, "data-rssi": d.rssi === null ? "" : d.rssi }, links);
		svg("path", { d: `M${x1},${y1} C${x1},${mid} ${x2},${mid} ${x2},${y2}` }, link);
		const label = d.backhaul === "wifi" && d.rssi !== null ? `wifi ${d.rssi} dBm` : d.backhaul;
		linkLabel(labels, (x1 + x2) / 2, mid, label, d.name);
	}

	const nodes = svg("g", { class: "nodes" }, tree);
	for (const d of devices) {
		const g = svg("g", { class: `node ${d.role}${d.connected ? "" : " disconnected"}`,
			"data-device": d.name, "data-al-mac": d.al_mac, transform: `translate(${x(d)},${y(d)})` }, nodes);
		svg("rect", { width: NODE_W, height: nodeHeight(d), rx: 6 }, g);
		let line = NODE_PAD + LINE_H - 4;
		svgText(g, NODE_PAD, line, d.name, "name");
		// The role is the border's colour too: a name that says it is not repeated.
		const role = [d.role === d.name ? "" : d.role, d.connected ? "" : "disconnected"].filter(Boolean).join(", ");
		svgText(g, NODE_W - NODE_PAD, line, role, "role");
		svgText(g, NODE_PAD, line += LINE_H, d.al_mac, "mac");
		for (const b of d.bsses) {
			const t = svgText(g, NODE_PAD, line += LINE_H,
				`${b.ifname}  ${b.band} ch ${b.channel}  ${isFronthaul(b) ? "" : "backhaul  "}${plural(b.clients, "client")}`,
				"bss");
			t.setAttribute("data-bssid", b.bssid);
			t.setAttribute("data-band", b.band);
			t.setAttribute("data-channel", b.channel);
		}
		svgText(g, NODE_PAD, line += LINE_H, plural(d.clients, "client"), "clients");
	}
	const w = Math.max(1, column) * (NODE_W + GAP_X) - GAP_X;
	const h = levelTop.length ? levelTop[levelTop.length - 1] + levelHeight[levelHeight.length - 1] : 0;
	tree.setAttribute("viewBox", `-2 -2 ${w + 4} ${h + 4}`);
	tree.setAttribute("width", w + 4);
	tree.setAttribute("height", h + 4);
}

// ---- the clients ----

const SPARK_W = 120, SPARK_H = 24, SPARK_MIN = -95, SPARK_MAX = -20, SPARK_SPAN_DB = 10;

function addRssi(mac, dbm) {
	const samples = state.rssi.get(mac) || [];
	samples.push(dbm);
	if (samples.length > RSSI_SAMPLES)
		samples.shift();
	state.rssi.set(mac, samples);
}

// The samples fill the width from the first two on (the newest at the right
// edge), and the height spans their own range, at least SPARK_SPAN_DB, so
// that a drift of a few dB shows as well as a fall.
function sparkline(mac) {
	const samples = state.rssi.get(mac) || [];
	const box = svg("svg", { class: "spark", width: SPARK_W, height: SPARK_H, viewBox: `0 0 ${SPARK_W} ${SPARK_H}`,
		"data-samples": samples.length });
	const step = (SPARK_W - 4) / Math.max(1, samples.length - 1);
	const clamp = (v) => Math.min(SPARK_MAX, Math.max(SPARK_MIN, v));
	const low = clamp(Math.min(...samples)), high = clamp(Math.max(...samples));
	const middle = (low + high) / 2, span = Math.max(SPARK_SPAN_DB, high - low);
	const top = middle + span / 2;
	const points = samples.map((v, i) => {
		const py = (top - clamp(v)) / span * (SPARK_H - 4) + 2;
		return [SPARK_W - 2 - (samples.length - 1 - i) * step, py];
	});
	svg("polyline", { points: points.map(([px, py]) => `${px.toFixed(1)},${py.toFixed(1)}`).join(" ") }, box);
	if (points.length)
		svg("circle", { cx: points[points.length - 1][0], cy: points[points.length - 1][1], r: 2 }, box);
	const title = svg("title", {}, box);
	title.textContent = samples.length ? `last ${samples.length} samples, ${Math.min(...samples)} to ${Math.max(...samples)} dBm` : "no samples";
	return box;
}

function drawClients(clients) {
	const rows = clients.map((c) => {
		const tr = element("tr", undefined, { "data-mac": c.mac });
		const cell = (field, text) => tr.appendChild(element("td", text, { "data-field": field }));
		cell("mac", c.mac);
		cell("device_name", c.device_name);
		const bss = state.bssByBssid.get(c.bssid);
		const td = cell("bssid", bss ? `${bss.ifname} ` : "");
		td.setAttribute("data-bssid", c.bssid);
		td.appendChild(element("span", c.bssid, { class: "mac" }));
		cell("band", `${c.band} ch ${c.channel}`).setAttribute("data-band", c.band);
		cell("rssi", `${c.rssi} dBm`).setAttribute("data-rssi", c.rssi);
		const rates = cell("rates", `${c.down_mbps} / ${c.up_mbps} Mbit/s`);
		rates.setAttribute("data-down", c.down_mbps);
		rates.setAttribute("data-up", c.up_mbps);
		tr.appendChild(element("td", undefined, { "data-field": "history" })).appendChild(sparkline(c.mac));
		return tr;
	});
	$("clients").tBodies[0].replaceChildren(...rows);
}

function onClientRssi(mac, dbm) {
	addRssi(mac, dbm);
	const row = document.querySelector(`#clients tr[data-mac="${CSS.escape(mac)}"]`);
	if (!row)
		return;
	const rssi = row.querySelector('[data-field="rssi"]');
	rssi.textContent = `${dbm} dBm`;
	rssi.setAttribute("data-rssi", dbm);
	row.querySelector('[data-field="history"]').replaceChildren(sparkline(mac));
}

// ---- the forms' choices ----

function fillSelect(select, values) {
	const keep = select.value;
	select.replaceChildren(...values.map(([value, text]) => element("option", text, { value })));
	if (values.some(([value]) => value === keep))
		select.value = keep;
}

function fillChoices() {
	const form = (id) => $(id).elements;
	fillSelect(form("steer-form").sta, state.clients.map((c) => [c.mac, `${c.mac} (${bssName(c.bssid)})`]));
	fillSelect(form("steer-form").target, [...state.bssByBssid.values()].filter(isFronthaul)
		.map((b) => [b.bssid, `${b.device} ${b.ifname} ${b.band} ch ${b.channel}`]));
	fillSelect(form("channel-form").device, state.topology.map((d) => [d.name, d.name]));
	const ifnames = [...new Set(state.topology.flatMap((d) => d.bsses.map((b) => b.ifname)))];
	$("own-interfaces").replaceChildren(...ifnames.map((i) => element("option", undefined, { value: i })));
}

// ---- refreshing ----

function showProblem(text) {
	const p = $("problem");
	p.textContent = text || "";
	p.hidden = !text;
}

async function refresh() {
	const started = Date.now();
	try {
		const [status, topology, clients] = await Promise.all([
			query("status"), queryWhole("topology", ["devices"]),
			queryWhole("clients", ["clients"])]);
		state.topology = topology.devices;
		state.bssByBssid = new Map(topology.devices.flatMap((d) => d.bsses.map((b) => [b.bssid, { ...b, device: d.name }])));
		state.deviceByMac = new Map(topology.devices.map((d) => [d.al_mac, d.name]));
		for (const c of clients.clients) {
			// Without events the polled RSSI is all there is to plot.
			if (!state.live || !state.rssi.has(c.mac))
				addRssi(c.mac, c.rssi);
		}
		state.clients = clients.clients;
		$("summary").textContent = `${status.role_name}, ${status.connection_name}: ${status.topology.summary}`;
		drawTree(state.topology);
		drawClients(state.clients);
		fillChoices();
		showProblem("");
		$("login").hidden = true;
		// A reading asked for after the loss was seen is the daemon answering
		// again: a stream that found no daemon to watch has no line to say so.
		if (state.gone && state.gone.seen < started)
			state.gone = null;
		state.readAt = new Date();
		state.readFailed = false;
	} catch (e) {
		state.readFailed = true;
		if (e.denied) {
			$("login").hidden = false;
			showProblem("Log in to see the mesh: this user may not read the vorn object (ACL group vorn-read).");
		} else {
			showProblem(`Cannot read the mesh: ${e.message}`);
		}
	}
	showLive();
	// Refreshes may overlap (an event during a poll): one timer all the same.
	clearTimeout(state.refreshTimer);
	state.refreshTimer = setTimeout(refresh, state.live ? REFRESH_LIVE_MS : REFRESH_POLL_MS);
}

let refreshSoon = 0;
function scheduleRefresh() {
	clearTimeout(refreshSoon);
	refreshSoon = setTimeout(refresh, 200);
}

// ---- events ----

function describe(e) {
	const device = (mac) => state.deviceByMac.get(mac) || mac;
	switch (e.event) {
	case "CLIENT-STEERED": return `client ${e.sta} steered from ${bssName(e.from_bssid)} to ${bssName(e.to_bssid)}`;
	case "BH-STEERED": return `backhaul of ${device(e.agent)} moved from ${e.from_bssid === "ethernet" ? "ethernet" : bssName(e.from_bssid)} to ${bssName(e.to_bssid)}`;
	case "CHANNEL-SWITCHED": return `${device(e.al_mac)} switched ${e.band} to channel ${e.channel}`;
	case "WPS-PBC-ACTIVE": return `WPS push-button active on ${e.ifname}`;
	case "BSS-ROLE": return `BSS ${bssName(e.bssid)} role ${e.role}`;
	case "CONFIG-RENEW": return `configuration renewed on ${e.device}`;
	case DAEMON_GONE: return "the daemon is gone: the mesh shown is stale until it is back";
	case DAEMON_BACK: return "the daemon is back: the mesh is read again (events may have been missed)";
	default: return e.args !== undefined ? `${e.event} ${[].concat(e.args).join(" ")}` : e.raw;
	}
}

function addToTimeline(e) {
	const li = element("li", undefined, { class: "event", "data-event": e.event });
	li.appendChild(element("time", clock(new Date(e.time)), { datetime: e.time }));
	li.appendChild(element("span", e.event, { class: "name" }));
	li.appendChild(element("span", describe(e), { class: "text" }));
	const list = $("timeline");
	list.prepend(li);
	while (list.children.length > TIMELINE_ENTRIES)
		list.lastChild.remove();
}

function onDaemonGone(e) {
	// The stream says it again each time it finds no daemon to watch: the first time counts.
	if (state.gone)
		return;
	state.gone = { time: e.time, seen: Date.now() };
	addToTimeline(e);
	showLive();
}

function onDaemonBack(e) {
	state.gone = null;
	addToTimeline(e);
	showLive();
	refresh();
}

function onEvent(e) {
	if (e.event === DAEMON_GONE) {
		onDaemonGone(e);
	} else if (e.event === DAEMON_BACK) {
		onDaemonBack(e);
	} else if (e.event === "CLIENT-RSSI") {
		onClientRssi(e.sta, e.rssi);
	} else if (TIMELINE_EVENTS.has(e.event)) {
		addToTimeline(e);
		scheduleRefresh();
	}
}

// The indicator, and the note over the mesh while what it shows may be out of date.
function showLive() {
	const p = $("live");
	p.className = state.gone ? "gone" : state.live ? "on" : "off";
	p.textContent = state.gone ? `Daemon gone since ${clock(new Date(state.gone.time))}: the mesh is stale`
		: state.live ? "Live events on"
		: `Live events are off: the page refreshes every ${REFRESH_POLL_MS / 1000} s`;
	const stale = Boolean(state.readAt) && (Boolean(state.gone) || state.readFailed);
	const note = $("stale");
	note.hidden = !stale;
	document.body.classList.toggle("stale", stale);
	if (stale)
		note.textContent = `Stale: ${state.gone ? "the daemon is gone; " : ""}this is the mesh as read at ${clock(state.readAt)}`;
}

function setLive(live) {
	const changed = state.live !== live;
	state.live = live;
	showLive();
	if (changed)
		refresh();
}

function startEvents() {
	if (!window.EventSource) {
		setLive(false);
		return;
	}
	// The session goes along: a server off loopback streams to a logged-in page only.
	state.events?.close();
	const source = new EventSource(`/events?session=${encodeURIComponent(state.session)}`);
	state.events = source;
	source.onopen = () => setLive(true);
	source.onmessage = (m) => onEvent(JSON.parse(m.data));
	// A server without the stream answers 404 and the source closes; one that
	// went away is tried again by the browser, and the page polls meanwhile.
	source.onerror = () => setLive(false);
}

// ---- actions ----

function confirmAction(text) {
	const dialog = $("confirm");
	$("confirm-text").textContent = text;
	dialog.returnValue = "";
	dialog.showModal();
	return new Promise((resolve) => dialog.addEventListener("close", () => resolve(dialog.returnValue === "ok"), { once: true }));
}

// The bridge's exit status for arguments it refused itself, before asking the daemon.
const BRIDGE_INVALID_ARGUMENTS = 2;

function showResult(method, doc) {
	const out = $("result");
	const outcome = doc.ok ? "done" : doc.exit_code === BRIDGE_INVALID_ARGUMENTS ? "invalid" : "refused";
	out.className = outcome === "done" ? "ok" : "refused";
	out.setAttribute("data-method", method);
	out.setAttribute("data-ok", doc.ok);
	out.setAttribute("data-outcome", outcome);
	out.textContent = doc.ok ? `${method}: done${doc.answer ? ` (${doc.answer})` : ""}`
		: `${method} ${outcome}: ${doc.error}`;
}

async function act(method, args, question) {
	if (!await confirmAction(question))
		return;
	try {
		showResult(method, await ubus("vorn", method, args));
	} catch (e) {
		if (e.denied)
			e.message += ": this user may not change the mesh (ACL group vorn-write)";
		showResult(method, { ok: false, error: e.message });
	}
	scheduleRefresh();
}

function onAction(id, handler) {
	$(id).addEventListener("submit", (ev) => {
		ev.preventDefault();
		handler(ev.target.elements);
	});
}

onAction("steer-form", (f) => act("steer", { sta: f.sta.value, target: f.target.value },
	`Steer client ${f.sta.value} to ${bssName(f.target.value)}?`));
onAction("channel-form", (f) => act("channel",
	{ device: f.device.value, band: f.band.value, channel: Number(f.channel.value), opclass: Number(f.opclass.value) },
	`Switch ${f.device.value}'s ${f.band.value} radio to channel ${f.channel.value} (operating class ${f.opclass.value})?`));
onAction("wps-form", (f) => act("wps", { ifname: f.ifname.value.trim() },
	`Start WPS push-button on ${f.ifname.value.trim()}?`));
$("channel-form").elements.band.addEventListener("change", (ev) => {
	ev.target.form.elements.opclass.value = OPCLASS_OF_BAND[ev.target.value];
});

$("login").addEventListener("submit", async (ev) => {
	ev.preventDefault();
	const f = ev.target.elements;
	state.session = ANONYMOUS_SESSION;
	try {
		const s = await ubus("session", "login", { username: f.username.value, password: f.password.value });
		state.session = s.ubus_rpc_session;
		sessionStorage.setItem("vorn-session", state.session);
		f.password.value = "";
		startEvents();
		refresh();
	} catch (e) {
		showProblem(`Login failed: ${e.message}`);
	}
});

startEvents();
refresh();
