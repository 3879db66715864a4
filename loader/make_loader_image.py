#!/usr/bin/env python3
"""loader/make_loader_image.py: the loader and the boot code as C++ arrays.

morvane -boot puts the loader (loader/morvane_loader.asm) and the boot code
(loader/morvane_boot.asm) on the front of a tape, each wherever that tape
leaves room, on a page boundary. So that a build without pasmo can do so, the
assembled bytes live in the tree, in boot/loader_image.cpp, with the places
to change when the code moves: the bytes that hold the high byte of an
address in the loader, and of one in the boot code.

Those places are found by assembling each source at two origins a page apart
and comparing: a byte that differs must differ by exactly 1. The result is
then checked against a third assembly at other origins, moved as the
converter moves it.

  make_loader_image.py OUTPUT         writes the C++ file
  make_loader_image.py --check FILE   fails unless FILE is what would be written
"""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
LOADER_SOURCE = os.path.join(HERE, "morvane_loader.asm")
BOOT_SOURCE = os.path.join(HERE, "morvane_boot.asm")

# Where the arrays are assembled for, and where the check moves them to.
LOADER_AT, BOOT_AT = 0x8000, 0x5B00
CHECK_LOADER_AT, CHECK_BOOT_AT = 0xC300, 0x9A00


def assemble(source, loader_at, boot_at=None):
    """The bytes and the symbols of `source` assembled at the given origins."""
    with tempfile.TemporaryDirectory() as scratch:
        binary = os.path.join(scratch, "out.bin")
        symbols = os.path.join(scratch, "out.sym")
        command = ["pasmo", "--equ", "ORIGIN=%d" % loader_at]
        if boot_at is not None:
            command += ["--equ", "BOOT_ORIGIN=%d" % boot_at]
        subprocess.run(command + ["--bin", source, binary, symbols], check=True,
                       stdout=subprocess.DEVNULL)
        with open(binary, "rb") as f:
            code = f.read()
        table = {}
        with open(symbols) as f:
            for line in f:
                fields = line.split()
                if len(fields) == 3 and fields[1] == "EQU" and fields[2].endswith("H"):
                    table[fields[0]] = int(fields[2][:-1], 16)
    return code, table


def high_bytes(base, moved):
    """The offsets where `moved`, assembled a page higher, holds one more."""
    if len(base) != len(moved):
        sys.exit("the code's length changes with its origin")
    places = []
    for offset, (a, b) in enumerate(zip(base, moved)):
        if a != b:
            if (a + 1) & 0xFF != b:
                sys.exit("byte %d changes by more than a page's move" % offset)
            places.append(offset)
    return places


def relocate(code, places, pages):
    out = bytearray(code)
    for offset in places:
        out[offset] = (out[offset] + pages) & 0xFF
    return bytes(out)


def build():
    loader, loader_symbols = assemble(LOADER_SOURCE, LOADER_AT)
    loader_places = high_bytes(loader, assemble(LOADER_SOURCE, LOADER_AT + 256)[0])
    boot, boot_symbols = assemble(BOOT_SOURCE, LOADER_AT, BOOT_AT)
    boot_loader_places = high_bytes(boot, assemble(BOOT_SOURCE, LOADER_AT + 256, BOOT_AT)[0])
    boot_own_places = high_bytes(boot, assemble(BOOT_SOURCE, LOADER_AT, BOOT_AT + 256)[0])

    # Moved as the converter moves them, they must be what pasmo makes there.
    loader_pages = (CHECK_LOADER_AT - LOADER_AT) >> 8
    boot_pages = (CHECK_BOOT_AT - BOOT_AT) >> 8
    if relocate(loader, loader_places, loader_pages) != assemble(LOADER_SOURCE, CHECK_LOADER_AT)[0]:
        sys.exit("the loader does not move by its high bytes alone")
    moved = relocate(relocate(boot, boot_loader_places, loader_pages), boot_own_places, boot_pages)
    if moved != assemble(BOOT_SOURCE, CHECK_LOADER_AT, CHECK_BOOT_AT)[0]:
        sys.exit("the boot code does not move by its high bytes alone")

    # The loader's tables take the pages after its code, up to CLASS_PAGE.
    footprint = (loader_symbols["CLASS_PAGE"] + 1) * 256 - LOADER_AT
    return {
        "loader": loader,
        "loader_places": loader_places,
        "loader_footprint": footprint,
        "boot": boot,
        "boot_loader_places": boot_loader_places,
        "boot_own_places": boot_own_places,
        "boot_load": boot_symbols["BOOT_LOAD"] - BOOT_AT,
        "boot_requests": boot_symbols["REQUESTS"] - BOOT_AT,
    }


def array(name, kind, values):
    lines = []
    for start in range(0, len(values), 12):
        lines.append("    " + " ".join("%s," % v for v in values[start:start + 12]))
    return "const %s %s[] = {\n%s\n};\n" % (kind, name, "\n".join(lines))


def hex_bytes(code):
    return ["0x%02X" % b for b in code]


def cpp(image):
    return "\n".join([
        "// boot/loader_image.cpp: the loader and the boot code as pasmo assembles them,",
        "// made by loader/make_loader_image.py from loader/morvane_loader.asm and",
        "// loader/morvane_boot.asm. Do not edit: run the script; the tests check",
        "// that this file is what the sources assemble to.",
        '#include "boot/loader_image.h"',
        "",
        "namespace {",
        "",
        "// clang-format off",
        array("loader_bytes", "std::uint8_t", hex_bytes(image["loader"])),
        array("loader_high_bytes", "std::uint16_t", image["loader_places"]),
        array("boot_bytes", "std::uint8_t", hex_bytes(image["boot"])),
        array("boot_loader_high_bytes", "std::uint16_t", image["boot_loader_places"]),
        array("boot_own_high_bytes", "std::uint16_t", image["boot_own_places"]),
        "// clang-format on",
        "",
        "}  // namespace",
        "",
        "const relocatable_code loader_code = {loader_bytes, 0x%04X, 0x%04X, loader_high_bytes, {}};"
        % (LOADER_AT, LOADER_AT),
        "const relocatable_code boot_code = {boot_bytes, 0x%04X, 0x%04X, boot_loader_high_bytes,"
        % (LOADER_AT, BOOT_AT),
        "                                    boot_own_high_bytes};",
        "const std::uint16_t loader_footprint = %d;" % image["loader_footprint"],
        "const std::uint16_t boot_load_offset = %d;" % image["boot_load"],
        "const std::uint16_t boot_requests_offset = %d;" % image["boot_requests"],
        "",
    ])


def main():
    args = sys.argv[1:]
    if len(args) == 2 and args[0] == "--check":
        with open(args[1]) as f:
            if f.read() != cpp(build()):
                sys.exit("%s is not what the loader's sources assemble to: run %s %s"
                         % (args[1], sys.argv[0], args[1]))
        return
    if len(args) != 1:
        sys.exit(__doc__)
    with open(args[0], "w") as f:
        f.write(cpp(build()))


if __name__ == "__main__":
    main()
