// fuzz/conversion_oracle.h: what must hold for a conversion of any input.
#pragma once

#include <cstddef>
#include <cstdint>

#include "readers/input_kind.h"

// Converts `data` as input kind `from` into every output kind, the bytes in
// memory, writing a temporary file, and aborts, saying why on standard
// error, unless:
// - read through a stream instead, a buffer at a time, the same bytes give
//   the same status, messages and output (checked for one output kind);
// - the status is 0 or 1 (or 2, for a raw input only), and 0 exactly when
//   the input is one the converter must take (for `tzx` a TZX image of whole
//   standard-speed blocks; for `tape` a TAP file of whole blocks, or a TZX
//   image of whole blocks of the kinds it takes; a raw file of at most 65535
//   bytes);
// - after 0 nothing was printed and the output decodes back to exactly the
//   input's blocks, and for `tape` to its blocks without a signal where the
//   output has a place for them;
// - after a failure exactly one line was printed, on standard error.
void check_conversion(input_kind from, const std::uint8_t* data, std::size_t size);
