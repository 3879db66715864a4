// coding/pulse_stream.cpp: pilot, sync and the 8b/10b cells of one block as pulses.
//
// Between two code words the line is in one of a few states: the running
// disparity, and the bit and length of the run in progress. The pulses every
// character sends from every state the frame can reach are worked out at
// compile time, with the state it leaves, and the facts the writer relies on
// are proved there over the whole table. A character then costs one table
// entry, stored whole into the buffer, whose first pulse already closes the
// run in progress: no run is added up and none is checked as the frame goes.
#include "coding/pulse_stream.h"

#include <algorithm>
#include <array>

#include "coding/block_frame.h"
#include "coding/encoder_8b10b.h"
#include "coding/line_buffer.h"

namespace {

// The state of the line between two code words.
struct line_state {
  running_disparity disparity = rd_minus;
  open_run run;
  constexpr bool operator==(const line_state&) const = default;
};

// What `character` sends from `state`, and the state it leaves.
struct coded_runs {
  word_runs runs;
  line_state after;
};
constexpr coded_runs code_from(line_state state, unsigned character) {
  const std::uint16_t coded = code_table[character * 2 + static_cast<unsigned>(state.disparity)];
  const word_runs runs = runs_after(state.run, coded & 0x3FFu);
  return {runs, {coded >> 15, runs.left}};
}

// Every state a frame reaches, in the order found: first the one every frame
// starts in, RD- after the sync's following cell, a 0; then those each
// character leaves from a state already found. A run left in progress lies
// within one word's ten bits and the run before them, so the search is bounded
// by the room below, which a compile error would report as too small.
struct reachable_states {
  std::array<line_state, 64> states{};
  unsigned count = 0;
};
constexpr reachable_states line_states = [] {
  reachable_states found;
  found.states[found.count++] = line_state{};
  for (unsigned i = 0; i < found.count; ++i) {
    for (unsigned character = 0; character < 256; ++character) {
      const line_state after = code_from(found.states[i], character).after;
      if (std::find(found.states.begin(), found.states.begin() + found.count, after) ==
          found.states.begin() + found.count)
        found.states[found.count++] = after;
    }
  }
  return found;
}();
constexpr unsigned state_count = line_states.count;

constexpr unsigned state_of(line_state state) {
  return static_cast<unsigned>(
      std::find(line_states.states.begin(), line_states.states.end(), state) -
      line_states.states.begin());
}

// A row of 256 entries for each state, one for each character. The writer
// finds an entry by its place in units of two bytes, the row's plus the
// character's in it (eight units an entry): that sum, times two, makes an
// x86 address by its scale, so the place is one LEA from the character, not
// a shift and two additions.
constexpr std::size_t row_entries = 256;
constexpr std::size_t place_unit = 2;  // bytes
constexpr std::size_t entry_places = sizeof(word_pulses) / place_unit;
constexpr std::size_t row_places = row_entries * entry_places;
constexpr std::size_t table_entries = state_count * row_entries;
alignas(64) constexpr std::array<word_pulses, table_entries> character_table = [] {
  std::array<word_pulses, table_entries> table{};
  for (unsigned s = 0; s < state_count; ++s) {
    for (unsigned character = 0; character < 256; ++character) {
      const coded_runs coded = code_from(line_states.states[s], character);
      word_pulses& entry = table[s * row_entries + character];
      std::copy_n(coded.runs.pulses.begin(), coded.runs.length, entry.pulses.begin());
      entry.length = coded.runs.length;
    }
  }
  return table;
}();

// Eight states: RD- with a run of one to three 0-bits or one 1-bit, and RD+
// the other way round. So the table is 32 KiB, and stays in a core's first
// level cache while a block is written.
static_assert(state_count == 8 && sizeof character_table <= 32 * 1024);

// The state a character leaves, found without the entry of the one before:
// it depends only on the character and the disparity before it, since the
// run a word leaves lies inside the word, and every character flips the
// disparity or keeps it whatever the disparity was (both proved below). So
// the disparity follows by an XOR with the character's flip, and the next row
// from it: no load lies on the path from one character to the next, which
// the writer would otherwise wait for each character. The disparity is kept
// as 0 or 256, the start of its half of `rows`.
struct states_after {
  std::array<std::uint32_t, 512> rows;   // disparity * 256 + character: the row left, its place
  std::array<std::uint64_t, 256> flips;  // 256 when the character flips the disparity, else 0
};
constexpr states_after after_characters = [] {
  states_after after{};
  for (unsigned s = 0; s < state_count; ++s) {
    const line_state before = line_states.states[s];
    const auto disparity = static_cast<unsigned>(before.disparity);
    for (unsigned character = 0; character < 256; ++character) {
      const line_state left = code_from(before, character).after;
      after.rows[disparity * 256 + character] =
          static_cast<std::uint32_t>(state_of(left) * row_places);
      after.flips[character] = static_cast<unsigned>(left.disparity) == disparity ? 0 : 256;
    }
  }
  return after;
}();
static_assert(std::all_of(line_states.states.begin(), line_states.states.begin() + state_count,
                          [](const line_state& before) {
                            const auto disparity = static_cast<unsigned>(before.disparity);
                            for (unsigned character = 0; character < 256; ++character) {
                              const line_state left = code_from(before, character).after;
                              if (after_characters.rows[disparity * 256 + character] !=
                                      state_of(left) * row_places ||
                                  after_characters.flips[character] !=
                                      (static_cast<unsigned>(left.disparity) ^ disparity) * 256)
                                return false;
                            }
                            return true;
                          }));

// The proof that no run passes five cells, for every frame: from every state
// a frame reaches, every character closes runs of one to five cells only, and
// leaves a run of at most three, which the block's end closes
// (finish_pulses). So the writer checks no run as it goes.
static_assert(std::all_of(line_states.states.begin(), line_states.states.begin() + state_count,
                          [](const line_state& state) {
                            for (unsigned character = 0; character < 256; ++character)
                              if (!pulses_within_five_cells(code_from(state, character).runs))
                                return false;
                            return state.run.samples <= 3 * cell_samples;
                          }));

// The buffer's room is checked once every this many words. Each word stores
// its whole entry and keeps at most ten bytes of it, so the last word of a
// group stores its entry at most 63 * 10 bytes on. The group of the check
// bytes, two words, leaves room for the closing pulse after them.
constexpr unsigned words_per_group = 64;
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
  const auto* table = reinterpret_cast<const std::uint8_t*>(character_table.data());
  std::size_t row = 0;          // its place; row 0 is the state every frame starts in
  std::uint64_t disparity = 0;  // RD-
  auto take = [&](const std::uint8_t* pulses, std::size_t count) {
    return sink.take(sink.target, pulses, count);
  };
  auto flush = [&] { return buffer.hand_on(&p, take); };
  int rc = walk_block_frame<words_per_group>(
      payload, payload_length, flag,
      [&](std::uint8_t character) {
        const auto& word = *reinterpret_cast<const word_pulses*>(
            table + (row + std::size_t{character} * entry_places) * place_unit);
        std::memcpy(p, &word, sizeof word);
        p += word.length;
        row = after_characters.rows[disparity + character];
        disparity ^= after_characters.flips[character];
        return status_ok;
      },
      flush, [&] { return buffer.make_room(&p, take); });
  std::uint8_t unsent = 0;
  if (rc == status_ok) {
    const open_run last = line_states.states[row / row_places].run;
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
