// coding/payload_source.h: the payload bytes of one block as the frame walker
// takes them: bytes in hand, and a way to bring more.
//
// The walker codes from [next, end) and, when that runs out before the
// payload does, asks its owner for more with `refill`, which never hands over
// bytes past the payload's last. The line code never reads a file: the owner
// (the input, io/input_buffer.h) does, and when no more came, reports the
// missing byte itself with `report_missing`, which the walker calls once the
// sender has handed on what it made. A payload already in memory is all in
// hand and needs neither.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

struct payload_source {
  const std::uint8_t* next = nullptr;
  const std::uint8_t* end = nullptr;
  // Brings up to `wanted` (at least 1) more bytes into [next, end), called
  // only when none are left there. Returns whether any came.
  bool (*refill)(payload_source* source, std::size_t wanted) = nullptr;
  // Reports why none came (a read error, or the end of the input) and
  // returns 1.
  int (*report_missing)(const payload_source& source) = nullptr;
  void* owner = nullptr;
};

// Bytes already in memory: the whole payload.
[[nodiscard]] inline payload_source payload_in_memory(std::span<const std::uint8_t> bytes) {
  return {bytes.data(), bytes.data() + bytes.size(), nullptr, nullptr, nullptr};
}
