#include "platform/posix/curl_loader.h"

#include <dlfcn.h>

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

util::Result<CurlApi> Open() {
  // The versioned name is the run-time library; the unversioned one exists only where the
  // development files are installed.
  void* lib = nullptr;
  std::string reason;
  for (const char* name : {"libcurl.so.4", "libcurl.so"}) {
    lib = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (lib != nullptr) break;
    if (reason.empty()) reason = dlerror();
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
