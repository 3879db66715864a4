"""signal_tests/spectrum_screen.py: the Spectrum's screen drawn from its 6912
bytes, and pictures written as PNG files.

The screen is 256 x 192 pixels. Its first 6144 bytes are the bitmap, 32 bytes
(256 pixels, bit 7 leftmost) a pixel row, but the rows are not in order: the
row of byte offset o is y = (o >> 5 & 0xC0) | (o >> 2 & 0x38) | (o >> 8 & 0x07),
that is three thirds of 64 rows, each stored pixel row by pixel row of its
eight character rows. The 768 bytes after them are the attributes, one for
each 8 x 8 cell, 32 a row: ink (bits 0-2), paper (bits 3-5), bright (bit 6)
and flash (bit 7), which swaps ink and paper every 16 frames.

The colours are a palette of this file, not Fuse's: 0xD7 for a colour's
channels, 0xFF when bright; black is black either way.
"""
import functools
import struct
import zlib

WIDTH, HEIGHT = 256, 192
BITMAP_BYTES = 6144
PALETTE = [((c >> 1 & 1) * level, (c >> 2 & 1) * level, (c & 1) * level)
           for bright, level in ((0, 0xD7), (1, 0xFF)) for c in range(8)]


def row_of_offset(offset):
    """The pixel row that bitmap byte `offset` belongs to."""
    return (offset >> 5 & 0xC0) | (offset >> 2 & 0x38) | (offset >> 8 & 0x07)


def colour_indices(screen, flashed=False):
    """The screen as HEIGHT rows of WIDTH palette indices (0-15, bright ones
    from 8, but black is 0 bright or not). `flashed` draws the cells with
    flash set with ink and paper swapped, as they are every other 16
    frames."""
    if len(screen) != BITMAP_BYTES + 768:
        raise ValueError(f"a screen is 6912 bytes, not {len(screen)}")
    rows = [[0] * WIDTH for _ in range(HEIGHT)]
    for offset in range(BITMAP_BYTES):
        y, x0 = row_of_offset(offset), (offset & 31) * 8
        cell = screen[BITMAP_BYTES + (y >> 3) * 32 + (offset & 31)]
        ink, paper = cell & 7, cell >> 3 & 7
        if flashed and cell & 0x80:
            ink, paper = paper, ink
        bright = 8 if cell & 0x40 else 0
        for bit in range(8):
            colour = ink if screen[offset] << bit & 0x80 else paper
            rows[y][x0 + bit] = colour + bright if colour else 0
    return rows


@functools.lru_cache(maxsize=None)
def nearest_colour(rgb):
    """The palette index nearest to a colour; black (0, and 8 its bright
    twin) is 0."""
    index = min(range(16), key=lambda i: sum((a - b) ** 2 for a, b in zip(rgb, PALETTE[i])))
    return 0 if index == 8 else index


def framed(indices, border, left, top):
    """The picture inside a border of the colour `border`, `left` pixels wide
    at each side and `top` high above and below, as a Spectrum's display
    shows it."""
    width = len(indices[0]) + 2 * left
    edge = [[border] * width for _ in range(top)]
    return edge + [[border] * left + row + [border] * left for row in indices] + edge


def png(rows_of_rgb):
    """A PNG file (8-bit RGB, no interlace) of rows of (r, g, b) tuples."""
    height, width = len(rows_of_rgb), len(rows_of_rgb[0])
    raw = b"".join(b"\0" + bytes(channel for pixel in row for channel in pixel)
                   for row in rows_of_rgb)

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data)))

    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def write_png(path, rows_of_rgb):
    with open(path, "wb") as f:
        f.write(png(rows_of_rgb))
