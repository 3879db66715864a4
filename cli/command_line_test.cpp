// cli/command_line_test.cpp: the argument walk, case by case.
#include "cli/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One table row: the arguments, whether they should be refused, and the request expected
// otherwise; the defaults match conversion_request's, so rows that expect refusal give only their
// first three fields.
struct command_line_case {
  const char* why;
  std::vector<const char*> args;  // after the command name
  bool usage;                     // the arguments do not form a request
  input_kind input = input_kind::tzx;
  output_kind output = output_kind::csw;
  const char* input_path = "";
  const char* output_path = "";
  bool boot = false;
};

// Puts a placeholder in argv[0], which the parser skips, then passes the vector's storage; the
// literals are static, so the pointers stay valid through the call.
std::optional<conversion_request> parse(const std::vector<const char*>& args) {
  std::vector<const char*> argv = {"never-looked-at"};
  argv.insert(argv.end(), args.begin(), args.end());
  return parse_command_line(static_cast<int>(argv.size()), argv.data());
}

TEST(ParseCommandLine, TurnsArgumentsIntoARequestOrTheUsageOutcome) {
  using enum input_kind;
  using enum output_kind;
  // Each row's why string names the rule it checks, such as how options after both names are
  // skipped or how an unknown dash word is a file name; a row fails only where the parser's
  // outcome or a field differs.
  const command_line_case cases[] = {
      {"no arguments", {}, true},
      {"one file name only", {"a"}, true},
      {"option last, one name before it", {"a", "-to"}, true},
      {"-from without a value", {"-from"}, true},
      {"unknown output kind", {"-to", "csw2", "a", "b"}, true},
      {"input kinds are case-sensitive", {"-from", "TZX", "a", "b"}, true},
      {"the value is never a file name", {"-to", "a", "b"}, true},
      {"defaults", {"a", "b"}, false, tzx, csw, "a", "b"},
      {"option after both names is never read", {"a", "b", "-to"}, false, tzx, csw, "a", "b"},
      {"bad value after both names is never read",
       {"a", "b", "-to", "csw2"},
       false,
       tzx,
       csw,
       "a",
       "b"},
      {"good value after both names is never read",
       {"a.tzx", "b.csw", "-to", "tzxgen"},
       false,
       tzx,
       csw,
       "a.tzx",
       "b.csw"},
      {"option between the names", {"a", "-from", "bin", "b"}, false, bin, csw, "a", "b"},
      {"the last value counts",
       {"-to", "tzxgen", "-to", "csw", "a", "b"},
       false,
       tzx,
       csw,
       "a",
       "b"},
      {"tzxgen", {"-to", "tzxgen", "a", "b"}, false, tzx, tzxgen, "a", "b"},
      {"tzxcsw and bin", {"-from", "bin", "-to", "tzxcsw", "a", "b"}, false, bin, tzxcsw, "a", "b"},
      {"explicit defaults", {"-from", "tzx", "-to", "csw", "a", "b"}, false, tzx, csw, "a", "b"},
      {"tape and wav", {"-from", "tape", "-to", "wav", "a", "b"}, false, tape, wav, "a", "b"},
      {"the new kinds are case-sensitive too", {"-to", "WAV", "a", "b"}, true},
      {"and whole words", {"-from", "taps", "a", "b"}, true},
      {"a third name is ignored", {"-from", "bin", "a", "b", "c"}, false, bin, csw, "a", "b"},
      {"an unknown option is a file name", {"-x", "a"}, false, tzx, csw, "-x", "a"},
      {"near misses are file names", {"-From", "-fromx"}, false, tzx, csw, "-From", "-fromx"},
      {"-boot before the names", {"-boot", "a", "b"}, false, tzx, csw, "a", "b", true},
      {"-boot between them, twice, among the others",
       {"-from", "tape", "a", "-boot", "-to", "wav", "-boot", "b"},
       false,
       tape,
       wav,
       "a",
       "b",
       true},
      {"-boot after both names is never read", {"a", "b", "-boot"}, false, tzx, csw, "a", "b"},
      {"-boot takes no value", {"-boot", "wav", "b"}, false, tzx, csw, "wav", "b", true},
      {"-Boot is a file name", {"-Boot", "b"}, false, tzx, csw, "-Boot", "b"},
  };
  for (const auto& c : cases) {
    // Labels any failure below with the row's why string, since every row runs in this one test.
    SCOPED_TRACE(c.why);
    const auto request = parse(c.args);
    // ASSERT returns from the test on a mismatch, so an empty request is never dereferenced below;
    // the rows after a failing one do not run.
    ASSERT_EQ(request.has_value(), !c.usage);
    // A refused row has nothing more to check: no fields exist to compare.
    if (c.usage) continue;
    EXPECT_EQ(request->input_kind, c.input);
    EXPECT_EQ(request->output_kind, c.output);
    EXPECT_EQ(request->input_path, c.input_path);
    EXPECT_EQ(request->output_path, c.output_path);
    // Checked on every accepted row, so a row that leaves boot at false also proves -boot was
    // never read, as in "a b -boot".
    EXPECT_EQ(request->boot, c.boot);
  }
}

}  // namespace
