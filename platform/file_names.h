// platform/file_names.h: a file name from the command line as a
// std::filesystem::path that names the same file std::fopen opens.
//
// std::fopen takes a narrow name as the system does: bytes on POSIX systems,
// the ANSI code page on Windows (UTF-8 under the programs' manifest). A path
// built straight from a std::string reads it otherwise on MinGW (byte by byte,
// as Latin-1), so there the name is converted from the ANSI code page here.
#pragma once

#include <filesystem>
#include <string>

namespace platform {

#if defined(_WIN32)
std::filesystem::path path_of_file_name(const std::string& name);
#else
inline std::filesystem::path path_of_file_name(const std::string& name) { return name; }
#endif

}  // namespace platform
