// The completion scripts' text. bash, zsh and fish are tested in the real shells
// (tests/e2e/completion_test.cpp); PowerShell is not at hand, so its script is compared with
// its expected text here, for a small tree with every kind of entry.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "command/completion.h"

namespace command {
namespace {

// Builds the tree the script is generated from: each entry holds a command path (empty for the
// root), its subcommands and its flags as word and description, and where its positional arguments
// come from, with extra words and whether every argument or only the first is completed. A flag
// whose third field is true takes a value, which is why --key and -k end up in $valueFlags of the
// expected script, and update's "self" pair comes out as Extra = @('self', 'update vantrel
// itself') with Repeat = $true.
ScriptInput smallInput(bool descriptions) {
  using Source = ArgCompletion::Source;
  // Only the registry URL, the descriptions switch and the tree are set here; the program name in
  // the script and its name pattern do not come from this function.
  ScriptInput input;
  input.registryURL = "https://r.test/it's/registry.json";
  // With false, every description in the tables comes out empty, which the second half of the test
  // relies on.
  input.descriptions = descriptions;
  // Tree order matters: the '', 'install' and 'update' rows of every table appear in this order.
  // The "plain" description with its line break checks that it becomes one line, "plain output",
  // and the typographic quotes around key check that they are doubled as well, giving ‘‘key’’.
  input.tree = {
      {"",
       {{"install", "Install a module"}, {"update", "Update modules, or `update self`"}},
       {{"--help", "help for vantrel"}, {"--plain", "plain\noutput"}},
       {Source::InstalledModules, {}, false}},
      {"install", {}, {{"--help", "help for install"}}, {Source::RegistryModules, {}, false}},
      {"update",
       {},
       {{"--key", "the \u2018key\u2019", true}, {"-k", "the \u2018key\u2019", true}},
       {Source::InstalledModules, {{"self", "update vantrel itself"}}, true}},
  };
  return input;
}

// Descriptions on one line, quotes of every kind doubled inside PowerShell's single quotes,
// the tables in tree order, and the registry URL and the name rule filled in.
const std::string kExpected = R"ps(# powershell completion for vantrel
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
        '' = @('install', 'Install a module', 'update', 'Update modules, or `update self`')
        'install' = @()
        'update' = @()
    }
    $flags = @{
        '' = @('--help', 'help for vantrel', '--plain', 'plain output')
        'install' = @('--help', 'help for install')
        'update' = @('--key', 'the ‘‘key’’', '-k', 'the ‘‘key’’')
    }
    $valueFlags = @('--key', '-k')
    # Per command path: where its positional arguments come from, how they are described, the
    # words offered besides (pairs again), and whether every argument is one or only the first.
    $arguments = @{
        '' = @{ Source = 'installed'; Description = 'installed module'; Extra = @(); Repeat = $false }
        'install' = @{ Source = 'registry'; Description = 'module in the registry'; Extra = @(); Repeat = $false }
        'update' = @{ Source = 'installed'; Description = 'installed module'; Extra = @('self', 'update vantrel itself'); Repeat = $true }
    }
    $registryURL = 'https://r.test/it''s/registry.json'
    $completable = '^[abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-]+$'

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
)ps";

TEST(CompletionScript, PowerShellScriptHasItsExpectedText) {
  // The whole script is compared as one string, so any change to the generator's text, even
  // whitespace, makes this fail until kExpected is brought in line.
  EXPECT_EQ(CompletionScript(Shell::PowerShell, smallInput(true)), kExpected);

  // Without descriptions only the tables differ: every description is empty.
  std::string plain = kExpected;
  // Each pair is a described table fragment of kExpected and the same fragment with its
  // descriptions emptied. "Description = 'installed module'" is listed twice because it occurs for
  // both the root and update; each find meets the first occurrence still described, so the first
  // pass rewrites the root's row and the second pass update's row.
  const std::vector<std::pair<std::string, std::string>> tables = {
      {"@('install', 'Install a module', 'update', 'Update modules, or `update self`')",
       "@('install', '', 'update', '')"},
      {"@('--help', 'help for vantrel', '--plain', 'plain output')",
       "@('--help', '', '--plain', '')"},
      {"@('--help', 'help for install')", "@('--help', '')"},
      {"@('--key', 'the \u2018\u2018key\u2019\u2019', '-k', 'the \u2018\u2018key\u2019\u2019')",
       "@('--key', '', '-k', '')"},
      {"Description = 'installed module'", "Description = ''"},
      {"Description = 'installed module'", "Description = ''"},
      {"Description = 'module in the registry'", "Description = ''"},
      {"@('self', 'update vantrel itself')", "@('self', '')"},
  };
  // Replacing in place is sound because no bare form contains its described form, so a later pair
  // never matches text that an earlier pair already rewrote.
  for (const auto& [described, bare] : tables) {
    const size_t at = plain.find(described);
    // A fragment that cannot be found ends the test here, before a missed replacement could make
    // the final comparison misleading; this happens when the generator's table text changes.
    ASSERT_NE(at, std::string::npos) << described;
    plain.replace(at, described.size(), bare);
  }
  // Apart from the emptied descriptions, the script must be identical to the described one,
  // comments and logic included.
  EXPECT_EQ(CompletionScript(Shell::PowerShell, smallInput(false)), plain);
}

}  // namespace
}  // namespace command
