// boot/basic_program_test.cpp: lines and statements as the interpreter reads
// them, what a LOAD asks for, numbers as the ROM holds them, and a statement
// replaced.
#include "boot/basic_program.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "test_support/basic_lines.h"

namespace {

using namespace basic_lines;

// The text of each statement of each line, keyword first.
std::vector<std::vector<byte_vector>> statement_texts(const byte_vector& program) {
  // Stays empty when lines_of fails, so a program it cannot split compares equal to an empty
  // expectation.
  std::vector<std::vector<byte_vector>> texts;
  const auto lines = basic::lines_of(program);
  if (!lines) return texts;
  for (const basic::line& l : *lines) {
    // Adds an entry for every line, even one with no statements, so the outer size always matches
    // the line count.
    texts.emplace_back();
    for (const basic::statement& s : l.statements)
      texts.back().emplace_back(program.begin() + static_cast<std::ptrdiff_t>(s.begin),
                                program.begin() + static_cast<std::ptrdiff_t>(s.end));
  }
  return texts;
}

// The statements' texts leave out the separators. The ':' or THEN that ends a statement belongs to
// neither neighbour, and the filler after it is skipped.
TEST(BasicProgram, SplitsLinesIntoStatementsAsTheInterpreterReadsThem) {
  // ':' and THEN inside a string, as a colour code's parameter and inside a
  // number's five bytes (58 is ':') end nothing; REM takes the rest of its
  // line, ':' and all.
  const byte_vector string = concat({chars("\"a:b"), {then_}, chars("\"")});
  // 0x10 is a colour code with one parameter, so step jumps two bytes and this ':' ends nothing.
  // The code is also filler, below 0x20, so the next statement begins after it.
  const byte_vector ink_colon = {0x10, ':'};
  const byte_vector program = concat({
      line(10, {{clear_},
                number(58),
                chars(":"),
                {print_},
                string,
                chars(":"),
                ink_colon,
                {load_},
                chars("\"\""),
                {code_}}),
      line(20,
           {{if_}, chars("a"), {then_}, {load_}, chars("\"\""), chars(":"), {rem_}, chars("x:y")}),
  });
  const std::vector<std::vector<byte_vector>> expected = {
      {concat({{clear_}, number(58)}), concat({{print_}, string}),
       concat({{load_}, chars("\"\""), {code_}})},
      {concat({{if_}, chars("a")}), concat({{load_}, chars("\"\"")}),
       concat({{rem_}, chars("x:y")})},
  };
  EXPECT_EQ(statement_texts(program), expected);
  // The colour code before LOAD is filler: the statement starts at LOAD.
  const auto lines = basic::lines_of(program);
  ASSERT_TRUE(lines);
  // keyword is the statement's first byte only when that byte is 0xA5 or above. LOAD counts here
  // because the colour code before it was skipped as filler.
  EXPECT_EQ((*lines)[0].statements[2].keyword, load_);
  EXPECT_EQ((*lines)[1].statements[1].keyword, load_);
}

TEST(BasicProgram, EndsALineWhoseLengthRunsPastTheProgramWithTheProgram) {
  // A protection trick: the last line's length is far too long. The
  // interpreter reads the line to its ENTER all the same.
  byte_vector last = line(20, {{load_}, chars("\"\""), chars(":"), {print_}, chars("1")});
  // The length is read low byte first: 0x20 | 0xFF << 8 is 65312, far past the program. lines_of
  // cuts it to the program's size.
  last[2] = 0x20;
  last[3] = 0xFF;
  const byte_vector program = concat({line(10, {{cls_}}), last});
  const auto lines = basic::lines_of(program);
  ASSERT_TRUE(lines);
  ASSERT_EQ(lines->size(), 2u);
  EXPECT_EQ((*lines)[1].end, program.size());
  // The statements still end at the ENTER, giving LOAD "" and PRINT 1, even though the line's end
  // runs past it.
  EXPECT_EQ((*lines)[1].statements.size(), 2u);
  // A line cut inside its number or length is no line.
  EXPECT_FALSE(basic::lines_of(concat({line(10, {{cls_}}), {0x00, 0x1E, 0x05}})));
}

// The LOAD of a one-line program.
std::optional<basic::load_statement> load_in(const byte_vector& text) {
  const byte_vector program = line(10, {text});
  const auto lines = basic::lines_of(program);
  // An empty statement list also gives nullopt, the same result as a LOAD that load_of refuses.
  if (!lines || (*lines)[0].statements.empty()) return std::nullopt;
  return basic::load_of(program, (*lines)[0].statements[0]);
}

TEST(BasicProgram, ReadsWhatALoadAsksFor) {
  using kind = basic::load_statement::kind;
  struct row {
    const char* what;
    byte_vector text;
    // followed is whether load_of returns a value; the fields after it are checked only when it
    // does.
    bool followed;
    kind k;
    // The expected name as padded_name keeps it: ten bytes, space-filled, cut after ten.
    std::optional<std::string> name;
    std::optional<std::uint16_t> start, length;
  };
  const std::vector<row> rows = {
      {"LOAD \"\"", concat({{load_}, chars("\"\"")}), true, kind::program, {}, {}, {}},
      {"LOAD \"game\"",
       concat({{load_}, chars("\"game\"")}),
       true,
       kind::program,
       "game      ",
       {},
       {}},
      {"LOAD \"\" CODE", concat({{load_}, chars("\"\""), {code_}}), true, kind::code, {}, {}, {}},
      {"LOAD \"\" CODE 16384",
       concat({{load_}, chars("\"\""), {code_}, number(16384)}),
       true,
       kind::code,
       {},
       16384,
       {}},
      {"LOAD \"x\" CODE 32768,100",
       concat({{load_}, chars("\"x\""), {code_}, number(32768), chars(","), number(100)}), true,
       kind::code, "x         ", 32768, 100},
      {"LOAD \"\" CODE VAL \"24576\"",
       concat({{load_}, chars("\"\""), {code_}, {val_}, chars("\"24576\"")}),
       true,
       kind::code,
       {},
       24576,
       {}},
      {"LOAD \"\" SCREEN$",
       concat({{load_}, chars("\"\""), {screen_}}),
       true,
       kind::screen,
       {},
       {},
       {}},
      {"LOAD \"a\"\"b\" (a quote in the name)",
       concat({{load_}, chars("\"a\"\"b\"")}),
       true,
       kind::program,
       "a\"b       ",
       {},
       {}},
      {"LOAD \"a long name, cut\"",
       concat({{load_}, chars("\"abcdefghijkl\"")}),
       true,
       kind::program,
       "abcdefghij",
       {},
       {}},
      {"LOAD \"\" DATA a()",
       concat({{load_}, chars("\"\""), {data_}, chars("a()")}),
       true,
       kind::data,
       {},
       {},
       {}},
      // Worked out as it runs: not followed.
      {"LOAD n$", concat({{load_}, chars("n$")}), false, {}, {}, {}, {}},
      {"LOAD (a$+\"x\")", concat({{load_}, chars("(a$+\"x\")")}), false, {}, {}, {}, {}},
      {"LOAD VAL$ \"x\"", concat({{load_}, {val_string_}, chars("\"x\"")}), false, {}, {}, {}, {}},
      {"LOAD \"\" CODE a",
       concat({{load_}, chars("\"\""), {code_}, chars("a")}),
       false,
       {},
       {},
       {},
       {}},
      {"LOAD \"\" CODE 16384+1",
       concat({{load_}, chars("\"\""), {code_}, number(16384), chars("+"), number(1)}),
       false,
       {},
       {},
       {},
       {}},
      {"LOAD \"\" CODE VAL \"1+1\"",
       concat({{load_}, chars("\"\""), {code_}, {val_}, chars("\"1+1\"")}),
       false,
       {},
       {},
       {},
       {}},
      {"LOAD \"\" CODE 70000",
       concat({{load_}, chars("\"\""), {code_}, number_fp(70000)}),
       false,
       {},
       {},
       {},
       {}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    const std::optional<basic::load_statement> load = load_in(r.text);
    // ASSERT stops the whole test at the first row whose followed flag is wrong, and SCOPED_TRACE
    // names that row.
    ASSERT_EQ(load.has_value(), r.followed);
    if (!load) continue;
    EXPECT_EQ(load->what, r.k);
    if (r.name) {
      ASSERT_TRUE(load->name);
      // Compares all ten bytes, trailing spaces included.
      EXPECT_EQ(std::string(load->name->begin(), load->name->end()), *r.name);
    } else {
      EXPECT_FALSE(load->name);
    }
    // Optionals compare equal when both are empty, so rows with no start or length check that none
    // was read.
    EXPECT_EQ(load->start, r.start);
    EXPECT_EQ(load->length, r.length);
  }
}

TEST(BasicProgram, ReadsNumbersAsTheRomHoldsThem) {
  // CLEAR 24000 whose five bytes say 24575: the ROM uses 24575. BIN, VAL
  // of a number, a floating-point form; nothing after the keyword; an
  // expression.
  byte_vector shown_otherwise = number(24575);
  // Turns the listed digits "24575" into "24000". The five bytes after the number mark still hold
  // 24575, and that is what gets read.
  shown_otherwise[2] = '0';
  shown_otherwise[3] = '0';
  shown_otherwise[4] = '0';
  const byte_vector program = concat({
      line(10, {{clear_}, shown_otherwise}),
      line(20, {{go_to_}, {bin_}, chars("101"), number_form(5)}),
      line(30, {{run_}, {val_}, chars("\"925\"")}),
      line(40, {{clear_}, number_fp(65535.4)}),
      line(50, {{clear_}}),
      line(60, {{go_to_}, chars("a")}),
  });
  const auto lines = basic::lines_of(program);
  ASSERT_TRUE(lines);
  ASSERT_EQ(lines->size(), 6u);
  struct expected {
    bool given;
    std::optional<std::uint16_t> value;
  };
  const expected arguments[] = {{true, 24575}, {true, 5},   {true, 925},
                                {true, 65535}, {false, {}}, {true, {}}};
  for (std::size_t i = 0; i < lines->size(); ++i) {
    SCOPED_TRACE(testing::Message() << "line " << (*lines)[i].number);
    const basic::number_argument a =
        basic::number_after_keyword(program, (*lines)[i].statements[0]);
    EXPECT_EQ(a.given, arguments[i].given);
    EXPECT_EQ(a.value, arguments[i].value);
  }
  const std::vector<double> numbers = basic::numbers_in(program);
  EXPECT_EQ(numbers, (std::vector<double>{24575, 5, 925, 65535}));
}

TEST(BasicProgram, ReplacesStatementsAndMovesEachLinesLengthWithItsText) {
  const byte_vector load_code = concat({{load_}, chars("\"\""), {code_}});
  byte_vector last = line(30, {{load_}, chars("\"\"")});
  // Low byte first, the length becomes 0x8000. replaced must keep that distance from the text
  // rather than rewrite the length from the text.
  last[2] = 0x00;  // a length 0x8000 past its text
  last[3] = 0x80;
  const byte_vector program = concat({
      line(10, {{clear_},
                number(32767),
                chars(":"),
                load_code,
                chars(":"),
                {randomize_},
                {usr_},
                number(32768)}),
      line(20, {{cls_}}),
      last,
  });
  const auto lines = basic::lines_of(program);
  ASSERT_TRUE(lines);
  // 23300 is 0x5B04, so the five-byte small-integer form is 0, 0, 0x04, 0x5B, 0, after the digits
  // and the number mark.
  const byte_vector call_a = {0xF9, 0xC0, '2', '3', '3', '0', '0', 0x0E, 0, 0, 0x04, 0x5B, 0};
  const byte_vector call_b = {0xF9, 0xC0, '1', 0x0E, 0, 0, 1, 0, 0};
  EXPECT_EQ(basic::randomize_usr(23300), call_a);
  EXPECT_EQ(basic::randomize_usr(1), call_b);
  const byte_vector rewritten = basic::replaced(
      program, *lines, {{(*lines)[2].statements[0], call_b}, {(*lines)[0].statements[1], call_a}});
  // line builds the length from its text; the two bytes below overwrite it with the length
  // replaced should produce.
  byte_vector last_rewritten = line(30, {call_b});
  const std::size_t grown = call_b.size() - 3;  // LOAD "" was 3 bytes
  // The 9-byte call replaced 3 bytes, so the length 0x8000 becomes 0x8006: low byte 6, high byte
  // still 0x80.
  last_rewritten[2] = static_cast<std::uint8_t>(grown);
  last_rewritten[3] = 0x80;
  const byte_vector expected = concat({
      line(10, {{clear_},
                number(32767),
                chars(":"),
                call_a,
                chars(":"),
                {randomize_},
                {usr_},
                number(32768)}),
      line(20, {{cls_}}),
      last_rewritten,
  });
  EXPECT_EQ(rewritten, expected);
}

TEST(BasicProgram, NamesFilesForMessagesInCharactersThatPrint) {
  const byte_vector name = {'a', 0x08, '\\', 'b', ' ', ' '};
  // The two trailing spaces are dropped. 0x08 does not print, and the backslash is also written as
  // \x5C, so the escape cannot be mistaken for a literal backslash.
  EXPECT_EQ(basic::printable_name(name), "a\\x08\\x5Cb");
  // Names shorter than ten bytes are filled with spaces.
  const std::array<std::uint8_t, 10> padded = basic::padded_name(chars("ab"));
  EXPECT_EQ(std::string(padded.begin(), padded.end()), "ab        ");
}

}  // namespace
