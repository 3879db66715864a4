// cli/main_test.cpp: morvane run as a user runs it. Most behaviours are one
// table run both ways: the built executable in a child process, and the same
// code in this process through run_command_line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "test_support/basic_lines.h"
#include "test_support/run_process.h"
#include "test_support/tape_decoder.h"
#include "test_support/tape_images.h"

namespace {

constexpr runner both_runners[] = {runner::process, runner::in_process};

constexpr std::pair<const char*, output_kind> output_kinds[] = {{"csw", output_kind::csw},
                                                                {"tzxgen", output_kind::tzxgen},
                                                                {"tzxcsw", output_kind::tzxcsw},
                                                                {"wav", output_kind::wav}};

// What an output holds when a run fails before any block: its file header,
// a WAV's with its sizes still 0.
byte_vector file_header_alone(output_kind kind) {
  switch (kind) {
    case output_kind::csw:
      return csw_file_header();
    case output_kind::tzxgen:
    case output_kind::tzxcsw:
      return tzx_header();
    case output_kind::wav:
      return hex(
          "52 49 46 46 00 00 00 00 57 41 56 45 66 6D 74 20 10 00 00 00 01 00 01 00"
          "44 AC 00 00 44 AC 00 00 01 00 08 00 64 61 74 61 00 00 00 00");
  }
  return {};
}

const char* name_of(runner how) { return how == runner::process ? "process" : "in process"; }

// The banner's first line is fixed; its second line is ours to word.
const std::string banner =
    "ZX Spectrum 8b/10b tape format encoder/converter V1.01\n"
    "Rewrites the data blocks of a tape as an 8b/10b signal in a CSW or TZX file.\n"
    "\n";

const std::string usage =
    "Usage: morvane [-from input_type] [-to output_type] input_file output_file\n"
    "\n"
    "input_type can be one of the following:\n"
    " tzx (default): normal blocks (header/data) only are supported\n"
    " bin: raw data is encoded without any parsing\n"
    "  as data blocks (flag=0xFF)\n"
    " tape: TZX or TAP file; text, info and pause blocks are kept where they fit\n"
    "\n"
    "output_type can be one of the following:\n"
    " tzxgen: TZX Generalized data block (code 0x19) - unsupported by many emulators\n"
    " tzxcsw: TZX encapsulated CSW recording (code 0x18) - also rarely supported\n"
    " csw (default): CSW file\n"
    " wav: WAV sound file (44.1 kHz) - plays everywhere, even into a real Spectrum\n"
    "\n"
    "-boot: the output loads itself on a 48K Spectrum with LOAD \"\": a loader at\n"
    " standard speed goes first, and the programs' LOADs call it (tzx and tape inputs)\n"
    "\n";

std::string conversion_line(const std::string& input, const std::string& output) {
  return "Converting \"" + input + "\" -> \"" + output + "\"\n";
}

TEST(Morvane, PrintsTheBannerFirstAndTheUsageForArgumentsThatAreNotARequest) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"a"},
      {"a", "-to"},
      {"-to", "csw2", "a", "b"},
      {"-from", "TZX", "a", "b"},
      {"-from", "bin", "-to"},
  };
  for (runner how : both_runners) {
    for (const auto& args : cases) {
      SCOPED_TRACE(testing::Message() << testing::PrintToString(args) << ", " << name_of(how));
      const auto result = run_morvane(args, how);
      EXPECT_EQ(result.status, 2);
      EXPECT_EQ(result.out, banner + usage);
      EXPECT_EQ(result.err, "");
    }
  }
}

TEST(Morvane, ConvertsTheSampleTape) {
  scratch_dir dir;
  const std::string sample = dir.path("hello.tzx");
  std::filesystem::copy_file(std::string(MORVANE_EXAMPLES_DIR) + "/hello.tzx", sample);
  for (runner how : both_runners) {
    SCOPED_TRACE(name_of(how));
    const auto result = run_morvane({sample, dir.path("hello.csw")}, how);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, banner + conversion_line(sample, dir.path("hello.csw")) + "Complete.\n");
    EXPECT_EQ(result.err, "");
    const decoded_tape tape = decode_csw_file(read_file(dir.path("hello.csw")));
    EXPECT_EQ(tape.error, "");
    EXPECT_EQ(tape.blocks, data_blocks_of(read_file(sample)));
    EXPECT_EQ(tape.blocks.size(), 2u);
  }
}

// Standard output is a file here, as in a log: it must still go out line by
// line, or the error would come before the banner.
TEST(Morvane, KeepsTheBannerBeforeTheErrorInALogOfBothStreams) {
  scratch_dir dir;
  const std::string missing = dir.path("missing.tzx");
  EXPECT_EQ(run_morvane_logged({missing, dir.path("out.csw")}),
            banner + conversion_line(missing, dir.path("out.csw")) +
                "Error opening input file: No such file or directory\n");
}

TEST(Morvane, ReadsOptionsOnlyBeforeTheSecondFileName) {
  scratch_dir dir;
  write_file(dir.path("a"), tzx_image({data_block(0, 0xFF, {1})}));
  for (const std::vector<std::string>& trailing :
       {std::vector<std::string>{"-to"}, {"-to", "csw2"}, {"-to", "tzxgen"}}) {
    SCOPED_TRACE(testing::PrintToString(trailing));
    std::vector<std::string> args = {dir.path("a"), dir.path("b")};
    args.insert(args.end(), trailing.begin(), trailing.end());
    const auto result = run_morvane(args);
    EXPECT_EQ(result.status, 0);
    const byte_vector out = read_file(dir.path("b"));
    ASSERT_GT(out.size(), 22u);
    EXPECT_EQ(std::string(out.begin(), out.begin() + 22), "Compressed Square Wave")
        << "tzx to csw, the defaults";
  }
  // -x is a file name, the input here.
  const auto odd = run_morvane({"-x", dir.path("never")});
  EXPECT_EQ(odd.status, 1);
  EXPECT_EQ(odd.out, banner + conversion_line("-x", dir.path("never")));
  EXPECT_EQ(odd.err, "Error opening input file: No such file or directory\n");
  EXPECT_FALSE(std::filesystem::exists(dir.path("never")));
}

// An input that cannot be opened is refused before the output is created.
TEST(Morvane, ReportsFilesThatCannotBeOpened) {
  struct row {
    const char* why;
    std::vector<std::string> options;
    const char* input;
    const char* output;
    const char* err;
  };
  const row rows[] = {
      {"no such input",
       {},
       "missing.tzx",
       "out.csw",
       "Error opening input file: No such file or directory\n"},
      {"a folder as a tape", {}, "folder", "out.csw", "Error opening input file: Is a directory\n"},
      {"a folder as raw data",
       {"-from", "bin"},
       "folder",
       "out.csw",
       "Error opening input file: Is a directory\n"},
      {"no such folder for the output",
       {},
       "in.tzx",
       "no/such/dir/out.csw",
       "Error opening output file: No such file or directory\n"},
  };
  for (runner how : both_runners) {
    for (const row& r : rows) {
      SCOPED_TRACE(testing::Message() << r.why << ", " << name_of(how));
      scratch_dir dir;
      write_file(dir.path("in.tzx"), tzx_header());
      std::filesystem::create_directory(dir.path("folder"));
      std::vector<std::string> args = r.options;
      args.push_back(dir.path(r.input));
      args.push_back(dir.path(r.output));
      const auto result = run_morvane(args, how);
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(result.err, r.err);
      EXPECT_EQ(result.out, banner + conversion_line(dir.path(r.input), dir.path(r.output)));
      EXPECT_FALSE(std::filesystem::exists(dir.path("out.csw"))) << "no output is created";
    }
  }
}

// /dev/full takes nothing: an output that fits the stream buffer fails only
// when it is written out at the end, a larger one inside the run. After a
// failure already reported, the close that fails too says nothing more.
TEST(Morvane, NeverReportsAFullDiskAsSuccess) {
  const std::optional<std::string> device = full_device();
  if (!device) GTEST_SKIP() << "no device that is always full on this system";
  struct row {
    const char* why;
    const char* from;
    byte_vector input;
    const char* err;
  };
  const char* const full = "Output file write error: No space left on device\n";
  const row rows[] = {
      {"a small tape, within the stream buffer", "tzx",
       tzx_image({data_block(1000, 0xFF, {1, 2, 3})}), full},
      {"a large tape", "tzx", tzx_image({data_block(1000, 0x00, random_bytes(8000, 3))}), full},
      {"an empty raw file, about 4 KB of output", "bin", {}, full},
      {"a raw file of 3000 bytes", "bin", random_bytes(3000, 9), full},
      {"a tape that fails first on an unsupported block, its header still buffered", "tzx",
       concat({tzx_header(), hex("30 01 41")}),
       "Unsupported block type 0x30. Only standard data blocks are supported\n"},
  };
  for (runner how : both_runners) {
    for (const row& r : rows) {
      for (const auto& [kind, unused] : output_kinds) {
        SCOPED_TRACE(testing::Message() << r.why << ", " << kind << ", " << name_of(how));
        scratch_dir dir;
        write_file(dir.path("in"), r.input);
        const auto result =
            run_morvane({"-from", r.from, "-to", kind, dir.path("in"), *device}, how);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, r.err);
        EXPECT_EQ(result.out, banner + conversion_line(dir.path("in"), *device));
      }
    }
  }
}

// The everyday re-run: an output that is there already, longer and other
// than the new one, is written over whole.
TEST(Morvane, WritesOverAnOutputThatIsThereAlready) {
  scratch_dir dir;
  write_file(dir.path("tape.tzx"), tzx_image({data_block(1000, 0x00, {1, 2, 3})}));
  for (runner how : both_runners) {
    for (const auto& [kind, unused] : output_kinds) {
      SCOPED_TRACE(testing::Message() << kind << ", " << name_of(how));
      ASSERT_EQ(run_morvane({"-to", kind, dir.path("tape.tzx"), dir.path("fresh")}, how).status, 0);
      const byte_vector fresh = read_file(dir.path("fresh"));
      write_file(dir.path("old"), random_bytes(fresh.size() + 5000, 8));
      const auto result = run_morvane({"-to", kind, dir.path("tape.tzx"), dir.path("old")}, how);
      EXPECT_EQ(result.status, 0);
      EXPECT_EQ(result.err, "");
      EXPECT_EQ(read_file(dir.path("old")), fresh);
    }
  }
}

void expect_refused_and_untouched(const std::string& tape_path, const byte_vector& tape,
                                  const std::string& output) {
  for (runner how : both_runners) {
    SCOPED_TRACE(testing::Message() << output << ", " << name_of(how));
    const auto result = run_morvane({"-to", "tzxgen", tape_path, output}, how);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "Input and output are the same file\n");
    EXPECT_EQ(result.out, banner + conversion_line(tape_path, output));
    EXPECT_EQ(read_file(tape_path), tape);
  }
}

TEST(Morvane, RefusesToWriteOverItsInputUnderAnyName) {
  scratch_dir dir;
  const byte_vector tape = tzx_image({data_block(1000, 0x00, {1, 2, 3})});
  write_file(dir.path("tape.tzx"), tape);
  std::filesystem::create_hard_link(dir.path("tape.tzx"), dir.path("hard.tzx"));
  std::filesystem::create_directory(dir.path("sub"));
  std::vector<std::string> outputs = {dir.path("tape.tzx"), dir.path("sub/../tape.tzx"),
                                      dir.path("hard.tzx")};
#if defined(_WIN32)
  // Windows spells one file in more ways: in other case, with backslashes.
  outputs.push_back(dir.path("TAPE.TZX"));
  std::string backslashes = dir.path("sub/../tape.tzx");
  std::replace(backslashes.begin(), backslashes.end(), '/', '\\');
  outputs.push_back(backslashes);
#endif
  for (const std::string& output : outputs)
    expect_refused_and_untouched(dir.path("tape.tzx"), tape, output);
  // A path that does not exist yet is another file.
  EXPECT_EQ(run_morvane({dir.path("tape.tzx"), dir.path("new.csw")}).status, 0);
}

TEST(Morvane, RefusesToWriteOverItsInputThroughASymbolicLink) {
  scratch_dir dir;
  const byte_vector tape = tzx_image({data_block(1000, 0x00, {1, 2, 3})});
  write_file(dir.path("tape.tzx"), tape);
  if (!make_symbolic_link(dir.path("tape.tzx"), dir.path("link.tzx")))
    GTEST_SKIP() << "this system (or this user) cannot make symbolic links";
  expect_refused_and_untouched(dir.path("tape.tzx"), tape, dir.path("link.tzx"));
}

// File names are UTF-8 bytes here: on Windows the manifest makes UTF-8 the
// code page of argv, fopen and the messages alike.
TEST(Morvane, TakesFileNamesInAnyScript) {
  scratch_dir dir;
  const std::string tape = dir.path("\xE7\xA3\x81\xE5\xB8\xAF.tzx");    // U+78C1 U+5E2F
  const std::string output = dir.path("\xE5\x87\xBA\xE5\x8A\x9B.csw");  // U+51FA U+529B
  const byte_vector image = tzx_image({data_block(1000, 0x00, {1, 2, 3})});
  write_file(tape, image);
  for (runner how : both_runners) {
    SCOPED_TRACE(name_of(how));
    const auto result = run_morvane({tape, output}, how);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, banner + conversion_line(tape, output) + "Complete.\n");
    EXPECT_EQ(result.err, "");
    const decoded_tape decoded = decode_csw_file(read_file(output));
    EXPECT_EQ(decoded.error, "");
    EXPECT_EQ(decoded.blocks, (std::vector<decoded_block>{{0x00, {1, 2, 3}, 1000}}));
  }
  // The same file under another spelling of its name.
  expect_refused_and_untouched(tape, image, dir.path("./\xE7\xA3\x81\xE5\xB8\xAF.tzx"));
}

TEST(Morvane, TakesRawInputUpTo65535Bytes) {
  scratch_dir dir;
  const byte_vector largest = random_bytes(65535, 1);
  write_file(dir.path("largest.bin"), largest);
  write_file(dir.path("too_big.bin"), random_bytes(65536, 1));
  for (runner how : both_runners) {
    for (const auto& [kind, decoded_as] : output_kinds) {
      SCOPED_TRACE(testing::Message() << kind << ", " << name_of(how));
      const auto taken =
          run_morvane({"-from", "bin", "-to", kind, dir.path("largest.bin"), dir.path("out")}, how);
      EXPECT_EQ(taken.status, 0);
      EXPECT_EQ(taken.err, "");
      EXPECT_EQ(taken.out,
                banner + conversion_line(dir.path("largest.bin"), dir.path("out")) + "Complete.\n");
      const decoded_tape tape = decode_output(decoded_as, read_file(dir.path("out")));
      EXPECT_EQ(tape.error, "");
      EXPECT_EQ(tape.blocks, (std::vector<decoded_block>{{0xFF, largest, 0}}));

      const auto too_big =
          run_morvane({"-from", "bin", "-to", kind, dir.path("too_big.bin"), dir.path("big")}, how);
      EXPECT_EQ(too_big.status, 2);
      EXPECT_EQ(too_big.err, "Input file is too big, must be <65536 bytes\n");
      EXPECT_EQ(too_big.out, banner + conversion_line(dir.path("too_big.bin"), dir.path("big")));
      EXPECT_EQ(read_file(dir.path("big")), file_header_alone(decoded_as))
          << "only the file header";
    }
  }
}

// A program that loads a CODE file and runs it, as a TAP, for -boot.
decoded_block header_block(std::uint8_t type, const std::string& name, std::size_t length,
                           std::uint16_t param1, std::uint16_t param2) {
  byte_vector h = concat({{type}, basic_lines::chars(name)});
  h.resize(11, ' ');
  for (std::size_t v : {length, std::size_t{param1}, std::size_t{param2}})
    h.insert(h.end(), {static_cast<std::uint8_t>(v & 0xFF), static_cast<std::uint8_t>(v >> 8)});
  return {0x00, h, 1000};
}

std::vector<decoded_block> bootable_blocks() {
  using namespace basic_lines;
  const byte_vector lines = line(10, {{clear_},
                                      number(32767),
                                      chars(":"),
                                      {load_},
                                      chars("\"\""),
                                      {code_},
                                      chars(":"),
                                      usr_call(32768)});
  const byte_vector machine_code = random_bytes(300, 4);
  return {header_block(0, "loader", lines.size(), 10, static_cast<std::uint16_t>(lines.size())),
          {0xFF, lines, 1000},
          header_block(3, "main", machine_code.size(), 32768, 32768),
          {0xFF, machine_code, 1000}};
}

// The TZX blocks 0x10 that start `tzx`, each's flag, data and checksum, and
// the file without them.
std::pair<std::vector<byte_vector>, byte_vector> split_standard_blocks(const byte_vector& tzx) {
  std::vector<byte_vector> standard;
  std::size_t at = 10;
  while (at + 5 <= tzx.size() && tzx[at] == 0x10) {
    const std::size_t length = tzx[at + 3] | tzx[at + 4] << 8;
    standard.emplace_back(tzx.begin() + static_cast<std::ptrdiff_t>(at + 5),
                          tzx.begin() + static_cast<std::ptrdiff_t>(at + 5 + length));
    at += 5 + length;
  }
  byte_vector rest(tzx.begin(), tzx.begin() + 10);
  rest.insert(rest.end(), tzx.begin() + static_cast<std::ptrdiff_t>(at), tzx.end());
  return {standard, rest};
}

TEST(Morvane, BootsATapeItCanFollowAndRefusesOthersBeforeWritingAnything) {
  scratch_dir dir;
  const std::vector<decoded_block> blocks = bootable_blocks();
  write_file(dir.path("game.tap"), tap_image(blocks));
  for (runner how : both_runners) {
    SCOPED_TRACE(name_of(how));
    // The tape: four blocks at standard speed (the boot program and its
    // header, the loader's), then the tape's own, the program rewritten.
    const auto made = run_morvane(
        {"-boot", "-from", "tape", "-to", "tzxgen", dir.path("game.tap"), dir.path("game.tzx")},
        how);
    EXPECT_EQ(made.status, 0);
    EXPECT_EQ(made.err, "");
    EXPECT_EQ(made.out,
              banner + conversion_line(dir.path("game.tap"), dir.path("game.tzx")) + "Complete.\n");
    const auto [standard, rest] = split_standard_blocks(read_file(dir.path("game.tzx")));
    ASSERT_EQ(standard.size(), 4u);
    for (const byte_vector& block : standard) {
      std::uint8_t sum = 0;
      for (std::uint8_t b : block) sum ^= b;
      EXPECT_EQ(sum, 0);
    }
    EXPECT_EQ(byte_vector(standard[0].begin() + 1, standard[0].begin() + 12),
              concat({{0}, basic_lines::chars("loader    ")}))
        << "a program named as the tape's first";
    const decoded_tape own = decode_tzx_file(rest);
    EXPECT_EQ(own.error, "");
    ASSERT_EQ(own.blocks.size(), 4u);
    EXPECT_NE(own.blocks[1].payload, blocks[1].payload) << "its LOAD rewritten";
    EXPECT_EQ(own.blocks[0].payload[11] | own.blocks[0].payload[12] << 8,
              static_cast<int>(own.blocks[1].payload.size()));
    EXPECT_EQ(own.blocks[2], blocks[2]);
    EXPECT_EQ(own.blocks[3], blocks[3]);
  }

  // Refused: a raw input, which has no headers (status 2, before the
  // conversion line); a tape that cannot boot (status 1, the reason); an
  // input cut short (its message). The output is not touched.
  std::vector<decoded_block> headerless = blocks;
  headerless.push_back({0xFF, {1, 2, 3}, 1000});
  write_file(dir.path("headerless.tap"), tap_image(headerless));
  byte_vector cut = tap_image(blocks);
  cut.resize(cut.size() - 10);
  write_file(dir.path("cut.tap"), cut);
  struct refusal {
    std::vector<std::string> args;
    int status;
    bool converting;
    std::string err;
  };
  const std::vector<refusal> refusals = {
      {{"-from", "bin", "-boot", dir.path("game.tap")},
       2,
       false,
       "-boot needs a tape whose files have headers: a raw input (-from bin) has none\n"},
      {{"-from", "tape", "-boot", dir.path("headerless.tap")},
       1,
       true,
       "Cannot boot: data block 5 (flag 0xFF, 3 bytes) has no header: the tape's machine code "
       "loads it\n"},
      {{"-from", "tape", "-boot", dir.path("cut.tap")}, 1, true, "Unexpected end of input file\n"},
  };
  for (runner how : both_runners) {
    for (const refusal& r : refusals) {
      SCOPED_TRACE(testing::Message() << testing::PrintToString(r.args) << ", " << name_of(how));
      write_file(dir.path("out.wav"), {1, 2, 3});
      std::vector<std::string> args = r.args;
      args.push_back(dir.path("out.wav"));
      const auto result = run_morvane(args, how);
      EXPECT_EQ(result.status, r.status);
      EXPECT_EQ(result.err, r.err);
      EXPECT_EQ(result.out,
                banner + (r.converting ? conversion_line(r.args.back(), dir.path("out.wav"))
                                       : std::string()));
      EXPECT_EQ(read_file(dir.path("out.wav")), (byte_vector{1, 2, 3}));
    }
  }
}

// Block 0x18's head and a WAV's sizes are written again once they are known:
// a pipe is refused right after the file header, before any of the tape.
TEST(Morvane, NeedsASeekableOutputForCswRecordingBlocksAndWav) {
  for (const auto& [kind, written] : {output_kinds[2], output_kinds[3]}) {
    SCOPED_TRACE(kind);
    scratch_dir dir;
    write_file(dir.path("in.bin"), {});
    named_pipe pipe(dir);
    const auto result = run_morvane({"-from", "bin", "-to", kind, dir.path("in.bin"), pipe.path()});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "Output file seek error\n");
    EXPECT_EQ(pipe.take_written(), file_header_alone(written));
  }
}

// A conversion's buffers, of MORVANE_BUFFER_BYTES each, are on the heap, not
// on the stack, where a large one would not fit: every kind converts, from
// every input kind, in a process whose stack holds 128 KiB, two of the
// default buffers.
TEST(Morvane, ConvertsWithAStackThatHoldsNoneOfItsBuffers) {
  scratch_dir dir;
  write_file(dir.path("sample.tzx"), read_file(std::string(MORVANE_EXAMPLES_DIR) + "/hello.tzx"));
  for (const auto& [kind, written] : output_kinds) {
    for (const char* from : {"tzx", "bin", "tape"}) {
      SCOPED_TRACE(testing::Message() << from << " to " << kind);
      auto args_to = [&](const char* output) {
        return std::vector<std::string>{"-from",         from, "-to", kind, dir.path("sample.tzx"),
                                        dir.path(output)};
      };
      const auto limited = run_morvane_with_stack(args_to("limited"), 128 << 10);
      if (!limited) GTEST_SKIP() << "this system cannot limit a child's stack";
      EXPECT_EQ(limited->status, 0) << limited->err;
      ASSERT_EQ(run_morvane(args_to("unlimited")).status, 0);
      EXPECT_EQ(read_file(dir.path("limited")), read_file(dir.path("unlimited")));
    }
  }
}

// A RIFF size holds 32 bits: 1486 pauses of 65535 ms (4,294,678,198 samples)
// fit, 1487 do not. The WAVs go to the null device, which takes everything
// and can be sought.
TEST(Morvane, RefusesAWavPastItsFormats4GiB) {
#if defined(_WIN32)
  GTEST_SKIP() << "no null device that stdio can seek here";
#else
  for (int pauses : {1486, 1487}) {
    SCOPED_TRACE(testing::Message() << pauses << " pauses");
    scratch_dir dir;
    byte_vector tape = tzx_header();
    for (int i = 0; i < pauses; ++i) tape = concat({tape, hex("20 FF FF")});
    write_file(dir.path("long.tzx"), tape);
    const auto result =
        run_morvane({"-from", "tape", "-to", "wav", dir.path("long.tzx"), "/dev/null"});
    EXPECT_EQ(result.status, pauses == 1486 ? 0 : 1);
    EXPECT_EQ(result.err, pauses == 1486 ? "" : "Output file is too big for WAV, must be <4 GiB\n");
  }
#endif
}

TEST(Morvane, NeedsASeekableInputForRawData) {
  scratch_dir dir;
  named_pipe pipe(dir);
  const auto result = run_morvane({"-from", "bin", pipe.path(), dir.path("out.csw")});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "Input file seek error\n");
  EXPECT_EQ(read_file(dir.path("out.csw")), csw_file_header()) << "only the file header";
}

// A long has 32 bits on Windows: a size told in one would come out as 100 here
// (Wine's C runtime cuts it), and the first 100 bytes would be converted. The
// file is sparse: nothing of it is read.
TEST(Morvane, MeasuresRawInputsOf4GiBAndMore) {
  scratch_dir dir;
  write_file(dir.path("huge.bin"), {});
  std::filesystem::resize_file(dir.path("huge.bin"), (std::uintmax_t{1} << 32) + 100);
  for (runner how : both_runners) {
    SCOPED_TRACE(name_of(how));
    const auto result =
        run_morvane({"-from", "bin", dir.path("huge.bin"), dir.path("huge.csw")}, how);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, "Input file is too big, must be <65536 bytes\n");
    EXPECT_EQ(read_file(dir.path("huge.csw")), csw_file_header()) << "only the file header";
  }
}

}  // namespace
