// boot/basic_program.cpp: lines, statements, the numbers and names written in
// them, and the rewriting of a statement.
#include "boot/basic_program.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace basic {
namespace {

constexpr std::uint8_t quote = '"';

// A byte the interpreter passes over between the parts of a statement:
// spaces and control characters, ENTER apart.
bool filler(std::uint8_t c) { return c <= 0x20 && c != enter; }

// From the byte at `p` to the next: past a number's five bytes, past a colour
// code's parameters.
std::size_t step(std::span<const std::uint8_t> text, std::size_t p) {
  const std::uint8_t c = text[p];
  if (c == number_mark) return p + 6;
  if (c >= 0x10 && c <= 0x15) return p + 2;
  if (c == 0x16 || c == 0x17) return p + 3;
  return p + 1;
}

std::size_t skip_filler(std::span<const std::uint8_t> text, std::size_t p, std::size_t end) {
  while (p < end && filler(text[p])) p = step(text, p);
  return std::min(p, end);
}

bool ends_statement(std::uint8_t c) { return c == ':' || c == enter || c == then_token; }

// A number in the ROM's five-byte form: a small integer (0, sign, value low
// and high, 0) or a floating-point number (exponent + 128, mantissa high
// byte first, its top bit the sign and an implied 1).
double five_byte_value(std::span<const std::uint8_t, 5> b) {
  if (b[0] == 0) {
    const int value = b[2] | b[3] << 8;
    return b[1] == 0xFF ? value - 65536 : value;
  }
  const std::uint32_t mantissa =
      static_cast<std::uint32_t>((b[1] | 0x80) << 24 | b[2] << 16 | b[3] << 8 | b[4]);
  const double magnitude = std::ldexp(static_cast<double>(mantissa), b[0] - 128 - 32);
  return (b[1] & 0x80) ? -magnitude : magnitude;
}

// The characters of the string in quotes at `*p`, a doubled quote standing
// for one; `*p` moves past it. Nothing if it is not closed before `end`.
std::optional<std::vector<std::uint8_t>> string_at(std::span<const std::uint8_t> text,
                                                   std::size_t* p, std::size_t end) {
  if (*p >= end || text[*p] != quote) return std::nullopt;
  std::vector<std::uint8_t> characters;
  for (std::size_t q = *p + 1; q < end; ++q) {
    if (text[q] != quote) {
      characters.push_back(text[q]);
    } else if (q + 1 < end && text[q + 1] == quote) {
      characters.push_back(quote);
      ++q;
    } else {
      *p = q + 1;
      return characters;
    }
  }
  return std::nullopt;
}

// A decimal number in characters, as VAL reads one: digits with at most one
// point, spaces around them.
std::optional<double> decimal_of(const std::vector<std::uint8_t>& characters) {
  std::string digits;
  for (std::uint8_t c : characters) {
    if (c == ' ') continue;
    if ((c < '0' || c > '9') && c != '.') return std::nullopt;
    digits.push_back(static_cast<char>(c));
  }
  if (digits.empty() || std::count(digits.begin(), digits.end(), '.') > 1 || digits == ".")
    return std::nullopt;
  return std::stod(digits);
}

// The value of a number written out as it stands at `*p`: digits (or BIN and
// binary digits) and their five-byte form, or VAL of a decimal number in
// quotes. `*p` moves past it.
std::optional<double> literal_at(std::span<const std::uint8_t> text, std::size_t* p,
                                 std::size_t end) {
  std::size_t q = skip_filler(text, *p, end);
  if (q < end && text[q] == val_token) {
    q = skip_filler(text, q + 1, end);
    const auto characters = string_at(text, &q, end);
    if (!characters) return std::nullopt;
    const std::optional<double> value = decimal_of(*characters);
    if (value) *p = q;
    return value;
  }
  if (q < end && text[q] == bin_token) ++q;
  if (q >= end || !((text[q] >= '0' && text[q] <= '9') || text[q] == '.')) return std::nullopt;
  while (q < end && text[q] != number_mark) {
    const std::uint8_t c = text[q];
    const bool part = (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' ||
                      c == '-' || c == ' ';
    if (!part) return std::nullopt;
    ++q;
  }
  if (q + 6 > end) return std::nullopt;
  *p = q + 6;
  return five_byte_value(std::span<const std::uint8_t, 5>(text.data() + q + 1, 5));
}

// A literal that is the whole of an argument: the next part is the
// statement's end or, if `comma_may_follow`, a comma. As the ROM takes an
// address, rounded, 0 to 65535.
std::optional<std::uint16_t> argument_at(std::span<const std::uint8_t> text, std::size_t* p,
                                         std::size_t end, bool comma_may_follow) {
  std::size_t q = *p;
  const std::optional<double> value = literal_at(text, &q, end);
  if (!value) return std::nullopt;
  q = skip_filler(text, q, end);
  const bool at_end = q >= end || ends_statement(text[q]) || (comma_may_follow && text[q] == ',');
  const double rounded = std::floor(*value + 0.5);
  if (!at_end || rounded < 0 || rounded > 65535) return std::nullopt;
  *p = q;
  return static_cast<std::uint16_t>(rounded);
}

// The statements of the text [begin, end) of a line.
std::vector<statement> statements_of(std::span<const std::uint8_t> text, std::size_t begin,
                                     std::size_t end) {
  std::vector<statement> statements;
  std::size_t start = skip_filler(text, begin, end);
  auto close = [&](std::size_t at) {
    if (at > start)
      statements.push_back({start, at, text[start] >= 0xA5 ? text[start] : std::uint8_t{0}});
  };
  bool in_string = false;
  for (std::size_t p = start; p < end;) {
    const std::uint8_t c = text[p];
    if (in_string) {
      in_string = c != quote;
      ++p;
    } else if (c == quote) {
      in_string = true;
      ++p;
    } else if (c == rem_token) {
      break;  // the rest of the line is the remark
    } else if (c == ':' || c == then_token) {
      close(p);
      start = skip_filler(text, p + 1, end);
      p = start;
    } else {
      p = step(text, p);
    }
  }
  close(end);
  return statements;
}

}  // namespace

std::optional<std::vector<line>> lines_of(std::span<const std::uint8_t> program) {
  std::vector<line> lines;
  for (std::size_t at = 0; at < program.size();) {
    if (program.size() - at < 4) return std::nullopt;
    const auto number = static_cast<std::uint16_t>(program[at] << 8 | program[at + 1]);
    const std::size_t length = program[at + 2] | program[at + 3] << 8;
    const std::size_t text = at + 4;
    // The interpreter reads a line's statements up to its ENTER, and finds
    // the next line by the length. Some programs give their last line a
    // length past the program's end (so that LIST goes astray): that line
    // ends with the program.
    const std::size_t end = std::min(text + length, program.size());
    const auto found = std::find(program.begin() + static_cast<std::ptrdiff_t>(text),
                                 program.begin() + static_cast<std::ptrdiff_t>(end), enter);
    lines.push_back(
        {number, at, end,
         statements_of(program, text, static_cast<std::size_t>(found - program.begin()))});
    at = end;
  }
  return lines;
}

std::optional<load_statement> load_of(std::span<const std::uint8_t> program, const statement& s) {
  std::size_t p = skip_filler(program, s.begin + 1, s.end);
  const auto name = string_at(program, &p, s.end);
  if (!name) return std::nullopt;
  load_statement load;
  if (!name->empty()) load.name = padded_name(*name);
  p = skip_filler(program, p, s.end);
  if (p >= s.end) return load;
  const std::uint8_t kind = program[p];
  p = skip_filler(program, p + 1, s.end);
  switch (kind) {
    case screen_token:
      load.what = load_statement::kind::screen;
      if (p < s.end) return std::nullopt;
      return load;
    case data_token:
      load.what = load_statement::kind::data;
      return load;
    case code_token:
      load.what = load_statement::kind::code;
      if (p >= s.end) return load;
      load.start = argument_at(program, &p, s.end, true);
      if (!load.start) return std::nullopt;
      if (p < s.end) {  // a comma
        ++p;
        load.length = argument_at(program, &p, s.end, false);
        if (!load.length) return std::nullopt;
      }
      return load;
    default:
      return std::nullopt;  // more to the name: an expression
  }
}

number_argument number_after_keyword(std::span<const std::uint8_t> program, const statement& s) {
  std::size_t p = skip_filler(program, s.begin + 1, s.end);
  if (p >= s.end) return {};
  return {true, argument_at(program, &p, s.end, false)};
}

std::vector<double> numbers_in(std::span<const std::uint8_t> program) {
  std::vector<double> numbers;
  const std::optional<std::vector<line>> lines = lines_of(program);
  if (!lines) return numbers;
  for (const line& l : *lines) {
    for (const statement& s : l.statements) {
      if (s.keyword == rem_token) continue;
      bool in_string = false;
      for (std::size_t p = s.begin; p < s.end;) {
        const std::uint8_t c = program[p];
        if (in_string) {
          in_string = c != quote;
          ++p;
        } else if (c == quote) {
          in_string = true;
          ++p;
        } else if (c == number_mark && p + 6 <= s.end) {
          numbers.push_back(std::floor(
              five_byte_value(std::span<const std::uint8_t, 5>(program.data() + p + 1, 5)) + 0.5));
          p += 6;
        } else if (c == val_token) {
          std::size_t q = p;
          if (const std::optional<double> value = literal_at(program, &q, s.end))
            numbers.push_back(std::floor(*value + 0.5));
          p = step(program, p);
        } else {
          p = step(program, p);
        }
      }
    }
  }
  return numbers;
}

std::vector<std::uint8_t> randomize_usr(std::uint16_t address) {
  std::vector<std::uint8_t> text = {randomize_token, usr_token};
  const std::string digits = std::to_string(address);
  text.insert(text.end(), digits.begin(), digits.end());
  const std::uint8_t form[] = {number_mark,
                               0,
                               0,
                               static_cast<std::uint8_t>(address & 0xFF),
                               static_cast<std::uint8_t>(address >> 8),
                               0};
  text.insert(text.end(), std::begin(form), std::end(form));
  return text;
}

std::vector<std::uint8_t> replaced(std::span<const std::uint8_t> program,
                                   const std::vector<line>& lines,
                                   std::vector<replacement> replacements) {
  std::sort(replacements.begin(), replacements.end(),
            [](const replacement& a, const replacement& b) { return a.old.begin < b.old.begin; });
  std::vector<std::uint8_t> out;
  auto next = replacements.begin();
  for (const line& l : lines) {
    out.insert(out.end(), program.begin() + static_cast<std::ptrdiff_t>(l.at),
               program.begin() + static_cast<std::ptrdiff_t>(l.at + 4));
    const std::size_t length_at = out.size() - 2;
    std::size_t copied = l.at + 4;
    for (; next != replacements.end() && next->old.begin < l.end; ++next) {
      out.insert(out.end(), program.begin() + static_cast<std::ptrdiff_t>(copied),
                 program.begin() + static_cast<std::ptrdiff_t>(next->old.begin));
      out.insert(out.end(), next->text.begin(), next->text.end());
      copied = next->old.end;
    }
    out.insert(out.end(), program.begin() + static_cast<std::ptrdiff_t>(copied),
               program.begin() + static_cast<std::ptrdiff_t>(l.end));
    // The length grows or shrinks with the text: one that was not the
    // text's own stays as far from it.
    const std::size_t old_text = l.end - (l.at + 4);
    const std::size_t new_text = out.size() - (length_at + 2);
    const std::size_t length = (program[l.at + 2] | program[l.at + 3] << 8) + new_text - old_text;
    out[length_at] = static_cast<std::uint8_t>(length & 0xFF);
    out[length_at + 1] = static_cast<std::uint8_t>(length >> 8 & 0xFF);
  }
  return out;
}

std::array<std::uint8_t, 10> padded_name(std::span<const std::uint8_t> name) {
  std::array<std::uint8_t, 10> padded;
  padded.fill(' ');
  std::copy_n(name.begin(), std::min<std::size_t>(name.size(), padded.size()), padded.begin());
  return padded;
}

std::string printable_name(std::span<const std::uint8_t> name) {
  std::size_t length = name.size();
  while (length > 0 && name[length - 1] == ' ') --length;
  std::string text;
  for (std::size_t i = 0; i < length; ++i) {
    const std::uint8_t c = name[i];
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      text.push_back(static_cast<char>(c));
    } else {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      text += escaped;
    }
  }
  return text;
}

}  // namespace basic
