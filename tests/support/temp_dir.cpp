/*
 * Gives tests a scratch directory that is created on construction and removed with all its
 * contents on destruction, helpers that write and read whole files, a way to make large files that
 * take no disk space, and a tmpfile-backed stream whose contents can be read back. The Windows and
 * POSIX builds take different routes to create the directory and the sparse file.
 */
#include "temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <winioctl.h>
#endif

namespace testsupport {

#ifdef _WIN32
// No mkdtemp on Windows: random names until one can be created.
TempDir::TempDir() {
  std::string base = std::filesystem::temp_directory_path().generic_string();
  // Dropping a trailing slash keeps the joined name from holding "//".
  if (base.ends_with('/')) base.pop_back();
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = base + "/vantrel-test-" + std::to_string(random());
    std::error_code ec;
    // create_directory returns false when the name already exists, so a clash just moves on to a
    // new random name; after 100 failed attempts the constructor throws.
    if (std::filesystem::create_directory(candidate, ec)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary directory in " + base);
}
#else
TempDir::TempDir() {
  std::string base = std::filesystem::temp_directory_path().string() + "/vantrel-test-XXXXXX";
  // mkdtemp rewrites the XXXXXX in place, so it needs a writable buffer that ends in a NUL.
  std::vector<char> pattern(base.begin(), base.end());
  pattern.push_back('\0');
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern.data();
}
#endif

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing when removal fails.
  std::filesystem::remove_all(path_, ec);
}

void WriteTextFile(const std::string& path, const std::string& data) {
  // The parent directories come first so that a path like dir.file("a/b/c") can be written without
  // preparing "a/b".
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path);
  out << data;
}

std::string ReadTextFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteSparseFile(const std::string& path, uint64_t size) {
#ifdef _WIN32
  const std::wstring wide = std::filesystem::path(path).wstring();
  HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot create " + path);
  DWORD returned = 0;
  LARGE_INTEGER end;
  end.QuadPart = static_cast<LONGLONG>(size);
  // The file is marked sparse before it is extended, so the new length is a hole. The && chain
  // stops at the first call that fails.
  const bool ok =
      DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr) &&
      SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && SetEndOfFile(file);
  // The handle is closed before any throw, so a failure leaves no open handle behind.
  CloseHandle(file);
  if (!ok) throw std::runtime_error("cannot make " + path + " sparse");
#else
  WriteTextFile(path, "");
  // The file is extended to `size` bytes without any data being written.
  std::filesystem::resize_file(path, size);
#endif
}

std::string Capture::text() const {
  // Buffered writes are flushed first so the read sees them. Reading to the end leaves the
  // position at the end, so later writes append after the text already read.
  std::fflush(f_);
  std::rewind(f_);
  std::string out;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f_)) > 0;) out.append(buf, n);
  return out;
}

}  // namespace testsupport
