// What the four completion scripts share: the quoting of words for each shell, the filling of
// a script's template, and the views of the command tree that the scripts are built from.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "command/completion.h"

namespace command {

// The characters of a module name that the scripts offer; a name with any other character, or
// one that begins with "-", is left out: it could not be offered without quoting, might carry
// terminal controls, or would be read as a flag.
inline constexpr std::string_view kCompletableNameChars =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-";

// A word in single quotes for POSIX shells (' becomes '\''), for fish (\ and ' escaped with a
// backslash) and for PowerShell (' and the typographic single quotes doubled).
std::string shSingle(std::string_view s);
std::string fishSingle(std::string_view s);
std::string psSingle(std::string_view s);

// A description on one line.
std::string oneLine(std::string s);

// Generated lines for a template's placeholder, which stands on a line of its own: `s`
// without its last line break.
std::string withoutLastLineBreak(std::string s);

// The words of the entries, separated by blanks.
std::string joinWords(const std::vector<CompletionNode::Entry>& entries);

// Every flag of the tree that takes a value, once.
std::vector<std::string> valueFlags(const std::vector<CompletionNode>& tree);

// "installed" or "registry": the suffix of the script function that lists a source's modules.
std::string_view sourceName(ArgCompletion::Source source);
// How a source's modules are described: "installed module", "module in the registry".
std::string moduleDescription(ArgCompletion::Source source);

// `tmpl` with each "@KEY@" replaced by the value given for KEY. A template names only keys
// that are given; other text with "@" in it is left alone.
std::string fillTemplate(std::string_view tmpl,
                         std::initializer_list<std::pair<std::string_view, std::string>> values);

std::string bashScript(const ScriptInput& input);
std::string zshScript(const ScriptInput& input);
std::string fishScript(const ScriptInput& input);
std::string powershellScript(const ScriptInput& input);

}  // namespace command
