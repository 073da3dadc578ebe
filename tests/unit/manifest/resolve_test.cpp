/*
 * Builds a small manifest and checks that Resolve chooses the requested version, or latest when
 * none is requested, then the windows_amd64 artifact, with the exact message for each way it can
 * fail. Parse is checked for reading loosely spelled fields and for rejecting wrong types.
 */
#include <gtest/gtest.h>

#include "manifest/manifest.h"

namespace manifest {
namespace {

// Only 1.4.0 and 2.0.0 have a windows_amd64 artifact; 3.0.0 has only linux_amd64, and V1.4.0 has
// none.
Manifest sample(std::string latest) {
  Manifest m;
  m.Name = "plovo";
  m.Latest = std::move(latest);
  m.Versions["1.4.0"].Artifacts["windows_amd64"] = {"https://x.test/1.4.0.zip", "ab", 10};
  m.Versions["V1.4.0"];  // a key that only an exact request reaches
  m.Versions["2.0.0"].Artifacts["windows_amd64"] = {"https://x.test/2.0.0.tar.gz", "cd", 20};
  m.Versions["3.0.0"].Artifacts["linux_amd64"] = {"https://x.test/3.0.0.tar.gz", "ef", 30};
  return m;
}

struct ResolveCase {
  std::string latest;
  std::string requested;
  std::string wantVersion;  // empty: an error is expected
  std::string wantError;
};

TEST(Resolve, ChoosesTheVersionAndThisPlatformsArtifact) {
  // Traces: "v1.4.0" loses one lower-case v and finds 1.4.0; "vv1.4.0" loses only one, so v1.4.0
  // is not found; "V1.4.0" matches its key exactly but has no artifact. An empty latest reports no
  // versions even for "v". A latest of "v2.0.0" is not stripped, and " 1.4.0" is not trimmed.
  const ResolveCase cases[] = {
      {"1.4.0", "", "1.4.0", ""},
      {"1.4.0", "v1.4.0", "1.4.0", ""},
      {"1.4.0", "2.0.0", "2.0.0", ""},
      {"1.4.0", "V1.4.0", "",
       "vantrel: no artifact for this platform (windows_amd64) in plovo V1.4.0"},
      {"1.4.0", "vv1.4.0", "", "vantrel: version v1.4.0 not found in manifest for plovo"},
      {"1.4.0", " 1.4.0", "", "vantrel: version  1.4.0 not found in manifest for plovo"},
      {"", "", "", "vantrel: manifest for plovo has no versions"},
      {"", "v", "", "vantrel: manifest for plovo has no versions"},
      {"v2.0.0", "", "", "vantrel: version v2.0.0 not found in manifest for plovo"},
      {"1.4.0", "9.9.9", "", "vantrel: version 9.9.9 not found in manifest for plovo"},
      {"3.0.0", "", "", "vantrel: no artifact for this platform (windows_amd64) in plovo 3.0.0"},
  };
  for (const auto& c : cases) {
    // The artifact key is built from the OS and the architecture, windows and amd64 giving
    // windows_amd64, as the error messages show.
    auto got = sample(c.latest).Resolve(c.requested, "windows", "amd64");
    if (c.wantVersion.empty()) {
      ASSERT_FALSE(got) << c.requested;
      EXPECT_EQ(got.error().message(), c.wantError);
    } else {
      ASSERT_TRUE(got) << c.requested << ": " << got.error().message();
      EXPECT_EQ(got->Version, c.wantVersion);
      // A fresh sample is built to look up the expected URL, because operator[] on Versions would
      // insert missing keys.
      EXPECT_EQ(got->Artifact.URL,
                sample("").Versions[c.wantVersion].Artifacts["windows_amd64"].URL);
    }
  }
}

TEST(Parse, ReadsTolerantly) {
  // SCHEMA, Latest and URL are read despite their capitals, and the unknown nested field is
  // ignored.
  auto m = Parse(R"({
    "SCHEMA": 1, "name": "plovo", "Latest": "1.2.0", "unknown": {"deep": [1, 2]},
    "versions": {"1.2.0": {"released_at": "2026-01-01", "requires_core": "0.4.0",
      "artifacts": {"windows_amd64": {"URL": "https://x.test/p.zip", "sha256": "AB", "size": 42}}}}
  })");
  ASSERT_TRUE(m) << m.error().message();
  EXPECT_EQ(m->Schema, 1);
  EXPECT_EQ(m->Latest, "1.2.0");
  const Version& v = m->Versions.at("1.2.0");
  EXPECT_EQ(v.RequiresCore, "0.4.0");
  EXPECT_EQ(v.ReleasedAt, "2026-01-01");
  EXPECT_EQ(v.Artifacts.at("windows_amd64").URL, "https://x.test/p.zip");
  EXPECT_EQ(v.Artifacts.at("windows_amd64").Size, 42);

  // Each bad input is either not JSON or has a field of the wrong type: latest as a number,
  // versions as an array, size as a string.
  for (const char* bad : {"<html></html>", R"({"latest": 1})", R"({"versions": []})",
                          R"({"versions": {"1": {"artifacts": {"w": {"size": "big"}}}}})"}) {
    EXPECT_FALSE(Parse(bad)) << bad;
  }
}

}  // namespace
}  // namespace manifest
