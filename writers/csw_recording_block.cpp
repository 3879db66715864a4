// writers/csw_recording_block.cpp: the TZX 1.20 file header, and a block as a
// CSW recording, TZX block 0x18.
//
// TZX file header, 10 bytes: "ZXTape!", 0x1A, major version 1, minor version 20.
//
// Block 0x18:
//   0   1  0x18
//   1   4  length of everything after this field: pulse count + 10
//   5   2  pause after the block, ms
//   7   3  sample rate, 44100
//   10  1  compression 1: run-length
//   11  4  number of pulses
//   15  n  the pulses, one byte each (every pulse of a block is 11 to 55 samples)
// The pause travels in the head, not as a pulse. The count is known only after
// the pulses are written, so the head goes out first with zero counts and is
// written again over itself at the end; a block that fails keeps its zeros.
//
// A frame's final run of one or two 0-bits has no pulse of its own. After a
// pause the player's silence carries it, and with a pause of 0 the next
// block's pilot does when that is a block 0x18 too. When anything else comes
// next (a block copied from the input, a pause block) or the tape ends, the
// run gets its pulse in its own block, appended and counted in the head.
#include <array>
#include <cstdint>

#include "coding/little_endian.h"
#include "coding/pulse_stream.h"
#include "io/byte_io.h"
#include "platform/stdio_calls.h"
#include "writers/block_writers.h"

namespace {

constexpr std::array<std::uint8_t, 10> tzx_header = {'Z', 'X', 'T',  'a', 'p',
                                                     'e', '!', 0x1A, 1,   20};

std::array<std::uint8_t, 15> recording_head(std::uint32_t length, std::uint32_t pulse_count,
                                            std::uint16_t pause_ms) {
  std::array<std::uint8_t, 15> head = {0x18};
  store_u32(&head[1], length);
  store_u16(&head[5], pause_ms);
  head[7] = samples_per_second & 0xFF;  // a 24-bit field
  head[8] = samples_per_second >> 8 & 0xFF;
  head[9] = samples_per_second >> 16 & 0xFF;
  head[10] = 1;
  store_u32(&head[11], pulse_count);
  return head;
}

// Writes the head of the block at `head_position` again with `pulse_count`,
// and comes back to the end of the file. Returns 0 or 1 (reported).
[[nodiscard]] int count_recording_pulses(std::FILE* out, std::int64_t head_position,
                                         std::uint32_t pulse_count, std::uint16_t pause_ms) {
  const std::int64_t end_position = platform::tell_position(out);
  if (int rc = seek_output(out, head_position); rc != 0) return rc;
  const std::uint32_t length = pulse_count + 10;  // the head after the length field, and the pulses
  if (int rc = write_bytes(out, recording_head(length, pulse_count, pause_ms)); rc != 0) return rc;
  return seek_output(out, end_position);
}

}  // namespace

int write_tzx_header(std::FILE* out) { return write_bytes(out, tzx_header); }

int write_csw_recording_block(line_space& space, payload_source& payload, std::FILE* out,
                              std::uint16_t payload_length, std::uint8_t flag,
                              std::uint16_t pause_ms, pulse_end* end) {
  // Not tested here: a failed query gives -1, and the seek back to it fails.
  const std::int64_t head_position = platform::tell_position(out);
  if (int rc = write_bytes(out, recording_head(0, 0, pause_ms)); rc != 0) return rc;

  std::uint32_t pulse_count = 0;
  std::uint8_t unsent = 0;
  if (int rc = write_block_pulses(space, &pulse_count, payload, out, payload_length, flag, &unsent);
      rc != 0)
    return rc;
  if (int rc = count_recording_pulses(out, head_position, pulse_count, pause_ms); rc != 0)
    return rc;
  end->unsent_run_samples = pause_ms == 0 ? unsent : 0;
  end->recording_at = head_position;
  end->recording_pulses = pulse_count;
  return status_ok;
}

int write_csw_recording_block(line_space& space, payload_source& payload, std::FILE* out,
                              std::uint16_t payload_length, std::uint8_t flag,
                              std::uint16_t pause_ms) {
  pulse_end end;
  return write_csw_recording_block(space, payload, out, payload_length, flag, pause_ms, &end);
}

int close_recording_run(std::FILE* out, pulse_end* end) {
  if (end->unsent_run_samples == 0) return status_ok;
  const std::uint8_t run = end->unsent_run_samples;
  end->unsent_run_samples = 0;
  if (int rc = write_byte(out, run); rc != 0) return rc;
  // Only a block of pause 0 leaves its run open.
  return count_recording_pulses(out, end->recording_at, end->recording_pulses + 1, 0);
}
