// test_support/streams.h: stream doubles for the tests, and captured standard
// output and error.
//
// A memory_stream is a std::FILE* over a byte vector the test owns: readable,
// writable and seekable, unbuffered so that every stdio call reaches it at
// once, and able to fail on cue. Its failures are those of a real device: a
// write that does not fit sets ENOSPC and returns short (0 at the end), a read
// past its budget returns -1 with EIO, a seek past its budget -1 with ESPIPE.
// Failing on cue needs glibc's fopencookie. With another C library (Windows')
// a memory_stream is a temporary file filled with the bytes, buffered, which
// cannot fail on cue and logs no writes; asking it for faults throws, and the
// tests that plan faults skip (SKIP_WITHOUT_FAULT_STREAMS, test_support/skips.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "readers/input_kind.h"
#include "writers/block_writers.h"
#include "writers/output_kind.h"

using byte_vector = std::vector<std::uint8_t>;

#if defined(__GLIBC__)
inline constexpr bool fault_streams_available = true;
#else
inline constexpr bool fault_streams_available = false;
#endif

// A new empty file opened "w+b", removed when closed: std::tmpfile, except on
// Windows, where that one is made in the root folder of the drive.
std::FILE* temporary_file();

inline constexpr std::size_t unlimited = std::numeric_limits<std::size_t>::max();

// A budget fails every call once it is spent, as a full disk does; a failing
// call (counted from 1, 0 for none) fails that one call alone, so a caller
// that went on after it would be seen writing more.
struct fault_plan {
  std::size_t read_bytes = unlimited;   // bytes served before reads fail
  std::size_t write_bytes = unlimited;  // bytes taken before writes fail
  std::size_t seeks = unlimited;        // seeks (position queries too) that succeed
  std::size_t failing_read = 0;
  std::size_t failing_write = 0;
  std::size_t failing_seek = 0;  // position queries count as seeks

  friend bool operator==(const fault_plan&, const fault_plan&) = default;
};

// Every write call that reached a stream, in order: where each went and how
// many bytes it took (0 for one that failed outright), and all the bytes taken,
// one call's after another's.
struct write_log {
  struct call {
    std::size_t position = 0;
    std::size_t taken = 0;
    friend bool operator==(const call&, const call&) = default;
  };
  std::vector<call> calls;
  byte_vector bytes;
};

class memory_stream {
 public:
  explicit memory_stream(byte_vector bytes = {}, fault_plan plan = {});
  ~memory_stream();
  memory_stream(const memory_stream&) = delete;
  memory_stream& operator=(const memory_stream&) = delete;

  std::FILE* get() const { return file_; }
  // What the stream holds now.
  const byte_vector& bytes() const;
  // Where the next read or write goes.
  std::size_t position() const;
  const write_log& writes() const;

  struct state;

 private:
  std::unique_ptr<state> state_;
  std::FILE* file_ = nullptr;
};

struct captured_output {
  std::string out;  // standard output
  std::string err;  // standard error
};

// What a call that reads one stream and writes another did.
struct stream_run {
  int status = 0;
  byte_vector output;          // what the output stream holds afterwards
  write_log writes;            // every write call the output stream took
  std::size_t input_read = 0;  // bytes the input stream delivered
  captured_output printed;
};

// Calls `body(in, out)` with `in` over `input` and `out` empty, each failing as
// its plan says, and catches what it printed.
stream_run run_on_streams(const byte_vector& input,
                          const std::function<int(std::FILE* in, std::FILE* out)>& body,
                          fault_plan in_plan = {}, fault_plan out_plan = {});

// A whole conversion of `input` as `morvane -from <from> -to <to>` does it,
// file header and reader, with both files in memory.
stream_run convert_in_memory(const byte_vector& input, input_kind from, output_kind to,
                             fault_plan in_plan = {}, fault_plan out_plan = {});

// A reader: read_tzx, read_bin, read_tape, read_tap.
using input_reader = int (*)(input_buffer* in, block_output* out);

// `read` over `input`, handing its blocks to an empty output of `kind` (no
// file header), each stream failing as its plan says.
stream_run run_reader(input_reader read, const byte_vector& input, output_kind kind,
                      fault_plan in_plan = {}, fault_plan out_plan = {});

// A stream read as the readers read one, a buffer at a time into a buffer
// of its own; payload_of(get(), n) is then the next n bytes as a payload.
class stream_input {
 public:
  explicit stream_input(std::FILE* in);
  stream_input(const stream_input&) = delete;
  stream_input& operator=(const stream_input&) = delete;
  input_buffer* get() { return &input_; }

 private:
  std::vector<std::uint8_t> buffer_;
  input_buffer input_;
};

// The writers of one TZX block: block 0x18 and block 0x19.
using block_writer = int (*)(line_space& space, payload_source& payload, std::FILE* out,
                             std::uint16_t payload_length, std::uint8_t flag,
                             std::uint16_t pause_ms);

// One block of all of `payload` through `writer`, the output failing as `out_plan` says.
stream_run run_block_writer(block_writer writer, const byte_vector& payload, std::uint8_t flag,
                            std::uint16_t pause_ms, fault_plan out_plan = {});

// Everything in `file`, from its start.
std::string read_all_text(std::FILE* file);

// Runs `body` with the process's standard output and error sent to files, and
// returns what it printed on each.
captured_output capture_output(const std::function<void()>& body);
