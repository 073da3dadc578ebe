// SHA-256 on libcrypto's one-algorithm functions (libcrypto is linked statically). The EVP
// interface would pull most of libcrypto's provider machinery into the executable, whose
// relocations every start of `vantrel` pays for, dispatch included; SHA256_* pulls in only
// the digest and its CPU-specific code.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

#include "platform/sha256.h"

namespace platform {

struct Sha256::Impl {
  SHA256_CTX ctx;
  bool failed = false;  // setup or an update failed; Final() reports it
  bool finished = false;

  Impl() { failed = SHA256_Init(&ctx) != 1; }
};

Sha256::Sha256() : impl_(std::make_unique<Impl>()) {}
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::Update(const void* data, std::size_t size) {
  if (!impl_ || impl_->failed || impl_->finished) {
    if (impl_) impl_->failed = true;
    return;
  }
  if (size == 0) return;
  if (SHA256_Update(&impl_->ctx, data, size) != 1) impl_->failed = true;
}

util::Result<Sha256Digest> Sha256::Final() {
  if (!impl_ || impl_->failed || impl_->finished) {
    return util::Fail("sha256: digest unavailable (setup failed or already finished)");
  }
  impl_->finished = true;
  Sha256Digest digest{};
  if (SHA256_Final(digest.data(), &impl_->ctx) != 1) {
    return util::Fail("sha256: finishing the digest failed");
  }
  return digest;
}

}  // namespace platform
