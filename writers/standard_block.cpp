// writers/standard_block.cpp: a block at the ROM's standard speed, for a
// Spectrum to load with nothing but its ROM.
//
// The ROM's SAVE makes a block of: a pilot of pulses of 2168 T-states, 8063
// of them before a header (flag bit 7 clear) and 3223 before data; a sync of
// 667 and 735 T; then each bit of the block's bytes, most significant first,
// as two pulses of 855 T for a 0 and of 1710 T for a 1. The bytes are the
// flag, the data and the ROM's checksum, all of which the caller gives.
//
// In a TZX file that is block 0x10, which every player plays with exactly
// that timing. In a pulse file (CSW, WAV) each pulse is given in samples at
// 44100 Hz: the edges fall on the samples nearest their T-states counted from
// the start of the block, so that no error builds up over a block, and a
// pulse lasts 10 or 11 samples where its 855 T are 10.8 of them.
#include <array>
#include <cstdlib>
#include <vector>

#include "coding/little_endian.h"
#include "io/byte_io.h"
#include "writers/block_writers.h"

namespace {

constexpr std::uint32_t pilot_tstates = 2168;
constexpr std::uint32_t header_pilot_pulses = 8063;
constexpr std::uint32_t data_pilot_pulses = 3223;
constexpr std::uint32_t first_sync_tstates = 667;
constexpr std::uint32_t second_sync_tstates = 735;
constexpr std::uint32_t zero_tstates = 855;
constexpr std::uint32_t one_tstates = 1710;

// The sample nearest `tstates` of the 3.5 MHz clock: 44100 / 3500000 is
// 441 / 35000.
constexpr std::uint64_t sample_at(std::uint64_t tstates) { return (tstates * 441 + 17500) / 35000; }

// The pulses of `block`, in samples.
std::vector<std::uint8_t> standard_pulses(std::span<const std::uint8_t> block) {
  std::vector<std::uint8_t> pulses;
  std::uint64_t at = 0;
  auto pulse = [&](std::uint32_t tstates) {
    const std::uint64_t from = sample_at(at);
    at += tstates;
    pulses.push_back(static_cast<std::uint8_t>(sample_at(at) - from));
  };
  const bool header = !block.empty() && (block[0] & 0x80) == 0;
  for (std::uint32_t n = header ? header_pilot_pulses : data_pilot_pulses; n > 0; --n)
    pulse(pilot_tstates);
  pulse(first_sync_tstates);
  pulse(second_sync_tstates);
  for (std::uint8_t byte : block) {
    for (unsigned bit = 0x80; bit != 0; bit >>= 1) {
      const std::uint32_t half = (byte & bit) ? one_tstates : zero_tstates;
      pulse(half);
      pulse(half);
    }
  }
  return pulses;
}

}  // namespace

int write_standard_block(block_output* out, std::uint16_t pause_ms,
                         std::span<const std::uint8_t> block) {
  switch (out->kind) {
    case output_kind::csw:
    case output_kind::wav: {
      const std::vector<std::uint8_t> pulses = standard_pulses(block);
      // Its bits all have pulses of their own: nothing is left open.
      out->end.unsent_run_samples = 0;
      out->end.any_pulse = true;
      if (out->kind == output_kind::wav) {
        if (int rc =
                write_wav_pulses(*out->space, out->stream, &out->wav, pulses.data(), pulses.size());
            rc != 0)
          return rc;
        return write_wav_pause(*out->space, out->stream, &out->wav, pause_ms);
      }
      if (int rc = write_bytes(out->stream, pulses); rc != 0) return rc;
      return write_csw_pause(out->stream, pause_ms);
    }
    case output_kind::tzxgen:
    case output_kind::tzxcsw: {
      if (int rc = close_recording_run(out->stream, &out->end); rc != 0) return rc;
      std::array<std::uint8_t, 5> head = {0x10};
      store_u16(&head[1], pause_ms);
      store_u16(&head[3], static_cast<std::uint16_t>(block.size()));
      if (int rc = write_bytes(out->stream, head); rc != 0) return rc;
      return write_bytes(out->stream, block);
    }
  }
  std::abort();  // not an output_kind
}
