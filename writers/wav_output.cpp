// writers/wav_output.cpp: the signal as sound, a RIFF WAVE file of 8-bit samples.
//
// File header, 44 bytes:
//   0   4  "RIFF"
//   4   4  the size of everything after this field: 36 + data size + pad byte
//   8   4  "WAVE"
//   12  4  "fmt "
//   16  4  16, the size of the format fields that follow
//   20  2  1: PCM
//   22  2  1 channel
//   24  4  44100 samples a second
//   28  4  44100 bytes a second
//   32  2  1 byte a sample frame
//   34  2  8 bits a sample, unsigned
//   36  4  "data"
//   40  4  data size: the number of samples
//   44  n  the samples, one byte each; after an odd number, a pad byte 0
// Both sizes are known only at the end: they are written as 0 first, and the
// header is written again over itself once every block is in. A conversion
// that fails keeps the zeros, as a block 0x18 that fails keeps its zero head.
// The RIFF size holds 32 bits, so a WAV holds at most 4 GiB of samples; a
// conversion that would pass that is refused at the write that would.
//
// The samples are the CSW form's pulses: a pulse of k samples is k samples at
// one level, the first pulse of the file low, each pulse at the other level
// from the one before, a pause one long pulse. The levels are 0x80 -+ 0x60:
// far from the middle value, where players cut between low and high, and
// symmetric about it, with room left for the overshoot that a player's
// resampling filter puts on a square wave's edges, which full scale would clip.
#include <algorithm>
#include <array>
#include <cstring>

#include "coding/line_buffer.h"
#include "coding/little_endian.h"
#include "coding/pulse_stream.h"
#include "io/byte_io.h"
#include "writers/block_writers.h"

namespace {

constexpr std::uint8_t low_level = 0x80 - 0x60;
constexpr std::uint8_t high_level = 0x80 + 0x60;

// 36 + samples + pad must fit the 32-bit RIFF size; the most is even, so that
// its pad byte fits too.
constexpr std::uint64_t most_samples = 0xFFFFFFFFu - 36 - 1;
static_assert(most_samples % 2 == 0);

std::array<std::uint8_t, 44> wav_header(std::uint32_t riff_size, std::uint32_t samples) {
  std::array<std::uint8_t, 44> header = {'R', 'I', 'F', 'F', 0,  0, 0, 0, 'W', 'A', 'V', 'E',
                                         'f', 'm', 't', ' ', 16, 0, 0, 0, 1,   0,   1,   0};
  store_u32(&header[4], riff_size);
  store_u32(&header[24], samples_per_second);
  store_u32(&header[28], samples_per_second);
  store_u16(&header[32], 1);
  store_u16(&header[34], 8);
  std::memcpy(&header[36], "data", 4);
  store_u32(&header[40], samples);
  return header;
}

// The one place samples leave: refused if the WAV would pass its limit.
[[nodiscard]] int write_samples(std::FILE* out, wav_track* track, const std::uint8_t* samples,
                                std::size_t count) {
  if (count == 0) return status_ok;
  if (track->samples + count > most_samples) {
    std::fputs("Output file is too big for WAV, must be <4 GiB\n", stderr);
    return status_reported;
  }
  if (std::fwrite(samples, 1, count, out) != count) {
    report_write_error(out);
    return status_reported;
  }
  track->samples += count;
  return status_ok;
}

// One pulse of `samples` samples at the level the track is at, written from
// `run`, line_buffer_bytes filled once.
[[nodiscard]] int write_long_pulse(std::uint8_t* run, std::FILE* out, wav_track* track,
                                   std::uint64_t samples) {
  std::memset(run, track->next_high ? high_level : low_level, line_buffer_bytes);
  while (samples > 0) {
    const auto part = static_cast<std::size_t>(std::min<std::uint64_t>(samples, line_buffer_bytes));
    if (int rc = write_samples(out, track, run, part); rc != 0) return rc;
    samples -= part;
  }
  track->next_high = !track->next_high;
  return status_ok;
}

// Every pulse a block has, pilot and sync included, is at most five cells:
// each is stored as a run of 64 bytes at its level, of which the next pulse
// writes over all but the pulse's own. The room is checked once a group of
// pulses.
constexpr std::size_t run_store_bytes = 64;
static_assert(longest_run_samples <= run_store_bytes && pilot_pulse_samples <= run_store_bytes);
constexpr std::size_t pulses_per_group = 16;
constexpr std::size_t most_bytes_per_group =
    (pulses_per_group - 1) * longest_run_samples + run_store_bytes;
static_assert(most_bytes_per_group == smallest_line_buffer_bytes, "the largest group of all");

struct wav_pulses {
  std::uint8_t* samples;  // line_buffer_bytes of a line_space
  std::FILE* out;
  wav_track* track;
};

// The pulse sink of a WAV: each pulse that many samples.
[[nodiscard]] int write_pulse_samples(void* target, const std::uint8_t* pulses, std::size_t count) {
  auto* wav = static_cast<wav_pulses*>(target);
  line_buffer<most_bytes_per_group> buffer(wav->samples);
  std::uint8_t* p = buffer.start();
  auto write_out = [&](const std::uint8_t* samples, std::size_t size) {
    return write_samples(wav->out, wav->track, samples, size);
  };
  std::uint8_t level = wav->track->next_high ? high_level : low_level;
  for (std::size_t i = 0; i < count;) {
    if (int rc = buffer.make_room(&p, write_out); rc != 0) return rc;
    for (const std::size_t end = std::min(count, i + pulses_per_group); i < end; ++i) {
      std::memset(p, level, run_store_bytes);
      p += pulses[i];
      level ^= low_level ^ high_level;
    }
  }
  wav->track->next_high = level == high_level;
  return buffer.hand_on(&p, write_out);
}

}  // namespace

int write_wav_header(std::FILE* out) { return write_bytes(out, wav_header(0, 0)); }

int write_wav_pause(line_space& space, std::FILE* out, wav_track* track, std::uint16_t pause_ms) {
  if (pause_ms == 0) return status_ok;
  return write_long_pulse(space.samples(), out, track, pause_samples(pause_ms));
}

int write_wav_block(line_space& space, payload_source& payload, std::FILE* out, wav_track* track,
                    std::uint16_t payload_length, std::uint8_t flag, std::uint16_t pause_ms,
                    std::uint8_t* unsent_samples) {
  wav_pulses target = {space.samples(), out, track};
  if (int rc = write_block_pulses(space, payload, {write_pulse_samples, &target}, payload_length,
                                  flag, unsent_samples);
      rc != 0)
    return rc;
  return write_wav_pause(space, out, track, pause_ms);
}

int write_wav_pulses(line_space& space, std::FILE* out, wav_track* track,
                     const std::uint8_t* pulses, std::size_t count) {
  wav_pulses target = {space.samples(), out, track};
  return write_pulse_samples(&target, pulses, count);
}

int finish_wav_file(std::FILE* out, const wav_track& track) {
  const auto samples = static_cast<std::uint32_t>(track.samples);
  const std::uint32_t pad = samples % 2;
  if (pad != 0) {
    if (int rc = write_byte(out, 0); rc != 0) return rc;
  }
  if (int rc = seek_output(out, 0); rc != 0) return rc;
  return write_bytes(out, wav_header(36 + samples + pad, samples));
}
