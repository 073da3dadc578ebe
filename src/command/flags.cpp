/*
 * Defines flags and parses them: a FlagSet owns its flags through unique_ptr, so the Flag pointers
 * that parsers receive, possibly drawn from several sets, stay valid. ParseFlags walks the
 * arguments once and sends each long or short flag word to parseLong or parseShort. Those look the
 * flag up in list order and store its value through SetFlagValue, which normalises booleans and
 * marks the flag as changed. An error stops the walk at the first bad word. FlagUsages renders the
 * same Flag records as aligned help lines.
 */
#include "command/flags.h"

#include <algorithm>
#include <optional>

#include "util/quote.h"

namespace command {
namespace {

Flag* findLong(const std::vector<Flag*>& flags, std::string_view name) {
  for (Flag* f : flags) {
    if (f->name == name) return f;
  }
  return nullptr;
}

Flag* findShort(const std::vector<Flag*>& flags, char c) {
  // A shorthand of 0 means none, so a NUL byte in an argument can never match a flag without one.
  for (Flag* f : flags) {
    if (f->shorthand != 0 && f->shorthand == c) return f;
  }
  return nullptr;
}

// Any other spelling, such as "yes" or "", is rejected.
std::optional<bool> parseBool(std::string_view v) {
  if (v == "1" || v == "t" || v == "T" || v == "TRUE" || v == "true" || v == "True") return true;
  if (v == "0" || v == "f" || v == "F" || v == "FALSE" || v == "false" || v == "False")
    return false;
  return std::nullopt;
}

std::string displayName(const Flag& flag) {
  if (flag.shorthand != 0) return std::string("-") + flag.shorthand + ", --" + flag.name;
  return "--" + flag.name;
}

// One "--name..." argument; may take the next argument from `rest` as its value.
util::Status parseLong(const std::vector<Flag*>& flags, const std::string& arg,
                       const std::vector<std::string>& args, std::size_t& next) {
  std::string_view body = std::string_view(arg).substr(2);
  // Rejects "---x" and "--=x"; a bare "--" never gets here, because ParseFlags handles it first.
  if (body.empty() || body[0] == '-' || body[0] == '=') {
    return util::Fail("bad flag syntax: " + util::EscapeNonPrintable(arg));
  }
  // "--name=" gives an empty value: a string flag becomes "", and a boolean fails in parseBool.
  const auto eq = body.find('=');
  const std::string_view name = body.substr(0, eq);
  Flag* flag = findLong(flags, name);
  if (flag == nullptr) return util::Fail("unknown flag: --" + util::EscapeNonPrintable(name));
  if (eq != std::string_view::npos) return SetFlagValue(*flag, body.substr(eq + 1));
  // A boolean without "=" never consumes the next argument, so "--verbose file" leaves "file"
  // positional.
  if (flag->kind == FlagKind::Bool) return SetFlagValue(*flag, "true");
  // Advancing next makes ParseFlags skip the consumed word; the value is taken as it is, so "--out
  // -x" sets out to "-x".
  if (next < args.size()) return SetFlagValue(*flag, args[next++]);
  return util::Fail("flag needs an argument: " + util::EscapeNonPrintable(arg));
}

// One "-abc" argument: each letter a flag; a string flag takes the rest of the word, or
// the next argument, as its value.
util::Status parseShort(const std::vector<Flag*>& flags, const std::string& arg,
                        const std::vector<std::string>& args, std::size_t& next) {
  std::string_view shorthands = std::string_view(arg).substr(1);
  while (!shorthands.empty()) {
    const char c = shorthands[0];
    Flag* flag = findShort(flags, c);
    if (flag == nullptr) {
      return util::Fail("unknown shorthand flag: " + util::Quote(std::string_view(&c, 1)) +
                        " in -" + util::EscapeNonPrintable(shorthands));
    }
    // The "=" form applies to whichever letter it follows, even within a run: "-ab=false" sets a
    // to true, then b to false. "-o=" is too short for this test, so a string flag o gets "=" from
    // the test at 502.
    if (shorthands.size() > 2 && shorthands[1] == '=') {
      return SetFlagValue(*flag, shorthands.substr(2));
    }
    if (flag->kind == FlagKind::Bool) {
      VT_TRY(SetFlagValue(*flag, "true"));
      shorthands.remove_prefix(1);
      continue;
    }
    // The letters after a string flag are its value, never more flags: "-ofile" sets o to "file".
    if (shorthands.size() > 1) return SetFlagValue(*flag, shorthands.substr(1));
    if (next < args.size()) return SetFlagValue(*flag, args[next++]);
    return util::Fail("flag needs an argument: " + util::Quote(std::string_view(&c, 1)) + " in -" +
                      util::EscapeNonPrintable(shorthands));
  }
  // Reached after a run made only of booleans; ParseFlags sends "-" to the positional list, so at
  // least one letter is always seen.
  return {};
}

}  // namespace

// The default is stored in its text form and copied into value; changed stays false until the
// command line sets it.
Flag& FlagSet::AddBool(std::string name, char shorthand, bool defValue, std::string usage) {
  auto flag = std::make_unique<Flag>();
  flag->name = std::move(name);
  flag->shorthand = shorthand;
  flag->kind = FlagKind::Bool;
  flag->usage = std::move(usage);
  flag->defValue = defValue ? "true" : "false";
  flag->value = flag->defValue;
  // The Flag lives behind a unique_ptr, so the returned reference survives later additions to
  // flags_.
  flags_.push_back(std::move(flag));
  return *flags_.back();
}

Flag& FlagSet::AddString(std::string name, char shorthand, std::string defValue,
                         std::string usage) {
  auto flag = std::make_unique<Flag>();
  flag->name = std::move(name);
  flag->shorthand = shorthand;
  flag->kind = FlagKind::String;
  flag->usage = std::move(usage);
  flag->defValue = std::move(defValue);
  flag->value = flag->defValue;
  flags_.push_back(std::move(flag));
  return *flags_.back();
}

// Only long names are searched; the first flag with that name is returned.
Flag* FlagSet::Lookup(std::string_view name) const {
  for (const auto& f : flags_) {
    if (f->name == name) return f.get();
  }
  return nullptr;
}

util::Status SetFlagValue(Flag& flag, std::string_view value) {
  if (flag.kind == FlagKind::Bool) {
    const auto parsed = parseBool(value);
    if (!parsed) {
      return util::Fail("invalid argument " + util::Quote(value) + " for " +
                        util::Quote(displayName(flag)) + " flag: parsing " + util::Quote(value) +
                        ": invalid syntax");
    }
    // The value is normalised, so "T" or "1" is stored as "true".
    flag.value = *parsed ? "true" : "false";
  } else {
    flag.value = std::string(value);
  }
  // Set even when the new value equals the default.
  flag.changed = true;
  return {};
}

util::Result<std::vector<std::string>> ParseFlags(const std::vector<Flag*>& flags,
                                                  const std::vector<std::string>& args) {
  std::vector<std::string> positional;
  std::size_t next = 0;
  while (next < args.size()) {
    const std::string& arg = args[next++];
    if (arg.size() < 2 || arg[0] != '-') {
      positional.push_back(arg);  // "" and "-" are positional too
    } else if (arg == "--") {
      // Every word after "--", including ones starting with "-", is positional verbatim.
      positional.insert(positional.end(), args.begin() + static_cast<std::ptrdiff_t>(next),
                        args.end());
      break;
    } else if (arg[1] == '-') {
      VT_TRY(parseLong(flags, arg, args, next));
    } else {
      VT_TRY(parseShort(flags, arg, args, next));
    }
  }
  return positional;
}

bool IsBoolFlag(const std::vector<Flag*>& flags, std::string_view name) {
  const Flag* f = findLong(flags, name);
  return f != nullptr && f->kind == FlagKind::Bool;
}

bool IsBoolShorthand(const std::vector<Flag*>& flags, char c) {
  const Flag* f = findShort(flags, c);
  return f != nullptr && f->kind == FlagKind::Bool;
}

std::string FlagUsages(std::vector<const Flag*> flags) {
  // The vector is a by-value copy, so sorting leaves the caller's order alone.
  std::sort(flags.begin(), flags.end(),
            [](const Flag* a, const Flag* b) { return a->name < b->name; });
  std::vector<std::string> columns;
  std::size_t width = 0;
  for (const Flag* f : flags) {
    // Six blanks line up "--name" with the "--" of "  -x, --name".
    std::string col = f->shorthand != 0 ? std::string("  -") + f->shorthand + ", --" : "      --";
    col += f->name;
    if (f->kind == FlagKind::String) col += " string";
    width = std::max(width, col.size());
    columns.push_back(std::move(col));
  }
  std::string out;
  for (std::size_t i = 0; i < flags.size(); ++i) {
    out += columns[i];
    // The width is the widest column; for example, "  -h, --help" (12 characters) beside "
    // --output string" (21) gets 12 blanks to reach the shared 24-character start of the usage
    // text.
    out.append(width - columns[i].size() + 3, ' ');
    out += flags[i]->usage;
    // Boolean defaults are never shown.
    if (flags[i]->kind == FlagKind::String && !flags[i]->defValue.empty()) {
      out += " (default " + util::Quote(flags[i]->defValue) + ")";
    }
    out += '\n';
  }
  return out;
}

}  // namespace command
