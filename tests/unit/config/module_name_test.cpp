/*
 * Exercises CheckModuleName with names that must pass and names that must fail, checking each
 * refusal's message prefix. Dots alone are fine ("...", "a..b"), and a reserved device word fails
 * only as the whole part before the first dot. So "con1", "console", "COM10" and "nulx" pass,
 * while "CON", "Con.txt", "nul.tar.gz" and "LPT0" fail: case and extensions do not help. Non-ASCII
 * letters pass. Separators, drive forms, trailing spaces, control bytes, an embedded NUL and bytes
 * that are not UTF-8 are refused.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "config/config.h"

namespace {

// Names become "vantrel-<name>.exe" in the bin directory, beside vantrel and along PATH: what
// could make that a path, a device or unprintable text is refused, on every platform.
TEST(ModuleNameTest, NamesAreNamesNotPaths) {
  for (const std::string name : {"plovo", "Auth", "my-tool_2", "a.b", "...", "a..b", "con1",
                                 "console", "COM10", "nulx", "c", "größe", "名前"}) {
    EXPECT_TRUE(config::CheckModuleName(name)) << name;
  }
  // std::string("a\0b", 3) keeps the embedded NUL, which a plain literal would cut off after "a".
  for (const std::string& name : std::initializer_list<std::string>{"",
                                                                    "/",
                                                                    "a/b",
                                                                    "../x",
                                                                    "/../../x",
                                                                    "\\..\\..\\x",
                                                                    "a\\b",
                                                                    "..",
                                                                    "C:x",
                                                                    "c:",
                                                                    "z:\\x",
                                                                    "CON",
                                                                    "con",
                                                                    "Con.txt",
                                                                    "NUL",
                                                                    "nul.tar.gz",
                                                                    "PRN",
                                                                    "AUX ",
                                                                    "COM1",
                                                                    "lpt9.x",
                                                                    "LPT0",
                                                                    "COM\xc2\xb9",
                                                                    "CONIN$",
                                                                    "conout$",
                                                                    std::string("a\0b", 3),
                                                                    "a\x1b]0;x\x07",
                                                                    "tab\there",
                                                                    "new\nline",
                                                                    "del\x7f",
                                                                    "c1\xc2\x9b",
                                                                    "\xff"}) {
    auto checked = config::CheckModuleName(name);
    ASSERT_FALSE(checked) << name;
    // Every refusal starts with this text, followed by the quoted name.
    EXPECT_TRUE(checked.error().message().starts_with("vantrel: invalid module name \""))
        << checked.error().message();
  }
}

}  // namespace
