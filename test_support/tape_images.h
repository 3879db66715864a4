// test_support/tape_images.h: small fixtures built in view, and views of output.
//
//   tzx_image({data_block(1000, 0x00, {1, 2, 3})})
// is a TZX 1.20 image of one standard-speed block with pause 1000 ms, flag 0,
// payload 01 02 03 and a correct tape checksum.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "test_support/streams.h"
#include "test_support/tape_decoder.h"

// The 32-byte CSW 1.01 header every csw output starts with.
byte_vector csw_file_header();

// "ZXTape!", 0x1A, major, minor.
byte_vector tzx_header(std::uint8_t major = 1, std::uint8_t minor = 20);

// Block 0x10 with data length payload + 2 (flag, payload, xor checksum).
byte_vector data_block(std::uint16_t pause_ms, std::uint8_t flag, const byte_vector& payload);

// Any TZX block: its ID, then its body as given.
byte_vector tzx_block(std::uint8_t id, const byte_vector& body);

// A TAP file of the blocks: each its 16-bit length, flag, payload and xor
// checksum. A TAP has no pauses; theirs are not looked at.
byte_vector tap_image(const std::vector<decoded_block>& blocks);

// The size of the TZX block at `at`, its ID included, as TZX 1.20 gives it,
// for the blocks the converter writes or copies: 0x10, 0x18, 0x19, 0x20,
// 0x21, 0x22, 0x2A, 0x30 to 0x35, 0x40 and 0x5A. Nothing for another ID, or
// for a block that runs past the end of `file`.
std::optional<std::size_t> tzx_block_size(const byte_vector& file, std::size_t at);

// What `-from tape` takes from a tape image, worked out here from the TZX
// and TAP formats: its data blocks (a TAP's each with a pause of 1000 ms),
// and the blocks a TZX output copies, each whole with its ID (pause blocks
// among them). `whole` tells whether the reading takes all of the file.
struct tape_contents {
  std::vector<decoded_block> data_blocks;
  std::vector<other_block> copied_blocks;
  bool whole = false;
};
tape_contents tape_contents_of(const byte_vector& file);

// What the decoder must read back from the output of `kind` for a tape of
// these contents: in a TZX output the copied blocks as they are; in a CSW
// file or a WAV only the pauses, each over 0 ms, of which one that follows a
// data block of no pause of its own is that block's pause.
decoded_tape expected_decoding(const tape_contents& tape, output_kind kind);

// A TZX header followed by the given blocks.
byte_vector tzx_image(const std::vector<byte_vector>& blocks);

// The TZX 1.20 image of standard-speed blocks that holds `blocks`: the input
// whose conversion decodes back to them.
byte_vector tzx_image_of(const std::vector<decoded_block>& blocks);

// The standard-speed blocks (0x10) of a TZX image, from the end of its header
// up to its first other block or a block that is cut short or has L < 2: a
// data length L, then the flag, L - 2 payload bytes and a checksum. `*whole`
// tells whether those blocks are all the image holds after its header.
std::vector<decoded_block> data_blocks_of(const byte_vector& tzx, bool* whole = nullptr);

byte_vector concat(const std::vector<byte_vector>& parts);

// Pulses written as {length, repeat} rows: {{22, 4009}, {11, 1}} is 4009 bytes of
// 22 followed by one 11.
byte_vector pulses(std::initializer_list<std::pair<std::uint8_t, int>> rows);

// The code words of the frame flag, payload, sum_a, sum_b, from RD-, taken
// from the standard code tables. The check bytes are summed here on their
// own, as ones' complement sums.
std::vector<std::uint16_t> frame_code_words(std::uint8_t flag, const byte_vector& payload);

// The last run of equal line bits of a frame whose code words are `words`:
// its bit and its length in cells.
struct line_run {
  int bit = 0;
  unsigned cells = 0;
};
line_run final_run_of(const std::vector<std::uint16_t>& words);

// The samples of a frame's final run when the pulse form gives it no pulse of
// its own, one or two 0-bits (11 or 22); 0 when its last run gets its pulse.
std::uint8_t unsent_run_samples_of(const std::vector<std::uint16_t>& words);

// The data pulses, in samples, of a block's first `characters` code words of
// `words` (its frame's, in order), as the pulse form sends them after the
// sync: runs of 11-sample cells, the first beginning with the 0-cell after the
// sync, each with its pulse once the next bit ends it. With `closed` the frame
// is whole, and its last run gets a pulse too unless it is one or two 0-bits,
// which the next pulse, at least two cells long, carries.
std::vector<std::uint32_t> data_pulses(const std::vector<std::uint16_t>& words,
                                       std::size_t characters, bool closed);

// The pulse form of a tape, worked out from the format: the levels of its CSW
// file (a WAV's too), and the pulses of each of its blocks 0x18. Each data
// block is its pilot (4009 or 10022 pulses of 22 samples), the 11-sample
// sync and its data pulses; in CSW its pause follows as a long pulse, and so
// does a pause block's (over 0 ms). A frame's final run of one or two 0-bits
// has no pulse of its own: in CSW a pause or the next pilot carries it, and
// at the end of the tape it gets its pulse, after which one more pulse of a
// cell ends every file that holds a pulse. Block 0x18, which keeps its pause
// in its head, gives that run its pulse when its pause is 0 and the next
// block is not a block 0x18 (one copied, a pause block) or there is none.
struct pulse_form {
  std::vector<csw_level> csw;
  std::vector<byte_vector> recordings;
};
pulse_form pulse_form_of(const tape_contents& tape);

// A payload of a few bytes whose frame with `flag` ends in a run of `cells`
// line bits `bit`, found among seeded random ones with the standard code
// tables.
byte_vector payload_ending_in(std::uint8_t flag, line_run wanted);

// What a conversion of `tzx` (a TZX image of standard-speed blocks) must have
// written after the blocks when only its first `bytes_read` bytes could be
// read, the file header not counted: every block whose payload arrived whole,
// and of a block cut inside its payload, what its form writes before the
// missing byte. That is the pilot, the sync and the pulse of every run that
// ended before it (the run still open has none), as pulses or, in a WAV, as
// their samples; or the 49 bytes of the head of block 0x19 and the whole
// bytes of the line bits of the characters read.
// Worked out from the frame's line bits, not from the writers.
struct output_after_cut {
  std::size_t size = 0;
  // Where the block cut short starts, if one is: block 0x18 keeps its head's
  // length and pulse count at 0.
  std::optional<std::size_t> unfinished_block_at;
  // Where the last block 0x18 starts if its final run still waits for the
  // pulse that the block after it gives it: its head counts one pulse less
  // than it does once that block is written.
  std::optional<std::size_t> open_run_block_at;
};
output_after_cut expected_output_after_cut(output_kind kind, const byte_vector& tzx,
                                           std::size_t bytes_read);

// The 4028 pulses of frame FF 01 02, an empty raw input: the 2 s pilot, the
// sync, then the eighteen data pulses of its three code words.
const byte_vector& empty_raw_block_pulses();

// `n` bytes of a fixed pseudo-random sequence from `seed`.
byte_vector random_bytes(std::size_t n, std::uint32_t seed);

// The WAV that a CSW file's pulses make, sample for sample, as the format
// says: a pulse of k samples is k samples at one level, 0x20 (low) for the
// first pulse and 0xE0 (high) for the next, in turn; behind the 44-byte
// header of 8-bit mono PCM at 44100 Hz, with the pad byte after odd data.
byte_vector wav_file_of_csw(const byte_vector& csw_file);

// "18 C6 0F" -> {0x18, 0xC6, 0x0F}; spaces are ignored.
byte_vector hex(const std::string& text);

// The bytes of a file, or an empty vector if it cannot be read.
byte_vector read_file(const std::string& path);
void write_file(const std::string& path, const byte_vector& bytes);
