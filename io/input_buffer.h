// io/input_buffer.h: the input as the readers take it, bytes in hand.
//
// A file is read ahead with fread, a buffer of the conversion's at a time,
// into that buffer; bytes already in memory are all in hand from the start.
// The readers take their fields from the bytes in hand, and hand a block's
// payload to the writers as a span of them that refills itself at its end
// (payload_of), so that the line code works on bytes, never on a stream.
//
// A read that comes back short ends the input: nothing more is read from the
// file, and how it ended (the end of the file or a read error, with the
// system's error number) is kept for the report, which comes only when a
// byte that is not there is wanted. Every byte that did arrive is used
// first, so a conversion that fails on a missing byte has written everything
// the bytes before it made, as it would reading one byte at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>

#include "coding/payload_source.h"

struct input_buffer {
  const std::uint8_t* next = nullptr;  // the bytes in hand: [next, end)
  const std::uint8_t* end = nullptr;
  std::FILE* file = nullptr;       // where more come from; none: all are in hand
  std::uint8_t* buffer = nullptr;  // where they go, `capacity` bytes
  std::size_t capacity = 0;
  bool ended = false;  // a read came back short: no more reads
  int read_errno = 0;  // errno as that read left it
};

// `file` read into `buffer` as its bytes are wanted.
[[nodiscard]] input_buffer input_from_file(std::FILE* file, std::uint8_t* buffer,
                                           std::size_t capacity);

// `bytes`, all in hand: the whole input.
[[nodiscard]] input_buffer input_in_memory(std::span<const std::uint8_t> bytes);

// Brings bytes into hand until `wanted` of them are there (at most the
// buffer's capacity), moving those still in hand to the buffer's start.
// Returns whether they are there; when not, the input has ended.
[[nodiscard]] bool bring_input(input_buffer* in, std::size_t wanted);

// Whether the input ended on a read error, not at the end of the file.
[[nodiscard]] bool read_failed(const input_buffer& in);

// Reports the byte that was wanted and is not there: the read error, with
// the system's text, or the end of the input (io/error_report.h).
void report_read_error(const input_buffer& in);

// Fills all of `field` or reports the missing byte; returns 0 or 1.
[[nodiscard]] int read_input(input_buffer* in, std::span<std::uint8_t> field);

// The next byte into `*byte`, or EOF where the input ends cleanly: where a
// block could start, the end of the input is the end of the tape. A read
// error there is reported, and returns 1.
[[nodiscard]] int read_block_start(input_buffer* in, int* byte);

// Passes over `count` bytes, copying each to `out` if there is one, a
// buffer at a time. Every byte that arrived is written before a missing one
// is reported. Returns 0 or 1.
[[nodiscard]] int copy_input(input_buffer* in, std::FILE* out, std::uint64_t count);

// The next `length` bytes as a block's payload: those in hand, refilled from
// `*in` as the frame walker takes them. Once the walk is done, give the
// input back what it used with input_after_payload.
[[nodiscard]] payload_source payload_of(input_buffer* in, std::uint16_t length);

// The input just after the payload that `source` walked.
inline void input_after_payload(input_buffer* in, const payload_source& source) {
  in->next = source.next;
}
