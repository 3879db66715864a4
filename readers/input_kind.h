// readers/input_kind.h: how the input file is read, chosen by `-from`.
#pragma once

#include <cstdint>

// A TZX image of standard-speed data blocks; any file taken whole as the
// payload of one data block; or a tape as people have them, a TZX image whose
// blocks without a signal are copied or left out, or a TAP file.
enum class input_kind : std::uint8_t { tzx, bin, tape };
