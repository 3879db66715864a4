// test_support/run_process_win32.cpp: CreateProcess with the child's output
// caught in temporary files; scratch folders, named pipes and the full device
// under Wine. The Windows form of run_process_posix.cpp.
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <stdexcept>

#include "test_support/run_process.h"

#ifndef MORVANE_EXECUTABLE
#error "MORVANE_EXECUTABLE names the built executable"
#endif

namespace {

// The program's narrow strings are in the ANSI code page (UTF-8 under the
// manifest of the test program and of morvane alike), as the child reads its
// argv.
std::wstring widen(const std::string& text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int wide_size = MultiByteToWideChar(CP_ACP, 0, text.data(), size, nullptr, 0);
  if (wide_size <= 0) throw std::runtime_error("cannot convert " + text);
  std::wstring wide(static_cast<std::size_t>(wide_size), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), size, wide.data(), wide_size);
  return wide;
}

// One argument as the C runtime's argv parser reads it back: in quotes, with
// each quote escaped and the backslashes before a quote (or before the closing
// one) doubled.
void append_quoted(const std::wstring& arg, std::wstring* line) {
  line->push_back(L'"');
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    line->append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    line->push_back(c);
  }
  line->append(2 * backslashes, L'\\');
  line->push_back(L'"');
}

// An inheritable handle on a new temporary file, removed once closed.
HANDLE inheritable_temporary_file() {
  wchar_t folder[MAX_PATH + 1];
  wchar_t name[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
  if (length == 0 || length > MAX_PATH || GetTempFileNameW(folder, L"mvp", 0, name) == 0)
    throw std::runtime_error("GetTempFileName failed");
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE file = CreateFileW(
      name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw std::runtime_error("CreateFile failed");
  return file;
}

// Everything in `file`, from its start, with each "\r\n" the C runtime wrote
// for a "\n" in text mode read back as "\n".
std::string read_back_text(HANDLE file) {
  if (SetFilePointer(file, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER)
    throw std::runtime_error("SetFilePointer failed");
  std::string bytes;
  char buffer[4096];
  DWORD n = 0;
  while (ReadFile(file, buffer, sizeof buffer, &n, nullptr) && n > 0) bytes.append(buffer, n);
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    text.push_back(bytes[i]);
  }
  return text;
}

class handle {
 public:
  explicit handle(HANDLE h) : h_(h) {}
  ~handle() {
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
  }
  handle(const handle&) = delete;
  handle& operator=(const handle&) = delete;
  HANDLE get() const { return h_; }

 private:
  HANDLE h_;
};

}  // namespace

int run_child(const std::vector<std::string>& args, std::string* out, std::string* err) {
  return run_program(MORVANE_EXECUTABLE, args, out, err);
}

int run_program(const std::string& program_path, const std::vector<std::string>& args,
                std::string* out, std::string* err) {
  handle out_file(inheritable_temporary_file());
  handle err_file(err != nullptr ? inheritable_temporary_file() : INVALID_HANDLE_VALUE);
  handle in(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                        OPEN_EXISTING, 0, nullptr));

  const std::wstring program = widen(program_path);
  std::wstring line;
  append_quoted(program, &line);
  for (const std::string& arg : args) {
    line.push_back(L' ');
    append_quoted(widen(arg), &line);
  }

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in.get();
  startup.hStdOutput = out_file.get();
  startup.hStdError = err != nullptr ? err_file.get() : out_file.get();
  SetHandleInformation(in.get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  PROCESS_INFORMATION child{};
  std::fflush(nullptr);
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &child))
    throw std::runtime_error("CreateProcess failed");
  CloseHandle(child.hThread);
  WaitForSingleObject(child.hProcess, INFINITE);
  DWORD code = 0;
  const bool got_code = GetExitCodeProcess(child.hProcess, &code);
  CloseHandle(child.hProcess);

  *out = read_back_text(out_file.get());
  if (err != nullptr) *err = read_back_text(err_file.get());
  // An exception (access violation and the like) ends a process with its
  // NTSTATUS, 0xC0000000 and up: not an exit.
  return got_code && code < 0xC0000000u ? static_cast<int>(code) : -1;
}

std::optional<std::string> full_device() {
  // Wine runs on a system that has /dev/full; drive Z: is that system's root.
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  if (ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr)
    return "Z:\\dev\\full";
  return std::nullopt;
}

bool make_symbolic_link(const std::string& target, const std::string& link) {
  // Wine 8 answers TRUE and makes nothing: the link must be there afterwards.
  return CreateSymbolicLinkW(widen(link).c_str(), widen(target).c_str(),
                             SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) &&
         GetFileAttributesW(widen(link).c_str()) != INVALID_FILE_ATTRIBUTES;
}

scratch_dir::scratch_dir() {
  const std::filesystem::path temp = std::filesystem::temp_directory_path();
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path candidate =
        temp / ("morvane-test-" + std::to_string(random()) + "-" + std::to_string(attempt));
    std::error_code error;
    if (std::filesystem::create_directory(candidate, error)) {
      root_ = candidate.string();
      return;
    }
  }
  throw std::runtime_error("cannot make a scratch folder");
}

scratch_dir::~scratch_dir() {
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

std::string scratch_dir::path(const std::string& name) const { return root_ + "/" + name; }

std::optional<process_result> run_morvane_with_stack(const std::vector<std::string>&, std::size_t) {
  return std::nullopt;
}

// The server end of a new pipe instance: a client may open it at once, and its
// 64 KiB buffers hold what the converter writes.
named_pipe::named_pipe(const scratch_dir&) {
  std::random_device random;
  path_ = "\\\\.\\pipe\\morvane-test-" + std::to_string(GetCurrentProcessId()) + "-" +
          std::to_string(random());
  const HANDLE server = CreateNamedPipeW(widen(path_).c_str(), PIPE_ACCESS_DUPLEX,
                                         PIPE_TYPE_BYTE | PIPE_WAIT, 1, 65536, 65536, 0, nullptr);
  if (server == INVALID_HANDLE_VALUE) throw std::runtime_error("CreateNamedPipe failed");
  end_ = reinterpret_cast<std::intptr_t>(server);
}

named_pipe::~named_pipe() { CloseHandle(reinterpret_cast<HANDLE>(end_)); }

byte_vector named_pipe::take_written() {
  const auto server = reinterpret_cast<HANDLE>(end_);
  byte_vector bytes;
  DWORD waiting = 0;
  if (!PeekNamedPipe(server, nullptr, 0, nullptr, &waiting, nullptr) || waiting == 0) return bytes;
  bytes.resize(waiting);
  DWORD got = 0;
  if (!ReadFile(server, bytes.data(), waiting, &got, nullptr)) got = 0;
  bytes.resize(got);
  return bytes;
}
