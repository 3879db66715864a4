// readers/readers.h: the ways of finding data blocks in the input.
//
// Each reader hands every block it finds to the writers (write_data_block,
// and under `tape` the pause and info blocks too) with the input positioned
// at the block's body, and returns 0 when the input is used up, or the first
// failure's status (1, 2 or 3), already reported. Streams are borrowed.
#pragma once

#include <cstdint>
#include <span>

#include "io/input_buffer.h"
#include "writers/block_writers.h"

// A TZX image of standard-speed data blocks (ID 0x10) only. A clean end of
// input where a block ID would be is the end of the tape.
[[nodiscard]] int read_tzx(input_buffer* in, block_output* out);

// One standard-speed block, the input just after its ID byte.
[[nodiscard]] int read_tzx_data_block(input_buffer* in, block_output* out);

// Any file as the payload of one block with flag 0xFF and no pause. Measures
// the input (a file by seeking to its end); refuses inputs over 65535 bytes
// with 2.
[[nodiscard]] int read_bin(input_buffer* in, block_output* out);

// A tape as people have it: a TZX image (the file starts "ZXTape!", 0x1A)
// whose blocks without a signal are copied into the TZX outputs or left out,
// and whose pause blocks are kept; or else a TAP file.
[[nodiscard]] int read_tape(input_buffer* in, block_output* out);

// A TAP file: blocks of a 16-bit length and that many bytes (flag, payload,
// checksum), each converted with the 1000 ms pause SAVE leaves after it.
[[nodiscard]] int read_tap(input_buffer* in, block_output* out);

// --- Shared by the readers ---------------------------------------------------

// Reads the 10-byte TZX file header: a short one is a read failure,
// reported, and anything but "ZXTape!", 0x1A and major version 1 is "Input
// file format error". Returns 0 or 1.
[[nodiscard]] int read_tzx_header(input_buffer* in);

// The message for a block the reader does not take; returns 1.
[[nodiscard]] int report_unsupported_block(int id);
