// boot/boot_tape_test.cpp: which tapes can load themselves, where the loader
// goes, and what the front of such a tape and its rewritten programs hold.
// Whether a Spectrum then loads them is for the emulated Spectrum's tests.
#include "boot/boot_tape.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "test_support/basic_lines.h"
#include "test_support/streams.h"

namespace {

using namespace basic_lines;
using tape = std::vector<recorded_block>;

// Every block made here is a data block with the ROM's standard one-second pause unless a test
// gives another.
recorded_block data(std::uint8_t flag, const byte_vector& payload, std::uint16_t pause_ms = 1000) {
  return {recorded_block::kind::data, pause_ms, flag, payload};
}

// Builds the 17 header bytes without flag or checksum: the type, the name padded with spaces to 10
// characters, then length, param1 and param2. For example, length 6912 (0x1B00) is written as 0x00
// then 0x1B.
byte_vector header_of(std::uint8_t type, const std::string& name, std::size_t length,
                      std::uint16_t param1, std::uint16_t param2) {
  byte_vector h = {type};
  std::string padded = name;
  padded.resize(10, ' ');
  h.insert(h.end(), padded.begin(), padded.end());
  // Each value goes in low byte first, and the mask keeps only its low 16 bits.
  for (std::size_t v : {length, std::size_t{param1}, std::size_t{param2}}) {
    h.push_back(static_cast<std::uint8_t>(v & 0xFF));
    h.push_back(static_cast<std::uint8_t>(v >> 8 & 0xFF));
  }
  return h;
}

// A file as SAVE puts it on tape: its header, then its data.
tape file(std::uint8_t type, const std::string& name, const byte_vector& bytes,
          std::uint16_t param1, std::uint16_t param2) {
  // The header gets flag 0x00 and its data flag 0xFF, the pairing files_of needs before it takes
  // them as one file.
  return {data(0x00, header_of(type, name, bytes.size(), param1, param2)), data(0xFF, bytes)};
}

// SAVE name LINE autostart, its variables after its lines.
tape program(const std::string& name, std::uint16_t autostart, const byte_vector& lines,
             const byte_vector& variables = {}) {
  // param2 is the length of the lines alone, so follow parses only the lines and the variables
  // ride along unrewritten after them.
  return file(0, name, concat({lines, variables}), autostart,
              static_cast<std::uint16_t>(lines.size()));
}

// SAVE name CODE start, length.
tape code(const std::string& name, std::uint16_t start, std::size_t length) {
  // param1 is the start address, which place_bytes uses whenever the LOAD that loads the file
  // gives no address of its own.
  return file(3, name, random_bytes(length, start), start, 32768);
}

// Parts keep their order, so block numbers in the messages count across all of them.
tape joined(const std::vector<tape>& parts) {
  tape all;
  for (const tape& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// LOAD "" CODE with no name, address or length gives a request with start 0 and length 0.
// place_bytes then uses the header's address and sets no length limit.
byte_vector load_code() { return concat({{load_}, chars("\"\""), {code_}}); }

struct planned {
  int status = 0;
  boot_plan plan;
  std::string err;
};

// Captures stderr, where refuse prints its "Cannot boot:" line.
planned plan_of(const tape& t) {
  planned p;
  p.err = capture_output([&] { p.status = plan_boot_tape(t, &p.plan); }).err;
  return p;
}

// Each row must fail with status 1 and exactly one reason. Block numbers count headers and data
// alike. In the first row the program takes blocks 1 and 2, "c" takes 3 and 4, and the bare block
// is 5. The row with bytes over the system variables starts at 0x5C00 (23552) and ends at 24152,
// printed as 24151. The row with machine code in a moved line calls 23780, which is 25 bytes into
// a program starting at 23755. That lies after the first LOAD, whose bytes the rewriting shifts.
TEST(BootTape, RefusesWhatItCannotFollowAndSaysWhy) {
  const byte_vector loads_code = line(10, {load_code()});
  struct row {
    const char* what;
    tape t;
    std::string reason;
  };
  const std::vector<row> rows = {
      {"a block without a header",
       joined({program("p", 10, loads_code), code("c", 32768, 4), {data(0xFF, {1, 2, 3})}}),
       "data block 5 (flag 0xFF, 3 bytes) has no header: the tape's machine code loads it"},
      {"a header without its data",
       joined({program("p", 10, loads_code), {data(0x00, header_of(3, "c", 4, 32768, 32768))}}),
       "the header of \"c\" (data block 3) is not followed by its data"},
      {"a data block of the wrong length",
       joined({program("p", 10, loads_code), {data(0x00, header_of(3, "c", 4, 32768, 32768)),
                                              data(0xFF, {1, 2, 3})}}),
       "\"c\" holds 3 bytes where its header says 4"},
      {"no program", code("c", 32768, 4), "the tape has no BASIC program to start"},
      {"a program that is not BASIC",
       file(0, "p", {0x00, 0x0A, 0x10}, 10, 3), "program \"p\" is not a BASIC program"},
      {"LOAD n$",
       joined({program("p", 10, line(10, {{load_}, chars("n$"), {code_}})), code("c", 32768, 4)}),
       "line 10 of program \"p\": a LOAD whose name or numbers are worked out as it runs"},
      {"LOAD DATA",
       joined({program("p", 10, line(10, {{load_}, chars("\"\""), {data_}, chars("a()")})),
               file(1, "a", {1, 0, 0}, 0, 0)}),
       "line 10 of program \"p\": LOAD DATA, which cannot be rewritten"},
      {"MERGE",
       joined({program("p", 10, line(10, {{merge_}, chars("\"\"")})), code("c", 32768, 4)}),
       "line 10 of program \"p\": MERGE reads the tape, which the rewriting cannot follow"},
      {"CLEAR a",
       joined({program("p", 10, line(10, {{clear_}, chars("a:"), load_code()})),
               code("c", 32768, 4)}),
       "line 10 of program \"p\": a CLEAR whose number is worked out as it runs"},
      {"a LOAD whose file is not there",
       joined({program("p", 10, line(10, {{load_}, chars("\"x\""), {code_}})),
               code("c", 32768, 4)}),
       "line 10 of program \"p\": the LOAD finds no file of its type and name on the rest of the "
       "tape"},
      {"a file no LOAD loads",
       joined({program("p", 10, line(10, {{randomize_}, {usr_}, number(32768)})),
               code("c", 32768, 4)}),
       "no LOAD of the tape's programs that can be followed loads \"c\": machine code loads it, "
       "or a program that is not followed"},
      {"a file after a GO TO to a line only BASIC knows",
       joined({program("p", 10, concat({line(10, {{go_to_}, chars("a")}), loads_code})),
               code("c", 32768, 4)}),
       "no LOAD of the tape's programs that can be followed loads \"c\": machine code loads it, "
       "or a program that is not followed"},
      {"bytes over the system variables",
       joined({program("p", 10, loads_code), code("c", 23552, 600)}),
       "\"c\" loads over the system variables or the program (23552 to 24151)"},
      {"a file longer than its LOAD allows",
       joined({program("p", 10, line(10, {load_code(), number(32768), chars(","), number(3)})),
               code("c", 32768, 4)}),
       "line 10 of program \"p\": \"c\" is longer than the LOAD allows, a tape loading error"},
      {"no room above CLEAR",
       joined({program("p", 10, line(10, {{clear_}, number(24575), chars(":"), load_code()})),
               code("c", 24576, 40960)}),
       "no room for the loader: it needs 1792 bytes at 32768 or above, and the boot code 227 "
       "more, clear of every file the tape loads, above its programs' CLEAR and below the UDGs"},
      {"machine code in a line the rewriting moves",
       joined({program("p", 10,
                       concat({line(10, {load_code(), chars(":"), {randomize_}, {usr_},
                                         number(23780)}),
                               line(20, {{rem_}, chars("code")})})),
               code("c", 32768, 4)}),
       "program \"p\" refers to its own bytes at 23780, which the rewriting moves"},
      {"a program that reads PROG",
       joined({program("p", 10, line(10, {load_code(), chars(":"), {print_}, {peek_},
                                         number(23635)})),
               code("c", 32768, 4)}),
       "program \"p\" reads PROG to find its own bytes, which the rewriting moves"},
  };
  // SCOPED_TRACE names the failing row, since all rows share these two checks.
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    const planned p = plan_of(r.t);
    EXPECT_EQ(p.status, 1);
    EXPECT_EQ(p.err, "Cannot boot: " + r.reason + "\n");
  }
}

// A memory of 64 KiB with the plan's CODE files at their addresses, as the
// boot program's LOAD "" CODE leaves them.
struct front_of_tape {
  // Each block holds its flag, its payload and the ROM's checksum, as plan.standard_blocks holds
  // them.
  std::vector<byte_vector> blocks;  // flag, data, checksum
  // Zero-filled, so bytes not written by a CODE file read as 0.
  std::array<std::uint8_t, 65536> memory{};
  std::vector<std::pair<std::uint16_t, std::size_t>> code_files;  // start, length
  byte_vector boot_program;
};

// The front blocks come in header-and-data pairs. head[1] is the header's type after its flag, and
// type 0 is the boot program, which is kept as text rather than put in memory. head[14..15] is
// param1, the CODE start. Flag and checksum are stripped from each body.
front_of_tape front_of(const boot_plan& plan) {
  front_of_tape front;
  front.blocks = plan.standard_blocks;
  for (std::size_t i = 0; i + 1 < plan.standard_blocks.size(); i += 2) {
    const byte_vector& head = plan.standard_blocks[i];
    const byte_vector& body = plan.standard_blocks[i + 1];
    const byte_vector bytes(body.begin() + 1, body.end() - 1);
    if (head[1] == 0) {
      front.boot_program = bytes;
      continue;
    }
    const auto start = static_cast<std::uint16_t>(head[14] | head[15] << 8);
    std::copy(bytes.begin(), bytes.end(), front.memory.begin() + start);
    front.code_files.emplace_back(start, bytes.size());
  }
  return front;
}

// What the request record at `address` holds: CALL target, then its fields.
struct request_record {
  std::uint16_t call = 0;
  std::uint8_t type = 0;
  std::uint16_t start = 0, length = 0;
  std::uint8_t named = 0;
  std::optional<std::string> name;
  friend bool operator==(const request_record&, const request_record&) = default;
};

// Reads a request as plan_boot_tape writes it: CALL (0xCD, address low, high), then type, start,
// length, a named flag and, only when named, 10 name bytes. That makes 9 or 19 bytes, as
// load_request::size counts.
request_record record_at(const front_of_tape& front, std::uint16_t address) {
  const auto& m = front.memory;
  request_record r;
  EXPECT_EQ(m[address], 0xCD) << "a CALL";
  r.call = static_cast<std::uint16_t>(m[address + 1] | m[address + 2] << 8);
  r.type = m[address + 3];
  r.start = static_cast<std::uint16_t>(m[address + 4] | m[address + 5] << 8);
  r.length = static_cast<std::uint16_t>(m[address + 6] | m[address + 7] << 8);
  r.named = m[address + 8];
  if (r.named != 0) r.name = std::string(m.begin() + address + 9, m.begin() + address + 19);
  return r;
}

// The address n of the RANDOMIZE USR n that starts `text` at `at`.
std::uint16_t usr_address_at(const byte_vector& text, std::size_t at) {
  EXPECT_EQ(text[at], randomize_);
  EXPECT_EQ(text[at + 1], usr_);
  std::size_t p = at + 2;
  while (text[p] != 0x0E) ++p;
  return static_cast<std::uint16_t>(text[p + 3] | text[p + 4] << 8);
}

// The loader goes at 0xF800, the top page the search reaches, and the boot code the page below.
// Nothing the tape loads lies there, and CLEAR 32767 is lower.
TEST(BootTape, TurnsEachLoadIntoACallOfARequestThatAsksWhatItAsked) {
  // The SCREEN$, a file passed over by name, the one named, one loaded from
  // a subroutine, and the machine code run.
  const byte_vector lines = concat({
      line(10, {{clear_}, number(32767), chars(":"), {load_}, chars("\"\""), {screen_}, chars(":"),
                {load_}, chars("\"pic\""), {code_}, number(40000), chars(":"), {go_sub_},
                number(100), chars(":"), {randomize_}, {usr_}, number(32768)}),
      line(100, {{load_}, chars("\"\""), {code_}, number(32768), chars(","), number(5000),
                 chars(":"), {return_}}),
  });
  const byte_vector variables = {0x61, 0, 0, 1, 0, 0, 0x80};  // a = 1, and the end marker
  const tape t = joined({program("game", 10, lines, variables), code("s", 16384, 6912),
                         code("other", 50000, 10), code("pic", 50000, 100),
                         code("main", 32768, 4000)});
  const planned p = plan_of(t);
  ASSERT_EQ(p.status, 0) << p.err;
  EXPECT_EQ(p.plan.loader_at, 0xF800);
  EXPECT_EQ(p.plan.boot_at, 0xF700);
  const front_of_tape front = front_of(p.plan);

  // The program's header: its new length and the length of its lines, its
  // autostart line as it was; its data: the lines rewritten, the variables.
  ASSERT_TRUE(p.plan.payloads.count(0) && p.plan.payloads.count(1));
  const byte_vector& rewritten = p.plan.payloads.at(1);
  const std::size_t line_bytes = rewritten.size() - variables.size();
  EXPECT_EQ(p.plan.payloads.at(0), header_of(0, "game", rewritten.size(), 10,
                                             static_cast<std::uint16_t>(line_bytes)));
  EXPECT_EQ(byte_vector(rewritten.begin() + static_cast<std::ptrdiff_t>(line_bytes), rewritten.end()),
            variables);
  EXPECT_EQ(p.plan.payloads.size(), 2u) << "no other block changes";

  // Where the calls point, the requests, which call the boot code's start.
  const std::size_t screen_call = 4 + 1 + number(32767).size() + 1;
  const std::uint16_t r1 = usr_address_at(rewritten, screen_call);
  const std::size_t pic_call = screen_call + usr_call(r1).size() + 1;
  const std::uint16_t r2 = usr_address_at(rewritten, pic_call);
  // Line 100: RANDOMIZE USR r3 (13 bytes: five digits), ':', RETURN, ENTER.
  const std::uint16_t r3 = usr_address_at(rewritten, line_bytes - 16);
  EXPECT_EQ(byte_vector(rewritten.begin(), rewritten.begin() + static_cast<std::ptrdiff_t>(line_bytes)),
            concat({line(10, {{clear_}, number(32767), chars(":"), usr_call(r1),
                              chars(":"), usr_call(r2), chars(":"), {go_sub_},
                              number(100), chars(":"), {randomize_}, {usr_}, number(32768)}),
                    line(100, {usr_call(r3), chars(":"), {return_}})}));
  // The SCREEN$ request gets the screen's fixed start and length. The named request keeps its
  // address and asks for length 0, meaning no limit. All three call the same entry, here at
  // boot_at itself.
  EXPECT_EQ(record_at(front, r1), (request_record{0xF700, 3, 16384, 6912, 0, {}}));
  EXPECT_EQ(record_at(front, r2), (request_record{0xF700, 3, 40000, 0, 1, "pic       "}));
  EXPECT_EQ(record_at(front, r3), (request_record{0xF700, 3, 32768, 5000, 0, {}}));

  // The front: the boot program, named as the first program, and the boot
  // code and the loader as one CODE file, the boot code just below.
  ASSERT_EQ(front.blocks.size(), 4u);
  for (const byte_vector& block : front.blocks) {
    std::uint8_t sum = 0;
    for (std::uint8_t b : block) sum ^= b;
    EXPECT_EQ(sum, 0) << "the ROM's checksum";
  }
  ASSERT_EQ(front.code_files.size(), 1u);
  // 1280 bytes are the boot code padded to its 256-byte page at 0xF700, then the loader from
  // 0xF800.
  EXPECT_EQ(front.code_files[0], (std::pair<std::uint16_t, std::size_t>{0xF700, 1280}));
  // The first request's call follows the head, CLEAR, its number, ':', LOAD "" CODE and ':'.
  const std::uint16_t r0 = usr_address_at(front.boot_program, 4 + 1 + number(0xF6FF).size() + 1 +
                                                                  load_code().size() + 1);
  // CLEAR 0xF6FF puts RAMTOP one byte below the boot code, the lowest piece.
  EXPECT_EQ(front.boot_program,
            line(10, {{clear_}, number(0xF6FF), chars(":"), load_code(), chars(":"),
                      usr_call(r0)}));
  EXPECT_EQ(front.blocks[0],
            concat({{0x00}, header_of(0, "game", front.boot_program.size(), 10,
                                      static_cast<std::uint16_t>(front.boot_program.size())),
                    {front.blocks[0].back()}}));
  // The first request is LOAD "" itself: type 0 for a program, with no name, start or length.
  EXPECT_EQ(record_at(front, r0), (request_record{0xF700, 0, 0, 0, 0, {}}));
}

// The search starts at the page 0xF800 and works down; the boot code goes in the page below the
// loader if it fits there. When it does not, it goes to the printer buffer at 0x5B00 and the front
// then carries two CODE files.
TEST(BootTape, PutsTheLoaderWhereTheTapeLeavesItRoom) {
  struct row {
    const char* what;
    tape loaded;  // the CODE files, loaded by LOAD "" CODE each
    std::optional<std::uint16_t> clear;
    std::uint16_t loader_at, boot_at;
    std::size_t code_files;
  };
  // CLEAR 24575 with a file ending at 63488 (0xF800) still leaves the loader its top place, but
  // takes the page below, so the boot code moves to the printer buffer. A file filling 0xF000 to
  // the top pushes the loader down to 0xE900 and the boot code to 0xE800. CLEAR 61000 leaves the
  // top places, both above 61001.
  const std::vector<row> rows = {
      {"a small file: both at the top, one file", code("c", 32768, 100), {}, 0xF800, 0xF700, 1},
      {"CLEAR 24575 and a file up to 63487: the boot code in the printer buffer",
       code("c", 24576, 38912), 24575, 0xF800, 0x5B00, 2},
      {"a file at the top: both below it", code("c", 0xF000, 0x1000), 30000, 0xE900, 0xE800, 1},
      {"CLEAR 61000: above it", code("c", 32768, 100), 61000, 0xF800, 0xF700, 1},
      {"a page taken just below the top place: the printer buffer", code("c", 0xF700, 256), {},
       0xF800, 0x5B00, 2},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    byte_vector text;
    if (r.clear) text = concat({{clear_}, number(*r.clear), chars(":")});
    const tape t = joined({program("p", 1, line(1, {text, load_code()})), r.loaded});
    const planned p = plan_of(t);
    ASSERT_EQ(p.status, 0) << p.err;
    EXPECT_EQ(p.plan.loader_at, r.loader_at);
    EXPECT_EQ(p.plan.boot_at, r.boot_at);
    EXPECT_EQ(front_of(p.plan).code_files.size(), r.code_files);
  }
}

TEST(BootTape, FollowsProgramsThroughJumpsAndIntoTheNextProgram) {
  // Autostart at 9000, which goes to 0 (the first line); that program loads
  // another, whose LOAD loads the last file. A LOAD after the last file is
  // left to the ROM.
  const byte_vector first = concat({
      line(1, {load_code(), chars(":"), {load_}, chars("\"\"")}),
      line(9000, {{go_to_}, number(0)}),
  });
  const byte_vector second = concat({
      line(5, {{run_}, number(20)}),
      line(10, {{stop_}}),
      line(20, {{if_}, chars("a"), {then_}, load_code(), chars(":"), {load_}, chars("\"\""),
                {code_}}),
  });
  const tape t = joined({program("one", 9000, first), code("a", 40000, 10), program("two", 5, second),
                         code("b", 41000, 10)});
  const planned p = plan_of(t);
  ASSERT_EQ(p.status, 0) << p.err;
  // There are four files of two blocks each, so payload keys 1 and 5 are the two programs' data
  // blocks.
  ASSERT_EQ(t.size(), 8u);
  EXPECT_TRUE(p.plan.payloads.count(1)) << "the first program's two LOADs";
  ASSERT_TRUE(p.plan.payloads.count(5)) << "the second program's first LOAD at line 20";
  const byte_vector& rewritten = p.plan.payloads.at(5);
  const std::size_t line_20 = line(5, {{run_}, number(20)}).size() + line(10, {{stop_}}).size();
  const std::uint16_t call = usr_address_at(rewritten, line_20 + 4 + 3);
  EXPECT_EQ(rewritten,
            concat({line(5, {{run_}, number(20)}), line(10, {{stop_}}),
                    line(20, {{if_}, chars("a"), {then_}, usr_call(call), chars(":"), {load_},
                              chars("\"\""), {code_}})}))
      << "the LOAD after the last file is left to the ROM";
}

}  // namespace
