// writers/generalized_block.cpp: a block as a TZX generalized data block, ID 0x19.
//
// n is the payload length; the frame has 10 * (n + 3) line bits, packed into
// DS = ceil(10 * (n + 3) / 8) bytes.
//   0   1   0x19
//   1   4   length of everything after this field: DS + 44
//   5   2   pause after the block, ms
//   7   4   TOTP, entries in the pilot-and-sync stream: 3
//   11  1   NPP, pulses per pilot symbol: 2
//   12  1   ASP, pilot symbols: 3
//   13  4   TOTD, data symbols: 10 * (n + 3)
//   17  1   NPD, pulses per data symbol: 1
//   18  1   ASD, data symbols: 2
//   19  15  pilot symbols: 0 is one 1750-T pulse, 1 is two 875-T pulses, 2 is
//           one 875-T pulse at the low level
//   34  9   pilot-and-sync stream: symbol 2 once, the pilot, symbol 1 once as
//           the sync
//   43  6   data symbols: 0 holds the level low, 1 high, for one 875-T cell
//   49  DS  the line bits, one symbol each, most significant bit first
// Lengths are T-states of the 3.5 MHz clock; 875 T is one bit cell (250 us).
// The whole length is known in advance, so the block is written straight through.
//
// The data symbols set absolute levels, 1-bits high, while the pilot and sync
// pulses only toggle the level they find. A loader takes the sync's level as
// that of the 1-bits, so the sync must play high whatever the block before
// left: after a pause of 0 that is its last line bit, and players differ on
// the level a pause ends at (TZX says low; libspectrum, and so Fuse, plays the
// pause at the level opposite to the last bit and leaves it there). Symbol 2
// sets the level low before the pilot; the pilot's even number of pulses
// then ends low, and the sync plays high. After a low level, symbol 2 makes no
// edge and only lengthens the silence by one cell.
#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#include <span>

#include "coding/block_frame.h"
#include "coding/encoder_8b10b.h"
#include "coding/line_buffer.h"
#include "coding/little_endian.h"
#include "io/byte_io.h"
#include "writers/block_writers.h"

namespace {

// Each symbol: a flag byte (0: the pulse starts with an edge; 2: the level is
// forced low) and two pulse lengths, a 0 ending the symbol early.
constexpr std::array<std::uint8_t, 15> pilot_symbols = {
    0x00, 0xD6, 0x06, 0x00, 0x00,  // 0: 1750, -
    0x00, 0x6B, 0x03, 0x6B, 0x03,  // 1: 875, 875
    0x02, 0x6B, 0x03, 0x00, 0x00,  // 2: 875 low, -
};

// Symbol 2 once sets the level. Then symbol 0 ten thousand times is the 5 s
// pilot of a header block (flag bit 7 clear), symbol 1 four thousand times the
// 2 s pilot of a data block. Both end with symbol 1 once: a sync cell and one
// cell at the opposite level, the shape the pulse form has before its first
// code word. (A repeat count of 0 would be played by many players as 65536
// repeats, half a minute of tone.)
constexpr std::array<std::uint8_t, 9> header_pilot_stream = {0x02, 0x01, 0x00, 0x00, 0x10,
                                                             0x27, 0x01, 0x01, 0x00};
constexpr std::array<std::uint8_t, 9> data_pilot_stream = {0x02, 0x01, 0x00, 0x01, 0xA0,
                                                           0x0F, 0x01, 0x01, 0x00};

// Flag 2 forces the level low, 3 forces it high; one 875-T pulse each.
constexpr std::array<std::uint8_t, 6> data_symbols = {0x02, 0x6B, 0x03, 0x03, 0x6B, 0x03};

// The line bytes collect in a line buffer, whose room is checked once every
// this many characters. A group's 64 words make 80 bytes, five at a time (the
// at most 30 bits gathered before it do not make a seventeenth five), and the
// eight-byte store that makes the last five reaches three bytes past them.
constexpr unsigned characters_per_group = 64;
constexpr std::size_t most_bytes_per_group = characters_per_group * 10 / 8 + 3;

// The five low bytes of `v`, the most significant first: the order of the
// bits on the line. Eight bytes are stored, as one; the three after the five
// are for the next to write over.
inline void store_five_msb_first(std::uint8_t* p, std::uint64_t v) {
  if constexpr (std::endian::native == std::endian::little) {
    // The bytes in the other order, which compilers make one instruction,
    // then the five wanted first.
    v = (v & 0x00000000FFFFFFFFu) << 32 | v >> 32;
    v = (v & 0x0000FFFF0000FFFFu) << 16 | (v >> 16 & 0x0000FFFF0000FFFFu);
    v = (v & 0x00FF00FF00FF00FFu) << 8 | (v >> 8 & 0x00FF00FF00FF00FFu);
    v >>= 24;
  } else {
    v <<= 24;
  }
  std::memcpy(p, &v, sizeof v);
}

// The code word of each character under each disparity, from the encoder's
// table, indexed by disparity * 256 + character, and whether the character
// flips the disparity (256) or not (0), the same under either disparity
// (proved below). So the disparity before a character is worked out from the
// one before the last with an XOR, not from the last table entry read: the
// loop waits for no load from one character to the next. Two arrays of one
// object, so that one base register reaches both; 64 bits wide, so that the
// OR and the XOR take them straight from memory.
struct coded_characters {
  std::array<std::uint64_t, 512> words;
  std::array<std::uint64_t, 256> flips;
};
constexpr coded_characters coded = [] {
  coded_characters table{};
  for (unsigned disparity = 0; disparity < 2; ++disparity) {
    for (unsigned character = 0; character < 256; ++character) {
      const std::uint16_t entry = code_table[character * 2 + disparity];
      table.words[disparity * 256 + character] = entry & 0x3FFu;
      table.flips[character] = ((entry >> 15) ^ disparity) * 256u;
    }
  }
  return table;
}();
static_assert(std::all_of(coded.flips.begin(), coded.flips.end(),
                          [](std::uint64_t flip) { return flip == 0 || flip == 256; }));
constexpr bool flips_alike_under_either_disparity() {
  for (unsigned character = 0; character < 256; ++character)
    if ((code_table[character * 2] >> 15) != ((code_table[character * 2 + 1] >> 15) ^ 1u))
      return false;
  return true;
}
static_assert(flips_alike_under_either_disparity());

// The frame's line bits, after the block's fields, through a line buffer of
// `space`. A function of its own, apart from the fields, as in
// pulse_stream.cpp.
[[nodiscard, gnu::flatten]] int write_line_bits(line_space& space, payload_source& payload,
                                                std::FILE* out, std::uint16_t payload_length,
                                                std::uint8_t flag) {
  // The state stays in locals; see pulse_stream.cpp. Code words gather in a
  // 64-bit accumulator, the newest in its low bits, and a 1 that marks how
  // many: it starts at bit 23 and moves up ten bits a word, so that four
  // words, 40 bits, take it to bit 63, the sign of the accumulator, which the
  // OR that adds the fourth word sets, with no comparison. Then the 40 bits go
  // into the buffer at once, as eight bytes of which the last three are
  // written over by the next five.
  constexpr unsigned mark_start = 23;
  constexpr std::uint64_t no_words = std::uint64_t{1} << mark_start;
  line_buffer<most_bytes_per_group> buffer(space.line());
  std::uint8_t* p = buffer.start();
  std::uint64_t gathered = no_words;
  std::uint64_t row = 0;  // RD-
  auto write_out = [&](const std::uint8_t* bytes, std::size_t size) {
    return write_bytes(out, std::span(bytes, size));
  };
  auto write_buffer = [&] { return buffer.hand_on(&p, write_out); };
  // The whole bytes of the one to three words gathered since the last five
  // bytes; returns how many bits are left over.
  auto store_gathered = [&] {
    const unsigned bits = static_cast<unsigned>(std::bit_width(gathered)) - 1 - mark_start;
    store_five_msb_first(p, gathered << (40 - bits));
    p += bits / 8;
    return bits % 8;
  };
  const int rc = walk_block_frame<characters_per_group>(
      payload, payload_length, flag,
      [&](std::uint8_t character) {
        gathered = gathered << 10 | coded.words[row + character];
        row ^= coded.flips[character];
        if (static_cast<std::int64_t>(gathered) >= 0) return status_ok;
        store_five_msb_first(p, gathered);
        p += 5;
        gathered = no_words;
        return status_ok;
      },
      // Before a missing byte is reported: every whole byte made; the bits
      // of a byte not yet whole are dropped with the unfinished block.
      [&] {
        store_gathered();
        return write_buffer();
      },
      [&] { return buffer.make_room(&p, write_out); });
  if (rc != 0) return rc;
  // The last bits, if any, in the high end of a byte filled up with 0-bits.
  if (const unsigned rest = store_gathered(); rest > 0)
    *p++ = static_cast<std::uint8_t>(gathered << (8 - rest));
  return write_buffer();
}

}  // namespace

int write_generalized_block(line_space& space, payload_source& payload, std::FILE* out,
                            std::uint16_t payload_length, std::uint8_t flag,
                            std::uint16_t pause_ms) {
  const std::uint32_t symbol_count = 10 * (std::uint32_t{payload_length} + 3);
  const std::uint32_t stream_bytes = (symbol_count + 7) / 8;

  std::array<std::uint8_t, 18> fields{};
  store_u32(&fields[0], stream_bytes + 44);
  store_u16(&fields[4], pause_ms);
  store_u32(&fields[6], 3);  // TOTP
  fields[10] = 2;            // NPP
  fields[11] = 3;            // ASP
  store_u32(&fields[12], symbol_count);
  fields[16] = 1;  // NPD
  fields[17] = 2;  // ASD

  if (int rc = write_byte(out, 0x19); rc != 0) return rc;
  if (int rc = write_bytes(out, fields); rc != 0) return rc;
  if (int rc = write_bytes(out, pilot_symbols); rc != 0) return rc;
  const auto& pilot_stream = (flag & 0x80) ? data_pilot_stream : header_pilot_stream;
  if (int rc = write_bytes(out, pilot_stream); rc != 0) return rc;
  if (int rc = write_bytes(out, data_symbols); rc != 0) return rc;

  return write_line_bits(space, payload, out, payload_length, flag);
}
