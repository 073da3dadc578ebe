// The PowerShell completion script.
#include <string>

#include "command/completion_script.h"

namespace command {
namespace {

// This is the PowerShell completer; powershellScript fills its six markers. Commands and flags are
// hashtables from command path to a flat array of word and description pairs. Only elements that
// end before the cursor are replayed. A value flag without "=" skips its next element, and "--" or
// an unknown first word ends completion. Candidates match by ordinal prefix, are offered once each
// through an ordinal HashSet, and use the word as tooltip when the description is empty. The
// registry cache is parsed with ConvertFrom-Json after size checks, and any exception yields no
// names.
constexpr std::string_view kTemplate = R"TEMPLATE(# powershell completion for vantrel
# Load with: vantrel completion powershell | Out-String | Invoke-Expression
#
# Completes the built-in commands and their flags, the installed modules (the files
# vantrel-<name>.exe of the managed bin directory) and, after "install", the modules of the
# cached registry. It reads the configuration directory itself and never runs vantrel: any
# word that is no command would be run as a module.

Register-ArgumentCompleter -Native -CommandName 'vantrel', 'vantrel.exe' -ScriptBlock {
    param($wordToComplete, $commandAst, $cursorPosition)
    # Pairs of word and description per command path.
    $commands = @{
@COMMANDS@
    }
    $flags = @{
@FLAGS@
    }
    $valueFlags = @(@VALUE_FLAGS@)
    # Per command path: where its positional arguments come from, how they are described, the
    # words offered besides (pairs again), and whether every argument is one or only the first.
    $arguments = @{
@ARGS@
    }
    $registryURL = @REGISTRY_URL@
    $completable = '^[@NAME_CHARS@]+$'

    # The configuration directory as vantrel finds it: $env:XDG_CONFIG_HOME\vantrel when that
    # is an absolute path, else .config\vantrel in the home directory (USERPROFILE on Windows,
    # HOME elsewhere, else the account's profile folder).
    $configDir = {
        $onWindows = [System.IO.Path]::DirectorySeparatorChar -eq '\'
        $xdg = $env:XDG_CONFIG_HOME
        $absolute = if ($onWindows) { $xdg -match '^([A-Za-z]:[\\/]|[\\/]{2}[^\\/])' } else { $xdg -like '/*' }
        if ($xdg -and $absolute) { return [System.IO.Path]::Combine($xdg, 'vantrel') }
        $homeDir = if ($onWindows) { $env:USERPROFILE } else { $env:HOME }
        if (-not $homeDir) { $homeDir = [Environment]::GetFolderPath('UserProfile') }
        if (-not $homeDir) { return $null }
        [System.IO.Path]::Combine($homeDir, '.config', 'vantrel')
    }

    # The installed modules.
    $installed = {
        $dir = & $configDir
        if (-not $dir) { return }
        Get-ChildItem -LiteralPath ([System.IO.Path]::Combine($dir, 'bin')) -File -ErrorAction SilentlyContinue |
            ForEach-Object { if ($_.Name -cmatch '^vantrel-(.+)\.exe$') { $Matches[1] } } |
            Where-Object { $_ -cmatch $completable -and -not $_.StartsWith('-') }
    }

    # The modules of the cached registry, when registry-cache.source says that the cache came
    # from the registry vantrel would ask (VANTREL_REGISTRY_URL, else the built-in one). A
    # damaged or oversized cache gives no names at all.
    $registry = {
        $dir = & $configDir
        if (-not $dir) { return }
        $want = if ($env:VANTREL_REGISTRY_URL) { $env:VANTREL_REGISTRY_URL } else { $registryURL }
        try {
            $source = Get-Item -LiteralPath ([System.IO.Path]::Combine($dir, 'registry-cache.source')) -ErrorAction Stop
            $cache = Get-Item -LiteralPath ([System.IO.Path]::Combine($dir, 'registry-cache.json')) -ErrorAction Stop
            if ($source.Length -gt 65536 -or $cache.Length -gt 1048576) { return }
            $url = ([System.IO.File]::ReadAllText($source.FullName) -split "`n", 2)[0]
            if ($url -cne $want) { return }
            $doc = [System.IO.File]::ReadAllText($cache.FullName) | ConvertFrom-Json -ErrorAction Stop
            if ($doc -isnot [System.Management.Automation.PSCustomObject]) { return }
            $modules = $doc.modules
            if ($modules -isnot [System.Management.Automation.PSCustomObject]) { return }
            $modules.PSObject.Properties |
                ForEach-Object { $_.Name } |
                Where-Object { $_ -cmatch $completable -and -not $_.StartsWith('-') }
        } catch {
        }
    }

    $cmdpath = ''
    $skip = $false
    $positional = 0
    $typed = $commandAst.CommandElements | Select-Object -Skip 1 |
        Where-Object { $_.Extent.EndOffset -lt $cursorPosition } | ForEach-Object { $_.Extent.Text }
    foreach ($word in $typed) {
        if ($skip) { $skip = $false; continue }
        if ($word -eq '--') { return }
        if ($word.StartsWith('-')) {
            if (-not $word.Contains('=') -and $valueFlags -ccontains $word) { $skip = $true }
            continue
        }
        $names = @()
        $pairs = $commands[$cmdpath]
        for ($i = 0; $i -lt $pairs.Count; $i += 2) { $names += $pairs[$i] }
        if ($positional -eq 0 -and $names -ccontains $word) { $cmdpath = ($cmdpath + ' ' + $word).Trim() }
        elseif ($cmdpath -eq '') { return }  # a module: its arguments are its own
        else { $positional++ }
    }
    if ($skip) { return }

    $pairs = @()
    if ($wordToComplete.StartsWith('-')) {
        $pairs += $flags[$cmdpath]
    } else {
        if ($positional -eq 0) { $pairs += $commands[$cmdpath] }
        $arg = $arguments[$cmdpath]
        if ($arg -and ($positional -eq 0 -or $arg.Repeat)) {
            $pairs += $arg.Extra
            $list = if ($arg.Source -eq 'registry') { $registry } else { $installed }
            foreach ($name in & $list) { $pairs += @($name, $arg.Description) }
        }
    }
    $offered = New-Object System.Collections.Generic.HashSet[string] ([System.StringComparer]::Ordinal)
    for ($i = 0; $i -lt $pairs.Count; $i += 2) {
        $word = $pairs[$i]
        $tip = if ($pairs[$i + 1]) { $pairs[$i + 1] } else { $word }
        if ($word.StartsWith($wordToComplete, [System.StringComparison]::Ordinal) -and $offered.Add($word)) {
            [System.Management.Automation.CompletionResult]::new($word, $word, 'ParameterValue', $tip)
        }
    }
}
)TEMPLATE";

// Builds a flat PowerShell array that alternates word and tip, for example @(w1, t1, w2, t2) with
// each item passed through psSingle. An empty list gives "@()", which the template's pair loops
// step over without a single pass.
std::string psList(const std::vector<CompletionNode::Entry>& entries, bool descriptions) {
  std::string s = "@(";
  for (size_t i = 0; i < entries.size(); ++i) {
    const auto& e = entries[i];
    // With descriptions off, every tip is empty, and the completer then falls back to the word
    // itself as the tooltip.
    const std::string tip = descriptions ? oneLine(e.description) : "";
    s += (i == 0 ? "" : ", ") + psSingle(e.word) + ", " + psSingle(tip);
  }
  return s + ")";
}

}  // namespace

std::string powershellScript(const ScriptInput& input) {
  std::string commands, flags, values, args;
  for (const auto& n : input.tree) {
    // Unlike bash and fish, every node gets both a commands and a flags entry, even when the list
    // is empty.
    commands +=
        "        " + psSingle(n.path) + " = " + psList(n.commands, input.descriptions) + "\n";
    flags += "        " + psSingle(n.path) + " = " + psList(n.flags, input.descriptions) + "\n";
    if (n.args.source == ArgCompletion::Source::None) continue;
    std::vector<CompletionNode::Entry> extra;
    // Only the word and description are copied; takesValue keeps its default, so psList can take
    // the same Entry type.
    for (const auto& w : n.args.extra) extra.push_back({w.word, w.description});
    // Each node with a source becomes a nested hashtable. Source is read by name ("registry" picks
    // $registry, anything else $installed), and Repeat is written as $true or $false for the "-or
    // $arg.Repeat" test.
    args +=
        "        " + psSingle(n.path) + " = @{ Source = " + psSingle(sourceName(n.args.source)) +
        "; Description = " + psSingle(input.descriptions ? moduleDescription(n.args.source) : "") +
        "; Extra = " + psList(extra, input.descriptions) + "; Repeat = $" +
        (n.args.repeats ? "true" : "false") + " }\n";
  }
  // Value flags are joined with commas and no line break, because the template places them inside
  // "@(...)" on one line.
  for (const auto& f : valueFlags(input.tree)) values += (values.empty() ? "" : ", ") + psSingle(f);
  // VALUE_FLAGS is inserted without withoutLastLineBreak because that block never gets a trailing
  // line break. NAME_CHARS goes into the $completable regex class.
  return fillTemplate(kTemplate, {{"COMMANDS", withoutLastLineBreak(commands)},
                                  {"FLAGS", withoutLastLineBreak(flags)},
                                  {"VALUE_FLAGS", values},
                                  {"ARGS", withoutLastLineBreak(args)},
                                  {"NAME_CHARS", std::string(kCompletableNameChars)},
                                  {"REGISTRY_URL", psSingle(input.registryURL)}});
}

}  // namespace command
