// coding/pulse_stream_test.cpp: pilot, sync and the pulses of the line bits.
#include "coding/pulse_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "coding/line_buffer.h"
#include "io/byte_io.h"
#include "test_support/skips.h"
#include "test_support/streams.h"
#include "test_support/tape_images.h"
#include "writers/block_writers.h"  // the block's pulses written to a file

namespace {

struct block_pulses : stream_run {
  std::uint32_t pulse_count = 0;
};

block_pulses write_block(std::uint8_t flag, const byte_vector& payload,
                         std::uint16_t payload_length, fault_plan out_plan = {},
                         fault_plan in_plan = {}) {
  block_pulses result;
  static_cast<stream_run&>(result) = run_on_streams(
      payload,
      [&](std::FILE* in, std::FILE* out) {
        line_space space;
        stream_input input(in);
        payload_source source = payload_of(input.get(), payload_length);
        return write_block_pulses(space, &result.pulse_count, source, out, payload_length, flag);
      },
      in_plan, out_plan);
  return result;
}

block_pulses write_block(std::uint8_t flag, const byte_vector& payload) {
  return write_block(flag, payload, static_cast<std::uint16_t>(payload.size()));
}

TEST(WriteBlockPulses, GivesTheWorkedPulseLists) {
  struct row {
    const char* why;
    std::uint8_t flag;
    byte_vector expected;
  };
  const row rows[] = {
      {"frame FF 01 02: 2 s pilot", 0xFF, empty_raw_block_pulses()},
      // clang-format off
      {"frame 00 01 02: 5 s pilot", 0x00,
       pulses({{22, 10022}, {11, 1},
               {11, 2}, {22, 1}, {33, 1}, {11, 2}, {22, 1}, {11, 1}, {22, 1}, {44, 1},
               {22, 1}, {11, 2}, {22, 1}, {44, 1}, {11, 3}})},
      // clang-format on
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.why);
    const auto block = write_block(r.flag, {});
    ASSERT_EQ(block.status, 0);
    EXPECT_EQ(block.output, r.expected);
    EXPECT_EQ(block.pulse_count, r.expected.size());
    EXPECT_EQ(block.printed.out + block.printed.err, "");
  }
  EXPECT_EQ(write_block(0xFF, {}).pulse_count, 4028u);
  EXPECT_EQ(write_block(0x00, {}).pulse_count, 10041u);
}

// A block's last run gets its pulse when it is of 1-bits or of three 0-bits;
// one or two 0-bits are left to what the container writes next, which lasts
// at least two cells. Regression (three 0-bits): a block with no pause whose
// frame ended in three 0-bits left them to the next block's first pilot
// pulse, two cells long, so the third cell played at the level of the
// pilot's second pulse and a loader read a 1.
TEST(WriteBlockPulses, EndsWithAPulseOnlyForARunOfOnesOrOfThreeZeros) {
  struct row {
    const char* why;
    std::uint8_t flag;
    byte_vector payload;
    byte_vector last_pulses;
  };
  const row rows[] = {
      {"frame FF 01 02 ends in one 1-bit (0110000101)", 0xFF, {}, {44, 11, 11, 11}},
      {"frame 00 00 01 03 ends in two 0-bits (0110001100)", 0x00, {0x00}, {33, 22}},
      {"frame FF 6A 98 F9 ends in three 0-bits (1011001000)",
       0xFF,
       {0x6A, 0x98, 0xF9},
       {22, 11, 33}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.why);
    const auto block = write_block(r.flag, r.payload);
    ASSERT_EQ(block.status, 0);
    ASSERT_GE(block.output.size(), r.last_pulses.size());
    EXPECT_EQ(byte_vector(block.output.end() - static_cast<std::ptrdiff_t>(r.last_pulses.size()),
                          block.output.end()),
              r.last_pulses);
    const std::vector<std::uint16_t> words = frame_code_words(r.flag, r.payload);
    const std::size_t pilot = r.flag & 0x80 ? 4009 : 10022;
    EXPECT_EQ(block.output.size(), pilot + 1 + data_pulses(words, words.size(), true).size());
    EXPECT_EQ(block.pulse_count, block.output.size());
  }
  EXPECT_EQ(write_block(0x00, {0x00}).output.size(), 10045u);
}

TEST(FinishPulses, ClosesRunsOfOnesAndOfThreeZerosOnly) {
  struct row {
    open_run run;
    int status;
    byte_vector pulses;
    const char* out;
  };
  const row rows[] = {
      {{1, 11}, 0, {11}, ""},  // one 1-bit
      {{1, 55}, 0, {55}, ""},  // five
      {{0, 11}, 0, {}, ""},    // one 0-bit: the next pulse carries it
      {{0, 22}, 0, {}, ""},    // two
      {{0, 33}, 0, {33}, ""},  // three: longer than a pilot pulse
      {{1, 66}, 3, {}, ""},    // six: refused, and left to the writer to report
  };
  for (const row& r : rows) {
    SCOPED_TRACE(testing::Message() << "bit " << r.run.bit << ", " << r.run.samples << " samples");
    std::array<std::uint8_t, most_bytes_per_word> buffer{};
    std::uint8_t* p = buffer.data();
    int status = -1;
    const captured_output printed = capture_output([&] { status = finish_pulses(r.run, &p); });
    EXPECT_EQ(status, r.status);
    EXPECT_EQ(byte_vector(buffer.data(), p), r.pulses);
    EXPECT_EQ(printed.out, r.out);
    EXPECT_EQ(printed.err, "");
  }
}

// The pulses a word closes after a run in progress, as the writer's table
// holds them. No run of six reaches the writer: the table is proved at compile
// time to close none, with pulses_within_five_cells, which must therefore
// refuse one wherever it stands.
TEST(RunsAfter, ClosesOrLengthensTheRunInProgressAndShowsARunOfSix) {
  struct row {
    const char* why;
    open_run run;
    code_word word;
    byte_vector pulses;
    open_run left;
    bool within_five_cells;
  };
  const row rows[] = {
      {"the word starts with the other bit: the run in progress closes",
       {0, 11},
       0b1010110001,
       {11, 11, 11, 11, 11, 22, 33},
       {1, 11},
       true},
      {"the word starts with the same bit: its first run lengthens it",
       {1, 11},
       0b1001111001,
       {22, 22, 44, 22},
       {1, 11},
       true},
      {"a join of exactly five cells", {0, 44}, 0b0110001011, {55, 22, 33, 11, 11}, {1, 22}, true},
      {"a join of six cells", {0, 55}, 0b0110001011, {66, 22, 33, 11, 11}, {1, 22}, false},
      {"a run of six cells closed by the other bit",
       {0, 66},
       0b1010110001,
       {66, 11, 11, 11, 11, 22, 33},
       {1, 11},
       false},
      {"six equal bits inside the word", {1, 11}, 0b0111111001, {11, 11, 66, 22}, {1, 11}, false},
      {"a word of one run only lengthens the run in progress, which the table bounds apart",
       {1, 11},
       0b1111111111,
       {},
       {1, 121},
       true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.why);
    const word_runs runs = runs_after(r.run, r.word);
    EXPECT_EQ(byte_vector(runs.pulses.begin(), runs.pulses.begin() + runs.length), r.pulses);
    EXPECT_EQ(runs.left, r.left);
    EXPECT_EQ(pulses_within_five_cells(runs), r.within_five_cells);
  }
}

TEST(WriteBlockPulses, CountsTheCellAfterTheSyncInTheFirstDataPulse) {
  struct row {
    std::uint8_t flag;
    std::uint8_t first_data_pulse;
  };
  for (const auto& r : {row{0x00, 11}, row{0x08, 22}, row{0x60, 33}}) {
    SCOPED_TRACE(testing::Message() << "flag " << int{r.flag});
    const auto block = write_block(r.flag, {});
    ASSERT_EQ(block.status, 0);
    EXPECT_EQ(block.output[10022], 11) << "sync";
    EXPECT_EQ(block.output[10023], r.first_data_pulse);
  }
}

// Whatever the payload, every data pulse is one to five cells, and the cells
// add up to the frame's line bits less a final run of at most two 0-bits.
TEST(WriteBlockPulses, KeepsEveryDataPulseWithinOneToFiveCells) {
  for (std::size_t n : {1u, 2u, 7u, 100u, 3000u}) {
    for (std::uint8_t flag : {0x00, 0xFF, 0x7E}) {
      SCOPED_TRACE(testing::Message() << n << " bytes, flag " << int{flag});
      const auto block = write_block(flag, random_bytes(n, static_cast<std::uint32_t>(n + flag)));
      ASSERT_EQ(block.status, 0);
      const std::size_t pilot = flag & 0x80 ? 4009 : 10022;
      ASSERT_GT(block.output.size(), pilot + 1);
      EXPECT_TRUE(std::all_of(block.output.begin(), block.output.begin() + pilot,
                              [](std::uint8_t p) { return p == 22; }));
      EXPECT_EQ(block.output[pilot], 11);
      std::size_t cells = 0;
      for (std::size_t i = pilot + 1; i < block.output.size(); ++i) {
        const std::uint8_t p = block.output[i];
        ASSERT_TRUE(p % 11 == 0 && p >= 11 && p <= 55) << "pulse " << i << " is " << int{p};
        cells += p / 11;
      }
      const std::size_t line_bits = 10 * (n + 3) + 1;  // and the cell after the sync
      EXPECT_LE(cells, line_bits);
      EXPECT_GE(cells + 2, line_bits);
      EXPECT_EQ(block.pulse_count, block.output.size());
    }
  }
}

TEST(WritePilot, WritesSecondsTimes44100Over22PulsesThenTheSync) {
  struct row {
    std::uint8_t flag;
    int pilot;  // pulses
  };
  // Bit 7 alone tells a data block (2 s) from a header (5 s).
  for (const row& r : {row{0xFF, 4009}, row{0x80, 4009}, row{0x00, 10022}, row{0x7F, 10022}}) {
    SCOPED_TRACE(testing::Message() << "flag " << int{r.flag});
    memory_stream out;
    std::uint32_t count = 7;  // owned by the caller, only added to
    pulse_file file = {out.get(), &count};
    ASSERT_EQ(write_pilot(r.flag, {write_pulse_bytes, &file}), 0);
    EXPECT_EQ(out.bytes(), pulses({{22, r.pilot}, {11, 1}}));
    EXPECT_EQ(count, 7u + r.pilot + 1);
  }
}

// The pulses leave the writer's buffer in pieces of any size, down to one.
TEST(WritePulseBytes, WritesAndCountsEveryPulseItIsGiven) {
  for (const byte_vector& given : {byte_vector{33}, byte_vector{11, 55, 22}, byte_vector{}}) {
    SCOPED_TRACE(testing::PrintToString(given));
    memory_stream out;
    std::uint32_t count = 5;
    pulse_file file = {out.get(), &count};
    ASSERT_EQ(write_pulse_bytes(&file, given.data(), given.size()), 0);
    EXPECT_EQ(out.bytes(), given);
    EXPECT_EQ(count, 5u + given.size());
  }
}

TEST(WriteBlockPulses, KeepsWhatWasWrittenWhenThePayloadRunsOut) {
  SKIP_WITHOUT_FAULT_STREAMS();
  // Flag FF, three payload bytes expected, only 0x10 there: the pilot, the sync
  // and the runs closed by the two characters read.
  const auto block = write_block(0xFF, {0x10}, 3);
  EXPECT_EQ(block.status, 1);
  EXPECT_EQ(block.printed.err, "Unexpected end of input file\n");
  EXPECT_EQ(block.output.size(), 4024u);
  EXPECT_EQ(block.pulse_count, 4024u);

  const auto failed = write_block(0xFF, {1, 2, 3}, 3, {}, {.read_bytes = 2});
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.printed.err, "Input file read error: Input/output error\n");
}

// Whatever the budget, the block stops at the failed write with the pulses
// before it, and counts exactly those: in a short header block, a few budgets
// in the pilot and every one from just before the sync to the end; in a long
// data block, the budgets at and past each time its pulses leave the writer's
// buffer.
TEST(WriteBlockPulses, StopsAtAFailedWriteWhateverTheBudget) {
  SKIP_WITHOUT_FAULT_STREAMS();
  struct row {
    const char* why;
    std::uint8_t flag;
    byte_vector payload;
    std::vector<std::size_t> budgets;
    std::size_t every_budget_from;  // and each one after it
  };
  const row rows[] = {
      {"a short header block", 0x00, {0x00, 0x8F, 0x5F}, {0, 1, 5000}, 10020},
      {"a long data block",
       0xFF,
       random_bytes(30000, 11),
       {4010, 4011, 4010 + line_buffer_bytes / 2, 4010 + line_buffer_bytes + 7},
       unlimited},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.why);
    const auto good = write_block(r.flag, r.payload);
    ASSERT_EQ(good.status, 0);
    std::vector<std::size_t> budgets = r.budgets;
    for (std::size_t b = r.every_budget_from; b < good.output.size(); ++b) budgets.push_back(b);
    budgets.push_back(good.output.size() - 1);
    for (std::size_t budget : budgets) {
      SCOPED_TRACE(testing::Message() << "budget " << budget);
      const auto failed = write_block(
          r.flag, r.payload, static_cast<std::uint16_t>(r.payload.size()), {.write_bytes = budget});
      ASSERT_EQ(failed.status, 1);
      ASSERT_EQ(failed.printed.err, "Output file write error: No space left on device\n");
      ASSERT_EQ(failed.printed.out, "");
      ASSERT_EQ(failed.output, byte_vector(good.output.begin(), good.output.begin() + budget));
      ASSERT_EQ(failed.pulse_count, budget);
    }
  }
}

}  // namespace
