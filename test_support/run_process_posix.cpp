// test_support/run_process_posix.cpp: fork and exec with the child's output
// caught in temporary files; mkdtemp, FIFOs and /dev/full.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "test_support/run_process.h"
#include "test_support/streams.h"

#ifndef MORVANE_EXECUTABLE
#error "MORVANE_EXECUTABLE names the built executable"
#endif

namespace {

// As run_program, the child's stack limited to `stack_bytes` unless that is 0.
int run_limited_child(const std::string& program, const std::vector<std::string>& args,
                      std::string* out, std::string* err, std::size_t stack_bytes) {
  // The child's output goes to temporary files, so the parent can wait for the child to end before
  // reading, and the child never stalls on a full pipe. With `err` null, err_file is out_file
  // itself, and both of the child's descriptors write into one file.
  std::FILE* out_file = temporary_file();
  std::FILE* err_file = err != nullptr ? temporary_file() : out_file;
  if (out_file == nullptr || err_file == nullptr) throw std::runtime_error("tmpfile failed");

  // execv wants mutable char pointers, so the path and every argument are copied into strings that
  // live here until execv. argv ends in the null pointer that execv needs.
  std::vector<char*> argv;
  std::string path = program;
  argv.push_back(path.data());
  std::vector<std::string> copies = args;
  for (auto& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);

  // Flushing every stdio stream before fork keeps output buffered in this process from being
  // written a second time through the child's copy of the buffers.
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    dup2(fileno(out_file), STDOUT_FILENO);
    dup2(fileno(err_file), STDERR_FILENO);
    // A limit of 0 means none, and the soft and hard limits are set alike. A failed setrlimit
    // exits 126 and a failed execv exits 127, both through _exit, and the parent sees them as
    // ordinary exit statuses.
    if (stack_bytes != 0) {
      const rlimit limit = {stack_bytes, stack_bytes};
      if (setrlimit(RLIMIT_STACK, &limit) != 0) _exit(126);
    }
    execv(argv[0], argv.data());
    _exit(127);
  }
  int wait_status = 0;
  // The files are complete only once the child has ended, so the wait comes before any read.
  if (waitpid(child, &wait_status, 0) != child) throw std::runtime_error("waitpid failed");

  *out = read_all_text(out_file);
  std::fclose(out_file);
  // When `err` is null its file is out_file, already read and closed above.
  if (err != nullptr) {
    *err = read_all_text(err_file);
    std::fclose(err_file);
  }
  // A child ended by a signal reports -1.
  return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
}

}  // namespace

int run_child(const std::vector<std::string>& args, std::string* out, std::string* err) {
  return run_limited_child(MORVANE_EXECUTABLE, args, out, err, 0);
}

int run_program(const std::string& program, const std::vector<std::string>& args,
                std::string* out, std::string* err) {
  return run_limited_child(program, args, out, err, 0);
}

// On POSIX the result always holds a value.
std::optional<process_result> run_morvane_with_stack(const std::vector<std::string>& args,
                                                     std::size_t stack_bytes) {
  process_result result;
  result.status =
      run_limited_child(MORVANE_EXECUTABLE, args, &result.out, &result.err, stack_bytes);
  return result;
}

std::optional<std::string> full_device() {
#if defined(__linux__)
  return "/dev/full";
#else
  return std::nullopt;
#endif
}

bool make_symbolic_link(const std::string& target, const std::string& link) {
  std::filesystem::create_symlink(target, link);
  return true;
}

scratch_dir::scratch_dir() {
  // mkdtemp replaces the six X's in the buffer itself with a unique suffix and makes the folder,
  // so the string's own writable data is passed.
  std::string pattern = (std::filesystem::temp_directory_path() / "morvane-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
}

scratch_dir::~scratch_dir() {
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

std::string scratch_dir::path(const std::string& name) const { return root_ + "/" + name; }

// Holding the FIFO open for reading and writing lets the converter open it
// either way without waiting for a peer.
named_pipe::named_pipe(const scratch_dir& dir) : path_(dir.path("pipe")) {
  if (mkfifo(path_.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
  // O_NONBLOCK lets take_written's reads return at once on an empty FIFO instead of waiting.
  end_ = open(path_.c_str(), O_RDWR | O_NONBLOCK);
  if (end_ < 0) throw std::runtime_error("open fifo failed");
}

named_pipe::~named_pipe() { close(static_cast<int>(end_)); }

byte_vector named_pipe::take_written() {
  byte_vector bytes;
  std::uint8_t buffer[4096];
  for (;;) {
    const ssize_t got = read(static_cast<int>(end_), buffer, sizeof buffer);
    if (got <= 0) return bytes;  // empty: EAGAIN, as the end is non-blocking
    bytes.insert(bytes.end(), buffer, buffer + got);
  }
}
