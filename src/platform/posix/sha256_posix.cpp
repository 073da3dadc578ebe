// SHA-256 on OpenSSL's EVP digest interface (libcrypto is linked statically).
#include <openssl/evp.h>

#include "platform/sha256.h"

namespace platform {

struct Sha256::Impl {
  EVP_MD_CTX* ctx = nullptr;
  bool failed = false;  // setup or an update failed; Final() reports it
  bool finished = false;

  Impl() {
    ctx = EVP_MD_CTX_new();
    failed = ctx == nullptr || EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) != 1;
  }
  ~Impl() { EVP_MD_CTX_free(ctx); }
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
  if (EVP_DigestUpdate(impl_->ctx, data, size) != 1) impl_->failed = true;
}

util::Result<Sha256Digest> Sha256::Final() {
  if (!impl_ || impl_->failed || impl_->finished) {
    return util::Fail("sha256: digest unavailable (setup failed or already finished)");
  }
  impl_->finished = true;
  Sha256Digest digest{};
  unsigned int len = 0;
  if (EVP_DigestFinal_ex(impl_->ctx, digest.data(), &len) != 1 || len != digest.size()) {
    return util::Fail("sha256: finishing the digest failed");
  }
  return digest;
}

}  // namespace platform
