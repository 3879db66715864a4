// coding/pulse_stream.h: one block as a stream of pulses, for the CSW containers
// and the WAV.
//
// A pulse is one byte, the number of samples (44100 Hz) that one level of the
// square wave lasts; the level flips after every pulse. A block is a pilot tone
// of 22-sample pulses (2 s after a flag with bit 7 set, 5 s otherwise), one
// 11-sample sync pulse, then the frame's line bits as non-return-to-zero cells
// of 11 samples: every 1-bit at the sync's level, every 0-bit at the other. A
// pulse is written each time the line bit changes, so every data pulse is 11,
// 22, 33, 44 or 55 samples. A final run of one or two 0-bits gets no pulse:
// the level it leaves is ended by whatever the container writes next, which
// lasts at least two cells. A final run of three gets its pulse.
//
// write_block_pulses runs the three steps below over a buffer of its own: the
// pilot goes straight out, then each code word's pulses and the closing pulse
// collect in the buffer, which leaves whenever it fills. Where the pulses go
// is the container's choice (a pulse_sink): the CSW file and block 0x18 store
// them as they are, one byte each; a WAV makes each one that many samples.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "coding/line_buffer.h"
#include "coding/line_code.h"
#include "coding/payload_source.h"
#include "io/status.h"

inline constexpr std::uint32_t samples_per_second = 44100;
inline constexpr std::uint8_t cell_samples = 11;
inline constexpr std::uint8_t pilot_pulse_samples = 22;
// The 8b/10b code never holds a level longer; a longer run means a broken encoder.
inline constexpr unsigned longest_run_samples = 5 * cell_samples;

// The pause after a block, as the one pulse a container writes for it, in
// samples (truncated). 65535 ms * 44100 is past INT_MAX but fits 32 bits
// unsigned.
constexpr std::uint32_t pause_samples(std::uint16_t pause_ms) {
  return std::uint32_t{pause_ms} * samples_per_second / 1000u;
}
static_assert(pause_samples(1) == 44);
static_assert(pause_samples(65535) == 2'890'093);

// The run of equal line bits in progress between two code words: its bit (a
// 1-bit is at the sync's level) and its length in samples, 11 a cell. A
// block's first run is the cell after the sync, at the level opposite to it:
// a 0 of one cell.
struct open_run {
  unsigned bit = 0;
  unsigned samples = cell_samples;
  constexpr bool operator==(const open_run&) const = default;
};

// What one code word sends after the run in progress, worked out at compile
// time: the pulses of the runs it closes, the first being that run, lengthened
// by the word's first bits when they have its bit, and the run it leaves in
// progress, its last. A word of ten bits closes at most ten runs.
inline constexpr std::size_t most_pulses_kept_per_word = 10;
struct word_runs {
  std::array<std::uint8_t, most_pulses_kept_per_word> pulses{};
  std::uint8_t length = 0;
  open_run left;
};

// The runs of `word`, bit 9 first, after `run`.
[[nodiscard]] constexpr word_runs runs_after(open_run run, code_word word) {
  word_runs w;
  w.left = run;
  for (int i = 9; i >= 0; --i) {
    const unsigned bit = word >> i & 1u;
    if (bit == w.left.bit) {
      w.left.samples += cell_samples;
    } else {
      w.pulses[w.length++] = static_cast<std::uint8_t>(w.left.samples);
      w.left = {bit, cell_samples};
    }
  }
  return w;
}

// Whether every pulse `w` closes is one to five cells: what the writer's
// table is proved to hold, for every run in progress a frame can reach.
[[nodiscard]] constexpr bool pulses_within_five_cells(const word_runs& w) {
  for (unsigned k = 0; k < w.length; ++k)
    if (w.pulses[k] < cell_samples || w.pulses[k] > longest_run_samples) return false;
  return true;
}

// One entry of the writer's table: the pulses a word closes, in the sixteen
// bytes that are stored whole, of which only `length` are kept.
struct word_pulses {
  std::array<std::uint8_t, 15> pulses{};
  std::uint8_t length = 0;
};
static_assert(sizeof(word_pulses) == 16);

// The most one word stores: its whole entry, of which it keeps at most ten
// bytes.
inline constexpr std::size_t most_bytes_per_word = sizeof(word_pulses);

// Where the pulses of a block go as they leave the writer: `take(target,
// pulses, count)` returns 0, or 1 after reporting its own failure.
struct pulse_sink {
  int (*take)(void* target, const std::uint8_t* pulses, std::size_t count);
  void* target;
};

// The pilot of a block with `flag`, seconds * 44100 / 22 pulses of 22 samples
// (2 s after a flag with bit 7 set, 5 s otherwise), then the 11-sample sync,
// handed to `sink` at once. Returns 0 or 1 (reported).
[[nodiscard]] int write_pilot(std::uint8_t flag, pulse_sink sink);

// A frame's final run of one or two 0-bits gets no pulse here: its samples,
// 11 or 22, which the container's next pulse must last at least, or 0 when
// the run got its pulse.
[[nodiscard]] constexpr std::uint8_t unsent_run_samples(open_run run) {
  return run.bit == 0 && run.samples <= pilot_pulse_samples ? static_cast<std::uint8_t>(run.samples)
                                                            : 0;
}

// Closes a final run of 1-bits, or of three 0-bits, with its pulse appended
// at `*at`; after one or two 0-bits appends nothing. A run of six or more is
// refused with 3, unreported.
[[nodiscard]] inline int finish_pulses(open_run run, std::uint8_t** at) {
  if (unsent_run_samples(run) != 0) return 0;
  if (run.samples > longest_run_samples) return status_encoding_error;
  *(*at)++ = static_cast<std::uint8_t>(run.samples);
  return 0;
}

// The frame's part of a block, after the pilot and the sync: the pulses of
// the line bits of `flag`, `payload_length` bytes from `payload`, `sum_a` and
// `sum_b`, and the closing pulse, handed to `sink` a buffer at a time. Its
// status is as write_block_pulses returns it; after a whole frame, its
// unsent_run_samples too, given back rather than stored through a pointer,
// which the loop would have to keep in a register of its own.
struct frame_pulses_end {
  int status = 0;
  std::uint8_t unsent_samples = 0;
};
[[nodiscard]] frame_pulses_end write_frame_pulses(line_space& space, payload_source& payload,
                                                  pulse_sink sink, std::uint16_t payload_length,
                                                  std::uint8_t flag);

// The whole block: pilot, sync, the frame of `flag` and `payload_length` bytes
// from `payload`, and the closing pulse, handed to `sink` a buffer at a time
// (coding/line_buffer.h, in `space`'s line), so the frame is never held.
// Returns 0, 1 (a read or write failure, reported by the payload's owner or
// the sink) or 3 (a run of six equal line bits, for the caller to report);
// the block stops at the first failure, and the sink has then taken every
// pulse of the runs closed before it. After a whole block, `*unsent_samples`
// (if given) is the frame's final run that got no pulse (unsent_run_samples),
// for the container to carry.
[[nodiscard]] int write_block_pulses(line_space& space, payload_source& payload, pulse_sink sink,
                                     std::uint16_t payload_length, std::uint8_t flag,
                                     std::uint8_t* unsent_samples = nullptr);
