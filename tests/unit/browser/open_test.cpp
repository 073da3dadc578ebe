// browser::Open: the URL reaches the browser as one argument, untouched by any shell.
// On POSIX the browser is the program named by BROWSER. On Windows the URL goes to rundll32's
// URL handler whatever BROWSER says; under Wine that hands it to the Unix programs listed in
// the prefix's WineBrowser setting, which the test points at its stand-in browser for the
// while.
#ifdef _WIN32
#include <windows.h>
#endif

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "browser/browser.h"
#include "support/scoped_env.h"
#include "support/target.h"
#include "support/temp_dir.h"

namespace browser {
namespace {

#ifdef _WIN32
// Under Wine, the Unix path of an existing Windows path; nothing elsewhere.
std::optional<std::string> UnixPath(const std::string& windowsPath) {
  using ToUnix = char*(CDECL*)(const wchar_t*);
  auto toUnix = reinterpret_cast<ToUnix>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (toUnix == nullptr) return std::nullopt;
  const std::wstring wide(windowsPath.begin(), windowsPath.end());  // ASCII temporary paths
  char* unix = toUnix(wide.c_str());
  if (unix == nullptr) return std::nullopt;
  std::string out(unix);
  HeapFree(GetProcessHeap(), 0, unix);
  return out;
}

// Makes the Unix program `browser` the Wine prefix's browser for the object's lifetime, then
// puts the previous setting back.
class WineBrowserSetting {
 public:
  explicit WineBrowserSetting(const std::string& browser) {
    wchar_t value[4096] = {};
    DWORD size = sizeof value;
    if (RegGetValueW(HKEY_CURRENT_USER, kKey, kName, RRF_RT_REG_SZ, nullptr, value, &size) ==
        ERROR_SUCCESS) {
      old_ = value;
    }
    Write(std::wstring(browser.begin(), browser.end()));
  }
  ~WineBrowserSetting() {
    if (old_) {
      Write(*old_);
    } else {
      RegDeleteKeyValueW(HKEY_CURRENT_USER, kKey, kName);
    }
  }
  WineBrowserSetting(const WineBrowserSetting&) = delete;
  WineBrowserSetting& operator=(const WineBrowserSetting&) = delete;

 private:
  static constexpr const wchar_t* kKey = L"Software\\Wine\\WineBrowser";
  static constexpr const wchar_t* kName = L"Browsers";
  static void Write(const std::wstring& value) {
    RegSetKeyValueW(HKEY_CURRENT_USER, kKey, kName, REG_SZ, value.c_str(),
                    static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  }
  std::optional<std::wstring> old_;
};
#endif

// A stand-in browser in `dir` that writes its argument count and arguments, one per line, to
// `dir`/args. Returns its path as the program that starts it names it.
std::string RecordingBrowser(const testsupport::TempDir& dir) {
  std::string unixDir = dir.path();
  // Wine starts its browser as a Unix program, and marks the files it creates as Unix
  // executables only when they are named like a program: hence the Unix path and the name.
  std::string name = "record-browser";
#ifdef _WIN32
  unixDir = UnixPath(dir.path()).value_or(dir.path());
  name += ".exe";
#endif
  const std::string record = unixDir + "/args";
  testsupport::WriteTextFile(dir.file(name), "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"" +
                                                 record + ".tmp\" && mv \"" + record + ".tmp\" \"" +
                                                 record + "\"\n");
  std::filesystem::permissions(dir.file(name), std::filesystem::perms::owner_all);
  return unixDir + "/" + name;
}

TEST(OpenTest, HandsTheURLToTheBrowserProgramAsOneArgument) {
  testsupport::TempDir dir;
  testsupport::ScopedEnv env;
  const std::string browser = RecordingBrowser(dir);
#ifdef _WIN32
  if (!UnixPath("C:\\")) GTEST_SKIP() << "not under Wine: the URL would open the system's browser";
  WineBrowserSetting setting(browser);
  // Not read on Windows: a program that does not exist changes nothing.
  env.Set("BROWSER", "/nonexistent/browser");
#else
  env.Set("BROWSER", browser);
#endif
  const std::string url = "https://web.example/cli?port=1&state=a b;$(touch pwned)`id`&x='\"";
  ASSERT_TRUE(Open(url));

  const std::string record = dir.file("args");
  for (int i = 0; i < 200 && !std::filesystem::exists(record); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::string arrived = url;
#ifdef _WIN32
  // Wine's URL handler escapes what a URL cannot hold (space, backquote, double quote) on the
  // way, as a browser would; the URL is still one argument, otherwise unchanged.
  arrived = "https://web.example/cli?port=1&state=a%20b;$(touch%20pwned)%60id%60&x='%22";
#endif
  EXPECT_EQ(testsupport::ReadTextFile(record), "1\n" + arrived + "\n");
  EXPECT_FALSE(std::filesystem::exists("pwned"));
}

TEST(OpenTest, ReportsABrowserThatCannotBeStarted) {
  VT_SKIP_ON_TARGET(
      "BROWSER names the browser only where there is no rundll32; the target "
      "always opens URLs with rundll32 (HandsTheURLToTheBrowserProgramAsOneArgument "
      "follows that road)");
  testsupport::ScopedEnv env;
  env.Set("BROWSER", "/nonexistent/browser");
  EXPECT_FALSE(Open("https://web.example/"));
}

}  // namespace
}  // namespace browser
