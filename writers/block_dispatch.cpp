// writers/block_dispatch.cpp: the one way each kind of block reaches the
// output, in the form the output kind asks for, and the file's header and end.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "coding/little_endian.h"
#include "coding/pulse_stream.h"
#include "io/byte_io.h"
#include "writers/block_writers.h"

namespace {

// Only the TZX kinds copy blocks that carry no signal and write pauses as block 0x20; CSW and WAV
// have no place for either.
bool is_tzx(output_kind kind) { return kind == output_kind::tzxgen || kind == output_kind::tzxcsw; }

// Sends one block through the writer that matches out->kind, then updates out->end for the pulse
// kinds (CSW, WAV); an encoding error of 3 from the writers is turned into its report here.
[[nodiscard]] int write_block_from(block_output* out, std::uint16_t pause_ms,
                                   std::uint16_t payload_length, payload_source& payload,
                                   std::uint8_t flag) {
  // The block's pilot carries a run left open before it; its own final run,
  // unless its pause carries it, is left open after it.
  std::uint8_t unsent = 0;
  int rc = status_ok;
  switch (out->kind) {
    case output_kind::csw: {
      std::uint32_t pulse_count = 0;  // only the 0x18 head needs the total
      rc = write_block_pulses(*out->space, &pulse_count, payload, out->stream, payload_length, flag,
                              &unsent);
      if (rc == status_ok) rc = write_csw_pause(out->stream, pause_ms);
      break;
    }
    case output_kind::tzxgen:
      rc = write_generalized_block(*out->space, payload, out->stream, payload_length, flag,
                                   pause_ms);
      break;
    case output_kind::tzxcsw:
      // Only this writer is given &out->end, because a 0x18 block keeps its head position and its
      // open run there for close_recording_run.
      rc = write_csw_recording_block(*out->space, payload, out->stream, payload_length, flag,
                                     pause_ms, &out->end);
      break;
    case output_kind::wav:
      rc = write_wav_block(*out->space, payload, out->stream, &out->wav, payload_length, flag,
                           pause_ms, &unsent);
      break;
  }
  // The line code prints nothing; its one failure of its own is told here.
  if (rc == status_encoding_error) return report_run_of_six();
  // In CSW and WAV a non-zero pause is a pulse that carries the frame's last run, so nothing stays
  // open; with pause 0 that run, for example 22 samples, waits for the next pulse written or for
  // finish_file.
  if (out->kind == output_kind::csw || out->kind == output_kind::wav) {
    out->end.unsent_run_samples = pause_ms == 0 ? unsent : 0;
    out->end.any_pulse = true;
  }
  return rc;
}

}  // namespace

// tzxcsw and wav rewrite their heads later, so seekability is checked just after the header,
// before any block is written.
int write_file_header(const block_output& out) {
  switch (out.kind) {
    case output_kind::csw:
      return write_csw_header(out.stream);
    case output_kind::tzxgen:
      return write_tzx_header(out.stream);
    case output_kind::tzxcsw:
      if (int rc = write_tzx_header(out.stream); rc != 0) return rc;
      return check_output_seekable(out.stream);
    case output_kind::wav:
      if (int rc = write_wav_header(out.stream); rc != 0) return rc;
      return check_output_seekable(out.stream);
  }
  std::abort();  // not an output_kind: something else was cast to one
}

// Example: an open run of 22 in a file that holds pulses gives pulses {22, cell_samples} and a
// count of 2; a file with no pulse at all gives a count of 0.
closing_pulses closing_pulses_of(const pulse_end& end) {
  closing_pulses closing;
  if (end.unsent_run_samples != 0) closing.pulses[closing.count++] = end.unsent_run_samples;
  if (end.any_pulse) closing.pulses[closing.count++] = cell_samples;
  return closing;
}

// The closing pulses are used only by CSW, as raw pulse bytes, and by WAV, as samples written
// before finish_wav_file rewrites the sizes; tzxcsw instead gives the last 0x18 block's open run
// its pulse.
int finish_file(block_output* out) {
  const closing_pulses closing = closing_pulses_of(out->end);
  switch (out->kind) {
    case output_kind::csw:
      return write_bytes(out->stream, std::span(closing.pulses.data(), closing.count));
    case output_kind::tzxgen:
      return status_ok;
    case output_kind::tzxcsw:
      return close_recording_run(out->stream, &out->end);
    case output_kind::wav:
      if (int rc = write_wav_pulses(*out->space, out->stream, &out->wav, closing.pulses.data(),
                                    closing.count);
          rc != 0)
        return rc;
      return finish_wav_file(out->stream, out->wav);
  }
  std::abort();
}

int write_data_block(block_output* out, std::uint16_t pause_ms, std::uint16_t payload_length,
                     input_buffer* in, std::uint8_t flag) {
  // While recording, the whole payload is read into memory and nothing is written;
  // write_recorded_block replays it later through the span overload.
  if (out->recording != nullptr) {
    recorded_block block = {recorded_block::kind::data, pause_ms, flag,
                            std::vector<std::uint8_t>(payload_length)};
    if (int rc = read_input(in, block.bytes); rc != 0) return rc;
    out->recording->push_back(std::move(block));
    return status_ok;
  }
  // input_after_payload is called whether or not the write succeeded, so the input is handed back
  // from whatever the payload source took.
  payload_source payload = payload_of(in, payload_length);
  const int rc = write_block_from(out, pause_ms, payload_length, payload, flag);
  input_after_payload(in, payload);
  return rc;
}

int write_data_block(block_output* out, std::uint16_t pause_ms,
                     std::span<const std::uint8_t> payload, std::uint8_t flag) {
  payload_source source = payload_in_memory(payload);
  // The cast keeps only the low 16 bits, so the payload must be at most 65535 bytes.
  return write_block_from(out, pause_ms, static_cast<std::uint16_t>(payload.size()), source, flag);
}

int write_pause_block(block_output* out, std::uint16_t pause_ms) {
  if (out->recording != nullptr) {
    out->recording->push_back({recorded_block::kind::pause, pause_ms, 0, {}});
    return status_ok;
  }
  switch (out->kind) {
    case output_kind::csw:
    case output_kind::wav: {
      if (pause_ms == 0) return status_ok;  // nothing on the line: an open run stays open
      // A non-zero pause is a pulse of its own: it carries any open run, and the file now holds a
      // pulse, so the closing cell pulse will follow.
      out->end.unsent_run_samples = 0;
      out->end.any_pulse = true;
      if (out->kind == output_kind::wav)
        return write_wav_pause(*out->space, out->stream, &out->wav, pause_ms);
      return write_csw_pause(out->stream, pause_ms);
    }
    case output_kind::tzxgen:
    case output_kind::tzxcsw: {
      // The last 0x18 block's open run gets its pulse inside that block before anything else
      // follows it.
      if (int rc = close_recording_run(out->stream, &out->end); rc != 0) return rc;
      // Block 0x20 is its ID and then the pause as a little-endian u16; 500 ms gives 20 F4 01.
      std::array<std::uint8_t, 3> block = {0x20};
      store_u16(&block[1], pause_ms);
      return write_bytes(out->stream, block);
    }
  }
  std::abort();
}

int write_info_block(block_output* out, std::span<const std::uint8_t> head, input_buffer* in,
                     std::uint64_t rest_bytes) {
  if (out->recording != nullptr) {
    // Taken a buffer at a time: the count is the file's word, and only the
    // bytes that are there take memory.
    recorded_block block = {recorded_block::kind::info, 0, 0, {head.begin(), head.end()}};
    for (std::uint64_t left = rest_bytes; left > 0;) {
      // Each pass takes at most line_buffer_bytes, so a short input fails after reading only the
      // bytes that exist.
      const std::size_t n =
          left < line_buffer_bytes ? static_cast<std::size_t>(left) : line_buffer_bytes;
      const std::size_t at = block.bytes.size();
      block.bytes.resize(at + n);
      if (int rc = read_input(in, std::span(block.bytes).subspan(at)); rc != 0) return rc;
      left -= n;
    }
    out->recording->push_back(std::move(block));
    return status_ok;
  }
  // CSW and WAV copy to no stream: the bytes are only read past, which keeps the input in step.
  if (!is_tzx(out->kind)) return copy_input(in, nullptr, rest_bytes);
  if (int rc = close_recording_run(out->stream, &out->end); rc != 0) return rc;
  if (int rc = write_bytes(out->stream, head); rc != 0) return rc;
  return copy_input(in, out->stream, rest_bytes);
}

int write_recorded_block(block_output* out, const recorded_block& block) {
  switch (block.what) {
    case recorded_block::kind::data:
      return write_data_block(out, block.pause_ms, block.bytes, block.flag);
    case recorded_block::kind::pause:
      return write_pause_block(out, block.pause_ms);
    case recorded_block::kind::info:
      // Recorded info bytes already begin with the block ID, so the TZX outputs write them whole;
      // CSW and WAV drop them.
      if (!is_tzx(out->kind)) return status_ok;
      if (int rc = close_recording_run(out->stream, &out->end); rc != 0) return rc;
      return write_bytes(out->stream, block.bytes);
  }
  std::abort();
}
