#!/usr/bin/env python3
"""Draws docs/signal.svg, the picture of the line signal in the README.

Converts a copy of examples/hello.tzx with the given morvane binary twice, to CSW
(-to csw) and to TZX generalized data blocks (-to tzxgen), plays both files back and
draws the first block of the tape (the header block) in both forms, one above the other
on one time axis counted in cells from the start of the sync: the end of the pilot, the
sync, the lead cell and the first three code words, with every cell's line bit and each
word's ten bits and byte. Everything drawn is read from the two files: the levels from
their pulses, the sync as the first one-cell pulse after the two-cell pilot pulses, the
bits as levels equal to the sync's (1) or not (0), the words as ten cells each from the
second cell after the sync. So a change in the converter's output changes the picture.

    python3 docs/draw_signal.py --morvane build/morvane [--output docs/signal.svg] [--check]

With --check nothing is written: the status is 1 (with a message) if the picture differs
from the file, 0 if it is the same.
"""
import argparse
import os
import shutil
import struct
import subprocess
import sys
import tempfile
from fractions import Fraction
from xml.sax.saxutils import escape

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
WORDS = 3  # code words drawn
PILOT_CELLS = 8  # cells of pilot drawn before the sync
T0, T1 = -PILOT_CELLS, 2 + 10 * WORDS  # the window, in cells from the start of the sync
X0, CELL = 130, 20  # x of T0 and the width of one cell, px
WIDTH, HEIGHT = 960, 384

# 8b/10b sub-blocks in their RD- forms (abcdei by x, fghj by y, plus D.x.A7). Under RD+
# the unbalanced ones, D.7 and D.x.3 are sent complemented; both forms decode the same.
SIX = [0b100111, 0b011101, 0b101101, 0b110001, 0b110101, 0b101001, 0b011001, 0b111000,
       0b111001, 0b100101, 0b010101, 0b110100, 0b001101, 0b101100, 0b011100, 0b010111,
       0b011011, 0b100011, 0b010011, 0b110010, 0b001011, 0b101010, 0b011010, 0b111010,
       0b110011, 0b100110, 0b010110, 0b110110, 0b001110, 0b101110, 0b011110, 0b101011]
FOUR = [0b1011, 0b1001, 0b0101, 0b1100, 0b1101, 0b1010, 0b0110, 0b1110, 0b0111]
DECODE6 = {c ^ m: x for x, c in enumerate(SIX)
           for m in (0, 63 if bin(c).count("1") != 3 or x == 7 else 0)}
DECODE4 = {c ^ m: min(y, 7) for y, c in enumerate(FOUR)
           for m in (0, 15 if bin(c).count("1") != 2 or y == 3 else 0)}


def fail(message):
    sys.exit(f"draw_signal.py: {message}")


def csw_pulses(data):
    """The pulses of a CSW 1.01 file: (level, samples, cells), 11 samples at 44100 Hz a cell."""
    if data[:23] != b"Compressed Square Wave\x1a" or data[23] != 1 or data[27] != 1:
        fail("the CSW output is not a run-length CSW 1.x file")
    rate = struct.unpack_from("<H", data, 25)[0]
    level, pos, pulses = data[28] & 1, 32, []  # flag bit 0: the wave starts high
    while pos < len(data):
        n, pos = data[pos], pos + 1
        if n == 0:  # a long pulse: a 0 byte, then the count
            n, pos = struct.unpack_from("<I", data, pos)[0], pos + 4
        pulses.append((level, n, Fraction(n * 44100, 11 * rate)))
        level ^= 1
    return pulses


def tzx_pulses(data):
    """The first block of a TZX file, a block 0x19, played as a TZX player plays it: the
    tape starts low, a symbol's first pulse toggles the level or keeps or forces it (its
    flag's low two bits), the others toggle. Returns (level, T-states, cells)."""
    if data[:8] != b"ZXTape!\x1a" or data[10] != 0x19:
        fail("the TZX output does not start with a block 0x19")
    _, _, totp, npp, asp, totd, npd, asd = struct.unpack_from("<IHIBBIBB", data, 11)
    pos, level, pulses = 29, 0, []

    def table(pos, count, npulses):
        size = 1 + 2 * npulses
        return [(data[p], struct.unpack_from(f"<{npulses}H", data, p + 1))
                for p in range(pos, pos + (count or 256) * size, size)]

    def play(symbol):
        nonlocal level
        flags, lengths = symbol
        for i, t in enumerate(lengths):
            if t == 0:  # a 0 ends the symbol early
                break
            level = [level ^ 1, level, 0, 1][flags & 3] if i == 0 else level ^ 1
            pulses.append((level, t, Fraction(t, 875)))

    if totp:
        symbols = table(pos, asp, npp)
        pos += len(symbols) * (1 + 2 * npp)
        for e in range(totp):
            symbol, repeats = struct.unpack_from("<BH", data, pos + 3 * e)
            for _ in range(repeats):
                play(symbols[symbol])
        pos += 3 * totp
    if totd:
        symbols = table(pos, asd, npd)
        pos += len(symbols) * (1 + 2 * npd)
        width = max(1, (len(symbols) - 1).bit_length())  # bits per symbol, first bit highest
        for k in range(totd):
            v = 0
            for b in range(k * width, (k + 1) * width):
                v = v << 1 | data[pos + b // 8] >> (7 - b % 8) & 1
            play(symbols[v])
    return pulses


def read_signal(pulses):
    """Finds the sync and reads the lead cell and the code words' bits off the levels."""
    sync = next((i for i in range(1, len(pulses))
                 if pulses[i - 1][2] == 2 and pulses[i][2] == 1), None)
    if sync is None:
        fail("no sync (a one-cell pulse after two-cell pilot pulses) in the first block")
    first = sync
    while first > 0 and pulses[first - 1][2] == 2:
        first -= 1
    t = -sum(p[2] for p in pulses[:sync])  # time 0 is the start of the sync
    segments = []
    for level, _, cells in pulses:
        segments.append((t, t + cells, level))
        t += cells

    def level_at(t):
        return next(s[2] for s in segments if s[0] <= t < s[1])

    sync_level = pulses[sync][0]
    bits = [int(level_at(Fraction(3, 2) + c) == sync_level) for c in range(1 + 10 * WORDS)]
    return dict(pulses=pulses, segments=segments, sync_level=sync_level, bits=bits,
                pilot=pulses[first:sync], before=pulses[:first], level_at=level_at)


def x(t):
    return f"{float(X0 + (t - T0) * CELL):.1f}".rstrip("0").rstrip(".")


def text(px, py, s, size=12, anchor="start", extra=""):
    return (f'<text x="{px}" y="{py}" font-size="{size}" text-anchor="{anchor}"{extra}>'
            f'{escape(s)}</text>')


def trace(sig, top, colour, name, lines):
    high, low = top, top + 34
    out = [f'<line x1="{x(c)}" y1="{high - 4}" x2="{x(c)}" y2="{low + 4}" stroke="#dcdcdc"/>'
           for c in range(T0, T1 + 1)]
    level = sig["level_at"](Fraction(T0))
    points = [(x(T0), level)]
    for start, _, lv in sig["segments"]:
        if T0 < start < T1 and lv != level:
            points += [(x(start), level), (x(start), lv)]
            level = lv
    points.append((x(T1), level))
    path = " ".join(f"{px},{high if lv else low}" for px, lv in points)
    out.append(f'<polyline points="{path}" fill="none" stroke="{colour}" stroke-width="2.5"/>')
    out.append(text(X0 - 6, high + 4, "high", 10, "end", ' fill="#888"'))
    out.append(text(X0 - 6, low + 4, "low", 10, "end", ' fill="#888"'))
    out.append(text(8, high + 2, name, 13, extra=f' font-weight="bold" fill="{colour}"'))
    for i, line in enumerate(lines):
        out.append(text(8, high + 17 + 13 * i, line, 11))
    for c, bit in enumerate(sig["bits"]):
        out.append(text(x(c + 1.5), low + 20, str(bit), 13, "middle",
                        ' font-family="monospace" font-weight="bold"' if bit else
                        ' font-family="monospace"'))
    return out


def word_label(bits):
    value = int("".join(map(str, bits)), 2)
    x6, y4 = DECODE6.get(value >> 4), DECODE4.get(value & 15)
    if x6 is None or y4 is None:
        return f"{value >> 4:06b} {value & 15:04b}: not a data code word"
    byte = x6 << 3 | y4  # five high bits: the six-bit sub-block; three low bits: the four
    char = f" '{chr(byte)}'" if 32 < byte < 127 else ""
    return f"{value >> 4:06b} {value & 15:04b} = D.{x6}.{y4} = 0x{byte:02X}{char}"


def pilot_note(form, start, sig, unit):
    levels = ["low", "high"]
    before = "".join(f"one {levels[lv]} pulse of {n} {unit}, then " for lv, n, _ in sig["before"])
    last = sig["pilot"][-1]
    return (f"{form}: {start}; {before}{len(sig['pilot'])} pilot pulses of {last[1]} {unit} "
            f"end {levels[last[0]]}, so the sync and the 1-bits are {levels[sig['sync_level']]}.")


def draw(csw, tzx):
    top, bottom = 128, 304  # the bands behind the two forms
    bands, labels = [(T0, 0, "#ececec"), (0, 1, "#fbdcae"), (1, 2, "#d4e4f4")], []
    for w in range(WORDS):
        start = 2 + 10 * w
        bands.append((start, start + 10, "#f4f4f4" if w % 2 else "#fcfcfc"))
        words = [word_label(s["bits"][1 + 10 * w:11 + 10 * w]) for s in (csw, tzx)]
        label = words[0] if words[0] == words[1] else f"CSW {words[0]}, 0x19 {words[1]}"
        labels.append(text(x(start + 5), top - 24, f"code word {w + 1}" +
                           (" (flag)" if w == 0 else ""), 12, "middle", ' font-weight="bold"'))
        labels.append(text(x(start + 5), top - 9, label, 11, "middle"))
    out = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{WIDTH}" height="{HEIGHT}" '
           f'viewBox="0 0 {WIDTH} {HEIGHT}" font-family="sans-serif">',
           f'<rect width="{WIDTH}" height="{HEIGHT}" fill="#fff"/>',
           text(8, 24, "The start of a block on the line: the first block (header) of "
                "examples/hello.tzx, as converted by morvane", 15, extra=' font-weight="bold"'),
           text(8, 44, "One cell is 875 T-states (250 µs at 3.5 MHz), or 11 samples at 44100 Hz; "
                "time is counted in cells from the start of the sync.", 12),
           text(8, 60, "The line bits under each form are read off its own levels: 1 at the "
                "sync's level, 0 at the other.", 12),
           text(8, 76, "Code words go most significant bit first: abcdei (from the byte's five "
                "high bits), then fghj (from its three low bits).", 12)]
    out += [f'<rect x="{x(a)}" y="{top}" width="{(b - a) * CELL}" height="{bottom - top}" '
            f'fill="{f}"/>' for a, b, f in bands]
    out.append(text(X0 + 4, top - 24, "pilot (end)", 12, extra=' font-weight="bold"'))
    for label, cell, y in (("lead cell", 1, top - 26), ("sync", 0, top - 10)):
        out.append(text(x(-0.3), y + 2, label, 12, "end", ' font-weight="bold"'))
        out.append(f'<polyline points="{x(-0.2)},{y - 2} {x(cell + 0.5)},{y - 2} '
                   f'{x(cell + 0.5)},{top}" fill="none" stroke="#555"/>')
    out += labels
    out += [f'<line x1="{x(t)}" y1="{top}" x2="{x(t)}" y2="{bottom}" stroke="#777" '
            f'stroke-dasharray="4,3"/>' for t in [0, 1] + [2 + 10 * w for w in range(WORDS + 1)]]
    for sig, y, colour, name, what in ((csw, top + 20, "#1f5fa8", "CSW 1.01", "pulses, 44100 Hz"),
                                       (tzx, top + 110, "#b4441a", "TZX 0x19", "symbols, 3.5 MHz")):
        out += trace(sig, y, colour, name, [what, f"1-bits {['low', 'high'][sig['sync_level']]}"])
    out.append(f'<line x1="{x(T0)}" y1="{bottom}" x2="{x(T1)}" y2="{bottom}" stroke="#333"/>')
    for c in range(T0, T1 + 1):
        out.append(f'<line x1="{x(c)}" y1="{bottom}" x2="{x(c)}" '
                   f'y2="{bottom + (5 if c % 2 else 8)}" stroke="#333"/>')
        if c % 4 == 0:
            out.append(text(x(c), bottom + 21, str(c), 11, "middle"))
    out.append(text(X0 - 6, bottom + 21, "cell", 11, "end", ' fill="#888"'))
    csw_start = ["low", "high"][csw["pulses"][0][0]]
    out.append(text(8, bottom + 46, pilot_note("CSW", f"the file starts {csw_start}", csw,
                                               "samples"), 12))
    out.append(text(8, bottom + 64, pilot_note("0x19", "the player starts low", tzx, "T"), 12))
    out.append("</svg>")
    return "\n".join(out) + "\n"


def convert(morvane):
    with tempfile.TemporaryDirectory() as tmp:
        shutil.copy(os.path.join(REPO, "examples", "hello.tzx"), tmp)
        outputs = []
        for kind, name in (("csw", "hello.csw"), ("tzxgen", "hello.tzx.out")):
            run = subprocess.run([morvane, "-to", kind, "hello.tzx", name], cwd=tmp,
                                 capture_output=True, text=True)
            if run.returncode != 0:
                fail(f"morvane -to {kind} failed with status {run.returncode}: "
                     f"{(run.stderr or run.stdout).strip()}")
            with open(os.path.join(tmp, name), "rb") as f:
                outputs.append(f.read())
    return outputs


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--morvane", required=True, help="the morvane binary to run")
    parser.add_argument("--output", default=os.path.join(REPO, "docs", "signal.svg"))
    parser.add_argument("--check", action="store_true",
                        help="compare with the output file instead of writing it")
    args = parser.parse_args()
    csw_data, tzx_data = convert(os.path.abspath(args.morvane))
    svg = draw(read_signal(csw_pulses(csw_data)), read_signal(tzx_pulses(tzx_data)))
    data = svg.encode("utf-8")
    if args.check:
        try:
            with open(args.output, "rb") as f:
                if f.read() == data:
                    return 0
        except OSError:
            pass
        print(f"{args.output} is missing or out of date: redraw it with python3 "
              f"docs/draw_signal.py --morvane <morvane binary>", file=sys.stderr)
        return 1
    with open(args.output, "wb") as f:
        f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
