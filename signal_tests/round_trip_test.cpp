// signal_tests/round_trip_test.cpp: random tapes through every output kind and
// back through the decoder, which reads the signal as a loader would.
//
// Each seed makes one tape; a failure names its seed, and MORVANE_SEED=<seed>
// reruns that tape alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "test_support/streams.h"
#include "test_support/tape_decoder.h"
#include "test_support/tape_images.h"

namespace {

constexpr output_kind all_output_kinds[] = {output_kind::csw, output_kind::tzxgen,
                                            output_kind::tzxcsw, output_kind::wav};

const char* name_of(output_kind kind) {
  switch (kind) {
    case output_kind::csw:
      return "csw";
    case output_kind::tzxgen:
      return "tzxgen";
    case output_kind::tzxcsw:
      return "tzxcsw";
    case output_kind::wav:
      return "wav";
  }
  return "?";
}

// Payload sizes at the edges of the frame (none, one, two bytes; the longest
// ones) and between them: 37 stands for a few bytes, 3001 for a few thousand.
// A TZX block holds at most 65533 payload bytes (its 16-bit length counts the
// flag and checksum too); a raw input up to 65535.
constexpr std::size_t payload_sizes[] = {0, 1, 2, 37, 3001, 65533, 65535};
constexpr std::size_t largest_tzx_payload = 65533;
constexpr std::uint16_t pauses_ms[] = {0, 1, 1000, 65535};

// One to four blocks. Sizes walk the table with the seed so that every run
// covers each of them; flags and pauses are drawn, and the first block has
// no pause for every other seed, so blocks follow one another directly.
std::vector<decoded_block> random_tape(std::uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<decoded_block> blocks(1 + random() % 4);
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    decoded_block& block = blocks[b];
    std::size_t size = payload_sizes[(seed + 3 * b) % std::size(payload_sizes)];
    if (size == 37) size = random() % 200;
    if (size == 3001) size = 2000 + random() % 3000;
    size = std::min(size, largest_tzx_payload);
    block.flag = static_cast<std::uint8_t>(random());
    block.payload = random_bytes(size, random());
    block.pause_ms = pauses_ms[random() % std::size(pauses_ms)];
  }
  if (seed % 2 == 0) blocks.front().pause_ms = 0;
  return blocks;
}

std::vector<std::uint32_t> seeds() {
  if (const char* one = std::getenv("MORVANE_SEED"))
    return {static_cast<std::uint32_t>(std::stoul(one))};
  std::vector<std::uint32_t> all;
  for (std::uint32_t seed = 1; seed <= 28; ++seed) all.push_back(seed);
  return all;
}

// Every pulse of the pulse form is one to five cells; only pauses are long.
void expect_whole_cells(const std::vector<csw_level>& levels) {
  for (const csw_level& level : levels) {
    if (level.long_form) continue;
    ASSERT_TRUE(level.samples >= 11 && level.samples <= 55 && level.samples % 11 == 0)
        << "a pulse of " << level.samples << " samples";
  }
}

struct round_trip_totals {
  std::size_t tapes = 0;
  std::size_t blocks = 0;
  std::size_t payload_bytes = 0;
};

void report(const char* what, const round_trip_totals& totals) {
  std::printf("%s: %zu outputs, %zu blocks, %zu payload bytes decoded back\n", what, totals.tapes,
              totals.blocks, totals.payload_bytes);
}

TEST(RoundTrip, RandomTzxTapesDecodeBackToTheirBlocksInEveryOutputKind) {
  round_trip_totals totals;
  for (std::uint32_t seed : seeds()) {
    SCOPED_TRACE(testing::Message()
                 << "seed " << seed << " (rerun with MORVANE_SEED=" << seed << ")");
    const std::vector<decoded_block> blocks = random_tape(seed);
    const byte_vector image = tzx_image_of(blocks);
    byte_vector csw;
    for (output_kind kind : all_output_kinds) {
      SCOPED_TRACE(name_of(kind));
      const stream_run run = convert_in_memory(image, input_kind::tzx, kind);
      ASSERT_EQ(run.status, 0) << run.printed.err;
      const decoded_tape tape = decode_output(kind, run.output);
      ASSERT_EQ(tape.error, "");
      ASSERT_EQ(tape.blocks, blocks);
      ++totals.tapes;
      totals.blocks += blocks.size();
      for (const auto& b : blocks) totals.payload_bytes += b.payload.size();
      if (kind == output_kind::csw) csw = run.output;
      if (kind != output_kind::tzxcsw) continue;

      // Block 0x18 holds exactly the pulses of the CSW form, in order (the
      // decoder has found one pilot, sync and frame in each block), with each
      // block's pause in its head instead of a pause pulse, and without the
      // pulse of a cell that ends a CSW file.
      const auto levels = csw_levels(csw);
      const auto recordings = csw_recordings(run.output);
      ASSERT_TRUE(levels && recordings);
      expect_whole_cells(*levels);
      byte_vector csw_pulses;
      for (const csw_level& level : *levels) {
        if (!level.long_form) csw_pulses.push_back(static_cast<std::uint8_t>(level.samples));
      }
      byte_vector recorded_pulses;
      ASSERT_EQ(recordings->size(), blocks.size());
      for (std::size_t b = 0; b < blocks.size(); ++b) {
        const csw_recording& r = (*recordings)[b];
        recorded_pulses.insert(recorded_pulses.end(), r.pulses.begin(), r.pulses.end());
        EXPECT_EQ(r.pause_ms, blocks[b].pause_ms) << "block " << b;
      }
      recorded_pulses.push_back(11);
      EXPECT_EQ(recorded_pulses, csw_pulses);
    }
  }
  report("TZX input", totals);
}

TEST(RoundTrip, RandomRawInputsDecodeBackToOneDataBlockInEveryOutputKind) {
  round_trip_totals totals;
  for (std::uint32_t seed : seeds()) {
    SCOPED_TRACE(testing::Message()
                 << "seed " << seed << " (rerun with MORVANE_SEED=" << seed << ")");
    std::size_t size = payload_sizes[seed % std::size(payload_sizes)];
    if (size == 37) size = seed % 200;
    if (size == 3001) size = 2000 + 97 * seed % 3000;
    const decoded_block block = {0xFF, random_bytes(size, seed), 0};
    for (output_kind kind : all_output_kinds) {
      SCOPED_TRACE(name_of(kind));
      const stream_run run = convert_in_memory(block.payload, input_kind::bin, kind);
      ASSERT_EQ(run.status, 0) << run.printed.err;
      const decoded_tape tape = decode_output(kind, run.output);
      ASSERT_EQ(tape.error, "");
      ASSERT_EQ(tape.blocks, std::vector<decoded_block>{block});
      if (kind == output_kind::csw) expect_whole_cells(*csw_levels(run.output));
      ++totals.tapes;
      ++totals.blocks;
      totals.payload_bytes += size;
    }
  }
  report("raw input", totals);
}

// Blocks without a signal, as a TZX image has them among its data blocks:
// those `tape` copies into TZX outputs (pauses of every length among them)
// and those it leaves out of every output.
byte_vector random_other_block(std::mt19937& random) {
  const std::uint16_t pause_ms = pauses_ms[random() % std::size(pauses_ms)];
  switch (random() % 12) {
    case 0:
    case 1:
      return tzx_block(
          0x20, {static_cast<std::uint8_t>(pause_ms), static_cast<std::uint8_t>(pause_ms >> 8)});
    case 2:
      return tzx_block(0x30, hex("0B 68 65 6C 6C 6F 2C 20 74 61 70 65"));  // "hello, tape"
    case 3:
      return tzx_block(0x21, hex("03 41 42 43"));
    case 4:
      return tzx_block(0x22, {});
    case 5:
      return tzx_block(0x32, concat({hex("0A 00 01 00 07"), random_bytes(7, random())}));
    case 6:
      return tzx_block(0x33, hex("01 00 03 00"));
    case 7:
      return tzx_block(0x31, hex("02 03 61 62 63"));
    case 8:
      return tzx_block(0x35,
                       concat({byte_vector(16, 'n'), hex("05 00 00 00"), random_bytes(5, 1)}));
    case 9:
      return tzx_block(0x2A, hex("00 00 00 00"));
    case 10:
      return tzx_block(0x5A, hex("58 54 61 70 65 21 1A 01 14"));
    default:
      return tzx_block(0x40, concat({hex("01 04 00 00"), random_bytes(4, 2)}));
  }
}

// The seed's tape as `tape` takes it: for odd seeds a TAP file of its data
// blocks, for even ones a TZX image with up to two blocks without a signal
// before, between and after them.
byte_vector random_tape_file(std::uint32_t seed) {
  std::vector<decoded_block> blocks = random_tape(seed);
  if (seed % 2 != 0) return tap_image(blocks);
  std::mt19937 random(seed * 7919);
  std::vector<byte_vector> parts;
  for (std::size_t b = 0; b <= blocks.size(); ++b) {
    for (unsigned k = random() % 3; k > 0; --k) parts.push_back(random_other_block(random));
    if (b < blocks.size())
      parts.push_back(data_block(blocks[b].pause_ms, blocks[b].flag, blocks[b].payload));
  }
  return tzx_image(parts);
}

TEST(RoundTrip, RandomTapesReadAsTapesDecodeBackInEveryOutputKind) {
  round_trip_totals totals;
  std::size_t other_blocks = 0;
  for (std::uint32_t seed : seeds()) {
    SCOPED_TRACE(testing::Message()
                 << "seed " << seed << " (rerun with MORVANE_SEED=" << seed << ")");
    const byte_vector file = random_tape_file(seed);
    const tape_contents contents = tape_contents_of(file);
    ASSERT_TRUE(contents.whole);
    for (output_kind kind : all_output_kinds) {
      SCOPED_TRACE(name_of(kind));
      const stream_run run = convert_in_memory(file, input_kind::tape, kind);
      ASSERT_EQ(run.status, 0) << run.printed.err;
      const decoded_tape tape = decode_output(kind, run.output);
      const decoded_tape expected = expected_decoding(contents, kind);
      ASSERT_EQ(tape.error, "");
      ASSERT_EQ(tape.blocks, expected.blocks);
      ASSERT_EQ(tape.other_blocks, expected.other_blocks);
      ++totals.tapes;
      totals.blocks += tape.blocks.size();
      other_blocks += tape.other_blocks.size();
      for (const auto& b : tape.blocks) totals.payload_bytes += b.payload.size();
    }
  }
  report("tape input", totals);
  std::printf("tape input: %zu blocks without a signal decoded back\n", other_blocks);
}

}  // namespace
