// boot/boot_tape.h: a tape that loads itself on a 48K Spectrum with LOAD "".
//
// In front of the tape's own blocks go blocks at the ROM's standard speed,
// which any Spectrum loads: a BASIC program that starts itself, and the
// loader with the boot code (loader/morvane_boot.asm). The program clears
// BASIC out of their way, loads them with the ROM, and calls the boot code
// to load the tape's first program. The tape's blocks follow as without
// -boot, except that in each BASIC program every LOAD statement that loads
// a file of the tape becomes RANDOMIZE USR of a request to the boot code,
// which loads the file as the ROM's LOAD would (boot/basic_program.h), and
// the program's header gives its new length.
//
// Which LOAD loads which file is worked out before a byte is written, by
// following each program from its autostart line as BASIC would run it: in
// order, through GO TO, GO SUB, RETURN and RUN to lines written out as
// numbers, taking each IF as true, until every file has been loaded (or
// passed over, as LOAD passes over files of another type or name). A LOAD
// reached after the tape's last file is left to the ROM: it loads what the
// program saved itself. What this cannot follow is refused, with the reason.
//
// The loader goes where no file of the tape loads, at $8000 or above, above
// every CLEAR the programs make before their last load, and below the UDGs;
// the boot code beside it or in the printer buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "writers/block_writers.h"

struct boot_plan {
  // Each block to put first, its flag first and the ROM's checksum last.
  std::vector<std::vector<std::uint8_t>> standard_blocks;
  // The tape's blocks whose payload changes (a program and its header), by
  // their place in the recording.
  std::map<std::size_t, std::vector<std::uint8_t>> payloads;
  std::uint16_t loader_at = 0;
  std::uint16_t boot_at = 0;
};

// The plan for `tape`, as the readers recorded it. Returns 0, or 1 after
// printing why the tape cannot load itself ("Cannot boot: ...").
[[nodiscard]] int plan_boot_tape(const std::vector<recorded_block>& tape, boot_plan* plan);

// The plan's standard blocks, then `tape` with its payloads replaced, into
// `out`, after its file header. Returns 0 or the first failure's status.
[[nodiscard]] int write_boot_tape(const std::vector<recorded_block>& tape, const boot_plan& plan,
                                  block_output* out);
