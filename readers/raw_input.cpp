// readers/raw_input.cpp: any file, unparsed, as the payload of one data block
// (flag 0xFF, so a 2 s pilot, and no pause). A frame carries at most 65535
// payload bytes, so the file is measured first, by seeking to its end
// before a byte of it is read.
#include <cstdint>

#include "io/error_report.h"
#include "platform/stdio_calls.h"
#include "readers/readers.h"

namespace {

constexpr std::int64_t largest_payload = 65535;

}  // namespace

int read_bin(input_buffer* in, block_output* out) {
  std::int64_t size = in->end - in->next;
  if (in->file != nullptr) {
    if (platform::seek_to(in->file, 0, SEEK_END) != 0) {
      report_seek_error("Input");
      return status_reported;
    }
    // A position that cannot be told is a failed seek.
    size = platform::tell_position(in->file);
    if (size < 0 || platform::seek_to(in->file, 0, SEEK_SET) != 0) {
      report_seek_error("Input");
      return status_reported;
    }
  }
  if (size > largest_payload) {
    std::fputs("Input file is too big, must be <65536 bytes\n", stderr);
    return status_usage;
  }
  return write_data_block(out, 0, static_cast<std::uint16_t>(size), in, 0xFF);
}
