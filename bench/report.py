#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Prints the benchmark comparison, the footprint of the shared library and
the footprint of built programs as markdown tables.

  report.py results RESULTS.json [--short]
  report.py heartbeat HEARTBEAT.json
  report.py capture CAPTURE.json [--short]
  report.py in-flight IN_FLIGHT.json [--short]
  report.py footprint LIBRARY MAPFILE STACK_USAGE_DIR
  report.py programs TARGET [--tool-prefix PREFIX] [--limit NAME=BYTES:NEEDED,...]... FILE...

programs: the stripped size and NEEDED of each FILE, with the strip and
readelf named by PREFIX (e.g. mipsel-linux-gnu-); a --limit for a FILE's
name fails the run (exit 1) when the stripped size is above BYTES or the
NEEDED entries are another set than those listed.
"""
import argparse
import bisect
import json
import pathlib
import re
import statistics
import subprocess
import sys
import tempfile

# (row label, library run, yardstick run, target speed ratio)
ROWS = [
    ("exchange, 16 B answer", "exchange_16B/library", "exchange_16B/raw", 0.95),
    ("exchange, 16 B answer, vs blocking floor", "exchange_16B/library", "exchange_16B/raw_blocking", 0.90),
    ("exchange, 900 B answer", "exchange_900B/library", "exchange_900B/raw", 0.95),
    ("exchange, 900 B answer, vs blocking floor", "exchange_900B/library", "exchange_900B/raw_blocking", 0.90),
    ("exchange, 4096 B answer", "exchange_4096B/library", "exchange_4096B/raw", 0.95),
    ("exchange, 4096 B answer, vs blocking floor", "exchange_4096B/library", "exchange_4096B/raw_blocking", 0.90),
    ("status command (set_rssi_thresh)", "status_set_rssi_thresh/library", "status_set_rssi_thresh/raw", 0.95),
    ("value query (get_role)", "query_get_role/library", "query_get_role/raw", 0.95),
    ("tx_higher_layer_data, 4096 B datagram", "tx_higher_layer_data_4KB/library", "tx_higher_layer_data_4KB/raw", 0.95),
    ("dump retrieval, 14999 B report (file read included)", "dump_de_14999B/library", "dump_de_14999B/raw", 0.95),
    ("event draining, one queue-full burst (pending + recv)", "events_drain/library", "events_drain/raw", 0.95),
    ("event loop: one call in flight, round trips through vorn_async_dispatch", "async_1_in_flight/library", "async_1_in_flight/raw", 0.95),
    ("event loop: 64 calls outstanding (4 raw sockets as yardstick)", "async_64_outstanding/library", "async_64_outstanding/raw", 0.90),
    ("open + close", "open_close/library", "open_close/raw", 0.90),
    ("open + close, vs the same system calls in the same order", "open_close/library", "open_close/raw_as_library", 0.90),
    ("exchange with 1 other connection open", "scaling_1_others/library", "scaling_1_others/raw", 0.95),
    ("exchange with 100 other connections open", "scaling_100_others/library", "scaling_100_others/raw", 0.95),
    ("exchange with 1000 other connections open", "scaling_1000_others/library", "scaling_1000_others/raw", 0.95),
]
SCALING_BASE = "scaling_1_others/library"
FLATNESS_LIMIT = 1.05
TO_MICROSECONDS = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}


def repetitions(path):
    """Per run name: (sequence, microseconds) of each repetition, in the order run."""
    runs = {}
    for b in json.loads(pathlib.Path(path).read_text())["benchmarks"]:
        if b.get("run_type", "iteration") != "iteration":
            continue
        name = re.sub(r"(/iterations:\d+)?(/(real|manual)_time)?$", "", b["run_name"])
        runs.setdefault(name, []).append((b["sequence"], b["real_time"] * TO_MICROSECONDS[b["time_unit"]]))
    return {name: sorted(reps) for name, reps in runs.items()}


def median_time(reps):
    return statistics.median(t for _, t in reps)


def paired_ratio(numerator, denominator):
    """Median over the repetitions of denominator of numerator / denominator, each
    repetition paired with the numerator repetition that ran nearest to it, so
    that both saw the same moment of the machine's load."""
    sequences = [seq for seq, _ in numerator]
    ratios = []
    for seq, t in denominator:
        i = bisect.bisect_left(sequences, seq)
        near = min((j for j in (i - 1, i) if 0 <= j < len(numerator)), key=lambda j: abs(sequences[j] - seq))
        ratios.append(numerator[near][1] / t)
    return statistics.median(ratios)


def results(path, short):
    m = repetitions(path)
    reps = min(len(r) for r in m.values())
    print("| case | library (µs) | raw (µs) | speed ratio = raw / library (1.0 equal, higher is better) | target | met | note |")
    print("|---|---:|---:|---:|---:|---|---|")
    for label, lib, raw, target in ROWS:
        ratio = paired_ratio(m[raw], m[lib])
        note = ""
        if lib.startswith("scaling_") and lib != SCALING_BASE:
            growth = paired_ratio(m[lib], m[SCALING_BASE])
            flat = "-" if short else ("yes" if growth <= FLATNESS_LIMIT else "no")
            note = f"library time vs with 1 other: {growth:.3f} (flat within {FLATNESS_LIMIT}: {flat})"
        met = "-" if short else ("yes" if ratio >= target else "no")
        print(f"| {label} | {median_time(m[lib]):.2f} | {median_time(m[raw]):.2f} | {ratio:.3f} | {target:.2f} | {met} | {note} |")
    print()
    print(f"Times: medians of {reps} repetitions. Ratios: medians of the per-repetition ratios, each library"
          " repetition paired with the comparison repetition that ran nearest to it"
          + (" (short mode: figures not meaningful, no judgement)" if short else "") + ".")


def heartbeat(path):
    """The caller's loop around an event-loop handle (bench/heartbeat.cpp)."""
    h = json.loads(pathlib.Path(path).read_text())
    gap_met = "yes" if h["largest_gap_ms"] <= 20 else "no"
    p99_met = "yes" if h["dispatch_p99_us"] <= 50 else "no"
    print(f"Event loop, {h['seconds']:.0f} s: a 10 ms heartbeat through a scan poll of {h['scan_polls']} answers,"
          f" a {h['stall_ms'] / 1000:.1f} s stall with busy sockets and a call every 50 ms"
          f" ({h['failed_calls']} calls failed, as the stall makes them).")
    print()
    print("| heartbeat figure | value | goal | met |")
    print("|---|---:|---:|---|")
    print(f"| largest gap between 10 ms ticks | {h['largest_gap_ms']:.2f} ms | 20 ms | {gap_met} |")
    print(f"| vorn_async_dispatch p99 ({h['dispatches']} dispatches) | {h['dispatch_p99_us']:.2f} µs | 50 µs | {p99_met} |")
    print(f"| vorn_async_dispatch median / longest | {h['dispatch_p50_us']:.2f} / {h['dispatch_max_us']:.2f} µs | - | - |")


CAPTURE_GOAL_US = 25


def capture(path, short):
    """What vornctl capture adds to an exchange, beside a bare relay's floor,
    with the processes spread over the CPUs and all on one
    (bench/capture_overhead.cpp)."""
    c = json.loads(pathlib.Path(path).read_text())
    placements = (c["spread"], c["one_cpu"])

    def added(key):
        return [p[key] - p["straight_us"] for p in placements]

    def row(label, values, goal=None):
        cells = " | ".join(f"{v:.1f} µs" for v in values)
        met = "-" if goal is None or short else " / ".join("yes" if v <= goal else "no" for v in values)
        print(f"| {label} | {cells} | {'-' if goal is None else f'{goal} µs'} | {met} |")

    print(f"Capture relay: GET role round trips, medians of {c['rounds']} rounds of {c['exchanges_per_round']}"
          " exchanges, straight and through each relay in turn; the bare relay is the floor of any relay"
          " (another process in the path, one receive and one send each way)"
          + (" (short mode: figures not meaningful, no judgement)" if short else "") + ".")
    print()
    print("| per exchange | spread over the CPUs | all on one CPU | goal | met (spread / one CPU) |")
    print("|---|---:|---:|---:|---|")
    row("straight round trip", [p["straight_us"] for p in placements])
    row("added by vornctl capture (recording to a file)", added("relay_us"), CAPTURE_GOAL_US)
    row(f"added by vornctl capture, {c['other_clients']} other clients linked", added("crowded_relay_us"),
        CAPTURE_GOAL_US)
    row("added by the bare relay: the floor", added("bare_relay_us"))
    row("vornctl capture above the floor", [p["relay_us"] - p["bare_relay_us"] for p in placements])
    row("processor time of vornctl capture", [p["relay_cpu_us"] for p in placements])
    row("processor time of the bare relay", [p["bare_relay_cpu_us"] for p in placements])


IN_FLIGHT_GOAL = 3.0


def in_flight(path, short):
    """Calls per second with 1, 8 and 64 calls in flight, the library's
    event-loop handle beside an asynchronous D-Bus caller, spread over the
    CPUs and all on one (bench/calls_in_flight.cpp)."""
    c = json.loads(pathlib.Path(path).read_text())
    if "skipped" in c:
        print(f"Calls in flight beside D-Bus: skipped: {c['skipped']}.")
        return
    print(f"Calls in flight: {c['payload_bytes']} bytes each way, each answer sending the next call; medians of"
          f" {c['rounds']} rounds of {c['calls']} calls, the library's handle and the D-Bus caller alternating;"
          " ratio = library / D-Bus, the median of the per-round ratios"
          + (" (short mode: figures not meaningful, no judgement)" if short else "") + ".")
    print()
    print("| calls in flight | lanes | library, spread (calls/s) | D-Bus, spread | ratio, spread"
          " | library, one CPU | D-Bus, one CPU | ratio, one CPU | goal | met (spread / one CPU) |")
    print("|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|")
    for spread, one in zip(c["spread"], c["one_cpu"]):
        met = "-" if short else " / ".join("yes" if r["ratio"] >= IN_FLIGHT_GOAL else "no" for r in (spread, one))
        cells = " | ".join(f"{r['library_per_s']:.0f} | {r['dbus_per_s']:.0f} | {r['ratio']:.2f}" for r in (spread, one))
        print(f"| {spread['in_flight']} | {spread['lanes']} | {cells} | {IN_FLIGHT_GOAL:.0f} | {met} |")
    if any(r["lanes"] != r["lanes_asked"] for r in c["spread"]):
        asked = ", ".join(f"{r['lanes_asked']} at {r['in_flight']}" for r in c["spread"])
        print()
        print(f"The header has no vorn_async_set_lane_count: every row ran on the default lanes (asked: {asked}).")


def run(*cmd):
    return subprocess.run(cmd, check=True, capture_output=True, text=True).stdout


def map_names(map_file):
    text = re.sub(r"/\*.*?\*/", "", pathlib.Path(map_file).read_text(), flags=re.S)
    blocks = re.findall(r"global:(.*?)(?:local:|})", text, flags=re.S)
    return {name for block in blocks for name in re.findall(r"([A-Za-z_][A-Za-z0-9_]*)\s*;", block)}


def stack_frames(su_dir):
    """(bytes, function, qualifier) of every function in the -fstack-usage files."""
    frames = []
    for su in pathlib.Path(su_dir).rglob("*.su"):
        for line in su.read_text().splitlines():
            where, size, qualifier = line.rsplit("\t", 2)
            path, line_no, _, function = where.split(":", 3)
            match = re.search(r"([A-Za-z_][A-Za-z0-9_]*)\(", function)
            # gcc writes some variadic functions' names as a bare ")".
            name = match.group(1) if match else f"{pathlib.Path(path).name}:{line_no}"
            frames.append((int(size), name, qualifier))
    return frames


def stripped_size_and_needed(binary, tool_prefix=""):
    """Bytes of BINARY once stripped, and its NEEDED entries in readelf's order."""
    with tempfile.TemporaryDirectory() as tmp:
        stripped = pathlib.Path(tmp, "stripped")
        run(f"{tool_prefix}strip", "-o", str(stripped), binary)
        size = stripped.stat().st_size
    return size, re.findall(r"\(NEEDED\).*\[(.*)\]", run(f"{tool_prefix}readelf", "-d", binary))


# The library's budget on x86-64. The router's 32 KiB is taken on MIPS
# (.ci/mips); here 24-byte symbols and relocations and the RELRO segment's
# page step make the same code about a fifth larger.
X86_64_LIBRARY_BUDGET = 40 * 1024


def footprint(library, map_file, su_dir):
    size, needed = stripped_size_and_needed(library)
    # The version nodes are absolute symbols of their own (type A), not names.
    symbols = run("nm", "-D", "--defined-only", "--without-symbol-versions", library).split("\n")
    exported = {line.split()[-1] for line in symbols if line.strip() and line.split()[-2] != "A"}
    expected = map_names(map_file)
    frames = stack_frames(su_dir)
    exported_frames = [f for f in frames if f[1] in expected]
    top_exported = max(exported_frames) if exported_frames else (0, "-", "")
    top_any = max(frames) if frames else (0, "-", "")
    print("| footprint | value | limit |")
    print("|---|---|---|")
    print(f"| stripped shared library | {size} bytes ({size / 1024:.1f} KiB) | 40 KiB: {'met' if size <= X86_64_LIBRARY_BUDGET else 'missed'} |")
    print(f"| NEEDED | {', '.join(needed)} | libc only: {'met' if len(needed) == 1 and needed[0].startswith('libc.so') else 'missed'} |")
    match = "matches" if exported == expected else f"differs: extra {sorted(exported - expected)}, missing {sorted(expected - exported)}"
    print(f"| exported symbols | {len(exported)} | {match} src/vorn_interface.map ({len(expected)}) |")
    print(f"| largest stack frame of an exported function | {top_exported[0]} bytes ({top_exported[1]}, {top_exported[2]}) | - |")
    print(f"| largest stack frame of any library function | {top_any[0]} bytes ({top_any[1]}, {top_any[2]}) | - |")


def parse_limit(text):
    """NAME=BYTES:NEEDED,... as (NAME, (BYTES, {NEEDED...}))."""
    match = re.fullmatch(r"([^=]+)=(\d+):(.*)", text)
    if not match:
        raise argparse.ArgumentTypeError(f"not NAME=BYTES:NEEDED,...: {text!r}")
    return match.group(1), (int(match.group(2)), {n for n in match.group(3).split(",") if n})


def programs(argv):
    parser = argparse.ArgumentParser(prog="report.py programs")
    parser.add_argument("target", help="the first column, e.g. 'x86-64, Release'")
    parser.add_argument("--tool-prefix", default="", help="prefix of strip and readelf")
    parser.add_argument("--limit", type=parse_limit, action="append", default=[])
    parser.add_argument("files", nargs="+")
    args = parser.parse_args(argv)
    limits = dict(args.limit)
    checked = set()
    missed = False
    print("| target | program | stripped | NEEDED | limit |")
    print("|---|---|---:|---|---|")
    for file in args.files:
        name = pathlib.Path(file).name
        size, needed = stripped_size_and_needed(file, args.tool_prefix)
        verdict = "-"
        if name in limits:
            budget, wanted = limits[name]
            checked.add(name)
            faults = (["size"] if size > budget else []) + (["NEEDED"] if set(needed) != wanted else [])
            missed = missed or bool(faults)
            verdict = f"{budget} bytes; NEEDED {{{', '.join(sorted(wanted))}}}: " + \
                (f"missed ({', '.join(faults)})" if faults else "met")
        print(f"| {args.target} | {name} | {size} bytes ({size / 1024:.1f} KiB) | {', '.join(needed)} | {verdict} |")
    if limits.keys() - checked:
        sys.exit(f"report.py: --limit for no file given: {', '.join(sorted(limits.keys() - checked))}")
    if missed:
        sys.exit(1)


def main():
    if len(sys.argv) >= 3 and sys.argv[1] == "results":
        results(sys.argv[2], "--short" in sys.argv[3:])
    elif len(sys.argv) == 3 and sys.argv[1] == "heartbeat":
        heartbeat(sys.argv[2])
    elif len(sys.argv) >= 3 and sys.argv[1] == "capture":
        capture(sys.argv[2], "--short" in sys.argv[3:])
    elif len(sys.argv) >= 3 and sys.argv[1] == "in-flight":
        in_flight(sys.argv[2], "--short" in sys.argv[3:])
    elif len(sys.argv) == 5 and sys.argv[1] == "footprint":
        footprint(*sys.argv[2:])
    elif len(sys.argv) >= 3 and sys.argv[1] == "programs":
        programs(sys.argv[2:])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
