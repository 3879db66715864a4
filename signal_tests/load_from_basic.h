// signal_tests/load_from_basic.h: a tape loaded as a person loads it on a 48K
// Spectrum: the ROM booted, LOAD "" typed and ENTER, the tape played in real
// time to its end, on the emulated Spectrum of rom_spectrum.h; and what the
// run loaded, read from the loads it watched.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "signal_tests/rom_spectrum.h"
#include "test_support/streams.h"
#include "test_support/timed_tape.h"

// What a run of `load_tape_from_basic` saw.
struct basic_load_run {
  std::vector<load_record> loads;
  std::vector<memory_range> boot_pieces;
  std::optional<std::uint16_t> morvane_load_entry;
  // The first machine code after the last load; none on a tape whose program
  // stays in BASIC.
  std::optional<std::uint16_t> machine_code_pc;
  std::uint16_t ppc_at_end = 0;  // sysvar PPC (23621): BASIC's line at the end
  byte_vector screen;            // the 6912 bytes at 16384, at the end
  byte_vector font;              // the 96 characters at CHARS + 256, 8 bytes each
  std::uint64_t tape_started_at = 0;
  std::uint64_t tape_ended_at = 0;
  std::uint64_t tstates = 0;  // the whole run
  double wall_seconds = 0;
};

// Boots the ROM from reset, waits for it to be ready, types LOAD "" and
// ENTER as a person would, starts `tape` as ENTER comes up and plays it in
// real time to its end, then runs `after_end_seconds` more.
basic_load_run load_tape_from_basic(const timed_tape& tape, double after_end_seconds = 3.0);

// A CODE file (SCREEN$ too) as a run loaded it: a load with carry set right
// after the load of a header of type 3 with carry set.
struct loaded_file {
  load_routine routine = load_routine::rom_ld_bytes;
  std::string name;  // the header's ten characters
  std::uint16_t address = 0;
  byte_vector bytes;

  friend bool operator==(const loaded_file&, const loaded_file&) = default;
};

// Short enough to read in a failed assertion: routine, name, address, size
// and first bytes.
void PrintTo(const loaded_file& file, std::ostream* os);

// The CODE files of `run`, in order, but for the boot pieces ("morvane").
std::vector<loaded_file> code_files_loaded(const basic_load_run& run);

// For a failed test: every load of `run` on a line of its own, and the text
// on the screen at its end, its characters read against the ROM's font.
std::string describe(const basic_load_run& run);
