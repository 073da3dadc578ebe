// The completion scripts in the real shells, with Tab pressed the way each shell does it: bash
// calls the function that `complete -p vantrel` names with COMP_WORDS set, zsh gets a Tab typed
// at an interactive prompt in a pseudo-terminal (the matches are collected from compadd), and
// fish answers `complete -C`. Every line of a case must get the same words in all three.
// PowerShell is not in Debian: its script's text is checked in tests/unit/cli.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/binary_runner.h"
#include "support/local_service.h"
#include "support/module_site.h"
#include "support/pty_runner.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::RunResult;
using Words = std::vector<std::string>;

// A registry URL that the shells compare with; nothing is ever asked there.
const std::string kRegistryURL = "http://127.0.0.1:9/registry.json";

const Words kCommands = {"auth", "help", "install", "list", "uninstall", "update", "version"};

Words operator+(Words a, const Words& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Words sortedUnique(Words w) {
  std::sort(w.begin(), w.end());
  w.erase(std::unique(w.begin(), w.end()), w.end());
  return w;
}

// The lines of `text`; for fish, each up to its tab (the description follows it).
Words linesOf(const std::string& text) {
  Words out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    line = line.substr(0, line.find('\t'));
    if (!line.empty()) out.push_back(line);
    start = end + 1;
  }
  return out;
}

// The words of a typed line; a trailing blank starts an empty word, the one being completed.
Words wordsOf(const std::string& line) {
  Words out{""};
  for (char c : line) {
    if (c == ' ') {
      out.emplace_back();
    } else {
      out.back() += c;
    }
  }
  return out;
}

struct Line {
  std::string typed;
  Words want;
};

class Completion : public ::testing::Test {
 protected:
  Completion() {
    for (const std::string shell : {"bash", "zsh", "fish"}) {
      testsupport::RunOptions options;
      options.args = {"completion", shell};
      const RunResult r = testsupport::RunVantrel(options);
      EXPECT_EQ(r.status, 0) << r.err;
      testsupport::WriteTextFile(script(shell), r.out);
    }
    env_ = {{"HOME", home_.path()}, {"VANTREL_REGISTRY_URL", kRegistryURL}};
  }

  std::string script(const std::string& shell) const { return scripts_.file("vantrel." + shell); }
  std::string config() const { return home_.file(".config/vantrel"); }

  // A module executable as the installer leaves it (never run here, so any bytes do).
  static void placeModule(const std::string& bin, const std::string& fileName) {
    testsupport::WriteTextFile(bin + "/" + fileName, "");
  }
  void install(const std::string& name) const {
    placeModule(config() + "/bin", "vantrel-" + name + ".exe");
  }

  // A registry cache with its record of where it came from, as vantrel writes them.
  void writeCache(const std::string& bytes, const std::string& from = kRegistryURL) const {
    testsupport::WriteTextFile(config() + "/registry-cache.json", bytes);
    testsupport::WriteTextFile(config() + "/registry-cache.source",
                               from + "\n" + testsupport::Sha256Hex(bytes) + "\n");
  }

  testsupport::RunOptions shellOptions(Words args) const {
    testsupport::RunOptions options;
    options.args = std::move(args);
    options.env = env_;
    options.unset = unset_;
    options.cwd = home_.path();
    return options;
  }

  Words bash(const std::string& typed) const {
    const std::string program = R"sh(source "$1"; shift
registration=$(complete -p vantrel) || exit 3
fn=${registration##*-F }; fn=${fn%% *}
COMP_WORDS=("$@"); COMP_CWORD=$(( $# - 1 )); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
"$fn" vantrel "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
printf '%s\n' "${COMPREPLY[@]}")sh";
    Words args = {"--norc", "--noprofile", "-c", program, "bash", script("bash")};
    const RunResult r = testsupport::RunProgram("bash", shellOptions(args + wordsOf(typed)));
    EXPECT_EQ(r.status, 0) << typed;
    EXPECT_EQ(r.err, "") << typed;  // a completion prints nothing of its own
    return sortedUnique(linesOf(r.out));
  }

  Words fish(const std::string& typed) const {
    const Words args = {"--no-config", "-c",           "source $argv[1]; complete -C $argv[2]",
                        "--",          script("fish"), typed};
    const RunResult r = testsupport::RunProgram("fish", shellOptions(args));
    EXPECT_EQ(r.status, 0) << typed;
    EXPECT_EQ(r.err, "") << typed;
    return sortedUnique(linesOf(r.out));
  }

  // One interactive zsh: each line is typed, Tab pressed, and the line killed again. Its
  // compadd records the words that matched, a block per Tab.
  std::vector<Words> zsh(const std::vector<std::string>& typed) const {
    testsupport::TempDir dotdir;
    const std::string capture = dotdir.file("capture");
    testsupport::WriteTextFile(dotdir.file(".zshrc"), R"zsh(PS1='READY> '
bindkey -e
autoload -Uz compinit && compinit -u -D
source "$VT_SCRIPT"
compadd() {
    # A call that only asks which words match is passed on as it is.
    if [[ ${@[1,(i)(-|--)]} == *-(O|A|D)\ * ]]; then builtin compadd "$@"; return; fi
    local -a vt_hits
    builtin compadd -O vt_hits "$@"
    (( ${#vt_hits} )) && print -rl -- $vt_hits >> $VT_CAPTURE
    builtin compadd "$@"
}
vt-tab() {
    zle complete-word
    print -r -- '@@end' >> $VT_CAPTURE
    zle -M "@@done$(( ++vt_tabs ))"
}
zle -N vt-tab
bindkey '^I' vt-tab
)zsh");
    testsupport::PtyOptions options;
    options.args = {"--no-globalrcs", "-i"};  // of the start-up files, only the .zshrc above
    options.env = env_;
    options.env["ZDOTDIR"] = dotdir.path();
    options.env["VT_SCRIPT"] = script("zsh");
    options.env["VT_CAPTURE"] = capture;
    options.unset = unset_;
    options.cwd = home_.path();
    options.rows = 60;
    options.cols = 200;
    std::string after = "READY> ";
    for (size_t i = 0; i < typed.size(); ++i) {
      options.keys.push_back({after, "\x15" + typed[i] + "\t"});
      after = "@@done" + std::to_string(i + 1);
    }
    options.keys.push_back({after,
                            "\x15"
                            "exit\n"});
    const testsupport::PtyResult r = testsupport::RunInPty("zsh", options);
    EXPECT_FALSE(r.timed_out) << r.output;
    EXPECT_EQ(r.keys_typed, options.keys.size()) << r.output;

    std::vector<Words> out(1);
    const std::string text = fs::exists(capture) ? testsupport::ReadTextFile(capture) : "";
    for (const auto& line : linesOf(text)) {
      if (line == "@@end") {
        out.back() = sortedUnique(out.back());
        out.emplace_back();
      } else {
        out.back().push_back(line);
      }
    }
    out.pop_back();
    out.resize(typed.size());
    return out;
  }

  // Every line in all three shells.
  void expectEverywhere(const std::vector<Line>& lines) const {
    std::vector<std::string> typed;
    for (const auto& l : lines) typed.push_back(l.typed);
    const std::vector<Words> fromZsh = zsh(typed);
    for (size_t i = 0; i < lines.size(); ++i) {
      SCOPED_TRACE("typed: \"" + lines[i].typed + "\"");
      const Words want = sortedUnique(lines[i].want);
      EXPECT_EQ(bash(lines[i].typed), want) << "bash";
      EXPECT_EQ(fromZsh[i], want) << "zsh";
      EXPECT_EQ(fish(lines[i].typed), want) << "fish";
    }
  }

  testsupport::TempDir scripts_;
  testsupport::TempDir home_;
  std::map<std::string, std::string> env_;
  Words unset_ = {"XDG_CONFIG_HOME"};
};

TEST_F(Completion, FreshHomeOffersCommandsAndFlags) {
  expectEverywhere({
      {"vantrel ", kCommands},
      {"vantrel u", {"uninstall", "update"}},
      {"vantrel --plain auth lo", {"login", "logout"}},
      {"vantrel auth login --", {"--help", "--key", "--manual", "--plain"}},
      {"vantrel auth login --key ", {}},
      {"vantrel auth status ", {}},
      {"vantrel help li", {"list"}},
      {"vantrel install ", {}},
      {"vantrel uninstall ", {}},
      {"vantrel update ", {"self"}},
  });
}

TEST_F(Completion, InstalledModulesAfterVantrelUninstallAndUpdate) {
  install("hello");
  install("my-tool");
  // Files that are no module, or whose names the scripts do not offer: they could run code,
  // move the terminal's cursor or be taken for a flag.
  const std::string bin = config() + "/bin";
  for (const std::string name : {"vantrel-$(touch pwned).exe", "vantrel-`touch pwned`.exe",
                                 "vantrel-a b.exe", "vantrel-\x1b[2J.exe", "vantrel--plain.exe",
                                 "vantrel-.exe", "vantrel-x.txt", "other-y.exe", "vantrel.exe"}) {
    placeModule(bin, name);
  }
  fs::create_directories(bin + "/vantrel-folder.exe");

  expectEverywhere({
      {"vantrel ", kCommands + Words{"hello", "my-tool"}},
      {"vantrel he", {"help", "hello"}},
      {"vantrel my", {"my-tool"}},
      {"vantrel uninstall ", {"hello", "my-tool"}},
      {"vantrel uninstall my", {"my-tool"}},
      {"vantrel uninstall hello ", {}},
      {"vantrel update ", {"hello", "my-tool", "self"}},
      {"vantrel update hello ", {"hello", "my-tool", "self"}},
      {"vantrel install ", {}},
      {"vantrel hello ", {}},  // a module's arguments are its own
  });
  EXPECT_FALSE(fs::exists(home_.file("pwned")));
}

TEST_F(Completion, RegistryModulesAfterInstall) {
  install("hello");
  writeCache(R"json({"version": 2, "core": {"manifest": "https://x.test/core.json"},
  "modules": {
    "plovo": {"description": "Plovo \"the\" reporter", "manifest": "https://x.test/plovo.json"},
    "skelva": {"description": "Skelva", "manifest": "https://x.test/skelva.json", "tags": [1, true, null]},
    "a-b": {},
    "$(touch pwned)": {}
  }})json");
  expectEverywhere({
      {"vantrel install ", {"a-b", "plovo", "skelva"}},
      {"vantrel install p", {"plovo"}},
      {"vantrel install a-", {"a-b"}},
      {"vantrel install plovo ", {}},
      {"vantrel uninstall ", {"hello"}},
  });
  EXPECT_FALSE(fs::exists(home_.file("pwned")));
}

// A cache is offered only for the registry it came from: VANTREL_REGISTRY_URL when set, else
// the built-in registry.
TEST_F(Completion, ACacheOfAnotherRegistryOffersNothing) {
  writeCache(R"({"modules": {"plovo": {}}})", "http://127.0.0.1:9/other.json");
  expectEverywhere({{"vantrel install ", {}}});
  writeCache(R"({"modules": {"plovo": {}}})");
  env_.erase("VANTREL_REGISTRY_URL");
  expectEverywhere({{"vantrel install ", {}}});
}

// A damaged cache completes nothing, and prints nothing (checked in bash and fish).
TEST_F(Completion, ADamagedCacheOffersNothing) {
  const std::string good = R"({"modules": {"plovo": {"description": "P"}, "skelva": {}}})";
  for (const std::string& damaged :
       {good.substr(0, good.size() - 1), good.substr(0, good.find("skelva") + 3),
        std::string("not json"), std::string(""), std::string("[") + good + "]",
        std::string(R"({"modules": "plovo"})")}) {
    SCOPED_TRACE(damaged);
    writeCache(damaged);
    expectEverywhere({{"vantrel install ", {}}});
  }
}

TEST_F(Completion, ConfigurationDirectoryFromXdgConfigHomeOrHome) {
  install("at-home");
  placeModule(home_.file("xdg/vantrel/bin"), "vantrel-at-xdg.exe");
  placeModule(home_.file("rel/vantrel/bin"), "vantrel-relative.exe");
  env_["XDG_CONFIG_HOME"] = home_.file("xdg");
  expectEverywhere({{"vantrel uninstall ", {"at-xdg"}}});
  // A relative or empty XDG_CONFIG_HOME is not used: the home directory's .config is.
  for (const std::string value : {"rel", ""}) {
    env_["XDG_CONFIG_HOME"] = value;
    expectEverywhere({{"vantrel uninstall ", {"at-home"}}});
  }
  env_.erase("XDG_CONFIG_HOME");
  expectEverywhere({{"vantrel uninstall ", {"at-home"}}});
}

// What vantrel itself writes, a module installed and the registry's cache, is what the scripts
// read.
TEST_F(Completion, WhatVantrelWritesIsWhatTheScriptsRead) {
  testsupport::LocalService service;
  testsupport::ModuleSite site(service);
  const std::string archive = testsupport::FixtureTarGz("plovo");
  site.AddRelease("plovo", {.version = "1.0.0", .archive = archive});
  site.AddRelease("skelva-lite", {.version = "0.1.0", .archive = archive});
  testsupport::RunOptions options;
  options.args = {"install", "plovo"};
  options.env = {{"HOME", home_.path()},
                 {"XDG_CONFIG_HOME", home_.file("config")},
                 {"VANTREL_REGISTRY_URL", site.RegistryURL()}};
  options.unset = {"VANTREL_PLAIN", "NO_COLOR", "VANTREL_TOKEN", "VANTREL_AUTH_FILE"};
  const RunResult r = testsupport::RunVantrel(options);
  ASSERT_EQ(r.status, 0) << r.err;

  env_["XDG_CONFIG_HOME"] = home_.file("config");
  env_["VANTREL_REGISTRY_URL"] = site.RegistryURL();
  expectEverywhere({
      {"vantrel install ", {"plovo", "skelva-lite"}},
      {"vantrel uninstall ", {"plovo"}},
  });
}

TEST_F(Completion, DescriptionsOnlyWhenWanted) {
  install("hello");
  testsupport::RunOptions options;
  options.args = {"completion", "fish", "--no-descriptions"};
  const RunResult plain = testsupport::RunVantrel(options);
  ASSERT_EQ(plain.status, 0);
  const std::string path = scripts_.file("plain.fish");
  testsupport::WriteTextFile(path, plain.out);
  const RunResult described = testsupport::RunProgram(
      "fish", shellOptions({"--no-config", "-c", "source $argv[1]; complete -C 'vantrel '", "--",
                            script("fish")}));
  EXPECT_THAT(described.out, ::testing::HasSubstr("hello\tinstalled module\n"));
  EXPECT_THAT(described.out, ::testing::HasSubstr("install\tInstall a module from the registry\n"));
  const RunResult bare = testsupport::RunProgram(
      "fish",
      shellOptions({"--no-config", "-c", "source $argv[1]; complete -C 'vantrel '", "--", path}));
  EXPECT_THAT(bare.out, ::testing::HasSubstr("hello\n"));
  EXPECT_THAT(bare.out, ::testing::Not(::testing::HasSubstr("\t")));
}

// Each script parses in its shell, with and without descriptions.
TEST_F(Completion, ScriptsParse) {
  for (const std::string shell : {"bash", "zsh", "fish"}) {
    for (const bool descriptions : {true, false}) {
      SCOPED_TRACE(shell + (descriptions ? "" : " --no-descriptions"));
      testsupport::RunOptions options;
      options.args = {"completion", shell};
      if (!descriptions) options.args.push_back("--no-descriptions");
      const std::string path = scripts_.file("parse." + shell);
      testsupport::WriteTextFile(path, testsupport::RunVantrel(options).out);
      const RunResult r = testsupport::RunProgram(shell, shellOptions({"-n", path}));
      EXPECT_EQ(r.status, 0) << r.err;
    }
  }
}

}  // namespace
