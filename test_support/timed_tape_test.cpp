// test_support/timed_tape_test.cpp: the tapes the loader's tests play, checked
// against the formats they come from.
#include "test_support/timed_tape.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "test_support/tape_decoder.h"
#include "test_support/tape_images.h"

namespace {

constexpr double sample = tstates_per_sample;  // 79.37 T

// 300 pilot pulses, a sync, then data pulses of three cells and one.
const byte_vector pulse_fixture = pulses({{22, 300}, {11, 1}, {33, 1}, {11, 1}});

TEST(TimedTape, CswPulsesAreLevelsOfTheirSamplesStartingLow) {
  const auto tape = timed_csw(concat({csw_file_header(), pulse_fixture}));
  ASSERT_TRUE(tape);
  EXPECT_FALSE(tape->first_level);
  ASSERT_EQ(tape->edges.size(), 302u);  // after every pulse but the last
  EXPECT_DOUBLE_EQ(tape->edges[0], 22 * sample);
  EXPECT_DOUBLE_EQ(tape->edges[299], 6600 * sample);
  EXPECT_DOUBLE_EQ(tape->edges[300], 6611 * sample);
  EXPECT_DOUBLE_EQ(tape->edges[301], 6644 * sample);
  EXPECT_DOUBLE_EQ(tape->last_pulse_at, 6644 * sample);
  EXPECT_DOUBLE_EQ(tape->end_at, 6655 * sample);
  EXPECT_FALSE(tape->level_at(22 * sample - 1));
  EXPECT_TRUE(tape->level_at(22 * sample));
  EXPECT_EQ(tape->level_at(1e12), tape->level_at(6650 * sample)) << "the last level holds";
  ASSERT_EQ(tape->blocks.size(), 1u);
  EXPECT_DOUBLE_EQ(tape->blocks[0].sync_end, 6611 * sample);
  EXPECT_NEAR(tape->blocks[0].cell_tstates, 873.0, 0.1);
}

TEST(TimedTape, WavOfTheSamePulsesPlaysAsTheCswFile) {
  std::vector<std::uint32_t> samples(pulse_fixture.begin(), pulse_fixture.end());
  const byte_vector wav = wav_of_pulses(samples);
  const byte_vector header =
      hex("52 49 46 46"    // RIFF
          "24 1A 00 00"    // 36 + 6655 samples + 1 byte to make it even
          "57 41 56 45"    // WAVE
          "66 6D 74 20"    // "fmt "
          "10 00 00 00"    // 16 bytes
          "01 00 01 00"    // PCM, one channel
          "44 AC 00 00"    // 44100 samples a second
          "44 AC 00 00"    // 44100 bytes a second
          "01 00 08 00"    // one byte a frame, 8 bits a sample
          "64 61 74 61"    // data
          "FF 19 00 00");  // 6655 samples
  ASSERT_EQ(wav.size(), header.size() + 6656);
  EXPECT_TRUE(std::equal(header.begin(), header.end(), wav.begin()));
  EXPECT_EQ(wav[44], 0x20);  // the first pulse low
  EXPECT_EQ(wav[44 + 22], 0xE0);
  const auto from_wav = timed_wav(wav);
  const auto from_csw = timed_csw(concat({csw_file_header(), pulse_fixture}));
  ASSERT_TRUE(from_wav && from_csw);
  EXPECT_EQ(from_wav->edges, from_csw->edges);
  ASSERT_EQ(from_wav->blocks.size(), 1u);
  EXPECT_DOUBLE_EQ(from_wav->blocks[0].sync_end, from_csw->blocks[0].sync_end);
}

// A header block of no payload as block 0x19, pause 1000 ms: a cell forced
// low, 10000 pilot pulses of 1750 T from there (the first one high), the sync
// high and the cell after it low, 30 data cells at their bits' levels, then
// the pause: 1 ms at the level opposite to the last cell, then low.
TEST(TimedTape, Block0x19PlaysItsSymbolsAsATzxPlayer) {
  const stream_run run =
      convert_in_memory(tzx_image_of({{0x00, {}, 1000}}), input_kind::tzx, output_kind::tzxgen);
  ASSERT_EQ(run.status, 0);
  const auto tape = timed_tzx(run.output);
  ASSERT_TRUE(tape);
  EXPECT_FALSE(tape->first_level);
  ASSERT_GE(tape->edges.size(), 10001u);
  for (std::size_t k = 0; k <= 10000; ++k)
    ASSERT_DOUBLE_EQ(tape->edges[k], 875.0 + 1750.0 * static_cast<double>(k)) << k;
  EXPECT_TRUE(tape->level_at(875.0));
  const double sync_end = 875.0 + 1750.0 * 10000 + 875.0;
  ASSERT_EQ(tape->blocks.size(), 1u);
  EXPECT_DOUBLE_EQ(tape->blocks[0].sync_end, sync_end);
  EXPECT_DOUBLE_EQ(tape->blocks[0].cell_tstates, 875.0);
  // Frame 00 01 02 from RD-: its words' bits are the cells' levels.
  std::uint16_t word_bits[3] = {};
  int disparity = 0;
  for (int c = 0; c < 3; ++c)
    word_bits[c] = standard_8b10b(static_cast<std::uint8_t>(c), &disparity);
  bool last = false;
  for (int i = 0; i < 30; ++i) {
    last = (word_bits[i / 10] >> (9 - i % 10) & 1) != 0;
    EXPECT_EQ(tape->level_at(sync_end + 875.0 * (i + 1) + 1), last) << "line bit " << i;
  }
  const double data_end = sync_end + 875.0 * 31;
  EXPECT_EQ(tape->level_at(data_end + 1), !last);
  EXPECT_FALSE(tape->level_at(data_end + 3500 + 1));
  EXPECT_EQ(tape->edges.back(), last ? data_end : data_end + 3500);
}

TEST(TimedTape, ChangesAsATapeDeckChangesIt) {
  const auto tape = timed_csw(concat({csw_file_header(), pulse_fixture}));
  ASSERT_TRUE(tape);
  const double sync_end = tape->blocks[0].sync_end;
  const double cell = tape->blocks[0].cell_tstates;

  // After the sync the 33-sample pulse holds the cell after it and line bits
  // 0 and 1, the 11-sample one, the file's last, line bit 2. Flipping bit 0
  // makes two edges, bit 1 moves the pulse's edge a cell back, bit 2 moves
  // the edge that starts the last pulse a cell on.
  const timed_tape flipped = with_flipped_line_bit(*tape, 0, 0);
  ASSERT_EQ(flipped.edges.size(), tape->edges.size() + 2);
  EXPECT_NEAR(flipped.edges[301], sync_end + cell, 1e-6);
  EXPECT_NEAR(flipped.edges[302], sync_end + 2 * cell, 1e-6);
  const timed_tape moved_edge = with_flipped_line_bit(*tape, 0, 1);
  ASSERT_EQ(moved_edge.edges.size(), tape->edges.size());
  EXPECT_NEAR(moved_edge.edges[301], sync_end + 2 * cell, 1e-6);
  const timed_tape last_flipped = with_flipped_line_bit(*tape, 0, 2);
  ASSERT_EQ(last_flipped.edges.size(), tape->edges.size());
  EXPECT_NEAR(last_flipped.edges.back(), sync_end + 4 * cell, 1e-6);
  EXPECT_EQ(with_flipped_line_bit(flipped, 0, 0).edges, tape->edges);

  const timed_tape fast = played_at(*tape, 1.25);
  EXPECT_DOUBLE_EQ(fast.edges[10], tape->edges[10] / 1.25);
  EXPECT_DOUBLE_EQ(fast.blocks[0].cell_tstates, cell / 1.25);

  const timed_tape jittered = with_jitter(*tape, 110, 5);
  double largest = 0;
  for (std::size_t i = 0; i < tape->edges.size(); ++i) {
    largest = std::max(largest, std::abs(jittered.edges[i] - tape->edges[i]));
    if (i > 0) {
      EXPECT_LT(jittered.edges[i - 1], jittered.edges[i]);
    }
  }
  EXPECT_LE(largest, 110.0);
  EXPECT_GT(largest, 100.0);  // 302 draws reach near the bound

  const timed_tape cut = cut_at(*tape, sync_end);
  EXPECT_EQ(cut.edges.size(), 301u);
  EXPECT_EQ(cut.level_at(1e12), tape->level_at(sync_end));
}

// The two ways players differ at the end of a file: Fuse stops a tape at the
// start of its last pulse and, its loader detection on, plays it again from
// its start a little later; a WAV player plays silence after the last sample.
// The fixture ends low, and without its last pulse high.
TEST(TimedTape, PlaysTheEndOfAFileAsPlayersDo) {
  const byte_vector ends_high(pulse_fixture.begin(), pulse_fixture.end() - 1);
  for (const byte_vector& pulses : {pulse_fixture, ends_high}) {
    const auto tape = timed_csw(concat({csw_file_header(), pulses}));
    ASSERT_TRUE(tape);
    const std::size_t edges = tape->edges.size();
    const bool last_level = edges % 2 == 1;
    SCOPED_TRACE(last_level ? "ending high" : "ending low");
    ASSERT_EQ(tape->level_at(tape->last_pulse_at), last_level);

    const timed_tape replayed = stopped_and_replayed(*tape, 900);
    const double restart = tape->last_pulse_at + 900;
    const std::size_t restart_edge = last_level ? 1 : 0;  // back to the first level, low
    ASSERT_EQ(replayed.edges.size(), edges + restart_edge + edges);
    EXPECT_EQ(std::vector<double>(replayed.edges.begin(), replayed.edges.begin() + edges),
              tape->edges);
    if (last_level) {
      EXPECT_DOUBLE_EQ(replayed.edges[edges], restart);
    }
    EXPECT_DOUBLE_EQ(replayed.edges[edges + restart_edge], restart + 22 * sample);
    EXPECT_EQ(replayed.level_at(restart - 1), last_level);
    EXPECT_EQ(replayed.level_at(restart), tape->first_level);
    EXPECT_EQ(replayed.blocks.size(), 1u) << "the blocks of the first pass";

    for (const bool silence : {false, true}) {
      const timed_tape silent = with_level_after_end(*tape, silence);
      EXPECT_EQ(silent.level_at(1e12), silence);
      EXPECT_EQ(silent.edges.size(), edges + (silence != last_level ? 1 : 0));
      if (silence != last_level) {
        EXPECT_DOUBLE_EQ(silent.edges.back(), tape->end_at);
      }
    }
  }
}

}  // namespace
