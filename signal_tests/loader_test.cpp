// signal_tests/loader_test.cpp: the loader (loader/morvane_loader.asm) on an
// emulated Spectrum, reading the converter's outputs in real time.
//
// Each tape is converted by the built morvane from a TZX image (or a raw
// file) whose blocks the test knows, played as timed levels
// (test_support/timed_tape.h) the way each output kind plays, and the loader
// is called for its blocks one after the other as a program would call the
// ROM's LD-BYTES, the tape running on under the Z80. The expectations are the
// tape's own blocks: each must land in memory byte for byte with carry set,
// and a damaged one must give carry clear, the loader returning within its
// T-state budget.
//
// Every output kind loads every block: csw, tzxcsw and wav as pulses, and
// tzxgen as block 0x19, whose data blocks (flag bit 7 set) have a pilot of
// one-cell pulses that the loader places by the flag it is asked for; the
// one flag it cannot place, $AD, gives carry clear (Block0x19 below). A
// conversion that fails fails the test.
//
// A block that does not fit in 64 KiB beside the loader (65533 or 65535
// bytes) has its stores logged instead of written, so that they cannot
// overwrite the loader; every other block is checked in memory too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "signal_tests/emulated_spectrum.h"
#include "test_support/corpus.h"
#include "test_support/run_process.h"
#include "test_support/tape_decoder.h"
#include "test_support/tape_images.h"
#include "test_support/timed_tape.h"

namespace {

// --- Output kinds, played --------------------------------------------------------

struct output_form {
  const char* name;  // the -to value
  std::optional<timed_tape> (*timed)(const byte_vector&);
  bool fuse_plays;  // libspectrum, and so Fuse, refuses block 0x18
};

constexpr output_form output_forms[] = {
    {"csw", timed_csw, true},
    {"tzxcsw", timed_tzx, false},
    {"tzxgen", timed_tzx, true},
    {"wav", timed_wav, true},
};
constexpr const output_form& csw_form = output_forms[0];
constexpr const output_form& tzxgen_form = output_forms[2];
constexpr const output_form& wav_form = output_forms[3];

// `input` (a file of `from`: tzx, bin or tape) converted by the built morvane.
std::optional<byte_vector> converted(const std::string& input, const char* from,
                                     const output_form& form, const scratch_dir& dir) {
  const std::string output = dir.path(std::string("out.") + form.name);
  const process_result run = run_morvane({"-from", from, "-to", form.name, input, output});
  if (run.status != 0) return std::nullopt;
  return read_file(output);
}

// The tape of `input` in `form`, as it plays; a conversion that fails fails
// the test.
std::optional<timed_tape> tape_of(const std::string& input, const char* from,
                                  const output_form& form, const scratch_dir& dir) {
  const std::optional<byte_vector> file = converted(input, from, form, dir);
  EXPECT_TRUE(file) << "morvane -to " << form.name << " failed";
  if (!file) return std::nullopt;
  std::optional<timed_tape> tape = form.timed(*file);
  EXPECT_TRUE(tape) << "not a " << form.name << " file as it is played";
  return tape;
}

std::string write_input(const scratch_dir& dir, const byte_vector& bytes) {
  const std::string path = dir.path("tape.in");
  write_file(path, bytes);
  return path;
}

// --- Calling the loader -----------------------------------------------------------

const loader_image& loader = built_loader();
const auto loader_origin = static_cast<std::uint16_t>(loader.symbol("ORIGIN"));
// The loader's code, variables and tables, and the stack just below it: the
// call's return address and the 16 bytes the loader pushes at most.
const std::uint32_t loader_memory_from = loader_origin - 32u;
const std::uint32_t loader_memory_to = (loader.symbol("CLASS_PAGE") + 1) * 256;

// The ROM's system variable BORDCR: the border colour, times 8, which the
// loader sets the border to when it returns. Its emulated Spectrum has a
// cyan border.
constexpr std::uint16_t border_colour_variable = 23624;
constexpr std::uint8_t cyan_border = 5 << 3;

// Where a block goes: where a Spectrum's RAM begins, the screen at 16384,
// or for a block too long to fit there below the loader's stack, the bottom
// of the emulated RAM. One too long for that is only logged.
constexpr std::uint16_t screen = 0x4000;
std::uint16_t address_for(std::size_t length) {
  return length <= loader_memory_from - screen ? screen : 0x0000;
}
bool fits_in_ram(std::size_t length) { return length <= loader_memory_from; }

// How the Z80 spends the time before a block.
enum class before_block {
  call_at_once,  // the loader is called as soon as the last call returned
  skip_pilot,    // the Z80 is busy elsewhere until half a second before the sync
  // ... until 0.15 s before it: some 600 pilot pulses, more than the loader
  // needs to find a pilot, build its tables and find the sync
  catch_pilot_end,
};
constexpr double half_second = 0.5 * tstates_per_second;
// After the frame's last cell the loader has at most 256 sampling loops left.
constexpr double after_frame_tstates = 0.1 * tstates_per_second;

double frame_end(const timed_tape::block_start& start, std::size_t payload_length) {
  const double line_bits = 10.0 * static_cast<double>(payload_length + 3);
  return start.sync_end + (line_bits + 1) * start.cell_tstates;
}

struct load_totals {
  std::size_t blocks = 0;
  std::size_t bytes = 0;
};

// Calls the loader for block `b` of `blocks` and checks that it loaded: carry
// set, every byte stored where it belongs, nothing else in memory changed,
// IX just after the block.
void expect_loads(emulated_spectrum* spectrum, const timed_tape& tape,
                  const std::vector<decoded_block>& blocks, std::size_t b, before_block before,
                  load_totals* totals) {
  SCOPED_TRACE(testing::Message() << "block " << b << " " << testing::PrintToString(blocks[b]));
  ASSERT_EQ(tape.blocks.size(), blocks.size()) << "blocks found on the tape";
  const decoded_block& block = blocks[b];
  const std::size_t length = block.payload.size();
  const std::uint16_t load_address = address_for(length);
  if (before == before_block::skip_pilot)
    spectrum->idle_until(tape.blocks[b].sync_end - half_second);
  if (before == before_block::catch_pilot_end)
    spectrum->idle_until(tape.blocks[b].sync_end - 0.15 * tstates_per_second);
  const double budget = frame_end(tape.blocks[b], length) + after_frame_tstates - spectrum->now();
  const std::vector<std::uint8_t> memory_before = spectrum->ram();
  const bool fits = fits_in_ram(length);
  const load_result result =
      spectrum->call_load({load_address, static_cast<std::uint16_t>(length), block.flag, true},
                          static_cast<std::uint64_t>(budget), !fits);
  ASSERT_TRUE(result.returned) << "no return within " << budget << " T-states";
  EXPECT_TRUE(result.carry);
  EXPECT_EQ(result.ix, static_cast<std::uint16_t>(load_address + length));
  EXPECT_TRUE(result.registers_kept) << "IY, BC', DE', HL'";
  EXPECT_FALSE(result.interrupts_on_while_sampling);
  EXPECT_TRUE(result.interrupts_on_after);
  // A stripe at every edge, and every code word holds at least three.
  EXPECT_GT(result.border_writes, 3 * length);
  EXPECT_EQ(result.last_border, spectrum->ram()[border_colour_variable] >> 3 & 7);
  ASSERT_EQ(result.stores.size(), length);
  for (std::size_t i = 0; i < length; ++i) {
    ASSERT_EQ(result.stores[i].first, static_cast<std::uint16_t>(load_address + i)) << i;
    ASSERT_EQ(result.stores[i].second, block.payload[i]) << "byte " << i;
  }
  if (fits) {
    const std::vector<std::uint8_t>& memory = spectrum->ram();
    for (std::uint32_t a = 0; a < memory.size(); ++a) {
      if (a >= loader_memory_from && a < loader_memory_to) continue;
      const std::uint8_t expected = a >= load_address && a < load_address + length
                                        ? block.payload[a - load_address]
                                        : memory_before[a];
      ASSERT_EQ(memory[a], expected) << "at " << a;
    }
  }
  ++totals->blocks;
  totals->bytes += length;
}

// Every block of `tape`, in order, on one Spectrum, with a 48K's contention
// if `contended`.
void expect_every_block_loads(const timed_tape& tape, const std::vector<decoded_block>& blocks,
                              before_block before, load_totals* totals, bool contended = false) {
  emulated_spectrum spectrum(loader, tape);
  if (contended) spectrum.contend_as_48k();
  spectrum.ram()[border_colour_variable] = cyan_border;
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    expect_loads(&spectrum, tape, blocks, b, before, totals);
    if (testing::Test::HasFatalFailure()) return;
  }
}

void report(const char* what, const load_totals& totals) {
  std::printf("%s: %zu blocks, %zu payload bytes loaded\n", what, totals.blocks, totals.bytes);
}

// --- Tapes ---------------------------------------------------------------------------

byte_vector sample_tape() { return read_file(std::string(MORVANE_EXAMPLES_DIR) + "/hello.tzx"); }

// Seeded random tapes of one to four blocks: payloads of 0, 1, a few and a few
// thousand bytes in turn, flags with bit 7 clear and set in turn, pauses of
// 0 or 1000 ms drawn.
std::vector<decoded_block> random_blocks(std::uint32_t seed) {
  constexpr std::uint16_t pauses_ms[] = {0, 1000};
  std::mt19937 random(seed);
  std::vector<decoded_block> blocks(1 + random() % 4);
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    std::size_t size = 0;
    switch ((seed + b) % 4) {
      case 0:
        size = 0;
        break;
      case 1:
        size = 1;
        break;
      case 2:
        size = 2 + random() % 200;
        break;
      case 3:
        size = 1000 + random() % 4000;
        break;
    }
    const auto drawn = static_cast<std::uint8_t>(random());
    blocks[b].flag = (seed + b) % 2 == 0 ? drawn & 0x7F : drawn | 0x80;
    blocks[b].payload = random_bytes(size, random());
    blocks[b].pause_ms = pauses_ms[random() % 2];
  }
  return blocks;
}

constexpr std::uint32_t random_tape_count = 8;

// --- The loader's own image --------------------------------------------------------

TEST(LoaderImage, TheTapIsOneCodeBlockOfTheBinaryAtItsAddress) {
  const byte_vector code = read_file(MORVANE_LOADER_BIN);
  const byte_vector tap = read_file(MORVANE_LOADER_TAP);
  ASSERT_FALSE(code.empty());
  // Below its tables, which it builds at the three pages from W6_PAGE on.
  EXPECT_LE(loader_origin + code.size(), loader.symbol("W6_PAGE") * 256);
  std::printf("loader: %zu bytes at %u; tables up to %u\n", code.size(), loader_origin,
              loader_memory_to - 1);

  // A TAP block: a 16-bit length, then that many bytes: the flag, the data,
  // an XOR checksum of flag and data. The header (flag 0): type 3 (CODE), a
  // ten-character name, the data's length, its address, 32768.
  auto xor_of = [](byte_vector::const_iterator from, byte_vector::const_iterator to) {
    std::uint8_t x = 0;
    for (; from != to; ++from) x ^= *from;
    return x;
  };
  ASSERT_EQ(tap.size(), 2 + 19 + 2 + code.size() + 2);
  const std::string name(tap.begin() + 4, tap.begin() + 14);
  const byte_vector header(tap.begin(), tap.begin() + 21);
  byte_vector expected_header = concat({hex("13 00 00 03"), byte_vector(name.begin(), name.end())});
  for (std::uint32_t field :
       {static_cast<std::uint32_t>(code.size()), std::uint32_t{loader_origin}, 32768u}) {
    expected_header.push_back(static_cast<std::uint8_t>(field));
    expected_header.push_back(static_cast<std::uint8_t>(field >> 8));
  }
  expected_header.push_back(xor_of(expected_header.begin() + 2, expected_header.end()));
  EXPECT_EQ(header, expected_header);
  EXPECT_EQ(name, "morvane   ");
  const std::size_t data_length = code.size() + 2;
  EXPECT_EQ(tap[21], data_length & 0xFF);
  EXPECT_EQ(tap[22], data_length >> 8);
  EXPECT_EQ(tap[23], 0xFF);
  EXPECT_TRUE(std::equal(code.begin(), code.end(), tap.begin() + 24));
  EXPECT_EQ(tap.back(), xor_of(tap.begin() + 23, tap.end() - 1));
}

// --- Loading -------------------------------------------------------------------------

TEST(LoaderPlayback, LoadsEveryBlockOfTheSampleInEveryForm) {
  scratch_dir dir;
  const byte_vector image = sample_tape();
  const std::vector<decoded_block> blocks = data_blocks_of(image);
  ASSERT_EQ(blocks.size(), 2u);
  const std::string input = write_input(dir, image);
  for (const output_form& form : output_forms) {
    SCOPED_TRACE(form.name);
    const std::optional<timed_tape> tape = tape_of(input, "tzx", form, dir);
    if (!tape) continue;
    load_totals totals;
    expect_every_block_loads(*tape, blocks, before_block::call_at_once, &totals);
    report((std::string("sample, ") + form.name).c_str(), totals);
  }
}

TEST(LoaderPlayback, LoadsEveryBlockOfSeededRandomTapes) {
  scratch_dir dir;
  for (const output_form& form : output_forms) {
    SCOPED_TRACE(form.name);
    load_totals totals;
    for (std::uint32_t seed = 1; seed <= random_tape_count; ++seed) {
      SCOPED_TRACE(testing::Message() << "seed " << seed);
      const std::vector<decoded_block> blocks = random_blocks(seed);
      const std::string input = write_input(dir, tzx_image_of(blocks));
      const std::optional<timed_tape> tape = tape_of(input, "tzx", form, dir);
      if (!tape) break;
      expect_every_block_loads(*tape, blocks, before_block::call_at_once, &totals);
      if (HasFatalFailure()) return;
    }
    if (totals.blocks > 0) report((std::string("random tapes, ") + form.name).c_str(), totals);
  }
}

// The longest payload: 65535 bytes from a raw file (flag 0xFF).
TEST(LoaderPlayback, LoadsTheLongestBlock) {
  scratch_dir dir;
  const decoded_block raw = {0xFF, random_bytes(65535, 99), 0};
  const std::string raw_input = dir.path("longest.bin");
  write_file(raw_input, raw.payload);
  for (const output_form& form : output_forms) {
    SCOPED_TRACE(form.name);
    const std::optional<timed_tape> tape = tape_of(raw_input, "bin", form, dir);
    if (!tape) continue;
    load_totals totals;
    expect_every_block_loads(*tape, {raw}, before_block::skip_pilot, &totals);
    report((std::string("longest block, ") + form.name).c_str(), totals);
  }
}

TEST(LoaderPlayback, LoadsEveryBlockOfTheConvertibleCorpusTapes) {
  if (corpus_folder().empty())
    GTEST_SKIP() << "no corpus: configure with -DMORVANE_CORPUS_DIR=<folder>";
  scratch_dir dir;
  std::vector<load_totals> totals(std::size(output_forms));
  std::size_t tapes = 0;
  for (const expected_result& row : expected_corpus_results()) {
    if (row.status != 0) continue;
    SCOPED_TRACE(row.file);
    ++tapes;
    // The corpus is only read: the copy is converted.
    const std::string input = write_input(dir, read_file(corpus_folder() + "/" + row.file));
    const std::vector<decoded_block> blocks = data_blocks_of(read_file(input));
    ASSERT_EQ(blocks.size(), row.data_blocks);
    for (std::size_t f = 0; f < std::size(output_forms); ++f) {
      SCOPED_TRACE(output_forms[f].name);
      const std::optional<timed_tape> tape = tape_of(input, "tzx", output_forms[f], dir);
      if (!tape) continue;
      expect_every_block_loads(*tape, blocks, before_block::catch_pilot_end, &totals[f]);
      if (HasFatalFailure()) return;
    }
  }
  ASSERT_GT(tapes, 0u);
  for (std::size_t f = 0; f < std::size(output_forms); ++f) {
    if (totals[f].blocks > 0)
      report((std::string("corpus, ") + output_forms[f].name).c_str(), totals[f]);
  }
}

// A tape deck runs a few percent fast or slow, and no edge of a real tape
// falls exactly where it should. An eighth of a cell is 109 T-states.
TEST(LoaderPlayback, LoadsTapesPlayedFastSlowAndWithJitter) {
  struct variant {
    const char* what;
    double speed;
    double jitter_tstates;
    bool contended;
  };
  constexpr variant variants[] = {
      {"5% fast", 1.05, 0, false},
      {"5% slow", 0.95, 0, false},
      {"every edge moved by up to an eighth of a cell", 1.0, 110, false},
      {"5% fast, edges moved by up to an eighth of a cell", 1.05, 110, false},
      {"5% slow, edges moved by up to an eighth of a cell", 0.95, 110, false},
      {"a 48K's contention, edges moved by up to an eighth of a cell", 1.0, 110, true},
  };
  scratch_dir dir;
  std::vector<std::vector<decoded_block>> tapes = {data_blocks_of(sample_tape())};
  for (std::uint32_t seed = 1; seed <= 4; ++seed) tapes.push_back(random_blocks(seed));
  for (const output_form& form : output_forms) {
    SCOPED_TRACE(form.name);
    for (std::size_t t = 0; t < tapes.size(); ++t) {
      SCOPED_TRACE(testing::Message() << "tape " << t);
      const std::string input = write_input(dir, tzx_image_of(tapes[t]));
      const std::optional<timed_tape> tape = tape_of(input, "tzx", form, dir);
      if (!tape) break;
      for (const variant& v : variants) {
        SCOPED_TRACE(v.what);
        timed_tape played = played_at(*tape, v.speed);
        if (v.jitter_tstates > 0) played = with_jitter(played, v.jitter_tstates, 1000 + t);
        load_totals totals;
        expect_every_block_loads(played, tapes[t], before_block::skip_pilot, &totals, v.contended);
        if (HasFatalFailure()) return;
      }
    }
  }
}

// --- Refusing ------------------------------------------------------------------------

// A damaged block, or one the program did not ask for, gives carry clear, and
// the loader returns: within the T-state budget of a block that loads.
TEST(LoaderFaults, ADamagedOrUnwantedBlockGivesCarryClear) {
  struct fault {
    const char* what;
    // Line bits to flip: a word of the frame (the flag's is 0; from the end
    // when negative) and up to two bits in it (-1: none).
    int word;
    int bits[2];
    bool glitch;         // the level flips for a tenth of a cell in the payload
    bool cut;            // the tape stops in the middle of the payload
    bool wrong_flag;     // the program asks for another flag
    bool space_pressed;  // BREAK in the middle of the payload
  };
  constexpr int none = 1000;
  constexpr fault faults[] = {
      {"a flipped line bit in the flag's word", 0, {3, -1}, false, false, false, false},
      {"a flipped line bit in the payload", 20, {6, -1}, false, false, false, false},
      {"a flipped line bit in sum_a's word", -2, {0, -1}, false, false, false, false},
      {"a flipped line bit in sum_b's word", -1, {9, -1}, false, false, false, false},
      // The first payload byte is 0x8F, D.17.7, sent under RD- as 100011 0111
      // (D.17.A7). Flipping f and j makes it 100011 1110, D.17.P7: the same
      // byte, the same disparity after, and so the same check bytes, but a
      // word the code never sends there.
      {"D.17.A7 turned into D.17.P7", 1, {6, 9}, false, false, false, false},
      {"a glitch in the payload", none, {-1, -1}, true, false, false, false},
      {"the block cut in its payload", none, {-1, -1}, false, true, false, false},
      {"a wrong flag", none, {-1, -1}, false, false, true, false},
      {"SPACE (BREAK) pressed in the payload", none, {-1, -1}, false, false, false, true},
  };
  // A header flag and a data flag; either leaves RD- for the first payload
  // byte. The data block is damaged.
  std::vector<decoded_block> blocks = {{0x00, random_bytes(40, 7), 0},
                                       {0xFF, random_bytes(40, 8), 1000}};
  for (decoded_block& block : blocks) block.payload[0] = 0x8F;
  scratch_dir dir;
  const std::string input = write_input(dir, tzx_image_of(blocks));
  for (const output_form& form : output_forms) {
    SCOPED_TRACE(form.name);
    const std::optional<timed_tape> tape = tape_of(input, "tzx", form, dir);
    if (!tape) continue;
    ASSERT_EQ(tape->blocks.size(), blocks.size());
    const std::size_t b = 1;
    const decoded_block& block = blocks[b];
    const int words = static_cast<int>(block.payload.size()) + 3;
    const timed_tape::block_start start = tape->blocks[b];
    const double middle = start.sync_end + (10.0 * words / 2 + 1) * start.cell_tstates;
    for (const fault& f : faults) {
      SCOPED_TRACE(f.what);
      timed_tape damaged = *tape;
      for (const int bit : f.bits) {
        if (bit < 0) continue;
        const int word = f.word >= 0 ? f.word : words + f.word;
        damaged = with_flipped_line_bit(damaged, b, static_cast<std::size_t>(10 * word + bit));
      }
      if (f.glitch) {
        // In the middle of a cell, clear of its edges.
        const double from = middle + 0.45 * start.cell_tstates;
        damaged = with_flipped_interval(damaged, from, from + 0.1 * start.cell_tstates);
      }
      if (f.cut) damaged = cut_at(damaged, middle);
      emulated_spectrum spectrum(loader, damaged);
      if (f.space_pressed) spectrum.press_space_at(middle);
      spectrum.idle_until(start.sync_end - half_second);
      const double budget =
          frame_end(start, block.payload.size()) + after_frame_tstates - spectrum.now();
      const std::uint8_t flag = f.wrong_flag ? block.flag ^ 0x01 : block.flag;
      const load_result result =
          spectrum.call_load({screen, static_cast<std::uint16_t>(block.payload.size()), flag, true},
                             static_cast<std::uint64_t>(budget));
      ASSERT_TRUE(result.returned) << "no return within " << budget << " T-states";
      EXPECT_FALSE(result.carry);
      if (f.wrong_flag || f.word == 0) {
        EXPECT_TRUE(result.stores.empty()) << "the flag is checked before any byte is stored";
      }
      if (f.word == 1) {
        EXPECT_TRUE(result.stores.empty()) << "the word is refused before its byte is stored";
      }
    }
  }
}

// With carry clear on entry the loader compares instead of storing: carry set
// when memory holds the block, clear at the first byte that differs.
TEST(LoaderFaults, VerifyingComparesWithMemoryAndStoresNothing) {
  const decoded_block block = {0xFF, random_bytes(300, 11), 0};
  scratch_dir dir;
  const std::string input = write_input(dir, tzx_image_of({block}));
  const std::optional<timed_tape> tape = tape_of(input, "tzx", csw_form, dir);
  ASSERT_TRUE(tape);
  for (const bool same : {true, false}) {
    SCOPED_TRACE(same ? "memory holds the block" : "memory differs at byte 150");
    emulated_spectrum spectrum(loader, *tape);
    std::copy(block.payload.begin(), block.payload.end(), spectrum.ram().begin() + screen);
    if (!same) spectrum.ram()[screen + 150] ^= 0x40;
    const std::vector<std::uint8_t> memory_before = spectrum.ram();
    const load_result result = spectrum.call_load(
        {screen, static_cast<std::uint16_t>(block.payload.size()), block.flag, false},
        static_cast<std::uint64_t>(frame_end(tape->blocks[0], block.payload.size()) +
                                   after_frame_tstates));
    ASSERT_TRUE(result.returned);
    EXPECT_EQ(result.carry, same);
    EXPECT_TRUE(result.stores.empty());
    EXPECT_TRUE(std::equal(memory_before.begin(), memory_before.begin() + loader_memory_from,
                           spectrum.ram().begin()));
  }
}

// --- Block 0x19's data blocks ------------------------------------------------------

// A data block's 0x19 pilot is 8000 pulses of one cell, as long as its sync
// and the cell after it, and the flag's first bits (1010 for flag 0xFF) go on
// alternating: from the pilot's first edge the levels all last one cell, and
// nothing on the tape marks where the pilot ends. The loader places the frame
// by the flag it is asked for, as a receiver finds a frame by its
// start-of-frame delimiter: every data flag but $AD loads so, one block each
// on a tape of them all, and asked for another flag the block gives carry
// clear, as any wrong flag does.
TEST(Block0x19, DataBlocksArePlacedByTheFlagAskedFor) {
  std::vector<decoded_block> blocks;
  for (unsigned flag = 0x80; flag <= 0xFF; ++flag)
    if (flag != 0xAD) blocks.push_back({static_cast<std::uint8_t>(flag), random_bytes(3, flag), 0});
  scratch_dir dir;
  const std::optional<timed_tape> tape =
      tape_of(write_input(dir, tzx_image_of(blocks)), "tzx", tzxgen_form, dir);
  ASSERT_TRUE(tape);

  // The evidence, from the tape: from the first pilot's first edge the levels
  // all last one cell until the flag's word holds two equal bits.
  std::size_t one_cell_levels = 0;
  for (std::size_t i = 1; i < tape->edges.size(); ++i) {
    if (tape->edges[i] - tape->edges[i - 1] != generalized_cell_tstates) break;
    ++one_cell_levels;
  }
  EXPECT_EQ(one_cell_levels, 8000u + 1) << "pilot and sync; the cell after it and the first "
                                           "bit of flag 0x80's word make two cells of 0";

  load_totals totals;
  expect_every_block_loads(*tape, blocks, before_block::catch_pilot_end, &totals);
  report("block 0x19, every data flag but $AD", totals);

  for (const std::size_t b : {0u, 40u, 126u}) {
    SCOPED_TRACE(testing::Message() << "block " << b << " asked for with another flag");
    emulated_spectrum spectrum(loader, *tape);
    spectrum.idle_until(tape->blocks[b].sync_end - 0.15 * tstates_per_second);
    const decoded_block& block = blocks[b];
    const load_result result = spectrum.call_load(
        {screen, static_cast<std::uint16_t>(block.payload.size()),
         static_cast<std::uint8_t>(block.flag ^ 0x11), true},
        static_cast<std::uint64_t>(frame_end(tape->blocks[b], block.payload.size()) +
                                   after_frame_tstates - spectrum.now()));
    ASSERT_TRUE(result.returned);
    EXPECT_FALSE(result.carry);
    EXPECT_TRUE(result.stores.empty());
  }
}

// Flag $AD's word, 1010101010, alternates to its end like the pilot before
// it: no run of two cells places it. Such a block gives carry clear at once
// once its pilot is found, and is never taken for another; in the pulse
// forms, whose pilot pulses last two cells, it loads.
TEST(Block0x19, TheFlagWhoseWordOnlyAlternatesGivesCarryClear) {
  const std::vector<decoded_block> blocks = {{0xAD, random_bytes(40, 16), 0}};
  scratch_dir dir;
  const std::string input = write_input(dir, tzx_image_of(blocks));
  const std::optional<timed_tape> tape = tape_of(input, "tzx", tzxgen_form, dir);
  ASSERT_TRUE(tape);
  emulated_spectrum spectrum(loader, *tape);
  spectrum.idle_until(tape->blocks[0].sync_end - half_second);
  const load_result result =
      spectrum.call_load({screen, 40, 0xAD, true}, static_cast<std::uint64_t>(half_second));
  ASSERT_TRUE(result.returned) << "it returned before the block's sync";
  EXPECT_FALSE(result.carry);
  EXPECT_TRUE(result.stores.empty());

  const std::optional<timed_tape> pulses = tape_of(input, "tzx", csw_form, dir);
  ASSERT_TRUE(pulses);
  load_totals totals;
  expect_every_block_loads(*pulses, blocks, before_block::skip_pilot, &totals);
}

// --- The end of a tape ------------------------------------------------------------

// How players end a file: holding the level of its last pulse; as Fuse does,
// stopping at the start of the last pulse and, its loader detection seeing
// the loader still reading, playing the tape again from its start some 900
// T-states later; and, for a WAV, playing silence after the last sample,
// which a Spectrum may read at either level.
struct tape_end {
  const char* what;
  timed_tape (*play)(const timed_tape&);
  bool (*plays)(const output_form&);
};
constexpr tape_end tape_ends[] = {
    {"the last level held", [](const timed_tape& t) { return t; },
     [](const output_form&) { return true; }},
    {"stopped at the last pulse and played again 900 T later, as Fuse does",
     [](const timed_tape& t) { return stopped_and_replayed(t, 900); },
     [](const output_form& form) { return form.fuse_plays; }},
    {"silence read high after the last sample",
     [](const timed_tape& t) { return with_level_after_end(t, true); },
     [](const output_form& form) { return &form == &wav_form; }},
    {"silence read low after the last sample",
     [](const timed_tape& t) { return with_level_after_end(t, false); },
     [](const output_form& form) { return &form == &wav_form; }},
};

// A frame ends in a run of one, two or three 0-bits or of 1-bits (a final run
// of one or two 0-bits has no pulse of its own, which something after it must
// carry), at the end of a tape with and without a pause, before a block
// copied into TZX outputs, before a pause block and before another data
// block; a raw input too. Each loads in every kind, however the tape ends.
TEST(LoaderPlayback, LoadsTheLastBlockHoweverItsFrameEndsAndWhateverFollows) {
  const line_run final_runs[] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}};
  struct follower {
    const char* what;
    std::uint16_t pause_ms;  // the block's own
    std::vector<byte_vector> blocks;
    std::vector<decoded_block> data_blocks;
  };
  const follower followers[] = {
      {"the end of the tape", 0, {}, {}},
      {"a pause of 1000 ms and the end of the tape", 1000, {}, {}},
      {"a text block", 0, {tzx_block(0x30, hex("02 6F 6B"))}, {}},
      {"a pause block", 0, {tzx_block(0x20, hex("F4 01"))}, {}},
      {"another block", 0, {data_block(0, 0x00, {1, 2})}, {{0x00, {1, 2}, 0}}},
  };
  scratch_dir dir;
  load_totals totals;
  for (const line_run& final_run : final_runs) {
    const byte_vector payload = payload_ending_in(0xFF, final_run);
    struct input {
      std::string what;
      const char* from;
      byte_vector file;
      std::vector<decoded_block> blocks;
    };
    std::vector<input> inputs = {{"a raw input", "bin", payload, {{0xFF, payload, 0}}}};
    for (const follower& f : followers) {
      std::vector<byte_vector> parts = {data_block(f.pause_ms, 0xFF, payload)};
      parts.insert(parts.end(), f.blocks.begin(), f.blocks.end());
      std::vector<decoded_block> blocks = {{0xFF, payload, f.pause_ms}};
      blocks.insert(blocks.end(), f.data_blocks.begin(), f.data_blocks.end());
      inputs.push_back({std::string("before ") + f.what, "tape", tzx_image(parts), blocks});
    }
    for (const input& in : inputs) {
      const std::string path = write_input(dir, in.file);
      for (const output_form& form : output_forms) {
        const std::optional<timed_tape> tape = tape_of(path, in.from, form, dir);
        if (!tape) continue;
        for (const tape_end& end : tape_ends) {
          if (!end.plays(form)) continue;
          SCOPED_TRACE(testing::Message()
                       << "a frame ending in " << final_run.cells << " " << final_run.bit
                       << "-bits, " << in.what << ", " << form.name << ", " << end.what);
          expect_every_block_loads(end.play(*tape), in.blocks, before_block::catch_pilot_end,
                                   &totals);
          if (HasFatalFailure()) return;
        }
      }
    }
  }
  report("the ends of tapes", totals);
}

// --- Timing --------------------------------------------------------------------------

// Between two reads of the EAR bit in the frame the loader spends one pass of
// its sampling loop, or one of the paths its source names with their
// T-states; the longest, LONGEST_T, must leave it sampling again before the
// shortest run of a tape with jittered edges can end. At every read B holds
// the time since the last edge in loops, which is what each path's B0 is for.
TEST(LoaderTiming, EveryPauseBetweenTwoSamplesIsOneTheSourceCounts) {
  const std::vector<std::string> paths = {"DATA_FIRST_T", "RUN_T",     "FLAG_T",      "PAYLOAD_T",
                                          "LAST_BYTE_T",  "CHECK_A_T", "PRE_FIRST_T", "PRE_ONE_T"};
  std::map<std::uint32_t, std::string> named = {
      {static_cast<std::uint32_t>(loader.symbol("LOOP_T")), "LOOP_T"}};
  for (const std::string& path : paths)
    named[static_cast<std::uint32_t>(loader.symbol(path))] += " " + path;
  const auto longest = static_cast<std::uint32_t>(loader.symbol("LONGEST_T"));

  scratch_dir dir;
  // Every place in the frame, and for block 0x19 the pilot of each kind.
  const std::vector<decoded_block> blocks = {{0x00, random_bytes(300, 13), 0},
                                             {0xFF, random_bytes(300, 14), 1000}};
  const std::string input = write_input(dir, tzx_image_of(blocks));
  for (const output_form& form : {csw_form, tzxgen_form}) {
    SCOPED_TRACE(form.name);
    const std::optional<timed_tape> tape = tape_of(input, "tzx", form, dir);
    ASSERT_TRUE(tape);
    emulated_spectrum spectrum(loader, *tape);
    load_totals totals;
    for (std::size_t b = 0; b < blocks.size(); ++b)
      expect_loads(&spectrum, *tape, blocks, b, before_block::skip_pilot, &totals);
    ASSERT_GT(totals.bytes, 0u);
    std::uint32_t most = 0;
    for (const auto& [tstates, count] : spectrum.data_sample_gaps()) {
      EXPECT_TRUE(named.count(tstates)) << tstates << " T between two samples, " << count
                                        << " times: no path of the source takes that long";
      most = std::max(most, tstates);
      std::printf("%s: %4u T between two samples, %6zu times:%s\n", form.name, tstates, count,
                  named.count(tstates) ? named[tstates].c_str() : " ?");
    }
    EXPECT_EQ(most, longest);
    EXPECT_GT(spectrum.data_loop_counts_checked(), 0u);
    EXPECT_EQ(spectrum.data_loop_count_errors(), 0u)
        << "reads at which B was not the loops since the last edge";
  }
  const double shortest_run = pulse_form_cell_tstates - 2 * 110;
  EXPECT_LT(longest, shortest_run);
  std::printf(
      "longest: %u T; a cell: %.0f T (pulse forms), %.0f T (block 0x19): %.0f T to spare "
      "at the tape's own speed\n",
      longest, pulse_form_cell_tstates, generalized_cell_tstates,
      pulse_form_cell_tstates - longest);
}

// --- From BASIC ----------------------------------------------------------------------

// The README's BASIC program: USR 63491 with a header's address (32768),
// length (17) and flag (0) POKEd into ARGUMENTS, then again with the CODE
// block's address and length read from that header, and flag 255.
TEST(LoaderBasic, UsrLoadsAHeaderThenTheCodeBlockItDescribes) {
  const byte_vector code = random_bytes(500, 15);
  constexpr std::uint16_t code_at = 0x9000;
  // A CODE header: type 3, a ten-character name, length, address, 32768.
  const byte_vector header =
      concat({hex("03"), byte_vector{'s', 'c', 'r', 'e', 'e', 'n', ' ', ' ', ' ', ' '},
              hex("F4 01 00 90 00 80")});
  const std::vector<decoded_block> blocks = {{0x00, header, 1000}, {0xFF, code, 0}};
  scratch_dir dir;
  const std::string input = write_input(dir, tzx_image_of(blocks));
  const std::optional<timed_tape> tape = tape_of(input, "tzx", csw_form, dir);
  ASSERT_TRUE(tape);
  emulated_spectrum spectrum(loader, *tape);
  constexpr std::uint16_t header_at = 32768;
  const auto loaded_header = spectrum.call_usr(
      {header_at, 17, 0x00, true},
      static_cast<std::uint64_t>(frame_end(tape->blocks[0], 17) + after_frame_tstates));
  ASSERT_EQ(loaded_header, std::optional<std::uint16_t>(1));
  const std::vector<std::uint8_t>& memory = spectrum.ram();
  EXPECT_TRUE(std::equal(header.begin(), header.end(), memory.begin() + header_at));
  // LET a=PEEK 32781+256*PEEK 32782: LET l=PEEK 32779+256*PEEK 32780
  const auto address = static_cast<std::uint16_t>(memory[32781] + 256 * memory[32782]);
  const auto length = static_cast<std::uint16_t>(memory[32779] + 256 * memory[32780]);
  ASSERT_EQ(address, code_at);
  ASSERT_EQ(length, code.size());
  const auto loaded_code =
      spectrum.call_usr({address, length, 0xFF, true},
                        static_cast<std::uint64_t>(frame_end(tape->blocks[1], length) +
                                                   after_frame_tstates - spectrum.now()));
  ASSERT_EQ(loaded_code, std::optional<std::uint16_t>(1));
  EXPECT_TRUE(std::equal(code.begin(), code.end(), memory.begin() + code_at));
}

// USR 63491 gives 1 for a block that loaded, 0 for one that did not, and 2
// when SPACE (BREAK) stopped it, in the frame or while it looked for a pilot.
TEST(LoaderBasic, UsrTellsBreakFromALoadThatFailed) {
  const decoded_block block = {0xFF, random_bytes(200, 17), 0};
  scratch_dir dir;
  const std::optional<timed_tape> tape =
      tape_of(write_input(dir, tzx_image_of({block})), "tzx", csw_form, dir);
  ASSERT_TRUE(tape);
  const timed_tape::block_start start = tape->blocks[0];
  const double middle = start.sync_end + 1000 * start.cell_tstates;
  struct row {
    const char* what;
    timed_tape played;
    double space_at;  // -1: not pressed
    std::uint16_t result;
  };
  const row rows[] = {
      {"the block as it is", *tape, -1, 1},
      {"a line bit flipped", with_flipped_line_bit(*tape, 0, 500), -1, 0},
      {"SPACE in the frame", *tape, middle, 2},
      {"SPACE before the pilot", *tape, 0.2 * tstates_per_second, 2},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    emulated_spectrum spectrum(loader, r.played);
    if (r.space_at >= 0) spectrum.press_space_at(r.space_at);
    const auto result = spectrum.call_usr(
        {screen, static_cast<std::uint16_t>(block.payload.size()), block.flag, true},
        static_cast<std::uint64_t>(frame_end(start, block.payload.size()) + after_frame_tstates));
    EXPECT_EQ(result, std::optional<std::uint16_t>(r.result));
  }
}

// --- How far it goes ------------------------------------------------------------------

// Whether every block of `blocks` loads from `tape` (CSW), with a 48K's
// contention if `contended`, without reporting what went wrong.
bool every_block_loads(const timed_tape& tape, const std::vector<decoded_block>& blocks,
                       bool contended) {
  emulated_spectrum spectrum(loader, tape);
  if (contended) spectrum.contend_as_48k();
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    const decoded_block& block = blocks[b];
    const std::size_t length = block.payload.size();
    const std::uint16_t load_address = address_for(length);
    spectrum.idle_until(tape.blocks[b].sync_end - half_second);
    const double budget = frame_end(tape.blocks[b], length) + after_frame_tstates - spectrum.now();
    const load_result result =
        spectrum.call_load({load_address, static_cast<std::uint16_t>(length), block.flag, true},
                           static_cast<std::uint64_t>(budget));
    if (!result.returned || !result.carry || result.stores.size() != length) return false;
    for (std::size_t i = 0; i < length; ++i)
      if (result.stores[i].second != block.payload[i]) return false;
  }
  return true;
}

// The speeds and the jitter at which the sample and four random tapes, in
// `form`, stop loading, raised a step at a time, without and with a 48K's
// contention.
void find_limits(const output_form& form) {
  scratch_dir dir;
  std::vector<std::vector<decoded_block>> tape_blocks = {data_blocks_of(sample_tape())};
  for (std::uint32_t seed = 1; seed <= 4; ++seed) tape_blocks.push_back(random_blocks(seed));
  std::vector<timed_tape> tapes;
  for (const auto& blocks : tape_blocks) {
    const std::optional<timed_tape> tape =
        tape_of(write_input(dir, tzx_image_of(blocks)), "tzx", form, dir);
    ASSERT_TRUE(tape);
    tapes.push_back(*tape);
  }
  constexpr std::uint32_t jitter_seeds = 3;
  auto all_load = [&](double speed, double jitter, bool contended) {
    for (std::size_t t = 0; t < tapes.size(); ++t) {
      for (std::uint32_t seed = 1; seed <= (jitter > 0 ? jitter_seeds : 1); ++seed) {
        timed_tape played = played_at(tapes[t], speed);
        if (jitter > 0) played = with_jitter(played, jitter, seed * 100 + t);
        if (!every_block_loads(played, tape_blocks[t], contended)) return false;
      }
    }
    return true;
  };
  // The last value that still loads, stepping from `from` by `step`.
  auto last_good = [&](double from, double step, auto loads) {
    double value = from;
    while (loads(value + step)) value += step;
    return value;
  };
  for (const bool contended : {false, true}) {
    const char* machine = contended ? "a 48K's contention" : "no contention";
    const double fastest =
        last_good(1.0, 0.01, [&](double s) { return all_load(s, 0, contended); });
    const double slowest =
        last_good(1.0, -0.01, [&](double s) { return all_load(s, 0, contended); });
    std::printf("%s: loads from %.0f%% slow to %.0f%% fast, in steps of 1%%\n", machine,
                (1 - slowest) * 100, (fastest - 1) * 100);
    EXPECT_GE(fastest, 1.05);
    EXPECT_LE(slowest, 0.95);
    for (const double speed : {1.0, 1.05, 0.95}) {
      const double jitter =
          last_good(0, 5, [&](double j) { return all_load(speed, j, contended); });
      std::printf(
          "%s, %.2f times the speed: loads with every edge moved by up to %.0f T "
          "(%.2f of a cell), in steps of 5 T, %u seeds\n",
          machine, speed, jitter, jitter * speed / pulse_form_cell_tstates, jitter_seeds);
      EXPECT_GE(jitter, 110);
    }
  }
}

// A measurement, not run by default (--gtest_also_run_disabled_tests): the
// limits in the pulse form and in block 0x19, whose data blocks' pilots of
// one-cell pulses the loader finds its own way. The README gives the figures.
TEST(LoaderLimits, DISABLED_RaisesSpeedAndJitterUntilATapeFails) {
  for (const output_form& form : {csw_form, tzxgen_form}) {
    SCOPED_TRACE(form.name);
    std::printf("%s:\n", form.name);
    find_limits(form);
  }
}

}  // namespace
