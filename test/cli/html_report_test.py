#!/usr/bin/env python3
"""velk time's HTML report in a real browser and through an HTML checker.

The real velk binary writes three pages: two commands (saved as a
baseline), a parameter scan, and the two commands again against that
baseline, one of them a command line that holds a script element.  Each
page is loaded by headless Chromium, whose DOM after load must hold every
part the report promises and whose console must stay silent, and whose
screenshot must show a drawing, not a blank page; tidy must find nothing
to say about it.

    html_report_test.py --velk VELK --chromium CHROMIUM --tidy TIDY --dir DIR
    html_report_test.py --chromium CHROMIUM --console-only PAGE

The second form runs only the console check on a page, to show by hand
that it catches a page whose script throws.
"""

import argparse
import collections
import concurrent.futures
import html.parser
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

# A command's word that is markup: the page must show it as text.
ATTACK = "<script>alert(1)</script>"


class Element:
    def __init__(self, tag, attrs, parent):
        self.tag = tag
        self.attrs = dict(attrs)
        self.parent = parent
        self.children = []
        self.text = ""

    def classes(self):
        return (self.attrs.get("class") or "").split()

    def walk(self):
        yield self
        for c in self.children:
            yield from c.walk()

    def find_all(self, tag, cls=None):
        return [e for e in self.walk() if e.tag == tag and (cls is None or cls in e.classes())]

    def all_text(self):
        return self.text + "".join(c.all_text() for c in self.children)


class Tree(html.parser.HTMLParser):
    """The DOM as Chromium serialised it, enough to query by tag and class."""

    VOID = {"meta", "link", "br", "img", "input", "hr", "source", "col", "area", "base", "wbr"}

    def __init__(self, text):
        super().__init__(convert_charrefs=True)
        self.root = Element("#document", [], None)
        self.at = self.root
        self.feed(text)
        self.close()

    def handle_starttag(self, tag, attrs):
        e = Element(tag, attrs, self.at)
        self.at.children.append(e)
        if tag not in self.VOID:
            self.at = e

    def handle_startendtag(self, tag, attrs):
        self.at.children.append(Element(tag, attrs, self.at))

    def handle_endtag(self, tag):
        e = self.at
        while e is not None and e.tag != tag:
            e = e.parent
        if e is not None and e.parent is not None:
            self.at = e.parent

    def handle_data(self, data):
        # Text after a child belongs to the parent too; order does not matter here.
        self.at.text += data


def chromium(browser, page, work, *action):
    """Chromium's stdout and stderr for headless actions on page."""
    profile = tempfile.mkdtemp(prefix="profile.", dir=work)
    try:
        done = subprocess.run(
            [browser, "--headless", "--no-sandbox", "--disable-gpu", "--enable-logging=stderr", "--v=0",
             "--user-data-dir=" + profile, "--no-first-run", *action, "file://" + os.path.abspath(page)],
            capture_output=True, text=True, timeout=120)
    finally:
        shutil.rmtree(profile, ignore_errors=True)
    if done.returncode != 0:
        raise AssertionError(f"chromium {action} {page} exited {done.returncode}: {done.stderr[-2000:]}")
    return done.stdout, done.stderr


def console_errors(log):
    """Lines in which the page's console said something or a script threw."""
    return [line for line in log.splitlines() if ":CONSOLE" in line or "Uncaught" in line]


def png_pixels(path):
    """The distinct colours of an 8-bit RGB or RGBA PNG and how often the
    commonest one occurs, out of how many pixels."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", f"{path} is not a PNG"
    at, idat = 8, b""
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    assert depth == 8 and colour in (2, 6) and interlace == 0, f"{path}: depth {depth} colour {colour}"
    bpp = 3 if colour == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * bpp
    # Every other byte, so that sums of two bytes carry into a byte that is
    # masked off: "up" rows, most of a screenshot, added as whole integers.
    even = int.from_bytes(b"\x00\xff" * ((stride + 1) // 2), "big") >> (8 * ((stride + 1) // 2 * 2 - stride))
    odd = even << 8
    previous = bytearray(stride)
    counts = collections.Counter()
    for y in range(height):
        kind = raw[y * (stride + 1)]
        row = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        if kind == 2:
            a, b = int.from_bytes(row, "big"), int.from_bytes(previous, "big")
            total = (((a & even) + (b & even)) & even) | (((a & odd) + (b & odd)) & odd)
            row = bytearray(total.to_bytes(stride, "big"))
        elif kind != 0:
            for i in range(stride):
                left = row[i - bpp] if i >= bpp else 0
                up = previous[i]
                corner = previous[i - bpp] if i >= bpp else 0
                if kind == 1:
                    row[i] = (row[i] + left) & 255
                elif kind == 3:
                    row[i] = (row[i] + (left + up) // 2) & 255
                elif kind == 4:
                    p = left + up - corner
                    pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                    row[i] = (row[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        counts.update(zip(row[0::bpp], row[1::bpp], row[2::bpp]))
        previous = row
    return len(counts), max(counts.values()), width * height


def velk(binary, work, *args, statuses=(0,)):
    done = subprocess.run([binary, "time", *args], cwd=work, capture_output=True, text=True, timeout=120)
    if done.returncode not in statuses:
        raise AssertionError(f"velk time {args} exited {done.returncode}: {done.stderr}")


def check_dom(name, dom, expect):
    tree = Tree(dom).root
    problems = []

    def want(ok, what):
        if not ok:
            problems.append(f"{name}: {what}")

    html_el = tree.find_all("html")
    want(html_el and html_el[0].attrs.get("lang") == "en", "no <html lang=en>")
    want(tree.find_all("title") and tree.find_all("title")[0].all_text().startswith("velk time"), "no title")
    want(not tree.find_all("script"), "a script element in the page")
    sections = tree.find_all("section", "command")
    want(len(sections) == expect["commands"], f"{len(sections)} command sections, not {expect['commands']}")
    for i, s in enumerate(sections):
        want(s.attrs.get("data-command") == str(i), f"section {i} has data-command {s.attrs.get('data-command')}")
        for plot in ("box-plot", "histogram", "series"):
            svgs = s.find_all("svg", plot)
            want(len(svgs) == 1, f"section {i}: {len(svgs)} svg.{plot}")
            for svg in svgs:
                want(svg.attrs.get("role") == "img", f"section {i}: svg.{plot} without role=img")
                want(svg.children and svg.children[0].tag == "title" and svg.children[0].all_text().strip(),
                     f"section {i}: svg.{plot} without a title first")
    verdict = tree.find_all("table", "verdict")
    want(len(verdict) == 1, "no table.verdict")
    if verdict:
        rows = [r for b in verdict[0].find_all("tbody") for r in b.find_all("tr")]
        want(len(rows) == expect["commands"] - 1, f"{len(rows)} verdict rows for {expect['commands']} commands")
    scans = tree.find_all("svg", "scan")
    want(len(scans) == (1 if expect.get("scan") else 0), f"{len(scans)} svg.scan")
    if expect.get("scan") and scans:
        want(scans[0].find_all("path", "band"), "svg.scan without path.band")
    baseline = tree.find_all("table", "baseline")
    want(len(baseline) == (1 if expect.get("baseline") else 0), f"{len(baseline)} table.baseline")
    if expect.get("baseline") and baseline:
        rows = [r for b in baseline[0].find_all("tbody") for r in b.find_all("tr")]
        want(len(rows) == expect["commands"], f"{len(rows)} baseline rows")
        # A command with an entry of its name in the baseline has it drawn
        # beside its own box plot; one without has a row saying so.
        matched = [r for r in rows if "data-command" in r.attrs]
        want(len(matched) >= 1, "no command matched its baseline")
        want(len(tree.find_all("g", "baseline")) == len(matched), "the baseline not drawn beside each command it has")
        # Its figures beside the baseline's, a pair of rows for each of real,
        # user and sys time, in the section of each command it has.
        for r in matched:
            section = [s for s in sections if s.attrs.get("data-command") == r.attrs.get("data-command")]
            against = section[0].find_all("table", "against") if section else []
            want(len(against) == 1, f"section {r.attrs.get('data-command')}: {len(against)} table.against")
            for t in against:
                sides = [x.attrs.get("class") for b in t.find_all("tbody") for x in b.find_all("tr")]
                want(sides == ["series", "baseline"] * 3, f"table.against rows {sides}")
        want(len(tree.find_all("table", "against")) == len(matched), "a table.against for a command not compared")
    if expect.get("text"):
        want(expect["text"] in tree.all_text(), f"the text {expect['text']!r} not shown as text")
    return problems


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--velk")
    ap.add_argument("--chromium", required=True)
    ap.add_argument("--tidy")
    ap.add_argument("--dir")
    ap.add_argument("--console-only")
    a = ap.parse_args()
    a.velk = a.velk and os.path.abspath(a.velk)

    if a.console_only:
        work = tempfile.mkdtemp(prefix="velk-html-console.")
        try:
            _, log = chromium(a.chromium, a.console_only, work, "--dump-dom")
        finally:
            shutil.rmtree(work, ignore_errors=True)
        errors = console_errors(log)
        print("\n".join(errors) or "the console is silent")
        return 1 if errors else 0

    os.makedirs(a.dir, exist_ok=True)
    work = tempfile.mkdtemp(prefix="velk-html.", dir=a.dir)
    velk(a.velk, work, "-r", "5", "--save-baseline", "base.json", "--export-html", "two.html",
         "--", "sleep", "0.01", ":::", "sleep", "0.02")
    velk(a.velk, work, "--parameter-scan", "n", "1", "3", "-r", "3", "--export-html", "scan.html",
         "--", "sleep", "0.00{n}")
    # Against a baseline: exit 3 or 4 when slower or undecided, which is not
    # what is tested here.
    velk(a.velk, work, "-r", "5", "--compare-baseline", "base.json", "--export-html", "baseline.html",
         "--", "sleep", "0.01", ":::", "echo", ATTACK, statuses=(0, 3, 4))
    pages = {
        "two.html": {"commands": 2},
        "scan.html": {"commands": 3, "scan": True},
        "baseline.html": {"commands": 2, "baseline": True, "text": ATTACK},
    }

    problems = []
    for page in pages:
        done = subprocess.run([a.tidy, "-q", "-e", os.path.join(work, page)], capture_output=True, text=True)
        # 1 is warnings, 2 errors: the page is to have neither.
        if done.returncode != 0:
            problems.append(f"{page}: tidy exited {done.returncode}:\n{done.stderr}")

    # One browser a page, both at once: the DOM after load and a screenshot.
    with concurrent.futures.ThreadPoolExecutor(max_workers=len(pages)) as pool:
        jobs = {page: pool.submit(chromium, a.chromium, os.path.join(work, page), work, "--dump-dom",
                                  "--screenshot=" + os.path.join(work, page) + ".png", "--window-size=1200,1600")
                for page in pages}
        for page, job in jobs.items():
            dom, log = job.result()
            problems += [f"{page}: console: {line}" for line in console_errors(log)]
            problems += check_dom(page, dom, pages[page])
            colours, commonest, pixels = png_pixels(os.path.join(work, page) + ".png")
            # A blank or single-colour page has one or two; text and plots in
            # antialiased colours have hundreds.
            if colours < 16 or commonest > 0.995 * pixels:
                problems.append(f"{page}: the screenshot has {colours} colours, the commonest on "
                                f"{commonest} of {pixels} pixels")

    for p in problems:
        print(p, file=sys.stderr)
    if not problems:
        shutil.rmtree(work, ignore_errors=True)
        print(f"{len(pages)} pages: DOM, console, screenshot and tidy as they should be")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
