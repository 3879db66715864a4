// writers/block_dispatch.cpp: the one way each kind of block reaches the
// output, in the form the output kind asks for, and the file's header and end.
#include <array>
#include <cstdlib>

#include "coding/byte_io.h"
#include "coding/little_endian.h"
#include "coding/pulse_stream.h"
#include "writers/block_writers.h"

namespace {

bool is_tzx(output_kind kind) { return kind == output_kind::tzxgen || kind == output_kind::tzxcsw; }

}  // namespace

int write_file_header(const block_output& out) {
  switch (out.kind) {
    case output_kind::csw:
      return write_csw_header(out.stream);
    case output_kind::tzxgen:
    case output_kind::tzxcsw:
      return write_tzx_header(out.stream);
    case output_kind::wav:
      return write_wav_header(out.stream);
  }
  std::abort();  // not an output_kind: something else was cast to one
}

int finish_file(const block_output& out) {
  if (out.kind == output_kind::wav) return finish_wav_file(out.stream, out.wav);
  return status_ok;
}

int write_data_block(block_output* out, std::uint16_t pause_ms, std::uint16_t payload_length,
                     std::FILE* in, std::uint8_t flag) {
  switch (out->kind) {
    case output_kind::csw: {
      std::uint32_t pulse_count = 0;  // only the 0x18 head needs the total
      if (int rc = write_block_pulses(&pulse_count, in, out->stream, payload_length, flag); rc != 0)
        return rc;
      return write_csw_pause(out->stream, pause_ms);
    }
    case output_kind::tzxgen:
      return write_generalized_block(in, out->stream, payload_length, flag, pause_ms);
    case output_kind::tzxcsw:
      return write_csw_recording_block(in, out->stream, payload_length, flag, pause_ms);
    case output_kind::wav:
      return write_wav_block(in, out->stream, &out->wav, payload_length, flag, pause_ms);
  }
  std::abort();
}

int write_pause_block(block_output* out, std::uint16_t pause_ms) {
  switch (out->kind) {
    case output_kind::csw:
      return write_csw_pause(out->stream, pause_ms);
    case output_kind::tzxgen:
    case output_kind::tzxcsw: {
      std::array<std::uint8_t, 3> block = {0x20};
      store_u16(&block[1], pause_ms);
      return write_bytes(out->stream, block);
    }
    case output_kind::wav:
      return write_wav_pause(out->stream, &out->wav, pause_ms);
  }
  std::abort();
}

int write_info_block(block_output* out, std::span<const std::uint8_t> head, std::FILE* in,
                     std::uint64_t rest_bytes) {
  if (!is_tzx(out->kind)) return copy_bytes(in, nullptr, rest_bytes);
  if (int rc = write_bytes(out->stream, head); rc != 0) return rc;
  return copy_bytes(in, out->stream, rest_bytes);
}
