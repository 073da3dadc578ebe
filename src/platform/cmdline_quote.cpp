/*
 * Builds Windows command lines that the C runtime's splitting turns back into the same arguments,
 * and splits a line by those same rules. BuildWindowsCommandLine rejects NUL bytes, quotes the
 * program with QuoteWindowsProgram and appends each argument through QuoteWindowsArg.
 * SplitWindowsCommandLine reads the program name by its simpler rule, then reads each argument
 * with backslash counting.
 */
#include "platform/cmdline_quote.h"

namespace platform {

std::string QuoteWindowsArg(std::string_view arg) {
  // An empty argument is always quoted; unquoted, it would vanish between two separators.
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string_view::npos)
    return std::string(arg);

  std::string out;
  out.reserve(arg.size() + 2);
  out.push_back('"');
  size_t backslashes = 0;
  for (char c : arg) {
    // Backslashes are held back until the next character shows whether they stand before a quote.
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      // 2n backslashes + \" read back as n backslashes and a literal quote.
      out.append(2 * backslashes + 1, '\\');
    } else {
      // Backslashes not followed by a quote are literal.
      out.append(backslashes, '\\');
    }
    backslashes = 0;
    out.push_back(c);
  }
  // Before the closing quote, 2n backslashes read back as n.
  out.append(2 * backslashes, '\\');
  out.push_back('"');
  return out;
}

util::Result<std::string> QuoteWindowsProgram(std::string_view program) {
  if (program.find('"') != std::string_view::npos)
    return util::Fail("program name holds a double quote");
  if (!program.empty() && program.find_first_of(" \t") == std::string_view::npos)
    return std::string(program);
  return "\"" + std::string(program) + "\"";
}

util::Result<std::string> BuildWindowsCommandLine(std::string_view program,
                                                  const std::vector<std::string>& args) {
  auto holdsNul = [](std::string_view s) { return s.find('\0') != std::string_view::npos; };
  if (holdsNul(program)) return util::Fail("program name holds a NUL byte");
  VT_TRY_ASSIGN(std::string line, QuoteWindowsProgram(program));
  for (const auto& arg : args) {
    if (holdsNul(arg)) return util::Fail("argument holds a NUL byte");
    line.push_back(' ');
    line += QuoteWindowsArg(arg);
  }
  return line;
}

std::vector<std::string> SplitWindowsCommandLine(std::string_view line) {
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  std::vector<std::string> out;
  size_t i = 0;

  std::string program;
  // Inside the program name a quote only toggles quoting and is dropped; backslashes are kept
  // literally.
  for (bool quoted = false; i < line.size() && (quoted || !blank(line[i])); ++i) {
    if (line[i] == '"') {
      quoted = !quoted;
    } else {
      program.push_back(line[i]);
    }
  }
  out.push_back(std::move(program));

  for (;;) {
    while (i < line.size() && blank(line[i])) ++i;
    if (i == line.size()) break;
    std::string arg;
    bool quoted = false;
    while (i < line.size() && (quoted || !blank(line[i]))) {
      if (line[i] != '\\' && line[i] != '"') {
        arg.push_back(line[i++]);
        continue;
      }
      size_t backslashes = 0;
      while (i < line.size() && line[i] == '\\') {
        ++backslashes;
        ++i;
      }
      // Backslashes not followed by a quote are kept as written, so C:\dir stays C:\dir.
      if (i == line.size() || line[i] != '"') {
        arg.append(backslashes, '\\');
        continue;
      }
      // Example: three backslashes and a quote give one backslash and a literal quote; two
      // backslashes and a quote give one backslash and toggle quoting.
      arg.append(backslashes / 2, '\\');
      if (backslashes % 2 == 1) {
        arg.push_back('"');
      } else if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
        arg.push_back('"');
        ++i;
      } else {
        quoted = !quoted;
      }
      ++i;
    }
    out.push_back(std::move(arg));
  }
  return out;
}

}  // namespace platform
