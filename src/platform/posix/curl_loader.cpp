#include "platform/posix/curl_loader.h"

#include <dlfcn.h>

#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>

namespace platform::http {
namespace {

template <class Fn>
bool Resolve(void* lib, const char* name, Fn*& out, std::string& missing) {
  out = reinterpret_cast<Fn*>(dlsym(lib, name));
  if (out == nullptr && missing.empty()) missing = name;
  return out != nullptr;
}

// Some libcurl builds pull in GnuTLS only through librtmp, for a protocol the client never
// enables, and GnuTLS initialises itself (PKCS#11 modules, system priorities, its own
// tables) from a library constructor the moment it is loaded: about 0.9 MB of resident
// memory for nothing. GnuTLS skips that implicit start while GNUTLS_NO_IMPLICIT_INIT is set;
// code that does use it calls gnutls_global_init itself. The variable is set only around
// the dlopen and only when the user has not set it, so modules never inherit it.
class SkipGnutlsImplicitInit {
 public:
  SkipGnutlsImplicitInit() : set_(std::getenv(kName) == nullptr && ::setenv(kName, "1", 0) == 0) {}
  ~SkipGnutlsImplicitInit() {
    if (set_) ::unsetenv(kName);
  }
  SkipGnutlsImplicitInit(const SkipGnutlsImplicitInit&) = delete;
  SkipGnutlsImplicitInit& operator=(const SkipGnutlsImplicitInit&) = delete;

 private:
  static constexpr const char* kName = "GNUTLS_NO_IMPLICIT_INIT";
  bool set_;
};

util::Result<CurlApi> Open() {
  // The versioned name is the run-time library; the unversioned one exists only where the
  // development files are installed.
  void* lib = nullptr;
  std::string reason;
  {
    SkipGnutlsImplicitInit skip;
    for (const char* name : {"libcurl.so.4", "libcurl.so"}) {
      lib = dlopen(name, RTLD_NOW | RTLD_LOCAL);
      if (lib != nullptr) break;
      if (reason.empty()) reason = dlerror();
    }
  }
  if (lib == nullptr) return util::Fail("vantrel: cannot load libcurl: " + reason);

  CurlApi api{};
  CURLcode (*global_init)(long) = nullptr;
  std::string missing;
  Resolve(lib, "curl_global_init", global_init, missing);
  Resolve(lib, "curl_easy_init", api.easy_init, missing);
  Resolve(lib, "curl_easy_setopt", api.easy_setopt, missing);
  Resolve(lib, "curl_easy_perform", api.easy_perform, missing);
  Resolve(lib, "curl_easy_getinfo", api.easy_getinfo, missing);
  Resolve(lib, "curl_easy_cleanup", api.easy_cleanup, missing);
  Resolve(lib, "curl_easy_reset", api.easy_reset, missing);
  Resolve(lib, "curl_easy_strerror", api.easy_strerror, missing);
  Resolve(lib, "curl_slist_append", api.slist_append, missing);
  Resolve(lib, "curl_slist_free_all", api.slist_free_all, missing);
  Resolve(lib, "curl_url", api.url, missing);
  Resolve(lib, "curl_url_set", api.url_set, missing);
  Resolve(lib, "curl_url_get", api.url_get, missing);
  Resolve(lib, "curl_url_cleanup", api.url_cleanup, missing);
  Resolve(lib, "curl_free", api.free, missing);
  if (!missing.empty()) {
    return util::Fail("vantrel: cannot load libcurl: symbol " + missing + " not found");
  }
  if (CURLcode rc = global_init(CURL_GLOBAL_DEFAULT); rc != CURLE_OK) {
    return util::Fail("vantrel: cannot load libcurl: initialisation failed (" +
                      std::string(api.easy_strerror(rc)) + ")");
  }
  // The library stays loaded for the life of the process.
  return api;
}

}  // namespace

util::Result<const CurlApi*> LoadCurl() {
  static std::once_flag once;
  static std::optional<util::Result<CurlApi>> loaded;
  std::call_once(once, [] { loaded.emplace(Open()); });
  if (!*loaded) return util::Fail(loaded->error());
  return &**loaded;
}

}  // namespace platform::http
