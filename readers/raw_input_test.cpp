// readers/raw_input_test.cpp: any file as one 0xFF block.
#include <gtest/gtest.h>

#include "readers/readers.h"
#include "test_support/skips.h"
#include "test_support/streams.h"
#include "test_support/tape_images.h"

namespace {

stream_run convert(const byte_vector& input, output_kind kind, fault_plan in_plan = {}) {
  return run_reader(read_bin, input, kind, in_plan);
}

// An empty file measures 0 bytes, within the 65535 limit, so read_bin still writes one block with
// flag 0xFF and no payload rather than writing nothing.
TEST(ReadBin, TurnsAnEmptyFileIntoTheFrameFF0102) {
  const auto csw = convert({}, output_kind::csw);
  ASSERT_EQ(csw.status, 0);
  EXPECT_EQ(csw.output, empty_raw_block_pulses()) << "no pause pulse: raw input has pause 0";

  const auto gen = convert({}, output_kind::tzxgen);
  ASSERT_EQ(gen.status, 0);
  ASSERT_EQ(gen.output.size(), 53u);
  EXPECT_EQ(byte_vector(gen.output.begin() + 37, gen.output.begin() + 40), hex("01 A0 0F"))
      << "flag 0xFF: the 2 s pilot";
  EXPECT_EQ(byte_vector(gen.output.end() - 4, gen.output.end()), hex("AC 67 96 14"));
}

TEST(ReadBin, ReportsAnInputThatCannotBeSought) {
  SKIP_WITHOUT_FAULT_STREAMS();
  struct row {
    const char* why;
    // Each row lets r.seeks of read_bin's calls succeed: 0 fails seek_to the end, 1 fails
    // tell_position (a negative size), 2 fails the seek back to the start; each ends with 1 before
    // any block byte is written.
    std::size_t seeks;  // that succeed; position queries count
  };
  const row rows[] = {
      {"the seek to the end fails", 0},
      {"the end is reached but its position cannot be told", 1},
      {"the position is told but the seek back to the start fails", 2},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.why);
    const auto result = convert({1, 2, 3}, output_kind::csw, {.seeks = r.seeks});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.printed.err, "Input file seek error\n");
    EXPECT_EQ(result.output, byte_vector{}) << "nothing of the block";
  }
}

// Three bytes pass the size check, so the failure after two readable bytes comes from
// write_data_block reading the payload, not from measuring.
TEST(ReadBin, ReportsAReadFailureInThePayload) {
  SKIP_WITHOUT_FAULT_STREAMS();
  const auto result = convert({1, 2, 3}, output_kind::tzxgen, {.read_bytes = 2});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.printed.err, "Input file read error: Input/output error\n");
}

}  // namespace
