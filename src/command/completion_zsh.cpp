// The zsh completion script.
#include <string>

#include "command/completion_script.h"

namespace command {
namespace {

// The placeholders become case arms built by zshScript. NAME_CHARS goes into a bracket pattern,
// where its final "-" is literal. REGISTRY_URL arrives already single-quoted. The zsh "(@ps…)" and
// "(@f)" flags pass through fillTemplate intact: the text between each "@" and the next one names
// no key. _vantrel walks the earlier words, skips flags and the value after a value-taking flag,
// and adds known command words to cmdpath. An unknown first word is a module, so file completion
// takes over; later unknown words count as positional.
constexpr std::string_view kTemplate = R"TEMPLATE(#compdef vantrel vantrel.exe
# zsh completion for vantrel
# Load with: source <(vantrel completion zsh)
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
# (installed, registry), "argdesc" describes them, "argextra" holds words offered besides, and
# "argrepeat" is 1 when every argument is one (else only the first).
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
    emulate -L zsh
    if [[ $XDG_CONFIG_HOME == /* ]]; then
        dir=$XDG_CONFIG_HOME/vantrel
        return 0
    fi
    local home=$HOME
    # Without HOME, the account's home directory.
    [[ -n $home ]] || home=~$USERNAME
    [[ -n $home ]] || return 1
    dir=$home/.config/vantrel
}

__vantrel_completable()
{
    [[ -n $1 && $1 != -* && $1 != *[^@NAME_CHARS@]* ]]
}

# Appends the installed modules to "names".
__vantrel_installed()
{
    emulate -L zsh
    local dir file name
    __vantrel_config_dir || return 0
    for file in $dir/bin/vantrel-*.exe(N^/); do
        name=${file#$dir/bin/vantrel-}
        name=${name%.exe}
        __vantrel_completable $name && names+=($name)
    done
}

# Appends to "names" the modules of the cached registry, when registry-cache.source says that
# the cache came from the registry vantrel would ask (VANTREL_REGISTRY_URL, else the built-in
# one). The document is split at its double quotes, and the keys of its top-level "modules"
# object are taken; a damaged, truncated or oversized cache gives no names at all.
__vantrel_registry()
{
    emulate -L zsh
    setopt no_multibyte
    local dir want source content q='"'
    __vantrel_config_dir || return 0
    [[ -f $dir/registry-cache.json && -f $dir/registry-cache.source ]] || return 0
    want=@REGISTRY_URL@
    [[ -n $VANTREL_REGISTRY_URL ]] && want=$VANTREL_REGISTRY_URL
    IFS= read -r source < $dir/registry-cache.source || return 0
    [[ $source == "$want" ]] || return 0
    zmodload -F zsh/system b:sysread 2>/dev/null || return 0
    sysread -s 1048577 content < $dir/registry-cache.json
    (( ${#content} <= 1048576 )) || return 0

    local -a fields found
    fields=( "${(@ps:$q:)content}" )
    local n=${#fields} k=1 depth=0 inmodules=0 part key head rest escapes
    (( n <= 200000 )) || return 0
    head=${fields[1][1,256]}
    [[ ${head//[$' \t\r\n']/} == \{* ]] || return 0
    while :; do
        # Between two strings: structure, numbers, true, false and null, and not much of it.
        part=${fields[k]}
        (( ${#part} <= 1024 )) || return 0
        [[ $part == *[^]$' \t\r\n'{}[,:0123456789.eE+truflsn-]* ]] && return 0
        rest=${part//[\{\[]/}
        (( depth += ${#part} - ${#rest} ))
        rest=${part//[\}\]]/}
        (( depth -= ${#part} - ${#rest} ))
        (( depth >= 0 )) || return 0
        (( ++k <= n )) || break
        # A string runs on through each field that ends in an escaping backslash (an odd
        # number of them); only the last few characters of a field are looked at.
        key=${fields[k]}
        while :; do
            rest=${fields[k][-64,-1]} escapes=0
            while [[ $rest == *\\ ]]; do
                rest=${rest%\\}
                (( escapes++ ))
            done
            (( escapes < 64 )) || return 0
            (( escapes % 2 )) || break
            key=
            (( ++k <= n )) || return 0
        done
        (( k < n )) || return 0
        # A string followed by ":" is a key.
        head=${fields[k+1][1,256]}
        head=${head//[$' \t\r\n']/}
        if [[ $head == :* ]]; then
            if (( depth == 1 )); then
                inmodules=0
                [[ ${(L)key} == modules && $head == :\{* ]] && inmodules=1
            elif (( depth == 2 && inmodules )); then
                found+=($key)
            fi
        fi
        (( ++k ))
    done
    (( depth == 0 )) || return 0
    for key in $found; do
        __vantrel_completable $key && names+=($key)
    done
}

_vantrel()
{
    local cmdpath="" word found i entry positional=0 ret=1
    local argsource="" argdesc="" argrepeat=0
    local -a entries names argextra
    for (( i = 2; i < CURRENT; i++ )); do
        word="${words[i]}"
        case "$word" in
            --) return 1 ;;
            -*=*) continue ;;
            -*) if __vantrel_takes_value "$word"; then (( i++ )); fi; continue ;;
        esac
        found=""
        if (( positional == 0 )); then
            for entry in "${(@f)$(__vantrel_commands "$cmdpath")}"; do
                [[ "${entry%%:*}" == "$word" ]] && found="$word"
            done
        fi
        if [[ -n "$found" ]]; then
            cmdpath="${cmdpath:+$cmdpath }$found"
        elif [[ -z "$cmdpath" ]]; then
            _files  # a module: its arguments are its own
            return
        else
            (( positional++ ))
        fi
    done
    if (( i > CURRENT )); then return 1; fi  # completing a flag's value
    if [[ "${words[CURRENT]}" == -* ]]; then
        entries=( ${(f)"$(__vantrel_flags "$cmdpath")"} )
        _describe -t flags 'flag' entries
        return
    fi
    if (( positional == 0 )); then
        entries=( ${(f)"$(__vantrel_commands "$cmdpath")"} )
        (( ${#entries} )) && _describe -t commands 'command' entries && ret=0
    fi
    __vantrel_args "$cmdpath"
    if [[ -n "$argsource" ]] && (( positional == 0 || argrepeat )); then
        "__vantrel_$argsource"
        entries=( $argextra ${^names}${argdesc:+:$argdesc} )
        (( ${#entries} )) && _describe -t modules 'module' entries && ret=0
    fi
    return ret
}

if [[ "$funcstack[1]" == "_vantrel" ]]; then
    _vantrel "$@"
else
    compdef _vantrel vantrel vantrel.exe
fi
)TEMPLATE";

// Lines "word" or "word:description" for _describe, each printed by one `print -r`.
std::string describeLines(const std::vector<CompletionNode::Entry>& entries, bool descriptions) {
  // One arm's body: a line of output per entry, which _vantrel splits at line breaks with (f).
  std::string s;
  for (const auto& e : entries) {
    std::string item = e.word;
    // oneLine keeps a description from breaking its entry across lines; without descriptions only
    // the word is printed, and _describe shows it bare.
    if (descriptions && !e.description.empty()) item += ":" + oneLine(e.description);
    // The twelve blanks place the print inside a case arm. shSingle makes the argument literal, so
    // a "$" or a quote in a word or description is printed as it stands.
    s += "            print -r -- " + shSingle(item) + "\n";
  }
  return s;
}

}  // namespace

// Assigns through argsource, argdesc, argextra and argrepeat; the assignments run inside
// __vantrel_args and reach the locals of _vantrel through zsh's dynamic scoping.
std::string zshScript(const ScriptInput& input) {
  std::string commands, flags, values, args;
  for (const auto& n : input.tree) {
    // A node without subcommands gets no arm, so __vantrel_commands prints nothing for it and no
    // command is offered.
    if (!n.commands.empty()) {
      commands += "        " + shSingle(n.path) + ")\n" +
                  describeLines(n.commands, input.descriptions) + "            ;;\n";
    }
    // Every node gets a flags arm, even an empty one, which simply prints nothing.
    flags += "        " + shSingle(n.path) + ")\n" + describeLines(n.flags, input.descriptions) +
             "            ;;\n";
    // Without an arm argsource stays empty, so no modules and no extra words are offered for that
    // node.
    if (n.args.source == ArgCompletion::Source::None) continue;
    std::string extra;
    for (const auto& w : n.args.extra) {
      std::string item = w.word;
      if (input.descriptions && !w.description.empty()) item += ":" + oneLine(w.description);
      // Each extra item is quoted on its own, so each becomes one element of the argextra array.
      extra += " " + shSingle(item);
    }
    // With descriptions off argdesc is '', and ${argdesc:+…} then appends nothing to the module
    // names.
    const std::string desc = input.descriptions ? moduleDescription(n.args.source) : "";
    // For example, a path "install" with the registry source and repeats set gives "
    // 'install') argsource=registry argdesc='module in the registry' argextra=( ) argrepeat=1 ;;".
    args += "        " + shSingle(n.path) +
            ") argsource=" + std::string(sourceName(n.args.source)) + " argdesc=" + shSingle(desc) +
            " argextra=(" + extra + " ) argrepeat=" + (n.args.repeats ? "1" : "0") + " ;;\n";
  }
  // Each value flag gets an arm that returns 0; any other word falls through to the template's
  // "return 1".
  for (const auto& f : valueFlags(input.tree))
    values += "        " + shSingle(f) + ") return 0 ;;\n";
  // The placeholders stand on lines of their own, followed by a line break in the template, so the
  // last generated line break is dropped to avoid an empty line.
  return fillTemplate(kTemplate, {{"COMMANDS", withoutLastLineBreak(commands)},
                                  {"FLAGS", withoutLastLineBreak(flags)},
                                  {"VALUE_FLAGS", withoutLastLineBreak(values)},
                                  {"ARGS", withoutLastLineBreak(args)},
                                  {"NAME_CHARS", std::string(kCompletableNameChars)},
                                  {"REGISTRY_URL", shSingle(input.registryURL)}});
}

}  // namespace command
