// signal_tests/corpus_test.cpp: real tapes from public repositories, converted
// by the built morvane into every output kind, from the default reading and
// from `-from tape`.
//
// The folder of tapes is given at configure time (-DMORVANE_CORPUS_DIR=...);
// without it these tests are skipped. Its expected.tsv and expected-tape.tsv
// say, per tape, the exit status, the number of data blocks (and, for `tape`,
// of blocks a TZX output copies) and the message on standard error. A
// converted tape must decode back to exactly the tape's own blocks, read here
// from the tape file itself. The folder is only read: each tape is copied
// into a scratch folder, and the program converts the copy.
#include "test_support/corpus.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "test_support/run_process.h"
#include "test_support/tape_decoder.h"
#include "test_support/tape_images.h"

namespace {

constexpr std::pair<const char*, output_kind> output_kinds[] = {{"csw", output_kind::csw},
                                                                {"tzxgen", output_kind::tzxgen},
                                                                {"tzxcsw", output_kind::tzxcsw},
                                                                {"wav", output_kind::wav}};

bool is_tzx_output(output_kind kind) {
  return kind == output_kind::tzxgen || kind == output_kind::tzxcsw;
}

// What the decoder must find in the output of `kind` for the tape `file`
// read `from` the given kind.
decoded_tape expected_output(const std::string& from, const byte_vector& file, output_kind kind) {
  if (from == "tape") return expected_decoding(tape_contents_of(file), kind);
  return {data_blocks_of(file), {}, ""};
}

void expect_corpus_converts(const std::string& table, const std::string& from) {
  const std::string& corpus_dir = corpus_folder();
  if (corpus_dir.empty()) GTEST_SKIP() << "no corpus: configure with -DMORVANE_CORPUS_DIR=<folder>";
  const std::vector<expected_result> rows = expected_corpus_results(table);
  ASSERT_FALSE(rows.empty()) << "no " << table << " in " << corpus_dir;
  scratch_dir dir;
  std::size_t converted = 0;
  std::size_t blocks_decoded = 0;
  for (const expected_result& row : rows) {
    SCOPED_TRACE(row.file);
    const std::string input = dir.path(row.file);
    std::filesystem::copy_file(corpus_dir + "/" + row.file, input);
    const byte_vector tape = read_file(input);
    for (const auto& [kind, decoded_as] : output_kinds) {
      SCOPED_TRACE(kind);
      const std::string output = dir.path(row.file + "." + kind);
      const process_result run = run_morvane({"-from", from, "-to", kind, input, output});
      ASSERT_EQ(run.status, row.status) << run.err;
      if (row.status != 0) {
        EXPECT_EQ(run.err, row.message + "\n");
        EXPECT_EQ(run.out.find("Complete."), std::string::npos);
        continue;
      }
      EXPECT_EQ(run.err, "");
      const decoded_tape decoded = decode_output(decoded_as, read_file(output));
      const decoded_tape expected = expected_output(from, tape, decoded_as);
      EXPECT_EQ(decoded.error, "");
      EXPECT_EQ(decoded.blocks.size(), row.data_blocks);
      EXPECT_EQ(decoded.blocks, expected.blocks);
      EXPECT_EQ(decoded.other_blocks, expected.other_blocks);
      if (is_tzx_output(decoded_as)) {
        EXPECT_EQ(decoded.other_blocks.size(), row.copied_blocks);
      }
      ++converted;
      blocks_decoded += decoded.blocks.size();
    }
  }
  std::printf("corpus, -from %s: %zu tapes, %zu conversions decoded back, %zu blocks\n",
              from.c_str(), rows.size(), converted, blocks_decoded);
}

TEST(Corpus, EveryTapeConvertsAsExpectedAndDecodesBackToItsBlocks) {
  expect_corpus_converts("expected.tsv", "tzx");
}

TEST(Corpus, EveryTapeReadAsATapeConvertsAsExpectedWithItsBlocksWithoutSignal) {
  expect_corpus_converts("expected-tape.tsv", "tape");
}

}  // namespace
