// The text of the four completion scripts. Each script walks the words typed so far through
// the built-in command tree (skipping flags and the values of flags that take one), then
// offers the subcommands or, for a word starting with "-", the flags of the command reached.
// A first word that names no built-in command is a module: the scripts offer nothing for it
// beyond the shell's default (file names).
#include <algorithm>
#include <string>

#include "cli/completion.h"

namespace cli {
namespace {

// Inside '...' for POSIX shells: ' becomes '\''.
std::string shSingle(const std::string& s) {
  // Closes the quote, adds an escaped quote and reopens it, so "it's" becomes 'it'\''s'; every
  // other byte is copied unchanged.
  std::string out = "'";
  for (char c : s) out += (c == '\'') ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Inside '...' for fish: \ and ' are escaped with a backslash.
std::string fishSingle(const std::string& s) {
  // Inside fish single quotes only backslash and quote are special, so "a'b" becomes 'a\'b' and
  // "a\b" becomes 'a\\b'.
  std::string out = "'";
  for (char c : s) {
    if (c == '\\' || c == '\'') out += '\\';
    out += c;
  }
  return out + "'";
}

// Inside '...' for PowerShell: ' is doubled (so are the typographic single quotes).
std::string psSingle(const std::string& s) {
  // Doubles each ' so "it's" becomes 'it''s'.
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

// Descriptions are one line in every shell.
std::string oneLine(std::string s) {
  // Replaces rather than removes, so the length stays the same. Each description becomes one line
  // of script, and zsh splits its entry lists on newlines, so an embedded newline would split one
  // entry into two.
  for (char& c : s) {
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  }
  return s;
}

// Space-joined words for bash's compgen -W; for example, entries auth and list give "auth list",
// and no entries give "".
std::string words(const std::vector<CompletionNode::Entry>& entries) {
  std::string out;
  for (const auto& e : entries) out += (out.empty() ? "" : " ") + e.word;
  return out;
}

// One list for the whole tree, in first-seen order without duplicates. The scripts skip a flag's
// value by the flag's name alone, so a flag that takes a value under any command is treated as
// taking one under every command.
std::vector<std::string> valueFlags(const std::vector<CompletionNode>& tree) {
  std::vector<std::string> out;
  for (const auto& node : tree) {
    for (const auto& f : node.flags) {
      if (f.takesValue && std::find(out.begin(), out.end(), f.word) == out.end()) out.push_back(f.word);
    }
  }
  return out;
}

// Three lookup functions keyed by command path (subcommands, flags, and whether a flag takes a
// value), then the walker that the complete builtin calls.
std::string bash(const std::string& prog, const std::vector<CompletionNode>& tree) {
  std::string s = "# bash completion for " + prog + "\n# Load with: source <(" + prog + " completion bash)\n\n";
  s += "__" + prog + "_commands()\n{\n    case \"$1\" in\n";
  for (const auto& n : tree) {
    // A node with no subcommands gets no branch, so the lookup prints nothing and later words
    // there are treated as arguments.
    if (!n.commands.empty()) s += "        " + shSingle(n.path) + ") echo " + shSingle(words(n.commands)) + " ;;\n";
  }
  s += "    esac\n}\n\n";
  s += "__" + prog + "_flags()\n{\n    case \"$1\" in\n";
  // Every node gets a flags branch, with an empty word list when it has no flags.
  for (const auto& n : tree) s += "        " + shSingle(n.path) + ") echo " + shSingle(words(n.flags)) + " ;;\n";
  s += "    esac\n}\n\n";
  s += "__" + prog + "_takes_value()\n{\n    case \"$1\" in\n";
  for (const auto& f : valueFlags(tree)) s += "        " + shSingle(f) + ") return 0 ;;\n";
  s += "    esac\n    return 1\n}\n\n";
  s += "_" + prog + "()\n{\n";
  s += "    local cur=\"${COMP_WORDS[COMP_CWORD]}\"\n";
  s += "    local cmdpath=\"\" word candidate found i\n";
  s += "    COMPREPLY=()\n";
  // Index 0 is the program name and COMP_CWORD is the word under the cursor, so only the finished
  // words are walked.
  s += "    for (( i = 1; i < COMP_CWORD; i++ )); do\n";
  s += "        word=\"${COMP_WORDS[i]}\"\n";
  s += "        case \"$word\" in\n";
  s += "            --) return 0 ;;\n";
  // A --key=value word carries its own value, so the word after it is not skipped.
  s += "            -*=*) continue ;;\n";
  // The extra i++ steps over the flag's value; when that value is the word under the cursor, the
  // loop ends with i one past COMP_CWORD.
  s += "            -*) if __" + prog + "_takes_value \"$word\"; then (( i++ )); fi; continue ;;\n";
  s += "        esac\n";
  s += "        found=\"\"\n";
  s += "        for candidate in $(__" + prog + "_commands \"$cmdpath\"); do\n";
  s += "            [[ \"$candidate\" == \"$word\" ]] && found=\"$candidate\"\n";
  s += "        done\n";
  // An unknown word after a known command is a positional argument and leaves the path unchanged;
  // only as the first command word does it mean a module.
  s += "        if [[ -n \"$found\" ]]; then\n";
  s += "            cmdpath=\"${cmdpath:+$cmdpath }$found\"\n";
  s += "        elif [[ -z \"$cmdpath\" ]]; then\n";
  s += "            return 0  # a module: its arguments are its own\n";
  s += "        fi\n";
  s += "    done\n";
  // Traced: "prog auth --key " has COMP_CWORD 3. At i 2, --key takes a value, so i becomes 3, and
  // the loop's own i++ makes it 4, which is greater than 3, so nothing is offered.
  s += "    if (( i > COMP_CWORD )); then return 0; fi  # completing a flag's value\n";
  s += "    if [[ \"$cur\" == -* ]]; then\n";
  s += "        COMPREPLY=( $(compgen -W \"$(__" + prog + "_flags \"$cmdpath\")\" -- \"$cur\") )\n";
  s += "    else\n";
  s += "        COMPREPLY=( $(compgen -W \"$(__" + prog + "_commands \"$cmdpath\")\" -- \"$cur\") )\n";
  s += "    fi\n";
  s += "    return 0\n}\n\n";
  // With -o default, an empty COMPREPLY falls back to bash's default completion (file names); that
  // is what a module or a flag value gets. Both the plain and the .exe names are registered.
  s += "complete -o default -F _" + prog + " " + prog + " " + prog + ".exe\n";
  return s;
}

// One print line per entry in _describe's "word:description" form; without descriptions, or with
// an empty one, just the bare word.
std::string zshEntries(const std::vector<CompletionNode::Entry>& entries, bool descriptions) {
  std::string s;
  for (const auto& e : entries) {
    std::string item = e.word;
    if (descriptions && !e.description.empty()) {
      std::string d = oneLine(e.description);
      item += ":" + d;
    }
    s += "            print -r -- " + shSingle(item) + "\n";
  }
  return s;
}

std::string zsh(const std::string& prog, const std::vector<CompletionNode>& tree, bool descriptions) {
  std::string s = "#compdef " + prog + " " + prog + ".exe\n# zsh completion for " + prog +
                  "\n# Load with: source <(" + prog + " completion zsh)\n\n";
  s += "__" + prog + "_commands()\n{\n    case \"$1\" in\n";
  for (const auto& n : tree) {
    if (!n.commands.empty()) s += "        " + shSingle(n.path) + ")\n" + zshEntries(n.commands, descriptions) + "            ;;\n";
  }
  s += "    esac\n}\n\n";
  s += "__" + prog + "_flags()\n{\n    case \"$1\" in\n";
  for (const auto& n : tree) s += "        " + shSingle(n.path) + ")\n" + zshEntries(n.flags, descriptions) + "            ;;\n";
  s += "    esac\n}\n\n";
  s += "__" + prog + "_takes_value()\n{\n    case \"$1\" in\n";
  for (const auto& f : valueFlags(tree)) s += "        " + shSingle(f) + ") return 0 ;;\n";
  s += "    esac\n    return 1\n}\n\n";
  s += "_" + prog + "()\n{\n";
  s += "    local cmdpath=\"\" word found i entry\n";
  s += "    local -a entries names\n";
  // zsh's words array starts at 1 with the program name, and CURRENT indexes the word being
  // completed, so the walk starts at 2.
  s += "    for (( i = 2; i < CURRENT; i++ )); do\n";
  s += "        word=\"${words[i]}\"\n";
  s += "        case \"$word\" in\n";
  // Return status 1 tells zsh that no matches were added.
  s += "            --) return 1 ;;\n";
  s += "            -*=*) continue ;;\n";
  s += "            -*) if __" + prog + "_takes_value \"$word\"; then (( i++ )); fi; continue ;;\n";
  s += "        esac\n";
  s += "        found=\"\"\n";
  // The (@f) flag splits the lookup's output on newlines, one entry per line.
  s += "        for entry in \"${(@f)$(__" + prog + "_commands \"$cmdpath\")}\"; do\n";
  // ${entry%%:*} cuts from the first colon, so only the word part of "word:description" is
  // compared.
  s += "            [[ \"${entry%%:*}\" == \"$word\" ]] && found=\"$word\"\n";
  s += "        done\n";
  s += "        if [[ -n \"$found\" ]]; then\n";
  s += "            cmdpath=\"${cmdpath:+$cmdpath }$found\"\n";
  s += "        elif [[ -z \"$cmdpath\" ]]; then\n";
  // _files offers file names, the same fallback bash gets from -o default.
  s += "            _files  # a module: its arguments are its own\n";
  s += "            return\n";
  s += "        fi\n";
  s += "    done\n";
  // The same one-past test as bash: the word under the cursor is a flag's value.
  s += "    if (( i > CURRENT )); then return 1; fi  # completing a flag's value\n";
  s += "    if [[ \"${words[CURRENT]}\" == -* ]]; then\n";
  s += "        entries=( \"${(@f)$(__" + prog + "_flags \"$cmdpath\")}\" )\n";
  s += "        _describe -t flags 'flag' entries\n";
  s += "    else\n";
  s += "        entries=( \"${(@f)$(__" + prog + "_commands \"$cmdpath\")}\" )\n";
  s += "        _describe -t commands 'command' entries\n";
  s += "    fi\n";
  s += "}\n\n";
  // When the file is autoloaded as the completion function, funcstack[1] is that function's name
  // and the body completes at once; when the file is sourced, it registers the function with
  // compdef instead.
  s += "if [[ \"$funcstack[1]\" == \"_" + prog + "\" ]]; then\n";
  s += "    _" + prog + " \"$@\"\nelse\n    compdef _" + prog + " " + prog + " " + prog + ".exe\nfi\n";
  return s;
}

// Fish ties conditions to static complete rules: __prog_path recomputes the command path from the
// typed tokens, and each node's rules are guarded by __prog_at with that node's path.
std::string fish(const std::string& prog, const std::vector<CompletionNode>& tree, bool descriptions) {
  std::string s = "# fish completion for " + prog + "\n# Load with: " + prog + " completion fish | source\n\n";
  s += "function __" + prog + "_commands\n    switch $argv[1]\n";
  for (const auto& n : tree) {
    if (n.commands.empty()) continue;
    s += "        case " + fishSingle(n.path) + "\n";
    for (const auto& e : n.commands) s += "            echo " + fishSingle(e.word) + "\n";
  }
  s += "    end\nend\n\n";
  s += "# The command reached by the words typed so far; \"!module\" when the first word is a module.\n";
  s += "function __" + prog + "_path\n";
  // -opc gives the tokens before the cursor, without the one being completed; erasing tokens[1]
  // drops the program name.
  s += "    set -l tokens (commandline -opc)\n";
  s += "    set -e tokens[1]\n";
  s += "    set -l cmdpath ''\n";
  s += "    set -l skip 0\n";
  s += "    for token in $tokens\n";
  s += "        if test $skip = 1\n            set skip 0\n            continue\n        end\n";
  s += "        switch $token\n";
  s += "            case --\n                echo '!done'\n                return\n";
  // These cases come before '-*' because a fish switch takes the first matching case; a value flag
  // sets skip so the next token is passed over.
  for (const auto& f : valueFlags(tree)) {
    s += "            case " + fishSingle(f) + "\n                set skip 1\n                continue\n";
  }
  // Any other flag, including a --key=value form that equals no value-flag name, is skipped on its
  // own.
  s += "            case '-*'\n                continue\n";
  s += "        end\n";
  s += "        if contains -- $token (__" + prog + "_commands $cmdpath)\n";
  s += "            if test -z \"$cmdpath\"\n                set cmdpath $token\n            else\n";
  s += "                set cmdpath \"$cmdpath $token\"\n            end\n";
  // An unknown first command word is a module.
  s += "        else if test -z \"$cmdpath\"\n            echo '!module'\n            return\n        end\n";
  s += "    end\n";
  // If skip is still set, the token under the cursor is a flag's value. Like '!done' and
  // '!module', '!value' is no node's path, so no node's rules apply.
  s += "    if test $skip = 1\n        echo '!value'\n        return\n    end\n";
  s += "    echo $cmdpath\nend\n\n";
  // Every rule's condition calls this, so the path walk runs once per rule on each completion.
  s += "function __" + prog + "_at\n    set -l p (__" + prog + "_path)\n    test \"$p\" = \"$argv[1]\"\nend\n\n";
  // -f turns off file completion for every path except a module's, where file names stay the
  // default.
  s += "complete -c " + prog + " -f -n 'not __" + prog + "_at \"!module\"'\n";
  for (const auto& n : tree) {
    // Quoted twice: the path is quoted as an argument to __prog_at, then the whole call is quoted
    // again as the -n script string. For program p and path auth, this gives '__p_at \'auth\''.
    const std::string cond = fishSingle("__" + prog + "_at " + fishSingle(n.path));
    for (const auto& e : n.commands) {
      s += "complete -c " + prog + " -n " + cond + " -a " + fishSingle(e.word);
      if (descriptions && !e.description.empty()) s += " -d " + fishSingle(oneLine(e.description));
      s += "\n";
    }
    for (const auto& e : n.flags) {
      s += "complete -c " + prog + " -n " + cond;
      // --key becomes the long option "key" and -h the short option "h"; any word not starting
      // with -- loses just its first character.
      s += e.word.starts_with("--") ? " -l " + fishSingle(e.word.substr(2)) : " -s " + fishSingle(e.word.substr(1));
      // -r marks that the option needs a parameter.
      if (e.takesValue) s += " -r";
      if (descriptions && !e.description.empty()) s += " -d " + fishSingle(oneLine(e.description));
      s += "\n";
    }
  }
  return s;
}

// A flat array that alternates word and tooltip; for example, auth with "Log in" gives @('auth',
// 'Log in'). Without a description, the tooltip is the word itself.
std::string psList(const std::vector<CompletionNode::Entry>& entries, bool descriptions) {
  std::string s = "@(";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& e = entries[i];
    const std::string tip = descriptions && !e.description.empty() ? oneLine(e.description) : e.word;
    s += (i == 0 ? "" : ", ") + psSingle(e.word) + ", " + psSingle(tip);
  }
  return s + ")";
}

std::string powershell(const std::string& prog, const std::vector<CompletionNode>& tree, bool descriptions) {
  std::string s = "# powershell completion for " + prog + "\n# Load with: " + prog +
                  " completion powershell | Out-String | Invoke-Expression\n\n";
  // Registers a native completer for both the plain and the .exe name.
  s += "Register-ArgumentCompleter -Native -CommandName " + psSingle(prog) + ", " + psSingle(prog + ".exe") +
       " -ScriptBlock {\n";
  s += "    param($wordToComplete, $commandAst, $cursorPosition)\n";
  s += "    # Pairs of word and description per command path.\n";
  s += "    $commands = @{\n";
  // Hashtables keyed by command path. Every node has an entry in both, @() when empty.
  for (const auto& n : tree) s += "        " + psSingle(n.path) + " = " + psList(n.commands, descriptions) + "\n";
  s += "    }\n    $flags = @{\n";
  for (const auto& n : tree) s += "        " + psSingle(n.path) + " = " + psList(n.flags, descriptions) + "\n";
  s += "    }\n    $valueFlags = @(";
  const auto vf = valueFlags(tree);
  for (std::size_t i = 0; i < vf.size(); ++i) s += (i == 0 ? "" : ", ") + psSingle(vf[i]);
  s += ")\n";
  s += "    $cmdpath = ''\n    $skip = $false\n";
  // Skip 1 drops the program name. The offset filter keeps the words that end before the cursor,
  // which leaves out the word being completed, since that one ends at the cursor.
  s += "    $typed = $commandAst.CommandElements | Select-Object -Skip 1 |\n";
  s += "        Where-Object { $_.Extent.EndOffset -lt $cursorPosition } | ForEach-Object { $_.Extent.Text }\n";
  s += "    foreach ($word in $typed) {\n";
  s += "        if ($skip) { $skip = $false; continue }\n";
  s += "        if ($word -eq '--') { return }\n";
  s += "        if ($word.StartsWith('-')) {\n";
  // A --key=value word carries its own value; otherwise a listed value flag makes the next word be
  // skipped.
  s += "            if (-not $word.Contains('=') -and $valueFlags -contains $word) { $skip = $true }\n";
  s += "            continue\n        }\n";
  s += "        $names = @()\n        $pairs = $commands[$cmdpath]\n";
  // The words sit at the even indices of each pair array.
  s += "        for ($i = 0; $i -lt $pairs.Count; $i += 2) { $names += $pairs[$i] }\n";
  // -ccontains compares case-sensitively, as the other shells do; Trim drops the leading space
  // added when the path was empty.
  s += "        if ($names -ccontains $word) { $cmdpath = ($cmdpath + ' ' + $word).Trim() }\n";
  s += "        elseif ($cmdpath -eq '') { return }  # a module: its arguments are its own\n";
  s += "    }\n";
  // The word being completed is a flag's value, so nothing is offered.
  s += "    if ($skip) { return }\n";
  s += "    $pairs = if ($wordToComplete.StartsWith('-')) { $flags[$cmdpath] } else { $commands[$cmdpath] }\n";
  s += "    for ($i = 0; $i -lt $pairs.Count; $i += 2) {\n";
  s += "        $word = $pairs[$i]\n";
  // The Ordinal prefix match is case-sensitive; an empty $wordToComplete matches every word.
  s += "        if ($word.StartsWith($wordToComplete, [System.StringComparison]::Ordinal)) {\n";
  // The inserted text and the list text are both the word; the tooltip is the description or the
  // word.
  s += "            [System.Management.Automation.CompletionResult]::new($word, $word, 'ParameterValue', $pairs[$i + 1])\n";
  s += "        }\n    }\n}\n";
  return s;
}

}  // namespace

// Bash is the one script that takes no descriptions; an enum value outside the four cases yields
// an empty script.
std::string CompletionScript(Shell shell, const std::string& program, const std::vector<CompletionNode>& tree,
                             bool descriptions) {
  switch (shell) {
    case Shell::Bash: return bash(program, tree);
    case Shell::Zsh: return zsh(program, tree, descriptions);
    case Shell::Fish: return fish(program, tree, descriptions);
    case Shell::PowerShell: return powershell(program, tree, descriptions);
  }
  return "";
}

}  // namespace cli
