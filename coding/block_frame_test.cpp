// coding/block_frame_test.cpp: the check bytes and the walk over a frame.
#include "coding/block_frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "test_support/tape_images.h"

namespace {

// The check bytes as the format defines them, one end-around-carry addition
// at a time: the oracle for the totals the walk keeps.
std::uint8_t end_around_add(std::uint8_t s, std::uint8_t v) {
  const unsigned t = unsigned{s} + v;
  return static_cast<std::uint8_t>(t + (t >> 8));
}

TEST(EndAroundAdd, CarryReturnsToBitZero) {
  struct row {
    std::uint8_t s, v, sum;
  };
  const row rows[] = {{255, 1, 1}, {255, 0, 255}, {128, 128, 1}, {255, 255, 255}, {3, 4, 7}};
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << int{r.s} << " + " << int{r.v});
    EXPECT_EQ(end_around_add(r.s, r.v), r.sum);
  }
}

// Folding plain totals gives the byte-at-a-time sums for any characters,
// runs of 0x00 and 0xFF (where the two zeros of ones' complement meet)
// and frames of the largest size included.
TEST(FrameSums, FoldToTheEndAroundCarrySums) {
  std::vector<byte_vector> inputs = {byte_vector(70000, 0x00), byte_vector(70000, 0xFF),
                                     random_bytes(65537, 1)};
  for (std::uint32_t seed = 2; seed < 40; ++seed) inputs.push_back(random_bytes(seed * 37, seed));
  inputs.push_back(hex("FE 01 FF 00 FF 80 80"));
  for (const byte_vector& input : inputs) {
    SCOPED_TRACE(testing::Message() << input.size() << " characters");
    std::uint8_t sum_a = 1;
    std::uint8_t sum_b = 1;
    frame_sums sums;
    for (std::uint8_t c : input) {
      sum_a = end_around_add(sum_a, c);
      sum_b = end_around_add(sum_b, sum_a);
      add_to_sums(c, &sums);
      ASSERT_EQ(fold_check_sum(sums.a_total), sum_a);
    }
    EXPECT_EQ(fold_check_sum(sums.b_total), sum_b);
  }
}

// For a sender that holds nothing back.
int no_room_to_make() { return 0; }

// A payload's owner that hands its bytes over `piece` at a time, as an
// input reads a file a buffer at a time, and has only `bytes`: asked for
// more after those, none come, and the missing byte is "reported" in the
// log. Every refill and what it was asked for are logged.
struct pieces {
  pieces(byte_vector all, std::size_t piece_bytes)
      : bytes(std::move(all)),
        piece(piece_bytes),
        source{bytes.data(), bytes.data(), refill, report_missing, this} {}
  pieces(const pieces&) = delete;
  pieces& operator=(const pieces&) = delete;

  static bool refill(payload_source* source, std::size_t wanted) {
    auto* self = static_cast<pieces*>(source->owner);
    EXPECT_EQ(source->next, source->end) << "refilled with bytes still in hand";
    self->wanted.push_back(wanted);
    const std::uint8_t* const last = self->bytes.data() + self->bytes.size();
    if (source->end == last) return false;
    source->next = source->end;
    source->end += std::min({self->piece, wanted, static_cast<std::size_t>(last - source->end)});
    return true;
  }
  static int report_missing(const payload_source& source) {
    static_cast<pieces*>(source.owner)->missing_reports++;
    return 1;
  }
  // How many bytes the walk has taken from the owner.
  std::size_t taken() const { return static_cast<std::size_t>(source.next - bytes.data()); }

  byte_vector bytes;
  std::size_t piece;
  payload_source source;
  std::vector<std::size_t> wanted;
  int missing_reports = 0;
};

struct frame_case {
  std::uint8_t flag;
  byte_vector payload;
  std::uint8_t sum_a, sum_b;
};

const frame_case frame_cases[] = {
    {0xFF, {}, 0x01, 0x02},           {0x00, {}, 0x01, 0x02},
    {0x00, {0xFE}, 0xFF, 0x02},       {0x00, {0x01, 0x02, 0x03}, 0x07, 0x0F},
    {0xFF, {0xFF, 0xFF}, 0x01, 0x04},
};

// The walk sends flag, payload, sum_a, sum_b: the check bytes of the table,
// whether the payload is all in memory or brought in pieces of one byte, two
// or many. Its owner is left just after the payload, though more follows.
TEST(WalkBlockFrame, SendsEveryCharacterOfTheFrameInOrder) {
  for (const auto& c : frame_cases) {
    for (std::size_t piece : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{64}}) {
      SCOPED_TRACE(testing::Message()
                   << "flag " << int{c.flag} << ", " << c.payload.size()
                   << " payload bytes, pieces of " << piece << " (0: in memory)");
      byte_vector input = c.payload;
      input.push_back(0x5A);  // the next block's
      pieces owner(input, piece);
      payload_source in_memory = payload_in_memory(c.payload);
      payload_source& source = piece == 0 ? in_memory : owner.source;
      byte_vector sent;
      const int rc = walk_block_frame<4>(
          source, static_cast<std::uint16_t>(c.payload.size()), c.flag,
          [&](std::uint8_t character) {
            sent.push_back(character);
            return 0;
          },
          [] { return 0; }, no_room_to_make);
      ASSERT_EQ(rc, 0);

      byte_vector frame = {c.flag};
      frame.insert(frame.end(), c.payload.begin(), c.payload.end());
      frame.push_back(c.sum_a);
      frame.push_back(c.sum_b);
      EXPECT_EQ(sent, frame);
      if (piece != 0) {
        EXPECT_EQ(owner.taken(), c.payload.size());
      }
    }
  }
}

// The writers make room in their buffers once a group: before the flag,
// before each group of payload bytes and before the check bytes.
TEST(WalkBlockFrame, MakesRoomBeforeEachGroupOfCharacters) {
  struct row {
    std::size_t payload;
    const char* events;  // r: make_room, s: send
  };
  const row rows[] = {
      {0,
       "rs"
       "rss"},
      {1,
       "rs"
       "rs"
       "rss"},
      {3,
       "rs"
       "rsss"
       "rss"},
      {7,
       "rs"
       "rsss"
       "rsss"
       "rs"
       "rss"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.payload << " payload bytes, groups of 3");
    pieces payload(random_bytes(r.payload, 5), 2);
    std::string events;
    const int rc = walk_block_frame<3>(
        payload.source, static_cast<std::uint16_t>(r.payload), 0xFF,
        [&](std::uint8_t) {
          events += 's';
          return 0;
        },
        [] { return 0; },
        [&] {
          events += 'r';
          return 0;
        });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(events, r.events);
  }
  // A failure to make room ends the walk with its status.
  pieces payload({1, 2, 3}, 64);
  int calls = 0;
  EXPECT_EQ(walk_block_frame<2>(
                payload.source, 3, 0xFF, [](std::uint8_t) { return 0; }, [] { return 0; },
                [&] { return ++calls == 2 ? 1 : 0; }),
            1);
  EXPECT_TRUE(payload.wanted.empty()) << "no payload byte is brought in after it";
}

// The owner is asked for more only when the bytes in hand run out, for as
// many as the payload still has; the sender is not asked to flush.
TEST(WalkBlockFrame, AsksForMoreOnlyWhenTheBytesInHandRunOut) {
  pieces payload(random_bytes(10, 3), 4);
  std::string events;
  const int rc = walk_block_frame<3>(
      payload.source, 10, 0xFF,
      [&](std::uint8_t) {
        events += 's';
        return 0;
      },
      [&] {
        events += 'f';
        return 0;
      },
      [] { return 0; });
  EXPECT_EQ(rc, 0);
  // The flag, groups of 3, 3, 3 and 1 bytes brought in pieces of 4, 4 and
  // 2, the check bytes.
  EXPECT_EQ(events, std::string(13, 's'));
  EXPECT_EQ(payload.wanted, (std::vector<std::size_t>{10, 6, 2}));
  EXPECT_EQ(payload.taken(), 10u);
}

TEST(WalkBlockFrame, StopsAtTheFirstFailure) {
  // The owner has one of three payload bytes: flag and that byte are sent,
  // then what the sender holds is flushed, and only then is the missing
  // byte reported, whose status ends the walk.
  pieces short_payload({0x10}, 64);
  std::string events;
  auto send = [&](std::uint8_t) {
    events += 's';
    return 0;
  };
  auto flush = [&] {
    events += 'f';
    return 0;
  };
  EXPECT_EQ(walk_block_frame<4>(short_payload.source, 3, 0xFF, send, flush, no_room_to_make), 1);
  EXPECT_EQ(events, "ssf");
  EXPECT_EQ(short_payload.wanted, (std::vector<std::size_t>{3, 2}));
  EXPECT_EQ(short_payload.missing_reports, 1);

  // A failed flush is the one failure: the missing byte is not reported.
  pieces shorter({0x10}, 64);
  EXPECT_EQ(walk_block_frame<4>(
                shorter.source, 3, 0xFF, send, [] { return 2; }, no_room_to_make),
            2);
  EXPECT_EQ(shorter.missing_reports, 0);

  // A failing send is passed up unchanged and ends the walk.
  pieces payload({1, 2, 3}, 1);
  int sends = 0;
  EXPECT_EQ(walk_block_frame<4>(
                payload.source, 3, 0xFF, [&](std::uint8_t) { return ++sends == 2 ? 3 : 0; },
                [] { return 0; }, no_room_to_make),
            3);
  EXPECT_EQ(sends, 2);
  EXPECT_EQ(payload.wanted, std::vector<std::size_t>{3}) << "no byte is brought in before its turn";
}

}  // namespace
