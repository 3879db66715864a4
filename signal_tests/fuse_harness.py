"""signal_tests/fuse_harness.py: the loader run in Fuse, and what Fuse prints.

Fuse (Debian's fuse-emulator-sdl) is a whole Spectrum written elsewhere: its Z80,
its ULA and its tape player (libspectrum). The test runs our loader there as a
program would, from a snapshot:

- The snapshot (.z80 version 1: a 30-byte head of registers, then the 48 KiB of
  RAM from 16384, uncompressed) holds the loader at 63488, the driver
  (signal_tests/fuse_driver.asm) and its list of blocks to load; it starts at
  the driver's START.
- The tape, converted by the built morvane, is opened with --tape.
- --debugger-command sets breakpoints in the driver whose commands print, on
  standard output, the loader's carry and IX after each call and then the
  block's bytes as they are in memory, three to a line, and leave Fuse when
  the list is done. The debugger prints each number as 0x%x, and the top byte
  of each says what it is.

Every byte is printed, not a checksum, so that a wrong byte is shown where it
is. A stop at a breakpoint costs Fuse some 130 microseconds (its debugger
redraws the screen as it continues), so the driver stops once for every 24
bytes: the longest block's 46336 bytes then take Fuse 0.4 s, not 2 s.

Fuse runs headless (SDL's dummy video driver, no sound) on Debian's free 48K
ROM, OpenSE BASIC, with HOME in a scratch folder so that no .fuserc is read or
written. Where a window is needed (to press Fuse's play key, F8, or to take a
picture of its screen) it opens on an Xvfb display of its own, which the X
server picks itself (-displayfd), so that tests running side by side do not
meet.
"""
import os
import signal
import struct
import subprocess
import threading
import time

FUSE = "fuse-sdl"
ROM_48 = "/usr/share/spectrum-roms/opense.rom"
SCREEN = 16384
SCREEN_BYTES = 6912

# Fuse as it starts: tape traps, fast loading, loader detection (the tape
# starts and stops by itself as a loader reads the EAR bit or stops reading
# it) and loader acceleration on. Of these only detection and fast loading
# act on our loader: it never enters the ROM's LD-BYTES, where the traps are,
# and acceleration needs edges that libspectrum marks as a ROM block's short
# or long pulses, which no edge of a CSW, a WAV or block 0x19 is.
DEFAULTS = ()
# Each of those off: the tape plays in real time and only when F8 starts it.
REAL_TIME = ("--no-traps", "--no-fastload", "--no-detect-loader", "--no-accelerate-loader")

# What each breakpoint prints is one number whose top byte says which it is:
# LOADED_TAG + carry * 0x10000 + IX after each call, DUMP_TAG + three bytes
# of the block (0xXXYYZZ for the bytes XX, YY, ZZ in that order),
# FINISHED_TAG once the list is done, and PLAYED_TAG when the tape first
# starts.
LOADED_TAG = 0x10000000
DUMP_TAG = 0x01000000
FINISHED_TAG = 0x20000000
PLAYED_TAG = 0x30000000
# Fuse's exit status when the frame limit ended the run.
FRAME_LIMIT_STATUS = 3


# --- Tapes -------------------------------------------------------------------------

class Block:
    """A data block of a tape: its flag and payload (the tape's own checksum
    byte left out) and its pause."""

    def __init__(self, flag, payload, pause_ms):
        self.flag, self.payload, self.pause_ms = flag, payload, pause_ms

    def __repr__(self):
        return f"flag 0x{self.flag:02X}, {len(self.payload)} bytes"


def _tzx_skip(data, at):
    """The size of the TZX block without a signal at `at`, ID included, from
    TZX 1.20's table of the blocks `-from tape` takes or leaves out."""
    block_id = data[at]
    body = at + 1
    word = lambda offset: struct.unpack_from("<H", data, body + offset)[0]
    dword = lambda offset: struct.unpack_from("<I", data, body + offset)[0]
    sizes = {
        0x20: lambda: 2,                                  # pause
        0x21: lambda: 1 + data[body],                     # group start
        0x22: lambda: 0,                                  # group end
        0x2A: lambda: 4 + dword(0),                       # stop the tape in 48K mode
        0x30: lambda: 1 + data[body],                     # text description
        0x31: lambda: 2 + data[body + 1],                 # message
        0x32: lambda: 2 + word(0),                        # archive info
        0x33: lambda: 1 + 3 * data[body],                 # hardware type
        0x34: lambda: 8,                                  # emulation info
        0x35: lambda: 20 + dword(16),                     # custom info
        0x40: lambda: 4 + (dword(0) >> 8),                # snapshot
        0x5A: lambda: 9,                                  # glue
    }
    if block_id not in sizes:
        raise ValueError(f"block 0x{block_id:02X} at {at} has a signal of its own")
    return 1 + sizes[block_id]()


def tape_blocks(data):
    """The data blocks of a TZX image (its 0x10 blocks) or of a TAP file (each
    with the 1000 ms pause SAVE leaves), as `-from tape` takes them; blocks of
    fewer than two bytes are not data blocks morvane converts."""
    blocks = []
    if data[:8] == b"ZXTape!\x1a":
        at = 10
        while at < len(data):
            if data[at] == 0x10:
                pause_ms, length = struct.unpack_from("<HH", data, at + 1)
                raw = data[at + 5:at + 5 + length]
                blocks.append(Block(raw[0], raw[1:-1], pause_ms))
                at += 5 + length
            else:
                at += _tzx_skip(data, at)
    else:
        at = 0
        while at + 2 <= len(data):
            length = struct.unpack_from("<H", data, at)[0]
            if length:
                raw = data[at + 2:at + 2 + length]
                blocks.append(Block(raw[0], raw[1:-1], 1000))
            at += 2 + length
    return blocks


def tap_block(flag, payload):
    """One TAP block: its length, the flag, the payload and the xor checksum."""
    checksum = flag
    for byte in payload:
        checksum ^= byte
    return struct.pack("<H", len(payload) + 2) + bytes([flag]) + payload + bytes([checksum])


def tape_seconds(blocks):
    """How long the blocks play as morvane writes them: the pilot (5 s after a
    header flag, 2 s after a data flag), the frame at 250 us a line bit, the
    pause."""
    return sum((5 if block.flag < 0x80 else 2) + (len(block.payload) + 3) * 10 * 250e-6
               + block.pause_ms / 1000 for block in blocks)


# --- The snapshot --------------------------------------------------------------------

def read_symbols(path):
    """pasmo's symbol file: one `NAME EQU 0ABCDH` a line."""
    symbols = {}
    with open(path) as listing:
        for line in listing:
            fields = line.split()
            if len(fields) == 3 and fields[1] == "EQU":
                symbols[fields[0]] = int(fields[2].rstrip("H"), 16)
    return symbols


class Driver:
    """The driver and the loader, as the build assembled them."""

    def __init__(self, driver_bin, driver_symbols, loader_bin, loader_symbols):
        with open(driver_bin, "rb") as f:
            self.code = f.read()
        with open(loader_bin, "rb") as f:
            self.loader = f.read()
        self.symbols = read_symbols(driver_symbols)
        self.loader_symbols = read_symbols(loader_symbols)
        # Where a block may go: from the screen up to the driver.
        self.load_end = self.symbols["LOAD_END"]
        self.longest_block = self.load_end + 1 - SCREEN

    def snapshot(self, loads, border=7):
        """A .z80 (version 1) snapshot that runs the driver on `loads`, a list of
        (address, length, flag). BORDCR holds `border`, which the loader sets the
        border to when it returns; the snapshot's own border is the same."""
        if len(loads) > self.symbols["BLOCK_COUNT"]:
            raise ValueError(f"{len(loads)} blocks: the driver's list holds "
                             f"{self.symbols['BLOCK_COUNT']}")
        ram = bytearray(49152)

        def put(address, data):
            ram[address - SCREEN:address - SCREEN + len(data)] = data

        put(self.symbols["DRIVER"], self.code)
        put(self.symbols["MORVANE_LOAD"], self.loader)
        put(self.loader_symbols["BORDCR"], bytes([border << 3]))
        put(self.symbols["BLOCKS_LEFT"], bytes([len(loads)]))
        put(self.symbols["BLOCKS"], b"".join(struct.pack("<HHB", *load) for load in loads))
        head = bytearray(30)
        struct.pack_into("<H", head, 6, self.symbols["START"])  # PC: not 0, so version 1
        struct.pack_into("<H", head, 8, self.symbols["STACK_TOP"])  # SP
        head[12] = border << 1  # bits 1-3 the border; bit 5 clear: not compressed
        head[29] = 1  # interrupt mode 1 until the driver sets 2; IFF1 and IFF2 clear
        return bytes(head) + bytes(ram)

    def debugger_script(self, frames_of_tape, finish="exit"):
        """The breakpoints of a run: LOADED prints the loader's carry and IX,
        DUMP_BYTES the DUMP_STEP bytes from HL on, three a line, FINISHED its
        tag and then runs `finish` (exit, or continue for a run that a
        picture ends), and the tape's first start PLAYED_TAG. Fuse exits with
        FRAME_LIMIT_STATUS `frames_of_tape` frames after the tape first starts
        (by itself, or at the play key), when a loader that waits for a block
        it cannot find would wait for ever. No command may leave Fuse in its
        debugger, which would wait for a key."""
        s = self.symbols
        breakpoints = [
            (f"break {s['LOADED']}",
             [f"print {LOADED_TAG} + (z80:f & 1) * 65536 + z80:ix"]),
            (f"break {s['DUMP_BYTES']}",
             [f"print {DUMP_TAG} + [z80:hl + {at}] * 65536 + [z80:hl + {at + 1}] * 256"
              f" + [z80:hl + {at + 2}]" for at in range(0, s["DUMP_STEP"], 3)]),
            (f"{'break' if finish == 'exit' else 'tbreak'} {s['FINISHED']}",
             [f"print {FINISHED_TAG}", finish]),
            ("tbreak event tape:play",
             [f"print {PLAYED_TAG}", "set $tapestart spectrum:frames"]),
            (f"break time 0 if spectrum:frames > $tapestart + {frames_of_tape}",
             [f"exit {FRAME_LIMIT_STATUS}"]),
        ]
        lines = ["set $tapestart 1000000000"]  # not before the tape starts
        for number, (breakpoint, commands) in enumerate(breakpoints, start=1):
            lines += [breakpoint, f"commands {number}"] + commands
            if commands[-1].split()[0] not in ("exit", "continue"):
                lines.append("continue")
            lines.append("end")
        # A newline after the last "end" is a syntax error to Fuse.
        return "\n".join(lines)


# --- What Fuse printed ---------------------------------------------------------------

class Outcome:
    """One call of the loader: carry, IX and the bytes from the block's address."""

    def __init__(self, carry, ix, data):
        self.carry, self.ix, self.data = carry, ix, data


class Run:
    """What Fuse printed in a run: the outcome of each call in order, as far
    as Fuse printed it in full; whether the tape started, and whether the
    driver finished its list."""

    def __init__(self, stdout, loads):
        printed, self.started, self.finished = [], False, False
        for number in (int(line, 16) for line in stdout.split() if line.startswith("0x")):
            if number & 0xFF000000 == LOADED_TAG:
                printed.append([bool(number & 0x10000), number & 0xFFFF, b""])
            elif number & 0xFF000000 == DUMP_TAG and printed:
                printed[-1][2] += (number & 0xFFFFFF).to_bytes(3, "big")
            elif number == PLAYED_TAG:
                self.started = True
            elif number == FINISHED_TAG:
                self.finished = True
        self.outcomes = []
        for (carry, ix, data), (_address, length, _flag) in zip(printed, loads):
            if len(data) < length:
                break  # Fuse ended in the middle of the dump
            self.outcomes.append(Outcome(carry, ix, data[:length]))

    def outcome(self, index):
        return self.outcomes[index] if index < len(self.outcomes) else None


# --- BASIC loading a tape ---------------------------------------------------------

# Places in the ROM where a run in which BASIC loads a tape (LOAD "" typed) is
# watched. OpenSE BASIC keeps these routines where Sinclair's ROM has them:
# - LD-BYTES' entry (IX = where, DE = how many, A = the flag, carry set to
#   load). Fuse's tape traps act inside it, after its first instructions:
#   its entry still stops when a block is trapped.
LD_BYTES = 0x0556
# - SA/LD-RET, which LD-BYTES pushes before it reads the tape, so that every
#   load, trapped or not, returns through it with its carry.
SA_LD_RET = 0x053F
# - DJNZ to itself (LD-BYTES' first delay). A block's bytes are printed there
#   (below): interrupts are off at the end of a load, so nothing else runs.
DJNZ_SELF = 0x0574
# - USR's RET, which enters the code at BC: where BASIC enters machine code.
USR_ENTRY = 0x349B
# - The instruction after LINE-USE has put a line's number (DE) in PPC: BASIC
#   starting a line, whether the next one or one it jumps to.
LINE_STARTED = 0x1BCB
PPC = 23621
SUBPPC = 23623

# What the breakpoints print, each a number whose top byte says what it is
# (the low 24 bits as below); the bytes a load put in memory follow its
# RETURN_TAG as DUMP_TAG numbers of three bytes.
ENTRY_TAG = 0x11000000     # a loader's entry: + the loader's index * 0x100000
                           # + carry * 0x10000 + IX
LENGTH_TAG = 0x12000000    # then + A * 0x10000 + DE
RETURN_TAG = 0x13000000    # its return: + carry * 0x10000 + IX
USR_TAG = 0x14000000       # USR entering BC
LINE_TAG = 0x15000000      # BASIC starting line DE
ENDED_TAG = 0x16000000     # the run's end: + the reason * 0x10000 + PPC
STATEMENT_TAG = 0x17000000 # then + SUBPPC
ENDED_CODE, ENDED_LINES, ENDED_QUIET = 1, 2, 3


class TapeWatch:
    """The breakpoints of a run in which BASIC loads a tape, LOAD "" typed.

    `loaders` is a list of (entry, exit): the ROM's (LD_BYTES, SA_LD_RET)
    and, where a tape carries a loader of its own, its entry and the place
    every return goes through. At each entry the breakpoints print IX, DE, A
    and carry; at each exit carry and IX, and then, after a load with carry
    set, the bytes from the entry's IX on, as many as DE said. Those are
    printed from DJNZ_SELF: the exit's breakpoint sends the Z80 there with B
    = 2, and each stop there prints DUMP_STEP bytes and sets B = 2 again, so
    that the DJNZ goes round once more (13 T-states a stop); after the last
    stop PC and B are put back. Printing a whole block at one stop would
    need a command line longer than Linux takes.

    The run ends (Fuse exits) once `loads` loads have ended with carry set,
    at the first of: USR entering machine code at $4000 or above outside
    `not_the_program` (a list of (start, end) ranges); BASIC starting its
    `lines`-th line since the last load; `quiet_frames` frames with neither
    a load nor a new line (BASIC waiting for a key, or stopped); it prints
    why, PPC and SUBPPC. Fuse exits with FRAME_LIMIT_STATUS at frame
    `frame_limit`, loads done or not. Every USR and every line BASIC starts
    is printed."""

    DUMP_STEP = 96  # bytes a stop: 32 numbers of three

    def __init__(self, loaders, loads, not_the_program, lines, quiet_frames, frame_limit):
        self.loaders, self.loads = loaders, loads
        self.not_the_program, self.lines = not_the_program, lines
        self.quiet_frames, self.frame_limit = quiet_frames, frame_limit

    def script(self):
        done = f"$loads >= {self.loads}"
        program = " && ".join(["z80:bc >= 0x4000"] + [
            f"(z80:bc < {start} || z80:bc >= {end})" for start, end in self.not_the_program])
        ended = lambda reason: [
            f"print {ENDED_TAG} + {reason} * 65536 + [{PPC}] + 256 * [{PPC + 1}]",
            f"print {STATEMENT_TAG} + [{SUBPPC}]", "exit"]
        breakpoints = []
        for index, (entry, exit_at) in enumerate(self.loaders):
            breakpoints += [
                (f"break {entry}",
                 [f"print {ENTRY_TAG} + {index} * 1048576 + (z80:f & 1) * 65536 + z80:ix",
                  f"print {LENGTH_TAG} + z80:a * 65536 + z80:de",
                  "set $start z80:ix", "set $length z80:de", "set $returned 0"]),
                # $returned: the exit is met again when PC is put back there.
                (f"break {exit_at} if $returned == 0",
                 [f"print {RETURN_TAG} + (z80:f & 1) * 65536 + z80:ix",
                  "set $returned 1", "set $at $start",
                  "set $end $start + (z80:f & 1) * $length",
                  "set $loads $loads + (z80:f & 1)", "set $lines 0",
                  "set $quiet spectrum:frames",
                  "set $pc z80:pc", "set $b z80:b", "set z80:b 2", f"set z80:pc {DJNZ_SELF}"]),
            ]
        breakpoints += [
            (f"break {DJNZ_SELF} if $at < $end",
             [f"print {DUMP_TAG} + [$at + {k}] * 65536 + [$at + {k + 1}] * 256 + [$at + {k + 2}]"
              for k in range(0, self.DUMP_STEP, 3)]
             + [f"set $at $at + {self.DUMP_STEP}", "set z80:b 2"]),
            (f"break {DJNZ_SELF} if $at >= $end && $pc != 0",
             ["set z80:b $b", "set z80:pc $pc", "set $pc 0"]),
            (f"break {USR_ENTRY}", [f"print {USR_TAG} + z80:bc"]),
            (f"break {USR_ENTRY} if {done} && {program}", ended(ENDED_CODE)),
            (f"break {LINE_STARTED}", [f"print {LINE_TAG} + z80:de", "set $lines $lines + 1",
                                       "set $quiet spectrum:frames"]),
            (f"break {LINE_STARTED} if {done} && $lines >= {self.lines}", ended(ENDED_LINES)),
            (f"break time 0 if {done} && spectrum:frames > $quiet + {self.quiet_frames}",
             ended(ENDED_QUIET)),
            (f"break time 0 if spectrum:frames > {self.frame_limit}",
             [f"exit {FRAME_LIMIT_STATUS}"]),
        ]
        lines = ["set $loads 0", "set $lines 0", "set $at 0", "set $end 0", "set $pc 0",
                 "set $quiet 0", "set $returned 1"]
        for number, (breakpoint, commands) in enumerate(breakpoints, start=1):
            lines += [breakpoint, f"commands {number}"] + commands
            if commands[-1].split()[0] != "exit":
                lines.append("continue")
            lines.append("end")
        # A newline after the last "end" is a syntax error to Fuse.
        return "\n".join(lines)


class Load:
    """One call of a loader: which (its index in TapeWatch's list), IX, DE, A
    and carry on entry; carry and IX on return (None if it never returned);
    the bytes loaded (after carry set)."""

    def __init__(self, loader, ix, carry_in, flag, length):
        self.loader, self.ix, self.carry_in, self.flag, self.length = (
            loader, ix, carry_in, flag, length)
        self.carry, self.ix_after, self.data = None, None, bytearray()

    def __repr__(self):
        return (f"{self.length} bytes at {self.ix}, flag 0x{self.flag:02X}: " +
                ("no return" if self.carry is None else
                 f"carry {int(self.carry)}, IX {self.ix_after}"))


class TapeRun:
    """What Fuse printed in a TapeWatch run: its loads in order, USR's
    entries and the lines BASIC started, each with the number of loads that
    had started before it, and how the run ended: (reason, PPC, SUBPPC), or
    None."""

    def __init__(self, stdout):
        self.loads, self.usr, self.lines, self.ended = [], [], [], None
        for number in (int(line, 16) for line in stdout.split() if line.startswith("0x")):
            tag, low = number & 0xFF000000, number & 0xFFFFFF
            if tag == ENTRY_TAG:
                self.loads.append(Load(low >> 20, low & 0xFFFF, bool(low & 0x10000), 0, 0))
            elif tag == LENGTH_TAG and self.loads:
                self.loads[-1].flag, self.loads[-1].length = low >> 16, low & 0xFFFF
            elif tag == RETURN_TAG and self.loads:
                self.loads[-1].carry, self.loads[-1].ix_after = bool(low & 0x10000), low & 0xFFFF
            elif tag == DUMP_TAG and self.loads:
                self.loads[-1].data += low.to_bytes(3, "big")
            elif tag == USR_TAG:
                self.usr.append((len(self.loads), low))
            elif tag == LINE_TAG:
                self.lines.append((len(self.loads), low))
            elif tag == ENDED_TAG:
                self.ended = (low >> 16, low & 0xFFFF, None)
            elif tag == STATEMENT_TAG and self.ended:
                self.ended = self.ended[:2] + (low,)
        for load in self.loads:
            load.data = bytes(load.data[:load.length])


# --- Processes -----------------------------------------------------------------------

def fuse_command(snapshot, tape, script, options, speed=None):
    command = [FUSE, "--machine", "48", "--rom-48", ROM_48, "--no-sound", "--no-auto-load"]
    if snapshot:
        command += ["--snapshot", snapshot]
    command += list(options)
    if speed:
        command += ["--speed", str(speed)]
    command += ["--tape", tape, "--debugger-command", script]
    return command


def fuse_environment(home, display=None):
    env = dict(os.environ, HOME=home)
    if display:
        env.update(DISPLAY=display, SDL_VIDEODRIVER="x11")
    else:
        env.pop("DISPLAY", None)
        env["SDL_VIDEODRIVER"] = "dummy"
    return env


def stop_group(process):
    """Ends `process` and everything it started (it leads a session of its own)."""
    if process.poll() is None:
        try:
            os.killpg(process.pid, signal.SIGTERM)
            process.wait(timeout=5)
        except (ProcessLookupError, subprocess.TimeoutExpired):
            try:
                os.killpg(process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            process.wait()


class Fuse:
    """Fuse running `command`, its standard output read a line at a time as it
    comes (stdbuf makes Fuse write it so) by a thread of its own, its standard
    error kept in a file for the report."""

    def __init__(self, command, env, scratch):
        self.err_path = os.path.join(scratch, "fuse.err")
        with open(self.err_path, "w") as err:
            self.process = subprocess.Popen(["stdbuf", "-oL"] + command, env=env, cwd=scratch,
                                            stdout=subprocess.PIPE, stderr=err, text=True,
                                            start_new_session=True)
        self.lines = []
        self._arrived = threading.Condition()
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        for line in self.process.stdout:
            with self._arrived:
                self.lines.append(line)
                self._arrived.notify_all()
        with self._arrived:
            self.lines.append(None)  # the end of the output
            self._arrived.notify_all()

    def wait_for(self, wanted, count, deadline):
        """Whether `count` lines for which `wanted` (a function of the line) is
        true came before the deadline, and before Fuse ended."""
        with self._arrived:
            while time.monotonic() < deadline:
                if sum(1 for line in self.lines if line and wanted(line.strip())) >= count:
                    return True
                if None in self.lines:
                    return False
                self._arrived.wait(timeout=0.2)
        return False

    def finish(self, timeout_s):
        """Waits for Fuse to leave; returns (status, stdout, stderr), status None
        when it had to be stopped at the time-out."""
        try:
            status = self.process.wait(timeout=timeout_s)
        except subprocess.TimeoutExpired:
            status = None
        self.stop()
        self._reader.join()
        with open(self.err_path) as err:
            return status, "".join(l for l in self.lines if l), err.read()

    def stop(self):
        stop_group(self.process)


class VirtualDisplay:
    """An Xvfb server on a display number it chooses itself, for one test.
    -noreset: otherwise the server resets whenever its last client leaves, and
    Fuse's SDL, which connects more than once while it starts, is then refused
    now and then ("Couldn't open X11 display"): about one start in ten here."""

    def __init__(self, size="640x480x24"):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", size, "-nolisten", "tcp",
             "-noreset"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            start_new_session=True)
        os.close(write_end)
        number = b""
        with os.fdopen(read_end, "rb") as answer:
            number = answer.readline().strip()
        if not number:
            stop_group(self.process)
            raise RuntimeError("Xvfb did not start")
        self.name = ":" + number.decode()

    def run(self, *command):
        return subprocess.run(command, env=dict(os.environ, DISPLAY=self.name),
                              capture_output=True, text=True, timeout=30)

    def fuse_window(self, deadline):
        """The id of Fuse's window once it is mapped, or None by the deadline."""
        while time.monotonic() < deadline:
            found = self.run("xdotool", "search", "--onlyvisible", "--name", "^Fuse").stdout.split()
            if found:
                return found[0]
            time.sleep(0.1)
        return None

    def press(self, window, *strokes):
        """Gives `window` the keyboard (there is no window manager to do it)
        and types `strokes` there, as a person would: each a key, or keys held
        together ("Control_L+p"), held down for a few of the Spectrum's frames,
        since Fuse looks at the keys once a frame and would miss a key pressed
        and let go in between."""
        self.run("xdotool", "windowfocus", "--sync", window)
        for stroke in strokes:
            keys = stroke.split("+")
            self.run("xdotool", "keydown", *keys)
            time.sleep(0.08)
            self.run("xdotool", "keyup", *reversed(keys))
            time.sleep(0.08)

    def picture(self, window):
        """The window's pixels: (width, height, rows of (r, g, b) tuples), read
        through ImageMagick's import as a binary PPM."""
        shot = subprocess.run(["import", "-window", window, "-depth", "8", "ppm:-"],
                              env=dict(os.environ, DISPLAY=self.name), capture_output=True,
                              timeout=30, check=True).stdout
        return read_ppm(shot)

    def close(self):
        stop_group(self.process)

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()


def read_ppm(data):
    """A binary PPM (P6, maxval 255) as (width, height, rows of (r, g, b))."""
    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b"#":
            at = data.index(b"\n", at) + 1
            continue
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    at += 1
    if fields[0] != b"P6" or fields[3] != b"255":
        raise ValueError("not a binary PPM of 8-bit samples")
    width, height = int(fields[1]), int(fields[2])
    rows = []
    for y in range(height):
        row = data[at + y * width * 3:at + (y + 1) * width * 3]
        rows.append([tuple(row[x * 3:x * 3 + 3]) for x in range(width)])
    return width, height, rows
