// test_support/corpus.cpp: the folder of real tapes and its expected.tsv.
#include "test_support/corpus.h"

#include <fstream>
#include <sstream>

const std::string& corpus_folder() {
#ifdef MORVANE_CORPUS_DIR
  static const std::string folder = MORVANE_CORPUS_DIR;
#else
  static const std::string folder;
#endif
  return folder;
}

std::vector<expected_result> expected_corpus_results() {
  std::vector<expected_result> rows;
  std::ifstream table(corpus_folder() + "/expected.tsv");
  std::string line;
  std::getline(table, line);  // the column names
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    expected_result row;
    std::string status;
    std::string blocks;
    std::getline(fields, row.file, '\t');
    std::getline(fields, status, '\t');
    std::getline(fields, blocks, '\t');
    std::getline(fields, row.message);
    row.status = std::stoi(status);
    row.data_blocks = std::stoul(blocks);
    rows.push_back(row);
  }
  return rows;
}
