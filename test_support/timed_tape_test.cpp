// test_support/timed_tape_test.cpp: the tapes the loader's tests play, checked
// against the formats they come from.
#include "test_support/timed_tape.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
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

// --- Block 0x10, the ROM's timing -------------------------------------------------

// Pulses in T-states as {length, repeat} rows.
using tstate_rows = std::vector<std::pair<double, int>>;

// The edges of pulses played from T-state 0, the first low: one at the
// start of every pulse after the first.
std::vector<double> edges_of(const tstate_rows& rows) {
  std::vector<double> edges;
  double at = 0;
  bool first = true;
  for (const auto& [length, repeat] : rows) {
    for (int k = 0; k < repeat; ++k) {
      if (!first) edges.push_back(at);
      first = false;
      at += length;
    }
  }
  return edges;
}

// The ROM's SAVE: pilot pulses of 2168 T, 8063 before a header (flag under
// 128) and 3223 before any other block, a sync of 667 T and 735 T, then each
// bit, most significant first, as two pulses of 855 T (0) or 1710 T (1). A
// pause over 0 starts with an edge and goes low after 1 ms.
TEST(TimedTape, Block0x10PlaysWithTheRomsTiming) {
  struct row {
    const char* what;
    byte_vector block;
    tstate_rows pulses;
    std::vector<double> pause_edges;  // from the end of the last pulse
  };
  const row rows[] = {
      {"a header flag, payload 0B, checksum 0B (0000 1011), pause 1000 ms",
       data_block(1000, 0x00, {0x0B}),
       {{2168, 8063}, {667, 1}, {735, 1}, {855, 16},     // 00
        {855, 8}, {1710, 2}, {855, 2}, {1710, 4},         // 0B
        {855, 8}, {1710, 2}, {855, 2}, {1710, 4}},
       // 8113 pulses, the last low: the pause starts high.
       {0, 3500}},
      {"a data flag, no payload, checksum FF, pause 2 ms",
       data_block(2, 0xFF, {}),
       {{2168, 3223}, {667, 1}, {735, 1}, {1710, 16}, {1710, 16}},
       // 3257 pulses, the last low: the pause starts high.
       {0, 3500}},
      // A block's pulses are odd in number: its last plays at the level its
      // first did. The second block's first plays high, and so its last.
      {"two blocks, the first of pause 0, the second of pause 1000 ms",
       concat({data_block(0, 0xFF, {}), data_block(1000, 0xFF, {})}),
       {{2168, 3223}, {667, 1}, {735, 1}, {1710, 32},
        {2168, 3223}, {667, 1}, {735, 1}, {1710, 32}},
       // The pause starts low, and stays low.
       {0}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    const auto tape = timed_tzx(tzx_image({r.block}));
    ASSERT_TRUE(tape);
    EXPECT_FALSE(tape->first_level);
    std::vector<double> expected = edges_of(r.pulses);
    double end = 0;
    for (const auto& [length, repeat] : r.pulses) end += length * repeat;
    for (double after : r.pause_edges) expected.push_back(end + after);
    EXPECT_EQ(tape->edges, expected);
    EXPECT_TRUE(tape->blocks.empty()) << "no 8b/10b block";
    EXPECT_FALSE(tape->level_at(end + 3500 + 1)) << "the pause ends low";
  }
}

// A tape of `-boot`: ROM blocks first, then the 8b/10b blocks in either TZX
// kind, each found where the ROM block and its pause end.
TEST(TimedTape, Block0x10IsFollowedByThe8b10bBlocksOfEitherTzxKind) {
  const byte_vector rom_block = data_block(1000, 0xFF, {});
  const double rom_block_tstates = 2168.0 * 3223 + 667 + 735 + 32 * 1710 + 1000 * 3500;
  struct row {
    output_kind kind;
    double sync_end;  // after the ROM block
    double cell_tstates;
  };
  const row rows[] = {
      // A cell forced low, 10000 pilot pulses of 1750 T, the sync's cell.
      {output_kind::tzxgen, 875.0 + 1750.0 * 10000 + 875.0, 875.0},
      // 10022 pilot pulses of 22 samples, the sync's 11.
      {output_kind::tzxcsw, (22.0 * 10022 + 11) * sample, 11 * sample},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.kind == output_kind::tzxgen ? "tzxgen" : "tzxcsw");
    const stream_run run =
        convert_in_memory(tzx_image_of({{0x00, {}, 1000}}), input_kind::tzx, r.kind);
    ASSERT_EQ(run.status, 0);
    const byte_vector blocks_8b10b(run.output.begin() + 10, run.output.end());
    const auto tape = timed_tzx(concat({tzx_header(), rom_block, blocks_8b10b}));
    ASSERT_TRUE(tape);
    ASSERT_EQ(tape->blocks.size(), 1u);
    EXPECT_NEAR(tape->blocks[0].sync_end, rom_block_tstates + r.sync_end, 1e-6);
    EXPECT_NEAR(tape->blocks[0].cell_tstates, r.cell_tstates, 1e-9);
  }
}

// A block 0x10 of pause 0 has its last pulse ended by what comes next: the
// next block's first pulse, or, at the end of the tape, one more edge, blocks
// without a signal after it or not.
TEST(TimedTape, Block0x10OfNoPauseEndsOnAnEdge) {
  const byte_vector block = data_block(0, 0xFF, {});
  const tstate_rows pulses = {{2168, 3223}, {667, 1}, {735, 1}, {1710, 32}};
  const double block_tstates = 2168.0 * 3223 + 667 + 735 + 32 * 1710;
  std::vector<double> ended = edges_of(pulses);
  ended.push_back(block_tstates);
  std::vector<double> twice = ended;
  for (double edge : edges_of(pulses)) twice.push_back(block_tstates + edge);
  twice.push_back(2 * block_tstates);
  struct row {
    const char* what;
    byte_vector tape;
    std::vector<double> edges;
  };
  const row rows[] = {
      {"the end of the tape", tzx_image({block}), ended},
      {"a text block and the end", tzx_image({block, tzx_block(0x30, hex("02 6F 6B"))}), ended},
      {"another block", tzx_image({block, block}), twice},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    const auto tape = timed_tzx(r.tape);
    ASSERT_TRUE(tape);
    EXPECT_EQ(tape->edges, r.edges);
  }
}

// A TAP file's blocks play as blocks 0x10 with 1000 ms pauses, as the ROM's
// SAVE leaves them; a block of length 0 is skipped. A TZX image is read as
// one, of any minor version.
TEST(TimedTape, ATapeImageIsATzxImageOrATapFile) {
  const std::vector<decoded_block> blocks = {{0x00, {1, 2, 3}, 1000}, {0xFF, {4, 5}, 1000}};
  const auto as_tzx = timed_tzx(tzx_image_of(blocks));
  ASSERT_TRUE(as_tzx);
  const byte_vector tap = concat({tap_image({blocks[0]}), hex("00 00"), tap_image({blocks[1]})});
  const auto as_tap = timed_tape_image(tap);
  ASSERT_TRUE(as_tap);
  EXPECT_EQ(as_tap->edges, as_tzx->edges);
  byte_vector older = tzx_image_of(blocks);
  older[9] = 10;  // TZX 1.10
  const auto as_older = timed_tape_image(older);
  ASSERT_TRUE(as_older);
  EXPECT_EQ(as_older->edges, as_tzx->edges);
  EXPECT_FALSE(timed_tape_image(byte_vector(tap.begin(), tap.end() - 1))) << "a TAP cut short";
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
