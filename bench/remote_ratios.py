#!/usr/bin/env python3
"""Runs bench_remote several times and prints each remote path against its
floors measured in the same run, as min / median / max over the runs.

usage: remote_ratios.py [--one-cpu] BUILD_DIR [RUNS]

Each run repeats every benchmark in random order (so that a change of the
machine's load falls on the remote paths and their floors alike) and takes
each one's median; the ratios are those of the medians of one run. Times
are per call (ns) or per array (ms); a ratio below 1 is faster than the
floor. The forwarded call's target is at most 0.7x the bare unary echo;
the upload's at least 0.9x the bare client stream's throughput (a time
ratio of at most 1/0.9).

--one-cpu runs the benchmark and both servers on the first CPU this
process may use: each round trip's wake-ups are then switches on one CPU,
not wake-ups of another (which on a virtual machine may cost more than the
whole call's work), so the figures show the work each path does.
"""

import json
import os
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))

# (remote benchmark, floor, what the ratio means)
RATIOS = [
    ("BM_RemoteCall", "BM_BareUnaryEcho", "forwarded call / bare unary echo (target <= 0.7)"),
    ("BM_RemoteCall", "BM_BareStreamPingPong", "forwarded call / bare stream ping-pong"),
    ("BM_RemoteCall", "BM_RawTcpPingPong", "forwarded call / raw TCP ping-pong"),
    ("BM_BareClientStream", "BM_RemoteUpload", "upload throughput / bare client stream's (target >= 0.9)"),
    ("BM_BareExchange", "BM_RemoteDownload", "download throughput / bare exchange's"),
]


def run_once(build, cpus):
    share = tempfile.NamedTemporaryFile("w", suffix=".dir", delete=False)
    share.write(os.path.join(os.path.abspath(build), "share") + "\n")
    share.close()
    # The simulated generator, for the upload made locally beside the remote one.
    env = dict(os.environ, LD_LIBRARY_PATH=f"{build}/simulator:{build}/standins/platform:{build}/lib")
    try:
        out = subprocess.run(
            [os.path.join(HERE, "..", "tests", "support", "with-fixed-files.sh"),
             f"/etc/velmora/share/share.dir={share.name}", "--",
             os.path.join(build, "bench", "bench_remote"), "--benchmark_min_time=0.2",
             "--benchmark_repetitions=7", "--benchmark_enable_random_interleaving=true",
             "--benchmark_report_aggregates_only=true", "--benchmark_format=json"],
            env=env, check=True, capture_output=True, text=True,
            preexec_fn=(lambda: os.sched_setaffinity(0, cpus)) if cpus else None).stdout
    finally:
        os.unlink(share.name)
    times = {}
    for b in json.loads(out)["benchmarks"]:
        if "error_occurred" in b:
            sys.exit(f"{b['name']}: {b.get('error_message')}")
        if b.get("aggregate_name") == "median":
            times[b["run_name"].split("/")[0]] = (b["real_time"], b["time_unit"])
    return times


def main(argv):
    args = argv[1:]
    cpus = None
    if args and args[0] == "--one-cpu":
        cpus = {min(os.sched_getaffinity(0))}
        args = args[1:]
    if len(args) not in (1, 2):
        sys.exit(__doc__)
    build, runs = args[0], int(args[1]) if len(args) == 2 else 5
    results = [run_once(build, cpus) for _ in range(runs)]
    print(f"{runs} runs (of each benchmark's median); min / median / max")
    for name in results[0]:
        values = [r[name][0] for r in results]
        print(f"  {name:24} {min(values):10.1f} {statistics.median(values):10.1f} {max(values):10.1f} "
              f"{results[0][name][1]}")
    for top, bottom, meaning in RATIOS:
        values = [r[top][0] / r[bottom][0] for r in results]
        print(f"  {meaning:58} {min(values):5.2f} {statistics.median(values):5.2f} {max(values):5.2f}")
    # The remote upload less the device's own share of it (the same upload
    # made locally): what the transport takes, against the bare stream.
    values = [r["BM_BareClientStream"][0] / (r["BM_RemoteUpload"][0] - r["BM_LocalUpload"][0]) for r in results]
    print(f"  {'upload transport throughput / bare client stream (remote - local)':58} "
          f"{min(values):5.2f} {statistics.median(values):5.2f} {max(values):5.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
