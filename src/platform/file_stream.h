// Files opened for streaming: sequential and positioned reads, writes with a creation mode.
// Errors carry the operation and path, e.g. "open /x/y: no such file or directory", with
// platform::ErrNotExist() in the chain for a missing path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "util/error.h"

namespace platform {

// An open file's system handle and its path, what InputFile and OutputFile hold: move-only,
// and closed silently when destroyed.
class FileHandle {
 public:
  FileHandle(FileHandle&& other) noexcept;
  FileHandle& operator=(FileHandle&& other) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() { Release(); }

  const std::string& path() const { return path_; }
  bool is_open() const { return handle_ != kClosed; }

 protected:
  static constexpr std::intptr_t kClosed = -1;  // also INVALID_HANDLE_VALUE
  FileHandle(std::intptr_t handle, std::string path) : handle_(handle), path_(std::move(path)) {}
  // Closes the handle, if open, ignoring the result (one implementation per system).
  void Release();

  std::intptr_t handle_ = kClosed;  // a file descriptor, or a HANDLE on Windows
  std::string path_;
};

// A file opened read-only; closed when destroyed. Move-only.
class InputFile : public FileHandle {
 public:
  static util::Result<InputFile> Open(const std::string& path);

  // Reads up to buf.size() bytes from the current position; 0 means end of file.
  util::Result<std::size_t> Read(std::span<char> buf);
  // Reads up to buf.size() bytes at `offset` without moving the position; fewer only at the
  // end of the file.
  util::Result<std::size_t> ReadAt(std::span<char> buf, std::uint64_t offset);
  util::Result<std::uint64_t> Size();

 private:
  InputFile(std::intptr_t handle, std::string path) : FileHandle(handle, std::move(path)) {}
};

// A file opened for writing: by Create (created if missing, truncated) or by CreateTemp
// (fs.h). Close() reports the result of closing; destruction closes silently. Move-only.
class OutputFile : public FileHandle {
 public:
  // `mode` is the permission bits for a newly created file (the process umask applies).
  static util::Result<OutputFile> Create(const std::string& path, int mode);

  // Writes all of `data`.
  util::Status Write(std::span<const char> data);
  // Sets the permission bits exactly (no umask; on Windows only the owner-write bit has an
  // effect).
  util::Status SetMode(int mode);
  // Flushes the file's data to disk.
  util::Status Sync();
  util::Status Close();

 private:
  friend util::Result<OutputFile> CreateTemp(const std::string&, std::string_view,
                                             std::string_view);
  OutputFile(std::intptr_t handle, std::string path) : FileHandle(handle, std::move(path)) {}
};

}  // namespace platform
