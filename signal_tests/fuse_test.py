#!/usr/bin/python3
"""signal_tests/fuse_test.py: the loader on Fuse, a Spectrum written elsewhere.

Our own emulated Spectrum (signal_tests/emulated_spectrum.h) is one reading of
how a Spectrum and a tape player behave; Fuse is another, with its own Z80, its
own ULA and libspectrum playing the tape. Here the loader runs in Fuse (through
signal_tests/fuse_harness.py and the driver signal_tests/fuse_driver.asm) on
tapes converted by the built morvane, and every block of a tape must land with
carry set, IX just past it and every byte as the tape's own block holds it.
The expectations are the blocks of the tape that was converted, read here.

    fuse_test.py --morvane M --loader DIR --driver DIR [--corpus DIR] --out DIR
                 loads --mode defaults|real-time
                 --kind csw|wav|tzxgen [--all-tapes] | screen | basic | boots

- loads: the tapes of the mode (below), each converted into the kind, loaded
  block by block. "defaults" is Fuse as it starts, loader detection starting
  and stopping the tape and fast loading on; "real-time" has each of tape
  traps, fast loading, loader detection and acceleration off, the tape started
  by Fuse's play key (F8, pressed in its window on an Xvfb display) and played
  at REAL_TIME_SPEED percent.
- screen: a corpus tape's loading screen, loaded by our loader in Fuse, against
  the screen drawn from the tape's own bytes (signal_tests/spectrum_screen.py).
- basic: the README's BASIC program, loading the example picture
  (examples/screen.tzx) from a tape that Fuse loads as a person would.
- boots: each corpus tape that -boot accepts, loaded in Fuse from itself
  and from its -boot WAV, LOAD "" typed: the same files must land and the
  program go on the same way (below).

Pictures go to the --out folder. Exit status 0 when everything expected held.
"""
import argparse
import concurrent.futures
import os
import random
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time
import wave

# The modules beside this file, imported without leaving compiled copies in
# the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fuse_harness as fh  # noqa: E402
import spectrum_screen as ss  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
EXTENSIONS = {"csw": "csw", "wav": "wav", "tzxgen": "tzx"}
WHITE = 7
PROGRAM = 23755  # where a BASIC program starts, after the system variables
MODES = {"defaults": fh.DEFAULTS, "real-time": fh.REAL_TIME}
# Fuse's --speed in real-time mode, percent of a Spectrum's: more than Fuse
# reaches on the 2-core machine, some 26 to 29 times (fast loading, some 60 to
# 75). The tape keeps pace with the Z80, so the loader reads it as at 100%.
REAL_TIME_SPEED = 4000
# Played in real time, even at that speed, the whole corpus and the long
# blocks take Fuse some 40 to 45 s a kind: the real-time mode takes the sample
# and five shorter corpus tapes (193 s of tape in all, some 6 s a kind):
# header and data blocks, TAP and TZX, last blocks with and without a pause,
# ending in 1-bits and in 0-bits. --all-tapes takes them all.
REAL_TIME_TAPES = ("hello.tzx", "standard-tap.tzx", "anteat.tap", "printgp100.tzx",
                   "ranas_suicidas.tzx", "thepainter58.tzx")


# How Fuse ends a tape, as its debugger showed it (the tape's stop and start,
# and each edge the loader saw), and why morvane's outputs end as they do:
# - Fuse stops a tape when libspectrum hands it the edge that starts the
#   file's last pulse: it sets that pulse's level and stops, and the pulse
#   never ends. A WAV (libspectrum's raw data block) ends with an edge of its
#   own after its last run; a CSW does not. A CSW file or WAV of ours ends
#   with one more pulse of a cell, whose start ends the last pulse that
#   matters.
# - With loader detection on, the loader reading on restarts the tape, rewound
#   to its start, some 830 T-states later: Fuse sets the EAR level low, and
#   the rewound tape's first edge sets it high about 300 T after that.
# - Block 0x19: Fuse turns the level over at the end of a block's last cell
#   as its pause starts, and the tape's stop comes with that edge, with a
#   pause of 0 too: its last block ends with an edge of its own.


# --- Tapes ---------------------------------------------------------------------------

class Tape:
    """A tape to convert: its name, the path of its copy in the scratch folder
    and its data blocks as read here."""

    def __init__(self, name, path):
        self.name, self.path = name, path
        with open(path, "rb") as f:
            self.blocks = fh.tape_blocks(f.read())


def copy_in(source, scratch):
    """The tape copied into the scratch folder: no program touches the original."""
    path = os.path.join(scratch, os.path.basename(source))
    shutil.copyfile(source, path)
    return path


def corpus_tapes(corpus):
    """The corpus tapes that `-from tape` converts, as its expected-tape.tsv
    says, in the table's order: (file, data blocks)."""
    if not corpus:
        return []
    with open(os.path.join(corpus, "expected-tape.tsv")) as table:
        names = table.readline().rstrip("\n").split("\t")
        rows = [dict(zip(names, line.rstrip("\n").split("\t"))) for line in table]
    return [(row["file"], int(row["data_blocks"])) for row in rows if row["status"] == "0"]


def long_blocks_tap(length):
    """A TAP of two blocks of `length` random bytes (seeded), as long as fit
    below the driver: one with a header flag, one with a data flag."""
    rng = random.Random(19)
    return (fh.tap_block(0x00, rng.randbytes(length)) + fh.tap_block(0xFF, rng.randbytes(length)))


def tapes_of(mode, args, driver, scratch):
    """The tapes a mode loads, each copied into the scratch folder: the sample,
    the corpus tapes and the long blocks (in real time, REAL_TIME_TAPES of
    them)."""
    tapes = [Tape("hello.tzx", copy_in(os.path.join(ROOT, "examples", "hello.tzx"), scratch))]
    for name, count in corpus_tapes(args.corpus):
        tape = Tape(name, copy_in(os.path.join(args.corpus, name), scratch))
        if len(tape.blocks) != count:
            raise SystemExit(f"{name}: {len(tape.blocks)} data blocks read here, the corpus's "
                             f"table says {count}")
        tapes.append(tape)
    long_path = os.path.join(scratch, "long-blocks.tap")
    with open(long_path, "wb") as f:
        f.write(long_blocks_tap(driver.longest_block))
    tapes.append(Tape("long-blocks.tap", long_path))
    if mode == "real-time" and not args.all_tapes:
        tapes = [tape for tape in tapes if tape.name in REAL_TIME_TAPES]
    return tapes


def convert(args, tape, kind, scratch):
    output = os.path.join(scratch, f"{os.path.basename(tape.path)}.{EXTENSIONS[kind]}")
    run = subprocess.run([args.morvane, "-from", "tape", "-to", kind, tape.path, output],
                         capture_output=True, text=True)
    if run.returncode != 0:
        raise SystemExit(f"morvane -to {kind} {tape.name}: status {run.returncode}: {run.stderr}")
    return output


# --- Loading -------------------------------------------------------------------------

def loads_for(blocks, driver):
    """Where each block goes: the screen and on, which a loading screen needs
    and every block fits."""
    for block in blocks:
        if len(block.payload) > driver.longest_block:
            raise SystemExit(f"a block of {len(block.payload)} bytes does not fit below the driver")
    return [(fh.SCREEN, len(block.payload), block.flag) for block in blocks]


def frame_limit(blocks):
    """Frames of emulated time from the tape's start after which the run is
    given up: the tape's time and a fifth, and five seconds. The driver ends
    within the tape's time when every block loads, since the tape plays
    once."""
    return int((fh.tape_seconds(blocks) * 1.2 + 5) * 50)


def prepare(driver, loads, scratch, border=WHITE):
    """The snapshot of the driver on `loads`, and Fuse's home folder, in the
    scratch folder: (snapshot path, home path)."""
    snapshot = os.path.join(scratch, "driver.z80")
    with open(snapshot, "wb") as f:
        f.write(driver.snapshot(loads, border))
    home = os.path.join(scratch, "home")
    os.makedirs(home, exist_ok=True)
    return snapshot, home


def run_fuse_loads(driver, tape_file, blocks, loads, mode, scratch):
    """Runs Fuse on the converted tape of `blocks`, the driver loading them as
    `loads` says; returns (fuse_harness.Run, Fuse's exit status, its
    standard error, seconds)."""
    snapshot, home = prepare(driver, loads, scratch)
    limit = frame_limit(blocks)
    script = driver.debugger_script(limit)
    # Fuse runs at five times a Spectrum's speed at least, either way.
    wall_s = 60 + limit / 50 / 5
    started = time.monotonic()
    if mode == "defaults":
        command = fh.fuse_command(snapshot, tape_file, script, fh.DEFAULTS)
        fuse = fh.Fuse(command, fh.fuse_environment(home), scratch)
        status, out, err = fuse.finish(timeout_s=wall_s)
    else:
        with fh.VirtualDisplay() as display:
            command = fh.fuse_command(snapshot, tape_file, script, fh.REAL_TIME,
                                      speed=REAL_TIME_SPEED)
            fuse = fh.Fuse(command, fh.fuse_environment(home, display.name), scratch)
            try:
                window = display.fuse_window(time.monotonic() + 30)
                if window is None:
                    raise SystemExit("Fuse's window did not show")
                display.press(window, "F8")  # Media, Tape, Play
                status, out, err = fuse.finish(timeout_s=wall_s)
            finally:
                fuse.stop()
    return fh.Run(out, loads), status, err, time.monotonic() - started


def block_fault(block, load, outcome):
    """What is wrong with one block's outcome, or None when it loaded."""
    address, length, _ = load
    if outcome is None:
        return "no return from the loader"
    faults = []
    if not outcome.carry:
        faults.append("carry clear")
    if outcome.ix != (address + length) & 0xFFFF:
        faults.append(f"IX {outcome.ix} (expected {address + length})")
    if outcome.data != block.payload:
        wrong = next(i for i in range(length) if outcome.data[i] != block.payload[i])
        count = sum(1 for i in range(length) if outcome.data[i] != block.payload[i])
        faults.append(f"{count} bytes differ, the first at {wrong}: 0x{outcome.data[wrong]:02X}"
                      f" for 0x{block.payload[wrong]:02X}")
    return ", ".join(faults) or None


def check_loads(args, driver):
    """Every block of every tape of the mode, converted into the kind, must
    load."""
    kind, mode = args.kind, args.mode
    problems = []
    totals = {"blocks": 0, "loaded": 0, "seconds": 0.0}
    with tempfile.TemporaryDirectory(prefix="morvane-fuse-") as scratch:
        for tape in tapes_of(mode, args, driver, scratch):
            loads = loads_for(tape.blocks, driver)
            run, status, err, seconds = run_fuse_loads(
                driver, convert(args, tape, kind, scratch), tape.blocks, loads, mode, scratch)
            totals["seconds"] += seconds
            ending = ("finished" if run.finished else
                      "the tape never started" if not run.started else
                      "the frame limit" if status == fh.FRAME_LIMIT_STATUS else
                      f"Fuse's status {status}")
            print(f"{tape.name} as {kind}, {mode}: {len(tape.blocks)} blocks, "
                  f"{fh.tape_seconds(tape.blocks):.0f} s of tape in {seconds:.1f} s, {ending}")
            if err.strip():
                print("  Fuse's standard error: " + err.strip().replace("\n", "\n  "))
            for index, block in enumerate(tape.blocks):
                fault = block_fault(block, loads[index], run.outcome(index))
                totals["blocks"] += 1
                if fault is None:
                    totals["loaded"] += 1
                else:
                    problems.append(f"{tape.name} as {kind}, {mode}, block {index} ({block}): "
                                    f"{fault}")
            if not run.finished and len(run.outcomes) == len(tape.blocks):
                problems.append(f"{tape.name} as {kind}, {mode}: the driver did not finish "
                                f"({ending})")
    print(f"{kind}, {mode}: {totals['loaded']} of {totals['blocks']} blocks loaded, "
          f"{totals['seconds']:.1f} s in Fuse")
    return problems


# --- Pictures -----------------------------------------------------------------------

def display_of(picture):
    """The 256 x 192 display inside Fuse's window (its border around it, as
    wide on each side), as palette indices of spectrum_screen."""
    width, height, rows = picture
    left, top = (width - ss.WIDTH) // 2, (height - ss.HEIGHT) // 2
    return [[ss.nearest_colour(rgb) for rgb in row[left:left + ss.WIDTH]]
            for row in rows[top:top + ss.HEIGHT]]


def differing_pixels(shown, screen, rows=range(ss.HEIGHT)):
    """The pixels of `rows` where Fuse's display differs from the screen drawn
    from `screen`'s bytes; a cell with flash set may show either phase."""
    drawn, flashed = ss.colour_indices(screen), ss.colour_indices(screen, flashed=True)
    return [(x, y) for y in rows for x in range(ss.WIDTH)
            if shown[y][x] not in (drawn[y][x], flashed[y][x])]


def write_picture(args, name, rows_of_rgb):
    path = os.path.join(args.out, name)
    ss.write_png(path, rows_of_rgb)
    return path


def loading_screen_tape(args, scratch):
    """The first corpus tape (in its table's order) with a loading screen: a
    CODE header of 6912 bytes at 16384, then the block it describes. Returns
    (tape, index of that block), or None."""
    for name, _count in corpus_tapes(args.corpus):
        tape = Tape(name, copy_in(os.path.join(args.corpus, name), scratch))
        for index, (header, data) in enumerate(zip(tape.blocks, tape.blocks[1:])):
            if header.flag == 0 and len(header.payload) == 17 and header.payload[0] == 3:
                length, start = struct.unpack_from("<HH", header.payload, 11)
                if (length, start) == (fh.SCREEN_BYTES, fh.SCREEN) and \
                        data.flag == 0xFF and len(data.payload) == fh.SCREEN_BYTES:
                    return tape, index + 1
    return None


def check_screen(args, driver):
    """A corpus tape's loading screen, loaded by our loader in Fuse (csw, Fuse's
    defaults), against the screen drawn from the tape's own bytes: every pixel
    of the display, and the border as BORDCR holds it."""
    problems = []
    with tempfile.TemporaryDirectory(prefix="morvane-fuse-") as scratch:
        found = loading_screen_tape(args, scratch)
        if found is None:
            return ["no corpus tape has a loading screen"]
        tape, screen_index = found
        blocks = tape.blocks[:screen_index + 1]
        screen = blocks[-1].payload
        print(f"{tape.name}: block {screen_index} is its loading screen")
        # The blocks before it go above the system variables, where BASIC's
        # program starts, so that BORDCR keeps the border the snapshot gives.
        loads = [(PROGRAM, len(block.payload), block.flag) for block in blocks[:-1]]
        loads.append((fh.SCREEN, fh.SCREEN_BYTES, 0xFF))
        if any(address + length > driver.load_end + 1 for address, length, _ in loads):
            return [f"{tape.name}: a block before the screen does not fit below the driver"]
        snapshot, home = prepare(driver, loads, scratch, border=WHITE)
        script = driver.debugger_script(frame_limit(blocks), finish="continue")
        command = fh.fuse_command(snapshot, convert(args, tape, "csw", scratch), script,
                                  fh.DEFAULTS)
        with fh.VirtualDisplay() as display:
            fuse = fh.Fuse(command, fh.fuse_environment(home, display.name), scratch)
            picture = None
            try:
                window = display.fuse_window(time.monotonic() + 30)
                if window and fuse.wait_for(lambda line: line == f"0x{fh.FINISHED_TAG:x}", 1,
                                            time.monotonic() + 120):
                    # The driver now reads the keyboard once a frame: Fuse stops
                    # the tape and its fast loading and draws 50 frames a second.
                    time.sleep(1)
                    picture = display.picture(window)
            finally:
                _, out, _ = fuse.finish(timeout_s=0)
    run = fh.Run(out, loads)
    for index, block in enumerate(blocks):
        fault = block_fault(block, loads[index], run.outcome(index))
        if fault:
            problems.append(f"{tape.name}, block {index} ({block}): {fault}")
    if picture is None:
        return problems + ["no picture of Fuse's screen: the driver did not finish"]
    width, height, rows = picture
    framed = ss.framed(ss.colour_indices(screen), WHITE, (width - ss.WIDTH) // 2,
                       (height - ss.HEIGHT) // 2)
    print("Fuse's screen: " + write_picture(args, "fuse-screen.png", rows))
    print("drawn from the tape: " + write_picture(
        args, "corpus-screen.png", [[ss.PALETTE[i] for i in row] for row in framed]))
    wrong = differing_pixels(display_of(picture), screen)
    if wrong:
        problems.append(f"{len(wrong)} pixels of Fuse's display differ from the screen drawn "
                        f"from the tape, the first at {wrong[0]}")
    # The top of the border: Fuse's status icons sit at the bottom right.
    if any(ss.nearest_colour(rgb) != WHITE for row in rows[:8] for rgb in row):
        problems.append("Fuse's border is not the white that BORDCR holds")
    return problems


# --- The README's BASIC program ------------------------------------------------------

# The README's program, as the README shows it: it loads the loader with the
# ROM, then through the loader a CODE header and the block it describes, and
# says what it loaded.
def readme_program():
    """The BASIC lines of the README's program: the fenced block that starts
    with line 10."""
    with open(os.path.join(ROOT, "README.md")) as f:
        blocks = f.read().split("```")
    programs = [[line.strip() for line in b.splitlines() if line.strip()] for b in blocks[1::2]]
    programs = [p for p in programs if p and p[0].startswith("10 CLEAR")]
    if len(programs) != 1:
        raise SystemExit(f"the README shows {len(programs)} programs starting at line 10, not one")
    return "\n".join(programs[0]) + "\n"


BASIC_LINE = "Loaded 6912 bytes at 16384"
# LOAD "" and ENTER as typed on OpenSE BASIC, which takes keywords letter by
# letter; Fuse's Control is the Spectrum's SYMBOL SHIFT, and SYMBOL SHIFT + P
# is ".
LOAD_KEYS = ("l", "o", "a", "d", "Control_L+p", "Control_L+p", "Return")
# What the loader's exit prints: EXIT_TAG + carry, then CHARS_TAG + CHARS (the
# ROM's system variable at 23606: the font's address less 256).
EXIT_TAG = 0x50000000
CHARS_TAG = 0x60000000


def wav_samples(path):
    with wave.open(path, "rb") as w:
        return (w.getnchannels(), w.getsampwidth(), w.getframerate()), w.readframes(w.getnframes())


def basic_tape(args, scratch):
    """One WAV: the program (zmakebas, autostarting at line 10) and the
    loader's TAP, as the ROM saves them, made into sound by tape2wav; then the
    example picture's tape as morvane writes it with -to wav. Returns its path
    and the example's tape."""
    source = os.path.join(scratch, "demo.bas")
    with open(source, "w") as f:
        f.write(readme_program())
    program = os.path.join(scratch, "demo.tap")
    subprocess.run(["zmakebas", "-a", "10", "-n", "demo", "-o", program, source], check=True)
    rom_speed = os.path.join(scratch, "rom-speed.tap")
    with open(rom_speed, "wb") as out:
        for part in (program, os.path.join(args.loader, "morvane_loader.tap")):
            with open(part, "rb") as f:
                out.write(f.read())
    subprocess.run(["tape2wav", rom_speed, rom_speed + ".wav"], check=True,
                   stdout=subprocess.DEVNULL)
    example = Tape("screen.tzx", copy_in(os.path.join(ROOT, "examples", "screen.tzx"), scratch))
    form, first = wav_samples(rom_speed + ".wav")
    form_after, second = wav_samples(convert(args, example, "wav", scratch))
    if form != form_after:
        raise SystemExit(f"tape2wav writes {form}, morvane {form_after}: no one WAV of both")
    path = os.path.join(scratch, "demo.wav")
    with wave.open(path, "wb") as w:
        w.setnchannels(form[0])
        w.setsampwidth(form[1])
        w.setframerate(form[2])
        w.writeframes(first + second)
    return path, example


def rom_font(chars):
    """The ROM's characters 32 to 127, eight bytes each from CHARS + 256: the
    glyph's bytes -> the character."""
    with open(fh.ROM_48, "rb") as f:
        rom = f.read()
    start = chars + 256
    return {rom[start + 8 * c:start + 8 * c + 8]: chr(32 + c) for c in range(96)}


def screen_text(shown, row, font):
    """The characters on a character row of the display, read against the
    ROM's font: a cell of one colour is a space; in a cell of two, either may
    be the ink. "?" for a cell that is no character of the font."""
    text = ""
    for column in range(32):
        cell = [shown[row * 8 + y][column * 8:column * 8 + 8] for y in range(8)]
        colours = {c for line in cell for c in line}
        found = " " if len(colours) == 1 else "?"
        for ink in colours if len(colours) == 2 else ():
            glyph = bytes(sum(0x80 >> x for x in range(8) if line[x] == ink) for line in cell)
            found = font.get(glyph, found)
        text += found
    return text


def check_basic(args, driver):
    """The README's program in Fuse (its defaults), typed LOAD "" on its
    keyboard: both of the loader's calls must load, and the screen must show
    the example's picture with the program's line on it."""
    problems = []
    with tempfile.TemporaryDirectory(prefix="morvane-fuse-") as scratch:
        tape_path, example = basic_tape(args, scratch)
        home = os.path.join(scratch, "home")
        os.makedirs(home)
        script = "\n".join([f"break {driver.loader_symbols['LD_EXIT']}", "commands 1",
                             f"print {EXIT_TAG} + (z80:f & 1)",
                             f"print {CHARS_TAG} + [23606] + 256 * [23607]", "continue", "end"])
        command = fh.fuse_command(None, tape_path, script, fh.DEFAULTS)
        with fh.VirtualDisplay() as display:
            fuse = fh.Fuse(command, fh.fuse_environment(home, display.name), scratch)
            picture, text = None, []
            try:
                window = display.fuse_window(time.monotonic() + 30)
                if window is None:
                    return ["Fuse's window did not show"]
                time.sleep(1)  # the ROM's start, to its copyright line
                display.press(window, *LOAD_KEYS)
                returned = fuse.wait_for(lambda line: line.startswith(f"0x{CHARS_TAG:x}"[:3]),
                                         2, time.monotonic() + 120)
                printed = [int(line, 16) for line in fuse.lines if line and line.startswith("0x")]
                carries = [n & 1 for n in printed if n & 0xF0000000 == EXIT_TAG]
                print(f"the loader returned {len(carries)} times, carry " +
                      ", ".join(map(str, carries)))
                if carries != [1, 1]:
                    problems.append("the header and the picture did not both load")
                # BASIC prints its line a moment after the second return.
                deadline = time.monotonic() + 20
                while returned and time.monotonic() < deadline:
                    picture = display.picture(window)
                    shown, font = display_of(picture), rom_font(printed[-1] - CHARS_TAG)
                    text = [screen_text(shown, row, font) for row in range(24)]
                    if any(line.startswith(BASIC_LINE) for line in text):
                        break
                    time.sleep(0.25)
            finally:
                fuse.finish(timeout_s=0)
    if picture is None:
        return problems + ["no picture of Fuse's screen"]
    print("Fuse's screen: " + write_picture(args, "fuse-basic.png", picture[2]))
    for row, line in enumerate(text):
        if line.strip(" ?"):
            print(f"  row {row:2}: {line}")
    line_rows = [row for row, line in enumerate(text) if line.startswith(BASIC_LINE)]
    if not line_rows:
        return problems + [f"no row of the screen reads {BASIC_LINE!r}"]
    # The rest of the upper screen is the example's picture; the lower
    # screen's two rows hold BASIC's report.
    rows = [y for y in range(22 * 8) if y // 8 != line_rows[0]]
    wrong = differing_pixels(display_of(picture), example.blocks[1].payload, rows)
    if wrong:
        problems.append(f"{len(wrong)} pixels of the picture differ from the example's, "
                        f"the first at {wrong[0]}")
    return problems


# --- Tapes that load themselves (-boot) ----------------------------------------------

# Each corpus tape that `morvane -boot` accepts, and a program saved without
# LINE (program_without_line_tap), is run twice in Fuse, with its defaults
# (tape traps, fast loading, loader detection), LOAD "" typed on its
# keyboard: the tape itself, which the ROM loads (trapped: each block at
# once), and its -boot WAV, whose front the ROM loads and the rest our loader.
# A run is watched through fuse_harness.TapeWatch: every load, with its bytes,
# every machine code BASIC enters with USR, every line BASIC starts. The two
# runs must load the same files of bytes (CODE and SCREEN$: the blocks after a
# header of type 3) at the same addresses, with the same bytes, in the same
# order, the WAV's through our loader; and after the last load the program
# must go on the same way: into the same machine code, or through the same
# BASIC lines (the first BOOT_LINES of them) to the same line and statement
# in PPC and SUBPPC. The programs themselves are not compared: -boot
# rewrites their LOADs.

# A run ends after the last load at the first of: machine code entered, the
# BOOT_LINES-th line BASIC starts, or BOOT_QUIET_FRAMES frames without a new
# line (BASIC waiting for a key, or stopped). 150 frames, 3 s: the longest
# wait between two lines in the corpus is a PAUSE 100.
BOOT_LINES = 200
BOOT_QUIET_FRAMES = 150
# The three pages of tables the loader builds after its code on every call.
LOADER_TABLES = 768
# Runs at a time: most of a run's time is Fuse at a Spectrum's own speed,
# before the keys are typed and after the last load.
BOOT_RUNS_AT_ONCE = 6


def boot_convert(args, tape, kind, scratch):
    """`morvane -boot -from tape -to kind` of the tape: (status, standard
    error, the output's path, whether the output exists)."""
    output = os.path.join(scratch, f"{os.path.basename(tape.path)}.boot.{EXTENSIONS[kind]}")
    run = subprocess.run([args.morvane, "-boot", "-from", "tape", "-to", kind, tape.path, output],
                         capture_output=True, text=True)
    return run.returncode, run.stderr, output, os.path.exists(output)


def front_blocks(data):
    """The standard-speed blocks (0x10) at the front of a TZX image, up to its
    first block of another kind: what -boot puts before the tape's own blocks."""
    blocks, at = [], 10
    while at < len(data) and data[at] == 0x10:
        pause_ms, length = struct.unpack_from("<HH", data, at + 1)
        raw = data[at + 5:at + 5 + length]
        blocks.append(fh.Block(raw[0], raw[1:-1], pause_ms))
        at += 5 + length
    return blocks


class BootFront:
    """What -boot put in front of a tape, read from its tzxgen form: the
    blocks, where the loader's entry is, and the ranges the loader (with its
    tables) and the boot code (with its requests) take."""

    def __init__(self, blocks):
        self.blocks, self.loader_at, self.ranges = blocks, None, []
        for header in blocks:
            if header.flag != 0 or len(header.payload) != 17 or header.payload[0] != 3:
                continue
            length, start = struct.unpack_from("<HH", header.payload, 11)
            if length >= 1024:
                self.loader_at = start + length - 1024
                self.ranges.append((start, start + length + LOADER_TABLES))
            else:
                self.ranges.append((start, start + length))


def files_of(loads):
    """The files of bytes among `loads` (fuse_harness.Load): each load with
    carry set whose last load with carry set before it was a header of type 3
    (CODE, SCREEN$), as (address, length, bytes)."""
    files, header = [], None
    for load in loads:
        if not load.carry:
            continue
        if header is not None and header[0] == 3 and load.flag != 0:
            files.append((load.ix, load.length, load.data))
        header = load.data if load.flag == 0 and load.length == 17 else None
    return files


def going_on(run, not_the_program):
    """How the program went on after its last load: ("machine code at", PC) for the
    first USR into RAM outside `not_the_program`, else ("BASIC", the lines it
    started, PPC and SUBPPC when the run ended: the line and statement that
    BASIC's report would name)."""
    after = len(run.loads)
    for count, pc in run.usr:
        if count == after and pc >= 0x4000 and not any(a <= pc < b for a, b in not_the_program):
            return ("machine code at", pc)
    lines = [line for count, line in run.lines if count == after]
    return ("BASIC", lines) + (run.ended[1:] if run.ended else (None, None))


def describe_going_on(way):
    if way[0] == "machine code at":
        return f"machine code at {way[1]}"
    lines = way[1]
    shown = ", ".join(map(str, lines[:6])) + (", ..." if len(lines) > 6 else "")
    return f"BASIC: {len(lines)} lines started ({shown}), PPC {way[2]}, SUBPPC {way[3]}"


class WatchedRuns:
    """Runs of Fuse on a tape with LOAD "" typed, BOOT_RUNS_AT_ONCE at a time.
    stop() ends the runs under way and starts no more, for a test stopped by
    SIGTERM: each run waits for its Fuse in a thread of its own."""

    def __init__(self):
        self._lock = threading.Lock()
        self._running, self._stopped = set(), False

    def all(self, jobs):
        """The outcome of run() for each of `jobs`, (tape file, TapeWatch,
        scratch folder), in order."""
        with concurrent.futures.ThreadPoolExecutor(BOOT_RUNS_AT_ONCE) as pool:
            try:
                return list(pool.map(lambda job: self.run(*job), jobs))
            except BaseException:
                self.stop()
                raise

    def run(self, tape_file, watch, scratch):
        """Fuse with its defaults on `tape_file`, LOAD "" typed, watched by
        `watch`: (fuse_harness.TapeRun, Fuse's status, its standard error,
        seconds)."""
        os.makedirs(scratch)
        home = os.path.join(scratch, "home")
        os.makedirs(home)
        command = fh.fuse_command(None, tape_file, watch.script(), fh.DEFAULTS)
        started = time.monotonic()
        with fh.VirtualDisplay() as display:
            fuse = fh.Fuse(command, fh.fuse_environment(home, display.name), scratch)
            with self._lock:
                if self._stopped:
                    fuse.stop()
                    raise SystemExit("stopped")
                self._running.add(fuse)
            try:
                window = display.fuse_window(time.monotonic() + 30)
                if window is None:
                    raise SystemExit("Fuse's window did not show")
                time.sleep(1)  # the ROM's start, to its copyright line
                display.press(window, *LOAD_KEYS)
                # Fuse runs at five times a Spectrum's speed at least while the
                # tape plays, and at its speed otherwise.
                status, out, err = fuse.finish(timeout_s=60 + watch.frame_limit / 50)
            finally:
                fuse.stop()
                with self._lock:
                    self._running.discard(fuse)
        return fh.TapeRun(out), status, err, time.monotonic() - started

    def stop(self):
        with self._lock:
            self._stopped = True
            for fuse in self._running:
                fuse.stop()


def boot_watches(args, tape, front):
    """The TapeWatch of the tape's own run and of its -boot run."""
    symbols = fh.read_symbols(os.path.join(args.loader, "morvane_loader.sym"))
    ld_exit = front.loader_at + symbols["LD_EXIT"] - symbols["MORVANE_LOAD"]
    rom = (fh.LD_BYTES, fh.SA_LD_RET)
    # Frames: a few seconds to type, the tape played once at its own speed
    # and a fifth more, and the wait after it.
    tape_s = sum(rom_block_seconds(b) for b in tape.blocks)
    boot_s = sum(rom_block_seconds(b) for b in front.blocks) + fh.tape_seconds(tape.blocks)
    limit = lambda seconds: int((10 + seconds * 1.2) * 50) + BOOT_QUIET_FRAMES
    own = fh.TapeWatch([rom], len(tape.blocks), [], BOOT_LINES, BOOT_QUIET_FRAMES, limit(tape_s))
    boot = fh.TapeWatch([rom, (front.loader_at, ld_exit)], len(front.blocks) + len(tape.blocks),
                        front.ranges, BOOT_LINES, BOOT_QUIET_FRAMES, limit(boot_s))
    return own, boot


def rom_block_seconds(block):
    """How long the ROM's SAVE takes to play a block, at most: its pilot
    (8063 pulses of 2168 T-states after a header flag, 3223 after a data
    flag), the sync, its bytes at 3420 T-states a bit (a 1-bit's two pulses
    of 1710 T) and its pause."""
    pilot = (8063 if block.flag < 0x80 else 3223) * 2168 + 667 + 735
    return (pilot + (len(block.payload) + 2) * 8 * 3420) / 3500000 + block.pause_ms / 1000


def boot_faults(front, own, boot):
    """What differs between the tape's own run and its -boot run, and what
    is wrong in either."""
    faults = []
    for name, run in (("the tape", own), ("the -boot WAV", boot)):
        unreturned = [load for load in run.loads if load.carry is None]
        if unreturned:
            faults.append(f"{name}: a load did not return: {unreturned[0]}")
        if run.ended is None:
            faults.append(f"{name}: the frame limit came first ({len(run.loads)} loads "
                          f"started)")
    # The boot run's front: the ROM's loads before our loader's first call.
    first_ours = next((i for i, load in enumerate(boot.loads) if load.loader == 1), len(boot.loads))
    loaded_front = [(load.flag, load.data) for load in boot.loads[:first_ours] if load.carry]
    if loaded_front != [(block.flag, block.payload) for block in front.blocks]:
        faults.append(f"the -boot WAV: the ROM loaded {len(loaded_front)} blocks before the "
                      f"loader, not the {len(front.blocks)} blocks -boot puts in front")
    by_rom = [load for load in boot.loads[first_ours:] if load.loader == 0]
    if by_rom:
        faults.append(f"the -boot WAV: the ROM loaded after the loader: {by_rom[0]}")
    own_files, boot_files = files_of(own.loads), files_of(boot.loads[first_ours:])
    for index in range(max(len(own_files), len(boot_files))):
        mine = own_files[index] if index < len(own_files) else None
        theirs = boot_files[index] if index < len(boot_files) else None
        if mine is None or theirs is None:
            faults.append(f"file {index}: only the {'tape' if theirs is None else '-boot WAV'} "
                          f"loads it: {(mine or theirs)[1]} bytes at {(mine or theirs)[0]}")
        elif mine[:2] != theirs[:2]:
            faults.append(f"file {index}: {mine[1]} bytes at {mine[0]} from the tape, "
                          f"{theirs[1]} bytes at {theirs[0]} from the -boot WAV")
        elif mine[2] != theirs[2]:
            wrong = [i for i in range(mine[1]) if mine[2][i:i + 1] != theirs[2][i:i + 1]]
            faults.append(f"file {index} ({mine[1]} bytes at {mine[0]}): {len(wrong)} bytes "
                          f"differ, the first at {mine[0] + wrong[0]}")
    mine, theirs = going_on(own, []), going_on(boot, front.ranges)
    if mine != theirs:
        faults.append(f"after the last load, the tape: {describe_going_on(mine)}; the -boot "
                      f"WAV: {describe_going_on(theirs)}")
    return faults


def program_without_line_tap(scratch):
    """A program saved without LINE (zmakebas without -a), which LOAD "" loads
    and does not run: BASIC's report then names the line typed, "0 OK, 0:1"
    (PPC -2). -boot's boot code once named the boot program's line instead
    ("0 OK, 10:3"), since its first program load stands for that LOAD typed."""
    source = os.path.join(scratch, "no-line.bas")
    with open(source, "w") as f:
        f.write('10 PRINT "NOT RUN"\n')
    path = os.path.join(scratch, "program-without-line.tap")
    subprocess.run(["zmakebas", "-n", "noline", "-o", path, source], check=True)
    return Tape("program-without-line.tap", path)


def check_boots(args, driver):
    """A program saved without LINE and every corpus tape that -from tape
    converts: -boot either refuses it (status 1, one line "Cannot boot:
    ...", no output) or makes a WAV that, in Fuse, loads the files the tape
    loads and goes on as the tape does."""
    problems = []
    with tempfile.TemporaryDirectory(prefix="morvane-fuse-") as scratch:
        tapes = [program_without_line_tap(scratch)] + [
            Tape(name, copy_in(os.path.join(args.corpus, name), scratch))
            for name, _count in corpus_tapes(args.corpus)]
        booting = []
        for tape in tapes:
            status, err, wav, written = boot_convert(args, tape, "wav", scratch)
            if status == 1 and err.startswith("Cannot boot: ") and err.count("\n") == 1 \
                    and not written:
                print(f"{tape.name}: refused: {err.strip()}")
            elif status != 0:
                problems.append(f"{tape.name}: -boot status {status}, {err.strip()!r}, "
                                f"{'an' if written else 'no'} output")
            else:
                status, err, tzx, _ = boot_convert(args, tape, "tzxgen", scratch)
                if status != 0:
                    problems.append(f"{tape.name}: -boot -to tzxgen status {status}: "
                                    f"{err.strip()}")
                    continue
                with open(tzx, "rb") as f:
                    booting.append((tape, wav, BootFront(front_blocks(f.read()))))

        # The -boot runs first: they take longer.
        jobs = []
        for tape, wav, front in booting:
            own_watch, boot_watch = boot_watches(args, tape, front)
            where = os.path.join(scratch, os.path.basename(tape.path))
            jobs += [(wav, boot_watch, where + ".boot"), (tape.path, own_watch, where + ".own")]
        results = WatchedRuns().all(jobs[0::2] + jobs[1::2])
    for (tape, _wav, front), boot, own in zip(booting, results, results[len(booting):]):
        (own_run, _, own_err, own_s), (boot_run, _, boot_err, boot_s) = own, boot
        print(f"{tape.name}: {len(own_run.loads)} loads by the ROM ({own_s:.1f} s); from the "
              f"-boot WAV {len(boot_run.loads)}, {len(front.blocks)} by the ROM and "
              f"{sum(1 for load in boot_run.loads if load.loader == 1)} by the loader at "
              f"{front.loader_at} ({boot_s:.1f} s)")
        for address, length, _ in files_of(own_run.loads):
            print(f"  {length} bytes at {address}")
        print(f"  then, the tape: {describe_going_on(going_on(own_run, []))}")
        print(f"  then, -boot:    {describe_going_on(going_on(boot_run, front.ranges))}")
        for err in (own_err, boot_err):
            if err.strip():
                print("  Fuse's standard error: " + err.strip().replace("\n", "\n  "))
        problems += [f"{tape.name}: {fault}" for fault in boot_faults(front, own_run, boot_run)]
    return problems


# --- Main ----------------------------------------------------------------------------

def main():
    # Stopped with SIGTERM, the test still leaves through its cleanups, which
    # end Fuse and Xvfb: each runs in a session of its own, which a signal to
    # this process's group does not reach.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("stopped by SIGTERM"))
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--morvane", required=True)
    parser.add_argument("--loader", required=True, help="the folder of morvane_loader.*")
    parser.add_argument("--driver", required=True, help="the folder of fuse_driver.*")
    parser.add_argument("--corpus", default="")
    parser.add_argument("--out", required=True, help="where the pictures go")
    commands = parser.add_subparsers(dest="command", required=True)
    loads = commands.add_parser("loads")
    loads.add_argument("--mode", choices=MODES, required=True)
    loads.add_argument("--kind", choices=EXTENSIONS, required=True)
    loads.add_argument("--all-tapes", action="store_true",
                       help="in real time too, every tape the defaults take")
    commands.add_parser("screen")
    commands.add_parser("basic")
    commands.add_parser("boots")
    args = parser.parse_args()

    driver = fh.Driver(os.path.join(args.driver, "fuse_driver.bin"),
                       os.path.join(args.driver, "fuse_driver.sym"),
                       os.path.join(args.loader, "morvane_loader.bin"),
                       os.path.join(args.loader, "morvane_loader.sym"))
    os.makedirs(args.out, exist_ok=True)
    started = time.monotonic()
    checks = {"loads": check_loads, "screen": check_screen, "basic": check_basic,
              "boots": check_boots}
    problems = checks[args.command](args, driver)
    for problem in problems:
        print("FAILED: " + problem)
    print(f"{args.command}: {'failed' if problems else 'passed'} in "
          f"{time.monotonic() - started:.1f} s")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
