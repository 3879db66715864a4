// fuzz/fuzz_boot_input.cpp: any bytes as the BASIC program of a tape made to
// load itself: its first two bytes the autostart line, the next two the
// length of its lines, the rest the program; two CODE files follow it.
//
// The BASIC of a tape is the input -boot reads most closely, byte by byte:
// whatever it holds, the plan must be made or refused with one line, and a
// plan must hold together: each block of the front with the ROM's checksum,
// each rewritten program's header giving its new lengths, and its lines
// still lines.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "boot/basic_program.h"
#include "boot/boot_tape.h"
#include "test_support/streams.h"

namespace {

[[noreturn]] void fail(const char* why) {
  std::fprintf(stderr, "boot plan: %s\n", why);
  std::abort();
}

recorded_block data_block(std::uint8_t flag, std::vector<std::uint8_t> payload) {
  return {recorded_block::kind::data, 1000, flag, std::move(payload)};
}

std::vector<std::uint8_t> header(std::uint8_t type, std::size_t length, std::uint16_t param1,
                                 std::uint16_t param2) {
  std::vector<std::uint8_t> h = {type, 'f', 'u', 'z', 'z', ' ', ' ', ' ', ' ', ' ', ' '};
  for (std::size_t v : {length, std::size_t{param1}, std::size_t{param2}}) {
    h.push_back(static_cast<std::uint8_t>(v & 0xFF));
    h.push_back(static_cast<std::uint8_t>(v >> 8 & 0xFF));
  }
  return h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4 || size > 65535 + 4) return 0;
  const auto autostart = static_cast<std::uint16_t>(data[0] | data[1] << 8);
  const std::vector<std::uint8_t> program(data + 4, data + size);
  const auto lines = static_cast<std::uint16_t>((data[2] | data[3] << 8) % (program.size() + 1));
  std::vector<recorded_block> tape = {data_block(0x00, header(0, program.size(), autostart, lines)),
                                      data_block(0xFF, program),
                                      data_block(0x00, header(3, 16, 32768, 32768)),
                                      data_block(0xFF, std::vector<std::uint8_t>(16)),
                                      data_block(0x00, header(3, 16, 40000, 32768)),
                                      data_block(0xFF, std::vector<std::uint8_t>(16))};

  boot_plan plan;
  int status = 0;
  const captured_output printed = capture_output([&] { status = plan_boot_tape(tape, &plan); });
  if (status != 0) {
    if (status != 1) fail("a status other than 0 and 1");
    if (printed.err.rfind("Cannot boot: ", 0) != 0 ||
        printed.err.find('\n') + 1 != printed.err.size())
      fail("a refusal is not one line that says so");
    return 0;
  }
  if (!printed.err.empty() || !printed.out.empty()) fail("a plan printed something");
  for (const std::vector<std::uint8_t>& block : plan.standard_blocks) {
    std::uint8_t sum = 0;
    for (std::uint8_t b : block) sum ^= b;
    if (sum != 0) fail("a block of the front without the ROM's checksum");
  }
  for (const auto& [at, payload] : plan.payloads) {
    if (at != 0) continue;
    const std::vector<std::uint8_t>& rewritten = plan.payloads.at(1);
    const std::size_t length = payload[11] | payload[12] << 8;
    const std::size_t line_bytes = payload[15] | payload[16] << 8;
    if (length != rewritten.size() || line_bytes > length)
      fail("a header that lies about its program");
    if (!basic::lines_of(std::span(rewritten.data(), line_bytes))) fail("lines no longer lines");
  }
  return 0;
}
