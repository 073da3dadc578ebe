// A module executable for the tests. When VANTREL_FIXTURE_RECORD names a file, it writes
// its arguments and environment there as JSON lines; it prints VANTREL_FIXTURE_STDOUT and
// VANTREL_FIXTURE_STDERR to its streams, copies standard input to standard output when
// VANTREL_FIXTURE_ECHO is "1", and exits with VANTREL_FIXTURE_EXIT (default 0).
// Built for the build under test; on Windows it reads its arguments and environment as UTF-16
// and records them as UTF-8, and its streams carry bytes unchanged (no CR LF translation).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
// shellapi.h needs windows.h first.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on
#else
extern char** environ;
#endif

namespace {

std::string json_string(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

#ifdef _WIN32
std::string utf8(const wchar_t* w) {
  int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return "";
  std::string out(static_cast<size_t>(n - 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w, -1, out.data(), n, nullptr, nullptr);
  return out;
}

std::vector<std::string> arguments(int, char**) {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::vector<std::string> out;
  for (int i = 1; i < argc; ++i) out.push_back(utf8(argv[i]));
  LocalFree(argv);
  return out;
}

// Entries beginning with "=" are the per-drive current directories Windows keeps in the block.
std::vector<std::string> environment() {
  std::vector<std::string> out;
  wchar_t* block = GetEnvironmentStringsW();
  for (const wchar_t* e = block; *e; e += wcslen(e) + 1) {
    if (*e != L'=') out.push_back(utf8(e));
  }
  FreeEnvironmentStringsW(block);
  return out;
}

std::string getenv_utf8(const char* name) {
  std::wstring wname(name, name + std::strlen(name));
  DWORD n = GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
  if (n == 0) return "";
  std::wstring value(n, L'\0');
  GetEnvironmentVariableW(wname.c_str(), value.data(), n);
  return utf8(value.c_str());
}
#else
std::vector<std::string> arguments(int argc, char** argv) { return {argv + 1, argv + argc}; }

std::vector<std::string> environment() {
  std::vector<std::string> out;
  for (char** e = environ; *e; ++e) out.emplace_back(*e);
  return out;
}

std::string getenv_utf8(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}
#endif

void write_record(const std::string& path, const std::vector<std::string>& args) {
#ifdef _WIN32
  int n = MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
  std::wstring wpath(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, wpath.data(), n);
  FILE* f = _wfopen(wpath.c_str(), L"wb");
#else
  FILE* f = std::fopen(path.c_str(), "w");
#endif
  if (f == nullptr) return;
  std::string text = "{\"args\":[";
  for (size_t i = 0; i < args.size(); ++i) text += (i ? "," : "") + json_string(args[i]);
  text += "],\"env\":[";
  std::vector<std::string> env = environment();
  for (size_t i = 0; i < env.size(); ++i) text += (i ? "," : "") + json_string(env[i]);
  text += "]}";
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
#endif
  if (std::string record = getenv_utf8("VANTREL_FIXTURE_RECORD"); !record.empty()) {
    write_record(record, arguments(argc, argv));
  }
  std::fputs(getenv_utf8("VANTREL_FIXTURE_STDOUT").c_str(), stdout);
  std::fputs(getenv_utf8("VANTREL_FIXTURE_STDERR").c_str(), stderr);
  if (getenv_utf8("VANTREL_FIXTURE_ECHO") == "1") {
    int c;
    while ((c = std::getchar()) != EOF) std::putchar(c);
  }
  std::string status = getenv_utf8("VANTREL_FIXTURE_EXIT");
  return status.empty() ? 0 : std::atoi(status.c_str());
}
