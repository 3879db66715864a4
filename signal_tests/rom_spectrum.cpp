// signal_tests/rom_spectrum.cpp: the Z80, the ROM and RAM, port $FE, the
// interrupt, and the watch on loads.
#include "signal_tests/rom_spectrum.h"

#include <cstring>
#include <stdexcept>

#include "signal_tests/ula_48k.h"
#include "test_support/tape_images.h"

#ifndef MORVANE_SPECTRUM_ROM
#error "MORVANE_SPECTRUM_ROM names the 48K ROM the tests run"
#endif

namespace {

// The only ROM size accepted, and the line below which every write to memory is dropped, so
// addresses 0 to 16383 stay as loaded from the file.
constexpr std::size_t rom_bytes = 16384;
constexpr std::uint16_t ram_start = 0x4000;
// The ROM's LD-BYTES: IX address, DE length, A flag, carry set to load.
constexpr std::uint16_t ld_bytes = 0x0556;

// The loader proper is the last 1024 bytes of its CODE file, and builds its
// tables in the 768 bytes after them.
constexpr std::uint32_t loader_bytes = 1024;
// Counted as a boot piece too, so code the loader runs in its tables is never taken for the
// program's machine code.
constexpr std::uint32_t loader_table_bytes = 768;

}  // namespace

// Throws rather than returning a short image, since the constructor would reject any other size
// anyway.
byte_vector spectrum_rom() {
  byte_vector rom = read_file(MORVANE_SPECTRUM_ROM);
  if (rom.size() != rom_bytes) throw std::runtime_error("no 16 KiB ROM at " MORVANE_SPECTRUM_ROM);
  return rom;
}

// All 65536 bytes start zeroed with the ROM copied to address 0; each z80ex callback gets `this`
// as its context, so the callbacks reach this object through that pointer.
rom_spectrum::rom_spectrum(const byte_vector& rom) : memory_(65536, 0) {
  if (rom.size() != rom_bytes) throw std::invalid_argument("a 48K ROM is 16384 bytes");
  std::memcpy(memory_.data(), rom.data(), rom_bytes);
  cpu_ = z80ex_create(read_memory, this, write_memory, this, read_port, this, write_port, this,
                      read_interrupt_vector, this);
}

rom_spectrum::~rom_spectrum() { z80ex_destroy(cpu_); }

// Little-endian; at 65535 the high byte wraps to address 0 through the cast.
std::uint16_t rom_spectrum::peek16(std::uint16_t address) const {
  return static_cast<std::uint16_t>(memory_[address] |
                                    memory_[static_cast<std::uint16_t>(address + 1)] << 8);
}

// Like a CPU write, a poke into the ROM is ignored.
void rom_spectrum::poke(std::uint16_t address, std::uint8_t value) {
  if (address >= rom_bytes) memory_[address] = value;
}

// Marking a whole instruction makes the next run_until check the interrupt and watch this PC
// before stepping.
void rom_spectrum::jump(std::uint16_t pc, std::uint64_t tstates) {
  z80ex_set_reg(cpu_, regPC, pc);
  now_ = tstates;
  whole_instruction_ = true;
}

std::uint16_t rom_spectrum::pc() const {
  return static_cast<std::uint16_t>(z80ex_get_reg(cpu_, regPC));
}

void rom_spectrum::press(const std::vector<spectrum_key>& held, std::uint64_t from,
                         std::uint64_t to) {
  for (const spectrum_key& key : held) keys_held_.push_back({key, from, to});
}

// Tape time is counted from `from`, so a port read before that sees the EAR bit low.
void rom_spectrum::play(const timed_tape& tape, std::uint64_t from) {
  tape_levels_.emplace(tape);
  tape_from_ = from;
}

// --- Memory and ports ---------------------------------------------------------

void rom_spectrum::contend(Z80EX_CONTEXT* cpu, std::uint64_t at) {
  z80ex_w_states(cpu, contention_48k(at));
}

// The T-state of the access is the clock at the instruction's start plus how far z80ex is into it.
Z80EX_BYTE rom_spectrum::read_memory(Z80EX_CONTEXT* cpu, Z80EX_WORD address, int, void* self) {
  auto* spectrum = static_cast<rom_spectrum*>(self);
  if (contended_address(address))
    spectrum->contend(cpu, spectrum->now_ + static_cast<std::uint64_t>(z80ex_op_tstate(cpu)));
  return spectrum->memory_[address];
}

void rom_spectrum::write_memory(Z80EX_CONTEXT* cpu, Z80EX_WORD address, Z80EX_BYTE value,
                                void* self) {
  auto* spectrum = static_cast<rom_spectrum*>(self);
  if (address < rom_bytes) return;  // the ROM is read-only
  if (contended_address(address))
    spectrum->contend(cpu, spectrum->now_ + static_cast<std::uint64_t>(z80ex_op_tstate(cpu)));
  spectrum->memory_[address] = value;
}

// Odd ports answer 0xFF. An even port is contended at its start, and again after that delay and 1
// T when the high byte falls in 0x40 to 0x7F.
Z80EX_BYTE rom_spectrum::read_port(Z80EX_CONTEXT* cpu, Z80EX_WORD port, void* self) {
  auto* spectrum = static_cast<rom_spectrum*>(self);
  if (port & 1) return 0xFF;
  // z80ex calls this 1 T into the I/O cycle.
  const std::uint64_t start = spectrum->now_ + static_cast<std::uint64_t>(z80ex_op_tstate(cpu)) - 1;
  const unsigned first = contention_48k(start);
  const unsigned second =
      (port >> 8) >= 0x40 && (port >> 8) < 0x80 ? contention_48k(start + first + 1) : 0;
  z80ex_w_states(cpu, first + second);
  const std::uint64_t at = spectrum->now_ + static_cast<std::uint64_t>(z80ex_op_tstate(cpu));

  // Bit 6 is the EAR input, clear here and set while the tape plays high; a held key clears its
  // bit when its half-row's address line is low, e.g. port 0xFEFE selects half-row 0.
  std::uint8_t value = 0xBF;
  if (spectrum->tape_levels_ && at >= spectrum->tape_from_ &&
      spectrum->tape_levels_->level_at(static_cast<double>(at - spectrum->tape_from_)))
    value |= 0x40;
  for (const key_hold& hold : spectrum->keys_held_) {
    const bool row_selected = (port >> (8 + hold.key.half_row) & 1) == 0;
    if (row_selected && at >= hold.from && at < hold.to)
      value &= static_cast<std::uint8_t>(~(1u << hold.key.bit));
  }
  return value;
}

// --- Running -------------------------------------------------------------------

void rom_spectrum::run_until(std::uint64_t tstates) {
  while (now_ < tstates) {
    if (whole_instruction_) {
      // INT is held for the first 32 T of each frame; the Z80 takes it at the
      // end of an instruction while it lasts, if interrupts are on.
      const std::uint64_t frame = now_ / frame_tstates;
      // At most one interrupt per frame: the frame number is remembered, so an interrupt that
      // returns within the 32 T is not taken twice.
      if (frame != last_interrupt_frame_ && now_ % frame_tstates < interrupt_tstates &&
          z80ex_int_possible(cpu_)) {
        last_interrupt_frame_ = frame;
        now_ += static_cast<std::uint64_t>(z80ex_int(cpu_));
        continue;
      }
      watch(pc());
    }
    now_ += static_cast<std::uint64_t>(z80ex_step(cpu_));
    // A nonzero op type means z80ex stopped after a prefix, mid-instruction; interrupts and the
    // watch wait for the instruction's end.
    whole_instruction_ = z80ex_last_op_type(cpu_) == 0;
  }
}

// --- The watch on loads ------------------------------------------------------

void rom_spectrum::watch(std::uint16_t pc) {
  const auto sp = static_cast<std::uint16_t>(z80ex_get_reg(cpu_, regSP));
  for (std::size_t i = 0; i < pending_.size(); ++i) {
    // A call is matched by both the return address and the SP after the RET, so a recursive or
    // nested pass through the same address does not end it.
    if (pending_[i].return_pc == pc && pending_[i].return_sp == sp) {
      const pending_call call = pending_[i];
      pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(i));
      call_returns(call);
      break;
    }
  }
  if (pc == ld_bytes) call_begins(load_routine::rom_ld_bytes);
  if (morvane_entry_ && pc == *morvane_entry_) call_begins(load_routine::morvane_load);
  // After the last load returns, the first instruction in RAM outside the boot pieces is taken as
  // the program's machine code.
  if (watching_for_code_ && pc >= ram_start && !in_boot_pieces(pc)) {
    loads_.back().machine_code_pc = pc;
    watching_for_code_ = false;
  }
}

void rom_spectrum::call_begins(load_routine routine) {
  // A call of the same routine that never returned (BREAK, an error that
  // reset the stack) is over.
  for (std::size_t i = 0; i < pending_.size(); ++i) {
    if (loads_[pending_[i].record].routine == routine) {
      pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  }
  load_record load;
  load.routine = routine;
  load.ix = static_cast<std::uint16_t>(z80ex_get_reg(cpu_, regIX));
  load.de = static_cast<std::uint16_t>(z80ex_get_reg(cpu_, regDE));
  const auto af = static_cast<std::uint16_t>(z80ex_get_reg(cpu_, regAF));
  load.a = static_cast<std::uint8_t>(af >> 8);
  load.carry_in = (af & 1) != 0;
  load.called_at = now_;
  const auto sp = static_cast<std::uint16_t>(z80ex_get_reg(cpu_, regSP));
  // The return address is the word at SP on entry; SP + 2 is where the stack stands once RET pops
  // it.
  pending_.push_back({loads_.size(), peek16(sp), static_cast<std::uint16_t>(sp + 2)});
  loads_.push_back(load);
  watching_for_code_ = false;
}

void rom_spectrum::call_returns(const pending_call& call) {
  load_record& load = loads_[call.record];
  load.returned = true;
  load.returned_at = now_;
  load.carry_out = (z80ex_get_reg(cpu_, regAF) & 1) != 0;
  for (std::uint32_t i = 0; i < load.de; ++i)
    load.bytes.push_back(memory_[static_cast<std::uint16_t>(load.ix + i)]);
  note_boot_piece(load);
  // Watching starts only when no call is open and the call that returned is the latest one
  // recorded.
  watching_for_code_ = pending_.empty() && call.record + 1 == loads_.size();
}

void rom_spectrum::note_boot_piece(const load_record& load) {
  if (!load.carry_out) return;
  // A successful header load whose type and name match marks the next successful load as the boot
  // code.
  if (load.a == 0x00 && load.de == header_bytes) {
    boot_code_next_ = load.bytes[0] == code_header_type &&
                      std::memcmp(&load.bytes[1], boot_piece_name, 10) == 0;
    return;
  }
  if (!boot_code_next_) return;
  boot_code_next_ = false;
  const std::uint32_t end = std::uint32_t{load.ix} + load.de;
  boot_pieces_.push_back({load.ix, end});
  // Example: IX 32768, DE 2048 gives end 34816, the entry 33792, and tables over 34816 to 35584.
  if (load.de >= loader_bytes) {
    morvane_entry_ = static_cast<std::uint16_t>(end - loader_bytes);
    boot_pieces_.push_back({end, end + loader_table_bytes});
  }
}

bool rom_spectrum::in_boot_pieces(std::uint16_t address) const {
  for (const memory_range& piece : boot_pieces_)
    if (piece.holds(address)) return true;
  return false;
}
