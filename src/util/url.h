// URL query escaping, form encoding, query parsing and base64url encoding.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/error.h"

namespace util {

// For a query component: A-Z a-z 0-9 - _ . ~ stay, a blank becomes "+", every other byte
// becomes %XX with upper-case hexadecimal digits.
std::string QueryEscape(std::string_view s);
// Undoes QueryEscape: "+" is a blank, %XX a byte. A "%" without two hexadecimal digits is an
// error.
Result<std::string> QueryUnescape(std::string_view s);

// "a=1&b=x+y": the pairs sorted by key (pairs with the same key keep their order), keys and
// values query-escaped.
std::string FormEncode(std::vector<std::pair<std::string, std::string>> pairs);

// The fields of a query string, each key with its values in order.
class QueryValues {
 public:
  // The first value of `key`, or "" when there is none.
  std::string Get(std::string_view key) const;
  bool Has(std::string_view key) const;
  const std::vector<std::string>* All(std::string_view key) const;
  void Add(std::string key, std::string value);

 private:
  std::map<std::string, std::vector<std::string>, std::less<>> fields_;
};

// Parses "k=v&k2=v2" (without the "?"). Fields without "=" have an empty value; empty fields
// are skipped; a field whose key or value cannot be unescaped, or that holds a ";", is dropped,
// as a web server does when it reads a request's query.
QueryValues ParseQuery(std::string_view query);

// Base64 with the URL-safe alphabet (A-Z a-z 0-9 - _) and no "=" padding (RFC 4648 section 5).
std::string Base64URLEncode(std::string_view bytes);

}  // namespace util
