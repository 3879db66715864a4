// fuzz/conversion_oracle.cpp: one input through the converter in each output
// kind, its status and messages checked, its output decoded back.
#include "fuzz/conversion_oracle.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cli/conversion.h"
#include "test_support/tape_decoder.h"
#include "test_support/tape_images.h"

namespace {

constexpr output_kind output_kinds[] = {output_kind::csw, output_kind::tzxgen, output_kind::tzxcsw,
                                        output_kind::wav};

[[noreturn]] void fail(output_kind kind, const std::string& why) {
  std::fprintf(stderr, "conversion to output kind %d: %s\n", static_cast<int>(kind), why.c_str());
  std::abort();
}

// A temporary file made once and emptied for each use.
std::FILE* emptied(std::FILE** file) {
  if (*file == nullptr) *file = std::tmpfile();
  if (*file == nullptr || ftruncate(fileno(*file), 0) != 0) std::abort();
  std::rewind(*file);
  return *file;
}

std::string contents(std::FILE* file) {
  std::fflush(file);
  std::rewind(file);
  std::string text;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
  return text;
}

struct outcome {
  int status = 0;
  byte_vector output;
  std::string out;  // standard output
  std::string err;  // standard error
};

// How a conversion reads its input: the bytes in memory, as the fuzz targets
// and the page hand them over, or a stream over them, read a buffer at a
// time as the command line reads a file, so that reads cross the buffer's
// refills too (the fuzzers run with the smallest buffer).
enum class read_from : std::uint8_t { memory, stream };

outcome convert(input_kind from, output_kind to, const std::uint8_t* data, std::size_t size,
                read_from source) {
  static std::FILE* output = nullptr;
  static std::FILE* printed_out = nullptr;
  static std::FILE* printed_err = nullptr;
  // fmemopen wants a buffer of its own, and one even for an empty stream.
  std::vector<char> bytes(data, data + size);
  char nothing = 0;
  std::FILE* in = nullptr;
  if (source == read_from::stream) {
    in = fmemopen(bytes.empty() ? &nothing : bytes.data(), bytes.size(), "rb");
    if (in == nullptr) std::abort();
    std::setvbuf(in, nullptr, _IONBF, 0);  // as run_conversion leaves a file
  }
  std::FILE* out = emptied(&output);

  std::fflush(stdout);
  const int saved_out = dup(STDOUT_FILENO);
  const int saved_err = dup(STDERR_FILENO);
  dup2(fileno(emptied(&printed_out)), STDOUT_FILENO);
  dup2(fileno(emptied(&printed_err)), STDERR_FILENO);
  outcome result;
  result.status = source == read_from::stream ? convert_streams(from, to, in, out)
                                              : convert_bytes(from, to, {data, size}, out);
  std::fflush(stdout);
  dup2(saved_out, STDOUT_FILENO);
  dup2(saved_err, STDERR_FILENO);
  close(saved_out);
  close(saved_err);
  if (in != nullptr) std::fclose(in);

  const std::string written = contents(out);
  result.output.assign(written.begin(), written.end());
  result.out = contents(printed_out);
  result.err = contents(printed_err);
  return result;
}

// The blocks the input holds, as the decoder must find them in the output of
// `kind`, and whether the converter must take all of the input.
decoded_tape blocks_of(input_kind from, output_kind kind, const std::uint8_t* data,
                       std::size_t size, bool* acceptable) {
  const byte_vector input(data, data + size);
  switch (from) {
    case input_kind::bin:
      *acceptable = size <= 65535;
      return {{{0xFF, input, 0}}, {}, ""};
    case input_kind::tzx: {
      static constexpr std::uint8_t signature[] = {'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1};
      bool whole = false;
      std::vector<decoded_block> blocks = data_blocks_of(input, &whole);
      *acceptable = size >= 10 && std::equal(signature, signature + 9, data) && whole;
      return {blocks, {}, ""};
    }
    case input_kind::tape: {
      const tape_contents contents = tape_contents_of(input);
      *acceptable = contents.whole;
      return expected_decoding(contents, kind);
    }
  }
  std::abort();
}

}  // namespace

void check_conversion(input_kind from, const std::uint8_t* data, std::size_t size) {
  for (output_kind kind : output_kinds) {
    bool acceptable = false;
    const decoded_tape expected = blocks_of(from, kind, data, size, &acceptable);
    const outcome run = convert(from, kind, data, size, read_from::memory);
    // Read through a stream instead, the same input must give the same.
    if (kind == output_kinds[0]) {
      const outcome streamed = convert(from, kind, data, size, read_from::stream);
      if (streamed.status != run.status || streamed.output != run.output ||
          streamed.out != run.out || streamed.err != run.err) {
        fail(kind, "read through a stream, not what the same bytes in memory give");
      }
    }
    // 2 is only for a raw input too big; 3 would be the encoder breaking a rule.
    const int highest_status = from == input_kind::bin ? 2 : 1;
    if (run.status < 0 || run.status > highest_status) {
      fail(kind, "status " + std::to_string(run.status));
    }
    if (!run.out.empty()) fail(kind, "printed on standard output: " + run.out);
    if ((run.status == 0) != acceptable) {
      fail(kind, "status " + std::to_string(run.status) + " for an input that must " +
                     (acceptable ? "convert" : "be refused") + "; printed: " + run.err);
    }
    if (run.status != 0) {
      if (run.err.empty() || run.err.back() != '\n' ||
          std::count(run.err.begin(), run.err.end(), '\n') != 1) {
        fail(kind, "not one message: \"" + run.err + "\"");
      }
      continue;
    }
    if (!run.err.empty()) fail(kind, "status 0 after printing: " + run.err);
    const decoded_tape decoded = decode_output(kind, run.output);
    if (!decoded.error.empty()) fail(kind, "the output does not decode: " + decoded.error);
    if (decoded.blocks != expected.blocks) {
      fail(kind, "decoded " + std::to_string(decoded.blocks.size()) + " blocks, not the " +
                     std::to_string(expected.blocks.size()) +
                     " of the input, or not the same ones");
    }
    if (decoded.other_blocks != expected.other_blocks) {
      fail(kind, "decoded " + std::to_string(decoded.other_blocks.size()) +
                     " blocks without a signal, not the " +
                     std::to_string(expected.other_blocks.size()) + " of the input, or not those");
    }
  }
}
