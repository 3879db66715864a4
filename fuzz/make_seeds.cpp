// fuzz/make_seeds.cpp: writes the tests' fixtures as the fuzzers' first inputs.
//
//   make_seeds <folder>   writes <folder>/tzx/*, <folder>/raw/*, <folder>/tape/*
//                         and <folder>/boot/*
//
// The TZX and tape seeds are tapes the converter takes and tapes it refuses
// for each of its reasons, so the fuzzers start with every path of the
// readers in view.
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "test_support/basic_lines.h"
#include "test_support/tape_images.h"

namespace {

const byte_vector spectrum_header = hex("03 6D 6F 72 76 61 6E 65 20 20 20 2C 01 00 80 00 80");

std::vector<std::pair<std::string, byte_vector>> tzx_seeds() {
  const byte_vector three_blocks =
      tzx_image({data_block(1000, 0x00, spectrum_header),
                 data_block(2000, 0xFF, random_bytes(300, 7)), data_block(0, 0x42, {})});
  byte_vector cut = three_blocks;
  cut.resize(cut.size() - 100);
  byte_vector turbo = tzx_image({data_block(1000, 0x00, {1, 2, 3})});
  turbo.push_back(0x11);
  byte_vector short_block = tzx_header();
  for (std::uint8_t b : {0x10, 0x00, 0x00, 0x01, 0x00, 0xFF}) short_block.push_back(b);
  return {
      {"hello", read_file(MORVANE_EXAMPLES_DIR "/hello.tzx")},
      {"three_blocks", three_blocks},
      {"header_only", tzx_header(1, 20)},
      {"minor_0", concat({tzx_header(1, 0), data_block(0, 0xFF, {})})},
      {"pause_0_pairs",
       tzx_image({data_block(0, 0x00, random_bytes(40, 1)), data_block(0, 0xFF, hex("6A 98")),
                  data_block(0, 0x80, random_bytes(9, 2))})},
      {"cut_short", cut},
      {"turbo_block", turbo},
      {"length_1", short_block},
      {"major_2", concat({tzx_header(2, 0), data_block(1000, 0x00, {1})})},
      {"not_tzx", hex("00 01 02 03")},
  };
}

// TZX images with blocks of every kind `tape` copies, keeps as pauses, leaves
// out or refuses, and TAP files, one of them starting with 'Z' as a TZX does.
std::vector<std::pair<std::string, byte_vector>> tape_seeds() {
  const byte_vector data = data_block(0, 0xFF, random_bytes(50, 3));
  const std::vector<decoded_block> tap_blocks = {{0x00, spectrum_header, 1000},
                                                 {0xFF, random_bytes(120, 4), 1000}};
  return {
      {"every_block",
       tzx_image({tzx_block(0x30, hex("02 68 69")), tzx_block(0x21, hex("01 67")),
                  data_block(1000, 0x00, spectrum_header), tzx_block(0x20, hex("F4 01")),
                  tzx_block(0x32, hex("05 00 01 00 02 48 69")), data, tzx_block(0x20, hex("00 00")),
                  tzx_block(0x5A, hex("58 54 61 70 65 21 1A 01 14")), tzx_block(0x22, {}),
                  tzx_block(0x33, hex("01 00 00 01")), tzx_block(0x31, hex("05 02 4F 6B")),
                  tzx_block(0x35, concat({byte_vector(16, 'x'), hex("01 00 00 00 61")})),
                  tzx_block(0x2A, hex("00 00 00 00")), tzx_block(0x34, byte_vector(8, 0)),
                  tzx_block(0x40, hex("00 01 00 00 AA")), data_block(250, 0x42, {})})},
      {"pauses_only", tzx_image({tzx_block(0x20, hex("01 00")), tzx_block(0x20, hex("E8 03"))})},
      {"turbo_after_text",
       tzx_image({tzx_block(0x30, hex("01 41")), tzx_block(0x11, byte_vector(18, 0))})},
      {"tap", tap_image(tap_blocks)},
      {"tap_zero_padded", concat({tap_image(tap_blocks), hex("00 00 00 00")})},
      {"tap_starting_with_z", tap_image({{0xFF, random_bytes(88, 5), 1000}})},
      {"tap_length_1", hex("01 00 FF")},
      {"empty", {}},
  };
}

std::vector<std::pair<std::string, byte_vector>> raw_seeds() {
  return {
      {"empty", {}},
      {"three_zero_bits", hex("6A 98")},
      {"short", {1, 2, 3}},
      {"random", random_bytes(1000, 5)},
      {"zeros", byte_vector(500, 0)},
  };
}

// Programs as fuzz_boot_input takes them: the autostart line and the length
// of the lines, two bytes each, then the program. Every LOAD form, jumps,
// CLEAR, a REM of code, a variable.
std::vector<std::pair<std::string, byte_vector>> boot_seeds() {
  using namespace basic_lines;
  auto seed = [](std::uint16_t autostart, const byte_vector& lines, const byte_vector& variables) {
    const auto n = static_cast<std::uint16_t>(lines.size());
    return concat(
        {{static_cast<std::uint8_t>(autostart & 0xFF), static_cast<std::uint8_t>(autostart >> 8),
          static_cast<std::uint8_t>(n & 0xFF), static_cast<std::uint8_t>(n >> 8)},
         lines,
         variables});
  };
  const byte_vector load_code = concat({{load_}, chars("\"\""), {code_}});
  return {
      {"loads", seed(10,
                     concat({line(10, {{clear_},
                                       number(32767),
                                       chars(":"),
                                       load_code,
                                       chars(":"),
                                       {load_},
                                       chars("\"fuzz\""),
                                       {code_},
                                       number(40000),
                                       chars(","),
                                       number(16),
                                       chars(":"),
                                       usr_call(32768)}),
                             line(20, {{load_}, chars("\"\""), {screen_}})}),
                     {0x61, 0, 0, 1, 0, 0, 0x80})},
      {"jumps",
       seed(9000,
            concat({line(0, {{rem_}, random_bytes(40, 3)}),
                    line(1, {{if_}, chars("a"), {then_}, load_code, chars(":"), load_code}),
                    line(100, {{go_sub_}, {val_}, chars("\"1\""), chars(":"), {return_}}),
                    line(9000, {{go_to_}, number(100)})}),
            {})},
  };
}

// Throws if a file cannot be written.
void write_all(const std::filesystem::path& folder,
               const std::vector<std::pair<std::string, byte_vector>>& seeds) {
  std::filesystem::create_directories(folder);
  for (const auto& [name, bytes] : seeds) write_file((folder / name).string(), bytes);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: make_seeds <folder>\n", stderr);
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  write_all(folder / "tzx", tzx_seeds());
  write_all(folder / "raw", raw_seeds());
  write_all(folder / "tape", tape_seeds());
  write_all(folder / "boot", boot_seeds());
  return 0;
}
