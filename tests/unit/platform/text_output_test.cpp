#include "platform/text_output.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/console.h"
#include "support/temp_dir.h"

namespace {

using testsupport::ReadTextFile;
using testsupport::TempDir;

// A file is no terminal: text reaches it byte for byte, and the console services leave it
// alone.
TEST(TextOutputTest, FilesGetTheExactBytesAndNoConsoleTreatment) {
  TempDir tmp;
  FILE* f = std::fopen(tmp.file("out.txt").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  EXPECT_FALSE(platform::IsTerminal(f));
  EXPECT_EQ(platform::ConsoleWidth(f), std::nullopt);
  auto vt = platform::EnableVirtualTerminal(f);
  ASSERT_TRUE(vt);
  EXPECT_TRUE((*vt)());

  platform::WriteText(f, "✓ done\n");
  platform::WriteText(f, "");
  platform::WriteText(f, "\x1b[1mbold\x1b[0m\r\n");
  platform::WriteText(nullptr, "ignored");
  std::fclose(f);
  EXPECT_EQ(ReadTextFile(tmp.file("out.txt")), "✓ done\n\x1b[1mbold\x1b[0m\r\n");
  EXPECT_FALSE(platform::IsTerminal(nullptr));
}

}  // namespace
