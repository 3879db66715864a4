// readers/tap_input.cpp: a TAP file, the plainest Spectrum tape image.
//
// A sequence of blocks, each:
//   0      2       data length L, little-endian
//   2      1       flag
//   3      L - 2   payload
//   1 + L  1       the tape's checksum byte, read and dropped as a TZX block's
// TAP keeps no pauses: each block is converted with the 1000 ms that the
// Spectrum's own SAVE leaves after a block, and that TAP-to-TZX tools write,
// so a TAP converts exactly as the TZX of the same blocks with that pause.
// A length of 0 holds nothing and is skipped: many TAP files end in zeros.
#include <cstdint>

#include "cli/error_report.h"
#include "coding/byte_io.h"
#include "readers/readers.h"

namespace {

constexpr std::uint16_t pause_after_save_ms = 1000;

// The next byte of the file: the first of `*read_already` while it holds any,
// then one read from `in`.
[[nodiscard]] int read_next(std::FILE* in, std::span<const std::uint8_t>* read_already,
                            std::uint8_t* byte) {
  if (read_already->empty()) return read_bytes(in, std::span(byte, 1));
  *byte = read_already->front();
  *read_already = read_already->subspan(1);
  return status_ok;
}

}  // namespace

int read_tap(std::FILE* in, block_output* out) { return read_tap(in, out, {}); }

int read_tap(std::FILE* in, block_output* out, std::span<const std::uint8_t> read_already) {
  for (;;) {
    int low = EOF;
    if (!read_already.empty()) {
      low = read_already.front();
      read_already = read_already.subspan(1);
    } else if (int rc = read_block_start(in, &low); rc != 0) {
      return rc;
    }
    if (low == EOF) return status_ok;
    std::uint8_t high = 0;
    if (int rc = read_next(in, &read_already, &high); rc != 0) return rc;
    const auto data_length = static_cast<std::uint16_t>(low | high << 8);
    if (data_length == 0) continue;
    if (data_length == 1) {
      std::fputs("Data blocks of length <2 are not supported\n", stderr);
      return status_reported;
    }
    std::uint8_t flag = 0;
    if (int rc = read_next(in, &read_already, &flag); rc != 0) return rc;
    const auto payload_length = static_cast<std::uint16_t>(data_length - 2);
    if (int rc = write_data_block(out, pause_after_save_ms, payload_length, in, flag); rc != 0)
      return rc;
    std::uint8_t checksum = 0;
    if (int rc = read_bytes(in, std::span(&checksum, 1)); rc != 0) return rc;
  }
}
