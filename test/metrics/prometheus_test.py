#!/usr/bin/env python3
"""The /metrics endpoint under a real Prometheus: three processes, each
serving a distribution of its own, scraped as native histograms (protobuf)
and as classic buckets (text); Prometheus's p99 over the sum of the three
agrees with velk's own merged p99, and its count with the total.

  prometheus_test.py --prometheus PATH --server PATH --dir DIR

Everything it starts is in a process group of its own, ended when the test
ends however it ends (its children also die with it: PR_SET_PDEATHSIG)."""
import argparse
import json
import math
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.parse
import urllib.request

SERIES = [("lognormal", 11, 30000), ("uniform", 12, 20000), ("bimodal", 13, 25000)]
started = []


def stop_all():
    for p in started:
        try:
            os.killpg(p.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    for p in started:
        try:
            p.wait(timeout=10)
        except subprocess.TimeoutExpired:
            pass


def start(argv, **kw):
    p = subprocess.Popen(argv, start_new_session=True, **kw)
    started.append(p)
    return p


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def query(port, expr):
    url = "http://127.0.0.1:%d/api/v1/query?%s" % (port, urllib.parse.urlencode({"query": expr}))
    with urllib.request.urlopen(url, timeout=5) as r:
        body = json.load(r)
    if body["status"] != "success":
        raise RuntimeError("%s: %s" % (expr, body))
    return body["data"]["result"]


def scalar(port, expr):
    r = query(port, expr)
    return float(r[0]["value"][1]) if r else None


def main():
    a = argparse.ArgumentParser()
    a.add_argument("--prometheus", required=True)
    a.add_argument("--server", required=True)
    a.add_argument("--dir", required=True)
    args = a.parse_args()
    os.makedirs(args.dir, exist_ok=True)
    work = tempfile.mkdtemp(prefix="prometheus_test.", dir=args.dir)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    signal.signal(signal.SIGINT, lambda *_: sys.exit(1))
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

        config = os.path.join(work, "prometheus.yml")
        with open(config, "w") as f:
            f.write("global:\n  scrape_interval: 1s\n  scrape_timeout: 1s\nscrape_configs:\n")
            f.write("  - job_name: native\n    static_configs:\n      - targets: %s\n" % json.dumps(targets))
            f.write("  - job_name: classic\n    params:\n      format: [text]\n"
                    "    static_configs:\n      - targets: %s\n" % json.dumps(targets))
        for attempt in range(3):
            port = free_port()
            prom = start([args.prometheus, "--config.file=" + config, "--storage.tsdb.path=" + os.path.join(work, "data"),
                          "--web.listen-address=127.0.0.1:%d" % port, "--enable-feature=native-histograms"],
                         stdout=open(os.path.join(work, "prometheus.log"), "w"), stderr=subprocess.STDOUT)
            deadline = time.time() + 60
            ready = False
            while time.time() < deadline and prom.poll() is None:
                try:
                    up = scalar(port, 'count(up == 1)')
                    native = scalar(port, 'histogram_count(sum(app_request_seconds{job="native"}))')
                    classic = scalar(port, 'sum(app_request_seconds_count{job="classic"})')
                    if up == 6 and native is not None and classic is not None:
                        ready = True
                        break
                except (OSError, RuntimeError):
                    pass
                time.sleep(0.3)
            if ready or prom.poll() is None:
                break
        if not ready:
            print(open(os.path.join(work, "prometheus.log")).read()[-4000:])
            raise AssertionError("Prometheus did not scrape the three endpoints")

        failures = []
        native_count = scalar(port, 'histogram_count(sum(app_request_seconds{job="native"}))')
        classic_count = scalar(port, 'sum(app_request_seconds_count{job="classic"})')
        if native_count != total:
            failures.append("native histogram_count %s, the total %d" % (native_count, total))
        if classic_count != total:
            failures.append("classic _count %s, the total %d" % (classic_count, total))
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
