// Decompresses a gzip stream on the fly. Several members one after another form one stream
// (as `cat a.gz b.gz` makes); bytes after the last member that do not begin another member
// are ignored, as gzip itself does. A stream that ends inside a member is an error.
#pragma once

#include <memory>

#include "archive/byte_source.h"

namespace archive {

class GzipSource final : public ByteSource {
 public:
  // Reads the start of `compressed` and fails unless it is a gzip stream. `compressed` must
  // outlive the result.
  static util::Result<std::unique_ptr<GzipSource>> Open(ByteSource& compressed);
  ~GzipSource() override;

  util::Result<std::size_t> Read(std::span<char> buf) override;

  struct State;

 private:
  explicit GzipSource(std::unique_ptr<State> state);
  util::Status fillInput(std::size_t atLeast);
  util::Status startNextMember();
  std::unique_ptr<State> state_;
};

}  // namespace archive
