// test_support/corpus.cpp: the folder of real tapes and its tables.
#include "test_support/corpus.h"

#include <cctype>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

namespace {

// Turns the corpus folder's tab-separated tables into rows. Each line is split on tabs. The first
// line maps column names to positions, and later lines are read by those positions, so columns may
// come in any order and extra columns are ignored. corpus_folder gives the folder set at build
// time, or an empty string, and each table's path is built from it.
std::vector<std::string> tab_separated(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  std::string field;
  while (std::getline(in, field, '\t')) fields.push_back(field);
  // getline yields no field after a trailing tab, so the empty last field is added here: "a\t"
  // gives "a" and "".
  if (!line.empty() && line.back() == '\t') fields.emplace_back();
  return fields;
}

}  // namespace

const std::string& corpus_folder() {
#ifdef MORVANE_CORPUS_DIR
  static const std::string folder = MORVANE_CORPUS_DIR;
#else
  static const std::string folder;
#endif
  return folder;
}

std::vector<expected_result> expected_corpus_results(const std::string& table) {
  std::vector<expected_result> rows;
  std::ifstream in(corpus_folder() + "/" + table);
  std::string line;
  if (!std::getline(in, line)) return rows;
  std::map<std::string, std::size_t> column;
  const std::vector<std::string> names = tab_separated(line);
  for (std::size_t i = 0; i < names.size(); ++i) column[names[i]] = i;
  for (const char* name : {"file", "status", "data_blocks", "message"})
    if (column.count(name) == 0) throw std::runtime_error(table + " has no column " + name);
  while (std::getline(in, line)) {
    std::vector<std::string> fields = tab_separated(line);
    // Short rows are padded with empty fields so that every column index is in range; an empty
    // numeric field then makes stoi or stoul throw.
    fields.resize(names.size());
    expected_result row;
    row.file = fields[column["file"]];
    row.status = std::stoi(fields[column["status"]]);
    row.data_blocks = std::stoul(fields[column["data_blocks"]]);
    if (column.count("copied_blocks") != 0)
      row.copied_blocks = std::stoul(fields[column["copied_blocks"]]);
    row.message = fields[column["message"]];
    rows.push_back(row);
  }
  return rows;
}

std::string test_name_of_file(std::string file) {
  for (char& c : file)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return file;
}
