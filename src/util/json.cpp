#include "util/json.h"

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <unordered_map>
#include <vector>

#include "util/ascii.h"
#include "util/quote.h"

namespace util {
namespace {

// The deepest nesting of arrays and objects in `bytes`, stopping once it passes `limit`.
// Counted ahead of parsing because copying and destroying a value recurse per level.
int NestingDepth(std::string_view bytes, int limit) {
  int depth = 0;
  int deepest = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : bytes) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > deepest && (deepest = depth) > limit) return deepest;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

// nlohmann's messages begin with "[json.exception.parse_error.101] "; the rest is the useful
// part ("parse error at line 1, column 2: syntax error while parsing value - ...").
std::string DecoderMessage(const std::exception& e) {
  std::string_view what = e.what();
  if (what.starts_with("[json.exception.")) {
    if (auto close = what.find("] "); close != std::string_view::npos)
      what.remove_prefix(close + 2);
  }
  // The parser quotes the bytes it read last, and those come from outside.
  return "invalid JSON: " + EscapeNonPrintable(what);
}

// The escapes the state files use for characters that are harmless in JSON but not when the
// text ends up inside HTML or JavaScript. Outside strings none of these can occur.
std::string EscapeForHtml(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '<') {
      out += "\\u003c";
    } else if (c == '>') {
      out += "\\u003e";
    } else if (c == '&') {
      out += "\\u0026";
    } else if (c == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80' &&
               (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
      out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

std::string Describe(const Json& value) {
  if (value.is_number()) return "number " + value.dump();
  return JsonTypeName(value);
}

// Builds the document as nlohmann's own DOM parser does, except that a repeated member name
// in a large object is found through a hash index: the ordered object searches its members
// one by one on every insert, which made parsing quadratic in the number of members (seconds
// of CPU for one 1 MiB object of short members). Small objects, the usual case, are searched
// directly, which allocates nothing. A repeated name keeps its first position and takes the
// last value, as with nlohmann's parser.
class DocumentBuilder final : public nlohmann::json_sax<Json> {
 public:
  bool null() override { return put(Json(nullptr)); }
  bool boolean(bool v) override { return put(Json(v)); }
  bool number_integer(number_integer_t v) override { return put(Json(v)); }
  bool number_unsigned(number_unsigned_t v) override { return put(Json(v)); }
  bool number_float(number_float_t v, const string_t&) override { return put(Json(v)); }
  bool string(string_t& v) override { return put(Json(std::move(v))); }
  bool binary(binary_t& v) override { return put(Json::binary(std::move(v))); }

  bool start_object(std::size_t) override {
    open_.push_back({place(Json::object()), {}});
    return true;
  }
  bool key(string_t& name) override {
    Open& object = open_.back();
    auto& members = object.value->get_ref<Json::object_t&>();
    if (object.index.empty() && members.size() < kMembersSearchedDirectly) {
      auto at = std::find_if(members.begin(), members.end(),
                             [&](const auto& member) { return member.first == name; });
      if (at != members.end()) {
        member_ = &at->second;
      } else {
        members.emplace_back(std::move(name), Json());
        member_ = &members.back().second;
      }
      return true;
    }
    if (object.index.empty()) {
      std::size_t position = 0;
      for (const auto& member : members) object.index.emplace(member.first, position++);
    }
    auto [at, added] = object.index.try_emplace(name, members.size());
    if (added) {
      // The ordered object is a vector of members; appending directly skips its linear search.
      members.emplace_back(std::move(name), Json());
      member_ = &members.back().second;
    } else {
      member_ = &(members.begin() + static_cast<std::ptrdiff_t>(at->second))->second;
    }
    return true;
  }
  bool end_object() override {
    open_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override {
    open_.push_back({place(Json::array()), {}});
    return true;
  }
  bool end_array() override {
    open_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    error_ = DecoderMessage(e);
    return false;
  }

  Json& root() { return root_; }
  const std::string& error() const { return error_; }

 private:
  // Up to this many members an object is searched directly; from then on through its index.
  static constexpr std::size_t kMembersSearchedDirectly = 16;

  struct Open {
    Json* value;
    // Member name -> position, for objects past kMembersSearchedDirectly members.
    std::unordered_map<std::string, std::size_t> index;
  };

  // Puts `v` where the parser is: the root, the next element of the innermost array, or the
  // member whose name came last. Only the innermost container grows, so pointers into the
  // outer ones stay valid.
  Json* place(Json v) {
    if (open_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    Json& container = *open_.back().value;
    if (container.is_array()) {
      auto& elements = container.get_ref<Json::array_t&>();
      elements.push_back(std::move(v));
      return &elements.back();
    }
    *member_ = std::move(v);
    return member_;
  }
  bool put(Json v) {
    place(std::move(v));
    return true;
  }

  Json root_;
  std::vector<Open> open_;
  Json* member_ = nullptr;
  std::string error_;
};

}  // namespace

Result<Json> ParseJson(std::string_view bytes) {
  if (NestingDepth(bytes, kMaxJsonDepth) > kMaxJsonDepth) {
    return Fail("invalid JSON: nested deeper than " + std::to_string(kMaxJsonDepth) + " levels");
  }
  // nlohmann's reader takes a NUL byte for the end of the input; JSON never holds a raw one.
  if (auto nul = bytes.find('\0'); nul != std::string_view::npos) {
    return Fail("invalid JSON: NUL byte at offset " + std::to_string(nul));
  }
  try {
    DocumentBuilder builder;
    if (!Json::sax_parse(bytes.begin(), bytes.end(), &builder, nlohmann::json::input_format_t::json,
                         /*strict=*/true, /*ignore_comments=*/false)) {
      return Fail(builder.error());
    }
    return std::move(builder.root());
  } catch (const std::exception& e) {
    return Fail(DecoderMessage(e));
  }
}

std::string WriteJsonIndented(const Json& value) {
  return EscapeForHtml(value.dump(2, ' ', false, Json::error_handler_t::replace));
}

std::string WriteJsonCompact(const Json& value) {
  return EscapeForHtml(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

const Json* JsonFind(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  if (auto it = object.find(std::string(key)); it != object.end()) return &*it;
  for (const auto& [name, member] : object.items()) {
    if (EqualFoldASCII(name, key)) return &member;
  }
  return nullptr;
}

std::string JsonTypeName(const Json& value) { return value.type_name(); }

// ---- JsonReader ----

struct JsonReader::Shared {
  std::shared_ptr<const Json> document;  // set when the reader parsed the bytes itself
  std::optional<Error> first_error;
};

JsonReader::JsonReader() : shared_(std::make_shared<Shared>()) {}

JsonReader::JsonReader(const Json& value) : shared_(std::make_shared<Shared>()), node_(&value) {}

JsonReader::JsonReader(std::shared_ptr<Shared> shared, const Json* node, std::string path)
    : shared_(std::move(shared)), node_(node), path_(std::move(path)) {}

Result<JsonReader> JsonReader::Parse(std::string_view bytes) {
  VT_TRY_ASSIGN(Json value, ParseJson(bytes));
  auto shared = std::make_shared<Shared>();
  shared->document = std::make_shared<const Json>(std::move(value));
  const Json* root = shared->document.get();
  return JsonReader(std::move(shared), root, "");
}

void JsonReader::TypeError(const std::string& path, std::string_view expected,
                           const Json& got) const {
  if (shared_->first_error) return;
  // The path is made of the document's own member names.
  std::string where = path.empty() ? "" : "\"" + EscapeNonPrintable(path) + "\": ";
  shared_->first_error =
      Error("json: " + where + "expected " + std::string(expected) + ", got " + Describe(got));
}

bool JsonReader::ExpectObject() const {
  if (node_ == nullptr || node_->is_null()) return false;
  if (!node_->is_object()) {
    TypeError(path_, "object", *node_);
    return false;
  }
  return true;
}

const Json* JsonReader::Member(std::string_view key, std::string* path_out) const {
  if (!ExpectObject()) return nullptr;
  *path_out = path_.empty() ? std::string(key) : path_ + "." + std::string(key);
  const Json* member = JsonFind(*node_, key);
  if (member == nullptr || member->is_null()) return nullptr;
  return member;
}

JsonReader JsonReader::Child(const Json* node, std::string path) const {
  return JsonReader(shared_, node, std::move(path));
}

std::string JsonReader::String(std::string_view key) const {
  std::string path;
  const Json* m = Member(key, &path);
  return Child(m, path).AsString();
}

int64_t JsonReader::Int(std::string_view key) const {
  std::string path;
  const Json* m = Member(key, &path);
  return Child(m, path).AsInt();
}

bool JsonReader::Bool(std::string_view key) const {
  std::string path;
  const Json* m = Member(key, &path);
  return Child(m, path).AsBool();
}

Time JsonReader::TimeValue(std::string_view key) const {
  std::string path;
  const Json* m = Member(key, &path);
  if (m == nullptr) return Time();
  if (!m->is_string()) {
    TypeError(path, "an RFC 3339 time string", *m);
    return Time();
  }
  auto parsed = ParseRFC3339(m->get_ref<const std::string&>());
  if (!parsed) {
    if (!shared_->first_error) {
      shared_->first_error =
          Error::WithCause("json: \"" + path + "\": " + parsed.error().message(), parsed.error());
    }
    return Time();
  }
  return *parsed;
}

JsonReader JsonReader::Object(std::string_view key) const {
  std::string path;
  const Json* m = Member(key, &path);
  if (m != nullptr && !m->is_object()) {
    TypeError(path, "object", *m);
    m = nullptr;
  }
  return Child(m, path);
}

std::vector<JsonReader> JsonReader::Array(std::string_view key) const {
  std::string path;
  const Json* m = Member(key, &path);
  std::vector<JsonReader> out;
  if (m == nullptr) return out;
  if (!m->is_array()) {
    TypeError(path, "array", *m);
    return out;
  }
  out.reserve(m->size());
  for (size_t i = 0; i < m->size(); ++i)
    out.push_back(Child(&(*m)[i], path + "[" + std::to_string(i) + "]"));
  return out;
}

std::vector<std::pair<std::string, JsonReader>> JsonReader::Map(std::string_view key) const {
  std::string path;
  const Json* m = Member(key, &path);
  return Child(m, path).Members();
}

bool JsonReader::Has(std::string_view key) const {
  if (node_ == nullptr || !node_->is_object()) return false;
  const Json* m = JsonFind(*node_, key);
  return m != nullptr && !m->is_null();
}

bool JsonReader::IsNull() const { return node_ == nullptr || node_->is_null(); }

std::string JsonReader::AsString() const {
  if (IsNull()) return "";
  if (!node_->is_string()) {
    TypeError(path_, "string", *node_);
    return "";
  }
  return node_->get_ref<const std::string&>();
}

int64_t JsonReader::AsInt() const {
  if (IsNull()) return 0;
  if (node_->is_number_unsigned()) {
    const auto v = node_->get<uint64_t>();
    if (v > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      TypeError(path_, "a 64-bit integer", *node_);
      return 0;
    }
    return static_cast<int64_t>(v);
  }
  if (node_->is_number_integer()) return node_->get<int64_t>();
  TypeError(path_, "integer", *node_);
  return 0;
}

bool JsonReader::AsBool() const {
  if (IsNull()) return false;
  if (!node_->is_boolean()) {
    TypeError(path_, "boolean", *node_);
    return false;
  }
  return node_->get<bool>();
}

std::vector<std::pair<std::string, JsonReader>> JsonReader::Members() const {
  std::vector<std::pair<std::string, JsonReader>> out;
  if (!ExpectObject()) return out;
  out.reserve(node_->size());
  for (const auto& [name, member] : node_->items()) {
    out.emplace_back(name, Child(&member, path_.empty() ? name : path_ + "." + name));
  }
  return out;
}

Status JsonReader::Check() const {
  if (shared_ && shared_->first_error) return Fail(*shared_->first_error);
  return {};
}

}  // namespace util
