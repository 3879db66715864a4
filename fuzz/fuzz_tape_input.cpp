// fuzz/fuzz_tape_input.cpp: any bytes as a tape (a TZX image with blocks
// besides its data, or a TAP file), into every output kind.
#include <cstddef>
#include <cstdint>

#include "fuzz/conversion_oracle.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  check_conversion(input_kind::tape, data, size);
  return 0;
}
