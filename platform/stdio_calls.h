// platform/stdio_calls.h: the stdio calls that each system spells its own way.
//
//   seek_to(file, offset, whence) and tell_position(file)
//                                seeks and positions in 64 bits, so that files of 2 GiB
//                                and more work where a long has 32 bits (Windows)
//   send_lines_at_once(stream)   each line handed to the system as it is printed
//
// Windows (MinGW-w64 and MSVC): _fseeki64, _ftelli64.
// POSIX systems: fseeko, ftello; the build asks for a 64-bit off_t
// (_FILE_OFFSET_BITS=64), and this header checks that it got one.
// Anything else: std::fseek and std::ftell, whose positions are longs.
#pragma once

#include <climits>
#include <cstdint>
#include <cstdio>

#if defined(_WIN32)
#include <stdio.h>  // _fseeki64, _ftelli64
#define MORVANE_STDIO_WINDOWS 1
#elif defined(__unix__) || defined(__APPLE__)
#include <stdio.h>  // fseeko, ftello
#include <sys/types.h>
#include <unistd.h>
#if defined(_POSIX_VERSION) && _POSIX_VERSION >= 200112L
#define MORVANE_STDIO_POSIX 1
static_assert(sizeof(off_t) >= 8, "build with -D_FILE_OFFSET_BITS=64 for a 64-bit off_t");
#endif
#endif

namespace platform {

// 0 on success, as std::fseek.
[[nodiscard]] inline int seek_to(std::FILE* file, std::int64_t offset, int whence) {
#if defined(MORVANE_STDIO_WINDOWS)
  return _fseeki64(file, offset, whence);
#elif defined(MORVANE_STDIO_POSIX)
  return fseeko(file, static_cast<off_t>(offset), whence);
#else
  if (offset < LONG_MIN || offset > LONG_MAX) return -1;
  return std::fseek(file, static_cast<long>(offset), whence);
#endif
}

// The position, or -1 if it cannot be told, as std::ftell.
[[nodiscard]] inline std::int64_t tell_position(std::FILE* file) {
#if defined(MORVANE_STDIO_WINDOWS)
  return _ftelli64(file);
#elif defined(MORVANE_STDIO_POSIX)
  return static_cast<std::int64_t>(ftello(file));
#else
  return std::ftell(file);
#endif
}

// Line buffering, where the C library has it. Windows' C runtime takes _IOLBF
// for full buffering, so there the stream is unbuffered instead: for the few
// lines of progress that go through it, that costs nothing.
inline void send_lines_at_once(std::FILE* stream) {
#if defined(MORVANE_STDIO_WINDOWS)
  std::setvbuf(stream, nullptr, _IONBF, 0);
#else
  std::setvbuf(stream, nullptr, _IOLBF, BUFSIZ);
#endif
}

}  // namespace platform
