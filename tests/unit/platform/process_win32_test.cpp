// Child processes on Windows: arguments and environment as the child reads them, exit codes
// passed through whole, inherited standard streams, start errors, PATH search with PATHEXT,
// detached starts. Uses the fixture module built for the target ($VANTREL_FIXTURE_MODULE).
#ifdef _WIN32
#include <gtest/gtest.h>
#include <windows.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

std::wstring Widen(const std::string& s) {
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
  return out;
}

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteAll(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

// The arguments and environment entries that the fixture recorded.
std::vector<std::string> Recorded(const std::string& record, const char* key) {
  return nlohmann::json::parse(record)[key].get<std::vector<std::string>>();
}

// A fresh directory under the temporary directory, removed at the end.
class TempDirFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* fixture = std::getenv("VANTREL_FIXTURE_MODULE");
    if (fixture == nullptr || *fixture == '\0') GTEST_SKIP() << "VANTREL_FIXTURE_MODULE not set";
    fixture_ = fixture;
    dir_ = fs::temp_directory_path() /
           ("vantrel process test " + std::to_string(GetCurrentProcessId()) + " " +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  std::string fixture_;
  fs::path dir_;
};

// Sets a variable of this process for the life of the object.
class ScopedVar {
 public:
  ScopedVar(const std::string& name, const std::optional<std::string>& value) : name_(Widen(name)) {
    DWORD n = GetEnvironmentVariableW(name_.c_str(), nullptr, 0);
    if (n > 0) {
      std::wstring old(n, L'\0');
      n = GetEnvironmentVariableW(name_.c_str(), old.data(), n);
      old.resize(n);
      old_ = old;
    }
    SetEnvironmentVariableW(name_.c_str(), value ? Widen(*value).c_str() : nullptr);
  }
  ~ScopedVar() { SetEnvironmentVariableW(name_.c_str(), old_ ? old_->c_str() : nullptr); }

 private:
  std::wstring name_;
  std::optional<std::wstring> old_;
};

using RunAndWaitWin = TempDirFixture;

TEST_F(RunAndWaitWin, ArgumentsAndEnvironmentReachTheChildAsGiven) {
  // A program path with a blank, and arguments that need every quoting rule.
  fs::create_directories(dir_ / "with blank");
  const std::string program = Path("with blank\\vantrel-x.exe");
  fs::copy_file(fixture_, program);
  const std::string record = Path("record.json");
  const std::vector<std::string> args = {"report",
                                         "",
                                         "two words",
                                         "tab\there",
                                         R"(say "hi")",
                                         R"(C:\Program Files\)",
                                         R"(a\\b c)",
                                         R"(a\"b)",
                                         R"(\\server\share)",
                                         "%PATH%^&|<>",
                                         "\xC3\xBC\xE2\x9C\x93 \xF0\x9F\x98\x80"};
  // Names repeat in another case: the later entry wins, in the place of the first. An
  // inherited variable of the same name is overridden, others are passed on.
  ScopedVar inherited("VANTREL_RUN_TEST_KEPT", "inherited");
  ScopedVar overridden("Zeta", "inherited");
  const std::vector<std::string> env = {
      "zeta=last", "VANTREL_FIXTURE_RECORD=" + record, "Beta=1", "alpha=x", "BETA=2", "empty="};
  auto status = RunAndWait(program, args, env);
  ASSERT_TRUE(status.has_value()) << status.error().message();
  EXPECT_EQ(*status, 0);
  const std::string got = ReadAll(record);
  EXPECT_EQ(Recorded(got, "args"), args) << got;
  // The block is sorted case-blind, as Windows keeps it; Wine appends variables of its own
  // (WINE*, SystemRoot, ...) after it, Windows adds none. So the entries of interest come in
  // this order, each once.
  const std::vector<std::string> want = {"alpha=x",
                                         "BETA=2",
                                         "empty=",
                                         "VANTREL_FIXTURE_RECORD=" + record,
                                         "VANTREL_RUN_TEST_KEPT=inherited",
                                         "zeta=last"};
  std::vector<std::string> seen;
  for (const std::string& entry : Recorded(got, "env")) {
    std::string name = entry.substr(0, entry.find('='));
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (name == "ALPHA" || name == "BETA" || name == "EMPTY" || name == "ZETA" ||
        name == "VANTREL_FIXTURE_RECORD" || name == "VANTREL_RUN_TEST_KEPT") {
      seen.push_back(entry);
    }
  }
  EXPECT_EQ(seen, want) << got;
}

TEST_F(RunAndWaitWin, ExitCodesPassThroughWhole) {
  // Codes above 255 and NTSTATUS values such as 0xC0000005 (negative as an int) survive.
  for (int code : {0, 1, 5, 255, 256, 300, 65535, -1, static_cast<int>(0xC0000005u),
                   static_cast<int>(0xC000013Au)}) {
    int calls = 0;
    auto status = RunAndWait(fixture_, {}, {"VANTREL_FIXTURE_EXIT=" + std::to_string(code)},
                             [&] { ++calls; });
    ASSERT_TRUE(status.has_value()) << status.error().message();
    EXPECT_EQ(*status, code);
    EXPECT_EQ(calls, 1) << "the work meant for while the child runs";
  }
}

TEST_F(RunAndWaitWin, ChildWritesToTheParentsStandardOutput) {
  // This process's standard output is a file handle that was not created inheritable; the
  // child must still get it.
  const std::string out = Path("out.txt");
  HANDLE file = CreateFileW(Widen(out).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                            CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  std::fflush(stdout);
  HANDLE saved = GetStdHandle(STD_OUTPUT_HANDLE);
  SetStdHandle(STD_OUTPUT_HANDLE, file);
  auto status = RunAndWait(fixture_, {}, {"VANTREL_FIXTURE_STDOUT=to the parent's stream"});
  SetStdHandle(STD_OUTPUT_HANDLE, saved);
  CloseHandle(file);
  ASSERT_TRUE(status.has_value()) << status.error().message();
  EXPECT_EQ(ReadAll(out), "to the parent's stream");
}

TEST_F(RunAndWaitWin, StartFailuresNameThePathAndTheSystemsReason) {
  const std::string notExe = Path("vantrel-text.exe");
  WriteAll(notExe, "not a program\r\n");
  for (const std::string& path : {Path("missing.exe"), notExe, dir_.string()}) {
    bool called = false;
    auto status = RunAndWait(path, {"a"}, {}, [&] { called = true; });
    ASSERT_FALSE(status.has_value()) << path;
    EXPECT_FALSE(called) << "nothing started: " << path;
    const std::string prefix = "start " + path + ": ";
    EXPECT_EQ(status.error().message().rfind(prefix, 0), 0u) << status.error().message();
    EXPECT_GT(status.error().message().size(), prefix.size());
    EXPECT_NE(status.error().message().back(), '\n');
    // The system's text for a file that is no program has an insert for its name.
    EXPECT_EQ(status.error().message().find("%1"), std::string::npos) << status.error().message();
  }
}

using StartDetachedWin = TempDirFixture;

TEST_F(StartDetachedWin, StartsWithoutWaitingAndReportsStartFailures) {
  const std::string record = Path("detached.json");
  ScopedVar recordVar("VANTREL_FIXTURE_RECORD", record);
  ASSERT_TRUE(
      StartDetached(fixture_, {"url.dll,FileProtocolHandler", "https://x.example/?a=1&b= 2"}));
  for (int i = 0; i < 200 && !fs::exists(record); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::string got;
  for (int i = 0; i < 100 && !nlohmann::json::accept(got); ++i) {
    got = ReadAll(record);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(nlohmann::json::accept(got)) << got;
  EXPECT_EQ(Recorded(got, "args"), (std::vector<std::string>{"url.dll,FileProtocolHandler",
                                                             "https://x.example/?a=1&b= 2"}));

  auto failed = StartDetached(Path("missing.exe"), {});
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().message().rfind("start " + Path("missing.exe") + ": ", 0), 0u);
}

using LookPathWin = TempDirFixture;

TEST_F(LookPathWin, SearchesFullPathEntriesWithPathext) {
  fs::create_directories(dir_ / "bin;semi");
  fs::create_directories(dir_ / "dir.exe");
  WriteAll(dir_ / "bin;semi" / "tool.exe", "");
  WriteAll(dir_ / "bin;semi" / "plain", "");
  WriteAll(dir_ / "bin;semi" / "script.CMD", "");
  WriteAll(dir_ / "local.exe", "");
  const std::string bin = Path("bin;semi");
  // An empty entry, a relative entry and a quoted one (it holds the list separator).
  ScopedVar path("PATH", ";relative;\"" + bin + "\";" + dir_.string() + ";");
  ScopedVar pathext("PATHEXT", ".COM;.EXE;.BAT;.CMD");

  struct Case {
    std::string file;
    std::optional<std::string> want;
  } cases[] = {
      {"tool", bin + "\\tool.exe"},
      {"tool.exe", bin + "\\tool.exe"},
      {"script", bin + "\\script.cmd"},
      {"plain", bin + "\\plain"},
      {"local", Path("local.exe")},
      {"dir.exe", std::nullopt},
      {"tool.com", std::nullopt},
      {"missing", std::nullopt},
      {"", std::nullopt},
      {Path("local"), Path("local.exe")},
      {Path("local.exe"), Path("local.exe")},
      {"bin;semi\\tool.exe", std::nullopt},  // relative, with a separator: not searched
  };
  for (const auto& c : cases) {
    auto got = LookPath(c.file);
    if (c.want) {
      ASSERT_TRUE(got.has_value()) << c.file << ": " << got.error().message();
      EXPECT_EQ(*got, *c.want) << c.file;
    } else {
      EXPECT_FALSE(got.has_value()) << c.file << " found as " << *got;
    }
  }
}

TEST_F(LookPathWin, WorkingDirectoryDoesNotCount) {
  WriteAll(dir_ / "here.exe", "");
  const fs::path saved = fs::current_path();
  fs::current_path(dir_);
  ScopedVar path("PATH", ".;;" + (dir_ / "nothing").string());
  auto got = LookPath("here.exe");
  fs::current_path(saved);
  EXPECT_FALSE(got.has_value());
  EXPECT_EQ(got.error().message(), "look up here.exe: executable file not found in PATH");
}

TEST(ExecutablePathWin, NamesThisProgram) {
  auto exe = ExecutablePath();
  ASSERT_TRUE(exe.has_value()) << exe.error().message();
  fs::path p(*exe);
  EXPECT_TRUE(p.is_absolute()) << *exe;
  EXPECT_TRUE(fs::is_regular_file(p)) << *exe;
  EXPECT_EQ(exe->rfind("\\\\?\\", 0), std::string::npos) << *exe;
  wchar_t reported[MAX_PATH];
  GetModuleFileNameW(nullptr, reported, MAX_PATH);
  EXPECT_TRUE(fs::equivalent(p, fs::path(reported)));
}

TEST(SystemProgramPathWin, FindsRundll32InTheSystemDirectory) {
  auto rundll32 = SystemProgramPath("rundll32.exe");
  ASSERT_TRUE(rundll32.has_value()) << rundll32.error().message();
  EXPECT_TRUE(fs::is_regular_file(*rundll32)) << *rundll32;
  EXPECT_TRUE(IsExecutable(*rundll32));
}

}  // namespace
}  // namespace platform
#endif  // _WIN32
