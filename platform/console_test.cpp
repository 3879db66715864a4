// platform/console_test.cpp: a Windows console shows UTF-8 while the guard
// lives, and gets its own code page back after, Ctrl+C or not; output to a
// file is left alone.
#include "platform/console.h"

#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>

#include <atomic>
#include <chrono>
#include <thread>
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

#if defined(_WIN32)
std::atomic<bool> break_reached_the_test{false};

// The test's own handler: registered before the guard's, it is called after
// it (Windows calls a console's handlers newest first), and by saying the
// event was handled it keeps the default handler from ending the test.
BOOL WINAPI keep_the_test_running(DWORD) {
  break_reached_the_test = true;
  return TRUE;
}
#endif

// Ctrl+C ends a program without running its destructors: the guard puts the
// console's code page back from a console control handler, before the
// program ends.
TEST(Utf8Console, PutsTheCodePageBackWhenCtrlCEndsTheProgram) {
#if !defined(_WIN32)
  GTEST_SKIP() << "a terminal here has no code page to put back";
#else
  DWORD mode = 0;
  if (!GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode))
    GTEST_SKIP() << "standard output is not a console here; run the test in a terminal";
  const UINT before = GetConsoleOutputCP();
  constexpr UINT oem_us = 437;
  ASSERT_TRUE(SetConsoleOutputCP(oem_us));
  ASSERT_TRUE(SetConsoleCtrlHandler(nullptr, FALSE)) << "Ctrl+C handled by this process";
  ASSERT_TRUE(SetConsoleCtrlHandler(keep_the_test_running, TRUE));
  {
    const platform::utf8_console guard;
    ASSERT_EQ(GetConsoleOutputCP(), static_cast<UINT>(CP_UTF8));
    ASSERT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
    for (int i = 0; i < 500 && !break_reached_the_test; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(break_reached_the_test) << "no Ctrl+C within 5 s";
    EXPECT_EQ(GetConsoleOutputCP(), oem_us) << "put back while the program could still end";
  }
  SetConsoleCtrlHandler(keep_the_test_running, FALSE);
  SetConsoleOutputCP(before);
#endif
}

}  // namespace
