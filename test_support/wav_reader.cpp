// test_support/wav_reader.cpp: the chunks of a RIFF WAVE file, and its samples
// as runs of level.
#include "test_support/wav_reader.h"

#include <algorithm>

namespace {

// Little-endian reads with no bounds check of their own; each caller first makes sure the 2 or 4
// bytes lie inside the vector.
std::uint32_t u16_at(const byte_vector& b, std::size_t at) { return b[at] | b[at + 1] << 8; }
std::uint32_t u32_at(const byte_vector& b, std::size_t at) {
  return u16_at(b, at) | u16_at(b, at + 2) << 16;
}

// Compares the four bytes at `at` with a four-character chunk ID; the caller must already know
// four bytes are there.
bool is(const byte_vector& b, std::size_t at, const char* four) {
  return std::equal(four, four + 4, b.begin() + static_cast<std::ptrdiff_t>(at));
}

}  // namespace

wav_runs wav_level_runs(const byte_vector& wav) {
  wav_runs result;
  // Each failure clears the runs gathered so far and returns the result with the reason in
  // `error`; bits_per_sample and levels keep whatever was read before the failure.
  auto fail = [&](std::string why) {
    result.runs.clear();
    result.error = std::move(why);
    return result;
  };
  if (wav.size() < 12 || !is(wav, 0, "RIFF") || !is(wav, 8, "WAVE"))
    return fail("not a RIFF WAVE file of " + std::to_string(wav.size()) + " bytes");
  // The RIFF size counts everything after its own 8-byte head, so a 44-byte file must state 36.
  if (u32_at(wav, 4) != wav.size() - 8)
    return fail("a RIFF size of " + std::to_string(u32_at(wav, 4)) + " in a file of " +
                std::to_string(wav.size()) + " bytes");
  bool have_format = false;
  bool have_data = false;
  for (std::size_t at = 12; at < wav.size();) {
    if (wav.size() - at < 8) return fail("a chunk head cut short at byte " + std::to_string(at));
    const std::size_t size = u32_at(wav, at + 4);
    const std::size_t body = at + 8;
    // A chunk of odd size needs one pad byte after its body, so a body that ends exactly at the
    // end of the file fails: with 3 bytes left after the head, a size of 3 fails, while 4 bytes
    // left would pass.
    if (size > wav.size() - body || (size % 2 != 0 && size == wav.size() - body))
      return fail("a chunk that runs past the end of the file, or lacks its pad byte, at byte " +
                  std::to_string(at));
    if (is(wav, at, "fmt ")) {
      if (size < 16 || u16_at(wav, body) != 1 || u16_at(wav, body + 2) != 1 ||
          u32_at(wav, body + 4) != 44100)
        return fail("not mono PCM at 44100 Hz");
      result.bits_per_sample = u16_at(wav, body + 14);
      // The file is mono, so a frame is one sample: 1 byte at 8 bits or 2 at 16, and the byte rate
      // must then be 44100 or 88200.
      const std::uint32_t bytes_per_frame = result.bits_per_sample / 8;
      if ((result.bits_per_sample != 8 && result.bits_per_sample != 16) ||
          u16_at(wav, body + 12) != bytes_per_frame ||
          u32_at(wav, body + 8) != 44100 * bytes_per_frame)
        return fail("neither 8 nor 16 bits a sample, or frame sizes that do not agree");
      have_format = true;
    } else if (is(wav, at, "data")) {
      if (!have_format) return fail("a data chunk before the format");
      const bool wide = result.bits_per_sample == 16;
      // Steps one or two bytes at a time; in 16-bit data an odd last byte is never read as a
      // sample.
      for (std::size_t i = 0; i + (wide ? 1 : 0) < size; i += wide ? 2 : 1) {
        // Example: 8-bit 0x20 gives -96 (low) and 0x90 gives 16 (high); 16-bit 0xFFFE reads as -2
        // (low).
        const int sample =
            wide ? static_cast<std::int16_t>(u16_at(wav, body + i)) : wav[body + i] - 0x80;
        if (sample == 0)
          return fail("sample " + std::to_string(wide ? i / 2 : i) + " is the middle value");
        if (!wide && std::find(result.levels.begin(), result.levels.end(), wav[body + i]) ==
                         result.levels.end())
          result.levels.push_back(wav[body + i]);
        // A new run starts only when the level changes, so 0x90 0x90 0x70 gives a high run of 2
        // and then a low run of 1; runs carry on from one data chunk into the next.
        if (result.runs.empty() || result.runs.back().high != (sample > 0))
          result.runs.push_back({sample > 0, 0});
        ++result.runs.back().samples;
      }
      have_data = true;
    }
    // Skips the body and, for an odd size, its pad byte.
    at = body + size + (size % 2);
  }
  if (!have_data) return fail(have_format ? "no data chunk" : "no format chunk");
  return result;
}
