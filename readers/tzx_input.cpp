// readers/tzx_input.cpp: the TZX header check, then the loop over 0x10 blocks.
//
// File header, 10 bytes: "ZXTape!", 0x1A, major version 1, minor version (any).
// Standard-speed data block, after its ID byte 0x10:
//   0      2       pause after the block, ms
//   2      2       data length L (flag, payload, checksum)
//   4      1       flag
//   5      L - 2   payload
//   3 + L  1       the tape's checksum byte, read and dropped: the output frame
//                  carries check bytes of its own
#include <array>
#include <cstdint>
#include <cstring>

#include "coding/little_endian.h"
#include "io/error_report.h"
#include "readers/readers.h"

namespace {

constexpr std::array<std::uint8_t, 9> tzx_signature = {'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1};

}  // namespace

int read_tzx_header(input_buffer* in) {
  std::array<std::uint8_t, 10> header{};
  if (int rc = read_input(in, header); rc != 0) return rc;
  if (std::memcmp(header.data(), tzx_signature.data(), tzx_signature.size()) != 0) {
    std::fputs("Input file format error\n", stderr);
    return status_reported;
  }
  return status_ok;
}

int report_unsupported_block(int id) {
  std::fprintf(stderr, "Unsupported block type 0x%02X. Only standard data blocks are supported\n",
               static_cast<unsigned>(id));
  return status_reported;
}

int read_tzx_data_block(input_buffer* in, block_output* out) {
  std::array<std::uint8_t, 4> fields{};  // pause, data length
  if (int rc = read_input(in, fields); rc != 0) return rc;
  const std::uint16_t pause_ms = load_u16(&fields[0]);
  const std::uint16_t data_length = load_u16(&fields[2]);
  if (data_length < 2) {
    std::fputs("Data blocks of length <2 are not supported\n", stderr);
    return status_reported;
  }
  std::uint8_t flag = 0;
  if (int rc = read_input(in, std::span(&flag, 1)); rc != 0) return rc;
  const auto payload_length = static_cast<std::uint16_t>(data_length - 2);
  if (int rc = write_data_block(out, pause_ms, payload_length, in, flag); rc != 0) return rc;
  std::uint8_t checksum = 0;
  return read_input(in, std::span(&checksum, 1));
}

int read_tzx(input_buffer* in, block_output* out) {
  if (int rc = read_tzx_header(in); rc != 0) return rc;
  for (;;) {
    int id = EOF;
    if (int rc = read_block_start(in, &id); rc != 0) return rc;
    if (id == EOF) return status_ok;
    if (id != 0x10) return report_unsupported_block(id);
    if (int rc = read_tzx_data_block(in, out); rc != 0) return rc;
  }
}
