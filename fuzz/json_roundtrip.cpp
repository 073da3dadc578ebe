// The JSON adapter: any bytes parse without a crash; what parses is written (indented and
// compact) as text that parses again to an equal value, and writing is stable from then on.
// The tolerant reader is run over the document's members with every accessor.
#include <nlohmann/json.hpp>
#include <string>

#include "support/fuzz_support.h"
#include "util/json.h"

namespace {

// Equal as JSON values, with every number compared by its value whatever its kind (an integer
// written out may come back as a floating-point number and the other way round).
bool sameValue(const util::Json& a, const util::Json& b) {
  if (a.is_number() && b.is_number()) {
    if (a.is_number_float() || b.is_number_float()) return a.get<double>() == b.get<double>();
    return a == b;
  }
  if (a.type() != b.type()) return false;
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib) {
      if (ia.key() != ib.key() || !sameValue(ia.value(), ib.value())) return false;
    }
    return true;
  }
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!sameValue(a[i], b[i])) return false;
    }
    return true;
  }
  return a == b;
}

void readEverything(const util::JsonReader& r, int depth) {
  if (depth > 8) return;
  (void)r.AsString();
  (void)r.AsInt();
  (void)r.AsBool();
  int looked = 0;
  for (const auto& [key, member] : r.Members()) {
    readEverything(member, depth + 1);
    // A lookup by name searches the members; the records look up a few names per object, so
    // a few per object here too (all of them would make this loop quadratic).
    if (++looked > 8) continue;
    (void)r.String(key);
    (void)r.Int(key);
    (void)r.Bool(key);
    (void)r.TimeValue(key);
    (void)r.Has(key);
    for (const auto& element : r.Array(key)) readEverything(element, depth + 1);
  }
  (void)r.Check();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes = fuzz::AsText(data, size);
  util::Result<util::Json> parsed = util::ParseJson(bytes);
  if (!parsed) return 0;

  const std::string indented = util::WriteJsonIndented(*parsed);
  const std::string compact = util::WriteJsonCompact(*parsed);
  for (const std::string* text : {&indented, &compact}) {
    util::Result<util::Json> again = util::ParseJson(*text);
    FUZZ_CHECK(again.has_value(), again ? *text : again.error().message() + "\n" + *text);
    FUZZ_CHECK(sameValue(*parsed, *again), *text);
    FUZZ_CHECK(util::WriteJsonIndented(*again) == indented, *text);
  }

  if (util::Result<util::JsonReader> reader = util::JsonReader::Parse(bytes))
    readEverything(*reader, 0);
  return 0;
}
