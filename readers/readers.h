// readers/readers.h: the ways of finding data blocks in the input.
//
// Each reader hands every block it finds to the writers (write_data_block,
// and under `tape` the pause and info blocks too) with the input positioned
// at the block's body, and returns 0 when the input is used up, or the first
// failure's status (1, 2 or 3), already reported. Streams are borrowed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>

#include "writers/block_writers.h"

// A TZX image of standard-speed data blocks (ID 0x10) only. A clean end of
// input where a block ID would be is the end of the tape.
[[nodiscard]] int read_tzx(std::FILE* in, block_output* out);

// One standard-speed block, the input just after its ID byte.
[[nodiscard]] int read_tzx_data_block(std::FILE* in, block_output* out);

// Any file as the payload of one block with flag 0xFF and no pause. Measures
// the input by seeking to its end; refuses inputs over 65535 bytes with 2.
[[nodiscard]] int read_bin(std::FILE* in, block_output* out);

// A tape as people have it: a TZX image (the file starts "ZXTape!", 0x1A)
// whose blocks without a signal are copied into the TZX outputs or left out,
// and whose pause blocks are kept; or else a TAP file.
[[nodiscard]] int read_tape(std::FILE* in, block_output* out);

// A TAP file: blocks of a 16-bit length and that many bytes (flag, payload,
// checksum), each converted with the 1000 ms pause SAVE leaves after it.
[[nodiscard]] int read_tap(std::FILE* in, block_output* out);

// The same, the file's first bytes, up to its first block's flag, already
// read into `read_already`, `in` just after them.
[[nodiscard]] int read_tap(std::FILE* in, block_output* out,
                           std::span<const std::uint8_t> read_already);

// --- Shared by the readers ---------------------------------------------------

// Checks the 10-byte TZX file header, `got` bytes of which arrived: fewer
// than 10 is a read failure, reported, and anything but "ZXTape!", 0x1A and
// major version 1 is "Input file format error". Returns 0 or 1.
[[nodiscard]] int check_tzx_header(std::FILE* in, std::span<const std::uint8_t, 10> header,
                                   std::size_t got);

// The first byte of the next block into `*byte`, or EOF at the end of the
// input: where a block could start, running out of input is the end of the
// tape. A read error there is reported, and returns 1.
[[nodiscard]] int read_block_start(std::FILE* in, int* byte);

// The message for a block the reader does not take; returns 1.
[[nodiscard]] int report_unsupported_block(int id);
