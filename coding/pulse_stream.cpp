// coding/pulse_stream.cpp: pilot, sync and the 8b/10b cells of one block as pulses.
//
// The runs of every code word the encoder can send are worked out at compile
// time, for each character, running disparity and bit of the run in
// progress, and the facts the writer relies on are proved there over the
// whole table. A character then costs one table entry, stored whole into the
// buffer: its first byte added to the run in progress, which it lengthens or
// closes, then the pulses of the word's own runs; its last run is left in
// progress.
#include "coding/pulse_stream.h"

#include <algorithm>
#include <array>

#include "coding/block_frame.h"
#include "coding/encoder_8b10b.h"
#include "coding/line_buffer.h"

namespace {

// Indexed by character * 4 + the disparity before it * 2 + the bit of the run
// in progress, the context a word leaves for the next.
constexpr std::array<word_pulses, 1024> character_table = [] {
  std::array<word_pulses, 1024> table{};
  for (unsigned i = 0; i < table.size(); ++i) {
    const std::uint16_t coded = code_table[i / 2];
    table[i] = pulses_after(i & 1u, coded & 0x3FFu, coded >> 15);
  }
  return table;
}();

constexpr unsigned cells(unsigned samples) { return samples / cell_samples; }

// The runs a word closes itself: its first and those inside it, after the
// 0 that stands first in the entry of a word that closes the run in progress.
constexpr unsigned own_runs(const word_pulses& w) { return w.length - (w.pulses[0] == 0 ? 1 : 0); }
constexpr unsigned own_run_cells(const word_pulses& w, unsigned k) {
  return cells(w.pulses[w.length - own_runs(w) + k]);
}

// Every word has at least four runs: first, last and two or more between.
constexpr bool every_word_has_four_runs() {
  return std::all_of(character_table.begin(), character_table.end(),
                     [](const word_pulses& w) { return own_runs(w) + 1 >= 4; });
}
static_assert(every_word_has_four_runs());

// A word's first and last runs are at most three cells, the runs inside it at
// most four: no run the word closes itself passes five.
constexpr bool runs_within_a_word_are_short() {
  for (const word_pulses& w : character_table) {
    if (own_run_cells(w, 0) > 3 || cells(w.last_samples) > 3) return false;
    for (unsigned k = 1; k < own_runs(w); ++k)
      if (own_run_cells(w, k) > 4) return false;
  }
  return true;
}
static_assert(runs_within_a_word_are_short());

// Where two words meet, the run in progress is the first word's last run,
// and the second word, encoded under the disparity the first left, may
// lengthen it. For each context a word leaves (disparity and last bit), the
// longest last run leaving it and the longest first run that joins it stay
// within five cells together. So does a block's first run: the cell after the
// sync, a 0, and the flag's leading 0-bits, at most three.
constexpr bool runs_across_words_are_short() {
  for (unsigned context = 0; context < 4; ++context) {
    unsigned longest_last = 0;
    unsigned longest_joining_first = 0;
    for (unsigned i = 0; i < character_table.size(); ++i) {
      const word_pulses& w = character_table[i];
      if (w.context_after == context) longest_last = std::max(longest_last, cells(w.last_samples));
      if (i % 4 == context)
        longest_joining_first = std::max(longest_joining_first, cells(w.pulses[0]));
    }
    if (longest_last + longest_joining_first > 5) return false;
  }
  return true;
}
static_assert(runs_across_words_are_short());

static_assert(std::all_of(character_table.begin(), character_table.end(), [](const word_pulses& w) {
  return w.length <= most_pulses_kept_per_word;
}));

// The buffer's room is checked once every this many words. Each word stores
// its whole entry and keeps at most ten bytes of it, so the last word of a
// group stores its entry at most 15 * 10 bytes on. The group of the check
// bytes, two words, leaves room for the closing pulse after them.
constexpr unsigned words_per_group = 16;
constexpr std::size_t most_bytes_per_group =
    (words_per_group - 1) * most_pulses_kept_per_word + most_bytes_per_word;
static_assert(2 * most_pulses_kept_per_word + 1 <= most_bytes_per_group);

// The longest pilot a block has, 5 s, and the sync after it: a pilot of n
// pulses and its sync are the last n + 1 of these, handed on at once.
constexpr std::size_t longest_pilot = 5 * samples_per_second / pilot_pulse_samples;
constexpr auto pilot_and_sync = [] {
  std::array<std::uint8_t, longest_pilot + 1> pulses{};
  pulses.fill(pilot_pulse_samples);
  pulses.back() = cell_samples;
  return pulses;
}();

}  // namespace

int write_pilot(std::uint8_t flag, pulse_sink sink) {
  const unsigned seconds = (flag & 0x80) ? 2 : 5;
  const std::size_t pulses = seconds * samples_per_second / pilot_pulse_samples;
  return sink.take(sink.target, pilot_and_sync.end() - pulses - 1, pulses + 1);
}

int write_block_pulses(line_space& space, payload_source& payload, pulse_sink sink,
                       std::uint16_t payload_length, std::uint8_t flag,
                       std::uint8_t* unsent_samples) {
  if (int rc = write_pilot(flag, sink); rc != 0) return rc;
  const frame_pulses_end end = write_frame_pulses(space, payload, sink, payload_length, flag);
  if (unsent_samples != nullptr) *unsent_samples = end.unsent_samples;
  return end.status;
}

// A function of its own, apart from the pilot: with the pilot inlined beside
// it, GCC gives the loop fewer registers, a whole instruction more for every
// payload byte.
frame_pulses_end write_frame_pulses(line_space& space, payload_source& payload, pulse_sink sink,
                                    std::uint16_t payload_length, std::uint8_t flag) {
  // The loop's state stays in locals: a byte stored through `p` could alias
  // anything reached through a pointer, and would force it to be reloaded.
  line_buffer<most_bytes_per_group> buffer(space.line());
  std::uint8_t* p = buffer.start();
  unsigned run_samples = cell_samples;  // the cell after the sync, a 0
  unsigned context = 0;                 // RD-, and that run's bit
  auto take = [&](const std::uint8_t* pulses, std::size_t count) {
    return sink.take(sink.target, pulses, count);
  };
  auto flush = [&] { return buffer.hand_on(&p, take); };
  int rc = walk_block_frame<words_per_group>(
      payload, payload_length, flag,
      [&](std::uint8_t character) {
        const word_pulses& word = character_table[character * 4u + context];
        if (int coded = write_code_pulses(word, &run_samples, &p); coded != 0) return coded;
        context = word.context_after;
        return status_ok;
      },
      flush, [&] { return buffer.make_room(&p, take); });
  std::uint8_t unsent = 0;
  if (rc == status_ok) {
    const open_run last = {context & 1u, run_samples};
    rc = finish_pulses(last, &p);
    unsent = unsent_run_samples(last);
  }
  // A read failure was reported after a flush, a write failure where it
  // happened. After a run of six, the pulses of the runs before it still go
  // out.
  if (rc == status_reported) return {rc};
  if (int flushed = flush(); flushed != 0) return {flushed};
  return {rc, unsent};
}
