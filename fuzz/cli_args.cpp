// The command line: the real command tree (NewRootCmd) runs on fuzzed arguments (the input
// split at NUL bytes), with its streams on /dev/null and the environment isolated. Flag
// parsing, argument rules, help, suggestions, completion scripts and the local commands
// (version, auth status, uninstall) run for real; the actions that would reach the network,
// open a browser or wait for the user (auth login and logout, install, update, list) are
// replaced by a stand-in after the tree is built, so every check in front of them still runs.
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "cli/root.h"
#include "command/command.h"
#include "support/fuzz_support.h"

namespace {

const std::set<std::string> kStandIns = {"vantrel auth login", "vantrel auth logout",
                                         "vantrel install", "vantrel update", "vantrel list"};

void replaceNetworkActions(command::Command& cmd) {
  if (cmd.action && kStandIns.contains(cmd.CommandPath())) {
    cmd.action = [](command::Command&, const std::vector<std::string>&) -> util::Status {
      return {};
    };
  }
  for (const auto& child : cmd.Commands()) replaceNetworkActions(*child);
}

std::vector<std::string> splitArgs(std::string_view text) {
  std::vector<std::string> args;
  if (text.empty()) return args;
  for (;;) {
    auto [arg, rest] = fuzz::SplitOnce(text, '\0');
    args.emplace_back(arg);
    if (arg.size() == text.size()) return args;
    text = rest;
  }
}

// Errors reach the terminal: whatever the user typed must arrive escaped, so the only control
// characters are the line feeds and tabs of the messages' own layout.
bool printable(std::string_view message) {
  for (unsigned char c : message) {
    if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7f) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::IsolateEnvironment();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::FILE* devNull = std::fopen("/dev/null", "r+");
  FUZZ_CHECK(devNull != nullptr, "/dev/null");

  // Flag values stay in the tree after a run, so every input gets a fresh one.
  std::unique_ptr<command::Command> root = cli::NewRootCmd("1.2.3", "fuzz", "2026-01-01T00:00:00Z");
  replaceNetworkActions(*root);
  root->SetOut(devNull);
  root->SetErr(devNull);

  const std::vector<std::string> args = splitArgs(fuzz::AsText(data, size));
  util::Status status = root->Execute(args);
  if (!status) {
    const std::string& message = status.error().message();
    FUZZ_CHECK(!message.empty(), "empty error");
    FUZZ_CHECK(printable(message), message);
  }
  return 0;
}
