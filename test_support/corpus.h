// test_support/corpus.h: the folder of real tapes given at configure time
// (-DMORVANE_CORPUS_DIR=...), and its table of what converting each must give.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// One row of the folder's expected.tsv: a tape, the exit status of converting
// it, the data blocks of its output, and the message on standard error.
struct expected_result {
  std::string file;
  int status = 0;
  std::size_t data_blocks = 0;
  std::string message;
};

// The folder, or an empty string when none was given: its tests then skip.
const std::string& corpus_folder();

// The rows of the folder's expected.tsv, after its line of column names.
std::vector<expected_result> expected_corpus_results();
