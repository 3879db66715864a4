// io/input_buffer_test.cpp: the input read ahead a buffer at a time, the
// fields taken across its refills, and the report of a missing byte.
#include "io/input_buffer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

#include "test_support/skips.h"
#include "test_support/streams.h"
#include "test_support/tape_images.h"

namespace {

// An input over `stream` with a buffer of `capacity` bytes.
struct small_input {
  small_input(std::FILE* stream, std::size_t capacity)
      : buffer(capacity), input(input_from_file(stream, buffer.data(), capacity)) {}
  small_input(const small_input&) = delete;
  small_input& operator=(const small_input&) = delete;
  byte_vector buffer;
  input_buffer input;
};

// Fields of every size read through buffers smaller and larger than they
// are come out as the file holds them, and a block start after the last is
// the clean end.
TEST(InputBuffer, ReadsFieldsAcrossItsRefillsInOrder) {
  const byte_vector file = random_bytes(100, 4);
  for (std::size_t capacity : {1u, 3u, 7u, 64u, 256u}) {
    SCOPED_TRACE(testing::Message() << "buffer of " << capacity);
    memory_stream stream(file);
    small_input in(stream.get(), capacity);
    byte_vector got;
    for (std::size_t size = 1; got.size() < file.size(); ++size) {
      byte_vector field(std::min(size, file.size() - got.size()));
      ASSERT_EQ(read_input(&in.input, field), 0);
      got.insert(got.end(), field.begin(), field.end());
    }
    EXPECT_EQ(got, file);
    int byte = 0;
    EXPECT_EQ(read_block_start(&in.input, &byte), 0);
    EXPECT_EQ(byte, EOF);
  }
}

// A field that lies across two reads is put together: the bytes still in
// hand move to the buffer's start before the next read.
TEST(InputBuffer, BringsAFieldInWholeWithTheBytesStillInHand) {
  memory_stream stream(hex("01 02 03 04 05 06 07 08"));
  small_input in(stream.get(), 5);
  std::uint8_t first = 0;
  ASSERT_EQ(read_input(&in.input, std::span(&first, 1)), 0);
  ASSERT_EQ(read_input(&in.input, std::span(&first, 1)), 0);
  ASSERT_TRUE(bring_input(&in.input, 5));
  EXPECT_EQ(byte_vector(in.input.next, in.input.end), hex("03 04 05 06 07"));
  EXPECT_TRUE(bring_input(&in.input, 6)) << "as many as the buffer holds";
  EXPECT_EQ(byte_vector(in.input.next, in.input.end), hex("03 04 05 06 07")) << "and no more";
}

TEST(InputBuffer, ReportsAMissingByteAsTheInputEnded) {
  SKIP_WITHOUT_FAULT_STREAMS();
  struct row {
    const char* why;
    fault_plan plan;
    int block_start_status;
    const char* message;
  };
  const row rows[] = {
      {"the file ends", {}, 0, "Unexpected end of input file\n"},
      {"a read fails", {.read_bytes = 3}, 1, "Input file read error: Input/output error\n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.why);
    memory_stream stream(hex("01 02 03"), r.plan);
    small_input in(stream.get(), 64);
    std::array<std::uint8_t, 4> field{};
    captured_output printed = capture_output([&] {
      errno = 0;
      EXPECT_EQ(read_input(&in.input, field), 1);
    });
    EXPECT_EQ(printed.err, r.message);
    errno = EBADF;  // the report tells the read's own error, not a later one
    int byte = 0;
    int status = -1;
    printed = capture_output([&] { status = read_block_start(&in.input, &byte); });
    EXPECT_EQ(status, r.block_start_status);
    EXPECT_EQ(byte, EOF);
    EXPECT_EQ(printed.err, r.block_start_status == 0 ? "" : r.message);
  }
}

// Once a read comes back short, the input has ended: a stream whose next
// call would succeed is not asked again.
TEST(InputBuffer, ReadsNoMoreAfterAShortRead) {
  SKIP_WITHOUT_FAULT_STREAMS();
  memory_stream stream(hex("01 02 03"), {.failing_read = 1});
  small_input in(stream.get(), 64);
  EXPECT_FALSE(bring_input(&in.input, 1));
  EXPECT_FALSE(bring_input(&in.input, 1));
  EXPECT_EQ(stream.position(), 0u);
}

TEST(InputBuffer, InMemoryHasEveryByteInHandAndEndsCleanly) {
  const byte_vector bytes = hex("0A 0B");
  input_buffer in = input_in_memory(bytes);
  std::array<std::uint8_t, 2> field{};
  ASSERT_EQ(read_input(&in, field), 0);
  EXPECT_EQ(byte_vector(field.begin(), field.end()), bytes);
  const captured_output printed = capture_output([&] { EXPECT_EQ(read_input(&in, field), 1); });
  EXPECT_EQ(printed.err, "Unexpected end of input file\n");
}

// Copied bytes cross the refills; every byte that arrived is written before
// the missing one is reported.
TEST(CopyInput, WritesEveryByteThatArrivedBeforeReportingTheMissingOne) {
  const byte_vector file = random_bytes(50, 6);
  memory_stream stream(file);
  memory_stream out;
  small_input in(stream.get(), 8);
  ASSERT_EQ(copy_input(&in.input, out.get(), 20), 0);
  ASSERT_EQ(copy_input(&in.input, nullptr, 10), 0);  // read past
  std::int64_t status = -1;
  const captured_output printed =
      capture_output([&] { status = copy_input(&in.input, out.get(), 21); });
  EXPECT_EQ(status, 1);
  EXPECT_EQ(printed.err, "Unexpected end of input file\n");
  std::fflush(out.get());
  byte_vector expected(file.begin(), file.begin() + 20);
  expected.insert(expected.end(), file.begin() + 30, file.end());
  EXPECT_EQ(out.bytes(), expected);
}

// A payload is the bytes in hand up to its own end, never past it; its
// refills bring the rest, and the input goes on just after it.
TEST(PayloadOf, HandsOverThePayloadAloneAndLeavesTheInputAfterIt) {
  const byte_vector file = random_bytes(30, 7);
  memory_stream stream(file);
  small_input in(stream.get(), 8);
  std::uint8_t skipped = 0;
  ASSERT_EQ(read_input(&in.input, std::span(&skipped, 1)), 0);
  payload_source payload = payload_of(&in.input, 20);
  byte_vector taken(payload.next, payload.end);
  while (taken.size() < 20) {
    payload.next = payload.end;
    ASSERT_TRUE(payload.refill(&payload, 20 - taken.size()));
    ASSERT_LE(taken.size() + static_cast<std::size_t>(payload.end - payload.next), 20u);
    taken.insert(taken.end(), payload.next, payload.end);
  }
  payload.next = payload.end;
  input_after_payload(&in.input, payload);
  EXPECT_EQ(taken, byte_vector(file.begin() + 1, file.begin() + 21));
  std::uint8_t after = 0;
  ASSERT_EQ(read_input(&in.input, std::span(&after, 1)), 0);
  EXPECT_EQ(after, file[21]);
}

}  // namespace
