#include "installer/installed.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace installer {
namespace {

class InstalledFile : public ::testing::Test {
 protected:
  InstalledFile() { env_.Set("XDG_CONFIG_HOME", home_.path()); }
  std::string path() const { return home_.file("vantrel/installed.json"); }

  testsupport::TempDir home_;
  testsupport::ScopedEnv env_;
};

// The offset does not move the instant: plovo's 3600 still writes the same Z clock time as the
// others.
util::Time at(int64_t unix, int32_t nanos, int32_t offset = 0) {
  return util::Time::FromUnix(unix, nanos, offset);
}

TEST_F(InstalledFile, WritesTheExactLayout) {
  Installed record;
  // Inserted out of order: the file lists names byte-wise (upper case before lower case).
  record.Modules["zeta"] = {"2.0.0", "", "", at(1767225600, 0)};
  record.Modules["plovo"] = {"1.2.0", "https://x.test/m.json?a=1&b=<2>", "https://git.test/plovo",
                             at(1767225600, 123450000, 3600)};
  record.Modules["Alpha"] = {"0.1.0", "https://x.test/a.json", "", at(1767225600, 1)};
  ASSERT_TRUE(saveInstalled(record));

  const std::string want =
      "{\n"
      "  \"modules\": {\n"
      "    \"Alpha\": {\n"
      "      \"version\": \"0.1.0\",\n"
      "      \"manifest\": \"https://x.test/a.json\",\n"
      "      \"installed_at\": \"2026-01-01T00:00:00.000000001Z\"\n"
      "    },\n"
      "    \"plovo\": {\n"
      "      \"version\": \"1.2.0\",\n"
      "      \"manifest\": \"https://x.test/m.json?a=1\\u0026b=\\u003c2\\u003e\",\n"
      "      \"repo\": \"https://git.test/plovo\",\n"
      "      \"installed_at\": \"2026-01-01T00:00:00.12345Z\"\n"
      "    },\n"
      "    \"zeta\": {\n"
      "      \"version\": \"2.0.0\",\n"
      "      \"installed_at\": \"2026-01-01T00:00:00Z\"\n"
      "    }\n"
      "  }\n"
      "}";
  EXPECT_EQ(testsupport::ReadTextFile(path()), want);

  struct stat st {};
  ASSERT_EQ(::stat(path().c_str(), &st), 0);
  // The record is written with mode 0644, whatever its contents.
  EXPECT_EQ(st.st_mode & 0777, 0644u);

  auto back = LoadInstalled();
  ASSERT_TRUE(back) << back.error().message();
  ASSERT_EQ(back->Modules.size(), 3u);
  EXPECT_EQ(back->Modules["plovo"].Manifest, "https://x.test/m.json?a=1&b=<2>");
  EXPECT_EQ(back->Modules["plovo"].Repo, "https://git.test/plovo");
  // Read back with offset 0, the time still equals the instant that was written with offset 3600.
  EXPECT_EQ(back->Modules["plovo"].InstalledAt, at(1767225600, 123450000));
}

TEST_F(InstalledFile, EmptyRecordIsAnEmptyModulesObject) {
  ASSERT_TRUE(saveInstalled(Installed{}));
  // An empty record still writes the modules key, as an empty object.
  EXPECT_EQ(testsupport::ReadTextFile(path()), "{\n  \"modules\": {}\n}");
}

TEST_F(InstalledFile, ReadsMissingNullAndTolerantDocuments) {
  auto missing = LoadInstalled();
  ASSERT_TRUE(missing) << missing.error().message();
  EXPECT_TRUE(missing->Modules.empty());

  testsupport::WriteTextFile(path(), R"({"modules": null})");
  auto null_modules = LoadInstalled();
  ASSERT_TRUE(null_modules);
  EXPECT_TRUE(null_modules->Modules.empty());

  testsupport::WriteTextFile(path(), R"({"MODULES": {"plovo": {"Version": "1.0.0", "extra": [1],
      "installed_at": "2026-03-04T05:06:07+02:00"}}, "other": true})");
  auto tolerant = LoadInstalled();
  ASSERT_TRUE(tolerant) << tolerant.error().message();
  EXPECT_EQ(tolerant->Modules["plovo"].Version, "1.0.0");
  // The +02:00 offset is folded into the instant, so the value equals a Unix time with no offset.
  EXPECT_EQ(tolerant->Modules["plovo"].InstalledAt, at(1772593567, 0));
}

TEST_F(InstalledFile, ReportsUnreadableDocuments) {
  // Each fails a different way: not JSON, modules as an array, a numeric version, and an
  // unparsable time.
  for (const char* bad : {"not json", R"({"modules": []})", R"({"modules": {"p": {"version": 3}}})",
                          R"({"modules": {"p": {"installed_at": "yesterday"}}})"}) {
    testsupport::WriteTextFile(path(), bad);
    EXPECT_FALSE(LoadInstalled()) << bad;
  }
}

}  // namespace
}  // namespace installer
