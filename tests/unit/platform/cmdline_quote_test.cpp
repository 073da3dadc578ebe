// Windows command lines: quoting and splitting. The expected lines follow the parsing rules of
// the C runtime; quoting and splitting are checked against each other, and on Windows every
// built line is also read back through CommandLineToArgvW.
#include "platform/cmdline_quote.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#ifdef _WIN32
// shellapi.h needs windows.h first.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on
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

struct SplitCase {
  std::string line;
  std::vector<std::string> want;  // the program name first
};

const SplitCase kSplitCases[] = {
    {"", {""}},
    {"prog", {"prog"}},
    {"prog   a \t b  ", {"prog", "a", "b"}},
    // The program name: quotes dropped, backslashes literal, ends at a blank outside quotes.
    {R"("C:\Program Files\x.exe" a)", {R"(C:\Program Files\x.exe)", "a"}},
    {R"(C:\dir\"x y"\z.exe a)", {R"(C:\dir\x y\z.exe)", "a"}},
    {R"(C:\dir\ a)", {R"(C:\dir\)", "a"}},
    // Quotes, empty arguments and quoted parts inside a word.
    {R"(p "" "a b" c"d e"f)", {"p", "", "a b", "cd ef"}},
    {R"(p "abc)", {"p", "abc"}},
    {"p \"a\tb\"", {"p", "a\tb"}},
    // Line breaks and vertical tabs do not separate arguments.
    {"p a\nb\vc", {"p", "a\nb\vc"}},
    // Backslashes: literal unless a double quote follows.
    {R"(p a\\b d"e f"g h)", {"p", R"(a\\b)", "de fg", "h"}},
    {R"(p a\\\"b c d)", {"p", R"(a\"b)", "c", "d"}},
    {R"(p a\\\\"b c" d e)", {"p", R"(a\\b c)", "d", "e"}},
    {R"(p \" \\" x")", {"p", R"(")", R"(\ x)"}},
    {R"(p trailing\ \\)", {"p", R"(trailing\)", R"(\\)"}},
    // "" inside a quoted part is a literal quote, and the part goes on.
    {R"(p a"b"" c d)", {"p", R"(ab" c d)"}},
    {R"(p "a""b" c)", {"p", R"(a"b)", "c"}},
    // UTF-8 passes through: none of its bytes is a blank, a quote or a backslash.
    {"p \xC3\xBC\"\xE2\x9C\x93 \xE2\x9C\x93\" \xF0\x9F\x98\x80",
     {"p", "\xC3\xBC\xE2\x9C\x93 \xE2\x9C\x93", "\xF0\x9F\x98\x80"}},
};

TEST(CmdlineSplit, SplitsLinesAsTheCRuntimeDoes) {
  for (const auto& c : kSplitCases) {
    EXPECT_EQ(SplitWindowsCommandLine(c.line), c.want) << "line: " << c.line;
  }
}

TEST(CmdlineSplit, GivesBackWhatTheQuotingBuilt) {
  std::vector<std::string> every;
  for (const auto& c : kQuoteCases) every.push_back(c.arg);
  const std::vector<std::vector<std::string>> lists = {
      every,
      {},
      {""},
      {"", "", ""},
      {R"(\)", R"(\\)", R"(\")", R"(a\)", R"(a b\)", R"("\)", R"(\"\)"},
      {"--name=\xE5\x90\x8D\xE5\x89\x8D", "\xD0\xB4\xD0\xB0 \"\xD0\xBD\xD0\xB5\"", "\t"},
  };
  for (const std::string program : {R"(C:\bin\vantrel-x.exe)", R"(C:\Program Files\v\x.exe)", ""}) {
    for (const auto& args : lists) {
      auto line = BuildWindowsCommandLine(program, args);
      ASSERT_TRUE(line.has_value());
      std::vector<std::string> want{program};
      want.insert(want.end(), args.begin(), args.end());
      EXPECT_EQ(SplitWindowsCommandLine(*line), want) << "line: " << *line;
    }
  }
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

// The system's splitter agrees with ours on the arguments wherever the two sets of rules
// agree: they differ for "" inside a quoted part and for quotes inside the program name.
TEST(CmdlineSplit, AgreesWithCommandLineToArgvWOnTheArguments) {
  for (const auto& c : kSplitCases) {
    if (c.line.empty() || c.line.find("\"\"") != std::string::npos) continue;
    // CommandLineToArgvW ends an unquoted program name at the first blank even inside quotes.
    const std::string_view program =
        std::string_view(c.line).substr(0, c.line.find_first_of(" \t"));
    if (!program.starts_with('"') && program.find('"') != std::string_view::npos) continue;
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(Widen(c.line).c_str(), &argc);
    ASSERT_NE(argv, nullptr);
    std::vector<std::wstring> system(argv + 1, argv + argc);
    LocalFree(argv);
    const std::vector<std::string> split = SplitWindowsCommandLine(c.line);
    std::vector<std::wstring> ours;
    for (size_t i = 1; i < split.size(); ++i) ours.push_back(Widen(split[i]));
    EXPECT_EQ(ours, system) << "line: " << c.line;
  }
}
#endif

}  // namespace
}  // namespace platform
