/*
 * Resolves the BCrypt functions from the system directory's bcrypt.dll once and hands out a
 * pointer to that table. Open loads the library, resolves each of the seven entry points through
 * FunctionTable and lets Finish report any that failed.
 */
#include "platform/win32/bcrypt_api.h"
#include "platform/win32/system_library.h"

namespace platform::win32 {
namespace {

util::Result<BcryptApi> Open() {
  VT_TRY_ASSIGN(HMODULE lib, LoadSystemLibrary("bcrypt.dll"));
  BcryptApi api;
  FunctionTable table(lib);
  table.Resolve("BCryptGenRandom", api.GenRandom);
  table.Resolve("BCryptOpenAlgorithmProvider", api.OpenAlgorithmProvider);
  table.Resolve("BCryptGetProperty", api.GetProperty);
  table.Resolve("BCryptCreateHash", api.CreateHash);
  table.Resolve("BCryptHashData", api.HashData);
  table.Resolve("BCryptFinishHash", api.FinishHash);
  table.Resolve("BCryptDestroyHash", api.DestroyHash);
  VT_TRY(table.Finish("bcrypt.dll"));
  // The library stays loaded for the life of the process.
  return api;
}

}  // namespace

util::Result<const BcryptApi*> LoadBcrypt() {
  // A function-local static: Open runs on the first call only, and a failed load is kept too, so
  // later calls return the same error without retrying.
  static const util::Result<BcryptApi> loaded = Open();
  if (!loaded) return util::Fail(loaded.error());
  return &*loaded;
}

}  // namespace platform::win32
