// Windows command-line quoting. The expected lines follow the parsing rules of the C runtime
// and CommandLineToArgvW; on Windows every case is also read back through CommandLineToArgvW.
#include "platform/cmdline_quote.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#endif

namespace platform {
namespace {

struct QuoteCase {
  std::string arg;
  std::string quoted;
};

const QuoteCase kQuoteCases[] = {
    {"plain", "plain"},
    {"", R"("")"},
    {"two words", R"("two words")"},
    {"tab\there", "\"tab\there\""},
    {"line\nbreak", "\"line\nbreak\""},
    {"vertical\vtab", "\"vertical\vtab\""},
    {R"(say "hi")", R"("say \"hi\"")"},
    {R"(")", R"("\"")"},
    {R"(a"b)", R"("a\"b")"},
    // Backslashes are literal unless a quote follows them.
    {R"(C:\dir\file)", R"(C:\dir\file)"},
    {R"(\\server\share)", R"(\\server\share)"},
    {R"(trailing\)", R"(trailing\)"},
    {R"(C:\Program Files\)", R"("C:\Program Files\\")"},
    {R"(C:\Program Files\\)", R"("C:\Program Files\\\\")"},
    {R"(a\\b c)", R"("a\\b c")"},
    {R"(a\"b)", R"("a\\\"b")"},
    {R"(a\\"b)", R"("a\\\\\"b")"},
    {R"(\")", R"("\\\"")"},
    {R"(\\)", R"(\\)"},
    // No shell reads the line: its characters need no quoting.
    {"%PATH%^&|<>()", "%PATH%^&|<>()"},
    {"--flag=\xC3\xBC \xE2\x9C\x93", "\"--flag=\xC3\xBC \xE2\x9C\x93\""},
};

TEST(CmdlineQuote, QuotesEachArgumentSoItReadsBackUnchanged) {
  for (const auto& c : kQuoteCases) {
    EXPECT_EQ(QuoteWindowsArg(c.arg), c.quoted) << "argument: " << c.arg;
  }
}

TEST(CmdlineQuote, ProgramNameIsQuotedOnlyForBlanksAndCannotHoldAQuote) {
  EXPECT_EQ(QuoteWindowsProgram(R"(C:\bin\vantrel-x.exe)").value(), R"(C:\bin\vantrel-x.exe)");
  // A trailing backslash is literal in the program name, so it is not doubled.
  EXPECT_EQ(QuoteWindowsProgram(R"(C:\Program Files\v\x.exe)").value(),
            R"("C:\Program Files\v\x.exe")");
  EXPECT_EQ(QuoteWindowsProgram("").value(), R"("")");
  EXPECT_FALSE(QuoteWindowsProgram(R"(C:\a"b.exe)").has_value());
}

TEST(CmdlineQuote, BuildsTheLineAndRefusesNulBytes) {
  auto line = BuildWindowsCommandLine(R"(C:\Program Files\x.exe)", {"report", "", "a b", R"(q")"});
  ASSERT_TRUE(line.has_value());
  EXPECT_EQ(*line, R"("C:\Program Files\x.exe" report "" "a b" "q\"")");
  EXPECT_EQ(BuildWindowsCommandLine("x.exe", {}).value(), "x.exe");
  EXPECT_FALSE(BuildWindowsCommandLine("x.exe", {std::string("a\0b", 3)}).has_value());
}

#ifdef _WIN32
std::wstring Widen(const std::string& s) {
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
  return out;
}

TEST(CmdlineQuote, CommandLineToArgvWReadsTheLineBack) {
  std::vector<std::string> args;
  for (const auto& c : kQuoteCases) args.push_back(c.arg);
  const std::string program = R"(C:\Program Files\dir\prog.exe)";
  auto line = BuildWindowsCommandLine(program, args);
  ASSERT_TRUE(line.has_value());

  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(Widen(*line).c_str(), &argc);
  ASSERT_NE(argv, nullptr);
  std::vector<std::wstring> got(argv, argv + argc);
  LocalFree(argv);

  ASSERT_EQ(got.size(), args.size() + 1);
  EXPECT_EQ(got[0], Widen(program));
  for (size_t i = 0; i < args.size(); ++i) EXPECT_EQ(got[i + 1], Widen(args[i])) << args[i];
}
#endif

}  // namespace
}  // namespace platform
