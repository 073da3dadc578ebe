// BCrypt, loaded from the system directory on the first digest or random bytes, so that runs
// which need neither (module dispatch, `version`) never map the library.
#pragma once

#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>

#include "util/error.h"

namespace platform::win32 {

// The BCrypt functions the program uses, resolved once.
struct BcryptApi {
  decltype(&::BCryptGenRandom) GenRandom = nullptr;
  decltype(&::BCryptOpenAlgorithmProvider) OpenAlgorithmProvider = nullptr;
  decltype(&::BCryptGetProperty) GetProperty = nullptr;
  decltype(&::BCryptCreateHash) CreateHash = nullptr;
  decltype(&::BCryptHashData) HashData = nullptr;
  decltype(&::BCryptFinishHash) FinishHash = nullptr;
  decltype(&::BCryptDestroyHash) DestroyHash = nullptr;
};

// The loaded library; the same result on every call. Fails with
// "cannot load bcrypt.dll: <reason>".
util::Result<const BcryptApi*> LoadBcrypt();

}  // namespace platform::win32
