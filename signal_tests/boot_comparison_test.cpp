// signal_tests/boot_comparison_test.cpp: a tape made bootable by `morvane
// -boot`, loaded from LOAD "" on the emulated Spectrum in real time, must do
// what the tape itself does there, loaded by the ROM.
//
// `morvane -boot -from tape -to <kind>` writes, in every kind, standard-speed
// blocks first (a BASIC program that autostarts and one or two CODE files
// named "morvane": the loader, whose entry MORVANE_LOAD is 1024 bytes before
// the end of the longer one, and a boot routine), then the tape's own blocks
// as the 8b/10b signal, its programs' LOAD statements turned into calls of
// the boot routine, which finds each header as the ROM would and loads the
// file through MORVANE_LOAD. For each corpus tape it takes and each made
// tape, in each kind, the run of the bootable tape must load every CODE and
// SCREEN$ file of the ROM's run of the tape (a data block loaded after a
// header of type 3) at the same address with the same bytes, in the same
// order, each through MORVANE_LOAD; and reach the same first machine code
// after its last load, or none, and for a program of BASIC alone stop at the
// same line. The programs are rewritten, so their bytes are not compared. A
// tape with no room for the loader must be refused, its output not written.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "signal_tests/made_tapes.h"
#include "signal_tests/load_from_basic.h"
#include "test_support/corpus.h"
#include "test_support/run_process.h"
#include "test_support/tape_images.h"

namespace {

struct output_kind_played {
  const char* name;  // the -to value
  std::optional<timed_tape> (*timed)(const byte_vector&);
};

constexpr output_kind_played output_kinds[] = {
    {"csw", timed_csw}, {"wav", timed_wav}, {"tzxgen", timed_tzx}, {"tzxcsw", timed_tzx}};

// `morvane -boot -from tape -to <kind>` of `input`.
process_result boot(const std::string& input, const char* kind, const std::string& output) {
  return run_morvane({"-boot", "-from", "tape", "-to", kind, input, output});
}

// The checks on the run of a bootable tape against the ROM's run of the tape.
void expect_same_loads(const basic_load_run& original, const basic_load_run& booted) {
  const std::string both =
      "the ROM's run of the tape:\n" + describe(original) + "the bootable tape's run:\n" +
      describe(booted);
  EXPECT_TRUE(booted.morvane_load_entry)
      << "no CODE file \"morvane\" of 1024 bytes or more loaded by the ROM\n" << both;
  const std::vector<loaded_file> expected = code_files_loaded(original);
  const std::vector<loaded_file> loaded = code_files_loaded(booted);
  ASSERT_EQ(loaded.size(), expected.size()) << both;
  for (std::size_t i = 0; i < loaded.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "file " << i << " '" << expected[i].name << "'");
    EXPECT_EQ(loaded[i].routine, load_routine::morvane_load) << "not through the 8b/10b loader";
    EXPECT_EQ(loaded[i].address, expected[i].address);
    EXPECT_EQ(loaded[i].bytes.size(), expected[i].bytes.size());
    EXPECT_TRUE(loaded[i].bytes == expected[i].bytes) << "the bytes differ";
  }
  EXPECT_EQ(booted.machine_code_pc, original.machine_code_pc) << both;
  if (expected.empty()) {
    EXPECT_EQ(booted.ppc_at_end, original.ppc_at_end) << "a program of BASIC alone\n" << both;
  }
}

// `input` made bootable in every kind, each run and compared with the ROM's
// run of `input`.
void expect_boots_as_the_original(const std::string& input, const std::string& name,
                                  const scratch_dir& dir) {
  const std::optional<timed_tape> tape = timed_tape_image(read_file(input));
  ASSERT_TRUE(tape);
  const basic_load_run original = load_tape_from_basic(*tape);
  for (const output_kind_played& kind : output_kinds) {
    SCOPED_TRACE(kind.name);
    const std::string output = dir.path(name + "." + kind.name);
    const process_result run = boot(input, kind.name, output);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::optional<timed_tape> booted_tape = kind.timed(read_file(output));
    ASSERT_TRUE(booted_tape) << "not a " << kind.name << " file as it is played";
    const basic_load_run booted = load_tape_from_basic(*booted_tape);
    std::printf("%s, %s: %.1f s of tape (the tape itself: %.1f s), %.2f s to run\n",
                name.c_str(), kind.name,
                static_cast<double>(booted.tape_ended_at - booted.tape_started_at) / 3.5e6,
                static_cast<double>(original.tape_ended_at - original.tape_started_at) / 3.5e6,
                booted.wall_seconds);
    expect_same_loads(original, booted);
  }
}

// A refusal, in every kind: status 1, a message on standard error, no
// output file.
void expect_refused(const std::string& input, const std::string& name, const scratch_dir& dir) {
  for (const output_kind_played& kind : output_kinds) {
    SCOPED_TRACE(kind.name);
    const std::string output = dir.path(name + "." + kind.name);
    const process_result run = boot(input, kind.name, output);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err, "");
    EXPECT_EQ(run.out.find("Complete."), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(output)) << "the output was written";
  }
}

// --- The corpus ----------------------------------------------------------------------

// Every tape `-from tape` converts: those with room for the loader in RAM
// beside their files, and whose every file a LOAD of their programs loads,
// must boot; the others may be refused, cleanly.
struct corpus_boot_case {
  const char* file;
  bool must_boot;
  const char* why;
};

void PrintTo(const corpus_boot_case& row, std::ostream* os) { *os << row.file; }

constexpr corpus_boot_case corpus_boot_cases[] = {
    {"efla.tap", true, "CODE at 32768-36326 above CLEAR 32767"},
    {"zxbasic-tap_00.tap", true, "CODE at 32768-33957 above CLEAR 32767"},
    {"anteat.tap", true, "CODE at 32768-33430 above CLEAR 32767"},
    {"editionnamegame.tzx", true, "CODE at 24576-63487 above CLEAR 24575: 2048 bytes above"},
    {"editionnamegame-with-description.tzx", true, "as editionnamegame.tzx"},
    {"explodingplanets.tzx", true, "two SCREEN$ and CODE at 60000-60799"},
    {"explodingplanets-with-description.tzx", true, "as explodingplanets.tzx"},
    {"fightjump.tzx", true, "two SCREEN$ and CODE at 60000-60799"},
    {"adivinador.tzx", true, "BASIC alone"},
    {"basic_prog1-archive-info.tzx", true, "BASIC alone"},
    {"standard-tap.tzx", true, "BASIC alone"},
    {"dibujar.tzx", false, "CODE at 36601-65535, all of RAM above CLEAR 36600"},
    {"thepainter58.tzx", false, "CODE at 62912-65535, all of RAM above CLEAR 62911"},
    {"sjasmplus-savetap_test.tap", false,
     "a headerless block at its end, which only machine code could load (this program's "
     "never does)"},
    {"printgp100.tzx", false,
     "PRINT2.GEN, which no LOAD of its program loads: only machine code could (this "
     "program stops before its own)"},
    {"ranas_suicidas.tzx", false,
     "its second program comes in a CODE file, over the system variables: no rewriting of "
     "programs reaches its LOAD"},
};

class CorpusTapeBooted : public testing::TestWithParam<corpus_boot_case> {};

TEST_P(CorpusTapeBooted, LoadsAsTheOriginalInEveryKind) {
  if (corpus_folder().empty())
    GTEST_SKIP() << "no corpus: configure with -DMORVANE_CORPUS_DIR=<folder>";
  const corpus_boot_case& row = GetParam();
  SCOPED_TRACE(row.why);
  scratch_dir dir;
  // The corpus is only read: the copy is converted.
  const std::string input = dir.path(row.file);
  std::filesystem::copy_file(corpus_folder() + "/" + row.file, input);
  if (!row.must_boot) {
    const process_result run = boot(input, "csw", dir.path("try.csw"));
    if (run.status != 0) {
      std::printf("%s: refused: %s", row.file, run.err.c_str());
      expect_refused(input, test_name_of_file(row.file), dir);
      return;
    }
  }
  expect_boots_as_the_original(input, test_name_of_file(row.file), dir);
}

INSTANTIATE_TEST_SUITE_P(Boot, CorpusTapeBooted, testing::ValuesIn(corpus_boot_cases),
                         [](const testing::TestParamInfo<corpus_boot_case>& row) {
                           return test_name_of_file(row.param.file);
                         });

// --- Made tapes ------------------------------------------------------------------------

class MadeTapeBooted : public testing::TestWithParam<std::string> {};

TEST_P(MadeTapeBooted, LoadsAsTheOriginalInEveryKind) {
  const made_tape& made = made_tape_named(GetParam());
  SCOPED_TRACE(made.why);
  scratch_dir dir;
  const std::string input = dir.path(made.name + ".tap");
  write_file(input, tap_of(made, dir));
  expect_boots_as_the_original(input, made.name, dir);
}

INSTANTIATE_TEST_SUITE_P(Boot, MadeTapeBooted, testing::ValuesIn(made_tapes_with_room()),
                         [](const testing::TestParamInfo<std::string>& row) { return row.param; });

TEST(BootRefusal, ATapeWithNoRoomForTheLoaderIsRefusedInEveryKind) {
  const made_tape& made = made_tape_named("no_room_for_a_loader");
  SCOPED_TRACE(made.why);
  scratch_dir dir;
  const std::string input = dir.path(made.name + ".tap");
  write_file(input, tap_of(made, dir));
  expect_refused(input, made.name, dir);
}

}  // namespace
