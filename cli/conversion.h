// cli/conversion.h: one conversion, from opening the files to the exit status.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <vector>

#include "boot/boot_tape.h"
#include "cli/command_line.h"
#include "io/input_buffer.h"

// Prints the conversion line, opens the input and then the output (the only
// place files are opened and closed), writes the output's file header, runs the
// reader for the input kind, and prints "Complete." once the output is safely
// written and closed. Returns the exit status: 0 complete, 1 a failure already
// reported, 2 raw input too big, 3 internal encoding error. A failed conversion
// leaves in the output whatever was written before the failure.
[[nodiscard]] int run_conversion(const conversion_request& request);

// The whole run after the process starts: the banner, the command line, and
// either the usage text (status 2) or run_conversion. Returns the exit status.
[[nodiscard]] int run_command_line(int argc, const char* const* argv);

// The conversion itself, on an input and an output it borrows: the output's
// file header, the reader for `from`, and, once every block is in, what the
// file needs at its end (a WAV's sizes). Returns the first failure's status,
// or 0; prints nothing but the report of its own failure.
[[nodiscard]] int convert_input(input_kind from, output_kind to, input_buffer* in, std::FILE* out);

// The same, the input an open stream, read a buffer at a time.
[[nodiscard]] int convert_streams(input_kind from, output_kind to, std::FILE* in, std::FILE* out);

// The same, the input bytes in memory: the fuzz targets' and the page's way
// in, with no file to read.
[[nodiscard]] int convert_bytes(input_kind from, output_kind to,
                                std::span<const std::uint8_t> input, std::FILE* out);

// For -boot, in two steps with the output opened between them: the whole of
// `in` read by the reader for `from` into `*tape`, and the plan for a tape
// that loads itself made of it (or the reason why none can be, printed);
// then the output written from them. Each returns the first failure's
// status, or 0.
[[nodiscard]] int read_boot_tape(input_kind from, input_buffer* in,
                                 std::vector<recorded_block>* tape, boot_plan* plan);
[[nodiscard]] int write_boot_file(output_kind to, const std::vector<recorded_block>& tape,
                                  const boot_plan& plan, std::FILE* out);
