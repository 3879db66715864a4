// platform/console_test.cpp: a Windows console shows UTF-8 while the guard
// lives, and gets its own code page back after; output to a file is left alone.
#include "platform/console.h"

#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {

TEST(Utf8Console, SetsTheConsoleToUtf8ForItsLifeAndLeavesAFileAlone) {
#if !defined(_WIN32)
  GTEST_SKIP() << "a terminal here takes the bytes as they are: it has no code page to set";
#else
  const HANDLE console = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  // Under ctest standard output is a pipe. Under Wine, a pseudo-terminal gives
  // the process a console (.ci/windows runs this test under script(1)).
  if (!GetConsoleMode(console, &mode))
    GTEST_SKIP() << "standard output is not a console here; run the test in a terminal";
  const HANDLE file = CreateFileW(L"NUL", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  const UINT before = GetConsoleOutputCP();
  constexpr UINT oem_us = 437;
  ASSERT_TRUE(SetConsoleOutputCP(oem_us));

  struct row {
    const char* why;
    HANDLE output;
    UINT while_alive;
  };
  const row rows[] = {{"standard output on the console", console, CP_UTF8},
                      {"standard output to a file", file, oem_us}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.why);
    ASSERT_TRUE(SetStdHandle(STD_OUTPUT_HANDLE, r.output));
    {
      const platform::utf8_console guard;
      EXPECT_EQ(GetConsoleOutputCP(), r.while_alive);
    }
    EXPECT_EQ(GetConsoleOutputCP(), oem_us) << "the code page it had, put back";
  }
  SetStdHandle(STD_OUTPUT_HANDLE, console);
  SetConsoleOutputCP(before);
  CloseHandle(file);
#endif
}

}  // namespace
