// signal_tests/ula_48k.h: the timing of a 48K Spectrum's ULA, which the
// emulated Spectrums share: its frame, its interrupt and its waits.
//
// A frame is 69888 T-states (224 T a line, 312 lines), 50.08 a second. The
// ULA raises INT at the start of each frame and holds it for 32 T. While it
// draws the 192 lines of the screen, from T-state 14335 of the frame, it
// fetches the screen in the first 128 T of each line, and a Z80 that reaches
// then for memory at $4000-$7FFF or for an even port waits 6, 5, 4, 3, 2, 1,
// 0 or 0 T, by where it falls in each 8 T.
#pragma once

#include <cstdint>

inline constexpr std::uint64_t frame_tstates = 69888;
inline constexpr std::uint64_t interrupt_tstates = 32;

// The wait at T-state `at`, counted from the start of a frame.
inline unsigned contention_48k(std::uint64_t at) {
  constexpr std::uint64_t first = 14335, line = 224;
  constexpr unsigned waits[8] = {6, 5, 4, 3, 2, 1, 0, 0};
  const std::uint64_t in_frame = at % frame_tstates;
  if (in_frame < first || in_frame >= first + 192 * line) return 0;
  const std::uint64_t in_line = (in_frame - first) % line;
  return in_line < 128 ? waits[in_line % 8] : 0;
}

inline bool contended_address(std::uint16_t address) {
  return address >= 0x4000 && address < 0x8000;
}
