#include "util/quote.h"

#include <cstdio>

namespace util {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void appendHexByte(std::string& out, unsigned char byte) {
  out += "\\x";
  out += kHex[byte >> 4];
  out += kHex[byte & 0xF];
}

void appendCodePoint(std::string& out, long cp) {
  char buf[24];
  if (cp < 0x10000) {
    std::snprintf(buf, sizeof buf, "\\u%04lx", cp);
  } else {
    std::snprintf(buf, sizeof buf, "\\U%08lx", cp);
  }
  out += buf;
}

// Printable in the sense of the quoting rules: letters, marks, numbers, punctuation,
// symbols and the ASCII blank. Without full Unicode tables, this rejects the code points
// that matter for a terminal line: C0/C1 controls, DEL, the non-ASCII spaces and
// separators, the invisible format characters (bidirectional controls, zero-width
// characters, the byte-order mark), private use and noncharacters.
bool isPrintable(long cp) {
  if (cp < 0x20 || cp == 0x7F) return false;
  if (cp < 0x7F) return true;
  if (cp >= 0x80 && cp <= 0xA0) return false;  // C1 controls and no-break space
  if (cp == 0xAD) return false;                // soft hyphen
  if ((cp >= 0x600 && cp <= 0x605) || cp == 0x61C || cp == 0x6DD || cp == 0x70F) return false;
  if (cp == 0x1680 || cp == 0x180E) return false;
  if (cp >= 0x2000 && cp <= 0x200F) return false;  // spaces, zero-width, direction marks
  if (cp >= 0x2028 && cp <= 0x202F) return false;  // separators, embeddings, narrow space
  if (cp >= 0x205F && cp <= 0x206F) return false;
  if (cp == 0x3000 || cp == 0xFEFF) return false;
  if (cp >= 0xE000 && cp <= 0xF8FF) return false;  // private use
  if (cp >= 0xFFF9 && cp <= 0xFFFB) return false;
  if ((cp & 0xFFFE) == 0xFFFE) return false;  // noncharacters U+xxFFFE, U+xxFFFF
  if (cp >= 0xFDD0 && cp <= 0xFDEF) return false;
  if (cp >= 0xE0000) return false;  // tags, variation selectors, private use
  return true;
}

}  // namespace

long DecodeRune(std::string_view text, std::size_t& width) {
  width = 1;
  if (text.empty()) return -1;
  const auto b0 = static_cast<unsigned char>(text[0]);
  if (b0 < 0x80) return b0;
  std::size_t need;
  long cp;
  long min;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1, cp = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2, cp = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3, cp = b0 & 0x07, min = 0x10000;
  } else {
    return -1;
  }
  if (text.size() < need + 1) return -1;
  for (std::size_t i = 1; i <= need; ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if ((b & 0xC0) != 0x80) return -1;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
  width = need + 1;
  return cp;
}

namespace {

void appendEscaped(std::string& out, std::string_view text, bool escapeQuotes) {
  while (!text.empty()) {
    std::size_t width;
    const long cp = DecodeRune(text, width);
    if (cp < 0) {
      appendHexByte(out, static_cast<unsigned char>(text[0]));
    } else if (escapeQuotes && (cp == '"' || cp == '\\')) {
      out += '\\';
      out += static_cast<char>(cp);
    } else if (isPrintable(cp)) {
      out.append(text.substr(0, width));
    } else {
      switch (cp) {
        case '\a':
          out += "\\a";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\v':
          out += "\\v";
          break;
        default:
          if (cp < 0x80) {
            appendHexByte(out, static_cast<unsigned char>(cp));
          } else {
            appendCodePoint(out, cp);
          }
      }
    }
    text.remove_prefix(width);
  }
}

}  // namespace

std::string Quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  appendEscaped(out, text, true);
  out += '"';
  return out;
}

std::string EscapeNonPrintable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  appendEscaped(out, text, false);
  return out;
}

std::string QuoteBackquoted(std::string_view text) {
  std::string_view rest = text;
  while (!rest.empty()) {
    std::size_t width;
    const long cp = DecodeRune(rest, width);
    // Unlike Go's %#q, a tab is no reason for back quotes either: the word is echoed to a
    // terminal, where only the layout's own controls may act.
    const bool plain =
        cp >= ' ' && cp != 0xFEFF && cp != '`' && cp != 0x7F && !(cp >= 0x80 && cp <= 0x9F);
    if (!plain) return Quote(text);
    rest.remove_prefix(width);
  }
  return "`" + std::string(text) + "`";
}

std::string QuoteBackquotedList(const std::vector<std::string>& words) {
  std::string out = "[";
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) out += ' ';
    out += QuoteBackquoted(words[i]);
  }
  out += ']';
  return out;
}

}  // namespace util
