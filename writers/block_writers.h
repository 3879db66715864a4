// writers/block_writers.h: the output containers and the per-block choice among them.
//
// CSW 1.01 (run-length, 44100 Hz), TZX 1.20 with blocks 0x18 (CSW recording)
// and 0x19 (generalized data), and WAV (8-bit PCM at 44100 Hz), all fields
// little-endian. Each function writes at the output's current position,
// reports its own failure once, and returns 0, 1 (reported) or 3 (internal
// encoding error, which the line code leaves unreported: write_data_block
// reports it). Streams are borrowed; the input is read through `input_buffer`.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <vector>

#include "coding/line_buffer.h"
#include "coding/payload_source.h"
#include "io/input_buffer.h"
#include "writers/output_kind.h"

// What a WAV carries from one pulse to the next, across blocks: the level
// the next pulse plays at (the first pulse of the file is low, and each pulse
// turns it over), and the samples written so far, which the format limits.
struct wav_track {
  bool next_high = false;
  std::uint64_t samples = 0;
};

// How the pulses written so far end, for what comes after them. A frame's
// final run of one or two 0-bits gets no pulse of its own: the next pulse
// written, a pause or the next block's pilot, carries it. A player plays a
// file's last pulse only up to its start (a level holds when a tape ends,
// and some players stop a tape there), so a tape ends with that run's pulse,
// if nothing carried it, and then one more pulse of a cell, whose edge ends
// the last pulse that matters.
struct pulse_end {
  std::uint8_t unsent_run_samples = 0;  // the run no pulse carries yet, 11 or 22; 0: none
  bool any_pulse = false;               // whether the file holds a pulse
  // Block 0x18 whose run waits: where its head is and the pulses it holds.
  // Its run gets its pulse inside the block when a block other than 0x18
  // comes next or the tape ends; a next 0x18 block's pilot carries it.
  std::int64_t recording_at = -1;
  std::uint32_t recording_pulses = 0;
};

// One block of a tape held in memory: a data block (its pause, flag and
// payload), a pause block, or a block with no signal that the TZX outputs
// copy (all of its bytes, its ID first).
struct recorded_block {
  enum class kind : std::uint8_t { data, pause, info };
  kind what = kind::data;
  std::uint16_t pause_ms = 0;
  std::uint8_t flag = 0;
  std::vector<std::uint8_t> bytes;
};

// The output of one conversion as the readers hand it blocks: the stream, the
// kind of file it holds, the room its writers collect in, what a WAV carries
// across blocks, and how the pulses end. With `recording`, the blocks are
// only kept there, in memory, and nothing is written: a tape that loads
// itself is read whole before its first block is written.
struct block_output {
  std::FILE* stream = nullptr;
  output_kind kind = output_kind::csw;
  line_space* space = nullptr;
  wav_track wav;
  pulse_end end;
  std::vector<recorded_block>* recording = nullptr;
};

// The 32-byte CSW 1.01 file header.
[[nodiscard]] int write_csw_header(std::FILE* out);

// A block's pulses (coding/pulse_stream.h) written to `out` one byte a pulse,
// each pulse written added to `*pulse_count`: the form of the CSW containers.
// A run of six equal line bits comes back as 3, unreported.
[[nodiscard]] int write_block_pulses(line_space& space, std::uint32_t* pulse_count,
                                     payload_source& payload, std::FILE* out,
                                     std::uint16_t payload_length, std::uint8_t flag,
                                     std::uint8_t* unsent_samples = nullptr);

// The pause after a block in a CSW file: one long pulse of pause_ms * 44.1
// samples (truncated); nothing for a pause of 0.
[[nodiscard]] int write_csw_pause(std::FILE* out, std::uint16_t pause_ms);

// The 10-byte TZX 1.20 file header, for both TZX output kinds.
[[nodiscard]] int write_tzx_header(std::FILE* out);

// One block as TZX block 0x18: the block's pulses, behind a head whose length
// and pulse count are written as 0 first and rewritten once the pulses are
// counted. `out` must be seekable. The writers below that collect what they
// make do so in `space`.
[[nodiscard]] int write_csw_recording_block(line_space& space, payload_source& payload,
                                            std::FILE* out, std::uint16_t payload_length,
                                            std::uint8_t flag, std::uint16_t pause_ms);

// The same, noting in `*end` where the block is; a block of pause 0 whose
// frame's final run has no pulse leaves that run open there, for
// close_recording_run.
[[nodiscard]] int write_csw_recording_block(line_space& space, payload_source& payload,
                                            std::FILE* out, std::uint16_t payload_length,
                                            std::uint8_t flag, std::uint16_t pause_ms,
                                            pulse_end* end);

// The pulse of the run that the last block 0x18 left open, if one did,
// appended to that block, which is the last thing in `out`, with its head
// rewritten to count it. Returns 0, or 1 after reporting.
[[nodiscard]] int close_recording_run(std::FILE* out, pulse_end* end);

// The pulses a pulse file (CSW, WAV) ends with: the pulse of the run no
// pulse carries, if there is one, then one pulse of a cell, if the file
// holds any pulse.
struct closing_pulses {
  std::array<std::uint8_t, 2> pulses{};
  std::size_t count = 0;
};
[[nodiscard]] closing_pulses closing_pulses_of(const pulse_end& end);

// One block as TZX block 0x19: pilot and sync as symbols, then one data symbol
// per line bit, packed most significant bit first.
[[nodiscard]] int write_generalized_block(line_space& space, payload_source& payload,
                                          std::FILE* out, std::uint16_t payload_length,
                                          std::uint8_t flag, std::uint16_t pause_ms);

// The 44-byte WAV file header, its two sizes 0 until finish_wav_file writes
// them.
[[nodiscard]] int write_wav_header(std::FILE* out);

// The samples of one block: its pulses, as the CSW form has them, each that
// many samples at one level, then the pause as a pulse of pause_ms * 44.1
// samples (none for 0), as in the CSW form. `*unsent_samples`, if given, as
// write_block_pulses sets it.
[[nodiscard]] int write_wav_block(line_space& space, payload_source& payload, std::FILE* out,
                                  wav_track* track, std::uint16_t payload_length, std::uint8_t flag,
                                  std::uint16_t pause_ms, std::uint8_t* unsent_samples = nullptr);

// Pulses of 1 to 255 samples each, as samples.
[[nodiscard]] int write_wav_pulses(line_space& space, std::FILE* out, wav_track* track,
                                   const std::uint8_t* pulses, std::size_t count);

// A pause alone: one pulse of pause_ms * 44.1 samples; nothing for 0.
[[nodiscard]] int write_wav_pause(line_space& space, std::FILE* out, wav_track* track,
                                  std::uint16_t pause_ms);

// The end of a WAV: the pad byte after odd-sized data, then the header again
// with its sizes. `out` must be seekable.
[[nodiscard]] int finish_wav_file(std::FILE* out, const wav_track& track);

// The file header that `out->kind` starts with. A kind whose file is written
// again at its end (tzxcsw, wav) then needs the file to be seekable, and
// fails there as a seek if it is not.
[[nodiscard]] int write_file_header(const block_output& out);

// What the file needs once every block is in: a CSW file and a WAV their
// end pulses (end_pulses), a WAV then its sizes; the last block 0x18 the
// pulse of its open run.
[[nodiscard]] int finish_file(block_output* out);

// One data block in the form `out->kind` asks for. `in` is at the first
// payload byte; after a 0 return it has advanced by exactly `payload_length`
// bytes.
[[nodiscard]] int write_data_block(block_output* out, std::uint16_t pause_ms,
                                   std::uint16_t payload_length, input_buffer* in,
                                   std::uint8_t flag);

// The same, its payload in memory (at most 65535 bytes).
[[nodiscard]] int write_data_block(block_output* out, std::uint16_t pause_ms,
                                   std::span<const std::uint8_t> payload, std::uint8_t flag);

// A block at the ROM's standard speed (writers/standard_block.cpp): `block`
// holds its flag, its data and the ROM's checksum. A TZX block 0x10 in the
// TZX outputs, its pulses and then its pause in a CSW file or a WAV.
[[nodiscard]] int write_standard_block(block_output* out, std::uint16_t pause_ms,
                                       std::span<const std::uint8_t> block);

// A block of a recording written as the reader would have handed it on.
[[nodiscard]] int write_recorded_block(block_output* out, const recorded_block& block);

// A TZX pause block (0x20) of pause_ms: copied into the TZX outputs; in a CSW
// file or a WAV, a pause written as a data block's is (nothing for 0).
[[nodiscard]] int write_pause_block(block_output* out, std::uint16_t pause_ms);

// A TZX block that carries no signal (a text, archive info, a group's start
// or end): its ID and fixed fields in `head`, then `rest_bytes` more read
// from `in`. The TZX outputs copy it byte for byte; a CSW file or a WAV has
// no place for it, and it is read past. Every byte read before a failure is
// in the output.
[[nodiscard]] int write_info_block(block_output* out, std::span<const std::uint8_t> head,
                                   input_buffer* in, std::uint64_t rest_bytes);
