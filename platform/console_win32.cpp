// platform/console_win32.cpp: a Windows console set to UTF-8 for the run.
#include <windows.h>

#include <atomic>

#include "platform/console.h"

namespace platform {
namespace {

// The code page a console had before the run, for the handler below; 0 while
// nothing is to be put back.
std::atomic<UINT> code_page_to_put_back{0};

// Ctrl+C or Ctrl+Break, or the console closing, ends the process without
// unwinding its stack, so no destructor runs: the code page is put back here,
// on the thread Windows starts for the event. FALSE hands the event on to the
// next handler, in the end the default one, which ends the process as before.
BOOL WINAPI put_code_page_back(DWORD) {
  if (const UINT code_page = code_page_to_put_back.exchange(0); code_page != 0)
    SetConsoleOutputCP(code_page);
  return FALSE;
}

}  // namespace

utf8_console::utf8_console() {
  DWORD mode = 0;
  // Only a console has a mode: a file or a pipe takes the bytes as they are.
  if (!GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode)) return;
  const UINT current = GetConsoleOutputCP();
  if (current == CP_UTF8 || !SetConsoleOutputCP(CP_UTF8)) return;
  previous_code_page_ = current;
  code_page_to_put_back = current;
  SetConsoleCtrlHandler(put_code_page_back, TRUE);
}

utf8_console::~utf8_console() {
  if (previous_code_page_ == 0) return;
  SetConsoleCtrlHandler(put_code_page_back, FALSE);
  code_page_to_put_back = 0;
  SetConsoleOutputCP(previous_code_page_);
}

}  // namespace platform
