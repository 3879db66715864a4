// writers/generalized_block_test.cpp: block 0x19, its tables and its packed bits.
#include <gtest/gtest.h>

#include "coding/line_buffer.h"
#include "coding/line_code.h"
#include "coding/little_endian.h"
#include "test_support/skips.h"
#include "test_support/streams.h"
#include "test_support/tape_images.h"
#include "writers/block_writers.h"

namespace {

TEST(WriteGeneralizedBlock, GivesThe63ByteFileForAnEmptyPayload) {
  memory_stream in;
  memory_stream out;
  ASSERT_EQ(write_tzx_header(out.get()), 0);
  line_space space;
  stream_input input(in.get());
  payload_source payload = payload_of(input.get(), 0);
  ASSERT_EQ(write_generalized_block(space, payload, out.get(), 0, 0xFF, 0), 0);
  const byte_vector expected =
      hex("5A 58 54 61 70 65 21 1A 01 14"  // TZX 1.20
          "19"                             // block ID
          "30 00 00 00"                    // 48 bytes follow
          "00 00"                          // no pause
          "03 00 00 00"                    // TOTP: three pilot-and-sync entries
          "02 03"                          // NPP, ASP
          "1E 00 00 00"                    // TOTD: 30 line bits
          "01 02"                          // NPD, ASD
          "00 D6 06 00 00"                 // pilot symbol 0: one 1750-T pulse
          "00 6B 03 6B 03"                 // pilot symbol 1: two 875-T pulses
          "02 6B 03 00 00"                 // pilot symbol 2: one 875-T pulse, low
          "02 01 00"                       // symbol 2 once: the level starts low
          "01 A0 0F"                       // symbol 1 x 4000: the 2 s pilot
          "01 01 00"                       // symbol 1 once: the sync
          "02 6B 03"                       // data symbol 0: low for 875 T
          "03 6B 03"                       // data symbol 1: high for 875 T
          "AC 67 96 14");                  // 1010110001 1001111001 0110000101, 00
  EXPECT_EQ(out.bytes(), expected);
}

TEST(WriteGeneralizedBlock, GivesHeaderBlocksTheLongPilot) {
  const auto block = run_block_writer(write_generalized_block, {}, 0x00, 1000);
  ASSERT_EQ(block.status, 0);
  EXPECT_EQ(load_u16(&block.output[5]), 1000);
  EXPECT_EQ(byte_vector(block.output.begin() + 34, block.output.begin() + 43),
            hex("02 01 00 00 10 27 01 01 00"));  // low, symbol 0 x 10000, then the sync
}

// Reads the data stream back, bit by bit, most significant first.
std::vector<code_word> unpack_words(const byte_vector& block, std::size_t words) {
  std::vector<code_word> unpacked;
  for (std::size_t w = 0; w < words; ++w) {
    code_word word = 0;
    for (std::size_t i = 0; i < 10; ++i) {
      const std::size_t bit = w * 10 + i;
      word = static_cast<code_word>(word << 1 | (block[49 + bit / 8] >> (7 - bit % 8) & 1));
    }
    unpacked.push_back(word);
  }
  return unpacked;
}

// n = 1 makes a frame of four characters, 40 bits: it ends on a byte, with no
// byte of fill bits after it.
TEST(WriteGeneralizedBlock, PacksTheFrameAndCountsItsLengthExactly) {
  for (std::size_t n : {0u, 1u, 2u, 3u, 5u, 100u, 4093u}) {
    SCOPED_TRACE(testing::Message() << n << " payload bytes");
    const byte_vector payload = random_bytes(n, static_cast<std::uint32_t>(n));
    const auto block = run_block_writer(write_generalized_block, payload, 0xFF, 0);
    ASSERT_EQ(block.status, 0);
    const std::size_t line_bits = 10 * (n + 3);
    EXPECT_EQ(load_u32(&block.output[13]), line_bits);
    EXPECT_EQ(load_u32(&block.output[1]), block.output.size() - 5) << "length = bytes after it";
    EXPECT_EQ(block.output.size(), 49 + (line_bits + 7) / 8);
    if (line_bits % 8 != 0) {
      EXPECT_EQ(block.output.back() & ((1u << (8 - line_bits % 8)) - 1), 0u) << "fill bits are 0";
    }

    EXPECT_EQ(unpack_words(block.output, n + 3), frame_code_words(0xFF, payload));
  }
}

TEST(WriteGeneralizedBlock, KeepsOnlyWholeBytesWhenTheInputRunsOut) {
  struct row {
    const char* why;
    byte_vector payload;
    std::size_t arriving;     // payload bytes
    std::size_t whole_bytes;  // of line bits, after the 49-byte head
  };
  const row rows[] = {
      {"flag and one byte: 20 bits, the last 4 dropped", {0x10, 0x20, 0x30}, 1, 2},
      // Regression: bits that end exactly on a byte were once held back.
      {"flag and three bytes: 40 bits, five whole bytes", {0x10, 0x20, 0x30, 0x40}, 3, 5},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.why);
    const auto good = run_block_writer(write_generalized_block, r.payload, 0xFF, 0);
    const auto n = static_cast<std::uint16_t>(r.payload.size());
    const auto cut = run_on_streams(
        byte_vector(r.payload.begin(), r.payload.begin() + static_cast<std::ptrdiff_t>(r.arriving)),
        [&](std::FILE* in, std::FILE* out) {
          line_space space;
          stream_input input(in);
          payload_source payload = payload_of(input.get(), n);
          return write_generalized_block(space, payload, out, n, 0xFF, 0);
        });
    EXPECT_EQ(cut.status, 1);
    EXPECT_EQ(cut.printed.err, "Unexpected end of input file\n");
    EXPECT_EQ(cut.output,
              byte_vector(good.output.begin(),
                          good.output.begin() + static_cast<std::ptrdiff_t>(49 + r.whole_bytes)))
        << "the length field still claims the whole block";
  }
}

// Whatever the budget, the block stops at the failed write with the bytes
// before it: every budget of a short header block, and in a long block the
// budgets at and past each time its line bytes leave the writer's buffer.
TEST(WriteGeneralizedBlock, StopsAtAFailedWriteWhateverTheBudget) {
  SKIP_WITHOUT_FAULT_STREAMS();
  struct row {
    const char* why;
    byte_vector payload;
    std::uint8_t flag;
    std::uint16_t pause_ms;
    std::vector<std::size_t> budgets;  // empty: every one
  };
  const row rows[] = {
      {"a short header block", random_bytes(9, 3), 0x00, 500, {}},
      {"a long data block",
       random_bytes(65535, 12),
       0xFF,
       0,
       {49, 50, line_buffer_bytes / 2, line_buffer_bytes + 49}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.why);
    const auto good = run_block_writer(write_generalized_block, r.payload, r.flag, r.pause_ms);
    ASSERT_EQ(good.status, 0);
    std::vector<std::size_t> budgets = r.budgets;
    if (budgets.empty())
      for (std::size_t b = 0; b < good.output.size(); ++b) budgets.push_back(b);
    budgets.push_back(good.output.size() - 1);
    for (std::size_t budget : budgets) {
      SCOPED_TRACE(testing::Message() << "budget " << budget);
      const auto failed = run_block_writer(write_generalized_block, r.payload, r.flag, r.pause_ms,
                                           {.write_bytes = budget});
      EXPECT_EQ(failed.status, 1);
      EXPECT_EQ(failed.printed.err, "Output file write error: No space left on device\n");
      EXPECT_EQ(failed.output, byte_vector(good.output.begin(), good.output.begin() + budget));
    }
  }
}

}  // namespace
