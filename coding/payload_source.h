// coding/payload_source.h: the payload bytes of one block as the frame walker
// takes them: bytes in hand, and a stream to bring more from.
//
// The walker codes from [next, end) and refills at its end. A payload read
// from the input is brought into a buffer of the conversion's, a buffer at a
// time, and never past the block's last byte, so that the reader finds the
// stream just after the payload when the block is written. A payload already
// in memory is all in hand from the start and has no stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>

struct payload_source {
  const std::uint8_t* next = nullptr;
  const std::uint8_t* end = nullptr;
  std::FILE* stream = nullptr;     // none: every byte is in hand
  std::uint8_t* buffer = nullptr;  // where a refill puts them, `capacity` bytes
  std::size_t capacity = 0;
};

// Bytes read from `in` as they are needed, into `buffer`.
[[nodiscard]] inline payload_source payload_from_stream(std::FILE* in, std::uint8_t* buffer,
                                                        std::size_t capacity) {
  return {buffer, buffer, in, buffer, capacity};
}

// Bytes already in memory: the whole payload.
[[nodiscard]] inline payload_source payload_in_memory(std::span<const std::uint8_t> bytes) {
  return {bytes.data(), bytes.data() + bytes.size(), nullptr, nullptr, 0};
}

// Brings up to `wanted` (at least 1) more bytes into hand, when none are left
// there. Returns false when none came: the stream's end or a read error,
// which its indicators tell apart; a source in memory has no more.
[[nodiscard]] bool refill_payload(payload_source* source, std::size_t wanted);
