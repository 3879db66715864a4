// cli/conversion.cpp: run_conversion, the only owner of the two streams.
#include "cli/conversion.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "boot/boot_tape.h"
#include "coding/line_buffer.h"
#include "io/error_report.h"
#include "platform/file_names.h"
#include "readers/readers.h"
#include "writers/block_writers.h"

namespace {

// Opening the output truncates it, so an output that is the input, under any
// spelling of its path, would destroy the tape before a byte of it is read. A
// path that does not exist yet is not the input.
bool same_file(const std::string& input_path, const std::string& output_path) {
  std::error_code error;
  return std::filesystem::equivalent(platform::path_of_file_name(input_path),
                                     platform::path_of_file_name(output_path), error);
}

[[nodiscard]] int read_blocks(input_kind from, input_buffer* in, block_output* out) {
  switch (from) {
    case input_kind::tzx:
      return read_tzx(in, out);
    case input_kind::bin:
      return read_bin(in, out);
    case input_kind::tape:
      return read_tape(in, out);
  }
  std::abort();  // not an input_kind: something else was cast to one
}

// What is left in the stream's buffer is written out at the end. After a good
// run those bytes belong to the output and their write must be tested, or a
// full disk would end in "Complete."; after a failure already reported, the
// result is not looked at. They are written out by fflush and tested there, not
// left to fclose: the C runtime of Windows returns 0 from fclose when that
// write failed.
[[nodiscard]] int close_output(std::FILE* out, int status) {
  if (status != status_ok) {
    std::fclose(out);
    return status;
  }
  if (std::fflush(out) != 0) {
    report_write_error(out);
    std::fclose(out);
    return status_reported;
  }
  if (std::fclose(out) != 0) {
    report_system_error("Output file write error");  // the stream is gone: no indicators to ask
    return status_reported;
  }
  return status_ok;
}

}  // namespace

int convert_input(input_kind from, output_kind to, input_buffer* in, std::FILE* out) {
  line_space space;
  block_output output = {out, to, &space, {}, {}};
  if (int rc = write_file_header(output); rc != 0) return rc;
  if (int rc = read_blocks(from, in, &output); rc != 0) return rc;
  return finish_file(&output);
}

int convert_streams(input_kind from, output_kind to, std::FILE* in, std::FILE* out) {
  std::vector<std::uint8_t> buffer(line_buffer_bytes);
  input_buffer input = input_from_file(in, buffer.data(), buffer.size());
  return convert_input(from, to, &input, out);
}

int convert_bytes(input_kind from, output_kind to, std::span<const std::uint8_t> bytes,
                  std::FILE* out) {
  input_buffer input = input_in_memory(bytes);
  return convert_input(from, to, &input, out);
}

int read_boot_tape(input_kind from, input_buffer* in, std::vector<recorded_block>* tape,
                   boot_plan* plan) {
  line_space space;
  block_output recorder;
  recorder.space = &space;
  recorder.recording = tape;
  if (int rc = read_blocks(from, in, &recorder); rc != 0) return rc;
  return plan_boot_tape(*tape, plan);
}

int write_boot_file(output_kind to, const std::vector<recorded_block>& tape, const boot_plan& plan,
                    std::FILE* out) {
  line_space space;
  block_output output = {out, to, &space, {}, {}};
  if (int rc = write_file_header(output); rc != 0) return rc;
  if (int rc = write_boot_tape(tape, plan, &output); rc != 0) return rc;
  return finish_file(&output);
}

int run_command_line(int argc, const char* const* argv) {
  std::fputs(banner_text, stdout);
  const auto request = parse_command_line(argc, argv);
  if (!request) {
    std::fputs(usage_text, stdout);
    return status_usage;
  }
  return run_conversion(*request);
}

int run_conversion(const conversion_request& request) {
  if (request.boot && request.input_kind == input_kind::bin) {
    std::fputs("-boot needs a tape whose files have headers: a raw input (-from bin) has none\n",
               stderr);
    return status_usage;
  }
  std::printf("Converting \"%s\" -> \"%s\"\n", request.input_path.c_str(),
              request.output_path.c_str());

  // Some systems open a folder for reading; its "contents" would then fail as
  // a read error or pass for a raw file too big, once an output file exists.
  std::error_code error;
  if (std::filesystem::is_directory(platform::path_of_file_name(request.input_path), error)) {
    errno = EISDIR;
    report_system_error("Error opening input file");
    return status_reported;
  }
  std::FILE* in = std::fopen(request.input_path.c_str(), "rb");
  if (in == nullptr) {
    report_system_error("Error opening input file");
    return status_reported;
  }
  // The input is read a buffer at a time into a buffer of ours, the size of
  // the writers' (io/input_buffer.h): a stream buffer too would only copy
  // every byte once more. Not tested: a stream whose buffering cannot be set
  // keeps its own, and works the same.
  std::setvbuf(in, nullptr, _IONBF, 0);
  std::vector<std::uint8_t> in_buffer(line_buffer_bytes);
  input_buffer input = input_from_file(in, in_buffer.data(), in_buffer.size());
  if (same_file(request.input_path, request.output_path)) {
    std::fputs("Input and output are the same file\n", stderr);
    std::fclose(in);
    return status_reported;
  }
  // A tape that loads itself is read whole and worked out first: one that
  // cannot is refused before the output is opened.
  std::vector<recorded_block> tape;
  boot_plan plan;
  if (request.boot) {
    if (int rc = read_boot_tape(request.input_kind, &input, &tape, &plan); rc != 0) {
      std::fclose(in);
      return rc;
    }
  }
  std::FILE* out = std::fopen(request.output_path.c_str(), "wb");
  if (out == nullptr) {
    report_system_error("Error opening output file");
    std::fclose(in);
    return status_reported;
  }

  int status = request.boot ? write_boot_file(request.output_kind, tape, plan, out)
                            : convert_input(request.input_kind, request.output_kind, &input, out);
  status = close_output(out, status);
  if (status == status_ok) std::fputs("Complete.\n", stdout);
  std::fclose(in);
  return status;
}
