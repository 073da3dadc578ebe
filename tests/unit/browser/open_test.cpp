// browser::Open on POSIX: the program named by BROWSER gets the URL as its one argument,
// untouched by any shell.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "browser/browser.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace browser {
namespace {

TEST(OpenTest, HandsTheURLToTheBrowserProgramAsOneArgument) {
  testsupport::TempDir dir;
  const std::string record = dir.file("args");
  const std::string program = dir.file("record-browser");
  // The stand-in browser writes its argument count and arguments, one per line.
  testsupport::WriteTextFile(program, "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"" + record +
                                          ".tmp\" && mv \"" + record + ".tmp\" \"" + record +
                                          "\"\n");
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);

  testsupport::ScopedEnv env;
  env.Set("BROWSER", program);
  const std::string url = "https://web.example/cli?port=1&state=a b;$(touch pwned)`id`&x='\"";
  ASSERT_TRUE(Open(url));

  for (int i = 0; i < 200 && !std::filesystem::exists(record); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(testsupport::ReadTextFile(record), "1\n" + url + "\n");
  EXPECT_FALSE(std::filesystem::exists("pwned"));
}

TEST(OpenTest, ReportsABrowserThatCannotBeStarted) {
  testsupport::ScopedEnv env;
  env.Set("BROWSER", "/nonexistent/browser");
  EXPECT_FALSE(Open("https://web.example/"));
}

}  // namespace
}  // namespace browser
