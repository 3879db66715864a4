// test_support/corpus.h: the folder of real tapes given at configure time
// (-DMORVANE_CORPUS_DIR=...), and its tables of what converting each must give.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// One row of a table: a tape, the exit status of converting it, the data
// blocks of its output, the blocks without a signal that a TZX output copies
// (in the table for `-from tape` only; 0 elsewhere), and the message on
// standard error.
struct expected_result {
  std::string file;
  int status = 0;
  std::size_t data_blocks = 0;
  std::size_t copied_blocks = 0;
  std::string message;
};

// The folder, or an empty string when none was given: its tests then skip.
const std::string& corpus_folder();

// The rows of a table of the folder, after its line of column names, whose
// columns are found by those names: expected.tsv for the default reading,
// expected-tape.tsv for `-from tape`. None if the table is missing.
std::vector<expected_result> expected_corpus_results(const std::string& table = "expected.tsv");

// A test's name for the tape `file`: its letters and digits, every other
// character turned into _ ("efla.tap" is "efla_tap").
std::string test_name_of_file(std::string file);
