"""A real Prometheus for the tests, and the processes it scrapes: each
started in a process group of its own and ended, whatever ends the test,
by stop_all() (call it in a finally) or with the test's death (the servers
the tests start set PR_SET_PDEATHSIG; Prometheus is killed by group)."""
import json
import os
import signal
import socket
import subprocess
import sys
import time
import urllib.parse
import urllib.request

started = []


def start(argv, **kw):
    p = subprocess.Popen(argv, start_new_session=True, **kw)
    started.append(p)
    return p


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


def end_on_signals():
    """SIGTERM and SIGINT end the test through its finally blocks."""
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    signal.signal(signal.SIGINT, lambda *_: sys.exit(1))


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


def prometheus(binary, work, jobs, ready, timeout=60):
    """Starts Prometheus on 127.0.0.1 at a free port, its data in work,
    scraping every second: jobs is a list of (name, targets, params).
    Waits until ready(port) is true; answers the port, or raises with the
    end of Prometheus's log."""
    config = os.path.join(work, "prometheus.yml")
    with open(config, "w") as f:
        f.write("global:\n  scrape_interval: 1s\n  scrape_timeout: 1s\nscrape_configs:\n")
        for name, targets, params in jobs:
            f.write("  - job_name: %s\n" % name)
            if params:
                f.write("    params:\n")
                for k, v in params.items():
                    f.write("      %s: [%s]\n" % (k, v))
            f.write("    static_configs:\n      - targets: %s\n" % json.dumps(targets))
    log = os.path.join(work, "prometheus.log")
    for _ in range(3):  # another program may take the free port first
        port = free_port()
        p = start([binary, "--config.file=" + config, "--storage.tsdb.path=" + os.path.join(work, "data"),
                   "--web.listen-address=127.0.0.1:%d" % port, "--enable-feature=native-histograms"],
                  stdout=open(log, "w"), stderr=subprocess.STDOUT)
        deadline = time.time() + timeout
        while time.time() < deadline and p.poll() is None:
            try:
                if ready(port):
                    return port
            except (OSError, RuntimeError):
                pass
            time.sleep(0.3)
        if p.poll() is None:
            break
    with open(log) as f:
        raise AssertionError("Prometheus did not get ready:\n" + f.read()[-4000:])
