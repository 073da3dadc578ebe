// Find and Discover over a managed bin directory and PATH directories made for each test.
// (The launcher directory is the test binary's own here; the end-to-end tests cover it.)
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "dispatch/dispatch.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using dispatch::Discovered;

class DispatchDiscovery : public ::testing::Test {
 protected:
  DispatchDiscovery() {
    env_.Set("XDG_CONFIG_HOME", tmp_.file("config")).Set("VANTREL_TOKEN", "");
    fs::create_directories(bin_);
    fs::create_directories(path1_);
    fs::create_directories(path2_);
    fs::create_directories(cwd_);
    oldCwd_ = fs::current_path();
    fs::current_path(cwd_);
  }
  ~DispatchDiscovery() override { fs::current_path(oldCwd_); }

  // A file with its run bit set (a directory when the name ends in "/").
  static std::string Put(const std::string& dir, const std::string& name) {
    std::string path = dir + "/" + name;
    if (name.ends_with("/")) {
      fs::create_directories(path);
      return path.substr(0, path.size() - 1);
    }
    testsupport::WriteTextFile(path, "#!/bin/sh\n");
    chmod(path.c_str(), 0755);
    return path;
  }

  void SetPath(const std::string& value) { env_.Set("PATH", value); }

  testsupport::TempDir tmp_;
  testsupport::ScopedEnv env_;
  std::string bin_ = tmp_.file("config/vantrel/bin");
  std::string path1_ = tmp_.file("p1");
  std::string path2_ = tmp_.file("p2");
  std::string cwd_ = tmp_.file("cwd");
  fs::path oldCwd_;
};

TEST_F(DispatchDiscovery, FindPrefersTheManagedBinDirThenPath) {
  Put(bin_, "vantrel-plovo.exe");
  Put(path1_, "vantrel-plovo.exe");
  Put(path1_, "vantrel-skelva.exe");
  Put(path2_, "vantrel-skelva.exe");
  Put(bin_, "vantrel-dir.exe/");  // a directory is never a module
  Put(path2_, "vantrel-dir.exe");
  Put(cwd_, "vantrel-local.exe");  // only in the working directory: does not count
  Put(path1_, "vantrel-noext");    // Find looks only for the ".exe" name
  SetPath(":" + path1_ + "::.:" + path2_ + ":");

  EXPECT_EQ(dispatch::Find("plovo").value_or("none"), bin_ + "/vantrel-plovo.exe");
  EXPECT_EQ(dispatch::Find("skelva").value_or("none"), path1_ + "/vantrel-skelva.exe");
  EXPECT_EQ(dispatch::Find("dir").value_or("none"), path2_ + "/vantrel-dir.exe");
  EXPECT_FALSE(dispatch::Find("local").has_value());
  EXPECT_FALSE(dispatch::Find("noext").has_value());
}

TEST_F(DispatchDiscovery, FindErrorNamesTheModuleQuoted) {
  SetPath(path1_);
  // The file name is shown as text: control characters and bytes that are not UTF-8 escaped.
  struct Case {
    std::string module, quoted, shown;
  } cases[] = {
      {"plovo", R"("plovo")", "plovo"},
      {"", R"("")", ""},
      {"a\"b\\c", R"("a\"b\\c")", R"(a"b\c)"},
      {"tab\there\n", R"("tab\there\n")", R"(tab\there\n)"},
      {"ü\x01\xff", R"("ü\x01\xff")", R"(ü\x01\xff)"},
      {"\x1b]0;x\x07", R"("\x1b]0;x\a")", R"(\x1b]0;x\a)"},
  };
  for (const auto& c : cases) {
    auto found = dispatch::Find(c.module);
    ASSERT_FALSE(found.has_value()) << c.module;
    EXPECT_EQ(found.error().message(),
              "unknown module " + c.quoted + " (vantrel-" + c.shown +
                  ".exe not found in the managed bin dir, next to vantrel, or on PATH)");
  }
}

TEST_F(DispatchDiscovery, FindDoesNotLetDotDotInANameLeaveItsDirectory) {
  // Cleaned lexically, bin/vantrel-../../x.exe would be bin/x.exe; as a path the system
  // resolves it only through a directory named "vantrel-..".
  Put(bin_, "x.exe");
  EXPECT_FALSE(dispatch::Find("../../x").has_value());
}

// Each name would reach a file that is there: through a directory named "vantrel-" (the
// separator forms), or as a file name of its own. A name that is no module name is unknown
// without any look.
TEST_F(DispatchDiscovery, FindRefusesNamesThatAreNotNames) {
  Put(bin_, "vantrel-/");
  Put(bin_, "x.exe");
  Put(tmp_.file("config/vantrel"), "x.exe");
  SetPath(path1_);
  for (const std::string name : {"/../x", "/../../x", "..", "\\..\\..\\x", "C:x", "CON", "nul.txt",
                                 "LPT1", "a\x1b]0;x\x07", ""}) {
    if (!name.starts_with('/')) Put(bin_, "vantrel-" + name + ".exe");
    auto found = dispatch::Find(name);
    EXPECT_FALSE(found.has_value()) << name << " found at " << found.value_or("");
  }
}

TEST_F(DispatchDiscovery, DiscoverListsByNameFirstPlaceWinning) {
  Put(bin_, "vantrel-plovo.exe");
  Put(bin_, "vantrel-upper.EXE");  // only the lower-case ending is removed
  Put(bin_, "vantrel.exe");        // the core itself
  Put(bin_, "vantrel-.exe");       // empty module name
  Put(bin_, "vantrel-...exe");     // "..", and other names dispatch refuses
  Put(bin_, "vantrel-CON.exe");
  Put(path1_, "vantrel-C:x.exe");
  Put(path1_, "vantrel-a\x1b]0;x\x07.exe");
  Put(bin_, "vantrel-");
  Put(bin_, "vantrel");
  Put(bin_, "README.txt");
  Put(bin_, "vantrel-dir.exe/");
  Put(path1_, "vantrel-plovo.exe");   // shadowed by the managed one
  Put(path1_, "vantrel-skelva");      // no extension still counts
  Put(path1_, "vantrel-skelva.exe");  // sorts after the name without extension, so loses
  Put(path2_, "vantrel-zed.exe");
  Put(cwd_, "vantrel-local.exe");  // reachable only through the empty entries
  SetPath("::" + path1_ + ":" + tmp_.file("missing") + "::" + path1_ + ":" + path2_ + ":");

  std::vector<Discovered> got = dispatch::Discover();
  std::vector<std::tuple<std::string, std::string, int>> flat;
  for (const auto& d : got) flat.emplace_back(d.Module, d.Path, d.Source);
  EXPECT_EQ(flat, (std::vector<std::tuple<std::string, std::string, int>>{
                      {"plovo", bin_ + "/vantrel-plovo.exe", dispatch::sourceManaged},
                      {"skelva", path1_ + "/vantrel-skelva", dispatch::sourceExternal},
                      {"upper.EXE", bin_ + "/vantrel-upper.EXE", dispatch::sourceManaged},
                      {"zed", path2_ + "/vantrel-zed.exe", dispatch::sourceExternal},
                  }));
}

TEST_F(DispatchDiscovery, DiscoverWithoutAnyPlaceIsEmptyNotAnError) {
  SetPath("");
  env_.Set("XDG_CONFIG_HOME", tmp_.file("nowhere"));
  // The launcher directory (the test binary's) holds no module executables.
  EXPECT_TRUE(dispatch::Discover().empty());
}

}  // namespace
