// signal_tests/emulated_spectrum.h: a Spectrum to run the loader on: a Z80
// exact to the T-state (Debian's libz80ex), 64 KiB of RAM with the loader at
// its address, and port $FE, whose EAR bit is the tape's level at the T-state
// the Z80 reads it and whose keyboard rows say no key is down, or SPACE from
// a given T-state on.
//
// Time is the Z80's: every instruction takes the T-states z80ex counts, and
// the tape plays on under it, so a loader that spends too long between two
// reads of the EAR bit misses what the tape did meanwhile. The read of IN
// A,($FE) happens where z80ex calls the port: 8 T into its 11, when IORQ and
// RD go active (the Z80 latches the byte 2.5 T later; every read moves alike,
// so no length the loader measures changes). There is no interrupt: the
// loader runs with interrupts off, as the ROM's does.
//
// Contention is off unless asked for. A 48K Spectrum's ULA, while it draws
// the 192 lines of the screen (from T-state 14335 of each 69888-T frame, the
// first 128 T of each 224-T line), holds the Z80 up to 6 T (6, 5, 4, 3, 2, 1,
// 0, 0 over each 8 T) when it reaches for memory at $4000-$7FFF or for an
// even port. With contend_as_48k(), a write to $4000-$7FFF waits once and an
// IN from port $FE waits twice, at the start of its I/O cycle and 1 T on, as
// for a port whose high byte ($7F for the keyboard row of SPACE) is in
// $40-$7F; the frame starts with the tape.
#pragma once

#include <z80ex/z80ex.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "test_support/streams.h"
#include "test_support/timed_tape.h"

// The assembled loader: its bytes, and its labels and constants from pasmo's
// symbol listing.
struct loader_image {
  byte_vector code;
  std::map<std::string, std::uint32_t> symbols;

  std::uint32_t symbol(const std::string& name) const;  // throws if missing
};

// The image the build made (MORVANE_LOADER_BIN, MORVANE_LOADER_SYMBOLS).
const loader_image& built_loader();

// One call of the loader's entry.
struct load_call {
  std::uint16_t address = 0;  // IX
  std::uint16_t length = 0;   // DE
  std::uint8_t flag = 0;      // A
  bool load = true;           // carry: load, or verify
};

struct load_result {
  bool returned = false;  // false: still running when the budget ran out
  bool carry = false;
  std::uint16_t ix = 0;
  std::uint64_t tstates = 0;  // from the call to the return
  // Every byte the loader's store instruction wrote, and where.
  std::vector<std::pair<std::uint16_t, std::uint8_t>> stores;
  // What the calling convention promises besides: IY, BC', DE' and HL' as
  // they were; interrupts off at every read of the EAR bit and on after the
  // return; the border stripes while loading and the border colour of
  // BORDCR at the end.
  bool registers_kept = false;
  bool interrupts_on_while_sampling = false;
  bool interrupts_on_after = false;
  std::size_t border_writes = 0;
  std::uint8_t last_border = 0;
};

class emulated_spectrum {
 public:
  emulated_spectrum(const loader_image& loader, const timed_tape& tape);
  ~emulated_spectrum();
  emulated_spectrum(const emulated_spectrum&) = delete;
  emulated_spectrum& operator=(const emulated_spectrum&) = delete;

  // Calls MORVANE_LOAD as a program would, with the stack below the loader
  // and a return address that ends the call, and runs the Z80 until it
  // returns or `budget_tstates` have gone by. With `keep_stores_out_of_ram`
  // the store instruction's writes are only logged: for blocks that do not
  // fit in 64 KiB beside the loader.
  load_result call_load(const load_call& call, std::uint64_t budget_tstates,
                        bool keep_stores_out_of_ram = false);

  // Calls MORVANE_USR as USR 63491 does, with ARGUMENTS POKEd first; BC out.
  std::optional<std::uint16_t> call_usr(const load_call& call, std::uint64_t budget_tstates);

  // The Z80 busy elsewhere until `tstates`: the tape plays on meanwhile.
  void idle_until(double tstates);
  double now() const { return static_cast<double>(now_); }

  // SPACE held down from `tstates` on.
  void press_space_at(double tstates) { space_from_ = tstates; }

  // From now on, the waits a 48K Spectrum's ULA puts on the Z80 while it
  // draws the screen (below).
  void contend_as_48k() { contended_ = true; }

  std::vector<std::uint8_t>& ram() { return ram_; }

  // Between two reads of the EAR bit by LD_SAMPLE once the frame has begun
  // (the loader has reached LD_DATA): how often each number of T-states
  // went by, over every call so far.
  const std::map<std::uint32_t, std::size_t>& data_sample_gaps() const { return gaps_; }

  // Reads of the EAR bit in the frame at which B did not hold the T-states
  // since the read that saw the last edge, in passes of LD_SAMPLE (LOOP_T),
  // and the reads checked: what every path's *_B0 in the source is for.
  std::size_t data_loop_count_errors() const { return count_errors_; }
  std::size_t data_loop_counts_checked() const { return counts_checked_; }

 private:
  static Z80EX_BYTE read_memory(Z80EX_CONTEXT*, Z80EX_WORD address, int, void* self);
  static void write_memory(Z80EX_CONTEXT*, Z80EX_WORD address, Z80EX_BYTE value, void* self);
  static Z80EX_BYTE read_port(Z80EX_CONTEXT*, Z80EX_WORD port, void* self);
  void note_sample(Z80EX_CONTEXT* cpu, std::uint64_t at, bool level);
  static void write_port(Z80EX_CONTEXT*, Z80EX_WORD port, Z80EX_BYTE value, void* self);
  static Z80EX_BYTE read_interrupt_vector(Z80EX_CONTEXT*, void*) { return 0xFF; }

  // Runs from `entry` until the return address comes back; false if the
  // budget runs out first.
  bool run_call(std::uint16_t entry, std::uint64_t budget_tstates);

  Z80EX_CONTEXT* cpu_ = nullptr;
  std::vector<std::uint8_t> ram_;
  level_reader tape_;
  std::uint64_t now_ = 0;  // T-states at the start of the opcode in progress
  double space_from_ = -1;
  // The instruction in progress: z80ex runs a prefix as an opcode of its own.
  std::uint16_t instruction_ = 0;
  std::uint16_t store_instruction_ = 0;
  std::uint16_t sample_instruction_ = 0;
  std::uint16_t data_loop_ = 0;
  bool keep_stores_out_ = false;
  bool in_data_ = false;
  std::optional<std::uint64_t> last_sample_;
  std::optional<std::uint64_t> last_edge_seen_;  // the read whose level differed
  bool last_level_ = false;
  std::uint32_t loop_tstates_ = 0;
  std::size_t count_errors_ = 0;
  std::size_t counts_checked_ = 0;
  bool contended_ = false;
  bool interrupts_on_while_sampling_ = false;
  std::size_t border_writes_ = 0;
  std::uint8_t last_border_ = 0;
  std::map<std::uint32_t, std::size_t> gaps_;
  std::vector<std::pair<std::uint16_t, std::uint8_t>> stores_;
};
