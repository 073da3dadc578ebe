// Child processes and the running executable on Windows.
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/cmdline_quote.h"
#include "platform/env.h"
#include "platform/envmerge.h"
#include "platform/path.h"
#include "platform/process.h"
#include "platform/win32/os_error.h"
#include "platform/win32/utf16.h"
#include "util/ascii.h"

namespace platform {
namespace {

using win32::Narrow;
using win32::Widen;

// The system's text for a Win32 error code, in the form of the other platform errors; a text
// that names the program gets `path` there.
std::string Reason(DWORD code, const std::string& path = {}) {
  return win32::ErrorText(code, path);
}

util::Error StartError(const std::string& path, DWORD code) {
  return util::Error("start " + path + ": " + Reason(code, path));
}

// Closes a handle when it goes out of scope.
class OwnedHandle {
 public:
  OwnedHandle() = default;
  explicit OwnedHandle(HANDLE h) : h_(h) {}
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  OwnedHandle(OwnedHandle&& other) noexcept : h_(other.h_) { other.h_ = nullptr; }
  ~OwnedHandle() {
    if (h_ != nullptr && h_ != INVALID_HANDLE_VALUE) ::CloseHandle(h_);
  }
  HANDLE get() const { return h_; }

 private:
  HANDLE h_ = nullptr;
};

// An inheritable copy of `h` for a child, or nothing when `h` is no usable handle (a program
// without a console may have none).
OwnedHandle InheritableCopy(HANDLE h) {
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return OwnedHandle();
  HANDLE copy = nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), h, ::GetCurrentProcess(), &copy, 0, TRUE,
                         DUPLICATE_SAME_ACCESS))
    return OwnedHandle();
  return OwnedHandle(copy);
}

// The handles a child gets as its standard input, output and error, and nothing else: the
// child inherits exactly these (PROC_THREAD_ATTRIBUTE_HANDLE_LIST), never another inheritable
// handle this process happens to hold. The handles must be inheritable and outlive this.
class ChildStdio {
 public:
  ChildStdio(HANDLE in, HANDLE out, HANDLE err) : in_(in), out_(out), err_(err) {}
  ChildStdio(const ChildStdio&) = delete;
  ChildStdio& operator=(const ChildStdio&) = delete;
  ~ChildStdio() {
    if (attributes_ != nullptr) ::DeleteProcThreadAttributeList(attributes_);
  }

  // Fills `si` for CreateProcessW; false with the system's error code left on failure.
  bool Prepare(STARTUPINFOEXW& si) {
    si = {};
    si.StartupInfo.cb = sizeof si;
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    si.StartupInfo.hStdInput = in_;
    si.StartupInfo.hStdOutput = out_;
    si.StartupInfo.hStdError = err_;
    // The list must name each handle once.
    for (HANDLE h : {in_, out_, err_}) {
      if (h != nullptr && std::find(list_.begin(), list_.end(), h) == list_.end())
        list_.push_back(h);
    }
    if (list_.empty()) return true;

    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    buffer_.resize(size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buffer_.data());
    if (!::InitializeProcThreadAttributeList(attributes, 1, 0, &size)) return false;
    attributes_ = attributes;
    if (!::UpdateProcThreadAttribute(attributes_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                     list_.data(), list_.size() * sizeof(HANDLE), nullptr, nullptr))
      return false;
    si.lpAttributeList = attributes_;
    return true;
  }

  bool InheritsAny() const { return !list_.empty(); }

 private:
  HANDLE in_, out_, err_;
  std::vector<HANDLE> list_;
  std::vector<unsigned char> buffer_;
  LPPROC_THREAD_ATTRIBUTE_LIST attributes_ = nullptr;
};

// The environment block of CreateProcessW: this process's environment with `extra` merged
// in, as "NAME=value\0" entries sorted by name without regard to case, as Windows keeps
// them, and a final "\0". A name given twice keeps its last value; entries without a name
// are left out.
std::wstring EnvironmentBlock(const std::vector<std::string>& extra) {
  const std::vector<std::string> inherited = Environ();
  const std::vector<std::string_view> base(inherited.begin(), inherited.end());
  const std::vector<std::string_view> added(extra.begin(), extra.end());
  std::vector<std::wstring> entries;
  for (std::string_view entry : MergeEnv(base, added, /*ignoreCase=*/true)) {
    std::string_view name = EnvName(entry);
    if (name.empty() || name.size() == entry.size()) continue;
    entries.push_back(Widen(entry));
  }
  auto nameOf = [](const std::wstring& e) {
    size_t eq = e.find(L'=', 1);
    return std::wstring_view(e).substr(0, eq);
  };
  std::stable_sort(entries.begin(), entries.end(), [&](const auto& a, const auto& b) {
    std::wstring_view x = nameOf(a), y = nameOf(b);
    return ::CompareStringOrdinal(x.data(), static_cast<int>(x.size()), y.data(),
                                  static_cast<int>(y.size()), TRUE) == CSTR_LESS_THAN;
  });
  std::wstring block;
  for (const auto& e : entries) {
    block += e;
    block.push_back(L'\0');
  }
  if (block.empty()) block.push_back(L'\0');  // an empty block still ends in two NULs
  block.push_back(L'\0');
  return block;
}

// While a child runs in the same console it gets the console's ctrl-c and ctrl-break too;
// this process ignores them meanwhile, so that it stays to pass on the child's exit status
// (as a shell does) instead of ending under a child that may still be writing. Handler
// routines are not inherited, so the child keeps the default handling.
BOOL WINAPI IgnoreInterrupt(DWORD event) {
  return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? TRUE : FALSE;
}

class InterruptsIgnored {
 public:
  InterruptsIgnored() { ::SetConsoleCtrlHandler(IgnoreInterrupt, TRUE); }
  ~InterruptsIgnored() { ::SetConsoleCtrlHandler(IgnoreInterrupt, FALSE); }
  InterruptsIgnored(const InterruptsIgnored&) = delete;
  InterruptsIgnored& operator=(const InterruptsIgnored&) = delete;
};

struct Started {
  OwnedHandle process;
  OwnedHandle thread;
};

// CreateProcessW with `path` as the program (no search, no default extension), the command
// line built from `path` and `args`, and `stdio` as the only inherited handles.
util::Result<Started> Start(const std::string& path, const std::vector<std::string>& args,
                            ChildStdio& stdio, DWORD flags, const std::wstring* envBlock) {
  auto line = BuildWindowsCommandLine(path, args);
  if (!line) return util::Fail("start " + path + ": " + line.error().message());
  std::wstring widePath = Widen(path);
  std::wstring wideLine = Widen(*line);  // CreateProcessW may write to this buffer

  STARTUPINFOEXW si;
  if (!stdio.Prepare(si)) return util::Fail(StartError(path, ::GetLastError()));
  flags |= EXTENDED_STARTUPINFO_PRESENT;
  if (envBlock != nullptr) flags |= CREATE_UNICODE_ENVIRONMENT;

  PROCESS_INFORMATION pi{};
  if (!::CreateProcessW(widePath.c_str(), wideLine.data(), nullptr, nullptr,
                        stdio.InheritsAny() ? TRUE : FALSE, flags,
                        envBlock != nullptr ? const_cast<wchar_t*>(envBlock->data()) : nullptr,
                        nullptr, &si.StartupInfo, &pi))
    return util::Fail(StartError(path, ::GetLastError()));
  return Started{OwnedHandle(pi.hProcess), OwnedHandle(pi.hThread)};
}

bool HasSeparator(std::string_view s) { return s.find_first_of("\\/:") != std::string_view::npos; }

// A path that names the same file whatever the working directory and current drive are:
// "C:\..." (or "C:/...") and "\\server\share\...". "C:x" and "\x" depend on them.
bool IsFullPath(std::string_view p) {
  auto sep = [](char c) { return c == '\\' || c == '/'; };
  if (p.size() >= 3 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':' && sep(p[2]))
    return true;
  return p.size() >= 2 && sep(p[0]) && sep(p[1]);
}

// Whether the last element of `file` has an extension.
bool HasExtension(std::string_view file) {
  size_t start = file.find_last_of("\\/:");
  std::string_view base = start == std::string_view::npos ? file : file.substr(start + 1);
  return base.find('.') != std::string_view::npos;
}

// The extensions of PATHEXT (".COM;.EXE;.BAT;.CMD" when unset), each beginning with "." and
// in lower case: names are compared without regard to case, and "x.exe" reads better.
std::vector<std::string> ExecutableExtensions() {
  std::string list = GetenvOr("PATHEXT");
  if (list.empty()) list = ".COM;.EXE;.BAT;.CMD";
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t end = list.find(';', start);
    std::string ext =
        list.substr(start, end == std::string::npos ? std::string::npos : end - start);
    ext = util::ToLowerASCII(ext);
    if (!ext.empty() && ext.front() == '.') out.push_back(ext);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

// The entries of a Windows PATH: split at ";" outside double quotes, quotes removed (an
// entry may be quoted because it contains ";"), empty entries left out.
std::vector<std::string> SplitPathList(std::string_view list) {
  std::vector<std::string> out;
  std::string current;
  bool quoted = false;
  for (char c : list) {
    if (c == '"') {
      quoted = !quoted;
    } else if (c == kPathListSeparator && !quoted) {
      if (!current.empty()) out.push_back(std::move(current));
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  if (!current.empty()) out.push_back(std::move(current));
  return out;
}

// `file` itself and, when it has no extension, `file` with each executable extension; the
// first that exists as a file.
std::optional<std::string> FindWithExtensions(const std::string& file,
                                              const std::vector<std::string>& exts) {
  if (IsExecutable(file)) return file;
  if (HasExtension(file)) return std::nullopt;
  for (const auto& ext : exts) {
    std::string candidate = file + ext;
    if (IsExecutable(candidate)) return candidate;
  }
  return std::nullopt;
}

// Removes the "\\?\" prefix of a path from GetFinalPathNameByHandleW ("\\?\UNC\server\x"
// becomes "\\server\x").
std::wstring WithoutVerbatimPrefix(std::wstring p) {
  if (p.starts_with(L"\\\\?\\UNC\\")) return L"\\\\" + p.substr(8);
  if (p.starts_with(L"\\\\?\\")) return p.substr(4);
  return p;
}

// The final path of `path` with every link resolved, or nothing when the system cannot tell.
std::optional<std::wstring> FinalPath(const std::wstring& path) {
  OwnedHandle file(::CreateFileW(path.c_str(), 0,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) return std::nullopt;
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = ::GetFinalPathNameByHandleW(file.get(), buf.data(), static_cast<DWORD>(buf.size()),
                                          FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return std::nullopt;
    if (n < buf.size()) {
      buf.resize(n);
      return WithoutVerbatimPrefix(std::move(buf));
    }
    buf.resize(n);  // n is the size needed, terminating NUL included
  }
}

}  // namespace

util::Result<std::string> ExecutablePath() {
  // GetModuleFileNameW truncates silently and reports a full buffer; grow until it fits.
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return util::Fail("GetModuleFileName: " + Reason(::GetLastError()));
    if (n < buf.size()) {
      buf.resize(n);
      break;
    }
    if (buf.size() >= 32768)
      return util::Fail("GetModuleFileName: " + Reason(ERROR_INSUFFICIENT_BUFFER));
    buf.resize(buf.size() * 2);
  }
  if (auto final = FinalPath(buf)) return Narrow(*final);
  return Narrow(buf);
}

util::Result<int> RunAndWait(const std::string& path, const std::vector<std::string>& args,
                             const std::vector<std::string>& env,
                             const std::function<void()>& whileRunning) {
  OwnedHandle in = InheritableCopy(::GetStdHandle(STD_INPUT_HANDLE));
  OwnedHandle out = InheritableCopy(::GetStdHandle(STD_OUTPUT_HANDLE));
  OwnedHandle err = InheritableCopy(::GetStdHandle(STD_ERROR_HANDLE));
  ChildStdio stdio(in.get(), out.get(), err.get());
  std::wstring block = EnvironmentBlock(env);
  InterruptsIgnored ignored;
  VT_TRY_ASSIGN(Started child, Start(path, args, stdio, 0, &block));
  if (whileRunning) whileRunning();

  if (::WaitForSingleObject(child.process.get(), INFINITE) == WAIT_FAILED)
    return util::Fail("wait " + path + ": " + Reason(::GetLastError(), path));
  DWORD code = 0;
  if (!::GetExitCodeProcess(child.process.get(), &code))
    return util::Fail("wait " + path + ": " + Reason(::GetLastError(), path));
  // The whole 32-bit code, so that NTSTATUS values such as 0xC0000005 pass through.
  return static_cast<int>(code);
}

util::Status StartDetached(const std::string& path, const std::vector<std::string>& args) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  OwnedHandle nul(::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING, 0,
                                nullptr));
  if (nul.get() == INVALID_HANDLE_VALUE) return util::Fail("open NUL: " + Reason(::GetLastError()));
  ChildStdio stdio(nul.get(), nul.get(), nul.get());
  // Without a console and in a process group of its own, the program neither writes to this
  // console nor receives its ctrl-c. Its handles are closed at once: nothing waits for it.
  VT_TRY(Start(path, args, stdio, DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP, nullptr));
  return {};
}

bool IsExecutable(const std::string& path) {
  DWORD attributes = ::GetFileAttributesW(Widen(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

util::Result<std::string> LookPath(const std::string& file) {
  auto notFound = [&] {
    return util::Fail("look up " + file + ": executable file not found in PATH");
  };
  if (file.empty()) return notFound();
  const std::vector<std::string> exts = ExecutableExtensions();
  if (HasSeparator(file)) {
    // Checked as given; a relative name would be found through the working directory.
    if (!IsFullPath(file)) return notFound();
    if (auto found = FindWithExtensions(file, exts)) return *found;
    return notFound();
  }
  for (const auto& dir : SplitPathList(GetenvOr("PATH"))) {
    // Relative entries are found through the working directory; they do not count.
    if (!IsFullPath(dir)) continue;
    if (auto found = FindWithExtensions(JoinPath({dir, file}), exts)) return *found;
  }
  return notFound();
}

util::Result<std::string> SystemProgramPath(const std::string& file) {
  UINT n = ::GetSystemDirectoryW(nullptr, 0);
  if (n == 0) return util::Fail("GetSystemDirectory: " + Reason(::GetLastError()));
  std::wstring dir(n, L'\0');
  n = ::GetSystemDirectoryW(dir.data(), n);
  if (n == 0) return util::Fail("GetSystemDirectory: " + Reason(::GetLastError()));
  dir.resize(n);
  return JoinPath({Narrow(dir), file});
}

}  // namespace platform
