// io/byte_io.cpp: the output sought after its buffer is written out, and
// pulses written one byte each.
#include "io/byte_io.h"

#include "platform/stdio_calls.h"

// On any failure the problem is reported here and 1 (status_reported) is returned, so callers pass
// the status up without printing anything more.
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
  // A position of zero or more counts as seekable. The stream is not moved either way.
  if (platform::tell_position(out) >= 0) return status_ok;
  report_seek_error("Output");
  return status_reported;
}

int write_pulse_bytes(void* pulse_file, const std::uint8_t* pulses, std::size_t count) {
  // An empty batch returns 0 before the pointer is cast or the stream is touched.
  if (count == 0) return status_ok;
  auto* file = static_cast<struct pulse_file*>(pulse_file);
  // The count grows by what fwrite did write, even when the write falls short, so it matches the
  // bytes that reached the stream.
  const std::size_t written = std::fwrite(pulses, 1, count, file->out);
  *file->pulse_count += static_cast<std::uint32_t>(written);
  if (written == count) return status_ok;
  report_write_error(file->out);
  return status_reported;
}
