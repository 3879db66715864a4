// writers/standard_block_test.cpp: a block at the ROM's speed, as TZX block
// 0x10 and as pulses at 44100 Hz.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "test_support/streams.h"
#include "test_support/tape_images.h"
#include "writers/block_writers.h"

namespace {

// What `kind`'s writer makes of `block` with `pause_ms`, after no file header.
byte_vector written(output_kind kind, const byte_vector& block, std::uint16_t pause_ms) {
  memory_stream out;
  line_space space;
  block_output output = {out.get(), kind, &space, {}, {}};
  EXPECT_EQ(write_standard_block(&output, pause_ms, block), 0);
  EXPECT_TRUE(output.end.unsent_run_samples == 0);
  return out.bytes();
}

// The ROM's pulses for `block`, in T-states: the pilot (8063 pulses before a
// header, 3223 before data), the two sync pulses, two pulses a bit.
std::vector<double> rom_pulses(const byte_vector& block) {
  std::vector<double> pulses((block[0] & 0x80) ? 3223 : 8063, 2168);
  pulses.push_back(667);
  pulses.push_back(735);
  for (std::uint8_t byte : block)
    for (int bit = 7; bit >= 0; --bit)
      pulses.insert(pulses.end(), 2, (byte >> bit & 1) ? 1710 : 855);
  return pulses;
}

TEST(WriteStandardBlock, WritesBlock0x10InTheTzxOutputs) {
  const byte_vector block = {0xFF, 1, 2, 3, 0xFF ^ 1 ^ 2 ^ 3};
  for (output_kind kind : {output_kind::tzxgen, output_kind::tzxcsw}) {
    EXPECT_EQ(written(kind, block, 1000), concat({hex("10 E8 03 05 00"), block}));
  }
}

// Each edge falls within half a sample of where the ROM's T-states put it,
// counted from the block's start, so that no error builds up; the pause
// follows as a long pulse.
TEST(WriteStandardBlock, WritesTheRomsPulsesAtTheNearestSamples) {
  for (const byte_vector& block : {byte_vector{0x00, 3, 'a', 'b', 0x61}, random_bytes(300, 9)}) {
    SCOPED_TRACE(testing::Message() << "flag " << int{block[0]});
    const std::vector<double> tstates = rom_pulses(block);
    const byte_vector csw = written(output_kind::csw, block, 1000);
    ASSERT_EQ(csw.size(), tstates.size() + 5);
    EXPECT_EQ(byte_vector(csw.end() - 5, csw.end()), hex("00 44 AC 00 00"));
    double exact = 0;
    long samples = 0;
    for (std::size_t i = 0; i < tstates.size(); ++i) {
      exact += tstates[i] * 44100 / 3500000;
      samples += csw[i];
      ASSERT_LE(std::abs(samples - exact), 0.5) << "pulse " << i;
    }
    // The WAV holds the same pulses as samples, low first, then the pause.
    const byte_vector wav = written(output_kind::wav, block, 1000);
    ASSERT_EQ(static_cast<long>(wav.size()), samples + 44100);
    std::size_t at = 0;
    for (std::size_t i = 0; i < tstates.size(); ++i) {
      const std::uint8_t level = i % 2 == 0 ? 0x20 : 0xE0;
      for (unsigned k = 0; k < csw[i]; ++k) ASSERT_EQ(wav[at++], level) << "pulse " << i;
    }
  }
}

}  // namespace
