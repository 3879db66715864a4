// signal_tests/load_from_basic.cpp: the ROM booted and LOAD "" typed, the
// tape played, and the run's loads read.
#include "signal_tests/load_from_basic.h"

#include <chrono>
#include <cstdio>
#include <stdexcept>

#include "signal_tests/ula_48k.h"

namespace {

constexpr std::uint64_t tstates_a_second = 3'500'000;
constexpr std::uint16_t ppc = 23621;
constexpr std::uint16_t chars = 23606;  // the font's address less 256
constexpr std::uint16_t screen_address = 16384;
constexpr std::size_t screen_bytes = 6912;
constexpr std::size_t font_bytes = 96 * 8;
// FRAMES, the count of interrupts the ROM's interrupt routine (which also
// scans the keyboard) has taken, from 0 after the reset.
constexpr std::uint16_t frames = 23672;
// The ROM is ready for keys once it has counted this many frames: OpenSE
// BASIC has its editor up and its copyright line printed some 6 frames into
// its count, 0.3 s after the reset.
constexpr std::uint16_t frames_when_ready = 25;

// Runs `spectrum` from the reset until the ROM has counted
// frames_when_ready frames.
void wait_until_ready(rom_spectrum* spectrum) {
  constexpr std::uint64_t limit = 10 * tstates_a_second;
  while (spectrum->peek16(frames) < frames_when_ready) {
    if (spectrum->now() > limit) throw std::runtime_error("the ROM never counted its frames");
    spectrum->run_until(spectrum->now() + frame_tstates);
  }
}

// A person's keystroke: the keys held together.
using keystroke = std::vector<spectrum_key>;

// Types `strokes` from `from` T-states, each held down for 5 frames and then
// up for 5, as the ROM's keyboard scan (once a frame) needs: a key counts
// once it has been seen down, and the same key again once it has been up
// for 5 scans. Returns when the last key comes up.
std::uint64_t type_keys(rom_spectrum* spectrum, const std::vector<keystroke>& strokes,
                        std::uint64_t from) {
  constexpr std::uint64_t down = 5 * frame_tstates, up = 5 * frame_tstates;
  std::uint64_t at = from;
  for (const keystroke& stroke : strokes) {
    spectrum->press(stroke, at, at + down);
    at += down + up;
  }
  return at - up;
}

}  // namespace

basic_load_run load_tape_from_basic(const timed_tape& tape, double after_end_seconds) {
  const auto wall_start = std::chrono::steady_clock::now();
  rom_spectrum spectrum(spectrum_rom());
  wait_until_ready(&spectrum);
  // OpenSE BASIC takes its keywords letter by letter: L, O, A, D; then " as
  // SYMBOL SHIFT and P, twice; then ENTER. The tape starts as ENTER comes up.
  const std::vector<keystroke> load_command = {
      {keys::l}, {keys::o}, {keys::a}, {keys::d}, {keys::symbol_shift, keys::p},
      {keys::symbol_shift, keys::p}, {keys::enter}};
  const std::uint64_t tape_start = type_keys(&spectrum, load_command, spectrum.now());
  spectrum.play(tape, tape_start);
  const auto tape_end = tape_start + static_cast<std::uint64_t>(tape.end_at);
  spectrum.run_until(tape_end +
                     static_cast<std::uint64_t>(after_end_seconds * tstates_per_second));

  basic_load_run run;
  run.loads = spectrum.loads();
  run.boot_pieces = spectrum.boot_pieces();
  run.morvane_load_entry = spectrum.morvane_load_entry();
  if (!run.loads.empty()) run.machine_code_pc = run.loads.back().machine_code_pc;
  run.ppc_at_end = spectrum.peek16(ppc);
  for (std::size_t i = 0; i < screen_bytes; ++i)
    run.screen.push_back(spectrum.peek(static_cast<std::uint16_t>(screen_address + i)));
  const auto font = static_cast<std::uint16_t>(spectrum.peek16(chars) + 256);
  for (std::size_t i = 0; i < font_bytes; ++i)
    run.font.push_back(spectrum.peek(static_cast<std::uint16_t>(font + i)));
  run.tape_started_at = tape_start;
  run.tape_ended_at = tape_end;
  run.tstates = spectrum.now();
  run.wall_seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
  return run;
}

// --- What a run loaded --------------------------------------------------------------

std::vector<loaded_file> code_files_loaded(const basic_load_run& run) {
  std::vector<loaded_file> files;
  const load_record* header = nullptr;  // the header loaded last, if a load follows it
  for (const load_record& load : run.loads) {
    const bool is_header = load.a == 0x00 && load.de == header_bytes;
    if (is_header) {
      header = load.returned && load.carry_out ? &load : nullptr;
      continue;
    }
    if (header != nullptr && load.returned && load.carry_out && header->bytes[0] == code_header_type) {
      const std::string name(header->bytes.begin() + 1, header->bytes.begin() + 11);
      if (name != boot_piece_name) files.push_back({load.routine, name, load.ix, load.bytes});
    }
    header = nullptr;
  }
  return files;
}

void PrintTo(const loaded_file& file, std::ostream* os) {
  *os << (file.routine == load_routine::rom_ld_bytes ? "LD-BYTES" : "MORVANE_LOAD") << " '"
      << file.name << "' at " << file.address << ", " << file.bytes.size() << " bytes";
  char hex_byte[4];
  for (std::size_t i = 0; i < file.bytes.size() && i < 8; ++i) {
    std::snprintf(hex_byte, sizeof hex_byte, " %02X", file.bytes[i]);
    *os << hex_byte;
  }
}

namespace {

// The character in the cell at `row`, `column` of the screen, read against
// the font, inverse video too; '?' for a cell that is none of them.
char character_at(const basic_load_run& run, std::size_t row, std::size_t column) {
  std::uint8_t cell[8];
  for (std::size_t line = 0; line < 8; ++line) {
    const std::size_t y = row * 8 + line;
    // The screen's thirds, then pixel lines, then character rows.
    const std::size_t offset = (y & 0xC0) << 5 | (y & 7) << 8 | (y & 0x38) << 2;
    cell[line] = run.screen[offset + column];
  }
  for (std::size_t c = 0; c < 96; ++c) {
    bool same = true, inverse = true;
    for (std::size_t line = 0; line < 8; ++line) {
      same = same && cell[line] == run.font[c * 8 + line];
      inverse = inverse && cell[line] == static_cast<std::uint8_t>(~run.font[c * 8 + line]);
    }
    if (same || inverse) return static_cast<char>(32 + c);
  }
  return '?';
}

}  // namespace

std::string describe(const basic_load_run& run) {
  std::string text;
  char line[160];
  for (const load_record& load : run.loads) {
    std::snprintf(line, sizeof line,
                  "%s IX=%u DE=%u A=%02X at %.2f s of the tape: %s, first byte %02X\n",
                  load.routine == load_routine::rom_ld_bytes ? "LD-BYTES" : "MORVANE_LOAD",
                  load.ix, load.de, load.a,
                  (static_cast<double>(load.called_at) - static_cast<double>(run.tape_started_at)) /
                      tstates_per_second,
                  !load.returned ? "no return" : load.carry_out ? "carry set" : "carry clear",
                  load.bytes.empty() ? 0 : load.bytes[0]);
    text += line;
  }
  text += "the screen at the end:\n";
  if (run.screen.size() != screen_bytes || run.font.size() != font_bytes) return text;
  for (std::size_t row = 0; row < 24; ++row) {
    std::string characters;
    for (std::size_t column = 0; column < 32; ++column)
      characters.push_back(character_at(run, row, column));
    // Rows of pictures, not text, are left out.
    if (characters.find_first_not_of("? ") == std::string::npos) continue;
    characters.erase(characters.find_last_not_of(' ') + 1);
    text += "  |" + characters + "\n";
  }
  return text;
}
