// io/byte_io.h: bytes written to the output, and the seeks that go back over
// it; every write tested. The input is read through io/input_buffer.h.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>

#include "io/error_report.h"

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

// Pulses written as they are, one byte each, the way the CSW containers
// store them: the target of write_pulse_bytes, a pulse sink's `take`.
struct pulse_file {
  std::FILE* out;
  std::uint32_t* pulse_count;  // every pulse written is added to it
};
[[nodiscard]] int write_pulse_bytes(void* pulse_file, const std::uint8_t* pulses,
                                    std::size_t count);
