// The framework's step order and command selection, on a small tree of its own.
#include "command/command.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace command {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

using testsupport::Capture;

// root "app" (persistent --plain, persistent pre-run), "run <x>" (exactly 1, own pre-run,
// --key), "group" without action with "leaf" (no arguments).
class CommandTest : public ::testing::Test {
 protected:
  // The members out_ and err_ are declared before root_, so they already exist when the body hands
  // their streams to the root.
  CommandTest() : root_(std::make_unique<Command>("app", "An app")) {
    root_->SetOut(out_.get());
    root_->SetErr(err_.get());
    // Being persistent, --plain is also parsed under run, whose action reads it through
    // GetBool("plain").
    root_->PersistentFlags().AddBool("plain", 0, false, "plain output");
    // The root's persistent pre-run comes before run's own pre-run, as
    // StepsRunInOrderWithFlagsAnywhere checks.
    root_->persistentPreRun = record("persistent-pre-run");

    auto run = std::make_unique<Command>("run <x>", "Run a thing");
    // With exactly one argument required, a bare "run" fails before any hook runs.
    run->argRule = ExactArgs(1);
    run->LocalFlags().AddString("key", 'k', "", "the key");
    run->preRun = record("pre-run");
    run->action = [this](Command& cmd, const std::vector<std::string>& args) -> util::Status {
      events_.push_back("action " + args.at(0) + " key=" + cmd.GetString("key") +
                        " plain=" + (cmd.GetBool("plain") ? "true" : "false"));
      return {};
    };
    root_->AddCommand(std::move(run));

    // The group has no action, so executing it, with or without extra words, only prints its help.
    auto group = std::make_unique<Command>("group", "A group");
    auto leaf = std::make_unique<Command>("leaf", "A leaf");
    // Because leaf takes no arguments, an extra word after it is reported as an unknown command
    // for "app group leaf".
    leaf->argRule = NoArgs();
    leaf->action = record("leaf");
    group->AddCommand(std::move(leaf));
    root_->AddCommand(std::move(group));
  }

  // The name is captured by value because the returned action runs long after this call has
  // returned.
  Action record(std::string name) {
    return [this, name](Command&, const std::vector<std::string>&) -> util::Status {
      events_.push_back(name);
      return {};
    };
  }

  Capture out_, err_;
  std::unique_ptr<Command> root_;
  std::vector<std::string> events_;
};

TEST_F(CommandTest, StepsRunInOrderWithFlagsAnywhere) {
  // The value after -k is "run", taken as the key and not as a command word, so "thing" is the one
  // positional argument.
  ASSERT_TRUE(root_->Execute({"--plain", "run", "-k", "run", "thing"}));
  EXPECT_THAT(events_,
              ElementsAre("persistent-pre-run", "pre-run", "action thing key=run plain=true"));
  EXPECT_EQ(out_.text(), "");
}

TEST_F(CommandTest, ArgumentErrorComesBeforeAnyHook) {
  auto status = root_->Execute({"run"});
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message(), "accepts 1 arg(s), received 0");
  EXPECT_TRUE(events_.empty());
  EXPECT_EQ(err_.text(), "");  // the framework prints no error
}

TEST_F(CommandTest, FlagErrorComesBeforeHelp) {
  // --help comes first, yet the unknown flag is still reported and nothing is printed.
  auto status = root_->Execute({"run", "--help", "--nope"});
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message(), "unknown flag: --nope");
  EXPECT_EQ(out_.text(), "");
}

TEST_F(CommandTest, HelpFlagAndActionlessCommandsShowHelpOnly) {
  ASSERT_TRUE(root_->Execute({"run", "--help"}));
  ASSERT_TRUE(root_->Execute({"group"}));
  ASSERT_TRUE(root_->Execute({"group", "anything"}));
  EXPECT_TRUE(events_.empty());
  const std::string out = out_.text();
  EXPECT_THAT(out, StartsWith("Run a thing\n\nUsage:\n  app run <x> [flags]\n"));
  EXPECT_THAT(out, HasSubstr("A group\n\nUsage:\n  app group [command]\n"));
}

TEST_F(CommandTest, UnknownWordsAtTheRootAndBelow) {
  // The leading --plain is passed over while looking for the command word, so "rn" is the unknown
  // word and "run" is offered.
  auto status = root_->Execute({"--plain", "rn"});
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message(),
            "unknown command \"rn\" for \"app\"\n\nDid you mean this?\n\trun\n");
  status = root_->Execute({"group", "leaf", "x"});
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message(), "unknown command \"x\" for \"app group leaf\"");
  // Hidden commands are never suggested.
  status = root_->Execute({"completio"});
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message(), "unknown command \"completio\" for \"app\"");
}

TEST_F(CommandTest, AFlagValueIsNotACommandWord) {
  auto status = root_->Execute({"run", "--key", "group", "x"});
  ASSERT_TRUE(status) << status.error().message();
  EXPECT_THAT(events_,
              ElementsAre("persistent-pre-run", "pre-run", "action x key=group plain=false"));
}

TEST_F(CommandTest, HelpCommandFindsTopics) {
  ASSERT_TRUE(root_->Execute({"help", "group", "leaf"}));
  EXPECT_THAT(out_.text(), StartsWith("A leaf\n\nUsage:\n  app group leaf [flags]\n"));
  // An unknown topic still returns success; the message and the root's usage go to the error
  // stream.
  ASSERT_TRUE(root_->Execute({"help", "nothing"}));
  EXPECT_THAT(err_.text(), StartsWith("Unknown help topic [`nothing`]\nUsage:\n  app [command]\n"));
}

}  // namespace
}  // namespace command
