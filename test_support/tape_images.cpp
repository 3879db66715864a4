// test_support/tape_images.cpp: fixture builders for TZX images and pulse lists.
#include "test_support/tape_images.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include "coding/little_endian.h"
#include "test_support/tape_decoder.h"

// The 22 signature bytes plus the 10 of `rest` make the 32-byte header; the rate bytes 44 AC are
// 0xAC44, 44100, low byte first.
byte_vector csw_file_header() {
  byte_vector header = {'C', 'o', 'm', 'p', 'r', 'e', 's', 's', 'e', 'd', ' ',
                        'S', 'q', 'u', 'a', 'r', 'e', ' ', 'W', 'a', 'v', 'e'};
  const byte_vector rest =
      hex("1A"        // end of text
          "01 01"     // version 1.01
          "44 AC"     // 44100 Hz
          "01"        // run-length
          "00"        // starts low
          "00 00 00"  // reserved
      );
  header.insert(header.end(), rest.begin(), rest.end());
  return header;
}

// Ten bytes long; tape_contents_of and data_blocks_of both start reading blocks at offset 10
// because of that length.
byte_vector tzx_header(std::uint8_t major, std::uint8_t minor) {
  return {'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, major, minor};
}

// Fields are written low byte first, so pause 1000 (0x03E8) becomes E8 03. The data length counts
// flag and checksum, so data_block(1000, 0x00, {7}) is 10 E8 03 03 00 00 07 07.
byte_vector data_block(std::uint16_t pause_ms, std::uint8_t flag, const byte_vector& payload) {
  const std::size_t data_length = payload.size() + 2;
  byte_vector block = {0x10,
                       static_cast<std::uint8_t>(pause_ms),
                       static_cast<std::uint8_t>(pause_ms >> 8),
                       static_cast<std::uint8_t>(data_length),
                       static_cast<std::uint8_t>(data_length >> 8),
                       flag};
  // The checksum starts from the flag and XORs in each payload byte; an empty payload leaves it
  // equal to the flag.
  std::uint8_t checksum = flag;
  for (std::uint8_t b : payload) checksum ^= b;
  block.insert(block.end(), payload.begin(), payload.end());
  block.push_back(checksum);
  return block;
}

byte_vector tzx_block(std::uint8_t id, const byte_vector& body) {
  byte_vector block = {id};
  block.insert(block.end(), body.begin(), body.end());
  return block;
}

// Dropping the first 3 bytes of the block (ID and both pause bytes) leaves its length, flag,
// payload and checksum, so each block's pause is discarded.
byte_vector tap_image(const std::vector<decoded_block>& blocks) {
  byte_vector tap;
  for (const decoded_block& b : blocks) {
    // A TZX block without its ID and pause is a TAP block.
    const byte_vector block = data_block(0, b.flag, b.payload);
    tap.insert(tap.end(), block.begin() + 3, block.end());
  }
  return tap;
}

// `left` counts the bytes after the ID and cannot underflow, since `at` was checked against the
// size first. Each case reads its length field, then adds the ID and fixed part to it.
std::optional<std::size_t> tzx_block_size(const byte_vector& file, std::size_t at) {
  if (at >= file.size()) return std::nullopt;
  const std::size_t left = file.size() - at - 1;  // after the ID
  const std::uint8_t* body = file.data() + at + 1;
  // The fixed part of the body, and where its length field says the rest is.
  auto sized = [&](std::size_t fixed, std::uint64_t rest) -> std::optional<std::size_t> {
    // `fixed` is checked first so that `left - fixed` cannot wrap, and comparing `rest` against
    // that difference avoids adding a 64-bit length that could overflow.
    if (fixed > left || rest > left - fixed) return std::nullopt;
    return 1 + fixed + static_cast<std::size_t>(rest);
  };
  // Reads `bytes` bytes starting at `offset`, most significant last: body bytes 34 12 come out as
  // 0x1234.
  auto field = [&](std::size_t offset, std::size_t bytes) -> std::optional<std::uint64_t> {
    if (offset + bytes > left) return std::nullopt;
    std::uint64_t value = 0;
    for (std::size_t k = bytes; k > 0; --k) value = value << 8 | body[offset + k - 1];
    return value;
  };
  std::optional<std::uint64_t> n;
  switch (file[at]) {
    case 0x10:  // pause, length, data
      // The length sits after the 2-byte pause. For data_block(1000, 0x00, {7}) it reads 3, so the
      // size is 1 + 4 + 3 = 8.
      if ((n = field(2, 2))) return sized(4, *n);
      break;
    case 0x18:  // length of the rest
    case 0x19:
      // A 4-byte length at the start of the body counts everything after itself.
      if ((n = field(0, 4))) return sized(4, *n);
      break;
    case 0x20:  // pause
      // A pause block is its ID and two bytes: size 3.
      return sized(2, 0);
    case 0x21:  // group name length, name
    case 0x30:  // text length, text
      // A one-byte length, then that many bytes.
      if ((n = field(0, 1))) return sized(1, *n);
      break;
    case 0x22:  // group end: nothing
      return sized(0, 0);
    case 0x2A:  // length of the rest, always 0
      if ((n = field(0, 4))) return sized(4, *n);
      break;
    case 0x31:  // seconds to show, text length, text
      // The text length is the second byte, after the seconds byte, so the fixed part is 2.
      if ((n = field(1, 1))) return sized(2, *n);
      break;
    case 0x32:  // length of the rest
      if ((n = field(0, 2))) return sized(2, *n);
      break;
    case 0x33:  // machine count, three bytes each
      // Each machine entry takes three bytes, so a count of 2 adds 6 to a fixed part of 1.
      if ((n = field(0, 1))) return sized(1, 3 * *n);
      break;
    case 0x34:  // emulation info
      return sized(8, 0);
    case 0x35:  // a 16-byte name, length, the rest
      // The 4-byte length follows the 16-byte name, giving a fixed part of 20.
      if ((n = field(16, 4))) return sized(20, *n);
      break;
    case 0x40:  // snapshot type, 24-bit length, the snapshot
      // A 3-byte length follows the type byte.
      if ((n = field(1, 3))) return sized(4, *n);
      break;
    case 0x5A:  // glue: "XTape!", 0x1A, version
      return sized(9, 0);
    default:
      break;
  }
  // Reached for an ID not listed, or when a length field itself lies past the end.
  return std::nullopt;
}

// Images starting with the TZX signature are read block by block. Anything else is read as a TAP
// file of length-prefixed blocks. Any refusal returns what was gathered so far with `whole` still
// false.
tape_contents tape_contents_of(const byte_vector& file) {
  tape_contents tape;
  static constexpr std::uint8_t tzx_start[] = {'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A};
  if (file.size() >= 8 && std::equal(tzx_start, tzx_start + 8, file.begin())) {
    // Needs the whole 10-byte header and major version 1; the minor version is not checked.
    if (file.size() < 10 || file[8] != 1) return tape;
    std::size_t at = 10;
    while (at < file.size()) {
      const std::uint8_t id = file[at];
      const auto size = tzx_block_size(file, at);
      if (!size) return tape;
      const auto begin = file.begin() + static_cast<std::ptrdiff_t>(at);
      // tzx_block_size has already proved that `size` bytes exist, so `block` can be indexed
      // within that size.
      const byte_vector block(begin, begin + static_cast<std::ptrdiff_t>(*size));
      if (id == 0x10) {
        const std::uint16_t length = static_cast<std::uint16_t>(block[3] | block[4] << 8);
        // A length under 2 leaves no room for both flag and checksum.
        if (length < 2) return tape;
        // The payload lies between the flag at byte 5 and the trailing checksum, which is dropped
        // without being checked; the pause comes from bytes 1 and 2.
        tape.data_blocks.push_back({block[5], byte_vector(block.begin() + 6, block.end() - 1),
                                    static_cast<std::uint16_t>(block[1] | block[2] << 8)});
      } else if (id == 0x20 || id == 0x21 || id == 0x22 || id == 0x2A ||
                 (id >= 0x30 && id <= 0x35 && id != 0x34)) {
        // The count of data blocks seen so far places the copied block between data blocks for
        // expected_decoding and pulse_form_of.
        tape.copied_blocks.push_back({tape.data_blocks.size(), block});
      } else if (id != 0x34 && id != 0x40 && id != 0x5A) {
        // IDs 0x34, 0x40 and 0x5A fall through to here and are skipped without being kept.
        return tape;  // a block with a signal of its own
      }
      at += *size;
    }
    // Set only when the blocks end exactly at the end of the file.
    tape.whole = true;
    return tape;
  }
  std::size_t at = 0;
  while (at < file.size()) {
    if (file.size() - at < 2) return tape;
    const std::size_t length = file[at] | file[at + 1] << 8;
    // Length 1 is refused, as is a length running past the end of the file.
    if (length == 1 || file.size() - at - 2 < length) return tape;
    // A length-0 block is stepped over: its 2 length bytes are consumed and nothing is recorded.
    if (length >= 2) {
      const auto data = file.begin() + static_cast<std::ptrdiff_t>(at + 2);
      tape.data_blocks.push_back(
          {*data, byte_vector(data + 1, data + static_cast<std::ptrdiff_t>(length) - 1), 1000});
    }
    at += 2 + length;
  }
  tape.whole = true;
  return tape;
}

// TZX outputs expect every copied block back. CSW and WAV expect only pause blocks, since the
// other copied blocks leave no trace on the line there.
decoded_tape expected_decoding(const tape_contents& tape, output_kind kind) {
  decoded_tape expected;
  expected.blocks = tape.data_blocks;
  if (kind == output_kind::tzxgen || kind == output_kind::tzxcsw) {
    expected.other_blocks = tape.copied_blocks;
    return expected;
  }
  for (const other_block& block : tape.copied_blocks) {
    if (block.bytes[0] != 0x20) continue;
    const auto pause_ms = static_cast<std::uint16_t>(block.bytes[1] | block.bytes[2] << 8);
    // Zero-length pauses add no pulses, so they are not expected back.
    if (pause_ms == 0) continue;  // stops the tape: nothing on the line
    // Right after a data block with no pause of its own, it is that block's
    // pause: the two make the same pulses.
    const std::size_t before = block.data_blocks_before;
    // Example: data block (pause 0), pause block 500, pause block 300 gives that data block 500 ms
    // and keeps the 300 ms block. The first merge makes the data block's pause nonzero, so later
    // pause blocks stay separate.
    if (before > 0 && expected.blocks[before - 1].pause_ms == 0) {
      expected.blocks[before - 1].pause_ms = pause_ms;
      continue;
    }
    expected.other_blocks.push_back({before, block.bytes});
  }
  return expected;
}

byte_vector concat(const std::vector<byte_vector>& parts) {
  byte_vector all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

byte_vector tzx_image(const std::vector<byte_vector>& blocks) {
  byte_vector image = tzx_header();
  const byte_vector body = concat(blocks);
  image.insert(image.end(), body.begin(), body.end());
  return image;
}

byte_vector tzx_image_of(const std::vector<decoded_block>& blocks) {
  std::vector<byte_vector> data_blocks;
  for (const auto& b : blocks) data_blocks.push_back(data_block(b.pause_ms, b.flag, b.payload));
  return tzx_image(data_blocks);
}

// Reading starts at offset 10, right after the header. It stops at the first block that is not
// 0x10, is cut short, or has a length under 2.
std::vector<decoded_block> data_blocks_of(const byte_vector& tzx, bool* whole) {
  std::vector<decoded_block> blocks;
  std::size_t at = 10;
  // Five bytes are needed to read the ID, the pause and the length.
  while (at + 5 <= tzx.size() && tzx[at] == 0x10) {
    const std::uint16_t length = load_u16(&tzx[at + 3]);
    if (length < 2 || at + 5 + length > tzx.size()) break;
    const auto data = tzx.begin() + static_cast<std::ptrdiff_t>(at + 5);
    // The flag is at offset 5; the payload ends one byte before the block does, leaving out the
    // checksum.
    blocks.push_back({*data, byte_vector(data + 1, data + length - 1), load_u16(&tzx[at + 1])});
    at += 5 + length;
  }
  // An image shorter than its header also reports false, since `at` starts at 10.
  if (whole != nullptr) *whole = at == tzx.size();
  return blocks;
}

// Each row adds `repeat` copies of the byte `length`.
byte_vector pulses(std::initializer_list<std::pair<std::uint8_t, int>> rows) {
  byte_vector all;
  for (const auto& [length, repeat] : rows) all.insert(all.end(), repeat, length);
  return all;
}

// Both sums start at 1. With flag FF and no payload, sum_a = 1 + 255 = 256, which wraps to 1, and
// sum_b = 1 + 1 = 2: the frame FF 01 02.
std::vector<std::uint16_t> frame_code_words(std::uint8_t flag, const byte_vector& payload) {
  // Ones' complement: a sum past 255 wraps to 1, not 0, so 255 + 255 is 255.
  auto add = [](unsigned s, unsigned v) { return s + v > 255 ? s + v - 255 : s + v; };
  byte_vector frame = {flag};
  frame.insert(frame.end(), payload.begin(), payload.end());
  unsigned sum_a = 1;
  unsigned sum_b = 1;
  for (std::uint8_t c : frame) {
    sum_a = add(sum_a, c);
    sum_b = add(sum_b, sum_a);
  }
  frame.push_back(static_cast<std::uint8_t>(sum_a));
  frame.push_back(static_cast<std::uint8_t>(sum_b));
  std::vector<std::uint16_t> words;
  // The same disparity variable goes to every call, so each word is chosen under the state left by
  // the word before it.
  int disparity = 0;  // RD-
  for (std::uint8_t c : frame) words.push_back(standard_8b10b(c, &disparity));
  return words;
}

// Reads every word's bits from bit 9 down. A bit equal to the current run's bit lengthens the run;
// any other bit starts a new run of 1. A frame ending in 0110001100 gives {0, 2}.
line_run final_run_of(const std::vector<std::uint16_t>& words) {
  line_run run;
  for (std::uint16_t word : words) {
    for (int i = 9; i >= 0; --i) {
      const int bit = word >> i & 1;
      run = {bit, run.cells > 0 && bit == run.bit ? run.cells + 1 : 1};
    }
  }
  return run;
}

std::uint8_t unsent_run_samples_of(const std::vector<std::uint16_t>& words) {
  const line_run run = final_run_of(words);
  // Only a final run of one or two 0-bits is left without its own pulse: 11 or 22 samples. Any
  // other final run gives 0.
  return run.bit == 0 && run.cells <= 2 ? static_cast<std::uint8_t>(11 * run.cells) : 0;
}

// The cell list starts with the sync's 0 cell. A pulse of 11 samples per cell is sent each time
// the bit changes. For 1010110001, cells 0 1 0 1 0 give five 11s, then 1 1 gives 22 and 0 0 0
// gives 33; the last 1 stays open for the next word.
std::vector<std::uint32_t> data_pulses(const std::vector<std::uint16_t>& words,
                                       std::size_t characters, bool closed) {
  std::vector<int> cells = {0};  // the cell after the sync
  for (std::size_t w = 0; w < characters; ++w)
    for (int i = 9; i >= 0; --i) cells.push_back(words[w] >> i & 1);
  std::vector<std::uint32_t> pulses;
  std::uint32_t run = 1;
  for (std::size_t i = 1; i < cells.size(); ++i) {
    if (cells[i] == cells[i - 1]) {
      ++run;
      continue;
    }
    pulses.push_back(11 * run);
    run = 1;
  }
  // An unclosed frame, or a final run of one or two 0-bits, keeps its last run out of the list.
  if (closed && (cells.back() == 1 || run >= 3)) pulses.push_back(11 * run);
  return pulses;
}

// The loop runs once past the last data block so that trailing copied blocks are handled and the
// last recording is closed. `unsent` carries a frame's unpulsed final run until a pause pulse
// absorbs it or the tape ends.
pulse_form pulse_form_of(const tape_contents& tape) {
  pulse_form form;
  std::uint8_t unsent = 0;  // the final run that no pulse carries yet
  std::size_t copied = 0;   // the copied blocks gone by
  // The copied blocks before data block `b` (or, for the size, after the last).
  auto copied_before = [&](std::size_t b, auto&& each) {
    for (; copied < tape.copied_blocks.size() && tape.copied_blocks[copied].data_blocks_before <= b;
         ++copied)
      each(tape.copied_blocks[copied].bytes);
  };
  auto pause_block = [&](const byte_vector& block) {
    if (block[0] != 0x20) return;
    const std::uint32_t pause_ms = block[1] | block[2] << 8;
    if (pause_ms == 0) return;
    // Multiplying before dividing keeps fractions of a millisecond until the end: 1000 ms gives
    // 44100 samples, 1 ms gives 44.
    form.csw.push_back({pause_ms * 44100 / 1000, true});
    unsent = 0;
  };
  for (std::size_t b = 0; b <= tape.data_blocks.size(); ++b) {
    // This is computed before copied_before moves the cursor, so it sees whether any copied block
    // comes right before data block `b`.
    const bool more_copied =
        copied < tape.copied_blocks.size() && tape.copied_blocks[copied].data_blocks_before <= b;
    // Block 0x18 of no pause before a copied block, or last, closes its run.
    if (b > 0 && !form.recordings.empty() && (more_copied || b == tape.data_blocks.size())) {
      const decoded_block& last = tape.data_blocks[b - 1];
      const std::uint8_t run =
          last.pause_ms == 0 ? unsent_run_samples_of(frame_code_words(last.flag, last.payload)) : 0;
      if (run != 0) form.recordings.back().push_back(run);
    }
    copied_before(b, pause_block);
    if (b == tape.data_blocks.size()) break;
    const decoded_block& block = tape.data_blocks[b];
    const std::vector<std::uint16_t> words = frame_code_words(block.flag, block.payload);
    // A flag with the top bit set gets the short pilot of 4009 pulses; any other flag gets 10022.
    byte_vector pulses((block.flag & 0x80) ? 4009 : 10022, 22);
    pulses.push_back(11);
    for (std::uint32_t p : data_pulses(words, words.size(), true))
      pulses.push_back(static_cast<std::uint8_t>(p));
    for (std::uint8_t p : pulses) form.csw.push_back({p, false});
    form.recordings.push_back(pulses);
    // This block's unpulsed run waits for a pause, either its own just below or a later pause
    // block's, which then carries it.
    unsent = unsent_run_samples_of(words);
    if (block.pause_ms != 0) {
      form.csw.push_back({std::uint32_t{block.pause_ms} * 44100 / 1000, true});
      unsent = 0;
    }
  }
  // At the end of the tape a run still waiting gets its own pulse. One 11-sample pulse then closes
  // any non-empty list, as in a file ending 21 16 16 0B.
  if (unsent != 0) form.csw.push_back({unsent, false});
  if (!form.csw.empty()) form.csw.push_back({11, false});
  return form;
}

byte_vector payload_ending_in(std::uint8_t flag, line_run wanted) {
  // Tries payloads of 1 + seed % 7 bytes from seeds 1 to 99999 in order, so the same arguments
  // always return the same payload.
  for (std::uint32_t seed = 1; seed < 100'000; ++seed) {
    const byte_vector payload = random_bytes(1 + seed % 7, seed);
    const line_run run = final_run_of(frame_code_words(flag, payload));
    if (run.bit == wanted.bit && run.cells == wanted.cells) return payload;
  }
  throw std::runtime_error("no payload ends so");
}

output_after_cut expected_output_after_cut(output_kind kind, const byte_vector& tzx,
                                           std::size_t bytes_read) {
  output_after_cut result;
  // `bytes_read` is compared with offsets into `tzx` itself, where the first block's ID sits at
  // 10.
  std::size_t at = 10;  // the block's ID byte
  for (const decoded_block& block : data_blocks_of(tzx)) {
    const std::size_t n = block.payload.size();
    const std::size_t payload_at = at + 6;  // after ID, pause, length and flag
    if (bytes_read < payload_at) break;     // its flag never arrived: nothing of it
    const bool whole = bytes_read >= payload_at + n;
    // A whole block sends flag, payload and both check bytes (n + 3 characters). A cut one sends
    // the flag and the payload bytes read: with n = 3, payload at 16 and bytes_read 17, that is 2.
    const std::size_t characters = whole ? n + 3 : 1 + (bytes_read - payload_at);
    const std::vector<std::uint16_t> words = frame_code_words(block.flag, block.payload);
    const std::size_t pilot = (block.flag & 0x80) ? 4009 : 10022;
    const std::vector<std::uint32_t> data = data_pulses(words, characters, whole);
    const std::size_t pulses = pilot + 1 + data.size();
    if (!whole) result.unfinished_block_at = result.size;
    switch (kind) {
      case output_kind::csw:
        // A nonzero pause adds 5 bytes: a 0 byte and a 4-byte sample count, such as 00 44 AC 00
        // 00.
        result.size += pulses + (whole && block.pause_ms != 0 ? 5 : 0);
        break;
      case output_kind::tzxcsw:
        result.size += 15 + pulses;
        break;
      case output_kind::tzxgen:
        // Ten line bits per character are packed eight to a byte. A whole block rounds up with
        // fill bits (3 characters make 30 bits, so 4 bytes). A cut one keeps only full bytes (2
        // characters make 20 bits, so 2 bytes).
        result.size += 49 + (whole ? (10 * characters + 7) / 8 : 10 * characters / 8);
        break;
      case output_kind::wav:  // a sample a byte: the pulses' samples, then the pause's
        // One byte per sample: 22 per pilot pulse, 11 for the sync, then the data pulses.
        result.size += pilot * 22 + 11;
        for (std::uint32_t samples : data) result.size += samples;
        if (whole) result.size += std::size_t{block.pause_ms} * 44100 / 1000;
        break;
    }
    // A cut payload or a missing checksum byte means the next block's ID was never read.
    if (!whole || bytes_read < payload_at + n + 1) break;  // cut before the next block
    at = payload_at + n + 1;
  }
  return result;
}

// Pilot, sync and 18 data pulses make 4009 + 1 + 18 = 4028 bytes. The static is built on the first
// call and shared afterwards.
const byte_vector& empty_raw_block_pulses() {
  // clang-format off
  static const byte_vector list = pulses({
      {22, 4009}, {11, 1},                               // pilot, sync
      {11, 5}, {22, 1}, {33, 1}, {22, 2}, {44, 1},       // 1010110001 after the sync's 0 cell
      {22, 1}, {11, 2}, {22, 1}, {44, 1}, {11, 3}});     // 1001111001 0110000101
  // clang-format on
  return list;
}

byte_vector wav_file_of_csw(const byte_vector& csw_file) {
  const auto pulses = csw_levels(csw_file);
  if (!pulses) throw std::invalid_argument("not a CSW file");
  byte_vector samples;
  std::uint8_t level = 0x20;
  for (const csw_level& pulse : *pulses) {
    samples.insert(samples.end(), pulse.samples, level);
    // XOR with 0x20 ^ 0xE0 turns 0x20 into 0xE0 and back, so pulses alternate low and high
    // starting low.
    level ^= 0x20 ^ 0xE0;
  }
  const auto n = static_cast<std::uint32_t>(samples.size());
  auto u32 = [](std::uint32_t v) {
    return byte_vector{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                       static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
  };
  // The 36 counts "WAVE", the 24-byte fmt chunk and the 8-byte data chunk head; the pad byte is
  // included here but not in the data size.
  byte_vector file = concat({hex("52 49 46 46"), u32(36 + n + n % 2),  // "RIFF", the size after it
                             hex("57 41 56 45"                         // "WAVE"
                                 "66 6D 74 20 10 00 00 00"             // "fmt ", 16 bytes
                                 "01 00 01 00"                         // PCM, one channel
                                 "44 AC 00 00 44 AC 00 00"             // 44100 Hz, 44100 bytes/s
                                 "01 00 08 00"                         // a byte a frame, 8 bits
                                 "64 61 74 61"),                       // "data"
                             u32(n), samples});
  if (n % 2 != 0) file.push_back(0);
  return file;
}

byte_vector random_bytes(std::size_t n, std::uint32_t seed) {
  std::mt19937 generator(seed);
  byte_vector bytes(n);
  // Each 32-bit output of the generator is cut to its low byte; the same seed always gives the
  // same bytes.
  for (auto& b : bytes) b = static_cast<std::uint8_t>(generator());
  return bytes;
}

byte_vector hex(const std::string& text) {
  byte_vector bytes;
  std::string digits;
  for (char c : text)
    if (c != ' ') digits += c;
  // Only spaces are dropped, so any other separator is taken as a digit.
  if (digits.size() % 2 != 0) throw std::invalid_argument("odd number of hex digits");
  for (std::size_t i = 0; i < digits.size(); i += 2)
    bytes.push_back(static_cast<std::uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
  return bytes;
}

byte_vector read_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  // A file that cannot be opened leaves the stream failed, and the two iterators meet at once,
  // giving an empty vector.
  return byte_vector(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const byte_vector& bytes) {
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  // A file that failed to open also fails the write, so both cases throw here.
  if (!file) throw std::runtime_error("cannot write " + path);
}
