// cli/main.cpp: the process's start; everything else is run_command_line.
#include <cstdio>

#include "cli/conversion.h"
#include "platform/console.h"
#include "platform/stdio_calls.h"

int main(int argc, char** argv) {
  // Names in any script show as they are in a Windows console, for this run.
  [[maybe_unused]] const platform::utf8_console console;
  // Progress goes to standard output and failures to standard error. Sent
  // line by line, they keep their order in a log that catches both; fully
  // buffered, as a redirected stream is by default, an error would come
  // before the banner.
  platform::send_lines_at_once(stdout);
  return run_command_line(argc, argv);
}
