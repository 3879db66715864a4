// test_support/timed_tape.cpp: CSW, TZX and WAV files as levels in time.
#include "test_support/timed_tape.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <stdexcept>

#include "coding/little_endian.h"
#include "test_support/tape_decoder.h"
#include "test_support/tape_images.h"

namespace {

// --- The pulse forms: levels in samples --------------------------------------

constexpr std::uint32_t pilot_pulse_samples = 22;
constexpr std::uint32_t sync_pulse_samples = 11;
// Fewer than any block's pilot, more than any run of 22-sample data pulses
// in the tapes the tests make.
constexpr std::size_t pilot_pulses_to_find = 256;

// Pulses of `samples` each, the first low, the level flipping after each one
// but the last.
timed_tape timed_pulses(const std::vector<std::uint32_t>& samples) {
  timed_tape tape;
  std::uint64_t at = 0;
  std::size_t pilot_run = 0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const std::uint32_t pulse = samples[i];
    tape.last_pulse_at = static_cast<double>(at) * tstates_per_sample;
    at += pulse;
    const double end = static_cast<double>(at) * tstates_per_sample;
    if (i + 1 < samples.size()) tape.edges.push_back(end);
    if (pulse == sync_pulse_samples && pilot_run >= pilot_pulses_to_find)
      tape.blocks.push_back({end, pulse_form_cell_tstates});
    pilot_run = pulse == pilot_pulse_samples ? pilot_run + 1 : 0;
  }
  tape.end_at = static_cast<double>(at) * tstates_per_sample;
  return tape;
}

// --- TZX: every block as a player plays it ----------------------------------

// Time in ticks of 1/441 T-state: a sample at 44100 Hz is 35000 of them and a
// T-state 441, so that pulses in samples and in T-states add up exactly.
constexpr std::uint64_t ticks_per_tstate = 441;
constexpr std::uint64_t ticks_per_sample = 35'000;
static_assert(ticks_per_sample * 44'100 == ticks_per_tstate * 3'500'000);

struct played_pulse {
  bool high = false;
  std::uint64_t ticks = 0;
};

// Where a data block's line bits start: the pulse after its sync, and the
// length of its cells.
struct sync_end_mark {
  std::size_t pulse = 0;
  double cell_tstates = 0;
};

// The pulses of a tape so far, the level they leave, and where each data
// block's line bits start.
struct tzx_playback {
  std::vector<played_pulse> played;
  std::vector<sync_end_mark> sync_ends;
  bool high = false;
  // A block 0x10 of pause 0 was the last played: its last pulse has no edge
  // to end it yet.
  bool standard_block_open = false;

  // A pulse that starts with an edge; the tape's first plays low, as the
  // first pulse of a CSW file does.
  void toggle(std::uint64_t ticks) {
    if (!played.empty()) high = !high;
    played.push_back({high, ticks});
  }
};

// --- Block 0x10: the ROM's own timing ---------------------------------------

// The timing of the ROM's SAVE, which TZX gives block 0x10: T-states a pulse.
constexpr std::uint64_t rom_pilot_tstates = 2168;
constexpr std::size_t rom_header_pilot_pulses = 8063;  // before a flag under 128
constexpr std::size_t rom_data_pilot_pulses = 3223;
constexpr std::uint64_t rom_sync_tstates[2] = {667, 735};
constexpr std::uint64_t rom_zero_tstates = 855;  // each of a 0-bit's two pulses
constexpr std::uint64_t rom_one_tstates = 1710;

// The pilot, the two sync pulses, then every bit of `bytes` (flag, payload
// and checksum as the block holds them), most significant first, as two
// equal pulses.
void play_standard_block(const std::uint8_t* bytes, std::size_t length, tzx_playback* tape) {
  const bool header = length > 0 && bytes[0] < 0x80;
  const std::size_t pilot = header ? rom_header_pilot_pulses : rom_data_pilot_pulses;
  for (std::size_t k = 0; k < pilot; ++k) tape->toggle(rom_pilot_tstates * ticks_per_tstate);
  for (const std::uint64_t sync : rom_sync_tstates) tape->toggle(sync * ticks_per_tstate);
  for (std::size_t i = 0; i < length; ++i) {
    for (int bit = 7; bit >= 0; --bit) {
      const std::uint64_t pulse = (bytes[i] >> bit & 1) != 0 ? rom_one_tstates : rom_zero_tstates;
      tape->toggle(pulse * ticks_per_tstate);
      tape->toggle(pulse * ticks_per_tstate);
    }
  }
}

// --- Block 0x18: CSW pulses ----------------------------------------------------

constexpr std::uint32_t pause_samples(std::uint16_t pause_ms) {
  return std::uint32_t{pause_ms} * 44'100 / 1000;
}

// Every pulse toggles the level; the sync is found as in the CSW form.
void play_csw_recording(const std::uint8_t* pulses, std::size_t count, tzx_playback* tape) {
  std::size_t pilot_run = 0;
  for (std::size_t i = 0; i < count; ++i) {
    tape->toggle(pulses[i] * ticks_per_sample);
    if (pulses[i] == sync_pulse_samples && pilot_run >= pilot_pulses_to_find)
      tape->sync_ends.push_back({tape->played.size(), pulse_form_cell_tstates});
    pilot_run = pulses[i] == pilot_pulse_samples ? pilot_run + 1 : 0;
  }
}

// --- Block 0x19: its symbols as a TZX player plays them ----------------------

// One symbol of `pulses_per_symbol` lengths after its flag byte, at `entry`.
void play_symbol(const std::uint8_t* entry, unsigned pulses_per_symbol, tzx_playback* tape) {
  for (unsigned k = 0; k < pulses_per_symbol; ++k) {
    const std::uint16_t tstates = load_u16(entry + 1 + 2 * k);
    if (tstates == 0) break;
    const unsigned rule = k == 0 ? entry[0] & 3u : 0u;
    if (rule == 0) tape->high = !tape->high;  // an edge
    if (rule == 2) tape->high = false;
    if (rule == 3) tape->high = true;  // 1: the level as it was
    tape->played.push_back({tape->high, tstates * ticks_per_tstate});
  }
}

// The block whose fields after its length (its pause first) are at `body`,
// `size` bytes; false if they do not hold together.
bool play_generalized_block(const std::uint8_t* body, std::size_t size, tzx_playback* tape) {
  if (size < 14) return false;
  const std::uint32_t totp = load_u32(body + 2);
  const unsigned npp = body[6];
  const unsigned asp = body[7] == 0 ? 256u : body[7];
  const std::uint32_t totd = load_u32(body + 8);
  const unsigned npd = body[12];
  const unsigned asd = body[13] == 0 ? 256u : body[13];
  const std::size_t pilot_table = std::size_t{asp} * (1 + 2 * npp);
  const std::size_t data_table = std::size_t{asd} * (1 + 2 * npd);
  if (npd != 1 || asd != 2) return false;  // one bit a symbol
  const std::size_t needed =
      14 + pilot_table + 3 * std::size_t{totp} + data_table + (std::size_t{totd} + 7) / 8;
  if (needed != size) return false;
  const std::uint8_t* pilot_stream = body + 14 + pilot_table;
  const std::uint8_t* data_symbols = pilot_stream + 3 * std::size_t{totp};
  const std::uint8_t* data_stream = data_symbols + data_table;
  const std::size_t pulses_before = tape->played.size();
  for (std::uint32_t e = 0; e < totp; ++e) {
    const unsigned symbol = pilot_stream[3 * e];
    if (symbol >= asp) return false;
    const std::uint32_t repeats = load_u16(pilot_stream + 3 * e + 1);
    for (std::uint32_t r = repeats == 0 ? 65536 : repeats; r > 0; --r)
      play_symbol(body + 14 + symbol * (1 + 2 * npp), npp, tape);
  }
  if (tape->played.size() == pulses_before) return false;
  // The cell after the sync.
  tape->sync_ends.push_back({tape->played.size() - 1, generalized_cell_tstates});
  for (std::uint32_t i = 0; i < totd; ++i) {
    const unsigned symbol = data_stream[i / 8] >> (7 - i % 8) & 1u;
    play_symbol(data_symbols + symbol * 3, 1, tape);
  }
  return true;
}

// --- Pauses and the whole file ---------------------------------------------------

// A pause as TZX 1.20 plays it: 1 ms at the level opposite to the last
// pulse, so that it ends with an edge, then low for the rest.
void play_pause(std::uint16_t pause_ms, tzx_playback* tape) {
  if (pause_ms == 0) return;
  tape->high = !tape->high;
  tape->played.push_back({tape->high, 3500 * ticks_per_tstate});
  tape->high = false;
  tape->played.push_back({tape->high, (pause_ms - 1u) * 3500u * ticks_per_tstate});
}

timed_tape timed_played_pulses(const tzx_playback& tape) {
  timed_tape timed;
  timed.first_level = false;
  bool level = false;
  std::uint64_t at = 0;
  auto tstates = [](std::uint64_t ticks) { return static_cast<double>(ticks) / ticks_per_tstate; };
  std::size_t next_mark = 0;
  for (std::size_t i = 0; i <= tape.played.size(); ++i) {
    while (next_mark < tape.sync_ends.size() && tape.sync_ends[next_mark].pulse == i) {
      timed.blocks.push_back({tstates(at), tape.sync_ends[next_mark].cell_tstates});
      ++next_mark;
    }
    if (i == tape.played.size()) break;
    if (tape.played[i].high != level) {
      timed.edges.push_back(tstates(at));
      level = tape.played[i].high;
    }
    timed.last_pulse_at = tstates(at);
    at += tape.played[i].ticks;
  }
  timed.end_at = tstates(at);
  return timed;
}

// Plays the TZX block at `at`, `size` bytes with its ID; false if it does not
// hold together.
bool play_tzx_block(const byte_vector& file, std::size_t at, std::size_t size,
                    tzx_playback* tape) {
  const std::uint8_t* body = &file[at + 1];
  const std::size_t pulses_before = tape->played.size();
  std::uint16_t pause_ms = 0;
  switch (file[at]) {
    case 0x10:  // pause, length, the block's bytes
      pause_ms = load_u16(body);
      play_standard_block(body + 4, load_u16(body + 2), tape);
      play_pause(pause_ms, tape);
      tape->standard_block_open = pause_ms == 0;
      return true;
    case 0x18: {  // length, pause, rate, compression, pulse count, pulses
      const std::uint32_t count = load_u32(body + 10);
      if (size != 15 + std::size_t{count}) return false;
      play_csw_recording(body + 14, count, tape);
      // As in the CSW form, the pause is one more pulse.
      pause_ms = load_u16(body + 4);
      if (pause_ms > 0) tape->toggle(pause_samples(pause_ms) * ticks_per_sample);
      break;
    }
    case 0x19:  // length, pause, the symbols
      if (!play_generalized_block(body + 4, size - 5, tape)) return false;
      play_pause(load_u16(body + 4), tape);
      break;
    case 0x20:  // pause
      play_pause(load_u16(body), tape);
      break;
    default:  // copied from the input; no signal
      break;
  }
  if (tape->played.size() != pulses_before) tape->standard_block_open = false;
  return true;
}

}  // namespace

bool timed_tape::level_at(double tstates) const {
  const auto passed = std::upper_bound(edges.begin(), edges.end(), tstates) - edges.begin();
  return first_level != (passed % 2 == 1);
}

bool level_reader::level_at(double tstates) {
  if (!started_) {
    level_ = tape_->first_level;
    started_ = true;
  }
  const std::vector<double>& edges = tape_->edges;
  while (next_edge_ < edges.size() && edges[next_edge_] <= tstates) {
    level_ = !level_;
    ++next_edge_;
  }
  return level_;
}

std::optional<timed_tape> timed_csw(const byte_vector& file) {
  const auto levels = csw_levels(file);
  if (!levels) return std::nullopt;
  std::vector<std::uint32_t> samples;
  for (const csw_level& level : *levels) samples.push_back(level.samples);
  return timed_pulses(samples);
}

std::optional<timed_tape> timed_tzx(const byte_vector& file) {
  // "ZXTape!", 0x1A, major version 1, any minor.
  const byte_vector header = tzx_header();
  if (file.size() < header.size() || !std::equal(header.begin(), header.begin() + 8, file.begin()) ||
      file[8] != 1)
    return std::nullopt;
  tzx_playback tape;
  for (std::size_t at = header.size(); at < file.size();) {
    const auto size = tzx_block_size(file, at);
    if (!size || !play_tzx_block(file, at, *size, &tape)) return std::nullopt;
    at += *size;
  }
  // A player ends the tape on an edge after a block 0x10 of pause 0, as
  // libspectrum does: without it the last bit's second pulse would never end,
  // and the ROM times each bit by the edges that end its two pulses.
  if (tape.standard_block_open) tape.toggle(0);
  return timed_played_pulses(tape);
}

std::optional<timed_tape> timed_tape_image(const byte_vector& file) {
  const byte_vector header = tzx_header();
  if (file.size() >= 8 && std::equal(header.begin(), header.begin() + 8, file.begin()))
    return timed_tzx(file);
  // The TAP's blocks as blocks 0x10: ID, pause, length, the block's bytes.
  byte_vector tzx = header;
  for (std::size_t at = 0; at < file.size();) {
    if (file.size() - at < 2) return std::nullopt;
    const std::uint16_t length = load_u16(&file[at]);
    if (file.size() - at - 2 < length) return std::nullopt;
    if (length > 0) {
      const std::uint8_t head[5] = {0x10, 1000 & 0xFF, 1000 >> 8, file[at], file[at + 1]};
      tzx.insert(tzx.end(), head, head + 5);
      tzx.insert(tzx.end(), file.begin() + static_cast<std::ptrdiff_t>(at + 2),
                 file.begin() + static_cast<std::ptrdiff_t>(at + 2 + length));
    }
    at += 2 + std::size_t{length};
  }
  return timed_tzx(tzx);
}

std::optional<timed_tape> timed_wav(const byte_vector& file) {
  // RIFF, its size, WAVE, then chunks of a four-letter id and a 32-bit size.
  if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 ||
      std::memcmp(file.data() + 8, "WAVE", 4) != 0)
    return std::nullopt;
  bool format_right = false;
  for (std::size_t at = 12; at + 8 <= file.size();) {
    const std::uint32_t size = load_u32(&file[at + 4]);
    if (file.size() - at - 8 < size) return std::nullopt;
    const std::uint8_t* body = &file[at + 8];
    if (std::memcmp(&file[at], "fmt ", 4) == 0 && size >= 16) {
      // PCM, one channel, 44100 Hz, 44100 bytes a second, 1 byte a frame, 8 bits.
      format_right = load_u16(body) == 1 && load_u16(body + 2) == 1 &&
                     load_u32(body + 4) == 44100 && load_u32(body + 8) == 44100 &&
                     load_u16(body + 12) == 1 && load_u16(body + 14) == 8;
    } else if (std::memcmp(&file[at], "data", 4) == 0) {
      if (!format_right || size == 0) return std::nullopt;
      std::vector<std::uint32_t> runs;
      bool level = body[0] >= 0x80;
      if (level) return std::nullopt;  // the first pulse is low
      std::uint32_t run = 0;
      for (std::uint32_t i = 0; i < size; ++i) {
        const bool high = body[i] >= 0x80;
        if (high != level) {
          runs.push_back(run);
          run = 0;
          level = high;
        }
        ++run;
      }
      runs.push_back(run);
      return timed_pulses(runs);
    }
    at += 8 + size + (size & 1u);  // chunks are padded to even sizes
  }
  return std::nullopt;
}

byte_vector wav_of_pulses(const std::vector<std::uint32_t>& pulse_samples) {
  std::size_t sample_count = 0;
  for (std::uint32_t pulse : pulse_samples) sample_count += pulse;
  const auto data_size = static_cast<std::uint32_t>(sample_count);
  byte_vector file(44 + sample_count + sample_count % 2, 0);
  std::memcpy(&file[0], "RIFF", 4);
  store_u32(&file[4], 36 + data_size + data_size % 2);
  std::memcpy(&file[8], "WAVEfmt ", 8);
  store_u32(&file[16], 16);
  store_u16(&file[20], 1);      // PCM
  store_u16(&file[22], 1);      // one channel
  store_u32(&file[24], 44100);  // samples a second
  store_u32(&file[28], 44100);  // bytes a second
  store_u16(&file[32], 1);      // bytes a frame
  store_u16(&file[34], 8);      // bits a sample
  std::memcpy(&file[36], "data", 4);
  store_u32(&file[40], data_size);
  std::size_t at = 44;
  for (std::size_t i = 0; i < pulse_samples.size(); ++i) {
    std::memset(&file[at], i % 2 == 0 ? 0x20 : 0xE0, pulse_samples[i]);
    at += pulse_samples[i];
  }
  return file;
}

timed_tape played_at(const timed_tape& tape, double speed) {
  timed_tape played = tape;
  for (double& edge : played.edges) edge /= speed;
  played.last_pulse_at /= speed;
  played.end_at /= speed;
  for (auto& block : played.blocks) {
    block.sync_end /= speed;
    block.cell_tstates /= speed;
  }
  return played;
}

timed_tape with_jitter(const timed_tape& tape, double most_tstates, std::uint32_t seed) {
  timed_tape moved = tape;
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> offset(-most_tstates, most_tstates);
  for (std::size_t i = 0; i < moved.edges.size(); ++i) {
    if (i + 1 < tape.edges.size() && tape.edges[i + 1] - tape.edges[i] <= 2 * most_tstates)
      throw std::invalid_argument("jitter that can swap two edges");
    moved.edges[i] += offset(random);
  }
  return moved;
}

timed_tape with_flipped_interval(const timed_tape& tape, double from, double to) {
  // Both ends become edges; where one is already, within a T-state, the two
  // cancel.
  timed_tape flipped = tape;
  for (double at : {from, to}) {
    auto near = std::lower_bound(flipped.edges.begin(), flipped.edges.end(), at - 1.0);
    if (near != flipped.edges.end() && std::abs(*near - at) <= 1.0)
      flipped.edges.erase(near);
    else
      flipped.edges.insert(near, at);
  }
  return flipped;
}

timed_tape with_flipped_line_bit(const timed_tape& tape, std::size_t block, std::size_t line_bit) {
  const timed_tape::block_start start = tape.blocks.at(block);
  const double from = start.sync_end + static_cast<double>(line_bit + 1) * start.cell_tstates;
  return with_flipped_interval(tape, from, from + start.cell_tstates);
}

timed_tape cut_at(const timed_tape& tape, double tstates) {
  timed_tape cut = tape;
  cut.edges.erase(std::upper_bound(cut.edges.begin(), cut.edges.end(), tstates), cut.edges.end());
  return cut;
}

timed_tape stopped_and_replayed(const timed_tape& tape, double restart_tstates) {
  timed_tape played = cut_at(tape, tape.last_pulse_at);
  const double restart = tape.last_pulse_at + restart_tstates;
  if (played.level_at(restart) != tape.first_level) played.edges.push_back(restart);
  for (double edge : tape.edges) played.edges.push_back(restart + edge);
  played.last_pulse_at = restart + tape.last_pulse_at;
  played.end_at = restart + tape.end_at;
  return played;
}

timed_tape with_level_after_end(const timed_tape& tape, bool level) {
  timed_tape played = tape;
  if (tape.level_at(tape.end_at) != level) played.edges.push_back(tape.end_at);
  return played;
}
