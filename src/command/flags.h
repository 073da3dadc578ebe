// Command-line flags: boolean and string flags with a long name and an optional one-letter
// form, and the parser for "--name=value", "--name value", "-x", "-xvalue", "-x value",
// combined one-letter booleans ("-ab") and "--" as the end of flags.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace command {

enum class FlagKind { Bool, String };

struct Flag {
  std::string name;    // long form, without the dashes
  char shorthand = 0;  // one-letter form, or 0 for none
  FlagKind kind = FlagKind::Bool;
  std::string usage;
  std::string defValue;  // "false"/"true" for booleans
  std::string value;     // current value, same text form as defValue
  bool changed = false;  // set on the command line
};

// The flags that one command declares (its local or its persistent ones). Flags live as
// long as the set and never move, so parsers may hold pointers to them.
class FlagSet {
 public:
  Flag& AddBool(std::string name, char shorthand, bool defValue, std::string usage);
  Flag& AddString(std::string name, char shorthand, std::string defValue, std::string usage);

  Flag* Lookup(std::string_view name) const;
  const std::vector<std::unique_ptr<Flag>>& flags() const { return flags_; }
  bool empty() const { return flags_.empty(); }

 private:
  std::vector<std::unique_ptr<Flag>> flags_;
};

// Sets `flag` from its textual value; a boolean accepts 1, t, T, TRUE, true, True and the
// matching false forms. Fails with "invalid argument %q for %q flag: %v".
util::Status SetFlagValue(Flag& flag, std::string_view value);

// Parses `args` against `flags` (the first match of a name wins, so list nearer
// definitions first). Flags may appear anywhere among the positional arguments. Returns the
// positional arguments in order, or the first flag error. The user's text in an error is
// kept on one line: control characters and invalid UTF-8 appear as escapes.
util::Result<std::vector<std::string>> ParseFlags(const std::vector<Flag*>& flags,
                                                  const std::vector<std::string>& args);

// True when `flags` holds a boolean flag called `name` / with the one-letter form `c`:
// such a flag never takes the following argument as its value.
bool IsBoolFlag(const std::vector<Flag*>& flags, std::string_view name);
bool IsBoolShorthand(const std::vector<Flag*>& flags, char c);

// The help lines for `flags`, sorted by name: "  -h, --help" or "      --name", plus
// " string" for a string flag, padded to the widest such column, three blanks and the usage
// text, with ` (default "x")` for a non-empty string default. Each line ends with "\n".
std::string FlagUsages(std::vector<const Flag*> flags);

}  // namespace command
