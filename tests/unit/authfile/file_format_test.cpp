/*
 * Checks the auth file's on-disk form through SaveTo, Encode, LoadFrom, Save, Load, DefaultPath
 * and APIBase. Saving writes a fixed, indented key order with owner-only permissions and creates
 * missing directories, and loading gives back the same record. Loading accepts keys in any letter
 * case, unknown keys and null values, but any malformed body yields an error with found false and
 * an empty record. The path tests change environment variables through a ScopedEnv member that
 * lives as long as each test.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "authfile/authfile.h"
#include "build_info.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace {

using testsupport::ReadTextFile;
using testsupport::TempDir;
using testsupport::WriteTextFile;

// Dereferences the parse result without checking it, so it is only ever given literal RFC 3339
// text.
util::Time At(std::string_view text) { return *util::ParseRFC3339(text); }

// Masks with 07777 so the file-type bits of st_mode drop out and a regular file compares equal to
// 0600 and a directory to 0700.
unsigned Mode(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// The access token carries <, > and & plus a multi-byte sequence, and the name carries quotes; the
// expiry times keep a +03:00 offset and nanosecond precision that the round trip must preserve.
authfile::AuthFile Sample() {
  authfile::AuthFile f;
  f.TokenType = "Bearer";
  f.AccessToken = "at<1>&\xe2\x80\xa8";
  f.RefreshToken = "rt";
  f.AccessExpiresAt = At("2026-09-11T22:27:15.5+03:00");
  f.RefreshExpiresAt = At("2026-09-12T19:27:15.000000001Z");
  f.Scope = "openid profile";
  f.Profile = {.ID = "u1", .Email = "ada@example.com", .Name = "Ada \"A\" L"};
  // ObtainedAt left unset: written as the zero time.
  return f;
}

constexpr std::string_view kSampleText = R"({
  "token_type": "Bearer",
  "access_token": "at\u003c1\u003e\u0026\u2028",
  "refresh_token": "rt",
  "access_expires_at": "2026-09-11T22:27:15.5+03:00",
  "refresh_expires_at": "2026-09-12T19:27:15.000000001Z",
  "scope": "openid profile",
  "profile": {
    "id": "u1",
    "email": "ada@example.com",
    "name": "Ada \"A\" L"
  },
  "obtained_at": "0001-01-01T00:00:00Z"
})";

// Both missing parent directories are created with 0700, and the file itself with 0600.
TEST(AuthFileFormatTest, SavesExactLayoutOwnerOnly) {
  TempDir tmp;
  const std::string path = tmp.file("new/dir/auth.json");
  auto st = authfile::SaveTo(path, Sample());
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_EQ(ReadTextFile(path), kSampleText);
  EXPECT_EQ(Mode(path), 0600u);
  EXPECT_EQ(Mode(tmp.file("new")), 0700u);
  EXPECT_EQ(Mode(tmp.file("new/dir")), 0700u);
  // Only the file itself: the temporary file was renamed away.
  std::vector<std::string> names;
  // Listing the directory proves no temporary file is left beside auth.json after the rename.
  for (const auto& e : std::filesystem::directory_iterator(tmp.file("new/dir"))) {
    names.push_back(e.path().filename().string());
  }
  EXPECT_THAT(names, testing::ElementsAre("auth.json"));
}

// A default record still writes every key, with empty strings and each zero time as
// 0001-01-01T00:00:00Z.
TEST(AuthFileFormatTest, EmptyRecordWritesEveryKey) {
  auto text = authfile::Encode(authfile::AuthFile{});
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, R"({
  "token_type": "",
  "access_token": "",
  "refresh_token": "",
  "access_expires_at": "0001-01-01T00:00:00Z",
  "refresh_expires_at": "0001-01-01T00:00:00Z",
  "scope": "",
  "profile": {
    "id": "",
    "email": "",
    "name": ""
  },
  "obtained_at": "0001-01-01T00:00:00Z"
})");
}

// A year of 10000 does not fit RFC 3339's four digits, so SaveTo fails; the old content surviving
// shows the failure comes before the file is replaced.
TEST(AuthFileFormatTest, YearOutOfRangeFailsWithoutTouchingFile) {
  TempDir tmp;
  WriteTextFile(tmp.file("auth.json"), "old");
  authfile::AuthFile f = Sample();
  f.ObtainedAt = util::Time::FromCivil({.year = 10000});
  EXPECT_FALSE(authfile::SaveTo(tmp.file("auth.json"), f));
  EXPECT_EQ(ReadTextFile(tmp.file("auth.json")), "old");
}

// Equality alone could hide normalisation to UTC, so the offset (3 * 3600 = 10800 s) and the
// single nanosecond are checked separately.
TEST(AuthFileFormatTest, RoundTripKeepsInstantsAndOffsets) {
  TempDir tmp;
  const std::string path = tmp.file("auth.json");
  ASSERT_TRUE(authfile::SaveTo(path, Sample()));
  auto loaded = authfile::LoadFrom(path);
  ASSERT_FALSE(loaded.error);
  ASSERT_TRUE(loaded.found);
  EXPECT_EQ(loaded.file, Sample());
  EXPECT_EQ(loaded.file.AccessExpiresAt.OffsetSeconds(), 3 * 3600);
  EXPECT_EQ(loaded.file.RefreshExpiresAt.Nanosecond(), 1);
}

// A missing file, even in a missing directory, gives found false with no error.
TEST(AuthFileLoadTest, MissingFileIsNotAnError) {
  TempDir tmp;
  auto loaded = authfile::LoadFrom(tmp.file("absent/auth.json"));
  EXPECT_FALSE(loaded.found);
  EXPECT_FALSE(loaded.error);
}

// Key names match in any letter case, unknown keys and nested values are skipped, null leaves the
// field empty, and a lowercase z is read as UTC.
TEST(AuthFileLoadTest, ReadsTolerantly) {
  TempDir tmp;
  WriteTextFile(tmp.file("auth.json"), R"({
    "ACCESS_TOKEN": "at", "Refresh_Token": "rt", "extra": [1, {"x": null}],
    "access_expires_at": "2030-01-02T03:04:05z", "scope": null,
    "profile": {"EMAIL": "e@x", "unknown": 1}})");
  auto loaded = authfile::LoadFrom(tmp.file("auth.json"));
  ASSERT_FALSE(loaded.error) << loaded.error->message();
  ASSERT_TRUE(loaded.found);
  EXPECT_EQ(loaded.file.AccessToken, "at");
  EXPECT_EQ(loaded.file.RefreshToken, "rt");
  EXPECT_EQ(loaded.file.AccessExpiresAt, At("2030-01-02T03:04:05Z"));
  EXPECT_EQ(loaded.file.Scope, "");
  EXPECT_EQ(loaded.file.Profile.Email, "e@x");
  EXPECT_TRUE(loaded.file.ObtainedAt.IsZero());
}

TEST(AuthFileLoadTest, EmptyObjectIsFoundAndEmpty) {
  TempDir tmp;
  WriteTextFile(tmp.file("auth.json"), "{}");
  auto loaded = authfile::LoadFrom(tmp.file("auth.json"));
  EXPECT_FALSE(loaded.error);
  EXPECT_TRUE(loaded.found);
  EXPECT_EQ(loaded.file, authfile::AuthFile{});
  // The expiry is the zero time, which lies in the past, so the token is not valid even with no
  // margin.
  EXPECT_FALSE(loaded.file.AccessValid(std::chrono::seconds(0)));
}

// Each body is malformed: bad JSON, an empty file, a non-object, a wrong value type, an unparsable
// time, a numeric time and a non-object profile. All give an error with found false and an empty
// record, never a partial one.
TEST(AuthFileLoadTest, DamagedFilesAreErrorsAndNotFound) {
  const char* bodies[] = {
      "{not json",
      "",
      "[]",
      R"({"access_token": 5})",
      R"({"access_expires_at": "yesterday"})",
      R"({"access_expires_at": 1700000000})",
      R"({"profile": "ada"})",
  };
  TempDir tmp;
  for (const char* body : bodies) {
    WriteTextFile(tmp.file("auth.json"), body);
    auto loaded = authfile::LoadFrom(tmp.file("auth.json"));
    EXPECT_TRUE(loaded.error) << body;
    EXPECT_FALSE(loaded.found) << body;
    EXPECT_EQ(loaded.file, authfile::AuthFile{}) << body;
  }
}

TEST(AuthFileLoadTest, UnreadableFileIsAnError) {
  TempDir tmp;
  std::filesystem::create_directory(tmp.file("auth.json"));
  auto loaded = authfile::LoadFrom(tmp.file("auth.json"));
  ASSERT_TRUE(loaded.error);
  // A directory at the path can be opened but not read; the message names the path.
  EXPECT_EQ(loaded.error->message(), "read " + tmp.file("auth.json") + ": is a directory");
  EXPECT_FALSE(loaded.found);
}

class AuthFilePathTest : public testing::Test {
 protected:
  testsupport::ScopedEnv env_;
};

// VANTREL_AUTH_FILE wins and is used verbatim. Otherwise a non-empty absolute XDG_CONFIG_HOME is
// used with its trailing slash trimmed, so /cfg/ gives /cfg/vantrel/auth.json. Otherwise
// HOME/.config is used.
TEST_F(AuthFilePathTest, DefaultPathFollowsVariables) {
  env_.Set("HOME", "/home/ada").Unset("XDG_CONFIG_HOME").Unset("VANTREL_AUTH_FILE");
  EXPECT_EQ(*authfile::DefaultPath(), "/home/ada/.config/vantrel/auth.json");
  env_.Set("XDG_CONFIG_HOME", "");
  EXPECT_EQ(*authfile::DefaultPath(), "/home/ada/.config/vantrel/auth.json");
  env_.Set("XDG_CONFIG_HOME", "/cfg/");
  EXPECT_EQ(*authfile::DefaultPath(), "/cfg/vantrel/auth.json");
  // A relative value is ignored, as by config::Dir.
  env_.Set("XDG_CONFIG_HOME", "rel/cfg");
  EXPECT_EQ(*authfile::DefaultPath(), "/home/ada/.config/vantrel/auth.json");
  // Taken exactly as given, without cleaning.
  env_.Set("VANTREL_AUTH_FILE", "rel//a.json");
  EXPECT_EQ(*authfile::DefaultPath(), "rel//a.json");
}

TEST_F(AuthFilePathTest, SaveAndLoadUseAuthFileVariable) {
  TempDir tmp;
  env_.Set("VANTREL_AUTH_FILE", tmp.file("missing/dir/a.json"));
  auto loaded = authfile::Load();
  EXPECT_FALSE(loaded.found);
  EXPECT_FALSE(loaded.error);
  ASSERT_TRUE(authfile::Save(Sample()));
  EXPECT_EQ(Mode(tmp.file("missing")), 0700u);
  EXPECT_EQ(Mode(tmp.file("missing/dir/a.json")), 0600u);
  loaded = authfile::Load();
  EXPECT_TRUE(loaded.found);
  EXPECT_EQ(loaded.file, Sample());
}

// Trailing slashes are trimmed; a value that is empty or becomes empty ("/") falls back to the
// built-in origin.
TEST_F(AuthFilePathTest, APIBaseTrimsSlashesAndFallsBack) {
  const std::string builtin = build_info::kApiOrigin;
  struct Case {
    const char* value;
    std::string want;
  } cases[] = {
      {"http://127.0.0.1:9/", "http://127.0.0.1:9"},
      {"http://h/base//", "http://h/base"},
      {"http://h", "http://h"},
      {"", builtin},
      {"/", builtin},
  };
  for (const Case& c : cases) {
    env_.Set("VANTREL_API_URL", c.value);
    EXPECT_EQ(authfile::APIBase(), c.want) << c.value;
  }
  env_.Set("VANTREL_API_URL", "http://h/");
  // The endpoint is the trimmed base plus the fixed token path, so no double slash appears.
  EXPECT_EQ(authfile::TokenEndpoint(), "http://h/id/auth/oauth/token");
}

}  // namespace
