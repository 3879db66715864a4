// writers/block_dispatch_test.cpp: each output kind gets its form of a data
// block, a pause and a block without a signal, and the input moves by exactly
// what the block holds.
#include <gtest/gtest.h>

#include <algorithm>

#include "coding/pulse_stream.h"
#include "test_support/streams.h"
#include "test_support/tape_images.h"
#include "writers/block_writers.h"

namespace {

// Each test loops over every output kind so that each form is checked.
constexpr output_kind all_kinds[] = {output_kind::csw, output_kind::tzxgen, output_kind::tzxcsw,
                                     output_kind::wav};

// The same block written by the form's own writer, as the oracle for dispatch.
byte_vector form_of(output_kind kind, const byte_vector& bytes, std::uint16_t pause_ms) {
  // Uses flag 0x00 and passes no pulse_end or unsent pointer, so these are the bytes of one block
  // written alone.
  memory_stream in(bytes);
  memory_stream out;
  const auto n = static_cast<std::uint16_t>(bytes.size());
  line_space space;
  stream_input input(in.get());
  payload_source payload = payload_of(input.get(), n);
  std::uint32_t count = 0;
  int rc = 0;
  switch (kind) {
    case output_kind::csw:
      rc = write_block_pulses(space, &count, payload, out.get(), n, 0x00);
      if (rc == 0) rc = write_csw_pause(out.get(), pause_ms);
      break;
    case output_kind::tzxgen:
      rc = write_generalized_block(space, payload, out.get(), n, 0x00, pause_ms);
      break;
    case output_kind::tzxcsw:
      rc = write_csw_recording_block(space, payload, out.get(), n, 0x00, pause_ms);
      break;
    case output_kind::wav: {
      wav_track track;
      rc = write_wav_block(space, payload, out.get(), &track, n, 0x00, pause_ms);
      break;
    }
  }
  EXPECT_EQ(rc, 0);
  return out.bytes();
}

TEST(WriteDataBlock, WritesTheFormTheKindAsksForAndReadsExactlyThePayload) {
  const byte_vector payload = {0x12, 0x34, 0x56};
  for (output_kind kind : all_kinds) {
    SCOPED_TRACE(testing::Message() << "kind " << static_cast<int>(kind));
    // Bytes after the payload belong to the next block and must stay unread.
    memory_stream in(concat({payload, {0xAA, 0xBB}}));
    stream_input input(in.get());
    memory_stream out;
    line_space space;
    // Fields in order: stream, kind, space, then a default wav track and pulse end; recording
    // stays null, so blocks are written and not kept.
    block_output output = {out.get(), kind, &space, {}, {}};
    // Pause 1000 ms, payload length 3 and flag 0x00, the same values form_of uses.
    ASSERT_EQ(write_data_block(&output, 1000, 3, input.get(), 0x00), 0);
    EXPECT_EQ(byte_vector(input.get()->next, input.get()->end), hex("AA BB"));
    // The output must match the bytes of the form's own writer, so dispatch adds nothing around a
    // single block.
    EXPECT_EQ(out.bytes(), form_of(kind, payload, 1000));
  }
}

TEST(WriteDataBlock, FollowsCswPulsesWithThePauseOnly) {
  memory_stream in({0x00, 0x00});
  stream_input input(in.get());
  memory_stream out;
  line_space space;
  block_output output = {out.get(), output_kind::csw, &space, {}, {}};
  ASSERT_EQ(write_data_block(&output, 1000, 1, input.get(), 0x00), 0);
  const std::size_t first_block = out.bytes().size();
  // A one-byte payload gives 10045 pulse bytes, then the pause in its 5-byte long form: 00 and
  // then 44100 (44 AC 00 00), which is 1000 ms at 44.1 samples a millisecond.
  ASSERT_EQ(first_block, 10045u + 5u);
  EXPECT_EQ(byte_vector(out.bytes().end() - 7, out.bytes().end()), hex("21 16 00 44 AC 00 00"))
      << "the last pulses 33, 22, then the pause pulse";

  // With pause 0 the next block's pilot follows the last pulse directly.
  ASSERT_EQ(write_data_block(&output, 0, 1, input.get(), 0x00), 0);
  // A pause of 0 adds no pause bytes, only the second block's 10045 pulses.
  ASSERT_EQ(out.bytes().size(), first_block + 10045u);
  EXPECT_EQ(out.bytes()[first_block], pilot_pulse_samples);
  EXPECT_EQ(out.bytes().back(), 22);
}

TEST(WriteDataBlock, PassesAFailureUpUnchangedAndWritesNothingMore) {
  for (output_kind kind : all_kinds) {
    SCOPED_TRACE(testing::Message() << "kind " << static_cast<int>(kind));
    const byte_vector whole = form_of(kind, {0x01, 0x02}, 1000);
    // The block claims 2 bytes but only 1 is there, so the read fails partway through.
    memory_stream in({0x01});  // one byte short
    stream_input input(in.get());
    memory_stream out;
    line_space space;
    block_output output = {out.get(), kind, &space, {}, {}};
    int rc = 0;
    const auto printed =
        capture_output([&] { rc = write_data_block(&output, 1000, 2, input.get(), 0x00); });
    // 1 means the failure was reported, and the message appears on stderr once.
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(printed.err, "Unexpected end of input file\n");
    EXPECT_LT(out.bytes().size(), whole.size());
    if (kind == output_kind::csw) {
      EXPECT_EQ(std::count(out.bytes().begin(), out.bytes().end(), 0), 0)
          << "no pause pulse, whose long form starts with a 0 byte";
    }
  }
}

TEST(WritePauseBlock, KeepsThePauseAsEachOutputKeepsOne) {
  struct row {
    output_kind kind;
    std::uint16_t pause_ms;
    byte_vector expected;
  };
  // 500 ms × 44.1 = 22050 = 0x5622, written as the long form 00 and then four bytes; 2 ms × 44.1 =
  // 88.2, cut to 88 samples at 0x20, the low level of the 8-bit output.
  const row rows[] = {
      {output_kind::csw, 500, hex("00 22 56 00 00")},  // a long pulse of 22050 samples
      {output_kind::csw, 0, {}},                       // stop the tape: nothing on the line
      {output_kind::tzxgen, 500, hex("20 F4 01")},     // the block itself
      {output_kind::tzxcsw, 0, hex("20 00 00")},
      {output_kind::wav, 2, byte_vector(88, 0x20)},  // 88 samples, the first pulse low
      {output_kind::wav, 0, {}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(testing::Message()
                 << "kind " << static_cast<int>(r.kind) << ", " << r.pause_ms << " ms");
    memory_stream out;
    line_space space;
    block_output output = {out.get(), r.kind, &space, {}, {}};
    ASSERT_EQ(write_pause_block(&output, r.pause_ms), 0);
    EXPECT_EQ(out.bytes(), r.expected);
    EXPECT_EQ(output.wav.next_high, r.kind == output_kind::wav && r.pause_ms > 0)
        << "a WAV's pause is a pulse: the next one is high";
  }
}

TEST(WriteInfoBlock, CopiesItIntoTzxOutputsAndReadsPastItElsewhere) {
  const byte_vector head = hex("32 07 00");                 // archive info, 7 bytes after the head
  const byte_vector rest = hex("01 00 05 48 65 6C 6C 6F");  // 7 bytes, then the next block's
  for (output_kind kind : all_kinds) {
    SCOPED_TRACE(testing::Message() << "kind " << static_cast<int>(kind));
    memory_stream in(rest);
    stream_input input(in.get());
    memory_stream out;
    line_space space;
    block_output output = {out.get(), kind, &space, {}, {}};
    // Asks for 7 of the 8 bytes, so the last one, 6F, must remain unread.
    ASSERT_EQ(write_info_block(&output, head, input.get(), 7), 0);
    EXPECT_EQ(byte_vector(input.get()->next, input.get()->end), hex("6F"));
    const bool tzx = kind == output_kind::tzxgen || kind == output_kind::tzxcsw;
    // The TZX outputs hold the head and the 7 copied bytes; CSW and WAV write nothing.
    EXPECT_EQ(out.bytes(),
              tzx ? concat({head, byte_vector(rest.begin(), rest.end() - 1)}) : byte_vector{});
  }
}

}  // namespace
