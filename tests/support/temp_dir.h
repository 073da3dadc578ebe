// A fresh temporary directory, removed with everything in it when the object goes away; and
// a temporary stream that can be read back.
#pragma once

#include <cstdint>
#include <cstdio>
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

// An anonymous temporary file to hand code that writes to a FILE*, and read back.
class Capture {
 public:
  Capture() : f_(std::tmpfile()) {}
  ~Capture() { std::fclose(f_); }
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;
  FILE* get() const { return f_; }
  // Everything written so far.
  std::string text() const;

 private:
  FILE* f_;
};

// Writes `data` to `path`, creating parent directories; throws on failure.
void WriteTextFile(const std::string& path, const std::string& data);
// The whole file; throws when it cannot be read.
std::string ReadTextFile(const std::string& path);
// Makes `path` a file of `size` bytes that are all a hole: no disk space taken, whatever the
// free space (the C runtime's truncate on Windows refuses a size over the free space); throws
// on failure.
void WriteSparseFile(const std::string& path, uint64_t size);

}  // namespace testsupport
