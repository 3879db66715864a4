// writers/output_kind.h: what the output file holds, chosen by `-to`.
#pragma once

#include <cstdint>

// A CSW 1.01 file, a TZX 1.20 file of generalized data blocks (0x19) or of
// CSW recording blocks (0x18), or a WAV file of the CSW file's pulses as
// samples. The numbers are part of the interface: every output switch is on
// them.
enum class output_kind : std::uint8_t { csw = 0, tzxgen = 1, tzxcsw = 2, wav = 3 };

static_assert(static_cast<int>(output_kind::csw) == 0);
static_assert(static_cast<int>(output_kind::tzxgen) == 1);
static_assert(static_cast<int>(output_kind::tzxcsw) == 2);
static_assert(static_cast<int>(output_kind::wav) == 3);
