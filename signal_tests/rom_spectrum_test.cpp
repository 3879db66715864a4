// signal_tests/rom_spectrum_test.cpp: the Spectrum that runs a ROM, checked
// against what a 48K is known to do: its interrupt's rate, the ULA's waits,
// and the ROM's answer to LOAD "" typed on the keyboard.
#include "signal_tests/load_from_basic.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

constexpr std::uint64_t frame = 69888;
constexpr std::uint16_t frames_variable = 23672;  // FRAMES, counted by the ROM's interrupt

// The ROM counts one frame an interrupt, and the ULA interrupts every 69888
// T-states.
TEST(RomSpectrum, TheRomCountsAFrameEvery69888TStates) {
  rom_spectrum spectrum(spectrum_rom());
  spectrum.run_until(50 * frame + 1000);
  const std::uint16_t counted = spectrum.peek16(frames_variable);
  ASSERT_GT(counted, 0) << "the ROM's interrupt never ran";
  spectrum.run_until(150 * frame + 1000);
  EXPECT_EQ(spectrum.peek16(frames_variable) - counted, 100);
}

// A 48K's ULA, fetching the screen in the first 128 T of each of its 192
// lines from T-state 14335 of the frame, holds up the Z80's access to
// $4000-$7FFF by 6, 5, 4, 3, 2, 1, 0, 0 T over each 8 T. A NOP (4 T) fetched
// there takes the wait as well; fetched from $8000, or in the border time, it
// does not.
TEST(RomSpectrum, CodeInContendedRamWaitsWhileTheScreenIsFetched) {
  struct row {
    std::uint16_t address;
    std::uint64_t in_frame;  // the T-state of the frame the NOP starts at
    std::uint64_t tstates;
  };
  constexpr row rows[] = {
      {0x6000, 14333, 4},  {0x6000, 14334, 4},  {0x6000, 14335, 10}, {0x6000, 14336, 9},
      {0x6000, 14337, 8},  {0x6000, 14338, 7},  {0x6000, 14339, 6},  {0x6000, 14340, 5},
      {0x6000, 14341, 4},  {0x6000, 14342, 4},  {0x6000, 14343, 10},
      {0x6000, 14335 + 127, 4},                  // the last T-state of the line's fetches
      {0x6000, 14335 + 128, 4},                  // the line's border
      {0x6000, 14335 + 224, 10},                 // the next line
      {0x6000, 14335 + 191 * 224, 10},           // the last line
      {0x6000, 14335 + 192 * 224, 4},            // the border below
      {0x4000, 14335, 10}, {0x7FFF, 14335, 10},
      {0x8000, 14335, 4},  {0x3F00, 14335, 4},  // RAM above, and a NOP in the ROM
  };
  for (const row& r : rows) {
    SCOPED_TRACE(testing::Message() << "a NOP at " << r.address << ", T-state " << r.in_frame);
    rom_spectrum spectrum(spectrum_rom());
    const std::uint64_t start = 3 * frame + r.in_frame;  // interrupts are off after a reset
    if (r.address >= 0x4000) spectrum.poke(r.address, 0x00);
    ASSERT_EQ(spectrum.peek(r.address), 0x00) << "a NOP where the test runs one";
    spectrum.jump(r.address, start);
    spectrum.run_until(start + 1);
    EXPECT_EQ(spectrum.now() - start, r.tstates);
  }
}

// LOAD "" typed letter by letter and ENTER make the ROM call LD-BYTES for a
// header: 17 bytes, flag 0, carry set to load. With no tape it waits there.
TEST(RomSpectrum, TypingLoadMakesTheRomLookForAHeader) {
  const timed_tape silence;
  const basic_load_run run = load_tape_from_basic(silence, 1.0);
  ASSERT_EQ(run.loads.size(), 1u) << describe(run);
  const load_record& load = run.loads[0];
  EXPECT_EQ(load.routine, load_routine::rom_ld_bytes);
  EXPECT_EQ(load.de, 17);
  EXPECT_EQ(load.a, 0x00);
  EXPECT_TRUE(load.carry_in);
  EXPECT_FALSE(load.returned);
}

}  // namespace
