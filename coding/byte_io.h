// coding/byte_io.h: fixed fields read from the input and written to the
// output, and bytes copied from one to the other; every read and write tested.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>

#include "cli/error_report.h"
#include "coding/line_buffer.h"

// Writes all of `bytes` or reports the failed write; returns 0 or 1.
[[nodiscard]] inline int write_bytes(std::FILE* out, std::span<const std::uint8_t> bytes) {
  if (std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size()) return status_ok;
  report_write_error(out);
  return status_reported;
}

[[nodiscard]] inline int write_byte(std::FILE* out, std::uint8_t byte) {
  if (std::putc(byte, out) != EOF) return status_ok;
  report_write_error(out);
  return status_reported;
}

// Fills all of `field` from `in` or reports the failed read; returns 0 or 1.
[[nodiscard]] inline int read_bytes(std::FILE* in, std::span<std::uint8_t> field) {
  if (std::fread(field.data(), 1, field.size(), in) == field.size()) return status_ok;
  report_read_error(in);
  return status_reported;
}

// Seeks the output to `position` from its start, after writing out what its
// buffer holds: a seek would write it out too, but a write that fails there
// is reported here as the write error it is, not as a failed seek. Returns 0
// or 1.
[[nodiscard]] int seek_output(std::FILE* out, std::int64_t position);

// A file whose header is written again at the end (block 0x18's heads, a
// WAV's sizes) must be seekable: one that cannot tell its position, a pipe,
// fails here as a seek, right after its header, before it has taken a whole
// tape. Returns 0 or 1 (reported).
[[nodiscard]] int check_output_seekable(std::FILE* out);

// Copies `count` bytes from `in` to `out`, or, with no `out`, reads past them,
// through `space`'s line. Every byte read is written before a failed read is
// reported. Returns 0 or 1.
[[nodiscard]] int copy_bytes(line_space& space, std::FILE* in, std::FILE* out, std::uint64_t count);
