// coding/byte_io.cpp: the output sought after its buffer is written out,
// bytes copied from the input to the output, a buffer at a time, and a
// block's payload brought in the same way.
#include "coding/byte_io.h"

#include "coding/line_buffer.h"
#include "coding/payload_source.h"
#include "platform/stdio_calls.h"

int seek_output(std::FILE* out, std::int64_t position) {
  if (std::fflush(out) != 0) {
    report_write_error(out);
    return status_reported;
  }
  if (platform::seek_to(out, position, SEEK_SET) != 0) {
    report_seek_error("Output");
    return status_reported;
  }
  return status_ok;
}

int check_output_seekable(std::FILE* out) {
  if (platform::tell_position(out) >= 0) return status_ok;
  report_seek_error("Output");
  return status_reported;
}

int copy_bytes(line_space& space, std::FILE* in, std::FILE* out, std::uint64_t count) {
  std::uint8_t* const buffer = space.line();
  while (count > 0) {
    const std::size_t wanted =
        count < line_buffer_bytes ? static_cast<std::size_t>(count) : line_buffer_bytes;
    const std::size_t got = std::fread(buffer, 1, wanted, in);
    if (out != nullptr) {
      if (int rc = write_bytes(out, std::span(buffer, got)); rc != 0) return rc;
    }
    if (got < wanted) {
      report_read_error(in);
      return status_reported;
    }
    count -= got;
  }
  return status_ok;
}

bool refill_payload(payload_source* source, std::size_t wanted) {
  if (source->stream == nullptr) return false;
  const std::size_t asked = wanted < source->capacity ? wanted : source->capacity;
  const std::size_t got = std::fread(source->buffer, 1, asked, source->stream);
  source->next = source->buffer;
  source->end = source->buffer + got;
  return got != 0;
}
