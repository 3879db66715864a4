// test_support/run_process.cpp: morvane run in this process or as a child, on
// top of each system's run_child.
#include "test_support/run_process.h"

#include "cli/conversion.h"
#include "test_support/streams.h"

// Runs morvane in one of two ways. As a child, its status and both streams come from run_child. In
// this process, it builds a null-terminated argv with "morvane" as argv[0] and captures what
// run_command_line prints.
process_result run_morvane(const std::vector<std::string>& args, runner how) {
  process_result result;
  if (how == runner::process) {
    result.status = run_child(args, &result.out, &result.err);
    return result;
  }
  std::vector<const char*> argv = {"morvane"};
  for (const auto& arg : args) argv.push_back(arg.c_str());
  argv.push_back(nullptr);
  const captured_output printed = capture_output(
      [&] { result.status = run_command_line(static_cast<int>(argv.size() - 1), argv.data()); });
  result.out = printed.out;
  result.err = printed.err;
  return result;
}

std::string run_morvane_logged(const std::vector<std::string>& args) {
  std::string log;
  run_child(args, &log, nullptr);
  return log;
}
