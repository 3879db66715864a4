// io/input_buffer.cpp: the input read ahead, a buffer at a time.
#include "io/input_buffer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "io/byte_io.h"
#include "io/error_report.h"

// The buffer starts empty, with next, end and buffer all equal, so the first byte that is wanted
// triggers the first fread.
input_buffer input_from_file(std::FILE* file, std::uint8_t* buffer, std::size_t capacity) {
  return {buffer, buffer, file, buffer, capacity};
}

input_buffer input_in_memory(std::span<const std::uint8_t> bytes) {
  // Bytes in memory start with `ended` set and no file. bring_input never reads for them, and a
  // missing byte is reported as the end of the input.
  return {bytes.data(), bytes.data() + bytes.size(), nullptr, nullptr, 0, true};
}

bool bring_input(input_buffer* in, std::size_t wanted) {
  std::size_t have = static_cast<std::size_t>(in->end - in->next);
  if (have >= wanted) return true;
  if (in->ended) return false;
  // The request is capped at the buffer's size. With a capacity of 5, asking for 6 returns true
  // once 5 bytes are in hand.
  wanted = std::min(wanted, in->capacity);
  // What is still in hand goes first: a field may lie across two reads.
  std::memmove(in->buffer, in->next, have);
  in->next = in->buffer;
  while (have < wanted && !in->ended) {
    // Each fread asks for the whole free rest of the buffer, not just the shortfall, so the input
    // is read ahead as far as the buffer allows.
    const std::size_t asked = in->capacity - have;
    const std::size_t got = std::fread(in->buffer + have, 1, asked, in->file);
    have += got;
    // A short read ends the input for good, and errno is saved at once, before any later call can
    // change it.
    if (got < asked) {
      in->ended = true;
      in->read_errno = errno;
    }
  }
  in->end = in->buffer + have;
  return have >= wanted;
}

bool read_failed(const input_buffer& in) {
  // `ended` also holds at a clean end of file and for memory input, so only the stream's error
  // indicator marks a failure.
  return in.ended && in.file != nullptr && std::ferror(in.file);
}

void report_read_error(const input_buffer& in) {
  if (in.file == nullptr) {
    std::fputs("Unexpected end of input file\n", stderr);
    return;
  }
  errno = in.read_errno;  // the read's own error, whatever came after it
  report_read_error(in.file);
}

int read_input(input_buffer* in, std::span<std::uint8_t> field) {
  while (!field.empty()) {
    // The buffer is refilled only when it is empty. A field that spans refills is copied in
    // pieces, and bytes copied before a failure stay in `field`.
    if (in->next == in->end && !bring_input(in, 1)) {
      report_read_error(*in);
      return status_reported;
    }
    const std::size_t n = std::min(field.size(), static_cast<std::size_t>(in->end - in->next));
    std::memcpy(field.data(), in->next, n);
    in->next += n;
    field = field.subspan(n);
  }
  return status_ok;
}

int read_block_start(input_buffer* in, int* byte) {
  if (bring_input(in, 1)) {
    *byte = *in->next++;
    return status_ok;
  }
  *byte = EOF;
  // A clean end gives 0 with EOF in `*byte`; only a read error gives 1.
  if (!read_failed(*in)) return status_ok;
  report_read_error(*in);
  return status_reported;
}

int copy_input(input_buffer* in, std::FILE* out, std::uint64_t count) {
  while (count > 0) {
    if (in->next == in->end && !bring_input(in, 1)) {
      report_read_error(*in);
      return status_reported;
    }
    const std::size_t n = static_cast<std::size_t>(
        std::min<std::uint64_t>(count, static_cast<std::uint64_t>(in->end - in->next)));
    if (out != nullptr) {
      if (int rc = write_bytes(out, std::span(in->next, n)); rc != 0) return rc;
    }
    in->next += n;
    count -= n;
  }
  return status_ok;
}

namespace {

bool refill_from_input(payload_source* source, std::size_t wanted) {
  auto* in = static_cast<input_buffer*>(source->owner);
  // The walker's position goes back to the input first, so bring_input keeps its untaken bytes in
  // hand. source->end never passes the payload's remaining `wanted` bytes.
  in->next = source->next;
  if (!bring_input(in, 1)) return false;
  source->next = in->next;
  source->end = in->next + std::min(wanted, static_cast<std::size_t>(in->end - in->next));
  return true;
}

int report_missing_from_input(const payload_source& source) {
  report_read_error(*static_cast<const input_buffer*>(source.owner));
  return status_reported;
}

}  // namespace

payload_source payload_of(input_buffer* in, std::uint16_t length) {
  const std::size_t in_hand = static_cast<std::size_t>(in->end - in->next);
  // With a length of 20 and 7 bytes in hand, end is next+7, and the refills bring the rest.
  return {in->next, in->next + std::min<std::size_t>(length, in_hand), refill_from_input,
          report_missing_from_input, in};
}
