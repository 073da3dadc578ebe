// Files opened for streaming: sequential and positioned reads, writes with a creation mode.
// Errors carry the operation and path, e.g. "open /x/y: no such file or directory", with
// platform::ErrNotExist() in the chain for a missing path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>

#include "util/error.h"

namespace platform {

// A file opened read-only; closed when destroyed. Move-only.
class InputFile {
 public:
  static util::Result<InputFile> Open(const std::string& path);

  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&& other) noexcept;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

  // Reads up to buf.size() bytes from the current position; 0 means end of file.
  util::Result<std::size_t> Read(std::span<char> buf);
  // Reads up to buf.size() bytes at `offset` without moving the position; fewer only at the
  // end of the file.
  util::Result<std::size_t> ReadAt(std::span<char> buf, std::uint64_t offset);
  util::Result<std::uint64_t> Size();
  const std::string& path() const { return path_; }

 private:
  InputFile(std::intptr_t handle, std::string path) : handle_(handle), path_(std::move(path)) {}
  void Release();
  std::intptr_t handle_;  // a file descriptor, or a HANDLE on Windows
  std::string path_;
};

// A file opened write-only, created if missing and truncated. Close() reports the result of
// closing; destruction closes silently. Move-only.
class OutputFile {
 public:
  // `mode` is the permission bits for a newly created file (the process umask applies).
  static util::Result<OutputFile> Create(const std::string& path, int mode);

  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&& other) noexcept;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  // Writes all of `data`.
  util::Status Write(std::span<const char> data);
  // Sets the permission bits exactly (no umask).
  util::Status SetMode(int mode);
  util::Status Close();
  const std::string& path() const { return path_; }

 private:
  OutputFile(std::intptr_t handle, std::string path) : handle_(handle), path_(std::move(path)) {}
  void Release();
  std::intptr_t handle_;
  std::string path_;
};

}  // namespace platform
