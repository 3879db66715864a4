// readers/tape_input.cpp: a tape as people have it, a TZX image or a TAP file.
//
// A TZX image starts with "ZXTape!", 0x1A; anything else is read as a TAP
// file. Most TZX images carry blocks besides their data: a title or credits
// (0x30, 0x32), groups (0x21, 0x22), pauses (0x20), put there by the tools
// that made them. The data blocks (0x10) are converted as `tzx` converts
// them; the blocks that carry no signal go into the TZX outputs byte for
// byte, at the same place among the blocks, and are left out of CSW and WAV,
// which have no place for them; a pause becomes a pause there. Blocks of the
// tools themselves (glue, and the deprecated emulation info and snapshot)
// are left out of every output. Any other block has a signal of its own, a
// turbo loader's timing or a recording, and is refused as `tzx` refuses it.
//
// The length of a block after its ID, as TZX 1.20 gives it: a head of fixed
// size, then a count read from the head times a unit, more bytes:
//   0x20 pause            2        the pause, ms
//   0x21 group start      1 + N    N = byte 0, the name's length
//   0x22 group end        0
//   0x2A stop if 48K      4 + N    N = dword 0 (always 0)
//   0x30 text             1 + N    N = byte 0
//   0x31 message          2 + N    N = byte 1; byte 0 is the seconds to show it
//   0x32 archive info     2 + N    N = word 0
//   0x33 hardware type    1 + 3N   N = byte 0, entries of 3 bytes
//   0x35 custom info      20 + N   N = dword at 16, after a 16-byte name
//   0x5A glue             9        "XTape!", 0x1A, version: where two tapes were joined
//   0x34 emulation info   8
//   0x40 snapshot         4 + N    N = the 24 bits at 1
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "coding/little_endian.h"
#include "io/error_report.h"
#include "readers/readers.h"

namespace {

enum class block_use : std::uint8_t { pause, copy, drop };

struct block_layout {
  std::uint8_t id;
  block_use use;
  std::uint8_t head_bytes;
  std::uint8_t count_at;     // where the count is in the head
  std::uint8_t count_bytes;  // 0: nothing follows the head
  std::uint8_t unit;         // bytes per count
};

constexpr std::array<block_layout, 12> layouts = {{
    {0x20, block_use::pause, 2, 0, 0, 0},
    {0x21, block_use::copy, 1, 0, 1, 1},
    {0x22, block_use::copy, 0, 0, 0, 0},
    {0x2A, block_use::copy, 4, 0, 4, 1},
    {0x30, block_use::copy, 1, 0, 1, 1},
    {0x31, block_use::copy, 2, 1, 1, 1},
    {0x32, block_use::copy, 2, 0, 2, 1},
    {0x33, block_use::copy, 1, 0, 1, 3},
    {0x35, block_use::copy, 20, 16, 4, 1},
    {0x5A, block_use::drop, 9, 0, 0, 0},
    {0x34, block_use::drop, 8, 0, 0, 0},
    {0x40, block_use::drop, 4, 1, 3, 1},
}};

constexpr std::size_t longest_head = 20;

constexpr bool counts_lie_in_their_heads() {
  for (const block_layout& layout : layouts) {
    if (layout.head_bytes > longest_head) return false;
    if (layout.count_bytes > 0 && layout.count_at + layout.count_bytes > layout.head_bytes)
      return false;
  }
  return true;
}
static_assert(counts_lie_in_their_heads());

std::optional<block_layout> layout_of(int id) {
  for (const block_layout& layout : layouts)
    if (layout.id == id) return layout;
  return std::nullopt;
}

// The bytes after the head: its count, little-endian, times the unit.
std::uint64_t rest_bytes(const block_layout& layout, const std::uint8_t* head) {
  std::uint64_t count = 0;
  for (unsigned k = layout.count_bytes; k > 0; --k)
    count = count << 8 | head[layout.count_at + k - 1];
  return count * layout.unit;
}

// One block other than 0x10, the input just after its ID.
[[nodiscard]] int read_other_block(input_buffer* in, block_output* out, int id) {
  const std::optional<block_layout> layout = layout_of(id);
  if (!layout) return report_unsupported_block(id);
  std::array<std::uint8_t, 1 + longest_head> block{static_cast<std::uint8_t>(id)};
  const std::span<std::uint8_t> head(block.data() + 1, layout->head_bytes);
  if (int rc = read_input(in, head); rc != 0) return rc;
  const std::uint64_t rest = rest_bytes(*layout, head.data());
  switch (layout->use) {
    case block_use::pause:
      return write_pause_block(out, load_u16(head.data()));
    case block_use::copy:
      return write_info_block(out, std::span(block.data(), 1 + head.size()), in, rest);
    case block_use::drop:
      return copy_input(in, nullptr, rest);
  }
  std::abort();  // not a block_use
}

// The blocks of a TZX image, after its header.
[[nodiscard]] int read_tzx_blocks(input_buffer* in, block_output* out) {
  for (;;) {
    int id = EOF;
    if (int rc = read_block_start(in, &id); rc != 0) return rc;
    if (id == EOF) return status_ok;
    const int rc = id == 0x10 ? read_tzx_data_block(in, out) : read_other_block(in, out, id);
    if (rc != 0) return rc;
  }
}

}  // namespace

int read_tape(input_buffer* in, block_output* out) {
  // A TAP file's first byte is the low byte of its first block's length,
  // almost never 'Z', and its first eight bytes are never "ZXTape!", 0x1A
  // unless its first block is 22618 bytes long with flag 'T' and starts
  // "ape!", 0x1A: those eight bytes, looked at in hand, tell the two apart.
  static constexpr char tzx_start[] = "ZXTape!\x1A";
  constexpr std::size_t tzx_start_bytes = sizeof tzx_start - 1;
  const bool whole = bring_input(in, tzx_start_bytes);
  const std::size_t seen = static_cast<std::size_t>(in->end - in->next);
  const std::size_t alike = static_cast<std::size_t>(
      std::mismatch(in->next, in->end, tzx_start, tzx_start + tzx_start_bytes).first - in->next);
  if (alike == tzx_start_bytes) {
    if (int rc = read_tzx_header(in); rc != 0) return rc;
    return read_tzx_blocks(in, out);
  }
  // Cut short while it still looked like a TZX image: a read error there is
  // reported at once, as it was met before the file was known to be a TAP.
  if (!whole && alike == seen && read_failed(*in)) {
    report_read_error(*in);
    return status_reported;
  }
  return read_tap(in, out);
}
