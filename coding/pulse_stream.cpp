// coding/pulse_stream.cpp: pilot, sync and the 8b/10b cells of one block as pulses.
//
// The runs of every code word the encoder can send are worked out at compile
// time, for each character and running disparity, and the facts the writer
// relies on are proved there over the whole table: a character then costs one
// table entry, whose first run either lengthens the run in progress or closes
// it, whose inner pulses are copied out whole, and whose last run is left in
// progress.
#include "coding/pulse_stream.h"

#include <algorithm>
#include <array>

#include "cli/error_report.h"
#include "coding/block_frame.h"
#include "coding/encoder_8b10b.h"

namespace {

// Indexed by character * 2 + the disparity before it.
constexpr std::array<word_pulses, 512> character_table = [] {
  std::array<word_pulses, 512> table{};
  for (unsigned i = 0; i < table.size(); ++i)
    table[i] = pulses_of(code_table[i] & 0x3FFu, code_table[i] >> 15);
  return table;
}();

constexpr unsigned cells(unsigned samples) { return samples / cell_samples; }

// Every word has at least four runs: first, last and two or more between.
constexpr bool every_word_has_four_runs() {
  return std::all_of(character_table.begin(), character_table.end(),
                     [](const word_pulses& w) { return w.closed_runs + 1 >= 4; });
}
static_assert(every_word_has_four_runs());

// A word's first and last runs are at most three cells, the runs inside it at
// most four: no run the word closes itself passes five.
constexpr bool runs_within_a_word_are_short() {
  for (const word_pulses& w : character_table) {
    if (cells(w.runs[0]) > 3 || cells(w.last_samples) > 3) return false;
    for (unsigned k = 1; k < w.closed_runs; ++k)
      if (cells(w.runs[k]) > 4) return false;
  }
  return true;
}
static_assert(runs_within_a_word_are_short());

// Where two words meet, the run in progress is the first word's last run,
// and the second word, encoded under the disparity the first left, may
// lengthen it. For each disparity and bit, the longest such pair stays within
// five cells. So does a block's first run: the cell after the sync, a 0, and
// the flag's leading 0-bits, at most three.
constexpr bool runs_across_words_are_short() {
  for (unsigned disparity = 0; disparity < 2; ++disparity) {
    for (unsigned bit = 0; bit < 2; ++bit) {
      unsigned longest_last = 0;
      unsigned longest_first = 0;
      for (unsigned i = 0; i < character_table.size(); ++i) {
        const word_pulses& w = character_table[i];
        if (w.disparity_after == disparity && w.last_bit == bit)
          longest_last = std::max(longest_last, cells(w.last_samples));
        if (i % 2 == disparity && w.first_bit == bit)
          longest_first = std::max(longest_first, cells(w.runs[0]));
      }
      if (longest_last + longest_first > 5) return false;
    }
  }
  return true;
}
static_assert(runs_across_words_are_short());

// The pulse of the run in progress and the word's closed runs, at most ten.
static_assert(std::all_of(character_table.begin(), character_table.end(),
                          [](const word_pulses& w) { return 1u + w.closed_runs <= 10; }));

[[nodiscard]] int write_pulses(std::FILE* out, const std::uint8_t* from, const std::uint8_t* to,
                               std::uint32_t* pulse_count) {
  const auto size = static_cast<std::size_t>(to - from);
  if (size == 0) return status_ok;
  const std::size_t written = std::fwrite(from, 1, size, out);
  *pulse_count += static_cast<std::uint32_t>(written);
  if (written == size) return status_ok;
  report_write_error(out);
  return status_reported;
}

constexpr auto pilot_pulses = [] {
  std::array<std::uint8_t, pulse_buffer_bytes> pulses{};
  pulses.fill(pilot_pulse_samples);
  return pulses;
}();

}  // namespace

int report_run_of_six() {
  std::fputs("Internal encoding error - runlength>=6\n", stdout);
  return status_encoding_error;
}

int write_pilot(unsigned seconds, std::FILE* out, std::uint32_t* pulse_count) {
  std::size_t left = seconds * samples_per_second / pilot_pulse_samples;
  while (left > 0) {
    const std::size_t n = std::min(left, pilot_pulses.size());
    if (int rc = write_pulses(out, pilot_pulses.data(), pilot_pulses.data() + n, pulse_count);
        rc != 0)
      return rc;
    left -= n;
  }
  const std::uint8_t sync = cell_samples;
  return write_pulses(out, &sync, &sync + 1, pulse_count);
}

int write_block_pulses(std::uint32_t* pulse_count, std::FILE* in, std::FILE* out,
                       std::uint16_t payload_length, std::uint8_t flag) {
  const unsigned pilot_seconds = (flag & 0x80) ? 2 : 5;
  if (int rc = write_pilot(pilot_seconds, out, pulse_count); rc != 0) return rc;

  // The loop's state stays in locals: a byte stored through `p` could alias
  // anything reached through a pointer, and would force it to be reloaded.
  std::array<std::uint8_t, pulse_buffer_bytes> buffer;
  std::uint8_t* const refill_at = buffer.data() + buffer.size() - most_bytes_per_word;
  std::uint8_t* p = buffer.data();
  open_run run;  // the cell after the sync
  running_disparity disparity = rd_minus;
  auto flush = [&] {
    const int rc = write_pulses(out, buffer.data(), p, pulse_count);
    p = buffer.data();
    return rc;
  };
  int rc = walk_block_frame(
      in, payload_length, flag,
      [&](std::uint8_t character) {
        if (p >= refill_at)
          if (int flushed = flush(); flushed != 0) return flushed;
        const word_pulses& word =
            character_table[character * 2u + static_cast<unsigned>(disparity)];
        if (int coded = write_code_pulses(word, &run, &p); coded != 0) return coded;
        disparity = word.disparity_after;
        return status_ok;
      },
      flush);
  if (rc == status_ok) rc = finish_pulses(run, &p);
  // A read failure was reported after a flush, a write failure where it
  // happened. After a run of six, the pulses of the runs before it still go out.
  if (rc == status_reported) return rc;
  if (int flushed = flush(); flushed != 0) return flushed;
  return rc;
}
