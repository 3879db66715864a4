// readers/input_kind.h: how the input file is read, chosen by `-from`.
#pragma once

#include <cstdint>

// A TZX image of standard-speed data blocks, or any file taken whole as the
// payload of one data block.
enum class input_kind : std::uint8_t { tzx, bin };
