// test_support/timed_tape.h: a tape as the Spectrum's EAR bit hears it: the
// level at every T-state of the 3.5 MHz clock, built from each kind of output
// as its player plays it, and changed the ways a real tape deck changes it.
//
// - CSW: each pulse of k samples at 44100 Hz holds a level for k * 3500000 /
//   44100 T-states, the first one low; the level flips after every pulse
//   but the file's last, and then holds.
// - TZX: the blocks in turn, from a low level; the tape's first pulse plays
//   low, and a pulse that toggles starts with an edge.
//   - Block 0x10 with the ROM's timing: a pilot of 2168-T pulses, 8063 of
//     them before a flag under 128 (a header) and 3223 before any other, the
//     sync, 667 T then 735 T, then every bit of the block's bytes (flag,
//     payload, checksum), most significant first, as two pulses of 855 T (a
//     0-bit) or 1710 T (a 1-bit), each toggling the level.
//   - Block 0x18: its pulses as in CSW, each toggling the level, and its
//     pause one more pulse after its own, as in the CSW form.
//   - Block 0x19: the symbols as a TZX player plays them: a pulse toggles the
//     level unless its symbol forces one, a pilot-stream repeat count of 0 is
//     65536.
//   - A pause over 0, of a block 0x10 or 0x19 or a pause block (0x20), holds
//     the level opposite to the last pulse for 1 ms, then low (TZX 1.20); a
//     pause of 0 plays nothing ("stop the tape" does not stop it). A tape
//     whose last block with a signal is a block 0x10 of pause 0 ends on an
//     edge, as libspectrum plays it, so that its last bit ends.
//   - Blocks without a signal (texts, archive info, groups) play nothing.
// - WAV: RIFF PCM, one channel, 8-bit unsigned at 44100 Hz; a sample of 0x80
//   or more is high. Its runs of equal samples are pulses, played as in CSW.
// - A tape as people keep them, for the ROM to load: a TZX image as above,
//   or a TAP file, whose blocks (a 16-bit length, then the flag, payload and
//   checksum) play as blocks 0x10 with a pause of 1000 ms, as the ROM's SAVE
//   leaves them; a TAP block of length 0 is skipped.
// Otherwise no edge ends the file's last pulse: a player holds the level it
// leaves when a tape ends. (Some players play a file differently at its end:
// see stopped_and_replayed and with_level_after_end.)
//
// Each 8b/10b block's data start is found the way the signal shapes it: in the
// pulse forms, the end of an 11-sample pulse after at least 256 pulses of 22;
// in block 0x19, the start of the pilot stream's last pulse, the cell after
// the sync. Line bit i of the block then fills the cell that starts (i + 1)
// cells after it. Blocks 0x10 have no line bits and are not listed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "test_support/streams.h"

inline constexpr double tstates_per_second = 3'500'000.0;
inline constexpr double tstates_per_sample = tstates_per_second / 44'100.0;
inline constexpr double pulse_form_cell_tstates = 11 * tstates_per_sample;  // 873.0
inline constexpr double generalized_cell_tstates = 875.0;

struct timed_tape {
  bool first_level = false;   // the level before the first edge (true: high)
  std::vector<double> edges;  // T-states from the start of the tape, ascending

  // Where each 8b/10b data block's line bits start: the edge that ends its
  // sync.
  struct block_start {
    double sync_end = 0;
    double cell_tstates = 0;
  };
  std::vector<block_start> blocks;

  // Where the file's last pulse starts, and where it would end.
  double last_pulse_at = 0;
  double end_at = 0;

  // The level at `tstates`, with the edges at or before it counted.
  bool level_at(double tstates) const;
};

// Nothing when the file is not one this writes as described above.
std::optional<timed_tape> timed_csw(const byte_vector& file);
std::optional<timed_tape> timed_tzx(const byte_vector& file);
std::optional<timed_tape> timed_wav(const byte_vector& file);
// A TZX image (by its signature), or else a TAP file.
std::optional<timed_tape> timed_tape_image(const byte_vector& file);

// The 8-bit WAV file of CSW pulses expanded sample for sample, the first
// pulse low: levels 0x20 and 0xE0.
byte_vector wav_of_pulses(const std::vector<std::uint32_t>& pulse_samples);

// The tape played `speed` times as fast (1.05: 5% fast): every time divided.
timed_tape played_at(const timed_tape& tape, double speed);

// Every edge moved by its own uniform random amount in [-most, +most]
// T-states, from `seed`. `most` must be under half the shortest level.
timed_tape with_jitter(const timed_tape& tape, double most_tstates, std::uint32_t seed);

// The level between `from` and `to` T-states flipped.
timed_tape with_flipped_interval(const timed_tape& tape, double from, double to);

// Line bit `line_bit` of data block `block` at the other level.
timed_tape with_flipped_line_bit(const timed_tape& tape, std::size_t block, std::size_t line_bit);

// The tape stopped at `tstates`: no edge after it; the level holds.
timed_tape cut_at(const timed_tape& tape, double tstates);

// The tape as Fuse plays it with its loader detection on: it stops the tape
// at the start of the file's last pulse, so that pulse never plays out, and,
// the loader still reading, starts it again from its start `restart_tstates`
// later, at the tape's first level.
timed_tape stopped_and_replayed(const timed_tape& tape, double restart_tstates);

// The tape as a player that plays silence after a WAV's last sample: from the
// end of the last pulse on, the level that silence reads as.
timed_tape with_level_after_end(const timed_tape& tape, bool level);

// Reads the level of a tape at times that never go back, in constant time
// per call on average.
class level_reader {
 public:
  explicit level_reader(const timed_tape& tape) : tape_(&tape) {}
  bool level_at(double tstates);

 private:
  const timed_tape* tape_;
  std::size_t next_edge_ = 0;
  bool level_ = false;
  bool started_ = false;
};
