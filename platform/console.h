// platform/console.h: the console that standard output shows on, if it is one.
//
// The programs' file names and messages are UTF-8 (on Windows the manifest
// makes UTF-8 their code page), but a Windows console shows what it is sent
// in its own output code page, often an old OEM one: a name in another script
// would come out as mojibake. Elsewhere a terminal takes the bytes as they are.
#pragma once

namespace platform {

// While it lives, a console that standard output writes to shows UTF-8; at
// its end the console gets back the code page it had. Output sent to a file
// or a pipe is left alone, and so is everything on systems without code pages.
class utf8_console {
 public:
#if defined(_WIN32)
  utf8_console();
  ~utf8_console();
#else
  utf8_console() = default;
#endif
  utf8_console(const utf8_console&) = delete;
  utf8_console& operator=(const utf8_console&) = delete;

 private:
  [[maybe_unused]] unsigned previous_code_page_ = 0;  // 0: nothing to put back
};

}  // namespace platform
