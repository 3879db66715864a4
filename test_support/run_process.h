// test_support/run_process.h: the built morvane as a child process or in this
// one, a scratch folder per test, and the few things of the system a test
// needs: a full device, symbolic links, a pipe with a name.
//
// run_process.cpp holds what every system shares; run_process_posix.cpp and
// run_process_win32.cpp what each does its own way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "test_support/streams.h"

struct process_result {
  int status = -1;  // exit status, or -1 if the process did not exit normally
  std::string out;  // standard output
  std::string err;  // standard error
};

// How a test runs morvane: as the built executable in a child process, or in
// this process through run_command_line, the function main hands over to.
enum class runner { process, in_process };

// Runs morvane with `args` (argv[1] onwards), in a child process by default.
process_result run_morvane(const std::vector<std::string>& args, runner how = runner::process);

// Runs the morvane executable with `args` in a child process whose stack
// holds at most `stack_bytes`; nothing where a system cannot limit a child's
// stack (Windows sets a program's when it is linked).
std::optional<process_result> run_morvane_with_stack(const std::vector<std::string>& args,
                                                     std::size_t stack_bytes);

// Runs the morvane executable with `args`, its standard output and error
// both sent to one file, as a log of the two would catch them; returns that.
std::string run_morvane_logged(const std::vector<std::string>& args);

// The system's part of both: runs the executable with `args`, catching its
// standard output in `*out` and its standard error in `*err`, or in `*out`
// too when `err` is null. Lines end in "\n" whatever the system printed.
// Returns the exit status, or -1 if the process did not exit normally.
int run_child(const std::vector<std::string>& args, std::string* out, std::string* err);

// The same for any program, given by its path: a tool that makes a fixture.
int run_program(const std::string& program, const std::vector<std::string>& args,
                std::string* out, std::string* err);

// A device that takes no byte, every write failing with ENOSPC: /dev/full on
// Linux, Z:\dev\full (the same device) under Wine; none on other systems.
std::optional<std::string> full_device();

// Makes `link` a symbolic link to `target`; false where the system or the user
// cannot (Windows without the privilege or developer mode; Wine).
bool make_symbolic_link(const std::string& target, const std::string& link);

// A new empty folder, removed with everything in it when this goes away.
class scratch_dir {
 public:
  scratch_dir();
  ~scratch_dir();
  scratch_dir(const scratch_dir&) = delete;
  scratch_dir& operator=(const scratch_dir&) = delete;

  // The path of `name` inside the folder.
  std::string path(const std::string& name) const;

 private:
  std::string root_;
};

// A pipe with a name, which the converter can open for reading or for writing
// without waiting for a peer, and which takes the few kilobytes a test writes
// to it: a FIFO in `dir` on POSIX systems, a named pipe (\\.\pipe\...) on
// Windows. Neither can be sought.
class named_pipe {
 public:
  explicit named_pipe(const scratch_dir& dir);
  ~named_pipe();
  named_pipe(const named_pipe&) = delete;
  named_pipe& operator=(const named_pipe&) = delete;

  const std::string& path() const { return path_; }

  // What has been written into the pipe and not yet taken out, without
  // waiting for more.
  byte_vector take_written();

 private:
  std::string path_;
  std::intptr_t end_ = -1;  // the file descriptor or HANDLE held open
};
