// platform/console_win32.cpp: a Windows console set to UTF-8 for the run.
#include <windows.h>

#include "platform/console.h"

namespace platform {

utf8_console::utf8_console() {
  DWORD mode = 0;
  // Only a console has a mode: a file or a pipe takes the bytes as they are.
  if (!GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode)) return;
  const UINT current = GetConsoleOutputCP();
  if (current == CP_UTF8 || !SetConsoleOutputCP(CP_UTF8)) return;
  previous_code_page_ = current;
}

utf8_console::~utf8_console() {
  if (previous_code_page_ != 0) SetConsoleOutputCP(previous_code_page_);
}

}  // namespace platform
