// writers/wav_output_test.cpp: the WAV, its header and sizes, its samples as
// the CSW form's pulses, and its 4 GiB limit.
#include <gtest/gtest.h>

#include "test_support/skips.h"
#include "test_support/streams.h"
#include "test_support/tape_images.h"
#include "writers/block_writers.h"

namespace {

TEST(WriteWav, GivesAnEmptyTapeTheHeaderOfAnEmptyWav) {
  const stream_run run = convert_in_memory({}, input_kind::tape, output_kind::wav);
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(run.output, hex("52 49 46 46 24 00 00 00"  // "RIFF", 36 bytes follow
                            "57 41 56 45"              // "WAVE"
                            "66 6D 74 20 10 00 00 00"  // "fmt ", 16 bytes
                            "01 00 01 00"              // PCM, one channel
                            "44 AC 00 00 44 AC 00 00"  // 44100 samples and bytes a second
                            "01 00 08 00"              // one byte a frame, 8 bits a sample
                            "64 61 74 61 00 00 00 00"  // "data", no samples
                            ));
}

// The oracle is the CSW form: the worked pulses of frame FF 01 02 and the
// CSW output of the same tape, each pulse that many samples, the first low.
TEST(WriteWav, HoldsTheCswFormsPulsesSampleForSample) {
  const stream_run empty_raw = convert_in_memory({}, input_kind::bin, output_kind::wav);
  ASSERT_EQ(empty_raw.status, 0);
  EXPECT_EQ(empty_raw.output,
            wav_file_of_csw(concat({csw_file_header(), empty_raw_block_pulses(), {11}})));
  EXPECT_EQ(empty_raw.output.size(), 44u + 88561u + 1u)
      << "4009 * 22 + 11 + the data pulses' 341 + the closing pulse's 11, and a pad byte";

  struct row {
    const char* why;
    std::vector<decoded_block> blocks;
  };
  // The levels run on across blocks: a block with no pause that ends in a
  // 1-bit, in two 0-bits and in three; pauses of 1 ms and of 65535 ms.
  const row rows[] = {
      {"pause-0 blocks ending in 1, two 0 and three 0 bits",
       {{0xFF, {}, 0}, {0xFF, {0x00}, 0}, {0xFF, {0x6A, 0x98, 0xF9}, 0}, {0x00, {1, 2}, 0}}},
      {"pauses of 1 and 65535 ms",
       {{0x00, random_bytes(17, 1), 1}, {0xFF, random_bytes(99, 2), 65535}}},
      {"an odd number of samples, and its pad byte", {{0xFF, {0x01}, 0}}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.why);
    const byte_vector tape = tzx_image_of(r.blocks);
    const stream_run csw = convert_in_memory(tape, input_kind::tzx, output_kind::csw);
    const stream_run wav = convert_in_memory(tape, input_kind::tzx, output_kind::wav);
    ASSERT_EQ(wav.status, 0) << wav.printed.err;
    EXPECT_EQ(wav.printed.out + wav.printed.err, "");
    EXPECT_EQ(wav.output, wav_file_of_csw(csw.output));
  }
  const stream_run odd =
      convert_in_memory(tzx_image_of(rows[2].blocks), input_kind::tzx, output_kind::wav);
  EXPECT_EQ(odd.output.size() % 2, 0u);
  EXPECT_EQ(odd.output[40] % 2, 1) << "an odd data size";
}

// The RIFF size field holds 36 + samples + pad byte in 32 bits: 4294967258
// samples at most. The write that would pass that is refused, with nothing
// of it written.
TEST(WriteWav, RefusesToPassTheFormatsLimit) {
  constexpr std::uint64_t most_samples = 0xFFFFFFFFu - 36 - 1;
  line_space space;
  memory_stream out;
  wav_track track;
  track.samples = most_samples - 88;  // as if that many were written
  ASSERT_EQ(write_wav_pause(space, out.get(), &track, 2), 0) << "88 samples, up to the limit";
  EXPECT_EQ(out.bytes(), byte_vector(88, 0x20));
  EXPECT_EQ(track.samples, most_samples);
  int status = 0;
  const captured_output printed =
      capture_output([&] { status = write_wav_pause(space, out.get(), &track, 1); });
  EXPECT_EQ(status, 1);
  EXPECT_EQ(printed.err, "Output file is too big for WAV, must be <4 GiB\n");
  EXPECT_EQ(out.bytes().size(), 88u) << "nothing more written";
}

TEST(WriteWav, ReportsAFailedWriteOfThePadByteOrTheSizesAndAFailedSeek) {
  SKIP_WITHOUT_FAULT_STREAMS();
  struct row {
    const char* why;
    fault_plan plan;
    const char* message;
  };
  const row rows[] = {
      {"the pad byte", {.write_bytes = 3}, "Output file write error: No space left on device\n"},
      {"the header", {.write_bytes = 4}, "Output file write error: No space left on device\n"},
      {"the seek back", {.seeks = 0}, "Output file seek error\n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.why);
    memory_stream out({}, r.plan);
    wav_track track;
    track.samples = 3;  // odd: a pad byte
    ASSERT_EQ(std::fwrite("\x20\x20\x20", 1, 3, out.get()), 3u);
    int status = 0;
    const captured_output printed =
        capture_output([&] { status = finish_wav_file(out.get(), track); });
    EXPECT_EQ(status, 1);
    EXPECT_EQ(printed.err, r.message);
  }
}

}  // namespace
