// boot/boot_tape.cpp: the files of a tape, the LOADs that load them, where
// the loader goes, and the blocks that start the tape.
#include "boot/boot_tape.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "boot/basic_program.h"
#include "boot/loader_image.h"
#include "io/error_report.h"

namespace {

// The 48K Spectrum's memory as BASIC lays it out.
constexpr std::uint32_t printer_buffer = 0x5B00;  // 256 bytes, free unless LPRINT runs
constexpr std::uint32_t system_variables = 0x5C00;
constexpr std::uint32_t prog = 23755;          // where a program starts (PROG)
constexpr std::uint32_t udgs = 65368;          // the UDGs, to the top: left alone
constexpr std::uint32_t fast_memory = 0x8000;  // the loader's timing needs it there
// Room for BASIC below the loader when no CLEAR moves RAMTOP: the largest
// program with its variables, and this for its workspace and stacks.
constexpr std::uint32_t basic_room = 1024;
// Grown by a rewritten LOAD at most: RANDOMIZE USR and five digits and a
// number's six bytes, for LOAD "" alone.
constexpr std::uint32_t rewritten_growth = 13;

constexpr std::uint16_t screen_start = 16384;
constexpr std::uint16_t screen_length = 6912;
constexpr std::uint8_t program_type = 0;
constexpr std::uint8_t bytes_type = 3;
constexpr std::uint16_t standard_pause_ms = 1000;
constexpr std::uint16_t boot_line = 10;

[[nodiscard]] int refuse(const char* format, ...) {
  std::fputs("Cannot boot: ", stderr);
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputc('\n', stderr);
  return status_reported;
}

std::uint16_t u16_at(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

void put_u16(std::vector<std::uint8_t>* bytes, std::size_t at, std::uint16_t value) {
  (*bytes)[at] = static_cast<std::uint8_t>(value & 0xFF);
  (*bytes)[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

// A header and the data block after it, as SAVE writes them.
struct tape_file {
  std::size_t header_block = 0;  // in the recording
  std::size_t data_block = 0;
  std::uint8_t type = 0;
  std::array<std::uint8_t, 10> name{};
  std::uint16_t length = 0;
  std::uint16_t param1 = 0;  // bytes: the address; a program: its autostart line
  std::uint16_t param2 = 0;  // a program: its length without the variables

  std::string printable() const {
    std::string text = "\"";
    text += basic::printable_name(name);
    text += '"';
    return text;
  }
};

// A LOAD, as the boot code takes it (loader/morvane_boot.asm).
struct load_request {
  std::uint8_t type = program_type;
  std::uint16_t start = 0;
  std::uint16_t length = 0;
  std::optional<std::array<std::uint8_t, 10>> name;

  bool matches(const tape_file& f) const { return f.type == type && (!name || *name == f.name); }
  std::size_t size() const { return name ? 19 : 9; }
};

// A LOAD statement to rewrite: where it is and which request it makes.
struct rewritten_load {
  basic::statement statement;
  std::size_t request = 0;
};

struct loaded_range {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
};

bool overlaps(const std::vector<loaded_range>& ranges, std::uint32_t start, std::uint32_t end) {
  return std::any_of(ranges.begin(), ranges.end(),
                     [&](const loaded_range& r) { return r.start < end && start < r.end; });
}

// The files of the tape, every data block after a header; a block without
// one is refused.
int files_of(const std::vector<recorded_block>& tape, std::vector<tape_file>* files) {
  std::size_t data_number = 0;  // for the messages: the data blocks, from 1
  for (std::size_t i = 0; i < tape.size(); ++i) {
    const recorded_block& b = tape[i];
    if (b.what != recorded_block::kind::data) continue;
    ++data_number;
    if (b.flag != 0x00 || b.bytes.size() != 17)
      return refuse(
          "data block %zu (flag 0x%02X, %zu bytes) has no header: the tape's machine "
          "code loads it",
          data_number, b.flag, b.bytes.size());
    tape_file f;
    f.header_block = i;
    f.type = b.bytes[0];
    std::copy_n(b.bytes.begin() + 1, 10, f.name.begin());
    f.length = u16_at(b.bytes, 11);
    f.param1 = u16_at(b.bytes, 13);
    f.param2 = u16_at(b.bytes, 15);
    std::size_t j = i + 1;
    while (j < tape.size() && tape[j].what != recorded_block::kind::data) ++j;
    if (j == tape.size() || tape[j].flag != 0xFF)
      return refuse("the header of %s (data block %zu) is not followed by its data",
                    f.printable().c_str(), data_number);
    if (tape[j].bytes.size() != f.length)
      return refuse("%s holds %zu bytes where its header says %u", f.printable().c_str(),
                    tape[j].bytes.size(), unsigned{f.length});
    f.data_block = j;
    files->push_back(f);
    i = j;
    ++data_number;
  }
  return status_ok;
}

// Follows the programs from the first one on, as BASIC would run them (see
// boot_tape.h), matching each LOAD with the file it loads.
class tape_walk {
 public:
  tape_walk(const std::vector<recorded_block>& tape, const std::vector<tape_file>& files)
      : tape_(tape), files_(files) {}

  // From LOAD "" typed: the first program, and on from there.
  int run() {
    const load_request first;
    requests.push_back(first);
    const std::optional<std::size_t> program = find(first);
    if (!program) return refuse("the tape has no BASIC program to start");
    first_program = *program;
    // Each program runs until it loads the next, which takes its place.
    for (std::optional<std::size_t> next = program; next;)
      if (int rc = follow(*next, &next); rc != 0) return rc;
    if (next_file_ < files_.size())
      return refuse(
          "no LOAD of the tape's programs that can be followed loads %s: machine code "
          "loads it, or a program that is not followed",
          files_[next_file_].printable().c_str());
    return status_ok;
  }

  std::size_t first_program = 0;
  std::vector<load_request> requests;                        // the first from the boot program
  std::map<std::size_t, std::vector<rewritten_load>> loads;  // by program file
  std::vector<loaded_range> ranges;                          // where bytes are loaded
  std::uint32_t highest_clear = 0;                           // RAMTOP at some load, at most
  std::uint32_t largest_program = 0;                         // with its variables, rewritten

 private:
  // The next file `request` loads; those before it pass by.
  std::optional<std::size_t> find(const load_request& request) {
    while (next_file_ < files_.size()) {
      const std::size_t f = next_file_++;
      if (request.matches(files_[f])) return f;
    }
    return std::nullopt;
  }

  // Follows the program of `file`; `*next` becomes the program it loads in
  // its place, if it does.
  int follow(std::size_t file, std::optional<std::size_t>* next) {
    next->reset();
    const tape_file& f = files_[file];
    const std::vector<std::uint8_t>& bytes = tape_[f.data_block].bytes;
    if (f.param2 > bytes.size())
      return refuse("program %s is not a BASIC program", f.printable().c_str());
    const std::span<const std::uint8_t> program(bytes.data(), f.param2);
    const std::optional<std::vector<basic::line>> lines = basic::lines_of(program);
    if (!lines) return refuse("program %s is not a BASIC program", f.printable().c_str());
    std::size_t load_statements = 0;
    for (const basic::line& l : *lines)
      for (const basic::statement& s : l.statements)
        load_statements += s.keyword == basic::load_token;
    const std::uint32_t grown =
        f.length + rewritten_growth * static_cast<std::uint32_t>(load_statements);
    largest_program = std::max(largest_program, grown);
    // Where the program and its variables lie, with the system variables
    // below them: nothing may load there.
    program_end_ = prog + grown + 256;

    if ((f.param1 & 0xC000) != 0) return status_ok;  // no autostart: BASIC stops
    std::size_t line = first_line_from(*lines, f.param1);
    std::size_t index = 0;
    std::set<std::pair<std::size_t, std::size_t>> seen;
    std::vector<std::pair<std::size_t, std::size_t>> returns;
    while (next_file_ < files_.size() && line < lines->size()) {
      const basic::line& l = (*lines)[line];
      if (index >= l.statements.size()) {
        ++line;
        index = 0;
        continue;
      }
      if (!seen.insert({line, index}).second) return status_ok;  // round again: no more to learn
      const basic::statement& s = l.statements[index++];
      const auto where = [&] {
        return "line " + std::to_string(l.number) + " of program " + f.printable();
      };
      switch (s.keyword) {
        case basic::load_token: {
          const std::optional<basic::load_statement> load = basic::load_of(program, s);
          if (!load)
            return refuse("%s: a LOAD whose name or numbers are worked out as it runs",
                          where().c_str());
          if (load->what == basic::load_statement::kind::data)
            return refuse("%s: LOAD DATA, which cannot be rewritten", where().c_str());
          load_request request;
          request.name = load->name;
          if (load->what == basic::load_statement::kind::code) {
            request.type = bytes_type;
            request.start = load->start.value_or(0);
            request.length = load->length.value_or(0);
          } else if (load->what == basic::load_statement::kind::screen) {
            request.type = bytes_type;
            request.start = screen_start;
            request.length = screen_length;
          }
          const std::optional<std::size_t> found = find(request);
          if (!found)
            return refuse("%s: the LOAD finds no file of its type and name on the rest of the tape",
                          where().c_str());
          loads[file].push_back({s, requests.size()});
          requests.push_back(request);
          if (request.type == program_type) {
            *next = *found;
            return status_ok;
          }
          if (int rc = place_bytes(request, files_[*found], where()); rc != 0) return rc;
          break;
        }
        case basic::merge_token:
        case basic::verify_token:
          return refuse("%s: %s reads the tape, which the rewriting cannot follow", where().c_str(),
                        s.keyword == basic::merge_token ? "MERGE" : "VERIFY");
        case basic::clear_token: {
          const basic::number_argument ramtop = basic::number_after_keyword(program, s);
          if (ramtop.given && !ramtop.value)
            return refuse("%s: a CLEAR whose number is worked out as it runs", where().c_str());
          if (ramtop.value) highest_clear = std::max<std::uint32_t>(highest_clear, *ramtop.value);
          break;
        }
        case basic::go_sub_token:
        case basic::go_to_token:
        case basic::run_token: {
          const basic::number_argument target = basic::number_after_keyword(program, s);
          if (target.given && !target.value) return status_ok;  // where to, only BASIC knows
          if (s.keyword == basic::go_sub_token) returns.emplace_back(line, index);
          line = first_line_from(*lines, target.value.value_or(0));
          index = 0;
          break;
        }
        case basic::return_token:
          if (returns.empty()) return status_ok;
          std::tie(line, index) = returns.back();
          returns.pop_back();
          break;
        case basic::stop_token:
        case basic::new_token:
          return status_ok;
        default:
          break;
      }
    }
    return status_ok;
  }

  static std::size_t first_line_from(const std::vector<basic::line>& lines, std::uint32_t number) {
    std::size_t i = 0;
    while (i < lines.size() && lines[i].number < number) ++i;
    return i;
  }

  int place_bytes(const load_request& request, const tape_file& f, const std::string& where) {
    if (request.length != 0 && f.length > request.length)
      return refuse("%s: %s is longer than the LOAD allows, a tape loading error", where.c_str(),
                    f.printable().c_str());
    const std::uint32_t start = request.start != 0 ? request.start : f.param1;
    const std::uint32_t end = start + f.length;
    if (end > 0x10000)
      return refuse("%s goes past the end of memory (%u to %u)", f.printable().c_str(), start,
                    end - 1);
    if (start < program_end_ && system_variables < end)
      return refuse("%s loads over the system variables or the program (%u to %u)",
                    f.printable().c_str(), start, end - 1);
    ranges.push_back({start, end});
    return status_ok;
  }

  const std::vector<recorded_block>& tape_;
  const std::vector<tape_file>& files_;
  std::size_t next_file_ = 0;
  std::uint32_t program_end_ = prog;
};

struct placement {
  std::uint32_t loader_at = 0;
  std::uint32_t boot_at = 0;
};

// The highest place for the loader, and a place for the boot code of
// `boot_size` bytes: just below the loader, or in the printer buffer, or
// else the highest place left.
std::optional<placement> place(const tape_walk& walk, std::uint32_t boot_size) {
  const std::uint32_t boot_pages = (boot_size + 255) / 256;
  // RAMTOP stays below both (unless the boot code is in the printer buffer),
  // above the largest program.
  const std::uint32_t lowest =
      std::max(walk.highest_clear + 1, prog + walk.largest_program + basic_room + 1);
  auto fits = [&](std::uint32_t at, std::uint32_t size) {
    return at >= lowest && at + size <= udgs && !overlaps(walk.ranges, at, at + size);
  };
  for (std::uint32_t loader_at = (udgs - loader_footprint) & ~0xFFu; loader_at >= fast_memory;
       loader_at -= 256) {
    if (!fits(loader_at, loader_footprint)) continue;
    const std::uint32_t below = loader_at - boot_pages * 256;
    if (fits(below, boot_size)) return placement{loader_at, below};
    if (boot_size <= 256 && !overlaps(walk.ranges, printer_buffer, printer_buffer + boot_size))
      return placement{loader_at, printer_buffer};
    for (std::uint32_t at = (udgs - boot_size) & ~0xFFu; at >= system_variables; at -= 256) {
      const bool clear_of_loader =
          at + boot_size <= loader_at || loader_at + loader_footprint <= at;
      if (clear_of_loader && fits(at, boot_size)) return placement{loader_at, at};
    }
  }
  return std::nullopt;
}

std::vector<std::uint8_t> standard_block(std::uint8_t flag, const std::vector<std::uint8_t>& data) {
  std::vector<std::uint8_t> block;
  block.reserve(data.size() + 2);
  block.push_back(flag);
  block.insert(block.end(), data.begin(), data.end());
  std::uint8_t checksum = 0;
  for (std::uint8_t b : block) checksum ^= b;
  block.push_back(checksum);
  return block;
}

std::vector<std::uint8_t> header(std::uint8_t type, const std::array<std::uint8_t, 10>& name,
                                 std::uint16_t length, std::uint16_t param1, std::uint16_t param2) {
  std::vector<std::uint8_t> h(17);
  h[0] = type;
  std::copy(name.begin(), name.end(), h.begin() + 1);
  put_u16(&h, 11, length);
  put_u16(&h, 13, param1);
  put_u16(&h, 15, param2);
  return h;
}

// A number in a line of BASIC: its digits, then its five-byte form.
void append_number(std::vector<std::uint8_t>* text, std::uint16_t value) {
  const std::string digits = std::to_string(value);
  text->insert(text->end(), digits.begin(), digits.end());
  const std::uint8_t form[] = {basic::number_mark,
                               0,
                               0,
                               static_cast<std::uint8_t>(value & 0xFF),
                               static_cast<std::uint8_t>(value >> 8),
                               0};
  text->insert(text->end(), std::begin(form), std::end(form));
}

// 10 CLEAR ramtop: LOAD "" CODE [: LOAD "" CODE]: RANDOMIZE USR first
std::vector<std::uint8_t> boot_program(std::uint16_t ramtop, std::size_t code_files,
                                       std::uint16_t first_request) {
  std::vector<std::uint8_t> text = {basic::clear_token};
  append_number(&text, ramtop);
  for (std::size_t i = 0; i < code_files; ++i) {
    const std::uint8_t load[] = {':', basic::load_token, '"', '"', basic::code_token};
    text.insert(text.end(), std::begin(load), std::end(load));
  }
  text.push_back(':');
  const std::vector<std::uint8_t> call = basic::randomize_usr(first_request);
  text.insert(text.end(), call.begin(), call.end());
  text.push_back(basic::enter);
  const std::uint8_t head[] = {0, boot_line, static_cast<std::uint8_t>(text.size() & 0xFF),
                               static_cast<std::uint8_t>(text.size() >> 8)};
  text.insert(text.begin(), std::begin(head), std::end(head));
  return text;
}

}  // namespace

int plan_boot_tape(const std::vector<recorded_block>& tape, boot_plan* plan) {
  std::vector<tape_file> files;
  if (int rc = files_of(tape, &files); rc != 0) return rc;
  tape_walk walk(tape, files);
  if (int rc = walk.run(); rc != 0) return rc;

  std::uint32_t boot_size = static_cast<std::uint32_t>(boot_code.bytes.size());
  for (const load_request& r : walk.requests) boot_size += static_cast<std::uint32_t>(r.size());
  const std::optional<placement> at = place(walk, boot_size);
  if (!at)
    return refuse(
        "no room for the loader: it needs %u bytes at 32768 or above, and its boot "
        "code a page or more, clear of every file the tape loads, above its programs' "
        "CLEAR and below the UDGs",
        unsigned{loader_footprint});
  plan->loader_at = static_cast<std::uint16_t>(at->loader_at);
  plan->boot_at = static_cast<std::uint16_t>(at->boot_at);

  // The boot code, its requests after it.
  std::vector<std::uint8_t> boot = relocated(boot_code, plan->loader_at, plan->boot_at);
  std::vector<std::uint16_t> request_at;
  const auto boot_load = static_cast<std::uint16_t>(plan->boot_at + boot_load_offset);
  for (const load_request& r : walk.requests) {
    request_at.push_back(static_cast<std::uint16_t>(plan->boot_at + boot.size()));
    const std::uint8_t call[] = {0xCD, static_cast<std::uint8_t>(boot_load & 0xFF),
                                 static_cast<std::uint8_t>(boot_load >> 8)};
    boot.insert(boot.end(), std::begin(call), std::end(call));
    boot.push_back(r.type);
    boot.push_back(static_cast<std::uint8_t>(r.start & 0xFF));
    boot.push_back(static_cast<std::uint8_t>(r.start >> 8));
    boot.push_back(static_cast<std::uint8_t>(r.length & 0xFF));
    boot.push_back(static_cast<std::uint8_t>(r.length >> 8));
    boot.push_back(r.name ? 1 : 0);
    if (r.name) boot.insert(boot.end(), r.name->begin(), r.name->end());
  }

  // The programs, their LOADs rewritten.
  for (const auto& [file, rewrites] : walk.loads) {
    const tape_file& f = files[file];
    const std::vector<std::uint8_t>& bytes = tape[f.data_block].bytes;
    const std::span<const std::uint8_t> program(bytes.data(), f.param2);
    const std::vector<basic::line> lines = *basic::lines_of(program);
    std::vector<basic::replacement> replacements;
    std::size_t first_change = program.size();
    for (const rewritten_load& load : rewrites) {
      replacements.push_back({load.statement, basic::randomize_usr(request_at[load.request])});
      first_change = std::min(first_change, load.statement.begin);
    }
    // A program that finds its own bytes by address would miss them once
    // they move.
    for (double n : basic::numbers_in(program)) {
      if (n == 23635 || n == 23636)
        return refuse("program %s reads PROG to find its own bytes, which the rewriting moves",
                      f.printable().c_str());
      if (n >= prog + first_change && n < prog + bytes.size())
        return refuse("program %s refers to its own bytes at %.0f, which the rewriting moves",
                      f.printable().c_str(), n);
    }
    std::vector<std::uint8_t> rewritten = basic::replaced(program, lines, replacements);
    const auto new_program = static_cast<std::uint16_t>(rewritten.size());
    rewritten.insert(rewritten.end(), bytes.begin() + f.param2, bytes.end());
    std::vector<std::uint8_t> head = tape[f.header_block].bytes;
    put_u16(&head, 11, static_cast<std::uint16_t>(rewritten.size()));
    put_u16(&head, 15, new_program);
    plan->payloads[f.header_block] = std::move(head);
    plan->payloads[f.data_block] = std::move(rewritten);
  }

  // The blocks in front: the boot program, then the loader and the boot code
  // as one CODE file when the boot code lies just below the loader, else as
  // two.
  const std::vector<std::uint8_t> loader = relocated(loader_code, plan->loader_at, plan->loader_at);
  std::vector<std::pair<std::uint16_t, std::vector<std::uint8_t>>> code_files;
  if (plan->boot_at + 256 * ((boot.size() + 255) / 256) == plan->loader_at) {
    std::vector<std::uint8_t> both = boot;
    both.resize(plan->loader_at - plan->boot_at, 0);
    both.insert(both.end(), loader.begin(), loader.end());
    code_files.emplace_back(plan->boot_at, std::move(both));
  } else {
    code_files.emplace_back(plan->loader_at, loader);
    code_files.emplace_back(plan->boot_at, boot);
  }
  // RAMTOP just below them, unless the boot code is in the printer buffer.
  std::uint32_t lowest_piece = plan->loader_at;
  if (plan->boot_at >= system_variables) lowest_piece = std::min(lowest_piece, at->boot_at);
  const std::vector<std::uint8_t> program =
      boot_program(static_cast<std::uint16_t>(lowest_piece - 1), code_files.size(), request_at[0]);
  // Named as the tape's first program, which it brings.
  const auto program_length = static_cast<std::uint16_t>(program.size());
  plan->standard_blocks.push_back(
      standard_block(0x00, header(program_type, files[walk.first_program].name, program_length,
                                  boot_line, program_length)));
  plan->standard_blocks.push_back(standard_block(0xFF, program));
  static constexpr std::uint8_t loader_name[] = {'m', 'o', 'r', 'v', 'a', 'n', 'e'};
  for (const auto& [start, bytes] : code_files) {
    plan->standard_blocks.push_back(
        standard_block(0x00, header(bytes_type, basic::padded_name(loader_name),
                                    static_cast<std::uint16_t>(bytes.size()), start, 32768)));
    plan->standard_blocks.push_back(standard_block(0xFF, bytes));
  }
  return status_ok;
}

int write_boot_tape(const std::vector<recorded_block>& tape, const boot_plan& plan,
                    block_output* out) {
  for (const std::vector<std::uint8_t>& block : plan.standard_blocks)
    if (int rc = write_standard_block(out, standard_pause_ms, block); rc != 0) return rc;
  for (std::size_t i = 0; i < tape.size(); ++i) {
    const auto replaced = plan.payloads.find(i);
    const int rc = replaced == plan.payloads.end()
                       ? write_recorded_block(out, tape[i])
                       : write_data_block(out, tape[i].pause_ms, replaced->second, tape[i].flag);
    if (rc != 0) return rc;
  }
  return status_ok;
}
