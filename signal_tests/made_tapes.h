// signal_tests/made_tapes.h: small tapes of BASIC programs and CODE files,
// made at test time as the ROM's SAVE would write them, that load every way a
// program asks the ROM to: LOAD "" CODE with and without an address and a
// length, LOAD "" SCREEN$, a named LOAD that skips another file, and LOAD ""
// of a second program, under a low and a high CLEAR, each ending in machine
// code the test knows; and one that leaves no room in RAM for a loader.
//
// A program is its listing, tokenized by zmakebas (MORVANE_ZMAKEBAS) into a
// TAP of a header and its data. A CODE file is a header (flag 0: type 3,
// the name in ten characters padded with spaces, the length, the address,
// 32768) and a data block (flag 255), each with the XOR checksum of its
// bytes, as SAVE "name" CODE address,length writes them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "test_support/run_process.h"
#include "test_support/streams.h"

struct made_program {
  std::string name;
  int autostart_line = 10;
  std::string listing;  // lines of BASIC, as typed
};

struct made_code_file {
  std::string name;
  std::uint16_t header_address = 0;  // where SAVE put it
  byte_vector bytes;
  // Where the program's LOAD puts it; none for a file the program skips.
  std::optional<std::uint16_t> lands_at;
};

using made_file = std::variant<made_program, made_code_file>;

struct made_tape {
  std::string name;  // a test's name: letters, digits and _
  std::string why;
  std::vector<made_file> files;  // in the tape's order
  std::uint16_t machine_code_pc = 0;  // where the program's RANDOMIZE USR goes
  bool room_for_a_loader = true;
};

// The tapes, described; nothing is run to describe them.
const std::vector<made_tape>& made_tapes();
const made_tape& made_tape_named(const std::string& name);
// The names of those with room for a loader.
std::vector<std::string> made_tapes_with_room();

// The TAP file of `tape`, its programs made by zmakebas in `dir`.
byte_vector tap_of(const made_tape& tape, const scratch_dir& dir);

// The header and data blocks of a CODE file, as a TAP.
byte_vector code_file_tap(const made_code_file& file);

// The few bytes of machine code the programs run: LD A,marker; LD (22528),A
// (the first attribute of the screen); JR to itself.
byte_vector marker_code(std::uint8_t marker);
