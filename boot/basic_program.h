// boot/basic_program.h: a Spectrum BASIC program as SAVE stores it, read as
// far as a tape that loads itself needs: its lines, their statements, the
// numbers and names written in them, and a statement replaced by another.
//
// A program is its lines, then its variables. A line is its number (two
// bytes, high first), the length of its text (two bytes, low first), then
// the text: keywords as one-byte tokens, everything else as characters, an
// ENTER (13) at the end. A number written in the text is followed by 14 and
// its value in the ROM's five-byte form, which is what the ROM uses: the
// digits before it are only for the listing (some programs show one number
// and hold another). Colour codes (16 to 21 with one byte, 22 and 23 with
// two) may stand among the characters. Statements are separated by ':' and
// by THEN; REM takes the rest of its line.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace basic {

inline constexpr std::uint8_t number_mark = 0x0E;
inline constexpr std::uint8_t enter = 0x0D;
inline constexpr std::uint8_t screen_token = 0xAA;  // SCREEN$
inline constexpr std::uint8_t code_token = 0xAF;    // CODE
inline constexpr std::uint8_t val_token = 0xB0;     // VAL
inline constexpr std::uint8_t usr_token = 0xC0;
inline constexpr std::uint8_t bin_token = 0xC4;
inline constexpr std::uint8_t then_token = 0xCB;
inline constexpr std::uint8_t merge_token = 0xD5;
inline constexpr std::uint8_t verify_token = 0xD6;
inline constexpr std::uint8_t stop_token = 0xE2;
inline constexpr std::uint8_t data_token = 0xE4;
inline constexpr std::uint8_t new_token = 0xE6;
inline constexpr std::uint8_t rem_token = 0xEA;
inline constexpr std::uint8_t go_to_token = 0xEC;
inline constexpr std::uint8_t go_sub_token = 0xED;
inline constexpr std::uint8_t load_token = 0xEF;
inline constexpr std::uint8_t run_token = 0xF7;
inline constexpr std::uint8_t randomize_token = 0xF9;
inline constexpr std::uint8_t clear_token = 0xFD;
inline constexpr std::uint8_t return_token = 0xFE;

// Where in the program a statement lies: from its keyword to the ':', THEN
// or ENTER after it.
struct statement {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::uint8_t keyword = 0;  // its first token, 0 if it starts with none
};

struct line {
  std::uint16_t number = 0;
  std::size_t at = 0;   // where its number starts
  std::size_t end = 0;  // just after its ENTER
  std::vector<statement> statements;
};

// The lines of `program`, the bytes before its variables, each up to the
// next by its length (the last, to the end); each one's statements up to its
// ENTER. Nothing if a line's number and length do not fit.
[[nodiscard]] std::optional<std::vector<line>> lines_of(std::span<const std::uint8_t> program);

// What a LOAD statement asks for, when every part of it is written out as it
// stands: a name in quotes, numbers as numbers or VAL of a number in quotes.
struct load_statement {
  enum class kind { program, code, screen, data } what = kind::program;
  std::optional<std::array<std::uint8_t, 10>> name;  // none: "", any name
  std::optional<std::uint16_t> start;                // CODE a
  std::optional<std::uint16_t> length;               // CODE a,l
};

// The LOAD at `s`, or nothing when its name or numbers are worked out as it
// runs (an expression, VAL$, a variable).
[[nodiscard]] std::optional<load_statement> load_of(std::span<const std::uint8_t> program,
                                                    const statement& s);

// The number after the keyword of `s` (CLEAR n, GO TO n, RUN n), written out
// as it stands and 0 to 65535; nothing for none or one worked out as it runs.
// `given` says whether anything follows the keyword at all.
struct number_argument {
  bool given = false;
  std::optional<std::uint16_t> value;
};
[[nodiscard]] number_argument number_after_keyword(std::span<const std::uint8_t> program,
                                                   const statement& s);

// Every number written out in the program's lines, as the ROM holds it
// (rounded), and VAL of a number in quotes: what a program that refers to
// its own bytes by address would write.
[[nodiscard]] std::vector<double> numbers_in(std::span<const std::uint8_t> program);

// The tokens of RANDOMIZE USR n, n written as the ROM writes a number.
[[nodiscard]] std::vector<std::uint8_t> randomize_usr(std::uint16_t address);

// One statement to put in place of another.
struct replacement {
  statement old;
  std::vector<std::uint8_t> text;
};

// `program` (lines only) with each replacement made, and the lengths of the
// lines they are in changed by as much as their text. The replacements do
// not overlap.
[[nodiscard]] std::vector<std::uint8_t> replaced(std::span<const std::uint8_t> program,
                                                 const std::vector<line>& lines,
                                                 std::vector<replacement> replacements);

// A name as the ROM keeps it: ten bytes, padded with spaces.
[[nodiscard]] std::array<std::uint8_t, 10> padded_name(std::span<const std::uint8_t> name);

// A name for a message: trailing spaces gone, bytes that do not print as
// \xNN.
[[nodiscard]] std::string printable_name(std::span<const std::uint8_t> name);

}  // namespace basic
