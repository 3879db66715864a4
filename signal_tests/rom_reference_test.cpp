// signal_tests/rom_reference_test.cpp: tapes as they are, loaded by the ROM
// from LOAD "" on the emulated Spectrum, in real time: the runs that the
// tapes made bootable by `morvane -boot` are compared with
// (boot_comparison_test.cpp). Each must do what the tape's own BASIC says:
// every CODE and SCREEN$ file lands where its LOAD puts it, with the bytes
// of its block on the tape, in the tape's order, and the program reaches its
// machine code at the address its RANDOMIZE USR (or PRINT USR) gives; a
// program that stays in BASIC is at its line.
//
// The expectations are read off the tapes, not off a run: the listing of
// each program (its hidden numbers, where they differ from what it shows)
// and the headers, noted per row.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "signal_tests/made_tapes.h"
#include "signal_tests/load_from_basic.h"
#include "test_support/corpus.h"
#include "test_support/tape_images.h"

namespace {

// A file the program loads: the tape's data block (counted from 0 among its
// data blocks, headers included) and where it lands.
struct expected_file {
  std::size_t data_block = 0;
  std::uint16_t address = 0;
};

struct corpus_reference {
  const char* file;
  std::vector<expected_file> files;
  std::optional<std::uint16_t> machine_code_pc;
  std::optional<std::uint16_t> ppc;  // for a program of BASIC alone: its line at the end
  const char* why;
};

void PrintTo(const corpus_reference& row, std::ostream* os) { *os << row.file; }

// PPC of a command typed in, not a program's line.
constexpr std::uint16_t command_line = 65534;

const std::vector<corpus_reference> corpus_references = {
    {"efla.tap", {{3, 32768}}, 32768, std::nullopt,
     "10 CLEAR VAL \"32767\": LOAD \"\" CODE: RANDOMIZE USR VAL \"32768\""},
    {"zxbasic-tap_00.tap", {{3, 32768}}, 32768, std::nullopt,
     "20 LOAD \"\" CODE, 30 RANDOMIZE USR 32768"},
    {"anteat.tap", {{3, 32768}}, 32768, std::nullopt, "20 LOAD \"\" CODE, 30 RANDOMIZE USR 32768"},
    {"sjasmplus-savetap_test.tap", {{3, 16384}, {5, 32768}}, 32768, std::nullopt,
     "LOAD \"\" SCREEN$: LOAD \"\" CODE, then USR 32768; the array t$ and the headerless "
     "block after it are never loaded"},
    {"editionnamegame.tzx", {{3, 16384}, {5, 24576}}, 34816, std::nullopt,
     "CLEAR 24000 (24575 hidden), LOAD \"\" CODE 16384 puts the file saved at 32768 on the "
     "screen, LOAD \"\" CODE the 38912 bytes at 24576, PRINT USR 27000 (34816 hidden)"},
    {"editionnamegame-with-description.tzx", {{3, 16384}, {5, 24576}}, 34816, std::nullopt,
     "as editionnamegame.tzx, a text block before it"},
    {"explodingplanets.tzx", {{3, 16384}, {5, 16384}, {7, 60000}}, std::nullopt, std::nullopt,
     "two LOAD \"\" SCREEN$ and LOAD \"\" CODE 60000, a font: the program stays in BASIC"},
    {"explodingplanets-with-description.tzx", {{3, 16384}, {5, 16384}, {7, 60000}}, std::nullopt,
     std::nullopt, "as explodingplanets.tzx, text and archive blocks among its blocks"},
    {"fightjump.tzx", {{3, 16384}, {5, 16384}, {7, 60000}}, std::nullopt, std::nullopt,
     "autostart 9000, GO TO 0: LOAD \"pant1\" SCREEN$, LOAD \"pant2\" SCREEN$, LOAD \"\" "
     "CODE 60000, a font; the program stays in BASIC"},
    {"dibujar.tzx", {{3, 36601}}, 65321, std::nullopt,
     "autostart 9900: CLEAR 36600: LOAD \"\" CODE: RUN; line 100's USR c64, 65321"},
    {"printgp100.tzx", {{3, 60000}}, std::nullopt, std::nullopt,
     "LOAD \"\" CODE 60000, then line 2's FORMAT, a syntax error to OpenSE BASIC, stops it "
     "before USR 60000; PRINT2.GEN is never loaded"},
    {"thepainter58.tzx", {{3, 62912}}, std::nullopt, std::nullopt,
     "CLEAR 62911: LOAD \"\" CODE 62912: GO SUB 9000, a title that waits for a key"},
    {"ranas_suicidas.tzx", {{3, 23552}, {5, 27000}}, 31439, std::nullopt,
     "LOAD \"\" CODE over the system variables brings a program of its own, which loads "
     "the second file and runs USR 31439"},
    {"adivinador.tzx", {}, std::nullopt, 17, "BASIC alone: waits at line 17's INPUT"},
    {"basic_prog1-archive-info.tzx", {}, std::nullopt, 10,
     "BASIC alone, after an archive block: line 10's PRINT waits to scroll"},
    {"standard-tap.tzx", {}, std::nullopt, command_line,
     "BASIC alone, no autostart: LOAD \"\" ends with OK"},
};

// What a run cost, measured: the emulation's speed on this machine.
void report_speed(const std::string& tape, const basic_load_run& run) {
  const double tstates = static_cast<double>(run.tstates);
  std::printf(
      "%s: %.1f s of tape, %.0f M T-states run in %.2f s: %.0f M T-states a second, %.0f "
      "times real time\n",
      tape.c_str(), static_cast<double>(run.tape_ended_at - run.tape_started_at) / 3.5e6,
      tstates / 1e6, run.wall_seconds, tstates / run.wall_seconds / 1e6,
      tstates / run.wall_seconds / 3.5e6);
}

class CorpusTapeOnTheRom : public testing::TestWithParam<corpus_reference> {};

TEST_P(CorpusTapeOnTheRom, LoadsItsFilesAndRunsAsItsProgramSays) {
  if (corpus_folder().empty())
    GTEST_SKIP() << "no corpus: configure with -DMORVANE_CORPUS_DIR=<folder>";
  const corpus_reference& row = GetParam();
  SCOPED_TRACE(row.why);
  const byte_vector file = read_file(corpus_folder() + "/" + row.file);
  ASSERT_FALSE(file.empty());
  const std::optional<timed_tape> tape = timed_tape_image(file);
  ASSERT_TRUE(tape);
  const basic_load_run run = load_tape_from_basic(*tape);
  report_speed(row.file, run);

  const std::vector<decoded_block> blocks = tape_contents_of(file).data_blocks;
  const std::vector<loaded_file> files = code_files_loaded(run);
  ASSERT_EQ(files.size(), row.files.size()) << describe(run);
  for (std::size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "file " << i << " '" << files[i].name << "'");
    EXPECT_EQ(files[i].routine, load_routine::rom_ld_bytes);
    EXPECT_EQ(files[i].address, row.files[i].address);
    ASSERT_LT(row.files[i].data_block, blocks.size());
    EXPECT_TRUE(files[i].bytes == blocks[row.files[i].data_block].payload);
  }
  EXPECT_EQ(run.machine_code_pc, row.machine_code_pc) << describe(run);
  if (row.ppc) {
    EXPECT_EQ(run.ppc_at_end, *row.ppc) << describe(run);
  }
}

INSTANTIATE_TEST_SUITE_P(Reference, CorpusTapeOnTheRom, testing::ValuesIn(corpus_references),
                         [](const testing::TestParamInfo<corpus_reference>& row) {
                           return test_name_of_file(row.param.file);
                         });

// --- Made tapes ------------------------------------------------------------------------

class MadeTapeOnTheRom : public testing::TestWithParam<std::string> {};

TEST_P(MadeTapeOnTheRom, LoadsItsFilesAndRunsItsCode) {
  const made_tape& made = made_tape_named(GetParam());
  SCOPED_TRACE(made.why);
  scratch_dir dir;
  const std::optional<timed_tape> tape = timed_tape_image(tap_of(made, dir));
  ASSERT_TRUE(tape);
  const basic_load_run run = load_tape_from_basic(*tape);
  report_speed(made.name, run);

  std::vector<loaded_file> expected;
  for (const made_file& file : made.files) {
    const auto* code = std::get_if<made_code_file>(&file);
    if (code == nullptr || !code->lands_at) continue;
    std::string name = code->name;
    name.resize(10, ' ');
    expected.push_back({load_routine::rom_ld_bytes, name, *code->lands_at, code->bytes});
  }
  EXPECT_EQ(code_files_loaded(run), expected) << describe(run);
  EXPECT_EQ(run.machine_code_pc, std::optional<std::uint16_t>(made.machine_code_pc))
      << describe(run);
}

INSTANTIATE_TEST_SUITE_P(Reference, MadeTapeOnTheRom, testing::ValuesIn(made_tapes_with_room()),
                         [](const testing::TestParamInfo<std::string>& row) { return row.param; });

}  // namespace
