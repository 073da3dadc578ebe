#include "platform/env.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <cstdlib>
#endif

namespace {

// Sets or removes a variable in the process environment with the system's own call, so that
// the value arrives exactly as given (on Windows through the wide-character interface: the
// C library's narrow calls would pass it through the ANSI code page).
class ProcessVariable {
 public:
  ProcessVariable(const char* name, const char* utf8_value) : name_(name) { set(utf8_value); }
  ~ProcessVariable() { set(nullptr); }
  ProcessVariable(const ProcessVariable&) = delete;
  ProcessVariable& operator=(const ProcessVariable&) = delete;

 private:
  void set(const char* value) {
#ifdef _WIN32
    auto wide = [](const char* s) {
      std::wstring out(static_cast<size_t>(MultiByteToWideChar(CP_UTF8, 0, s, -1, nullptr, 0)),
                       L'\0');
      MultiByteToWideChar(CP_UTF8, 0, s, -1, out.data(), static_cast<int>(out.size()));
      return out;
    };
    SetEnvironmentVariableW(wide(name_).c_str(), value ? wide(value).c_str() : nullptr);
#else
    if (value) {
      setenv(name_, value, 1);
    } else {
      unsetenv(name_);
    }
#endif
  }
  const char* name_;
};

TEST(EnvTest, UnsetAndEmptyAreDifferent) {
  EXPECT_EQ(platform::Getenv("VANTREL_ENV_TEST_NEVER_SET"), std::nullopt);
  EXPECT_EQ(platform::GetenvOr("VANTREL_ENV_TEST_NEVER_SET", "fallback"), "fallback");
  ProcessVariable empty("VANTREL_ENV_TEST_EMPTY", "");
  EXPECT_EQ(platform::Getenv("VANTREL_ENV_TEST_EMPTY"), std::optional<std::string>(""));
}

TEST(EnvTest, ValuesArriveAsUtf8) {
  const std::string value =
      "Zoë ✓ 日本 \xF0\x9F\x98\x80";        // Latin-1, BMP and a surrogate pair on Windows
  const std::string long_value(5000, 'x');  // beyond any first guess of a buffer size
  ProcessVariable text("VANTREL_ENV_TEST_TEXT", value.c_str());
  ProcessVariable big("VANTREL_ENV_TEST_LONG", long_value.c_str());
  EXPECT_EQ(platform::Getenv("VANTREL_ENV_TEST_TEXT"), std::optional<std::string>(value));
  EXPECT_EQ(platform::Getenv("VANTREL_ENV_TEST_LONG"), std::optional<std::string>(long_value));
  EXPECT_THAT(platform::Environ(), testing::Contains("VANTREL_ENV_TEST_TEXT=" + value));
}

TEST(EnvTest, HomeAndTemporaryDirectoriesExist) {
  auto home = platform::HomeDir();
  ASSERT_TRUE(home) << home.error().message();
  EXPECT_FALSE(home->empty());
  const std::string tmp = platform::TempDir();
  ASSERT_FALSE(tmp.empty());
  EXPECT_NE(tmp.back(), '\\') << "no trailing separator";
}

}  // namespace
