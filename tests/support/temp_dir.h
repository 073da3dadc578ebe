// A fresh temporary directory, removed with everything in it when the object goes away.
#pragma once

#include <string>

namespace testsupport {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() joined with `name`.
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Writes `data` to `path`, creating parent directories; throws on failure.
void WriteTextFile(const std::string& path, const std::string& data);
// The whole file; throws when it cannot be read.
std::string ReadTextFile(const std::string& path);

}  // namespace testsupport
