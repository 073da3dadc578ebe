#include "temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace testsupport {

#ifdef _WIN32
// No mkdtemp on Windows: random names until one can be created.
TempDir::TempDir() {
  std::string base = std::filesystem::temp_directory_path().generic_string();
  if (base.ends_with('/')) base.pop_back();
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = base + "/vantrel-test-" + std::to_string(random());
    std::error_code ec;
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
  std::vector<char> pattern(base.begin(), base.end());
  pattern.push_back('\0');
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern.data();
}
#endif

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void WriteTextFile(const std::string& path, const std::string& data) {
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

std::string Capture::text() const {
  std::fflush(f_);
  std::rewind(f_);
  std::string out;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f_)) > 0;) out.append(buf, n);
  return out;
}

}  // namespace testsupport
