// test_support/run_process.h: the built morvane as a child process, and a
// scratch folder per test.
#pragma once

#include <string>
#include <vector>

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

// Runs the morvane executable with `args`, its standard output and error
// both sent to one file, as a log of the two would catch them; returns that.
std::string run_morvane_logged(const std::vector<std::string>& args);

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
