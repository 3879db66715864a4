// coding/block_frame.h: the frame of one block, and its two check bytes.
//
// A block travels as its frame: the flag byte, the payload bytes, then two check
// bytes, `sum_a` and `sum_b`, made here rather than the tape's own checksum.
// Both start at 1. sum_a is the ones' complement sum (a carry out of bit 7
// comes back into bit 0) of the flag and the payload; sum_b is the ones'
// complement sum of every value sum_a took, so it also catches bytes that
// arrive in the wrong order.
//
// Starting at 1, a ones' complement byte sum never falls to 0: each step gives
// the value in 1..255 that is congruent to the plain sum modulo 255. So the
// sums are kept as plain totals, two additions per byte, and folded once at
// the end. The coding state belongs to one block; nothing is carried from one
// block to the next. Everything here runs once per payload byte, inside the
// loops of the block writers, and is inline.
#pragma once

#include <cstddef>
#include <cstdint>

#include "coding/payload_source.h"
#include "io/status.h"

// The check byte of a plain total that started at 1: its value in 1..255.
[[nodiscard]] constexpr std::uint8_t fold_check_sum(std::uint64_t total) {
  return static_cast<std::uint8_t>((total - 1) % 255 + 1);
}

// The check sums of one frame as it stands: a_total is 1 plus the characters
// so far, b_total 1 plus every a_total. 65537 characters keep b_total below
// 2^41.
struct frame_sums {
  std::uint64_t a_total = 1;
  std::uint64_t b_total = 1;
};

inline void add_to_sums(std::uint8_t c, frame_sums* sums) {
  sums->a_total += c;
  sums->b_total += sums->a_total;
}

// Walks the frame of one block: the flag, `payload_length` bytes taken from
// `source` as their turn comes, `sum_a` and `sum_b`. Each character goes to
// `send(character)`, which codes it. The characters come in groups of at
// most `group`: the flag, the payload `group` bytes at a time, the two check
// bytes; before each group comes `make_room()`, so that a sender that collects
// what it makes in a buffer checks its room once a group instead of once a
// character. A group whose bytes are all in hand is coded with no test
// between its characters; the one that reaches the end of the bytes in hand
// asks the source for more at that point. A sender may hold what it makes
// for a while: `flush()` hands it to the output, and is called before a
// missing payload byte is reported, so that the output has everything made
// before it; its own failure, reported by itself, is then the block's one
// failure. Each returns a status, and the first that is not 0 ends the walk
// and is returned unchanged. A source in memory must hold the whole payload.
template <unsigned group, class Send, class Flush, class MakeRoom>
[[nodiscard]] int walk_block_frame(payload_source& source, std::uint16_t payload_length,
                                   std::uint8_t flag, Send&& send, Flush&& flush,
                                   MakeRoom&& make_room) {
  static_assert(group >= 2, "the check bytes come as one group");
  frame_sums sums;
  if (int rc = make_room(); rc != 0) return rc;
  add_to_sums(flag, &sums);
  if (int rc = send(flag); rc != 0) return rc;
  // The bytes in hand are walked through locals: a pointer kept in `source`
  // would be reloaded after every byte the sender stores.
  const std::uint8_t* next = source.next;
  const std::uint8_t* end = source.end;
  for (unsigned left = payload_length; left != 0;) {
    if (int rc = make_room(); rc != 0) return rc;
    const unsigned run = left < group ? left : group;
    left -= run;
    if (static_cast<std::size_t>(end - next) >= run) {
      for (unsigned k = run; k != 0; --k) {
        const std::uint8_t byte = *next++;
        add_to_sums(byte, &sums);
        if (int rc = send(byte); rc != 0) return rc;
      }
      continue;
    }
    for (unsigned k = run; k != 0; --k) {
      if (next == end) {
        // k + left bytes of the payload are still to come.
        source.next = next;
        if (!source.refill(&source, k + left)) {
          if (int rc = flush(); rc != 0) return rc;
          return source.report_missing(source);
        }
        next = source.next;
        end = source.end;
      }
      const std::uint8_t byte = *next++;
      add_to_sums(byte, &sums);
      if (int rc = send(byte); rc != 0) return rc;
    }
  }
  source.next = next;
  // The check bytes are sent but not folded into themselves.
  if (int rc = make_room(); rc != 0) return rc;
  if (int rc = send(fold_check_sum(sums.a_total)); rc != 0) return rc;
  return send(fold_check_sum(sums.b_total));
}
