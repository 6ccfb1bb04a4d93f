#!/usr/bin/env python3
"""The /metrics endpoint under a real Prometheus: three processes, each
serving a distribution of its own, scraped as native histograms (protobuf)
and as classic buckets (text, and OpenMetrics); Prometheus's p99 over the sum of the three
agrees with velk's own merged p99, and its count with the total.

  prometheus_test.py --prometheus PATH --server PATH --dir DIR

Everything it starts is in a process group of its own, ended when the test
ends however it ends (its children also die with it: PR_SET_PDEATHSIG)."""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from prometheus_run import end_on_signals, prometheus, query, scalar, start, stop_all  # noqa: E402

SERIES = [("lognormal", 11, 30000), ("uniform", 12, 20000), ("bimodal", 13, 25000)]


def main():
    a = argparse.ArgumentParser()
    a.add_argument("--prometheus", required=True)
    a.add_argument("--server", required=True)
    a.add_argument("--dir", required=True)
    args = a.parse_args()
    os.makedirs(args.dir, exist_ok=True)
    work = tempfile.mkdtemp(prefix="prometheus_test.", dir=args.dir)
    end_on_signals()
    try:
        targets = []
        for dist, seed, count in SERIES:
            p = start([args.server, "serve", dist, str(seed), str(count)], stdin=subprocess.PIPE,
                      stdout=subprocess.PIPE, text=True)
            line = p.stdout.readline().split()
            assert line and line[0] == "port", "the server said %r" % line
            targets.append("127.0.0.1:" + line[1])
        truth = dict(l.split() for l in subprocess.run(
            [args.server, "truth"] + ["%s:%d:%d" % s for s in SERIES],
            check=True, capture_output=True, text=True).stdout.splitlines())
        total, velk_p99, exact_p99 = int(truth["count"]), float(truth["p99"]), float(truth["exact"])

        def ready(port):
            return (scalar(port, 'count(up == 1)') == 9 and
                    scalar(port, 'histogram_count(sum(app_request_seconds{job="native"}))') is not None and
                    scalar(port, 'sum(app_request_seconds_count{job="classic"})') is not None and
                    scalar(port, 'sum(app_request_seconds_count{job="openmetrics"})') is not None)

        port = prometheus(args.prometheus, work, [("native", targets, None), ("classic", targets, {"format": "text"}),
                                                  ("openmetrics", targets, {"format": "openmetrics"})], ready)

        failures = []
        native_count = scalar(port, 'histogram_count(sum(app_request_seconds{job="native"}))')
        classic_count = scalar(port, 'sum(app_request_seconds_count{job="classic"})')
        if native_count != total:
            failures.append("native histogram_count %s, the total %d" % (native_count, total))
        if classic_count != total:
            failures.append("classic _count %s, the total %d" % (classic_count, total))
        om_count = scalar(port, 'sum(app_request_seconds_count{job="openmetrics"})')
        if om_count != total:
            failures.append("OpenMetrics _count %s, the total %d" % (om_count, total))
        native_p99 = scalar(port, 'histogram_quantile(0.99, sum(app_request_seconds{job="native"}))')
        if abs(native_p99 - velk_p99) > velk_p99 / 100:
            failures.append("native p99 %.9f, velk's %.9f: more than 1%% apart" % (native_p99, velk_p99))
        classic_p99 = scalar(port, 'histogram_quantile(0.99, sum by (le) (app_request_seconds_bucket{job="classic"}))')
        les = sorted({float(r["metric"]["le"]) for r in query(port, 'app_request_seconds_bucket{job="classic"}')})
        upper = min(b for b in les if b >= exact_p99)
        lower = max([b for b in les if b < upper], default=0.0)
        if not (lower < classic_p99 <= upper):
            failures.append("classic p99 %.9f outside (%g, %g], the bucket of the true p99 %.9f" %
                            (classic_p99, lower, upper, exact_p99))
        print("total %d; velk p99 %.9f (exact %.9f); Prometheus native p99 %.9f, classic %.9f in (%g, %g]" %
              (total, velk_p99, exact_p99, native_p99, classic_p99, lower, upper))
        for f in failures:
            print("FAIL: " + f)
        return 1 if failures else 0
    finally:
        stop_all()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
