// signal_tests/mame_playback_test.cpp: our TZX output of 0x19 blocks as MAME plays it.
//
// castool, MAME's cassette tool, renders a tape as the sound MAME's Spectrum
// hears: `castool convert tzx in.tzx out.wav` writes 16-bit mono PCM at
// 44100 Hz, each sample +23198 (high) or -23198 (low). What castool 0.251
// does with our files, from playing them:
//
// - Each pulse lasts (int)(0.5 + T * 44100.0 / 3500000) samples, rounded on
//   its own and not on a running clock: an 875-T cell is 11 samples, a
//   1750-T header pilot pulse 22, and a data pilot of 8000 cells 88000
//   samples, not 88200. A pulse length off by less than half a sample (about
//   40 T) therefore plays the same; the byte-level writer tests see those.
// - A pilot or sync pulse plays at the level opposite to the pulse before
//   it; a pulse whose symbol forces a level plays at that level: the cell
//   before the pilot low, each data cell at its line bit's level.
// - After its last pulse a block leaves the level opposite to that pulse. A
//   pause of n > 0 ms plays 1 ms (44 samples) at that level, then n - 1 ms
//   low, (n - 1) * 44100 / 1000 samples truncated (999 ms is 44055), and
//   leaves the level low. A pause of 0 plays nothing; the next block's cell
//   forced low hides the level it left.
// - At the end of the tape castool adds 1 ms at the level the tape was left
//   at: low after a pause, the level opposite to the last cell after a pause
//   of 0. That is how the last level shows.
// - Block 0x18 is skipped with "Unsupported block type (0x15 - CSW
//   Recording) encountered." (so castool names it), exit status 0 and a WAV of
//   only the 1 ms at the end. A CSW file is "Invalid format of input file."
//   as a TZX (status 255) and an empty WAV as castool's own csw format.
// - castool exits 0 and prints nothing when it cannot write the WAV, so only
//   a missing or unreadable WAV shows that failure.
//
// The expected levels are built here from the tape's blocks and the signal
// as the README and writers/generalized_block.cpp describe it, never from
// the bytes of our output, so a wrong symbol table, flag or pause field in
// the writer changes what castool plays and fails these tests.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "test_support/corpus.h"
#include "test_support/run_process.h"
#include "test_support/streams.h"
#include "test_support/tape_decoder.h"
#include "test_support/tape_images.h"
#include "test_support/wav_reader.h"

#ifndef MORVANE_CASTOOL
#error "MORVANE_CASTOOL names the castool executable"
#endif

namespace {

constexpr std::uint32_t wav_samples_per_second = 44'100;

// castool's rounding of a pulse of `tstates` at 3.5 MHz.
constexpr std::uint32_t samples_of(std::uint32_t tstates) {
  return static_cast<std::uint32_t>(0.5 + tstates * double{wav_samples_per_second} / 3'500'000);
}
constexpr std::uint32_t cell_samples = samples_of(875);
constexpr std::uint32_t header_pilot_samples = samples_of(1750);
static_assert(cell_samples == 11 && header_pilot_samples == 22);

// castool truncates a pause's milliseconds to samples.
constexpr std::uint32_t ms_samples(std::uint32_t ms) { return ms * wav_samples_per_second / 1000; }
static_assert(ms_samples(1) == 44 && ms_samples(999) == 44'055);

// --- What castool played -------------------------------------------------------

struct played_tape {
  std::vector<level_run> runs;
  std::string error;  // why there are no runs: castool failed, or its WAV is unreadable
};

std::string shell_quoted(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// `castool convert <format> <path> <path>.wav`, its output caught beside the
// WAV. A failure to run, or a WAV that is not one, leaves castool's message.
played_tape castool_play(const std::string& format, const std::string& path) {
  const std::string wav = path + ".wav";
  const std::string log = path + ".castool.txt";
  const std::string command = shell_quoted(MORVANE_CASTOOL) + " convert " + shell_quoted(format) +
                              " " + shell_quoted(path) + " " + shell_quoted(wav) + " >" +
                              shell_quoted(log) + " 2>&1";
  const int wait_status = std::system(command.c_str());
  const byte_vector printed_bytes = read_file(log);
  const std::string printed(printed_bytes.begin(), printed_bytes.end());
  if (wait_status == -1 || !WIFEXITED(wait_status) || WEXITSTATUS(wait_status) != 0)
    return {{}, "castool failed (wait status " + std::to_string(wait_status) + "): " + printed};
  const wav_runs read = wav_level_runs(read_file(wav));
  played_tape tape = {read.runs, read.error};
  if (tape.error.empty() && read.bits_per_sample != 16) tape.error = "not 16 bits a sample";
  if (!tape.error.empty()) tape.error += "; castool printed: " + printed;
  // On our 0x19 files castool has nothing to say; it speaks of blocks it skips.
  else if (!printed.empty())
    tape.error = "castool printed: " + printed;
  return tape;
}

// --- What castool must play ----------------------------------------------------

enum class segment : std::uint8_t { lead_cell, pilot, sync, line_bit, pause, tape_end };

const char* segment_name(segment s) {
  constexpr const char* names[] = {"cell before the pilot", "pilot", "sync", "line bits", "pause",
                                   "end of the tape"};
  return names[static_cast<std::size_t>(s)];
}

struct expected_run {
  bool high = false;
  std::uint32_t samples = 0;
  segment what = segment::lead_cell;  // of the run's first pulse
  std::size_t block = 0;
};

struct expected_tape {
  std::vector<expected_run> runs;
  std::vector<std::uint64_t> sync_starts;  // each block's sync, in samples from the start
};

// The frame's line bits in the order sent: code word by code word, bit 9
// first, the words taken from the standard code tables.
std::vector<std::uint8_t> line_bits(const decoded_block& block) {
  std::vector<std::uint8_t> bits;
  for (std::uint16_t word : frame_code_words(block.flag, block.payload))
    for (int i = 9; i >= 0; --i) bits.push_back(word >> i & 1);
  return bits;
}

// The tape as castool plays it (header comment), pulse by pulse; pulses at
// one level in a row merge into one run. Per block: one cell forced low, the
// pilot (10000 pulses of 1750 T after a header flag, bit 7 clear; 8000 of 875
// T after a data flag), the sync (two 875-T pulses), one cell per line bit at
// its level, then the pause.
expected_tape castool_form(const std::vector<decoded_block>& blocks) {
  expected_tape tape;
  std::uint64_t elapsed = 0;
  bool level = false;  // of the last pulse
  auto play = [&](bool high, std::uint32_t samples, segment what, std::size_t block) {
    if (samples == 0) return;
    if (tape.runs.empty() || tape.runs.back().high != high)
      tape.runs.push_back({high, 0, what, block});
    tape.runs.back().samples += samples;
    elapsed += samples;
    level = high;
  };
  bool left = false;  // the level the tape is left at
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    const decoded_block& block = blocks[b];
    const bool header = (block.flag & 0x80) == 0;
    play(false, cell_samples, segment::lead_cell, b);
    for (int i = 0; i < (header ? 10000 : 8000); ++i)
      play(!level, header ? header_pilot_samples : cell_samples, segment::pilot, b);
    tape.sync_starts.push_back(elapsed);
    for (int i = 0; i < 2; ++i) play(!level, cell_samples, segment::sync, b);
    for (std::uint8_t bit : line_bits(block)) play(bit != 0, cell_samples, segment::line_bit, b);
    left = !level;
    if (block.pause_ms > 0) {
      play(left, ms_samples(1), segment::pause, b);
      play(false, ms_samples(block.pause_ms - 1u), segment::pause, b);
      left = false;
    }
  }
  play(left, ms_samples(1), segment::tape_end, blocks.size() - 1);
  return tape;
}

// --- Checks ----------------------------------------------------------------------

struct check_counts {
  std::size_t wavs = 0;
  std::size_t level_runs = 0;
  std::size_t sync_cells = 0;
};

check_counts& checks() {
  static check_counts counts;
  return counts;
}

class count_printer : public testing::Environment {
 public:
  void TearDown() override {
    std::printf("castool checks in this run: %zu WAVs, %zu level runs, %zu sync cells\n",
                checks().wavs, checks().level_runs, checks().sync_cells);
  }
};

[[maybe_unused]] testing::Environment* const environment =
    testing::AddGlobalTestEnvironment(new count_printer);

const char* level_name(bool high) { return high ? "high" : "low"; }

// Every played run against its expectation, stopping at the first that
// differs: one slipped run would make every later one differ too.
void expect_runs(const std::vector<level_run>& played, const std::vector<expected_run>& expected) {
  std::uint64_t at = 0;  // samples before the run
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const expected_run& e = expected[i];
    if (i == played.size()) {
      ADD_FAILURE() << "the WAV ends after " << i << " runs, at sample " << at << ", in the "
                    << segment_name(e.what) << " of block " << e.block << "; " << expected.size()
                    << " runs expected";
      return;
    }
    ++checks().level_runs;
    if (played[i].high != e.high || played[i].samples != e.samples) {
      ADD_FAILURE() << "run " << i << " at sample " << at << ", from the " << segment_name(e.what)
                    << " of block " << e.block << ": played " << level_name(played[i].high) << " "
                    << played[i].samples << " samples, expected " << level_name(e.high) << " "
                    << e.samples;
      return;
    }
    at += e.samples;
  }
  EXPECT_EQ(played.size(), expected.size()) << "the WAV goes on past the expected end";
}

// "high" or "low" if samples [from, from + count) all hold that level, else
// what they do.
std::string level_over(const std::vector<level_run>& played, std::uint64_t from,
                       std::uint32_t count) {
  std::uint64_t start = 0;
  for (const level_run& run : played) {
    const std::uint64_t end = start + run.samples;
    if (from < end) return from + count <= end ? level_name(run.high) : "an edge";
    start = end;
  }
  return "past the end";
}

// The loader takes the sync cell's level as that of the 1-bits, which the
// data symbols force high; so the sync must play high and the cell after it
// low, whatever level the block before left.
void expect_sync_cells(const std::vector<level_run>& played,
                       const std::vector<std::uint64_t>& sync_starts) {
  for (std::size_t b = 0; b < sync_starts.size(); ++b) {
    const std::uint64_t at = sync_starts[b];
    const std::string sync = level_over(played, at, cell_samples);
    const std::string after = level_over(played, at + cell_samples, cell_samples);
    checks().sync_cells += 2;
    EXPECT_TRUE(sync == "high" && after == "low")
        << "block " << b << ", sample " << at << ": the sync cell plays " << sync
        << " and the cell after it " << after << "; they must be high, then low";
  }
}

// Plays the 0x19 file at `path`, made from `blocks`, and checks every level run
// and every block's sync cell.
void expect_castool_plays(const std::vector<decoded_block>& blocks, const std::string& path) {
  ASSERT_FALSE(blocks.empty());
  const played_tape played = castool_play("tzx", path);
  ASSERT_EQ(played.error, "");
  ++checks().wavs;
  const expected_tape expected = castool_form(blocks);
  expect_runs(played.runs, expected.runs);
  expect_sync_cells(played.runs, expected.sync_starts);
}

// --- The tapes ---------------------------------------------------------------------

struct tape_case {
  const char* name;
  std::vector<decoded_block> blocks;
};

// The last three rows follow a frame's last line bits (the end of its sum_b
// code word) into the next block: frame FF ends in a 1-bit (0110000101), frame
// FF 00 in a 0-bit, frame FF 6A 98 F9 in three 0-bits (1011001000).
const std::vector<tape_case>& tape_cases() {
  static const std::vector<tape_case> cases = {
      {"a header and its data, as SAVE writes them",
       {{0x00, random_bytes(17, 1), 1000}, {0xFF, random_bytes(300, 2), 1000}}},
      {"flags 0x7F and 0x80, whose bit 7 alone tells header from data, and 1 ms pauses",
       {{0x7F, random_bytes(17, 3), 1}, {0x80, random_bytes(100, 4), 1}}},
      {"a data block right after a header with no pause",
       {{0x00, random_bytes(17, 5), 0}, {0xFF, random_bytes(400, 6), 0}}},
      {"a payload of a few thousand bytes", {{0xFF, random_bytes(3000, 7), 1000}}},
      {"a block after a pause-0 block that ends in a 1-bit",
       {{0xFF, {}, 0}, {0xFF, random_bytes(200, 8), 1000}}},
      {"a header after a pause-0 block that ends in a 0-bit",
       {{0xFF, {0x00}, 0}, {0x00, random_bytes(17, 9), 1}}},
      {"a block after a pause-0 block that ends in three 0-bits",
       {{0xFF, {0x6A, 0x98, 0xF9}, 0}, {0xFF, random_bytes(50, 10), 0}}},
  };
  return cases;
}

// --- Tests -------------------------------------------------------------------------

TEST(MamePlayback, PlaysEveryLevelRunOfSeededTapesAsTheirSymbolsMakeIt) {
  const check_counts before = checks();
  scratch_dir dir;
  for (std::size_t i = 0; i < tape_cases().size(); ++i) {
    const tape_case& tape = tape_cases()[i];
    SCOPED_TRACE(tape.name);
    const stream_run run =
        convert_in_memory(tzx_image_of(tape.blocks), input_kind::tzx, output_kind::tzxgen);
    ASSERT_EQ(run.status, 0) << run.printed.err;
    const std::string path = dir.path("tape" + std::to_string(i) + ".tzx");
    write_file(path, run.output);
    expect_castool_plays(tape.blocks, path);
  }
  RecordProperty("castool_wavs", std::to_string(checks().wavs - before.wavs));
  RecordProperty("castool_level_runs", std::to_string(checks().level_runs - before.level_runs));
  RecordProperty("castool_sync_cells", std::to_string(checks().sync_cells - before.sync_cells));
}

// Each tape is copied into the scratch folder first, and the copy converted by
// the built morvane: the corpus folder is only ever read.
TEST(MamePlayback, PlaysEveryLevelRunOfTheConvertibleCorpusTapes) {
  const std::string& corpus_dir = corpus_folder();
  if (corpus_dir.empty()) GTEST_SKIP() << "no corpus: configure with -DMORVANE_CORPUS_DIR=<folder>";
  std::vector<std::string> files;  // the tapes that convert
  for (const expected_result& row : expected_corpus_results())
    if (row.status == 0) files.push_back(row.file);
  ASSERT_FALSE(files.empty()) << "no status-0 rows in " << corpus_dir << "/expected.tsv";
  const check_counts before = checks();
  scratch_dir dir;
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    const std::string copy = dir.path(file);
    std::error_code error;
    std::filesystem::copy_file(corpus_dir + "/" + file, copy, error);
    ASSERT_FALSE(error) << error.message();
    const std::string output = dir.path(file + ".tzxgen.tzx");
    const process_result run = run_morvane({"-to", "tzxgen", copy, output});
    ASSERT_EQ(run.status, 0) << run.err;
    expect_castool_plays(data_blocks_of(read_file(copy)), output);
  }
  RecordProperty("castool_wavs", std::to_string(checks().wavs - before.wavs));
  RecordProperty("castool_level_runs", std::to_string(checks().level_runs - before.level_runs));
  RecordProperty("castool_sync_cells", std::to_string(checks().sync_cells - before.sync_cells));
}

// These outputs are for other players; should castool learn to play them,
// this fails, and their signal wants checking here too.
TEST(MamePlayback, PlaysNeitherBlock0x18NorACswFile) {
  struct row {
    const char* kind_name;
    output_kind kind;
    const char* castool_format;
  };
  constexpr row rows[] = {{"tzxcsw", output_kind::tzxcsw, "tzx"}, {"csw", output_kind::csw, "csw"}};
  scratch_dir dir;
  for (const row& r : rows) {
    SCOPED_TRACE(r.kind_name);
    const stream_run run =
        convert_in_memory(tzx_image_of(tape_cases()[0].blocks), input_kind::tzx, r.kind);
    ASSERT_EQ(run.status, 0) << run.printed.err;
    const std::string path = dir.path(std::string("tape.") + r.kind_name);
    write_file(path, run.output);
    const played_tape played = castool_play(r.castool_format, path);
    EXPECT_LE(played.runs.size(), 1u) << "castool plays edges from it";
  }
}

}  // namespace
