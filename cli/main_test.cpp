// cli/main_test.cpp: morvane run as a user runs it. Most behaviours are one
// table run both ways: the built executable in a child process, and the same
// code in this process through run_command_line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "test_support/run_process.h"
#include "test_support/tape_decoder.h"
#include "test_support/tape_images.h"

namespace {

constexpr runner both_runners[] = {runner::process, runner::in_process};

constexpr std::pair<const char*, output_kind> output_kinds[] = {
    {"csw", output_kind::csw}, {"tzxgen", output_kind::tzxgen}, {"tzxcsw", output_kind::tzxcsw}};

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
    "\n"
    "output_type can be one of the following:\n"
    " tzxgen: TZX Generalized data block (code 0x19) - unsupported by many emulators\n"
    " tzxcsw: TZX encapsulated CSW recording (code 0x18) - also rarely supported\n"
    " csw (default): CSW file\n"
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
            run_morvane({"-from", r.from, "-to", kind, dir.path("in"), "/dev/full"}, how);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, r.err);
        EXPECT_EQ(result.out, banner + conversion_line(dir.path("in"), "/dev/full"));
      }
    }
  }
}

TEST(Morvane, RefusesToWriteOverItsInputUnderAnyName) {
  scratch_dir dir;
  const byte_vector tape = tzx_image({data_block(1000, 0x00, {1, 2, 3})});
  write_file(dir.path("tape.tzx"), tape);
  std::filesystem::create_symlink(dir.path("tape.tzx"), dir.path("link.tzx"));
  std::filesystem::create_hard_link(dir.path("tape.tzx"), dir.path("hard.tzx"));
  std::filesystem::create_directory(dir.path("sub"));
  for (runner how : both_runners) {
    for (const std::string& output : {dir.path("tape.tzx"), dir.path("sub/../tape.tzx"),
                                      dir.path("link.tzx"), dir.path("hard.tzx")}) {
      SCOPED_TRACE(testing::Message() << output << ", " << name_of(how));
      const auto result = run_morvane({"-to", "tzxgen", dir.path("tape.tzx"), output}, how);
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(result.err, "Input and output are the same file\n");
      EXPECT_EQ(result.out, banner + conversion_line(dir.path("tape.tzx"), output));
      EXPECT_EQ(read_file(dir.path("tape.tzx")), tape);
    }
  }
  // A path that does not exist yet is another file.
  EXPECT_EQ(run_morvane({dir.path("tape.tzx"), dir.path("new.csw")}).status, 0);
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
      EXPECT_EQ(read_file(dir.path("big")),
                decoded_as == output_kind::csw ? csw_file_header() : tzx_header())
          << "only the file header";
    }
  }
}

// Holding a FIFO open for reading and writing lets the converter open it
// either way without waiting for a peer; what it writes fits the pipe.
class fifo {
 public:
  explicit fifo(const std::string& path) {
    if (mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
    fd_ = open(path.c_str(), O_RDWR | O_NONBLOCK);
    if (fd_ < 0) throw std::runtime_error("open fifo failed");
  }
  ~fifo() { close(fd_); }
  fifo(const fifo&) = delete;
  fifo& operator=(const fifo&) = delete;

 private:
  int fd_ = -1;
};

TEST(Morvane, NeedsASeekableOutputForCswRecordingBlocks) {
  scratch_dir dir;
  write_file(dir.path("in.bin"), {});
  fifo pipe(dir.path("pipe"));
  const auto result =
      run_morvane({"-from", "bin", "-to", "tzxcsw", dir.path("in.bin"), dir.path("pipe")});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "Output file seek error\n");
}

TEST(Morvane, NeedsASeekableInputForRawData) {
  scratch_dir dir;
  fifo pipe(dir.path("pipe"));
  const auto result = run_morvane({"-from", "bin", dir.path("pipe"), dir.path("out.csw")});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "Input file seek error\n");
  EXPECT_EQ(read_file(dir.path("out.csw")), csw_file_header()) << "only the file header";
}

}  // namespace
