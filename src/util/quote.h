// Quoting of user-supplied words inside messages, so that control characters, invalid
// UTF-8 and quotes in an argument can never disturb the line they are printed on.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace util {

// The "%q" form: the text in double quotes; quotes, backslashes and control characters
// are backslash-escaped, non-printable characters as \u.... / \U........, and bytes that
// are not valid UTF-8 as \x.. (lower-case hex).
std::string Quote(std::string_view text);

// The one way text from outside the program becomes displayable: the text as it is, except
// that control characters (C0 with line feed and tab, DEL, C1), other non-printable
// characters and invalid UTF-8 are escaped visibly as in Quote(); no quotes are added and
// backslashes stay as they are, so escaped text comes out of it unchanged. Apply it where
// foreign text (a server's answer, a name from a document or the command line) is put into a
// printed line or an error message, once; never to what is stored.
std::string EscapeNonPrintable(std::string_view text);

// The "%#q" form of one word: in back quotes when that is unambiguous and shows the same on
// a terminal (valid UTF-8, no back quote, no control character, tab included, no byte-order
// mark), else Quote().
std::string QuoteBackquoted(std::string_view text);

// "%#q" of a list of words: "[`a` `b`]".
std::string QuoteBackquotedList(const std::vector<std::string>& words);

// Decodes one UTF-8 sequence at the start of `text`. Returns the code point and sets
// `width` to its byte length; an invalid or truncated sequence (overlong forms and
// surrogates included) gives -1 with width 1.
long DecodeRune(std::string_view text, std::size_t& width);

}  // namespace util
