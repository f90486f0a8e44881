"""Runs every benchmark once, on demand, and prints one table: each figure, its reference, the
ratio, and the target it is held to.

usage: python3 bench/run_benchmarks.py [build-dir] [--runs N] [--skip-e2e]

The build must be configured with -DCMAKE_BUILD_TYPE=Release -DARBORA_BENCH=ON.
"""

import argparse
import json
import os
import subprocess
import sys

import e2e_bench

REPETITIONS = 3


def google_benchmark(build, name):
    """{benchmark: (real ms, cpu ms, items per second)} from medians of a few repetitions."""
    out = subprocess.run(
        [os.path.join(build, "bench", name), "--benchmark_format=json",
         f"--benchmark_repetitions={REPETITIONS}", "--benchmark_report_aggregates_only=true"],
        check=True, capture_output=True, text=True).stdout
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}
    figures = {}
    for run in json.loads(out)["benchmarks"]:
        if run.get("aggregate_name") != "median":
            continue
        unit = scale[run["time_unit"]]
        figures[run["run_name"]] = {"real": run["real_time"] * unit, "cpu": run["cpu_time"] * unit,
                                    "items": run.get("items_per_second")}
    return figures


class Table:
    def __init__(self):
        self.rows = []

    def add(self, figure, value, unit, reference_name, reference, target="", met=None):
        ratio = value / reference if reference else float("nan")
        self.rows.append((figure, f"{value:,.3f} {unit}", reference_name,
                          f"{reference:,.3f} {unit}", f"{ratio:.2f}", target,
                          "" if met is None else ("met" if met else "MISSED")))

    def print(self):
        head = ("figure", "value", "reference", "reference value", "ratio", "target", "")
        widths = [max(len(str(r[i])) for r in self.rows + [head]) for i in range(len(head))]
        line = lambda r: "  ".join(str(c).ljust(w) for c, w in zip(r, widths)).rstrip()
        print(line(head))
        print("  ".join("-" * w for w in widths))
        for row in self.rows:
            print(line(row))


def in_process_rows(build, table):
    content = google_benchmark(build, "content_server_bench")
    index = google_benchmark(build, "bundle_index_bench")
    messages = google_benchmark(build, "message_round_trip_bench")
    # CPU time: the machine is shared, and wall time counts other processes' turns.
    table.add("small-file request (2 KiB, bundle)", content["SmallFileRequest"]["cpu"] * 1e3,
              "us", "-", content["SmallFileRequest"]["cpu"] * 1e3)
    # The body is read out once, as the browser reads it: a host that copied the range first
    # would show about twice the memcpy.
    ranged = content["RangeRequest64MiB"]["cpu"]
    copy = content["Memcpy64MiB"]["cpu"]
    table.add("64 MiB range request (bundle)", ranged, "ms", "memcpy 64 MiB", copy,
              "no copy beyond the read (<= 1.2 x)", ranged <= 1.2 * copy)
    read = index["ReadIndex100k"]["cpu"]
    plain = index["PlainRead100k"]["cpu"]
    table.add("ReadIndex, 100,000 entries", read, "ms", "plain read of the bytes", plain,
              "< 50 ms and <= 10 x", read < 50 and read <= 10 * plain)
    table.add("page message round trip via Trellis", messages["ExtensionRoundTrip"]["cpu"] * 1e3,
              "us", "JSON parse + serialise", messages["PlainJsonRoundTrip"]["cpu"] * 1e3)


def e2e_rows(build, runs, table):
    figures = e2e_bench.run_all(build, runs)
    startup = figures["startup"]
    bare = startup["bare"]
    for source in ("bundle", "folder"):
        ours = startup[source]
        table.add(f"start to navigation ({source})", ours["navigation"], "ms",
                  "bare WebKitGTK", bare["navigation"])
        table.add(f"start to DOMContentLoaded ({source})", ours["dcl"], "ms", "bare WebKitGTK",
                  bare["dcl"], "<= 1.10 x", ours["dcl"] <= 1.10 * bare["dcl"])
        table.add(f"start to DOMContentLoaded ({source})", ours["dcl"], "ms",
                  "bare, sandboxed", startup["bare sandboxed"]["dcl"])
        table.add(f"start to last of 1,000 assets ({source})", ours["last"], "ms",
                  "bare WebKitGTK", bare["last"])
    throughput = figures["throughput"]
    for source in ("bundle", "folder"):
        table.add(f"fetch 256 MiB ({source})", throughput[source], "MiB/s", "bare file://",
                  throughput["bare"], ">= 0.8 x" if source == "bundle" else "",
                  throughput[source] >= 0.8 * throughput["bare"] if source == "bundle" else None)
        table.add(f"fetch 256 MiB ({source})", throughput[source], "MiB/s",
                  "bare custom scheme", throughput["bare scheme"])
    for kind, settle in figures["settle"].items():
        direct = kind.startswith("direct")
        table.add(f"web process 10 s after a dropped burst ({kind})", settle["settled"], "MiB",
                  "before the burst", settle["before"], "<= 1.2 x" if direct else "",
                  settle["settled"] <= 1.2 * settle["before"] if direct else None)
    trips = figures["round_trips"]
    table.add("page-plug-in-page round trips", trips["arbora"], "/s", "bare script handler",
              trips["bare"])
    memory = figures["memory"]
    bare_rss = memory["bare"]["VmRSS"]
    for bundle in ("none", "1 GiB"):
        rss = memory[bundle]["VmRSS"]
        table.add(f"resident memory, bundle {bundle}", rss, "MiB", "bare WebKitGTK", bare_rss,
                  "<= bare + 10 MiB", rss <= bare_rss + 10)
        table.add(f"  of which file-backed, bundle {bundle}", memory[bundle]["RssFile"], "MiB",
                  "bare WebKitGTK", memory["bare"]["RssFile"])
    table.add("resident memory, 1 GiB bundle vs none", memory["1 GiB"]["VmRSS"], "MiB",
              "no bundle", memory["none"]["VmRSS"], "same (+/- 2 MiB)",
              abs(memory["1 GiB"]["VmRSS"] - memory["none"]["VmRSS"]) <= 2)
    handle_rows(figures["handles"], table)
    xhr_rows(figures["xhr"], table)


def xhr_rows(xhr, table):
    for size, kinds in xhr.items():
        bare = kinds["xhr bare"]["MiB/s"]
        for source in ("bundle", "folder"):
            ours = kinds[f"xhr direct {source}"]["MiB/s"]
            table.add(f"XHR arraybuffer {size} ({source})", ours, "MiB/s", "XHR on bare file://",
                      bare, ">= 1.0 x", ours >= bare)
            table.add(f"XHR arraybuffer {size} ({source})", ours, "MiB/s", "direct fetch",
                      kinds[f"fetch direct {source}"]["MiB/s"])
            table.add(f"XHR arraybuffer {size} ({source})", ours, "MiB/s", "XHR, scheme path",
                      kinds[f"xhr scheme {source}"]["MiB/s"])


def handle_rows(handles, table):
    write = "write 256 MiB, createWritable"
    read = "read 256 MiB, getFile().stream()"
    table.add(write, handles["write"], "MiB/s", "cp", handles["cp"])
    table.add(write, handles["write"], "MiB/s", "cp + fsync", handles["cp + fsync"])
    table.add(read, handles["read"], "MiB/s", "cp", handles["cp"])
    table.add(read, handles["read"], "MiB/s", "plain read", handles["plain read"])
    table.add("getFileHandle round trip", handles["getFileHandle"], "us",
              "page-plug-in-page round trip", handles["echo"])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default="build-bench")
    parser.add_argument("--runs", type=int, default=3, help="runs of each end-to-end figure")
    parser.add_argument("--skip-e2e", action="store_true")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    table = Table()
    in_process_rows(build, table)
    if not args.skip_e2e:
        e2e_rows(build, args.runs, table)
    table.print()
    return 0


if __name__ == "__main__":
    sys.exit(main())
