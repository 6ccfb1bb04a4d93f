#!/usr/bin/env python3
"""The README's service example, compiled from the README's own text, runs
and is scraped by a real Prometheus: its request counts reach Prometheus,
and its interval log reads back through velk hist with at least as many
requests as Prometheus saw.

  service_test.py --prometheus PATH --service PATH --velk PATH --dir DIR"""
import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from prometheus_run import end_on_signals, prometheus, scalar, start, stop_all  # noqa: E402


def main():
    a = argparse.ArgumentParser()
    a.add_argument("--prometheus", required=True)
    a.add_argument("--service", required=True)
    a.add_argument("--velk", required=True)
    a.add_argument("--dir", required=True)
    args = a.parse_args()
    os.makedirs(args.dir, exist_ok=True)
    work = tempfile.mkdtemp(prefix="readme_service.", dir=args.dir)
    end_on_signals()
    failures = []
    try:
        log = os.path.join(work, "service.hlog")
        service = start([args.service, log], stdout=subprocess.PIPE, text=True)
        line = service.stdout.readline()
        assert line.startswith("serving http://127.0.0.1:"), "the service said %r" % line
        target = line.split("//")[1].split("/")[0]

        def ready(port):
            n = scalar(port, 'histogram_count(sum(service_request_seconds))')
            return n is not None and n > 0

        port = prometheus(args.prometheus, work, [("service", [target], None)], ready)
        seen = scalar(port, 'histogram_count(sum(service_request_seconds))')
        p99 = scalar(port, 'histogram_quantile(0.99, sum(service_request_seconds))')

        service.send_signal(signal.SIGTERM)
        if service.wait(timeout=20) != 0:
            failures.append("the service exited %d on SIGTERM" % service.returncode)
        summary = subprocess.run([args.velk, "hist", "--summary", log], capture_output=True, text=True)
        intervals = subprocess.run([args.velk, "hist", "--intervals", log], capture_output=True, text=True)
        if summary.returncode != 0 or intervals.returncode != 0:
            failures.append("velk hist of the log: %s%s" % (summary.stderr, intervals.stderr))
        else:
            logged = int(summary.stdout.split()[0].split("=")[1])
            if logged < seen:
                failures.append("the log holds %d requests, Prometheus saw %d" % (logged, seen))
            if not intervals.stdout.strip():
                failures.append("no interval in the log")
            print("Prometheus saw %d requests (p99 %.6f s); the log holds %d in %d intervals" %
                  (seen, p99, logged, len(intervals.stdout.splitlines())))
        if not 0.0019 < p99 < 0.0035:
            failures.append("p99 %s, not near 2 ms" % p99)
    finally:
        stop_all()
        shutil.rmtree(work, ignore_errors=True)
    for f in failures:
        print("FAIL: " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
