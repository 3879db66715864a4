// signal_tests/rom_spectrum.h: a 48K Spectrum that runs a ROM, for loading a
// tape from BASIC as a person does (load_from_basic.h): LOAD "" typed on its
// keyboard, the tape played in real time, and every load the ROM or our
// loader makes watched.
//
// The machine: a Z80 exact to the T-state (Debian's libz80ex); the 16 KiB ROM
// at $0000, read-only; 48 KiB of RAM above it; an IM 1 interrupt at the start
// of every 69888-T frame, INT held for 32 T (signal_tests/ula_48k.h); port
// $FE (any even port), whose EAR bit (6) is the tape's level at the T-state
// of the read and whose bits 0-4 are the keys of each half-row whose address
// line (A8-A15) is low, 0 for a key held down; bits 5 and 7 read 1. The
// border and the speaker are not looked at.
//
// Contention, always on: the ULA's waits (ula_48k.h) on every read and write
// of $4000-$7FFF, opcode fetches included, each taken at the T-state z80ex
// gives the access, and on IN from an even port, twice when the port's high
// byte is in $40-$7F, as emulated_spectrum's model has them. The waits of
// the internal cycles that a real 48K contends by the address on the bus (as
// in INC HL with HL in $4000-$7FFF) are left out. It costs about a tenth of
// the emulation's speed, and code that runs in contended RAM (a loader put
// low) runs as slowly as it would.
//
// Watched, at whole instructions:
// - every call of the ROM's LD-BYTES ($0556) and of our loader's entry
//   (MORVANE_LOAD): IX, DE, A and carry on entry; on the return (PC back at
//   the return address that was on the stack, SP above it) carry and the
//   bytes at [IX, IX + DE) of the entry;
// - the boot pieces: a tape made by `morvane -boot` starts with standard-speed
//   CODE files named "morvane". Each is seen as a header (type 3, that name)
//   loaded with carry set and the next load with carry set, its bytes; the
//   one of 1024 bytes or more holds the loader in its last 1024, its entry
//   MORVANE_LOAD at their start, which is watched from then on, and the
//   loader builds 768 bytes of tables right after them;
// - after each load's return and before the next call, the first PC at or
//   above $4000 outside the boot pieces: the program's own machine code.
#pragma once

#include <z80ex/z80ex.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "test_support/streams.h"
#include "test_support/timed_tape.h"

// A header as the ROM's SAVE writes it: 17 bytes after the flag 0, its type
// first (3 for CODE, SCREEN$ among them), then its name in ten characters.
inline constexpr std::size_t header_bytes = 17;
inline constexpr std::uint8_t code_header_type = 3;
// The name of the boot pieces' CODE files on a tape made by `morvane -boot`.
inline constexpr char boot_piece_name[] = "morvane   ";

// The free 48K ROM the tests run (MORVANE_SPECTRUM_ROM): 16384 bytes.
byte_vector spectrum_rom();

// A key of the Spectrum's keyboard: the half-row it is in, selected by
// address line A8 + half_row going low, and its bit there.
struct spectrum_key {
  std::uint8_t half_row = 0;
  std::uint8_t bit = 0;
};

// The keys a scripted typist presses for LOAD "" and ENTER.
namespace keys {
inline constexpr spectrum_key a{1, 0}, d{1, 2}, p{5, 0}, o{5, 1}, enter{6, 0}, l{6, 1},
    symbol_shift{7, 1};
}

enum class load_routine : std::uint8_t { rom_ld_bytes = 0, morvane_load = 1 };

struct load_record {
  load_routine routine = load_routine::rom_ld_bytes;
  std::uint16_t ix = 0;  // on entry
  std::uint16_t de = 0;
  std::uint8_t a = 0;
  bool carry_in = false;
  std::uint64_t called_at = 0;  // T-states since the machine started
  bool returned = false;
  bool carry_out = false;
  std::uint64_t returned_at = 0;
  byte_vector bytes;  // [IX, IX + DE) of the entry, on the return
  // The first PC at or above $4000 outside the boot pieces after the return,
  // before the next call.
  std::optional<std::uint16_t> machine_code_pc;
};

// [from, to): `to` may be 65536.
struct memory_range {
  std::uint32_t from = 0;
  std::uint32_t to = 0;
  bool holds(std::uint32_t address) const { return address >= from && address < to; }
};

class rom_spectrum {
 public:
  explicit rom_spectrum(const byte_vector& rom);
  ~rom_spectrum();
  rom_spectrum(const rom_spectrum&) = delete;
  rom_spectrum& operator=(const rom_spectrum&) = delete;

  // Runs the Z80 until `tstates` since the machine started.
  void run_until(std::uint64_t tstates);
  std::uint64_t now() const { return now_; }

  // `held` down together from `from` to `to` T-states.
  void press(const std::vector<spectrum_key>& held, std::uint64_t from, std::uint64_t to);
  // The tape starts playing at `from` T-states; it must outlive the run.
  void play(const timed_tape& tape, std::uint64_t from);

  // For tests of its timing: a byte of RAM set, and the Z80 sent to `pc` with
  // the clock at `tstates`.
  void poke(std::uint16_t address, std::uint8_t value);
  void jump(std::uint16_t pc, std::uint64_t tstates);

  std::uint8_t peek(std::uint16_t address) const { return memory_[address]; }
  std::uint16_t peek16(std::uint16_t address) const;
  std::uint16_t pc() const;

  const std::vector<load_record>& loads() const { return loads_; }
  const std::vector<memory_range>& boot_pieces() const { return boot_pieces_; }
  std::optional<std::uint16_t> morvane_load_entry() const { return morvane_entry_; }

 private:
  struct key_hold {
    spectrum_key key;
    std::uint64_t from = 0;
    std::uint64_t to = 0;
  };
  struct pending_call {
    std::size_t record = 0;
    std::uint16_t return_pc = 0;
    std::uint16_t return_sp = 0;
  };

  static Z80EX_BYTE read_memory(Z80EX_CONTEXT*, Z80EX_WORD address, int, void* self);
  static void write_memory(Z80EX_CONTEXT*, Z80EX_WORD address, Z80EX_BYTE value, void* self);
  static Z80EX_BYTE read_port(Z80EX_CONTEXT*, Z80EX_WORD port, void* self);
  static void write_port(Z80EX_CONTEXT*, Z80EX_WORD, Z80EX_BYTE, void*) {}
  static Z80EX_BYTE read_interrupt_vector(Z80EX_CONTEXT*, void*) { return 0xFF; }
  void contend(Z80EX_CONTEXT* cpu, std::uint64_t at);

  void watch(std::uint16_t pc);
  void call_begins(load_routine routine);
  void call_returns(const pending_call& call);
  void note_boot_piece(const load_record& load);
  bool in_boot_pieces(std::uint16_t address) const;

  Z80EX_CONTEXT* cpu_ = nullptr;
  std::vector<std::uint8_t> memory_;
  std::uint64_t now_ = 0;  // T-states at the start of the opcode in progress
  std::uint64_t last_interrupt_frame_ = UINT64_MAX;
  bool whole_instruction_ = true;

  std::vector<key_hold> keys_held_;
  std::optional<level_reader> tape_levels_;
  std::uint64_t tape_from_ = 0;

  std::vector<load_record> loads_;
  std::vector<pending_call> pending_;
  bool watching_for_code_ = false;
  bool boot_code_next_ = false;  // a "morvane" CODE header has just loaded
  std::vector<memory_range> boot_pieces_;
  std::optional<std::uint16_t> morvane_entry_;
};
