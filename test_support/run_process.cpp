// test_support/run_process.cpp: fork and exec with the child's output caught in
// temporary files.
#include "test_support/run_process.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "cli/conversion.h"
#include "test_support/streams.h"

#ifndef MORVANE_EXECUTABLE
#error "MORVANE_EXECUTABLE names the built executable"
#endif

namespace {

process_result run_in_process(const std::vector<std::string>& args) {
  std::vector<const char*> argv = {"morvane"};
  for (const auto& arg : args) argv.push_back(arg.c_str());
  argv.push_back(nullptr);
  process_result result;
  const captured_output printed = capture_output(
      [&] { result.status = run_command_line(static_cast<int>(argv.size() - 1), argv.data()); });
  result.out = printed.out;
  result.err = printed.err;
  return result;
}

// Runs the executable with `args`, its standard output to `out` and its
// standard error to `err`; returns its exit status, or -1 if it did not exit.
int run_child(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  std::vector<char*> argv;
  std::string program = MORVANE_EXECUTABLE;
  argv.push_back(program.data());
  std::vector<std::string> copies = args;
  for (auto& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);

  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    dup2(fileno(out), STDOUT_FILENO);
    dup2(fileno(err), STDERR_FILENO);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int wait_status = 0;
  if (waitpid(child, &wait_status, 0) != child) throw std::runtime_error("waitpid failed");
  return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
}

std::FILE* temporary_file() {
  std::FILE* file = std::tmpfile();
  if (file == nullptr) throw std::runtime_error("tmpfile failed");
  return file;
}

}  // namespace

process_result run_morvane(const std::vector<std::string>& args, runner how) {
  if (how == runner::in_process) return run_in_process(args);
  std::FILE* out = temporary_file();
  std::FILE* err = temporary_file();
  process_result result;
  result.status = run_child(args, out, err);
  result.out = read_all_text(out);
  result.err = read_all_text(err);
  std::fclose(out);
  std::fclose(err);
  return result;
}

std::string run_morvane_logged(const std::vector<std::string>& args) {
  std::FILE* log = temporary_file();
  run_child(args, log, log);
  std::string text = read_all_text(log);
  std::fclose(log);
  return text;
}

scratch_dir::scratch_dir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "morvane-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
}

scratch_dir::~scratch_dir() {
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

std::string scratch_dir::path(const std::string& name) const { return root_ + "/" + name; }
