// cli/command_line.h: what one run of the converter is asked to do.
//
//   morvane [-from input_type] [-to output_type] [-boot] input_file output_file
//
// Options may stand before the first file name or between the two; the last
// value given counts, and -boot may be given more than once. Nothing after
// the second file name is looked at.
#pragma once

#include <optional>
#include <string>

#include "readers/input_kind.h"
#include "writers/output_kind.h"

// The fields share their types' names, so the types are spelt from the global scope.
struct conversion_request {
  ::input_kind input_kind = ::input_kind::tzx;
  ::output_kind output_kind = ::output_kind::csw;
  std::string input_path;
  std::string output_path;
  bool boot = false;  // the output loads itself (boot/boot_tape.h)
};

// Printed first on every run, whatever the arguments.
extern const char banner_text[];

// Printed, with exit status 2, when the arguments do not describe a conversion.
extern const char usage_text[];

// Reads argv[1] to argv[argc - 1] (argv[0] is never looked at). Returns nothing
// when the arguments do not form a request; prints nothing.
[[nodiscard]] std::optional<conversion_request> parse_command_line(int argc,
                                                                   const char* const* argv);
