// The bash completion script.
#include <string>

#include "command/completion_script.h"

namespace command {
namespace {

// This is the bash script; bashScript fills its six @NAME@ markers. _vantrel walks the words
// before the cursor. "--" stops completion and "-x=v" is skipped. A value flag also skips its next
// word, and a known subcommand extends cmdpath. An unknown first word is a module and gets bash's
// default completion, while later unknown words count as positionals. __vantrel_registry splits
// the cache at double quotes, so odd fields hold string contents and even fields hold the
// structure between them, where brackets are counted for depth. A key whose field ended in
// escaping backslashes is blanked, and keys at depth 2 under a top-level "modules" object are
// collected.
constexpr std::string_view kTemplate = R"TEMPLATE(# bash completion for vantrel
# Load with: source <(vantrel completion bash)
#
# Completes the built-in commands and their flags, the installed modules (the files
# vantrel-<name>.exe of the managed bin directory) and, after "install", the modules of the
# cached registry. It reads the configuration directory itself and never runs vantrel: any
# word that is no command would be run as a module.

__vantrel_commands()
{
    case "$1" in
@COMMANDS@
    esac
}

__vantrel_flags()
{
    case "$1" in
@FLAGS@
    esac
}

__vantrel_takes_value()
{
    case "$1" in
@VALUE_FLAGS@
    esac
    return 1
}

# What a command's positional arguments are: "argsource" names the function that lists them
# (installed, registry), "argextra" holds words offered besides, and "argrepeat" is 1 when
# every argument is one (else only the first).
__vantrel_args()
{
    case "$1" in
@ARGS@
    esac
}

# The configuration directory as vantrel finds it, into "dir": $XDG_CONFIG_HOME/vantrel when
# that is an absolute path, else .config/vantrel in the home directory.
__vantrel_config_dir()
{
    if [[ "$XDG_CONFIG_HOME" == /* ]]; then
        dir="$XDG_CONFIG_HOME/vantrel"
        return 0
    fi
    local home="$HOME"
    # Without HOME, the account's home directory, which ~ gives while HOME is unset.
    [[ -n "$home" ]] || home=$(unset HOME; printf '%s' ~)
    [[ -n "$home" && "$home" != "~" ]] || return 1
    dir="$home/.config/vantrel"
}

__vantrel_completable()
{
    [[ -n "$1" && "$1" != -* && "$1" != *[!@NAME_CHARS@]* ]]
}

# Appends the installed modules to "names".
__vantrel_installed()
{
    local dir file name restore
    __vantrel_config_dir || return 0
    restore=$(shopt -p nullglob failglob nocaseglob)
    shopt -s nullglob
    shopt -u failglob nocaseglob
    local -a files=("$dir"/bin/vantrel-*.exe)
    eval "$restore"
    for file in "${files[@]}"; do
        [[ -d "$file" ]] && continue
        name="${file#"$dir/bin/vantrel-"}"
        name="${name%.exe}"
        __vantrel_completable "$name" && names+=("$name")
    done
}

# Appends to "names" the modules of the cached registry, when registry-cache.source says that
# the cache came from the registry vantrel would ask (VANTREL_REGISTRY_URL, else the built-in
# one). The document is split at its double quotes, and the keys of its top-level "modules"
# object are taken; a damaged, truncated or oversized cache gives no names at all.
__vantrel_registry()
{
    local dir want source content
    __vantrel_config_dir || return 0
    [[ -f "$dir/registry-cache.json" && -f "$dir/registry-cache.source" ]] || return 0
    want=@REGISTRY_URL@
    [[ -n "$VANTREL_REGISTRY_URL" ]] && want="$VANTREL_REGISTRY_URL"
    IFS= read -r source < "$dir/registry-cache.source" || return 0
    [[ "$source" == "$want" ]] || return 0
    IFS= read -r -N 1048577 content < "$dir/registry-cache.json"
    (( ${#content} <= 1048576 )) || return 0

    local -a fields found=()
    mapfile -d '"' -t fields <<< "$content"
    local n=${#fields[@]} k=0 depth=0 inmodules=0 part key head rest escapes
    (( n <= 200000 )) || return 0
    head="${fields[0]:0:256}"
    [[ "${head//[$' \t\r\n']/}" == \{* ]] || return 0
    while :; do
        # Between two strings: structure, numbers, true, false and null, and not much of it.
        part="${fields[k]}"
        (( ${#part} <= 1024 )) || return 0
        [[ "$part" == *[!]$' \t\r\n'{}[,:0123456789.eE+truflsn-]* ]] && return 0
        rest="${part//[\{\[]/}"
        (( depth += ${#part} - ${#rest} ))
        rest="${part//[\}\]]/}"
        (( depth -= ${#part} - ${#rest} ))
        (( depth >= 0 )) || return 0
        (( ++k < n )) || break
        # A string runs on through each field that ends in an escaping backslash (an odd
        # number of them); only the last few characters of a field are looked at.
        key="${fields[k]}"
        while :; do
            rest="${fields[k]}" escapes=0
            (( ${#rest} <= 64 )) || rest="${rest: -64}"
            while [[ "$rest" == *\\ ]]; do
                rest="${rest%\\}"
                (( escapes++ ))
            done
            (( escapes < 64 )) || return 0
            (( escapes % 2 )) || break
            key=""
            (( ++k < n )) || return 0
        done
        (( k + 1 < n )) || return 0
        # A string followed by ":" is a key.
        head="${fields[k+1]:0:256}"
        head="${head//[$' \t\r\n']/}"
        if [[ "$head" == :* ]]; then
            if (( depth == 1 )); then
                inmodules=0
                [[ "${key,,}" == modules && "$head" == :\{* ]] && inmodules=1
            elif (( depth == 2 && inmodules )); then
                found+=("$key")
            fi
        fi
        (( ++k ))
    done
    (( depth == 0 )) || return 0
    for key in "${found[@]}"; do
        __vantrel_completable "$key" && names+=("$key")
    done
}

_vantrel()
{
    local cur="${COMP_WORDS[COMP_CWORD]}"
    local cmdpath="" word candidate found i positional=0
    local argsource="" argextra="" argrepeat=0
    local -a names=()
    COMPREPLY=()
    for (( i = 1; i < COMP_CWORD; i++ )); do
        word="${COMP_WORDS[i]}"
        case "$word" in
            --) return 0 ;;
            -*=*) continue ;;
            -*) if __vantrel_takes_value "$word"; then (( i++ )); fi; continue ;;
        esac
        found=""
        if (( positional == 0 )); then
            for candidate in $(__vantrel_commands "$cmdpath"); do
                [[ "$candidate" == "$word" ]] && found="$candidate"
            done
        fi
        if [[ -n "$found" ]]; then
            cmdpath="${cmdpath:+$cmdpath }$found"
        elif [[ -z "$cmdpath" ]]; then
            # A module: its arguments are its own, so the shell's default completion applies.
            compopt -o default 2>/dev/null
            return 0
        else
            (( positional++ ))
        fi
    done
    if (( i > COMP_CWORD )); then return 0; fi  # completing a flag's value
    if [[ "$cur" == -* ]]; then
        COMPREPLY=( $(compgen -W "$(__vantrel_flags "$cmdpath")" -- "$cur") )
        return 0
    fi
    if (( positional == 0 )); then
        names=( $(__vantrel_commands "$cmdpath") )
    fi
    __vantrel_args "$cmdpath"
    if [[ -n "$argsource" ]] && (( positional == 0 || argrepeat )); then
        names+=( $argextra )
        "__vantrel_$argsource"
    fi
    # Module names are compared here, never handed to compgen -W, which would expand them.
    for word in "${names[@]}"; do
        [[ "$word" == "$cur"* && " ${COMPREPLY[*]} " != *" $word "* ]] && COMPREPLY+=("$word")
    done
    return 0
}

complete -F _vantrel vantrel vantrel.exe
)TEMPLATE";

}  // namespace

// Each tree node becomes case branches keyed by its path, so the root's empty path is the branch
// the script reaches with an empty cmdpath. Each block is built as lines that each end in a line
// break.
std::string bashScript(const ScriptInput& input) {
  std::string commands, flags, values, args;
  for (const auto& n : input.tree) {
    // A node without subcommands gets no COMMANDS branch, so __vantrel_commands prints nothing for
    // it and the walker treats every later word there as a positional.
    if (!n.commands.empty())
      commands +=
          "        " + shSingle(n.path) + ") echo " + shSingle(joinWords(n.commands)) + " ;;\n";
    // Every node gets a FLAGS branch, even one with no flags, unlike COMMANDS and ARGS.
    flags += "        " + shSingle(n.path) + ") echo " + shSingle(joinWords(n.flags)) + " ;;\n";
    // A node with no argument source gets no ARGS branch, so __vantrel_args leaves argsource empty
    // and _vantrel offers no module names there.
    if (n.args.source == ArgCompletion::Source::None) continue;
    std::string extra;
    // The extra words are joined by single spaces, because the script adds them with the unquoted
    // expansion "names+=( $argextra )", which splits at spaces.
    for (const auto& w : n.args.extra) extra += (extra.empty() ? "" : " ") + w.word;
    // argrepeat is written as 1 or 0 because the script tests it arithmetically in "(( positional
    // == 0 || argrepeat ))".
    args += "        " + shSingle(n.path) +
            ") argsource=" + std::string(sourceName(n.args.source)) +
            " argextra=" + shSingle(extra) + " argrepeat=" + (n.args.repeats ? "1" : "0") + " ;;\n";
  }
  // Each value-taking flag word becomes a branch that returns 0 from __vantrel_takes_value; any
  // other word reaches that function's final "return 1".
  for (const auto& f : valueFlags(input.tree))
    values += "        " + shSingle(f) + ") return 0 ;;\n";
  // The keys match the @NAME@ markers in kTemplate. NAME_CHARS goes in unquoted because it lands
  // inside the negated bracket pattern of __vantrel_completable. The registry URL goes through
  // shSingle because the template assigns it straight to "want".
  return fillTemplate(kTemplate, {{"COMMANDS", withoutLastLineBreak(commands)},
                                  {"FLAGS", withoutLastLineBreak(flags)},
                                  {"VALUE_FLAGS", withoutLastLineBreak(values)},
                                  {"ARGS", withoutLastLineBreak(args)},
                                  {"NAME_CHARS", std::string(kCompletableNameChars)},
                                  {"REGISTRY_URL", shSingle(input.registryURL)}});
}

}  // namespace command
