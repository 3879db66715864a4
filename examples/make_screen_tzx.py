#!/usr/bin/env python3
"""Writes screen.tzx: a picture of the Spectrum's screen saved as SAVE "picture"
SCREEN$ saves it, a 17-byte CODE header block (flag 0x00) and the 6912-byte data
block it describes (flag 0xFF), each with a pause of 1000 ms, in TZX 1.20.

The picture is drawn here, the same every time: the word "morvane" in letters
five pixels to a dot, each letter in a bright ink of its own on black; above
it a band of diagonal stripes; below it the eight colours as paper, plain
and bright. The stripes cross pixel rows of every character row, and the
bands lie in all three thirds of the screen, so a picture drawn from the
wrong rows shows it.

    python3 examples/make_screen_tzx.py [screen.tzx]
    python3 examples/make_screen_tzx.py --check screen.tzx

With --check nothing is written: the status is 1 (with a message) if the file
differs from what the script makes, 0 if it is the same.
"""
import struct
import sys

WIDTH, HEIGHT = 256, 192
BLACK, BLUE, RED, MAGENTA, GREEN, CYAN, YELLOW, WHITE = range(8)

# The letters, five dots wide and five high, "#" for ink.
GLYPHS = {
    "m": ["##.#.", "#.#.#", "#.#.#", "#.#.#", "#.#.#"],
    "o": [".###.", "#...#", "#...#", "#...#", ".###."],
    "r": ["#.##.", "##..#", "#....", "#....", "#...."],
    "v": ["#...#", "#...#", "#...#", ".#.#.", "..#.."],
    "a": [".###.", "....#", ".####", "#...#", ".####"],
    "n": ["#.##.", "##..#", "#...#", "#...#", "#...#"],
    "e": [".###.", "#...#", "#####", "#....", ".###."],
}
WORD = "morvane"
DOT = 5  # pixels a dot
LETTER_CELLS = 4  # character columns a letter takes, 32 pixels for its 25
WORD_ROW = 7  # the character row the letters start in
LETTER_INKS = [RED, YELLOW, GREEN, CYAN, BLUE, MAGENTA, WHITE]
STRIPE_ROWS = range(1, 5)
BAR_ROWS = {range(16, 19): 0, range(19, 22): 1}  # character rows: bright


def attribute(ink, paper, bright=0, flash=0):
    return flash << 7 | bright << 6 | paper << 3 | ink


def picture():
    """The pixels (a set of (x, y) set to ink) and the 32 x 24 attributes."""
    ink = set()
    attributes = [[attribute(WHITE, BLACK)] * 32 for _ in range(24)]
    for row in STRIPE_ROWS:
        for y in range(row * 8, row * 8 + 8):
            ink.update((x, y) for x in range(WIDTH) if (x + y) % 8 < 2)
        attributes[row] = [attribute(YELLOW, BLUE, bright=1)] * 32
    left = (32 - LETTER_CELLS * len(WORD)) // 2
    for n, letter in enumerate(WORD):
        x0 = (left + n * LETTER_CELLS) * 8 + (LETTER_CELLS * 8 - 5 * DOT) // 2
        y0 = WORD_ROW * 8 + 4
        for gy, line in enumerate(GLYPHS[letter]):
            for gx, dot in enumerate(line):
                if dot == "#":
                    ink.update((x0 + gx * DOT + dx, y0 + gy * DOT + dy)
                               for dx in range(DOT) for dy in range(DOT))
        for row in range(WORD_ROW, WORD_ROW + 4):
            for column in range(left + n * LETTER_CELLS, left + (n + 1) * LETTER_CELLS):
                attributes[row][column] = attribute(LETTER_INKS[n], BLACK, bright=1)
    for rows, bright in BAR_ROWS.items():
        for row in rows:
            attributes[row] = [attribute(WHITE, column // 4, bright) for column in range(32)]
    return ink, attributes


def screen_bytes():
    """The 6912 bytes of the screen: the bitmap, 32 bytes a pixel row, its rows
    in the Spectrum's order (y = third, pixel row in the character, character
    row: address bits 7-6, 2-0, 5-3 of y), then the attributes, 32 a row."""
    ink, attributes = picture()
    bitmap = bytearray(6144)
    for x, y in ink:
        offset = (y & 0xC0) << 5 | (y & 0x07) << 8 | (y & 0x38) << 2 | x >> 3
        bitmap[offset] |= 0x80 >> (x & 7)
    return bytes(bitmap) + bytes(byte for row in attributes for byte in row)


def block(pause_ms, flag, payload):
    data = bytes([flag]) + payload
    checksum = 0
    for b in data:
        checksum ^= b
    data += bytes([checksum])
    return b"\x10" + struct.pack("<HH", pause_ms, len(data)) + data


def tape():
    screen = screen_bytes()
    # Type 3 (bytes), name padded to ten characters, length, start address,
    # and 32768 in the unused parameter, as SAVE ... CODE writes it.
    header = bytes([3]) + b"picture   " + struct.pack("<HHH", len(screen), 16384, 32768)
    return b"ZXTape!\x1a\x01\x14" + block(1000, 0x00, header) + block(1000, 0xFF, screen)


def main(args):
    if args[:1] == ["--check"]:
        with open(args[1], "rb") as f:
            if f.read() != tape():
                print(f"{args[1]} is not what make_screen_tzx.py makes: run it again")
                return 1
        return 0
    with open(args[0] if args else "screen.tzx", "wb") as f:
        f.write(tape())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
