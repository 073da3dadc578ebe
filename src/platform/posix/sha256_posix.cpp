// SHA-256 on libcrypto's one-algorithm functions, with libcrypto loaded by dlopen on the first
// digest. Linked in, libcrypto ran its CPU probe (several CPUID instructions, which trap to
// the hypervisor on a virtual machine) and mapped its code at every start of `vantrel`,
// module dispatch included, which never hashes. Installs, the only users, load the same
// shared library through libcurl anyway. The one-algorithm functions rather than EVP: EVP
// would also load OpenSSL's providers and configuration file.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <dlfcn.h>
#include <openssl/opensslv.h>
#include <openssl/sha.h>

#include <mutex>
#include <optional>
#include <string>

#include "platform/sha256.h"

namespace platform {
namespace {

// The libcrypto functions used, resolved once.
struct CryptoApi {
  int (*init)(SHA256_CTX*) = nullptr;
  int (*update)(SHA256_CTX*, const void*, size_t) = nullptr;
  int (*final)(unsigned char*, SHA256_CTX*) = nullptr;
};

util::Result<CryptoApi> OpenCrypto() {
  // The name of the major version these headers describe (SHA256_CTX's layout is theirs),
  // then the unversioned one that exists only where the development files are installed.
  void* lib = nullptr;
  std::string reason;
  const std::string versioned = "libcrypto.so." + std::to_string(OPENSSL_SHLIB_VERSION);
  for (const char* name : {versioned.c_str(), "libcrypto.so"}) {
    lib = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (lib != nullptr) break;
    if (reason.empty()) reason = dlerror();
  }
  if (lib == nullptr) return util::Fail("vantrel: cannot load libcrypto: " + reason);
  CryptoApi api;
  api.init = reinterpret_cast<decltype(api.init)>(dlsym(lib, "SHA256_Init"));
  api.update = reinterpret_cast<decltype(api.update)>(dlsym(lib, "SHA256_Update"));
  api.final = reinterpret_cast<decltype(api.final)>(dlsym(lib, "SHA256_Final"));
  if (api.init == nullptr || api.update == nullptr || api.final == nullptr) {
    return util::Fail("vantrel: cannot load libcrypto: SHA-256 functions not found");
  }
  // The library stays loaded for the life of the process.
  return api;
}

util::Result<const CryptoApi*> LoadCrypto() {
  static std::once_flag once;
  static std::optional<util::Result<CryptoApi>> loaded;
  std::call_once(once, [] { loaded.emplace(OpenCrypto()); });
  if (!*loaded) return util::Fail(loaded->error());
  return &**loaded;
}

}  // namespace

struct Sha256::Impl {
  const CryptoApi* api = nullptr;
  SHA256_CTX ctx;
  std::optional<util::Error> loadError;  // libcrypto could not be loaded
  bool failed = false;                   // setup or an update failed; Final() reports it
  bool finished = false;

  Impl() {
    auto loaded = LoadCrypto();
    if (!loaded) {
      loadError = loaded.error();
      failed = true;
      return;
    }
    api = *loaded;
    failed = api->init(&ctx) != 1;
  }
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
  if (impl_->api->update(&impl_->ctx, data, size) != 1) impl_->failed = true;
}

util::Result<Sha256Digest> Sha256::Final() {
  if (impl_ && impl_->loadError) return util::Fail(*impl_->loadError);
  if (!impl_ || impl_->failed || impl_->finished) {
    return util::Fail("sha256: digest unavailable (setup failed or already finished)");
  }
  impl_->finished = true;
  Sha256Digest digest{};
  if (impl_->api->final(digest.data(), &impl_->ctx) != 1) {
    return util::Fail("sha256: finishing the digest failed");
  }
  return digest;
}

}  // namespace platform
