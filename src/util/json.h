// The JSON adapter: parsing without exceptions, the writing rules of the state files, key
// lookup without regard to case, and a tolerant reader for records that come from files or
// the network.
//
// Values are nlohmann::ordered_json (fields keep their insertion order). This header only
// forward-declares it; a .cpp file that builds or inspects values itself includes
// <nlohmann/json.hpp>. Decoding a record needs only JsonReader:
//
//   VT_TRY_ASSIGN(util::JsonReader r, util::JsonReader::Parse(bytes));
//   resp.AccessToken = r.String("access_token");
//   resp.ExpiresIn = r.Int("expires_in");
//   util::JsonReader profile = r.Object("profile");
//   resp.Name = profile.String("name");
//   VT_TRY(r.Check());   // the first value of a wrong type, if any
#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/error.h"
#include "util/time.h"

namespace util {

using Json = nlohmann::ordered_json;

// Parses one complete JSON text (RFC 8259; a UTF-8 byte order mark is skipped). Invalid
// JSON, bytes that are not UTF-8 inside strings, lone surrogate escapes and nesting deeper
// than kMaxJsonDepth are errors with a message that says where the text went wrong.
inline constexpr int kMaxJsonDepth = 1000;
Result<Json> ParseJson(std::string_view bytes);

// Indented by two blanks per level, one member per line, members in insertion order, no line
// break after the last brace. Inside strings "<", ">", "&", U+2028 and U+2029 are written
// as \u003c, \u003e, \u0026, \u2028, \u2029; invalid UTF-8 in a string becomes U+FFFD.
std::string WriteJsonIndented(const Json& value);
// The same without any blanks or line breaks.
std::string WriteJsonCompact(const Json& value);

// The member of `object` named `key`: an exact match if there is one, otherwise the first
// member whose name equals `key` with ASCII letter case ignored. Null when `object` is not
// an object or has no such member.
const Json* JsonFind(const Json& object, std::string_view key);

// "string", "number", "object", ... : the JSON type name of a value, for messages.
std::string JsonTypeName(const Json& value);

// Reads values out of a JSON document the tolerant way: a missing member or a null gives the
// empty value (0, "", false, the zero time, an empty reader or list), members nobody asks
// for are ignored, names match as JsonFind does. A value of the wrong type also gives the
// empty value, and the first such problem is kept as the reader's error: readers derived
// with Object() or Array() share it with their parent, so one Check() at the end covers a
// whole record. Readers are cheap to copy; copies share the document and the error.
class JsonReader {
 public:
  // A reader over a parsed document (the reader keeps it alive).
  static Result<JsonReader> Parse(std::string_view bytes);
  // A reader over `value`, which must outlive the reader and every reader derived from it.
  explicit JsonReader(const Json& value);
  // A reader of nothing: every lookup gives the empty value.
  JsonReader();

  std::string String(std::string_view key) const;
  int64_t Int(std::string_view key) const;
  bool Bool(std::string_view key) const;
  // An RFC 3339 date-time string; anything else is a wrong type.
  Time TimeValue(std::string_view key) const;
  // A nested object (a reader of nothing when missing or null).
  JsonReader Object(std::string_view key) const;
  // The elements of a nested array, in order.
  std::vector<JsonReader> Array(std::string_view key) const;
  // The members of a nested object in document order: for maps keyed by name.
  std::vector<std::pair<std::string, JsonReader>> Map(std::string_view key) const;
  // True when the member exists and is not null.
  bool Has(std::string_view key) const;

  // The value this reader stands on, for array elements and map values.
  bool IsNull() const;  // also true for a reader of nothing
  std::string AsString() const;
  int64_t AsInt() const;
  bool AsBool() const;
  // This value's own members in document order (empty when null; another type is an error).
  std::vector<std::pair<std::string, JsonReader>> Members() const;

  // The value itself, or nullptr for a reader of nothing.
  const Json* value() const { return node_; }

  // The first wrong-typed value met by this reader or any reader sharing its error, e.g.
  // `json: "profile.id": expected string, got number`.
  Status Check() const;

 private:
  struct Shared;
  JsonReader(std::shared_ptr<Shared> shared, const Json* node, std::string path);

  const Json* Member(std::string_view key, std::string* path_out) const;
  JsonReader Child(const Json* node, std::string path) const;
  void TypeError(const std::string& path, std::string_view expected, const Json& got) const;
  bool ExpectObject() const;

  std::shared_ptr<Shared> shared_;
  const Json* node_ = nullptr;
  std::string path_;
};

}  // namespace util
