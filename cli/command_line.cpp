// cli/command_line.cpp: the argument walk, the banner and the usage text.
#include "cli/command_line.h"

#include <cstring>

// Ends in an empty line, so whatever is printed next, the usage text or the conversion line,
// stands apart from it.
const char banner_text[] =
    "ZX Spectrum 8b/10b tape format encoder/converter V1.01\n"
    "Rewrites the data blocks of a tape as an 8b/10b signal in a CSW or TZX file.\n"
    "\n";

const char usage_text[] =
    "Usage: morvane [-from input_type] [-to output_type] input_file output_file\n"
    "\n"
    "input_type can be one of the following:\n"
    " tzx (default): normal blocks (header/data) only are supported\n"
    " bin: raw data is encoded without any parsing\n"
    "  as data blocks (flag=0xFF)\n"
    " tape: TZX or TAP file; text, info and pause blocks are kept where they fit\n"
    "\n"
    "output_type can be one of the following:\n"
    " tzxgen: TZX Generalized data block (code 0x19) - unsupported by many emulators\n"
    " tzxcsw: TZX encapsulated CSW recording (code 0x18) - also rarely supported\n"
    " csw (default): CSW file\n"
    " wav: WAV sound file (44.1 kHz) - plays everywhere, even into a real Spectrum\n"
    "\n"
    "-boot: the output loads itself on a 48K Spectrum with LOAD \"\": a loader at\n"
    " standard speed goes first, and the programs' LOADs call it (tzx and tape inputs)\n"
    "\n";

namespace {

// An exact byte-for-byte comparison, so case and whole words matter: "-From", "-fromx", "TZX" and
// "taps" match nothing.
bool same(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

// An unknown word gives no kind, and parse_command_line turns that into the usage outcome rather
// than taking the word as a file name.
std::optional<input_kind> input_kind_named(const char* word) {
  if (same(word, "tzx")) return input_kind::tzx;
  if (same(word, "bin")) return input_kind::bin;
  if (same(word, "tape")) return input_kind::tape;
  return std::nullopt;
}

std::optional<output_kind> output_kind_named(const char* word) {
  if (same(word, "csw")) return output_kind::csw;
  if (same(word, "tzxgen")) return output_kind::tzxgen;
  if (same(word, "tzxcsw")) return output_kind::tzxcsw;
  if (same(word, "wav")) return output_kind::wav;
  return std::nullopt;
}

}  // namespace

std::optional<conversion_request> parse_command_line(int argc, const char* const* argv) {
  conversion_request request;
  // Counts the file names seen; once it reaches 2 the loop stops, so nothing after the second name
  // is read, even "-to csw2".
  int names = 0;
  for (int i = 1; i < argc && names < 2; ++i) {
    const char* arg = argv[i];
    if (same(arg, "-from")) {
      // An option that is the last argument has no value, so the whole command line is refused;
      // for example "a -to" is refused before a second name could be found.
      if (i + 1 >= argc) return std::nullopt;
      // The ++i uses up the value, so it can never count as a file name: with "-to a b", "a" is
      // read as a kind, fails, and the command line is refused.
      auto kind = input_kind_named(argv[++i]);
      if (!kind) return std::nullopt;
      request.input_kind = *kind;
    } else if (same(arg, "-to")) {
      if (i + 1 >= argc) return std::nullopt;
      auto kind = output_kind_named(argv[++i]);
      if (!kind) return std::nullopt;
      request.output_kind = *kind;
    } else if (same(arg, "-boot")) {
      request.boot = true;
    } else if (names++ == 0) {
      request.input_path = arg;
    } else {
      request.output_path = arg;
    }
  }
  // Fewer than two names is the usage outcome, even when every option given was valid.
  if (names < 2) return std::nullopt;
  return request;
}
