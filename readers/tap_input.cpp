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

#include "io/error_report.h"
#include "readers/readers.h"

namespace {

constexpr std::uint16_t pause_after_save_ms = 1000;

}  // namespace

int read_tap(input_buffer* in, block_output* out) {
  for (;;) {
    int low = EOF;
    if (int rc = read_block_start(in, &low); rc != 0) return rc;
    if (low == EOF) return status_ok;
    std::uint8_t high = 0;
    if (int rc = read_input(in, std::span(&high, 1)); rc != 0) return rc;
    const auto data_length = static_cast<std::uint16_t>(low | high << 8);
    if (data_length == 0) continue;
    if (data_length == 1) {
      std::fputs("Data blocks of length <2 are not supported\n", stderr);
      return status_reported;
    }
    std::uint8_t flag = 0;
    if (int rc = read_input(in, std::span(&flag, 1)); rc != 0) return rc;
    const auto payload_length = static_cast<std::uint16_t>(data_length - 2);
    if (int rc = write_data_block(out, pause_after_save_ms, payload_length, in, flag); rc != 0)
      return rc;
    std::uint8_t checksum = 0;
    if (int rc = read_input(in, std::span(&checksum, 1)); rc != 0) return rc;
  }
}
