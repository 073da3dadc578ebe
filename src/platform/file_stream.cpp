/*
 * Moving a FileHandle leaves the source at kClosed, so its destructor closes nothing; assignment
 * releases the target's own handle first.
 */
#include "platform/file_stream.h"

namespace platform {

FileHandle::FileHandle(FileHandle&& other) noexcept
    : handle_(std::exchange(other.handle_, kClosed)), path_(std::move(other.path_)) {}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    Release();
    handle_ = std::exchange(other.handle_, kClosed);
    path_ = std::move(other.path_);
  }
  return *this;
}

}  // namespace platform
