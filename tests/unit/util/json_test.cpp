/*
 * Checks util::Json end to end: the indented and compact writers, the parser's error values and
 * nesting limit, how parsing treats member order and repeated names, JsonFind's lookup, and
 * JsonReader's tolerant typed reads with their first-error report. The last test runs the parser
 * over every JSONTestSuite file in the test data directory and checks that each accepted document
 * survives a round trip through the compact writer.
 */
#include "util/json.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "support/test_data.h"

namespace {

using util::Json;

TEST(Json, WritesIndentedInInsertionOrderWithHtmlEscapes) {
  Json doc = Json::object();
  doc["zeta"] = "a<b>&c\u2028\u2029";
  // Each nesting level indents by two more spaces, and an empty string, array or object is written
  // on one line.
  doc["alpha"] = Json::object({{"id", ""}, {"n", 3}});
  doc["list"] = Json::array();
  doc["empty"] = Json::object();
  EXPECT_EQ(util::WriteJsonIndented(doc),
            "{\n"
            "  \"zeta\": \"a\\u003cb\\u003e\\u0026c\\u2028\\u2029\",\n"
            "  \"alpha\": {\n"
            "    \"id\": \"\",\n"
            "    \"n\": 3\n"
            "  },\n"
            "  \"list\": [],\n"
            "  \"empty\": {}\n"
            "}");
  // The compact form has no spaces, and members stay in insertion order rather than sorted ("key"
  // before "b").
  EXPECT_EQ(util::WriteJsonCompact(Json::object({{"key", "x&y"}, {"b", true}})),
            "{\"key\":\"x\\u0026y\",\"b\":true}");
}

TEST(Json, WritingInvalidUtf8ReplacesItInsteadOfThrowing) {
  Json doc = Json::object({{"k", std::string("a\xff")}});
  EXPECT_EQ(util::WriteJsonCompact(doc), "{\"k\":\"a\xEF\xBF\xBD\"}");
}

TEST(Json, ParseErrorsAreValues) {
  // Each input must give an error value rather than throw: empty text, an unclosed object, a
  // missing value, a trailing comma, a cut literal, an invalid UTF-8 byte inside a string and two
  // top-level values.
  for (std::string_view bad : {"", "{", "{\"a\":}", "[1,]", "nul", "{\"a\":\"\xff\"}", "1 2"}) {
    auto r = util::ParseJson(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_TRUE(r.error().message().starts_with("invalid JSON: ")) << r.error().message();
  }
  // The message must not carry the underlying library's "[json.exception" tag.
  EXPECT_EQ(util::ParseJson("{\"a\":").error().message().find("[json.exception"),
            std::string::npos);
  // Nesting depth is capped at 1000: 1000 nested arrays parse and 1001 do not.
  EXPECT_TRUE(util::ParseJson(std::string(1000, '[') + std::string(1000, ']')));
  EXPECT_FALSE(util::ParseJson(std::string(1001, '[') + std::string(1001, ']')));
  // Depth counting skips brackets inside strings, even after an escaped quote.
  EXPECT_TRUE(util::ParseJson("[\"[[[[\", {\"\\\"{\": 1}]"))
      << "brackets inside strings are not nesting";
}

TEST(Json, ParsedObjectsKeepDocumentOrderAndARepeatedNameKeepsItsPlaceWithTheLastValue) {
  // The second "b" keeps the first "b"'s place but takes its value [true], and the inner "x" is
  // replaced whole by the later object.
  auto doc =
      util::ParseJson(R"({"b":1,"a":{"x":[1,{"y":2}],"x":{"z":3}},"b":[true],"c":null})").value();
  EXPECT_EQ(util::WriteJsonCompact(doc), R"({"b":[true],"a":{"x":{"z":3}},"c":null})");
  EXPECT_EQ(util::WriteJsonCompact(util::ParseJson(R"([{"k":1,"k":2},[],{}])").value()),
            R"([{"k":2},[],{}])");
  // A bare top-level scalar is a valid document.
  EXPECT_EQ(util::ParseJson("\"s\"").value(), "s");
}

TEST(Json, AnObjectOfManyMembersParses) {
  // Large enough that a search through the members on every insert would take many seconds.
  std::string text = "{";
  // Builds "k0" to "k89999" and then repeats "k5", so the size stays 90000 and "k5" ends as -1.
  for (int i = 0; i < 90000; ++i)
    text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
  text += ",\"k5\":-1}";
  auto doc = util::ParseJson(text);
  ASSERT_TRUE(doc) << doc.error().message();
  ASSERT_EQ(doc->size(), 90000u);
  EXPECT_EQ(doc->begin().key(), "k0");
  EXPECT_EQ((*doc)["k5"], -1);
  EXPECT_EQ((*doc)["k89999"], 89999);
}

// An exact name wins ("name" finds "exact"); otherwise a case-insensitive match is taken ("email"
// finds "EMAIL"). A partial name or a non-object gives nullptr.
TEST(Json, FindPrefersExactMatchThenIgnoresCase) {
  auto doc = util::ParseJson(R"({"Name":"folded","name":"exact","EMAIL":"e"})").value();
  EXPECT_EQ(*util::JsonFind(doc, "name"), "exact");
  EXPECT_EQ(*util::JsonFind(doc, "Name"), "folded");
  EXPECT_EQ(*util::JsonFind(doc, "email"), "e");
  EXPECT_EQ(util::JsonFind(doc, "mail"), nullptr);
  EXPECT_EQ(util::JsonFind(Json::array(), "x"), nullptr);
}

TEST(JsonReader, ReadsRecordsTolerantly) {
  auto r = util::JsonReader::Parse(R"({
    "Access_Token": "tok", "expires_in": 3600, "ok": true, "scope": null, "extra": [1, 2],
    "at": "2026-09-11T22:27:15.5+03:00",
    "profile": {"ID": "u1", "name": "Ann"},
    "versions": {"1.0.0": {"url": "u1"}, "0.9": {"url": "u0"}},
    "items": [{"n": 1}, {"n": 2}]
  })")
               .value();
  // Names match regardless of case, so "access_token" reads "Access_Token".
  EXPECT_EQ(r.String("access_token"), "tok");
  EXPECT_EQ(r.Int("expires_in"), 3600);
  EXPECT_TRUE(r.Bool("ok"));
  // A null member reads as empty, and Has treats it as absent.
  EXPECT_EQ(r.String("scope"), "");
  EXPECT_FALSE(r.Has("scope"));
  EXPECT_EQ(r.String("missing"), "");
  EXPECT_EQ(r.Int("missing"), 0);
  // Absent members give zero values and record no error, so Check still succeeds at the end.
  EXPECT_TRUE(r.TimeValue("missing").IsZero());
  // The offset of the parsed time is kept, so formatting gives back the text as written.
  EXPECT_EQ(util::FormatRFC3339Nano(r.TimeValue("at")).value(), "2026-09-11T22:27:15.5+03:00");
  EXPECT_EQ(r.Object("profile").String("id"), "u1");
  // A missing object gives an empty reader whose reads all come back empty.
  EXPECT_EQ(r.Object("nothing").String("id"), "");
  // Map gives (name, reader) pairs in document order, so "1.0.0" comes before "0.9".
  auto versions = r.Map("versions");
  ASSERT_EQ(versions.size(), 2u);
  EXPECT_EQ(versions[0].first, "1.0.0");
  EXPECT_EQ(versions[1].second.String("url"), "u0");
  auto items = r.Array("items");
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[1].Int("n"), 2);
  EXPECT_TRUE(r.Check());
}

// Each document has one wrong-typed member. All cases run the same reads, and Check must report
// that member with a dotted and indexed path such as "items[1].n".
TEST(JsonReader, WrongTypeGivesEmptyValueAndFirstErrorNamesThePath) {
  struct Case {
    const char* doc;
    const char* message;
  };
  const Case cases[] = {
      {R"({"version": "2"})", R"(json: "version": expected integer, got string)"},
      {R"({"size": 1.5})", R"(json: "size": expected integer, got number 1.5)"},
      {R"({"size": 18446744073709551615})",
       R"(json: "size": expected a 64-bit integer, got number 18446744073709551615)"},
      {R"({"profile": {"id": 7}})", R"(json: "profile.id": expected string, got number 7)"},
      {R"({"profile": "x"})", R"(json: "profile": expected object, got string)"},
      {R"({"items": [{"n": 1}, {"n": true}]})",
       R"(json: "items[1].n": expected integer, got boolean)"},
      {R"({"at": 5})", R"(json: "at": expected an RFC 3339 time string, got number 5)"},
      {R"({"at": "yesterday"})",
       R"(json: "at": parsing time "yesterday" as RFC 3339: not in the form YYYY-MM-DDTHH:MM:SS)"},
      {R"([1])", R"(json: expected object, got array)"},
  };
  for (const auto& c : cases) {
    // A top-level array still parses, but reading a member from it records "expected object" with
    // no path.
    auto r = util::JsonReader::Parse(c.doc).value();
    (void)r.Int("version");
    (void)r.Int("size");
    (void)r.Object("profile").String("id");
    for (const auto& item : r.Array("items")) (void)item.Int("n");
    (void)r.TimeValue("at");
    auto status = r.Check();
    ASSERT_FALSE(status) << c.doc;
    EXPECT_EQ(status.error().message(), c.message);
  }
  // The other members are still read after a wrong-typed one.
  auto r = util::JsonReader::Parse(R"({"success": "yes", "error": "bad key"})").value();
  EXPECT_FALSE(r.Bool("success"));
  EXPECT_EQ(r.String("error"), "bad key");
  EXPECT_EQ(r.Check().error().message(), R"(json: "success": expected boolean, got string)");
}

TEST(JsonReader, NullDocumentReadsAsEmpty) {
  // A null document reads like an empty object and records no error.
  auto r = util::JsonReader::Parse("null").value();
  EXPECT_EQ(r.String("a"), "");
  EXPECT_TRUE(r.Map("modules").empty());
  EXPECT_TRUE(r.Check());
}

// JSONTestSuite: y_ must parse, n_ must fail, i_ must not crash. The parser is strict: it
// accepts no n_ file at all.
TEST(Json, JsonTestSuite) {
  // y_ files must parse and round-trip equal, n_ files must fail, and any other file only has to
  // parse and write without crashing.
  const std::filesystem::path dir = std::filesystem::path(testsupport::TestDataDir()) / "json";
  ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir << " not found";
  int seen = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    // Only .json files are read and counted.
    if (entry.path().extension() != ".json") continue;
    // Binary mode passes the file's bytes to the parser unchanged.
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    auto parsed = util::ParseJson(bytes.str());
    ++seen;
    if (name.starts_with("y_")) {
      EXPECT_TRUE(parsed) << name << ": " << parsed.error().message();
      if (parsed) {
        auto again = util::ParseJson(util::WriteJsonCompact(*parsed));
        EXPECT_TRUE(again && *again == *parsed) << name << " does not survive a round trip";
      }
    } else if (name.starts_with("n_")) {
      EXPECT_FALSE(parsed) << name << " was accepted";
    } else if (parsed) {
      (void)util::WriteJsonIndented(*parsed);
    }
  }
  // The exact count makes the test fail when the directory holds a different set of files.
  EXPECT_EQ(seen, 318);
}

}  // namespace
