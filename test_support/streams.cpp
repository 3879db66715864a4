// test_support/streams.cpp: the fopencookie double behind memory_stream, and the
// redirection of file descriptors 1 and 2 behind capture_output.
#include "test_support/streams.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "cli/conversion.h"

// The state of one memory_stream, handed to the cookie functions as their cookie. It sits on the
// heap behind state_, so its address stays fixed. `position` is shared by reads and writes. The
// *_so_far fields measure spent budget, and read_calls and seek_calls number every call for the
// failing_* fields.
struct memory_stream::state {
  byte_vector bytes;
  std::size_t position = 0;
  fault_plan plan;
  std::size_t read_so_far = 0;
  std::size_t written_so_far = 0;
  std::size_t seeks_so_far = 0;
  std::size_t read_calls = 0;
  std::size_t seek_calls = 0;
  write_log writes;
};

#if defined(__GLIBC__)

namespace {

ssize_t cookie_read(void* cookie, char* buffer, std::size_t size) {
  auto* s = static_cast<memory_stream::state*>(cookie);
  ++s->read_calls;
  // read_calls is already incremented, so a failing_read of 1 fails the first call and 0 never
  // matches. Example: with read_bytes 10, a 4096-byte request returns 10 bytes; the next call
  // finds 10 >= 10 and fails with EIO. A budget of 0 fails even an empty input's first read
  // instead of reporting its end.
  if (s->read_so_far >= s->plan.read_bytes || s->read_calls == s->plan.failing_read) {
    errno = EIO;
    return -1;
  }
  std::size_t n = std::min(size, s->plan.read_bytes - s->read_so_far);
  // A seek may leave position past the end. Clamping it first makes the bytes left 0 there instead
  // of wrapping.
  n = std::min(n, s->bytes.size() - std::min(s->position, s->bytes.size()));
  if (n == 0) return 0;  // end of input
  std::memcpy(buffer, s->bytes.data() + s->position, n);
  s->position += n;
  s->read_so_far += n;
  return static_cast<ssize_t>(n);
}

ssize_t cookie_write(void* cookie, const char* buffer, std::size_t size) {
  auto* s = static_cast<memory_stream::state*>(cookie);
  // calls.size() + 1 is the number this call is about to get in the log, counted from 1 like
  // failing_write.
  const bool failing = s->writes.calls.size() + 1 == s->plan.failing_write;
  // Example: write_bytes 5, 3 already written, a 4-byte call: n is 2, the log gets {position, 2},
  // errno becomes ENOSPC and 2 is returned.
  const std::size_t n = failing ? 0 : std::min(size, s->plan.write_bytes - s->written_so_far);
  s->writes.calls.push_back({s->position, n});
  s->writes.bytes.insert(s->writes.bytes.end(), buffer, buffer + n);
  // A write past the end after a seek grows the vector, and the gap is filled with zeros.
  if (s->bytes.size() < s->position + n) s->bytes.resize(s->position + n);
  if (n > 0) std::memcpy(s->bytes.data() + s->position, buffer, n);
  s->position += n;
  s->written_so_far += n;
  if (n < size) errno = ENOSPC;  // stdio sees the short count and sets the error indicator
  return static_cast<ssize_t>(n);
}

int cookie_seek(void* cookie, off64_t* offset, int whence) {
  auto* s = static_cast<memory_stream::state*>(cookie);
  ++s->seek_calls;
  if (s->seeks_so_far >= s->plan.seeks || s->seek_calls == s->plan.failing_seek) {
    errno = ESPIPE;
    return -1;
  }
  // This is counted before the range check, so a seek rejected with EINVAL still spends budget.
  ++s->seeks_so_far;
  const off64_t base = whence == SEEK_SET   ? 0
                       : whence == SEEK_CUR ? static_cast<off64_t>(s->position)
                                            : static_cast<off64_t>(s->bytes.size());
  if (base + *offset < 0) {
    errno = EINVAL;
    return -1;
  }
  // The new absolute offset is stored and also written back through *offset, where stdio reads the
  // result.
  s->position = static_cast<std::size_t>(base + *offset);
  *offset = base + *offset;
  return 0;
}

}  // namespace

memory_stream::memory_stream(byte_vector bytes, fault_plan plan)
    : state_(std::make_unique<state>()) {
  state_->bytes = std::move(bytes);
  state_->plan = plan;
  // There is no close function: fclose only frees the FILE, and the state stays owned by state_,
  // which is freed after the destructor's fclose.
  const cookie_io_functions_t functions{cookie_read, cookie_write, cookie_seek, nullptr};
  file_ = fopencookie(state_.get(), "r+", functions);
  if (file_ == nullptr) throw std::runtime_error("fopencookie failed");
  // Unbuffered, so each stdio call reaches the cookie functions at once and the write log holds
  // the caller's own calls.
  std::setvbuf(file_, nullptr, _IONBF, 0);
}

memory_stream::~memory_stream() { std::fclose(file_); }

const byte_vector& memory_stream::bytes() const { return state_->bytes; }

std::size_t memory_stream::position() const { return state_->position; }

#else  // no fopencookie: a temporary file, and no faults

memory_stream::memory_stream(byte_vector bytes, fault_plan plan)
    : state_(std::make_unique<state>()) {
  // A test that plans faults here and forgot SKIP_WITHOUT_FAULT_STREAMS fails.
  if (plan != fault_plan{}) throw std::logic_error("faults on cue need glibc's fopencookie");
  file_ = temporary_file();
  if (file_ == nullptr) throw std::runtime_error("temporary file failed");
  // Seeking back to 0 after the fill makes reads start at the first byte, as the fopencookie form
  // does with position 0.
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size() ||
      std::fseek(file_, 0, SEEK_SET) != 0)
    throw std::runtime_error("cannot fill a temporary file");
}

memory_stream::~memory_stream() { std::fclose(file_); }

// A seek writes out what the stream holds; the position is put back after.
const byte_vector& memory_stream::bytes() const {
  // Each call refills state_->bytes, so an earlier reference sees the newest contents. The seek to
  // 0 also pushes buffered writes to the file before fread.
  const long at = std::ftell(file_);
  state_->bytes.clear();
  if (at < 0 || std::fseek(file_, 0, SEEK_SET) != 0)
    throw std::runtime_error("cannot read a temporary file back");
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, file_)) > 0)
    state_->bytes.insert(state_->bytes.end(), buffer, buffer + n);
  if (std::fseek(file_, at, SEEK_SET) != 0) throw std::runtime_error("cannot seek back");
  return state_->bytes;
}

std::size_t memory_stream::position() const {
  const long at = std::ftell(file_);
  if (at < 0) throw std::runtime_error("cannot tell the position of a temporary file");
  return static_cast<std::size_t>(at);
}

#endif

// Without fopencookie nothing fills this log, so it stays empty.
const write_log& memory_stream::writes() const { return state_->writes; }

std::string read_all_text(std::FILE* file) {
  std::string text;
  // rewind also clears the error and end-of-file indicators, so a stream that failed earlier is
  // still read from its start.
  std::rewind(file);
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
  return text;
}

#if defined(_WIN32)

std::FILE* temporary_file() {
  wchar_t folder[MAX_PATH + 1];
  wchar_t name[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
  // A length over MAX_PATH means the buffer was too small. GetTempFileNameW with a unique number
  // of 0 creates the file, and "w+b" reopens it empty for reading and writing in binary.
  if (length == 0 || length > MAX_PATH || GetTempFileNameW(folder, L"mvt", 0, name) == 0)
    return nullptr;
  return _wfopen(name, L"w+bD");  // D: removed when closed
}

#else

std::FILE* temporary_file() { return std::tmpfile(); }

#endif

namespace {

#if defined(_WIN32)
// Points `fd` at `file` until destroyed. The descriptor is switched to binary
// mode meanwhile, so that what is caught is what was printed, "\n" and all, not
// the "\r\n" the console gets.
class redirect {
 public:
  // saved_ keeps a duplicate of the original descriptor for the destructor to restore, and
  // _setmode returns the mode it replaced.
  redirect(int fd, std::FILE* file) : fd_(fd), saved_(_dup(fd)) {
    _dup2(_fileno(file), fd);
    saved_mode_ = _setmode(fd, _O_BINARY);
  }
  ~redirect() {
    // The mode is restored first, then the descriptor, and then the duplicate is closed.
    _setmode(fd_, saved_mode_);
    _dup2(saved_, fd_);
    _close(saved_);
  }
  redirect(const redirect&) = delete;
  redirect& operator=(const redirect&) = delete;

 private:
  int fd_;
  int saved_;
  int saved_mode_ = _O_TEXT;
};
#else
// Points `fd` at `file` until destroyed.
class redirect {
 public:
  // dup keeps the original descriptor in saved_ for the destructor to restore.
  redirect(int fd, std::FILE* file) : fd_(fd), saved_(dup(fd)) { dup2(fileno(file), fd); }
  ~redirect() {
    dup2(saved_, fd_);
    close(saved_);
  }
  redirect(const redirect&) = delete;
  redirect& operator=(const redirect&) = delete;

 private:
  int fd_;
  int saved_;
};
#endif

}  // namespace

captured_output capture_output(const std::function<void()>& body) {
  std::FILE* out = temporary_file();
  std::FILE* err = temporary_file();
  if (out == nullptr || err == nullptr) throw std::runtime_error("temporary file failed");
  // Flushing before the redirection sends earlier buffered output to the real descriptors, not the
  // capture files.
  std::fflush(stdout);
  std::fflush(stderr);
  {
    redirect out_redirect(1, out);
    redirect err_redirect(2, err);
    body();
    // These flushes run while descriptors 1 and 2 still point at the files. Once the redirects are
    // destroyed (err first), anything still buffered would reach the real ones.
    std::fflush(stdout);
    std::fflush(stderr);
  }
  captured_output result{read_all_text(out), read_all_text(err)};
  std::fclose(out);
  std::fclose(err);
  return result;
}

stream_run run_on_streams(const byte_vector& input,
                          const std::function<int(std::FILE* in, std::FILE* out)>& body,
                          fault_plan in_plan, fault_plan out_plan) {
  memory_stream in(input, in_plan);
  memory_stream out({}, out_plan);
  stream_run result;
  // The status is set inside the lambda through its reference capture. out.bytes() and
  // in.position() are read only after body returns, so they show the streams' final state.
  result.printed = capture_output([&] { result.status = body(in.get(), out.get()); });
  result.output = out.bytes();
  result.writes = out.writes();
  // input_read is the input's position afterwards, which equals the bytes read as long as body did
  // not seek.
  result.input_read = in.position();
  return result;
}

stream_run convert_in_memory(const byte_vector& input, input_kind from, output_kind to,
                             fault_plan in_plan, fault_plan out_plan) {
  return run_on_streams(
      input, [&](std::FILE* in, std::FILE* out) { return convert_streams(from, to, in, out); },
      in_plan, out_plan);
}

stream_run run_reader(input_reader read, const byte_vector& input, output_kind kind,
                      fault_plan in_plan, fault_plan out_plan) {
  return run_on_streams(
      input,
      [&](std::FILE* in, std::FILE* out) {
        line_space space;
        block_output output = {out, kind, &space, {}, {}};
        stream_input source(in);
        return read(source.get(), &output);
      },
      in_plan, out_plan);
}

// buffer_ is declared before input_, so it already has its size when input_from_file is given its
// data.
stream_input::stream_input(std::FILE* in)
    : buffer_(line_buffer_bytes), input_(input_from_file(in, buffer_.data(), buffer_.size())) {}

stream_run run_block_writer(block_writer writer, const byte_vector& payload, std::uint8_t flag,
                            std::uint16_t pause_ms, fault_plan out_plan) {
  // The writer gets the payload's size as 16 bits and reads that many bytes from the input stream,
  // which holds the payload and has no fault plan.
  const auto n = static_cast<std::uint16_t>(payload.size());
  return run_on_streams(
      payload,
      [&](std::FILE* in, std::FILE* out) {
        line_space space;
        stream_input input(in);
        payload_source source = payload_of(input.get(), n);
        return writer(space, source, out, n, flag, pause_ms);
      },
      {}, out_plan);
}
