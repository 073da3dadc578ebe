// The helpers that the four completion scripts share, and the choice of script.
#include <algorithm>
#include <string>

#include "command/completion_script.h"

namespace command {

// Each ' closes the quote, adds an escaped quote and reopens it, so "it's" becomes 'it'\''s';
// every other byte is copied unchanged.
std::string shSingle(std::string_view s) {
  std::string out = "'";
  for (char c : s) out += (c == '\'') ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string fishSingle(std::string_view s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\\' || c == '\'') out += '\\';
    out += c;
  }
  return out + "'";
}

std::string psSingle(std::string_view s) {
  // PowerShell also ends a single-quoted string at U+2018..U+201B; doubled, each stands for itself.
  std::string out = "'";
  // U+2018..U+201B are the UTF-8 bytes E2 80 followed by 98..9B; the i + 2 < s.size() test makes
  // sure that third byte exists before it is read.
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\'') {
      out += "''";
    } else if (s.substr(i, 2) == "\xE2\x80" && i + 2 < s.size() && s[i + 2] >= '\x98' &&
               s[i + 2] <= '\x9B') {
      const std::string_view quote = s.substr(i, 3);
      out.append(quote).append(quote);
      // Skips the two trailing bytes just copied, so the loop's ++i lands on the byte after the
      // three-byte quote.
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out + "'";
}

std::string oneLine(std::string s) {
  for (char& c : s) {
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  }
  return s;
}

std::string withoutLastLineBreak(std::string s) {
  if (s.ends_with('\n')) s.pop_back();
  return s;
}

std::string joinWords(const std::vector<CompletionNode::Entry>& entries) {
  std::string out;
  // A blank goes before every word except the first; an empty vector gives "".
  for (const auto& e : entries) out += (out.empty() ? "" : " ") + e.word;
  return out;
}

std::vector<std::string> valueFlags(const std::vector<CompletionNode>& tree) {
  std::vector<std::string> out;
  for (const auto& node : tree) {
    for (const auto& f : node.flags) {
      // The linear search keeps the first-seen order across nodes, and a flag shared by several
      // commands is listed once.
      if (f.takesValue && std::find(out.begin(), out.end(), f.word) == out.end())
        out.push_back(f.word);
    }
  }
  return out;
}

std::string_view sourceName(ArgCompletion::Source source) {
  // Every source other than RegistryModules, None included, maps to "installed".
  return source == ArgCompletion::Source::RegistryModules ? "registry" : "installed";
}

std::string moduleDescription(ArgCompletion::Source source) {
  return source == ArgCompletion::Source::RegistryModules ? "module in the registry"
                                                          : "installed module";
}

std::string fillTemplate(std::string_view tmpl,
                         std::initializer_list<std::pair<std::string_view, std::string>> values) {
  std::string out;
  size_t pos = 0;
  while (pos < tmpl.size()) {
    // "a@X@b" with X given as "1" becomes "a1b". For a lone "@" or an unknown key, only the text
    // up to and including that "@" is copied and the search resumes right after it, so the closing
    // "@" of a rejected pair may still open a later key.
    const size_t at = tmpl.find('@', pos);
    if (at == std::string_view::npos) break;
    const size_t end = tmpl.find('@', at + 1);
    const std::string_view key =
        end == std::string_view::npos ? "" : tmpl.substr(at + 1, end - at - 1);
    const auto value =
        std::find_if(values.begin(), values.end(), [&](const auto& v) { return v.first == key; });
    if (key.empty() || value == values.end()) {
      out.append(tmpl.substr(pos, at + 1 - pos));
      pos = at + 1;
      continue;
    }
    out.append(tmpl.substr(pos, at - pos)).append(value->second);
    pos = end + 1;
  }
  // Copies what follows the last replaced key or "@".
  out.append(tmpl.substr(pos));
  return out;
}

std::string CompletionScript(Shell shell, const ScriptInput& input) {
  switch (shell) {
    case Shell::Bash:
      return bashScript(input);
    case Shell::Zsh:
      return zshScript(input);
    case Shell::Fish:
      return fishScript(input);
    case Shell::PowerShell:
      return powershellScript(input);
  }
  // Reached only for a value outside the four enumerators.
  return "";
}

}  // namespace command
