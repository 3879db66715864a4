// platform/file_names_win32.cpp: file names in the ANSI code page, as fopen reads them.
#include <windows.h>

#include "platform/file_names.h"

namespace platform {

std::filesystem::path path_of_file_name(const std::string& name) {
  if (name.empty()) return {};
  const int size = static_cast<int>(name.size());
  const int wide_size = MultiByteToWideChar(CP_ACP, 0, name.data(), size, nullptr, 0);
  if (wide_size <= 0) return {};  // names no file
  std::wstring wide(static_cast<std::size_t>(wide_size), L'\0');
  MultiByteToWideChar(CP_ACP, 0, name.data(), size, wide.data(), wide_size);
  return wide;
}

}  // namespace platform
