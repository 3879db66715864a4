// test_support/wav_reader.h: a RIFF WAVE file of one channel read back as the
// runs of level it plays, the way a player that cuts at the middle value
// hears it: our WAV output (8-bit, unsigned) and castool's (16-bit, signed).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "test_support/streams.h"

struct level_run {
  bool high = false;
  std::uint32_t samples = 0;
};

struct wav_runs {
  std::vector<level_run> runs;
  unsigned bits_per_sample = 0;
  std::vector<std::uint8_t> levels;  // an 8-bit file's sample values, each once, in order met
  std::string error;                 // empty for a well-formed file
};

// The level runs of a RIFF WAVE file of mono PCM at 44100 Hz: 8-bit samples
// high above 0x80 and low below, or 16-bit ones high above 0 and low below.
// A sample at the middle value is neither and makes the file wrong, and so
// do sizes that do not add up: the RIFF size must be the file's size less 8,
// every chunk must lie inside it, and a chunk of odd size must be followed by
// its pad byte.
wav_runs wav_level_runs(const byte_vector& wav);
