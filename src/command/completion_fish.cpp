// The fish completion script.
#include <string>

#include "command/completion_script.h"

namespace command {
namespace {

// This is the fish script; fishScript fills its five markers. Every condition calls
// __vantrel_path, which replays the typed tokens as the bash walker does and prints the command
// path and positional count, or a "!" marker. The first complete line turns off file completion
// except after a module. __vantrel_registry cuts the cache with one regex into strings,
// punctuation, bare words and stray quotes. It rejects bare words that are not true, false, null
// or number-like, then collects the quote-stripped keys at depth 2 of an object whose depth-1 key
// is "modules" in any case.
constexpr std::string_view kTemplate = R"TEMPLATE(# fish completion for vantrel
# Load with: vantrel completion fish | source
#
# Completes the built-in commands and their flags, the installed modules (the files
# vantrel-<name>.exe of the managed bin directory) and, after "install", the modules of the
# cached registry. It reads the configuration directory itself and never runs vantrel: any
# word that is no command would be run as a module.

function __vantrel_commands
    switch $argv[1]
@COMMANDS@
    end
end

# Where the words typed so far lead: the command reached ("" for vantrel itself) and, on a
# second line, how many positional arguments follow it; "!module" when the first word is a
# module, "!value" when a flag's value is being typed, "!done" after "--".
function __vantrel_path
    set -l tokens (commandline -opc)
    set -e tokens[1]
    set -l cmdpath ''
    set -l positional 0
    set -l skip 0
    for token in $tokens
        if test $skip = 1
            set skip 0
            continue
        end
        switch $token
            case --
                echo '!done'
                return
@VALUE_FLAGS@
            case '-*'
                continue
        end
        if test $positional = 0; and contains -- $token (__vantrel_commands $cmdpath)
            if test -z "$cmdpath"
                set cmdpath $token
            else
                set cmdpath "$cmdpath $token"
            end
        else if test -z "$cmdpath"
            echo '!module'
            return
        else
            set positional (math $positional + 1)
        end
    end
    if test $skip = 1
        echo '!value'
        return
    end
    echo $cmdpath
    echo $positional
end

# True when the words typed so far lead to the command $argv[1] (its flags apply).
function __vantrel_at
    set -l p (__vantrel_path)
    test "$p[1]" = "$argv[1]"
end

# True when they lead to the command $argv[1] with no positional argument yet (its
# subcommands apply).
function __vantrel_cmd
    set -l p (__vantrel_path)
    test "$p[1]" = "$argv[1]"; and test "$p[2]" = 0
end

# True when a positional argument of the command $argv[1] is being typed: the first one, or
# any one when $argv[2] is 1.
function __vantrel_arg
    set -l p (__vantrel_path)
    test "$p[1]" = "$argv[1]"; and begin; test "$p[2]" = 0; or test "$argv[2]" = 1; end
end

# The configuration directory as vantrel finds it: $XDG_CONFIG_HOME/vantrel when that is an
# absolute path, else .config/vantrel in the home directory (fish sets HOME when it is unset).
function __vantrel_config_dir
    if string match -q -- '/*' "$XDG_CONFIG_HOME"
        echo $XDG_CONFIG_HOME/vantrel
    else if test -n "$HOME"
        echo $HOME/.config/vantrel
    else
        return 1
    end
end

function __vantrel_completable
    string match -qr -- '^[@NAME_CHARS@]+$' $argv[1]; and not string match -q -- '-*' $argv[1]
end

# The installed modules, one a line.
function __vantrel_installed
    set -l dir (__vantrel_config_dir); or return
    for file in $dir/bin/vantrel-*.exe
        test -d $file; and continue
        set -l name (string replace -- $dir/bin/vantrel- '' $file)
        set name (string replace -r -- '\.exe$' '' $name)
        __vantrel_completable $name; and echo $name
    end
end

# The modules of the cached registry, one a line, when registry-cache.source says that the
# cache came from the registry vantrel would ask (VANTREL_REGISTRY_URL, else the built-in
# one). The document is cut into tokens and the keys of its top-level "modules" object are
# taken; a damaged, truncated or oversized cache gives no names at all.
function __vantrel_registry
    set -l dir (__vantrel_config_dir); or return
    test -f $dir/registry-cache.json -a -f $dir/registry-cache.source; or return
    set -l want @REGISTRY_URL@
    test -n "$VANTREL_REGISTRY_URL"; and set want $VANTREL_REGISTRY_URL
    read -l source < $dir/registry-cache.source; or return
    test "$source" = "$want"; or return
    read -z -n 1048577 -l content < $dir/registry-cache.json
    test (string length -- "$content") -le 1048576; or return

    # Strings (without raw control characters), structure, and bare words; a quote that
    # starts no complete string is a token of its own and marks the document damaged.
    set -l tokens (string match -ra -- '"(?:[^"\\\\\x00-\x1f]|\\\\.)*"|[{}\[\],:]|[^\s{}\[\],:"]+|"' $content)
    test (count $tokens) -le 200000; and test "$tokens[1]" = '{'; or return
    set -l depth 0
    set -l inmodules 0
    set -l expect ''
    set -l key ''
    set -l found
    for token in $tokens
        switch $token
            case '{' '['
                test "$expect" = object -a "$token" = '{'; and set inmodules 1
                set depth (math $depth + 1)
            case '}' ']'
                set depth (math $depth - 1)
                test $depth -ge 0; or return
            case ':'
                if test $depth = 1
                    set inmodules 0
                    test (string lower -- "$key") = '"modules"'; and set expect object
                    set key ''
                    continue
                else if test $depth = 2 -a $inmodules = 1
                    set -a found (string sub -s 2 -e -1 -- $key)
                end
            case ','
            case '"*"'
                set key $token
                set expect ''
                continue
            case '"'
                return
            case '*'
                string match -qr -- '^(true|false|null|-?[0-9][0-9.eE+-]*)$' $token; or return
        end
        set key ''
        test "$token" = ':'; or set expect ''
    end
    test $depth = 0; or return
    for name in $found
        __vantrel_completable $name; and echo $name
    end
end

complete -c vantrel -f -n 'not __vantrel_at "!module"'
@COMPLETIONS@
complete -c vantrel.exe --wraps vantrel
)TEMPLATE";

}  // namespace

std::string fishScript(const ScriptInput& input) {
  std::string commands, values, lines;
  // Gives an empty suffix when descriptions are turned off or the text is empty, so fish then
  // shows the bare word. Otherwise the text is passed through oneLine before it becomes the -d
  // argument.
  auto described = [&](const std::string& description) {
    return input.descriptions && !description.empty() ? " -d " + fishSingle(oneLine(description))
                                                      : std::string();
  };
  for (const auto& n : input.tree) {
    // Each node with subcommands becomes a switch case that echoes one word per line.
    // __vantrel_path's "contains" test reads that list to decide whether a token extends the path.
    if (!n.commands.empty()) {
      commands += "        case " + fishSingle(n.path) + "\n";
      for (const auto& e : n.commands) commands += "            echo " + fishSingle(e.word) + "\n";
    }
    const std::string path = fishSingle(n.path);
    // Subcommands are offered only under __vantrel_cmd, that is, at this path before any
    // positional has been typed.
    for (const auto& e : n.commands) {
      lines += "complete -c vantrel -n " + fishSingle("__vantrel_cmd " + path) + " -a " +
               fishSingle(e.word) + described(e.description) + "\n";
    }
    // Flags are offered under __vantrel_at, which ignores the positional count, so flags stay
    // available after arguments.
    for (const auto& e : n.flags) {
      lines += "complete -c vantrel -n " + fishSingle("__vantrel_at " + path);
      // The entry word decides the option form: "--key" becomes -l 'key' (the two dashes are
      // dropped) and "-k" becomes -s 'k' (the one dash is dropped).
      lines += e.word.starts_with("--") ? " -l " + fishSingle(e.word.substr(2))
                                        : " -s " + fishSingle(e.word.substr(1));
      // -r tells fish that the flag requires a value; __vantrel_path separately skips that value
      // through the VALUE_FLAGS cases.
      if (e.takesValue) lines += " -r";
      lines += described(e.description) + "\n";
    }
    if (n.args.source == ArgCompletion::Source::None) continue;
    // The trailing 1 or 0 becomes $argv[2] of __vantrel_arg, which then allows every positional or
    // only the first.
    const std::string at = fishSingle("__vantrel_arg " + path + (n.args.repeats ? " 1" : " 0"));
    for (const auto& w : n.args.extra) {
      lines += "complete -c vantrel -n " + at + " -a " + fishSingle(w.word) +
               described(w.description) + "\n";
    }
    // The -a argument is a command substitution such as "(__vantrel_installed)", so fish lists the
    // modules afresh at each completion instead of when the script is made.
    lines += "complete -c vantrel -n " + at + " -a " +
             fishSingle("(__vantrel_" + std::string(sourceName(n.args.source)) + ")") +
             described(moduleDescription(n.args.source)) + "\n";
  }
  // Each value flag becomes a case in __vantrel_path that sets skip, so the next token is passed
  // over. If that flag is the last token typed, the function prints "!value" and no condition
  // matches.
  for (const auto& f : valueFlags(input.tree)) {
    values += "            case " + fishSingle(f) +
              "\n                set skip 1\n                continue\n";
  }
  // The keys match the @NAME@ markers. NAME_CHARS is inserted raw into the regex character class
  // of __vantrel_completable. The registry URL goes through fishSingle because it is the value of
  // "set -l want".
  return fillTemplate(kTemplate, {{"COMMANDS", withoutLastLineBreak(commands)},
                                  {"VALUE_FLAGS", withoutLastLineBreak(values)},
                                  {"COMPLETIONS", withoutLastLineBreak(lines)},
                                  {"NAME_CHARS", std::string(kCompletableNameChars)},
                                  {"REGISTRY_URL", fishSingle(input.registryURL)}});
}

}  // namespace command
