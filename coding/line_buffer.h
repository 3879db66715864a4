// coding/line_buffer.h: what a writer makes for the output, collected and
// handed on in one write.
//
// Every writer that makes bytes one character or one pulse at a time (the
// pulses of a block, the line bits of block 0x19, the samples of a WAV)
// stores them here and hands them on when the buffer fills and at the end.
// It makes them in groups (so many code words, characters or pulses) and
// checks the room once a group, not once a byte: the buffer is handed on when
// less than the most that one group can store is free. That worst case is
// the writer's own, written down where it works the group out, and this type
// proves at compile time that a group fits.
//
// The cursor is the writer's own local, passed in by address: a cursor kept
// in this object would be a pointer in memory that every byte stored through
// it might alias, to be reloaded after each store.
//
// The bytes are a conversion's line_space, lent to each writer in turn.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// The most that one group of any writer stores: a WAV's 16 pulses, each of at
// most five cells of 11 samples, the last stored as a whole run of 64 bytes
// (writers/wav_output.cpp). The other writers' groups store less: 646 bytes
// of pulses, 83 of line bits. A buffer this small works, refilled once a
// group; the tests run at this size too.
inline constexpr std::size_t smallest_line_buffer_bytes = 15 * 55 + 64;

// The size of every buffer of a conversion (the writers', the input's), set
// at build time: -DMORVANE_BUFFER_BYTES=n, or 0 for the
// smallest that works. The output is the same at every size; larger buffers
// mean fewer system calls.
#if !defined(MORVANE_BUFFER_BYTES)
#define MORVANE_BUFFER_BYTES 65536
#endif
inline constexpr std::size_t line_buffer_bytes =
    MORVANE_BUFFER_BYTES == 0 ? smallest_line_buffer_bytes : MORVANE_BUFFER_BYTES;
static_assert(line_buffer_bytes >= smallest_line_buffer_bytes,
              "MORVANE_BUFFER_BYTES must hold the most that one group stores");

// The room a conversion's writers work in, line_buffer_bytes each: a buffer
// for what the block being written makes, and one for the samples a WAV
// makes of its pulses, which fills at the same time. On the heap, made once
// for a whole conversion and lent to each writer: a stack may not hold a
// buffer of the size a build asks for, let alone two.
class line_space {
 public:
  // Left uninitialized: every byte is written before it is read.
  line_space() : bytes_(new std::uint8_t[2 * line_buffer_bytes]) {}

  std::uint8_t* line() { return bytes_.get(); }
  std::uint8_t* samples() { return bytes_.get() + line_buffer_bytes; }

 private:
  std::unique_ptr<std::uint8_t[]> bytes_;
};

template <std::size_t most_bytes_per_group>
class line_buffer {
  static_assert(most_bytes_per_group <= smallest_line_buffer_bytes,
                "a group must fit the smallest buffer");

 public:
  // Over `bytes`, line_buffer_bytes of a line_space.
  explicit line_buffer(std::uint8_t* bytes) : bytes_(bytes) {}

  std::uint8_t* start() { return bytes_; }

  // Hands [start, *at) to `write(bytes, size)`, unless a whole group still fits
  // after *at. Returns what `write` returns (0, or 1 after reporting), or 0.
  template <class Write>
  [[nodiscard]] int make_room(std::uint8_t** at, Write&& write) {
    if (*at <= bytes_ + (line_buffer_bytes - most_bytes_per_group)) return 0;
    return hand_on(at, write);
  }

  // Hands [start, *at) to `write(bytes, size)` and starts again at the start,
  // whatever `write` returns. Returns what it returns.
  template <class Write>
  [[nodiscard]] int hand_on(std::uint8_t** at, Write&& write) {
    const int rc = write(bytes_, static_cast<std::size_t>(*at - bytes_));
    *at = bytes_;
    return rc;
  }

 private:
  std::uint8_t* bytes_;
};
