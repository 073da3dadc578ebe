// SHA-256 on BCrypt, the system's hashing service: nothing to ship with the executable.
#include <climits>
#include <vector>

#include "platform/sha256.h"
#include "platform/win32/bcrypt_api.h"

namespace platform {
namespace {

// The algorithm provider is opened once per process and kept; opening it is the expensive
// step, and every hasher may share it across threads. Null when BCrypt is unavailable.
BCRYPT_ALG_HANDLE sha256Provider(const win32::BcryptApi* bcrypt) {
  static const BCRYPT_ALG_HANDLE provider = [bcrypt] {
    BCRYPT_ALG_HANDLE h = nullptr;
    if (bcrypt == nullptr ||
        !BCRYPT_SUCCESS(bcrypt->OpenAlgorithmProvider(&h, BCRYPT_SHA256_ALGORITHM, nullptr, 0)))
      return BCRYPT_ALG_HANDLE{};
    return h;
  }();
  return provider;
}

}  // namespace

struct Sha256::Impl {
  const win32::BcryptApi* bcrypt = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  std::vector<UCHAR> object;  // the hash object's memory, which BCrypt asks the caller for
  bool failed = false;        // setup or an update failed; Final() reports it
  bool finished = false;

  Impl() {
    if (auto loaded = win32::LoadBcrypt()) bcrypt = *loaded;
    BCRYPT_ALG_HANDLE provider = sha256Provider(bcrypt);
    DWORD objectSize = 0;
    ULONG got = 0;
    if (provider == nullptr ||
        !BCRYPT_SUCCESS(bcrypt->GetProperty(provider, BCRYPT_OBJECT_LENGTH,
                                            reinterpret_cast<PUCHAR>(&objectSize),
                                            sizeof objectSize, &got, 0))) {
      failed = true;
      return;
    }
    object.resize(objectSize);
    failed = !BCRYPT_SUCCESS(
        bcrypt->CreateHash(provider, &hash, object.data(), objectSize, nullptr, 0, 0));
  }
  ~Impl() {
    if (hash != nullptr) bcrypt->DestroyHash(hash);
  }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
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
  auto* bytes = static_cast<PUCHAR>(const_cast<void*>(data));  // BCrypt only reads the input
  while (size > 0) {
    const ULONG chunk = size > ULONG_MAX ? ULONG_MAX : static_cast<ULONG>(size);
    if (!BCRYPT_SUCCESS(impl_->bcrypt->HashData(impl_->hash, bytes, chunk, 0))) {
      impl_->failed = true;
      return;
    }
    bytes += chunk;
    size -= chunk;
  }
}

util::Result<Sha256Digest> Sha256::Final() {
  if (!impl_ || impl_->failed || impl_->finished) {
    return util::Fail("sha256: digest unavailable (setup failed or already finished)");
  }
  impl_->finished = true;
  Sha256Digest digest{};
  if (!BCRYPT_SUCCESS(impl_->bcrypt->FinishHash(impl_->hash, digest.data(),
                                                static_cast<ULONG>(digest.size()), 0))) {
    return util::Fail("sha256: finishing the digest failed");
  }
  return digest;
}

}  // namespace platform
