// signal_tests/emulated_spectrum.cpp: the Z80, its memory and port $FE.
#include "signal_tests/emulated_spectrum.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "signal_tests/ula_48k.h"
#include "test_support/tape_images.h"

#ifndef MORVANE_LOADER_BIN
#error "MORVANE_LOADER_BIN names the assembled loader"
#endif
#ifndef MORVANE_LOADER_SYMBOLS
#error "MORVANE_LOADER_SYMBOLS names pasmo's symbol listing of the loader"
#endif

namespace {

// The return address of a call: reaching it ends the call. It lies in the
// UDGs, above everything the loader uses.
constexpr std::uint16_t return_address = 0xFFFE;

// Registers the loader keeps, with values a call starts from: IY and HL' as
// BASIC keeps them, BC' and DE' any.
struct kept_register {
  // The z80ex register that run_call sets to `value` before a call and that call_load compares
  // with `value` after the return.
  Z80_REG_T reg;
  std::uint16_t value;
};
// run_call sets these registers by index as IY, BC', DE', HL', so this order must stay as it is.
constexpr kept_register kept_registers[] = {
    {regIY, 0x5C3A}, {regBC_, 0xB1C1}, {regDE_, 0xD1E1}, {regHL_, 0x2758}};

// pasmo's listing: one "NAME<tabs>EQU 0ABCDH" line per label and constant.
std::map<std::string, std::uint32_t> read_symbols(const std::string& path) {
  // Later lines with the same name overwrite earlier ones. A listing that cannot be opened yields
  // an empty map, and the first symbol() lookup then throws.
  std::map<std::string, std::uint32_t> symbols;
  std::ifstream listing(path);
  std::string line;
  while (std::getline(listing, line)) {
    std::istringstream fields(line);
    std::string name, equ, value;
    // A line needs three fields, the second "EQU" and the third ending in H. "0100H" loses its H
    // and parses as hex 0x100 = 256.
    if (!(fields >> name >> equ >> value) || equ != "EQU" || value.empty() || value.back() != 'H')
      continue;
    symbols[name] =
        static_cast<std::uint32_t>(std::stoul(value.substr(0, value.size() - 1), nullptr, 16));
  }
  return symbols;
}

}  // namespace

// The lookup throws std::out_of_range with the missing name, so a loader without a label fails the
// test loudly instead of yielding 0.
std::uint32_t loader_image::symbol(const std::string& name) const {
  const auto found = symbols.find(name);
  if (found == symbols.end()) throw std::out_of_range("no symbol " + name + " in the loader");
  return found->second;
}

// A function-local static, so the two files are read once, on the first call. run_call, call_load
// and call_usr look their symbols up here, not in the image given to the constructor.
const loader_image& built_loader() {
  static const loader_image image = {read_file(MORVANE_LOADER_BIN),
                                     read_symbols(MORVANE_LOADER_SYMBOLS)};
  return image;
}

emulated_spectrum::emulated_spectrum(const loader_image& loader, const timed_tape& tape)
    : ram_(65536, 0), tape_(tape) {
  const std::uint32_t origin = loader.symbol("ORIGIN");
  // An empty image, or one that would run past 64 KiB, is refused. With ORIGIN 0xF800 (63488),
  // 2049 bytes reach 65537 and throw.
  if (loader.code.empty() || origin + loader.code.size() > ram_.size())
    throw std::invalid_argument("no loader to put in memory");
  std::copy(loader.code.begin(), loader.code.end(), ram_.begin() + origin);
  // The addresses of the watched instructions are cached so each memory and port callback compares
  // a PC, not a map lookup.
  store_instruction_ = static_cast<std::uint16_t>(loader.symbol("LD_STORE"));
  sample_instruction_ = static_cast<std::uint16_t>(loader.symbol("LD_EAR"));
  data_loop_ = static_cast<std::uint16_t>(loader.symbol("LD_DATA"));
  loop_tstates_ = loader.symbol("LOOP_T");
  // Every callback gets `this` as its user data, and the static callbacks cast it back.
  cpu_ = z80ex_create(read_memory, this, write_memory, this, read_port, this, write_port, this,
                      read_interrupt_vector, this);
}

// Copying is deleted, so this object alone owns the context it frees.
emulated_spectrum::~emulated_spectrum() { z80ex_destroy(cpu_); }

Z80EX_BYTE emulated_spectrum::read_memory(Z80EX_CONTEXT*, Z80EX_WORD address, int, void* self) {
  // Reads take no contention; a 16-bit address always indexes inside the 65536 bytes.
  return static_cast<emulated_spectrum*>(self)->ram_[address];
}

void emulated_spectrum::write_memory(Z80EX_CONTEXT* cpu, Z80EX_WORD address, Z80EX_BYTE value,
                                     void* self) {
  auto* spectrum = static_cast<emulated_spectrum*>(self);
  if (spectrum->contended_ && contended_address(address)) {
    // The T-state is the opcode's start plus z80ex's offset into it, and the wait added delays the
    // rest of the opcode.
    const std::uint64_t at = spectrum->now_ + static_cast<std::uint64_t>(z80ex_op_tstate(cpu));
    z80ex_w_states(cpu, contention_48k(at));
  }
  // During the store instruction the write is logged first. With keep_stores_out_ set, RAM at that
  // address keeps its old byte.
  if (spectrum->instruction_ == spectrum->store_instruction_) {
    spectrum->stores_.emplace_back(address, value);
    if (spectrum->keep_stores_out_) return;
  }
  spectrum->ram_[address] = value;
}

// Port $FE (any even port): bits 0-4 the keys of the rows whose address line
// (A8-A15) is low, 0 when down; bit 6 EAR; bits 5 and 7 read 1.
Z80EX_BYTE emulated_spectrum::read_port(Z80EX_CONTEXT* cpu, Z80EX_WORD port, void* self) {
  auto* spectrum = static_cast<emulated_spectrum*>(self);
  // Odd ports read all ones, with no tape level and no contention.
  if (port & 1) return 0xFF;
  if (spectrum->contended_) {
    // z80ex calls this 1 T into the I/O cycle.
    const std::uint64_t start =
        spectrum->now_ + static_cast<std::uint64_t>(z80ex_op_tstate(cpu)) - 1;
    const unsigned first = contention_48k(start);
    // Only ports with a high byte of 0x40-0x7F wait twice, the second check coming 1 T after the
    // first wait. For 0x7FFE that gives two waits; for 0xFEFE, one.
    const unsigned second =
        (port >> 8) >= 0x40 && (port >> 8) < 0x80 ? contention_48k(start + first + 1) : 0;
    z80ex_w_states(cpu, first + second);
  }
  // Taken after the waits are added, so the tape is sampled at the delayed T-state.
  const std::uint64_t at = spectrum->now_ + static_cast<std::uint64_t>(z80ex_op_tstate(cpu));
  const bool level = spectrum->tape_.level_at(static_cast<double>(at));
  // Only the IN at LD_EAR feeds the timing checks. Other port reads just get the level.
  if (spectrum->instruction_ == spectrum->sample_instruction_)
    spectrum->note_sample(cpu, at, level);
  // 0xBF has bit 6 clear and every key bit 1 (up). SPACE is bit 0 of the row read with A15 low, as
  // 0x7FFE has, and a negative space_from_ never presses it.
  std::uint8_t value = 0xBF;
  if (level) value |= 0x40;
  const bool space_row = (port & 0x8000) == 0;
  if (space_row && spectrum->space_from_ >= 0 && static_cast<double>(at) >= spectrum->space_from_)
    value &= 0xFE;
  return value;
}

void emulated_spectrum::write_port(Z80EX_CONTEXT*, Z80EX_WORD port, Z80EX_BYTE value, void* self) {
  auto* spectrum = static_cast<emulated_spectrum*>(self);
  if (port & 1) return;
  // Every even-port write counts, and its low three bits are kept as the border colour.
  ++spectrum->border_writes_;
  spectrum->last_border_ = value & 7;
}

void emulated_spectrum::note_sample(Z80EX_CONTEXT* cpu, std::uint64_t at, bool level) {
  // The flag is sticky: one read with IFF1 set marks the whole call.
  if (z80ex_get_reg(cpu, regIFF1) != 0) interrupts_on_while_sampling_ = true;
  if (in_data_) {
    // last_sample_ is reset per call, so a call's first read adds no gap.
    if (last_sample_) ++gaps_[static_cast<std::uint32_t>(at - *last_sample_)];
    if (last_edge_seen_) {
      const auto loops = static_cast<std::uint64_t>(z80ex_get_reg(cpu, regBC) >> 8);
      ++counts_checked_;
      // With LOOP_T 20, B = 3 must mean exactly 60 T since the edge.
      if (loops * loop_tstates_ != at - *last_edge_seen_) ++count_errors_;
    }
  }
  last_sample_ = at;
  // Updated after the check, so a read that sees an edge is still checked against the edge before
  // it. last_level_ carries over between calls.
  if (level != last_level_) last_edge_seen_ = at;
  last_level_ = level;
}

void emulated_spectrum::idle_until(double tstates) {
  // Time never goes back, and fractions are dropped: 1000.7 gives 1000.
  if (tstates > static_cast<double>(now_)) now_ = static_cast<std::uint64_t>(tstates);
}

bool emulated_spectrum::run_call(std::uint16_t entry, std::uint64_t budget_tstates) {
  // The stack just below the loader, the return address on it.
  const std::uint16_t stack = static_cast<std::uint16_t>(built_loader().symbol("ORIGIN"));
  // The return address goes in little-endian, so the loader's final RET pops 0xFFFE into PC.
  ram_[stack - 2] = return_address & 0xFF;
  ram_[stack - 1] = return_address >> 8;
  z80ex_set_reg(cpu_, regSP, static_cast<Z80EX_WORD>(stack - 2));
  z80ex_set_reg(cpu_, regPC, entry);
  z80ex_set_reg(cpu_, regIY, kept_registers[0].value);
  z80ex_set_reg(cpu_, regBC_, kept_registers[1].value);
  z80ex_set_reg(cpu_, regDE_, kept_registers[2].value);
  z80ex_set_reg(cpu_, regHL_, kept_registers[3].value);
  z80ex_set_reg(cpu_, regIFF1, 1);  // as BASIC runs
  z80ex_set_reg(cpu_, regIFF2, 1);
  // Only per-call state is reset. gaps_ and the count tallies keep adding up over calls.
  interrupts_on_while_sampling_ = false;
  border_writes_ = 0;
  const std::uint64_t start = now_;
  in_data_ = false;
  last_sample_.reset();
  last_edge_seen_.reset();
  bool whole_instruction = true;
  // The budget is checked before each step, so a run can overshoot it by one opcode.
  while (now_ - start < budget_tstates) {
    const auto pc = static_cast<std::uint16_t>(z80ex_get_reg(cpu_, regPC));
    if (whole_instruction) {
      if (pc == return_address) return true;
      instruction_ = pc;
      if (pc == data_loop_) in_data_ = true;
    }
    now_ += static_cast<std::uint64_t>(z80ex_step(cpu_));
    // After a prefix, z80ex reports a nonzero op type. instruction_ then keeps the prefix's
    // address, which is where a prefixed instruction's label points.
    whole_instruction = z80ex_last_op_type(cpu_) == 0;
  }
  return false;
}

load_result emulated_spectrum::call_load(const load_call& call, std::uint64_t budget_tstates,
                                         bool keep_stores_out_of_ram) {
  z80ex_set_reg(cpu_, regIX, call.address);
  z80ex_set_reg(cpu_, regDE, call.length);
  // A is the flag and F bit 0 the carry. Flag 0xFF with load gives AF 0xFF01.
  z80ex_set_reg(cpu_, regAF, static_cast<Z80EX_WORD>(call.flag << 8 | (call.load ? 1 : 0)));
  keep_stores_out_ = keep_stores_out_of_ram;
  stores_.clear();
  const std::uint64_t start = now_;
  load_result result;
  result.returned =
      run_call(static_cast<std::uint16_t>(built_loader().symbol("MORVANE_LOAD")), budget_tstates);
  result.carry = (z80ex_get_reg(cpu_, regAF) & 1) != 0;
  result.ix = static_cast<std::uint16_t>(z80ex_get_reg(cpu_, regIX));
  result.tstates = now_ - start;
  result.registers_kept = true;
  // The result is true only if all four registers match their starting values.
  for (const kept_register& r : kept_registers)
    result.registers_kept = result.registers_kept && z80ex_get_reg(cpu_, r.reg) == r.value;
  result.interrupts_on_while_sampling = interrupts_on_while_sampling_;
  result.interrupts_on_after = z80ex_get_reg(cpu_, regIFF1) != 0;
  result.border_writes = border_writes_;
  result.last_border = last_border_;
  result.stores = std::move(stores_);
  // Cleared after the move so that later logging starts from a known empty vector.
  stores_.clear();
  keep_stores_out_ = false;
  return result;
}

std::optional<std::uint16_t> emulated_spectrum::call_usr(const load_call& call,
                                                         std::uint64_t budget_tstates) {
  const std::uint32_t arguments = built_loader().symbol("ARGUMENTS");
  // The arguments are POKEd little-endian: address 0x4000 gives bytes 0x00 then 0x40, then the
  // length, then the flag at +4.
  ram_[arguments] = call.address & 0xFF;
  ram_[arguments + 1] = call.address >> 8;
  ram_[arguments + 2] = call.length & 0xFF;
  ram_[arguments + 3] = call.length >> 8;
  ram_[arguments + 4] = call.flag;
  if (!run_call(static_cast<std::uint16_t>(built_loader().symbol("MORVANE_USR")), budget_tstates))
    return std::nullopt;
  // BC is the value a USR call hands back. nullopt means the budget ran out before the return.
  return static_cast<std::uint16_t>(z80ex_get_reg(cpu_, regBC));
}
