// test_support/basic_lines.h: lines of Spectrum BASIC for fixtures, written
// as SAVE stores them: the tokens of the ROM's table, characters, numbers
// with their five-byte form.
//
//   line(10, {{clear_}, number(24999), chars(":"), {load_}, chars("\"\""), {code_}})
//
// is 10 CLEAR 24999: LOAD "" CODE.
#pragma once

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "test_support/tape_images.h"

namespace basic_lines {

// Tokens, from the 48K ROM's table.
inline constexpr std::uint8_t screen_ = 0xAA, val_string_ = 0xAE, code_ = 0xAF, val_ = 0xB0,
                              peek_ = 0xBE, usr_ = 0xC0, bin_ = 0xC4, then_ = 0xCB, merge_ = 0xD5,
                              verify_ = 0xD6, stop_ = 0xE2, data_ = 0xE4, rem_ = 0xEA,
                              go_to_ = 0xEC, go_sub_ = 0xED, load_ = 0xEF, poke_ = 0xF4,
                              print_ = 0xF5, run_ = 0xF7, randomize_ = 0xF9, if_ = 0xFA,
                              cls_ = 0xFB, clear_ = 0xFD, return_ = 0xFE;

inline byte_vector chars(const std::string& text) { return byte_vector(text.begin(), text.end()); }

// The five-byte form of a whole number from -65535 to 65535, its mark first.
inline byte_vector number_form(int value) {
  const int magnitude = value < 0 ? value + 65536 : value;
  return {0x0E,
          0,
          static_cast<std::uint8_t>(value < 0 ? 0xFF : 0),
          static_cast<std::uint8_t>(magnitude & 0xFF),
          static_cast<std::uint8_t>(magnitude >> 8),
          0};
}

// A whole number as the editor writes it: its digits, then its form.
inline byte_vector number(int value) {
  return concat({chars(std::to_string(value)), number_form(value)});
}

// A positive number in floating-point form: exponent + 128, then the
// mantissa of 0.5 to 1 in 32 bits, high byte first, its top bit (always 1)
// cleared for the sign. Its digits are those of its whole part.
inline byte_vector number_fp(double value) {
  int exponent = 0;
  const double mantissa = std::frexp(value, &exponent);  // 0.5 <= mantissa < 1
  const auto bits = static_cast<std::uint32_t>(std::ldexp(mantissa, 32));
  return concat(
      {chars(std::to_string(static_cast<long>(value))),
       {0x0E, static_cast<std::uint8_t>(exponent + 128),
        static_cast<std::uint8_t>(bits >> 24 & 0x7F), static_cast<std::uint8_t>(bits >> 16),
        static_cast<std::uint8_t>(bits >> 8), static_cast<std::uint8_t>(bits)}});
}

// RANDOMIZE USR address.
inline byte_vector usr_call(int address) { return concat({{randomize_}, {usr_}, number(address)}); }

// A line: its number, high byte first, its text's length, low byte first,
// the text, ENTER.
inline byte_vector line(std::uint16_t number, std::initializer_list<byte_vector> parts) {
  const byte_vector text = concat(parts);
  const std::size_t length = text.size() + 1;
  return concat({{static_cast<std::uint8_t>(number >> 8), static_cast<std::uint8_t>(number & 0xFF),
                  static_cast<std::uint8_t>(length & 0xFF), static_cast<std::uint8_t>(length >> 8)},
                 text,
                 {0x0D}});
}

}  // namespace basic_lines
