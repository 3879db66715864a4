// signal_tests/made_tapes.cpp: the made tapes, and their TAP files.
#include "signal_tests/made_tapes.h"

#include <stdexcept>

#include "test_support/tape_images.h"

#ifndef MORVANE_ZMAKEBAS
#error "MORVANE_ZMAKEBAS names zmakebas, which tokenizes the programs"
#endif

namespace {

// Builds a fixed set of ZX Spectrum test tapes and turns each one into TAP bytes. describe_tapes
// lists every tape's BASIC programs and CODE files, and made_tapes builds that list once and keeps
// it. A BASIC program becomes TAP bytes by running zmakebas in a scratch directory, while a CODE
// file gets its header and data blocks built here. tap_of joins these pieces in the order the tape
// lists them.
constexpr std::uint16_t screen_address = 16384;
constexpr std::size_t screen_bytes = 6912;

// The header address is what the CODE header records, while lands_at is where the BASIC program's
// LOAD actually puts the bytes, or nullopt if no LOAD takes the file.
made_code_file code(const std::string& name, std::uint16_t header_address, byte_vector bytes,
                    std::optional<std::uint16_t> lands_at) {
  return {name, header_address, std::move(bytes), lands_at};
}

std::vector<made_tape> describe_tapes() {
  std::vector<made_tape> tapes;
  tapes.push_back(
      {"load_forms_clear_low",
       "LOAD \"\" CODE at the header's address, at another address, with a length, "
       "LOAD \"\" SCREEN$, and LOAD \"wanted\" CODE past another file, under CLEAR 24999",
       {made_program{"forms", 10,
                     "10 CLEAR 24999\n"
                     "20 LOAD \"\" CODE\n"
                     "30 LOAD \"\" CODE 40000\n"
                     "40 LOAD \"\" CODE 50000,7\n"
                     "50 LOAD \"\" SCREEN$\n"
                     "60 LOAD \"wanted\" CODE\n"
                     "70 RANDOMIZE USR 32768\n"},
        code("first", 32768, marker_code(1), 32768), code("second", 32768, marker_code(2), 40000),
        code("third", 32768, marker_code(3), 50000),
        code("picture", screen_address, random_bytes(screen_bytes, 21), screen_address),
        code("other", 33000, marker_code(4), std::nullopt),
        code("wanted", 34000, marker_code(5), 34000)},
       32768});
  // The code starts at 61001, one byte above RAMTOP after CLEAR 61000.
  tapes.push_back({"clear_high",
                   "LOAD \"\" CODE above CLEAR 61000",
                   {made_program{"high", 10,
                                 "10 CLEAR 61000\n"
                                 "20 LOAD \"\" CODE\n"
                                 "30 RANDOMIZE USR 61001\n"},
                    code("top", 61001, marker_code(6), 61001)},
                   61001});
  tapes.push_back({"chained_programs",
                   "LOAD \"\" of a second program, which loads the CODE",
                   {made_program{"one", 10,
                                 "10 CLEAR 29999\n"
                                 "20 LOAD \"\"\n"},
                    made_program{"two", 10,
                                 "10 LOAD \"\" CODE\n"
                                 "20 RANDOMIZE USR 30000\n"},
                    code("code", 30000, marker_code(7), 30000)},
                   30000});
  // From RAMTOP + 1 to the top of RAM, every byte is the CODE file's.
  byte_vector full = marker_code(8);
  // The size is 65536 - 24576 = 40960, so the file starts with the marker routine and padding
  // fills it to the last byte of RAM.
  full.resize(65536 - 24576, 0xC9);
  // This tape alone is marked false, so made_tapes_with_room leaves it out.
  tapes.push_back({"no_room_for_a_loader",
                   "CLEAR 24575 and a CODE file that fills 24576 to 65535",
                   {made_program{"full", 10,
                                 "10 CLEAR 24575\n"
                                 "20 LOAD \"\" CODE\n"
                                 "30 RANDOMIZE USR 24576\n"},
                    code("full", 24576, full, 24576)},
                   24576,
                   false});
  return tapes;
}

// zmakebas's TAP of `program`.
byte_vector program_tap(const made_program& program, const scratch_dir& dir) {
  // The listing and the TAP are named after the program, so two programs with the same name in one
  // directory would overwrite each other's files.
  const std::string listing = dir.path(program.name + ".bas");
  const std::string tap = dir.path(program.name + ".tap");
  write_file(listing, byte_vector(program.listing.begin(), program.listing.end()));
  std::string out, err;
  const int status = run_program(MORVANE_ZMAKEBAS,
                                 {"-a", std::to_string(program.autostart_line), "-n",
                                  program.name, "-o", tap, listing},
                                 &out, &err);
  // Any nonzero exit status fails the whole tape, and zmakebas's stderr goes into the message.
  if (status != 0) throw std::runtime_error("zmakebas failed: " + err);
  return read_file(tap);
}

}  // namespace

const std::vector<made_tape>& made_tapes() {
  // The function-local static builds the list on the first call only, and later calls return the
  // same vector.
  static const std::vector<made_tape> tapes = describe_tapes();
  return tapes;
}

const made_tape& made_tape_named(const std::string& name) {
  // This is a linear search that returns the first tape with the name.
  for (const made_tape& tape : made_tapes())
    if (tape.name == name) return tape;
  throw std::out_of_range("no made tape " + name);
}

std::vector<std::string> made_tapes_with_room() {
  std::vector<std::string> names;
  for (const made_tape& tape : made_tapes())
    if (tape.room_for_a_loader) names.push_back(tape.name);
  return names;
}

byte_vector marker_code(std::uint8_t marker) {
  // Each routine stores its marker at 22528, the first attribute byte of the screen, and then
  // loops forever, so a test can tell which file ran.
  return {0x3E, marker,        // LD A,marker
          0x32, 0x00, 0x58,    // LD (22528),A
          0x18, 0xFE};         // JR to itself
}

byte_vector code_file_tap(const made_code_file& file) {
  // The cast keeps only the low 16 bits of the length. For example, the full tape's 40960 bytes
  // are written as 0x00, 0xA0.
  const auto length = static_cast<std::uint16_t>(file.bytes.size());
  byte_vector header = {3};
  std::string name = file.name;
  // This pads the name with spaces to 10 characters and cuts longer names down to 10.
  name.resize(10, ' ');
  header.insert(header.end(), name.begin(), name.end());
  // The header holds three little-endian words: the length, the start address and a fixed 32768.
  for (const std::uint16_t field : {length, file.header_address, std::uint16_t{32768}}) {
    header.push_back(static_cast<std::uint8_t>(field));
    header.push_back(static_cast<std::uint8_t>(field >> 8));
  }
  // The result is a header block flagged 0x00 followed by the data block flagged 0xFF.
  return tap_image({{0x00, header, 0}, {0xFF, file.bytes, 0}});
}

byte_vector tap_of(const made_tape& tape, const scratch_dir& dir) {
  std::vector<byte_vector> parts;
  for (const made_file& file : tape.files) {
    // BASIC programs go through zmakebas, and any other file is taken to be a made_code_file.
    if (const auto* program = std::get_if<made_program>(&file))
      parts.push_back(program_tap(*program, dir));
    else
      parts.push_back(code_file_tap(std::get<made_code_file>(file)));
  }
  return concat(parts);
}
