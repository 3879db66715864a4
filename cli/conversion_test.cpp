// cli/conversion_test.cpp: run_conversion on real files: what the output holds,
// what is printed, and the exit status.
#include "cli/conversion.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "test_support/run_process.h"
#include "test_support/streams.h"
#include "test_support/tape_images.h"

namespace {

constexpr output_kind all_kinds[] = {output_kind::csw, output_kind::tzxgen, output_kind::tzxcsw,
                                     output_kind::wav};

struct run {
  int status = 0;
  captured_output printed;
};

run convert(const std::string& input, const std::string& output,
            output_kind kind = output_kind::csw, input_kind from = input_kind::tzx) {
  run result;
  result.printed = capture_output([&] {
    result.status = run_conversion({from, kind, input, output});
  });
  return result;
}

std::string conversion_line(const std::string& input, const std::string& output) {
  return "Converting \"" + input + "\" -> \"" + output + "\"\n";
}

TEST(RunConversion, WritesOnlyTheFileHeaderForATapeWithoutBlocks) {
  scratch_dir dir;
  write_file(dir.path("empty.tzx"), tzx_header(1, 20));
  const auto csw = convert(dir.path("empty.tzx"), dir.path("out.csw"));
  EXPECT_EQ(csw.status, 0);
  EXPECT_EQ(csw.printed.out,
            conversion_line(dir.path("empty.tzx"), dir.path("out.csw")) + "Complete.\n");
  EXPECT_EQ(csw.printed.err, "");
  EXPECT_EQ(read_file(dir.path("out.csw")), csw_file_header());

  for (output_kind kind : {output_kind::tzxgen, output_kind::tzxcsw}) {
    ASSERT_EQ(convert(dir.path("empty.tzx"), dir.path("out.tzx"), kind).status, 0);
    EXPECT_EQ(read_file(dir.path("out.tzx")), tzx_header(1, 20));
  }

  // Read as a tape, the header-only TZX and an empty file (an empty TAP).
  write_file(dir.path("empty.tap"), {});
  for (const char* input : {"empty.tzx", "empty.tap"}) {
    SCOPED_TRACE(input);
    ASSERT_EQ(convert(dir.path(input), dir.path("out"), output_kind::csw, input_kind::tape).status,
              0);
    EXPECT_EQ(read_file(dir.path("out")), csw_file_header());
    ASSERT_EQ(
        convert(dir.path(input), dir.path("out"), output_kind::tzxcsw, input_kind::tape).status, 0);
    EXPECT_EQ(read_file(dir.path("out")), tzx_header(1, 20));
    ASSERT_EQ(convert(dir.path(input), dir.path("out"), output_kind::wav, input_kind::tape).status,
              0);
    EXPECT_EQ(read_file(dir.path("out")).size(), 44u) << "a WAV of no samples";
  }
}

TEST(RunConversion, TurnsAnEmptyRawFileIntoThe4061ByteCswFile) {
  scratch_dir dir;
  write_file(dir.path("empty.bin"), {});
  ASSERT_EQ(
      convert(dir.path("empty.bin"), dir.path("out.csw"), output_kind::csw, input_kind::bin).status,
      0);
  // No pause pulse: raw input has pause 0. The frame ends in a 1-bit, whose
  // pulse is the last of the block; one pulse of a cell after it ends it with
  // an edge that a player plays.
  const byte_vector expected = concat({csw_file_header(), empty_raw_block_pulses(), {11}});
  EXPECT_EQ(expected.size(), 4061u);
  EXPECT_EQ(read_file(dir.path("out.csw")), expected);
}

TEST(RunConversion, KeepsTheFileHeaderWhenTheInputIsNotATape) {
  scratch_dir dir;
  write_file(dir.path("notes.txt"), {'h', 'e', 'l', 'l', 'o', ' ', 't', 'a', 'p', 'e', '\n'});
  const auto result = convert(dir.path("notes.txt"), dir.path("out.csw"));
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.printed.out, conversion_line(dir.path("notes.txt"), dir.path("out.csw")));
  EXPECT_EQ(result.printed.err, "Input file format error\n");
  EXPECT_EQ(read_file(dir.path("out.csw")), csw_file_header());
}

TEST(RunConversion, KeepsTheBlocksBeforeAnUnsupportedOne) {
  scratch_dir dir;
  const byte_vector first = data_block(1000, 0x00, {1, 2, 3});
  write_file(dir.path("one.tzx"), tzx_image({first}));
  write_file(dir.path("mixed.tzx"),
             concat({tzx_image({first}), hex("30 03 61 62 63"), data_block(0, 0xFF, {4})}));
  ASSERT_EQ(convert(dir.path("one.tzx"), dir.path("one.csw")).status, 0);
  const auto result = convert(dir.path("mixed.tzx"), dir.path("mixed.csw"));
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.printed.err,
            "Unsupported block type 0x30. Only standard data blocks are supported\n");
  EXPECT_EQ(result.printed.out.find("Complete."), std::string::npos);
  // All of it but the pulse of a cell that ends a tape converted whole.
  const byte_vector one = read_file(dir.path("one.csw"));
  ASSERT_EQ(one.back(), 11);
  EXPECT_EQ(read_file(dir.path("mixed.csw")), byte_vector(one.begin(), one.end() - 1));
}

// A tape ends so that a player, which holds the level of a file's last pulse,
// plays its last block whole: a final run that no pulse carries (no pause,
// and nothing after it on the line) gets its pulse, then one pulse of a cell
// ends the last that matters with an edge. Block 0x18 gives that run its
// pulse inside its block when a block it copies comes next, or none does.
// Every kind of final run, before every kind of block and at the end; the
// expectation is the tape's pulse form, worked out from the format.
TEST(ConvertStreams, EndsEveryTapeSoThatItsLastBlockLoads) {
  const line_run final_runs[] = {{0, 1}, {0, 2}, {0, 3}, {1, 1}, {1, 2}};
  struct follower {
    const char* what;
    std::vector<byte_vector> blocks;
  };
  const follower followers[] = {
      {"nothing", {}},
      {"a text block", {tzx_block(0x30, hex("02 6F 6B"))}},
      {"a pause block", {tzx_block(0x20, hex("F4 01"))}},
      {"a pause block of 0 ms", {tzx_block(0x20, hex("00 00"))}},
      {"a glue block, left out", {tzx_block(0x5A, hex("58 54 61 70 65 21 1A 01 14"))}},
      {"another data block", {data_block(0, 0x00, {1, 2})}},
      {"a text block, then a data block", {tzx_block(0x30, hex("00")), data_block(0, 0xFF, {})}},
  };
  for (const line_run& final_run : final_runs) {
    const byte_vector payload = payload_ending_in(0xFF, final_run);
    for (const std::uint16_t pause_ms : {0, 1000}) {
      for (const follower& f : followers) {
        SCOPED_TRACE(testing::Message()
                     << "a frame ending in " << final_run.cells << " " << final_run.bit
                     << "-bits, pause " << pause_ms << " ms, then " << f.what);
        std::vector<byte_vector> blocks = {data_block(pause_ms, 0xFF, payload)};
        blocks.insert(blocks.end(), f.blocks.begin(), f.blocks.end());
        const byte_vector tape = tzx_image(blocks);
        const pulse_form form = pulse_form_of(tape_contents_of(tape));

        const stream_run csw = convert_in_memory(tape, input_kind::tape, output_kind::csw);
        ASSERT_EQ(csw.status, 0) << csw.printed.err;
        EXPECT_EQ(csw_levels(csw.output), form.csw);
        const stream_run wav = convert_in_memory(tape, input_kind::tape, output_kind::wav);
        EXPECT_EQ(wav.output, wav_file_of_csw(csw.output));
        const stream_run tzx = convert_in_memory(tape, input_kind::tape, output_kind::tzxcsw);
        const auto recordings = csw_recordings(tzx.output);
        ASSERT_TRUE(recordings);
        ASSERT_EQ(recordings->size(), form.recordings.size());
        for (std::size_t b = 0; b < recordings->size(); ++b)
          EXPECT_EQ((*recordings)[b].pulses, form.recordings[b]) << "block 0x18 number " << b;
      }
    }
    // A raw input is one block of no pause.
    const stream_run raw = convert_in_memory(payload, input_kind::bin, output_kind::csw);
    EXPECT_EQ(csw_levels(raw.output), pulse_form_of({{{0xFF, payload, 0}}, {}, true}).csw);
  }
}

// No coding state outlives its block, let alone a run: a second run in the same
// process writes what the first wrote.
TEST(RunConversion, WritesTheSameBytesWhenRunTwiceInOneProcess) {
  scratch_dir dir;
  write_file(dir.path("tape.tzx"), tzx_image({data_block(0, 0x00, random_bytes(500, 1)),
                                              data_block(0, 0xFF, random_bytes(333, 2))}));
  write_file(dir.path("raw.bin"), random_bytes(777, 3));
  write_file(dir.path("tape.tap"),
             tap_image({{0x00, random_bytes(17, 4), 0}, {0xFF, random_bytes(900, 5), 0}}));
  for (output_kind kind : all_kinds) {
    for (const auto& [input, from] :
         {std::pair{"tape.tzx", input_kind::tzx}, std::pair{"raw.bin", input_kind::bin},
          std::pair{"tape.tap", input_kind::tape}}) {
      SCOPED_TRACE(testing::Message() << input << ", kind " << static_cast<int>(kind));
      ASSERT_EQ(convert(dir.path(input), dir.path("first"), kind, from).status, 0);
      ASSERT_EQ(convert(dir.path(input), dir.path("second"), kind, from).status, 0);
      const byte_vector first = read_file(dir.path("first"));
      EXPECT_GT(first.size(), 1000u);
      EXPECT_EQ(read_file(dir.path("second")), first);
    }
  }
}

}  // namespace
