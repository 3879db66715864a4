// readers/tape_input_test.cpp: `-from tape`, a TZX image with blocks besides
// its data, or a TAP file; what each kind of block becomes in each output,
// and every way such a tape can be cut short or refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>

#include "coding/little_endian.h"
#include "readers/readers.h"
#include "test_support/skips.h"
#include "test_support/streams.h"
#include "test_support/tape_images.h"

namespace {

constexpr output_kind all_kinds[] = {output_kind::csw, output_kind::tzxgen, output_kind::tzxcsw,
                                     output_kind::wav};

const char* name_of(output_kind kind) {
  constexpr const char* names[] = {"csw", "tzxgen", "tzxcsw", "wav"};
  return names[static_cast<int>(kind)];
}

bool is_tzx(output_kind kind) { return kind == output_kind::tzxgen || kind == output_kind::tzxcsw; }

stream_run read(const byte_vector& tape, output_kind kind, fault_plan in_plan = {}) {
  return run_reader(read_tape, tape, kind, in_plan);
}

// A length byte, then the characters.
byte_vector text(const std::string& s) {
  byte_vector bytes(1 + s.size(), static_cast<std::uint8_t>(s.size()));
  std::copy(s.begin(), s.end(), bytes.begin() + 1);
  return bytes;
}

const byte_vector spectrum_header = hex("03 6D 6F 72 76 61 6E 65 20 20 20 2C 01 00 80 00 80");

// A tape with a block of every kind `tape` takes, as the TZX 1.20 format
// lays each one out, and the fixed part of each (the ID not counted).
struct tape_block {
  byte_vector bytes;
  std::size_t head = 0;  // the fixed bytes after the ID, where the lengths are
};

const std::vector<tape_block>& every_kind_of_block() {
  static const std::vector<tape_block> blocks = {
      {tzx_block(0x30, text("A tape of every block")), 1},      // text description
      {tzx_block(0x21, text("demo")), 1},                       // group start
      {data_block(1000, 0x00, spectrum_header), 4},             // header
      {tzx_block(0x20, hex("F4 01")), 2},                       // pause of 500 ms
      {tzx_block(0x32, hex("05 00 01 00 02 48 69")), 2},        // archive info: title "Hi"
      {data_block(0, 0xFF, random_bytes(300, 5)), 4},           // data, no pause
      {tzx_block(0x20, hex("00 00")), 2},                       // stop the tape
      {tzx_block(0x5A, hex("58 54 61 70 65 21 1A 01 14")), 9},  // glue
      {tzx_block(0x22, {}), 0},                                 // group end
      {tzx_block(0x33, hex("02 00 00 01 00 01 01")), 1},        // hardware: 48K, 128K
      {tzx_block(0x31, hex("05 02 4F 6B")), 2},                 // message "Ok" for 5 s
      {tzx_block(0x35, concat({byte_vector(16, 'x'), hex("03 00 00 00 61 62 63")})), 20},
      {tzx_block(0x2A, hex("00 00 00 00")), 4},              // stop if 48K
      {tzx_block(0x34, hex("00 00 00 00 00 00 00 00")), 8},  // emulation info
      {tzx_block(0x40, hex("00 02 00 00 AA BB")), 4},        // a snapshot of 2 bytes
      {data_block(250, 0x42, {}), 4},                        // flag and checksum only
  };
  return blocks;
}

byte_vector every_kind_tape() {
  std::vector<byte_vector> parts;
  for (const tape_block& b : every_kind_of_block()) parts.push_back(b.bytes);
  return tzx_image(parts);
}

bool is_dropped(std::uint8_t id) { return id == 0x5A || id == 0x34 || id == 0x40; }

// The final run of the data block `block` that its pulse form leaves without
// a pulse, in samples, or 0: with no pause, block 0x18 gives it its pulse
// when the block after it is not one (a copied block, a pause block).
std::uint8_t open_run_of(const byte_vector& block) {
  const std::uint16_t pause_ms = block[1] | block[2] << 8;
  if (pause_ms != 0) return 0;
  return unsent_run_samples_of(
      frame_code_words(block[5], byte_vector(block.begin() + 6, block.end() - 1)));
}

// Block 0x18 `recording` with one more pulse of `samples`, counted in its head.
byte_vector with_pulse(byte_vector recording, std::uint8_t samples) {
  recording.push_back(samples);
  store_u32(&recording[1], load_u32(&recording[1]) + 1);
  store_u32(&recording[11], load_u32(&recording[11]) + 1);
  return recording;
}

// What one block of the tape becomes in an output of `kind`, the block before
// it written: a data block as `-from tzx` writes it; a pause as a pause; a
// block without a signal copied into a TZX output. A WAV's levels run on from
// block to block, so it has no such pieces; it is checked whole against the
// CSW form.
byte_vector piece_of(const byte_vector& block, output_kind kind) {
  const std::uint8_t id = block[0];
  if (id == 0x10) return run_reader(read_tzx, tzx_image({block}), kind).output;
  if (is_dropped(id)) return {};
  if (is_tzx(kind)) return block;
  if (id != 0x20) return {};
  const unsigned pause_ms = block[1] | block[2] << 8;
  if (pause_ms == 0) return {};
  EXPECT_EQ(pause_ms, 500u) << "the long pulse below is 500 ms";
  return hex("00 22 56 00 00");  // 22050 samples
}

TEST(ReadTape, PutsEveryBlockWhereItsOutputHasAPlaceForIt) {
  const byte_vector tape = every_kind_tape();
  // The data block of no pause ends in 0-bits that no pulse carries, and a
  // pause block comes next.
  const std::vector<tape_block>& blocks = every_kind_of_block();
  ASSERT_NE(open_run_of(blocks[5].bytes), 0);
  ASSERT_EQ(blocks[6].bytes[0], 0x20);
  for (output_kind kind : {output_kind::csw, output_kind::tzxgen, output_kind::tzxcsw}) {
    SCOPED_TRACE(name_of(kind));
    const stream_run run = read(tape, kind);
    ASSERT_EQ(run.status, 0) << run.printed.err;
    EXPECT_EQ(run.printed.out + run.printed.err, "");
    byte_vector expected;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      byte_vector piece = piece_of(blocks[i].bytes, kind);
      if (kind == output_kind::tzxcsw && i == 5)
        piece = with_pulse(piece, open_run_of(blocks[5].bytes));
      expected = concat({expected, piece});
    }
    EXPECT_EQ(run.output, expected);
  }
  // The WAV holds the CSW form's pulses, the pauses among them, as samples.
  const stream_run csw = convert_in_memory(tape, input_kind::tape, output_kind::csw);
  const stream_run wav = convert_in_memory(tape, input_kind::tape, output_kind::wav);
  ASSERT_EQ(wav.status, 0) << wav.printed.err;
  EXPECT_EQ(wav.output, wav_file_of_csw(csw.output));
}

TEST(ReadTape, ChecksATzxHeaderAsTzxDoes) {
  struct row {
    const char* why;
    byte_vector image;
    int status;
    const char* message;
  };
  const row rows[] = {
      {"the signature and no version", hex("5A 58 54 61 70 65 21 1A"), 1,
       "Unexpected end of input file\n"},
      {"no minor version", hex("5A 58 54 61 70 65 21 1A 01"), 1, "Unexpected end of input file\n"},
      {"major version 2", tzx_header(2, 0), 1, "Input file format error\n"},
      {"minor version 0", tzx_header(1, 0), 0, ""},
  };
  for (const row& r : rows) {
    for (output_kind kind : all_kinds) {
      SCOPED_TRACE(testing::Message() << r.why << ", " << name_of(kind));
      const stream_run run = read(r.image, kind);
      EXPECT_EQ(run.status, r.status);
      EXPECT_EQ(run.printed.err, r.message);
      EXPECT_EQ(run.output, byte_vector{});
    }
  }
}

// Blocks with a signal of their own (turbo and pure data, recordings, tones,
// loops and jumps) belong to the tape's own loader: refused as `tzx` refuses
// them, the blocks before them kept.
TEST(ReadTape, RefusesEveryBlockWithASignalOfItsOwn) {
  const std::vector<byte_vector> before = {tzx_block(0x30, text("ok")),
                                           data_block(1000, 0x00, spectrum_header)};
  for (std::uint8_t id : {0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x18, 0x19, 0x23, 0x24, 0x25, 0x26,
                          0x27, 0x28, 0x2B, 0x4B, 0x00, 0xFF}) {
    for (output_kind kind : all_kinds) {
      SCOPED_TRACE(testing::Message()
                   << "block 0x" << std::hex << int{id} << ", " << name_of(kind));
      const stream_run good = read(tzx_image(before), kind);
      const byte_vector tape = concat(
          {tzx_image(before), tzx_block(id, hex("00 00 00 00")), data_block(0, 0xFF, {1, 2, 3})});
      const stream_run run = read(tape, kind);
      EXPECT_EQ(run.status, 1);
      char message[80];
      std::snprintf(message, sizeof message,
                    "Unsupported block type 0x%02X. Only standard data blocks are supported\n", id);
      EXPECT_EQ(run.printed.err, message);
      EXPECT_EQ(run.output, good.output);
    }
  }
}

// The bytes a block other than 0x10 puts in an output of `kind`.
std::size_t size_of_other(const byte_vector& block, output_kind kind) {
  const std::uint8_t id = block[0];
  if (is_dropped(id)) return 0;
  if (is_tzx(kind)) return block.size();
  const std::size_t pause_ms = id == 0x20 ? (block[1] | block[2] << 8) : 0;
  if (pause_ms == 0) return 0;
  return kind == output_kind::csw ? 5 : pause_ms * 44100 / 1000;  // a long pulse, or samples
}

// How much of the whole output a reading of the first `cut` bytes of the
// tape writes: every block read whole, and of the block cut short, as much
// as its form writes before the missing byte (a data block as the cut model
// of `-from tzx` has it; of a block without a signal, in a TZX output, its ID
// and fixed part once they are read whole, then every byte read after them).
// In block 0x18 a data block of no pause whose final run has no pulse gets
// it once the head of a block copied after it has been read.
output_after_cut tape_after_cut(output_kind kind, std::size_t cut) {
  output_after_cut result;
  std::size_t at = 10;
  if (cut < at) return result;
  for (const tape_block& b : every_kind_of_block()) {
    const std::size_t end = at + b.bytes.size();
    const std::size_t read = std::min(cut, end) - at;
    const std::uint8_t id = b.bytes[0];
    const bool head_read = read >= 1 + b.head;
    if (id != 0x10 && !is_dropped(id) && is_tzx(kind) && head_read && result.open_run_block_at) {
      result.size += 1;
      result.open_run_block_at.reset();
    }
    if (id == 0x10) {
      const output_after_cut data =
          expected_output_after_cut(kind, tzx_image({b.bytes}), 10 + read);
      if (data.unfinished_block_at) result.unfinished_block_at = result.size;
      const bool frame_whole = data.size > 0 && !data.unfinished_block_at;
      if (kind == output_kind::tzxcsw && frame_whole && open_run_of(b.bytes) != 0)
        result.open_run_block_at = result.size;
      else
        result.open_run_block_at.reset();
      result.size += data.size;
    } else if (cut >= end) {
      result.size += size_of_other(b.bytes, kind);
    } else if (is_tzx(kind) && id != 0x20 && !is_dropped(id) && head_read) {
      result.size += read;
    }
    if (cut < end) break;
    at = end;
  }
  return result;
}

// Cut before its eighth byte the tape is no TZX image but a TAP file: "ZX"
// is the length of a block of 22618 bytes, 'T' its flag, then its payload cut
// short. That is what `tzx` makes of the same block with the same cut.
stream_run read_as_tap_cut_short(const byte_vector& tape, std::size_t cut, output_kind kind) {
  byte_vector payload(tape.begin() + 3, tape.begin() + 8);
  payload.resize(22618 - 2);
  const byte_vector as_tzx = tzx_image({data_block(1000, 'T', payload)});
  const std::size_t tap_to_tzx = 13;  // TAP byte i is TZX byte i + 13: header, ID, pause
  return run_reader(read_tzx, byte_vector(as_tzx.begin(), as_tzx.begin() + cut + tap_to_tzx), kind);
}

TEST(ReadTape, EndsCleanlyOnlyAtBlockBoundaries) {
  const byte_vector tape = every_kind_tape();
  std::set<std::size_t> boundaries = {0, 10};  // an empty file is an empty TAP
  std::size_t at = 10;
  for (const tape_block& b : every_kind_of_block()) boundaries.insert(at += b.bytes.size());
  for (output_kind kind : all_kinds) {
    const stream_run whole = read(tape, kind);
    ASSERT_EQ(whole.status, 0);
    ASSERT_EQ(whole.output.size(), tape_after_cut(kind, tape.size()).size);
    for (std::size_t cut = 1; cut < tape.size(); ++cut) {
      SCOPED_TRACE(testing::Message() << name_of(kind) << ", cut at " << cut);
      const stream_run run = read(byte_vector(tape.begin(), tape.begin() + cut), kind);
      const bool boundary = boundaries.count(cut) != 0;
      ASSERT_EQ(run.status, boundary ? 0 : 1);
      ASSERT_EQ(run.printed.err, boundary ? "" : "Unexpected end of input file\n");
      if (cut < 8) {
        ASSERT_EQ(run.output, read_as_tap_cut_short(tape, cut, kind).output);
        continue;
      }
      const output_after_cut expected = tape_after_cut(kind, cut);
      ASSERT_EQ(run.output.size(), expected.size);
      byte_vector start(whole.output.begin(), whole.output.begin() + expected.size);
      if (kind == output_kind::tzxcsw && expected.unfinished_block_at) {
        std::fill_n(start.begin() + *expected.unfinished_block_at + 1, 4, 0);   // length
        std::fill_n(start.begin() + *expected.unfinished_block_at + 11, 4, 0);  // pulse count
      }
      if (expected.open_run_block_at) {
        for (std::size_t field : {1u, 11u}) {  // length, pulse count
          byte_vector::iterator count = start.begin() + *expected.open_run_block_at + field;
          store_u32(&*count, load_u32(&*count) - 1);
        }
      }
      ASSERT_EQ(run.output, start);
    }
  }
}

// --- TAP ---------------------------------------------------------------------

const std::vector<decoded_block> tap_blocks = {
    {0x00, spectrum_header, 1000},
    {0xFF, random_bytes(200, 9), 1000},
    {0x42, {}, 1000},
};

TEST(ReadTape, ReadsATapAsTzxReadsTheSameBlocksWithPausesOf1000Ms) {
  const byte_vector tap = tap_image(tap_blocks);
  // Zero lengths hold nothing and are skipped, as between blocks and at the
  // end of many TAP files.
  const byte_vector padded =
      concat({tap_image({tap_blocks[0]}), hex("00 00"), tap_image({tap_blocks[1], tap_blocks[2]}),
              hex("00 00 00 00")});
  for (output_kind kind : all_kinds) {
    SCOPED_TRACE(name_of(kind));
    const stream_run as_tzx = run_reader(read_tzx, tzx_image_of(tap_blocks), kind);
    ASSERT_EQ(as_tzx.status, 0);
    for (const byte_vector& file : {tap, padded}) {
      const stream_run run = read(file, kind);
      ASSERT_EQ(run.status, 0) << run.printed.err;
      EXPECT_EQ(run.printed.out + run.printed.err, "");
      EXPECT_EQ(run.output, as_tzx.output);
    }
  }
}

TEST(ReadTape, RefusesATapBlockOfOneByteAndATapCutShort) {
  const byte_vector first = tap_image({tap_blocks[0]});
  const byte_vector tap = concat({first, hex("01 00 FF"), tap_image({tap_blocks[1]})});
  const stream_run good = read(first, output_kind::csw);
  const stream_run run = read(tap, output_kind::csw);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.printed.err, "Data blocks of length <2 are not supported\n");
  EXPECT_EQ(run.output, good.output) << "the block before stays";

  const byte_vector whole = tap_image(tap_blocks);
  std::set<std::size_t> boundaries = {0};
  std::size_t at = 0;
  for (const decoded_block& b : tap_blocks) boundaries.insert(at += 2 + 2 + b.payload.size());
  for (std::size_t cut = 0; cut < whole.size(); ++cut) {
    SCOPED_TRACE(testing::Message() << "cut at " << cut);
    const stream_run cut_run =
        read(byte_vector(whole.begin(), whole.begin() + cut), output_kind::tzxgen);
    const bool boundary = boundaries.count(cut) != 0;
    ASSERT_EQ(cut_run.status, boundary ? 0 : 1);
    ASSERT_EQ(cut_run.printed.err, boundary ? "" : "Unexpected end of input file\n");
  }
}

// A TAP whose first block is 0x..5A bytes long starts with 'Z', as a TZX
// does: it is told apart by the whole signature, and read again from its
// start, which an input that cannot be sought does not allow.
// A TAP whose first block's length ends in 0x5A starts as a TZX image does:
// the bytes read to tell the two apart are the TAP's own, and it is read on
// from there, from an input that cannot be sought too.
TEST(ReadTape, ReadsATapThatStartsLikeATzx) {
  struct row {
    const char* why;
    decoded_block block;
  };
  // "ZXTape!" and then not 0x1A: five payload bytes read before the TAP is known
  byte_vector like_tzx = {'a', 'p', 'e', '!', 0x00};
  like_tzx.resize(22618 - 2, 0x55);
  byte_vector like_zxt = {'b'};  // "ZXT", then not 'a'
  like_zxt.resize(22618 - 2, 0x66);
  const row rows[] = {
      {"a first block of 90 bytes", {0xFF, random_bytes(88, 4), 1000}},
      {"a first block of 22618 bytes, flag 'T'", {'T', like_tzx, 1000}},
      {"a first block of 22618 bytes, flag 'T', then 'b'", {'T', like_zxt, 1000}},
      {"a first block of 22618 bytes, flag 'U'", {'U', random_bytes(22616, 5), 1000}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.why);
    const byte_vector tap = tap_image({r.block, tap_blocks[1]});
    ASSERT_EQ(tap[0], 'Z');
    const byte_vector as_tzx =
        run_reader(read_tzx, tzx_image_of({r.block, tap_blocks[1]}), output_kind::tzxgen).output;
    const stream_run run = read(tap, output_kind::tzxgen);
    ASSERT_EQ(run.status, 0) << run.printed.err;
    EXPECT_EQ(run.output, as_tzx);
    if (!fault_streams_available) continue;
    const stream_run unseekable = read(tap, output_kind::tzxgen, {.seeks = 0});
    EXPECT_EQ(unseekable.status, 0) << unseekable.printed.err;
    EXPECT_EQ(unseekable.output, as_tzx);
  }
}

// A read error where a block could start is reported, not taken for the end
// of the tape; inside a copied block, the bytes read before it are kept.
TEST(ReadTape, ReportsAReadErrorAndKeepsWhatWasReadBeforeIt) {
  SKIP_WITHOUT_FAULT_STREAMS();
  const byte_vector tzx_first = tzx_image({tzx_block(0x30, text("a")), data_block(0, 0xFF, {7})});
  const byte_vector tap_first = tap_image({tap_blocks[0]});
  const byte_vector long_text = tzx_block(0x30, text("a long text"));
  struct row {
    const char* why;
    byte_vector tape;
    std::size_t readable;  // bytes before the read error
    byte_vector output;
  };
  const row rows[] = {
      {"TZX, at a block", concat({tzx_first, data_block(0, 0xFF, {8})}), tzx_first.size(),
       read(tzx_first, output_kind::tzxcsw).output},
      {"TAP, at a block", tap_image(tap_blocks), tap_first.size(),
       read(tap_first, output_kind::tzxcsw).output},
      {"TZX, inside a text: its ID, its length and four letters kept",
       concat({tzx_first, long_text}), tzx_first.size() + 6,
       concat({read(tzx_first, output_kind::tzxcsw).output,
               byte_vector(long_text.begin(), long_text.begin() + 6)})},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.why);
    const stream_run run = read(r.tape, output_kind::tzxcsw, {.read_bytes = r.readable});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.printed.err, "Input file read error: Input/output error\n");
    EXPECT_EQ(run.output, r.output);
  }
}

}  // namespace
