#!/usr/bin/python3
"""web/page_test.py: the page, used as a person would, in headless Chromium.

Serves build-web/site/ on 127.0.0.1, opens it in Debian's Chromium (driven by
Debian's python3-selenium and chromium-driver), and for each case of the table
below chooses the tape (with the file picker, or dropped on the page), the two
kinds and whether it loads itself, presses Convert and takes the download. Every case is also converted by
the native build (build/morvane) from a copy of the same tape under the same
names, and the page must match it: the same bytes downloaded, the same lines
shown (the banner left out), the errors shown as errors, and no download after
a failure. The expected status and message of each tape come from the table
(for the corpus, from its expected-tape.tsv), so a fault
shared by both builds fails too.

Besides the table: every control has a label; "Loads itself" follows the
kinds picked (ticked for wav, not for the others, never for a raw file); a
long WAV converts while the
page keeps answering (timer ticks keep coming during the conversion); the
loader's TAP, binary and WAV download as the native build makes them, and the
instructions the page's introduction links to are on it; the page
loads or offers exactly the files in the site folder. Writes a screenshot of
the page after the sample became a WAV that loads itself.

    /usr/bin/python3 web/page_test.py [--site build-web/site] [--morvane build/morvane]
        [--loader build/loader] [--corpus ../shared/corpus] [--screenshot build-web/page.png]

Exit status 0 when every case passed; each failure names the tape and kinds.
"""
import argparse
import functools
import http.server
import os
import random
import shutil
import struct
import subprocess
import sys
import threading
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OK = 0
BANNER_LINES = 3  # two lines and an empty one, before anything else
EXTENSIONS = {"csw": "csw", "tzxgen": "tzx", "tzxcsw": "tzx", "wav": "wav"}
OUTPUT_KINDS = ("wav", "csw", "tzxgen", "tzxcsw")  # as the page lists them


class Case:
    """One conversion: `tape` read as `from_kind` into `to_kind`, loading itself
    if `boot` ("Loads itself" ticked); `status` and `message` (on standard
    error) as expected; chosen by "picker" or "drop"."""

    def __init__(self, tape, from_kind, to_kind, status, message="", how="picker", why="",
                 boot=False):
        self.tape, self.from_kind, self.to_kind = tape, from_kind, to_kind
        self.status, self.message, self.how, self.why = status, message, how, why
        self.boot = boot

    def __str__(self):
        return (f"{self.tape} -from {self.from_kind} -to {self.to_kind}"
                + (" -boot" if self.boot else ""))

    def output_name(self):
        stem, dot, _ = self.tape.rpartition(".")
        return f"{stem if dot and stem else self.tape}-8b10b.{EXTENSIONS[self.to_kind]}"


# Tapes the test makes in its scratch folder: name -> bytes.
def made_tapes(sample):
    # Four blocks of 65535 bytes, as a TAP file: a WAV of about 29 MB, long
    # enough to convert that a page doing it on its own thread would stop
    # answering for a while.
    rng = random.Random(8)
    long_tap = b""
    for _ in range(4):
        block = b"\xff" + rng.randbytes(65533)
        checksum = 0
        for byte in block:
            checksum ^= byte
        long_tap += struct.pack("<H", 65535) + block + bytes([checksum])
    # The sample's blocks as a TAP file, and a block without a header after
    # them: a tape -boot refuses.
    sample_tap = b""
    at = 10
    while at < len(sample):
        length = struct.unpack_from("<H", sample, at + 3)[0]
        sample_tap += struct.pack("<H", length) + sample[at + 5:at + 5 + length]
        at += 5 + length
    return {
        "hello-cut.tzx": sample[:30],  # cut inside the first block's bytes
        "too-big.bin": bytes(65536),
        "long.tap": long_tap,
        "headerless.tap": sample_tap + struct.pack("<H", 4) + b"\xff\x01\x02\xfc",
    }


FIXED_CASES = (
    [Case("hello.tzx", "tape", kind, OK, boot=True, why="the sample as the page opens, loading itself")
     for kind in OUTPUT_KINDS]
    + [Case("hello.tzx", "tape", kind, OK, why="the sample, the page's preselected reading")
       for kind in OUTPUT_KINDS]
    + [Case("hello.tzx", "tzx", kind, OK, why="the sample read as plain data blocks")
       for kind in OUTPUT_KINDS]
    + [Case("hello.tzx", "bin", kind, OK, why="the sample taken whole as one block")
       for kind in OUTPUT_KINDS]
    + [
        Case("hello.tzx", "tape", "csw", OK, how="drop", why="a tape dropped on the page"),
        Case("hello-cut.tzx", "tzx", "wav", 1, "Unexpected end of input file",
             why="a refused tape, with or without the corpus"),
        Case("too-big.bin", "bin", "csw", 2, "Input file is too big, must be <65536 bytes",
             why="status 2 is a failure too"),
        Case("long.tap", "tape", "wav", OK, how="watched",
             why="a long WAV, converted while the page keeps answering"),
    ]
    + [Case("headerless.tap", "tape", "wav", 1,
            "Cannot boot: data block 3 (flag 0xFF, 2 bytes) has no header: the tape's machine "
            "code loads it", boot=True, why="a tape that cannot load itself")])


def corpus_cases(corpus):
    """Every tape of expected-tape.tsv read as `tape`, the page's own reading,
    each into every output kind: every tape that converts, and the refused
    ones with their messages. The page passes the reading to the converter as
    it passes any other; the `tzx` reading of the corpus is the native
    suite's."""
    cases = []
    for table, from_kind in (("expected-tape.tsv", "tape"),):
        with open(os.path.join(corpus, table), encoding="utf-8") as f:
            header = f.readline().rstrip("\n").split("\t")
            for line in f:
                row = dict(zip(header, line.rstrip("\n").split("\t")))
                for kind in OUTPUT_KINDS:
                    cases.append(Case(row["file"], from_kind, kind, int(row["status"]),
                                      row.get("message", ""), why=f"corpus, {table}"))
    return cases


class Site(http.server.ThreadingHTTPServer):
    """The site folder on 127.0.0.1, with a record of every path asked for."""

    def __init__(self, folder):
        self.requested = set()
        outer = self

        class Handler(http.server.SimpleHTTPRequestHandler):
            def log_message(self, *args):
                outer.requested.add(self.path.split("?")[0])

        super().__init__(("127.0.0.1", 0), functools.partial(Handler, directory=folder))
        threading.Thread(target=self.serve_forever, daemon=True).start()

    def url(self):
        return f"http://127.0.0.1:{self.server_address[1]}/"


def start_browser(profile, downloads):
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    # Headless, as root, and with no background connections to a network
    # that is not there.
    for arg in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-quic",
                "--no-first-run", "--disable-background-networking",
                "--disable-component-update", "--disable-sync", "--window-size=900,1200",
                f"--user-data-dir={profile}"):
        options.add_argument(arg)
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    # Where headless Chromium saves a download: told through DevTools, which
    # is enough here without any download preference.
    driver.execute_cdp_cmd("Browser.setDownloadBehavior",
                           {"behavior": "allow", "downloadPath": downloads})
    return driver


# Installed once in the page: each conversion's start and end (the section's
# aria-busy going up and down) and the ticks of a 10 ms timer, all on the
# page's clock.
WATCH_PAGE = """
window.runs = [];
window.ticks = [];
setInterval(() => ticks.push(performance.now()), 10);
const run = document.querySelector('#run');
new MutationObserver((changes) => {
  const now = performance.now();
  for (const change of changes) {  // both, if a run ends in the task that began it
    if (change.oldValue !== 'true') runs.push({start: now, end: null});
    else runs[runs.length - 1].end = now;
  }
}).observe(run, {attributes: true, attributeFilter: ['aria-busy'], attributeOldValue: true});
"""

DROP_FILE = """
const [source] = arguments;
const dropped = new DataTransfer();
dropped.items.add(source.files[0]);
document.body.dispatchEvent(new DragEvent('drop', {bubbles: true, cancelable: true,
                                                   dataTransfer: dropped}));
source.remove();
"""

PAGE_LINES = """
return [...document.querySelectorAll('#lines li')].map(li => [li.className, li.textContent]);
"""

UNLABELLED = """
return [...document.querySelectorAll('input, select, textarea, button, audio')]
  .filter(c => !(c.labels && c.labels.length) && !c.getAttribute('aria-label')
               && !(c.tagName === 'BUTTON' && c.textContent.trim()))
  .map(c => c.outerHTML);
"""


def wait_for(what, check, seconds=60):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        value = check()
        if value:
            return value
        time.sleep(0.02)
    raise AssertionError(f"timed out waiting for {what}")


def run_native(morvane, tapes, case, folder):
    """Converts a copy of the tape in a folder of its own, under the same names
    the page uses, so the lines printed are the same."""
    os.makedirs(folder)
    shutil.copy(os.path.join(tapes, case.tape), folder)
    started = time.perf_counter()
    boot = ["-boot"] if case.boot else []
    done = subprocess.run([morvane, "-from", case.from_kind, "-to", case.to_kind, *boot,
                           case.tape, case.output_name()],
                          cwd=folder, capture_output=True, text=True)
    seconds = time.perf_counter() - started
    output_path = os.path.join(folder, case.output_name())
    output = open(output_path, "rb").read() if done.returncode == OK else None
    return done, output, seconds


def choose_tape(driver, path, how):
    # Nothing left chosen from the case before, so the tape is this case's.
    driver.execute_script("document.querySelector('#tape').value = ''")
    if how == "drop":
        source = driver.execute_script(
            "const s = document.createElement('input'); s.type = 'file'; s.hidden = true;"
            "document.body.append(s); return s;")
        source.send_keys(path)
        driver.execute_script(DROP_FILE, source)
    else:
        driver.find_element(By.ID, "tape").send_keys(path)


def convert_in_page(driver, path, case):
    """Returns the lines shown ([class, text]), the download link if one is
    offered, the run's start and end, and the timer ticks between them."""
    choose_tape(driver, path, case.how)
    chosen = driver.execute_script("return document.querySelector('#tape').files[0]?.name")
    if chosen != case.tape:
        raise AssertionError(f"the page took {chosen!r} as the tape, not {case.tape!r}")
    driver.find_element(By.CSS_SELECTOR, f"input[name=from][value={case.from_kind}]").click()
    driver.find_element(By.CSS_SELECTOR, f"input[name=to][value={case.to_kind}]").click()
    boot = driver.find_element(By.ID, "boot")
    if boot.is_enabled() and boot.is_selected() != case.boot:
        boot.click()
    runs_before = driver.execute_script("return runs.length")
    driver.find_element(By.CSS_SELECTOR, "#convert button").click()
    run = wait_for("the conversion to end", lambda: driver.execute_script(
        "return runs.length > arguments[0] && runs[runs.length - 1].end !== null"
        " && runs[runs.length - 1]", runs_before))
    ticks = driver.execute_script("return ticks.filter(t => t >= arguments[0] && t <= arguments[1])",
                                  run["start"], run["end"])
    lines = driver.execute_script(PAGE_LINES)
    link = driver.find_element(By.ID, "download")
    shown = link.is_displayed() and link.get_attribute("href")
    return lines, (link if shown else None), run, ticks


def check_watch(run, ticks):
    """The page answered all through the conversion: its longest silence, edges
    included, is under half the conversion's time. On the page's own thread the
    conversion itself would be one silence of nearly all of it."""
    points = [run["start"]] + ticks + [run["end"]]
    longest = max(b - a for a, b in zip(points, points[1:]))
    took = run["end"] - run["start"]
    print(f"    watched: {took:.0f} ms converting, {len(ticks)} timer ticks,"
          f" longest gap {longest:.0f} ms")
    if longest >= took / 2:
        return [f"the page stopped answering for {longest:.0f} ms of a {took:.0f} ms conversion"]
    return []


def take_download(driver, link, downloads, name):
    link.click()
    path = os.path.join(downloads, name)

    def finished():
        names = os.listdir(downloads)
        return names == [name] and not any(n.endswith(".crdownload") for n in names)
    wait_for(f"the download of {name}", finished)
    data = open(path, "rb").read()
    os.remove(path)
    return data


def check_case(driver, site_tapes, morvane, scratch, index, case, downloads):
    problems = []
    done, native_output, native_seconds = run_native(
        morvane, site_tapes, case, os.path.join(scratch, "native", str(index)))
    native_err = done.stderr.splitlines()
    expected_err = [case.message] if case.message else []
    if done.returncode != case.status or native_err != expected_err:
        problems.append(f"native build: status {done.returncode}, {native_err}; expected"
                        f" {case.status}, {expected_err}")
    native_out = done.stdout.splitlines()[BANNER_LINES:]

    lines, link, run, ticks = convert_in_page(driver, os.path.join(site_tapes, case.tape), case)
    shown_out = [text for kind, text in lines if kind != "error"]
    shown_err = [text for kind, text in lines if kind == "error"]
    if shown_out != native_out:
        problems.append(f"lines shown {shown_out}, the converter's {native_out}")
    if shown_err != expected_err:
        problems.append(f"errors shown {shown_err}, expected {expected_err}")
    player_shown = driver.find_element(By.ID, "player").is_displayed()
    if case.status != OK:
        if link is not None or player_shown:
            problems.append("a download or a player offered after a failure")
    elif link is None:
        problems.append("no download offered")
    elif link.get_attribute("download") != case.output_name():
        problems.append(f"download named {link.get_attribute('download')!r},"
                        f" not {case.output_name()!r}")
    else:
        if player_shown != (case.to_kind == "wav"):
            problems.append(f"audio player shown: {player_shown}")
        page_output = take_download(driver, link, downloads, case.output_name())
        if page_output != native_output:
            problems.append(f"downloaded {len(page_output)} bytes, the native build wrote"
                            f" {len(native_output)}, not the same")
    if case.how == "watched":
        problems += check_watch(run, ticks)
    page_ms = run["end"] - run["start"]
    return problems, page_ms, native_seconds * 1000


def check_boot_box(driver):
    """"Loads itself" is ticked as the page opens (on wav), untick itself when
    another kind is picked and ticks itself when wav is picked again; a raw
    file's reading turns it off, and it cannot be ticked then."""
    problems = []
    boot = driver.find_element(By.ID, "boot")

    def pick(name, value):
        driver.find_element(By.CSS_SELECTOR, f"input[name={name}][value={value}]").click()

    steps = [(None, True, True), (("to", "csw"), False, True), (("to", "wav"), True, True),
             (("from", "bin"), False, False), (("from", "tape"), True, True)]
    for step, ticked, enabled in steps:
        if step:
            pick(*step)
        if (boot.is_selected(), boot.is_enabled()) != (ticked, enabled):
            problems.append(f"after {step or 'opening the page'}: ticked {boot.is_selected()},"
                            f" enabled {boot.is_enabled()}; expected {ticked}, {enabled}")
    return problems


def check_loader_downloads(driver, downloads, loader):
    """The loader's files, taken as a person takes them, are those the native
    build made; the introduction's link leads to the loader's instructions."""
    problems = []
    target = driver.find_element(By.CSS_SELECTOR, "header a[href='#loader-instructions']")
    target.click()
    instructions = driver.find_element(By.ID, "loader-instructions")
    if not instructions.is_displayed() or "How to use it" not in instructions.text:
        problems.append("the introduction's link does not lead to the loader's instructions")
    for link_id, name in (("loader-wav", "morvane_loader.wav"), ("loader-tap", "morvane_loader.tap"),
                          ("loader-bin", "morvane_loader.bin")):
        link = driver.find_element(By.ID, link_id)
        if link.get_attribute("download") is None or not link.get_attribute("href").endswith(name):
            problems.append(f"the link {link_id} does not offer {name} for download")
            continue
        page_bytes = take_download(driver, link, downloads, name)
        native_bytes = open(os.path.join(loader, name), "rb").read()
        if page_bytes != native_bytes:
            problems.append(f"{name}: downloaded {len(page_bytes)} bytes, the native build"
                            f" assembled {len(native_bytes)}, not the same")
    return problems


def take_screenshot(driver, path):
    """The whole page, as tall as it is, 900 pixels wide."""
    height = driver.execute_script("return document.documentElement.scrollHeight")
    metrics = {"width": 900, "height": height, "deviceScaleFactor": 1, "mobile": False}
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", metrics)
    driver.save_screenshot(path)
    driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})
    print(f"    screenshot: {path}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--site", default=os.path.join(ROOT, "build-web", "site"))
    parser.add_argument("--morvane", default=os.path.join(ROOT, "build", "morvane"))
    parser.add_argument("--loader", default=os.path.join(ROOT, "build", "loader"))
    parser.add_argument("--corpus", default=os.path.join(ROOT, "..", "shared", "corpus"))
    parser.add_argument("--screenshot", default=os.path.join(ROOT, "build-web", "page.png"))
    args = parser.parse_args()
    # The native build runs in folders of its own.
    for name in ("site", "morvane", "loader", "corpus", "screenshot"):
        setattr(args, name, os.path.abspath(getattr(args, name)))
    started = time.monotonic()

    scratch = os.path.join(ROOT, "build-web", "page-test")
    shutil.rmtree(scratch, ignore_errors=True)
    tapes, downloads = os.path.join(scratch, "tapes"), os.path.join(scratch, "downloads")
    os.makedirs(tapes)
    os.makedirs(downloads)
    # The page and the native build each read a copy; the shared folders are
    # only ever read.
    sample = open(os.path.join(ROOT, "examples", "hello.tzx"), "rb").read()
    for name, data in {"hello.tzx": sample, **made_tapes(sample)}.items():
        with open(os.path.join(tapes, name), "wb") as f:
            f.write(data)
    cases = list(FIXED_CASES)
    if os.path.isfile(os.path.join(args.corpus, "expected-tape.tsv")):
        for name in os.listdir(args.corpus):
            if not name.endswith((".tsv", ".md")):
                shutil.copy(os.path.join(args.corpus, name), tapes)
        cases += corpus_cases(args.corpus)
    else:
        print(f"no corpus at {args.corpus}: its cases are skipped")

    site = Site(args.site)
    driver = start_browser(os.path.join(scratch, "profile"), downloads)
    failures = []
    timings = []
    try:
        driver.get(site.url())
        driver.execute_script(WATCH_PAGE)
        unlabelled = driver.execute_script(UNLABELLED)
        if unlabelled:
            failures.append(f"controls without a label: {unlabelled}")
        failures += [f"Loads itself: {problem}" for problem in check_boot_box(driver)]
        for index, case in enumerate(cases):
            try:
                problems, page_ms, native_ms = check_case(driver, tapes, args.morvane, scratch,
                                                          index, case, downloads)
            except Exception as error:  # a case that could not be run is a failure
                problems, page_ms, native_ms = [f"{type(error).__name__}: {error}"], 0, 0
            print(f"{'FAIL' if problems else 'ok  '} {case} ({case.how}; {case.why})")
            failures += [f"{case}: {problem}" for problem in problems]
            timings.append((case, page_ms, native_ms))
            if index == 0:
                take_screenshot(driver, args.screenshot)
        failures += [f"loader: {problem}"
                     for problem in check_loader_downloads(driver, downloads, args.loader)]
        # index.html is asked for as "/"; nothing outside the site is.
        asked = {("/index.html" if path == "/" else path) for path in site.requested}
        served = {"/" + name for name in os.listdir(args.site)}
        if asked != served:
            failures.append(f"the page loaded {sorted(asked)}; the site holds {sorted(served)}")
    finally:
        driver.quit()
        site.shutdown()

    wav_rows = [t for t in timings if t[0].to_kind == "wav" and t[0].status == OK
                and t[0].why.startswith("corpus")]
    if wav_rows:
        biggest = max(wav_rows, key=lambda t: os.path.getsize(os.path.join(tapes, t[0].tape)))
        case, page_ms, native_ms = biggest
        print(f"largest corpus tape to WAV ({case}): {page_ms:.0f} ms in the page (Convert to"
              f" download offered), {native_ms:.0f} ms native (the whole process)")
    print(f"{len(cases)} cases, {len(failures)} failures, {time.monotonic() - started:.0f} s")
    for failure in failures:
        print(f"FAIL: {failure}", file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
