// Every archive of the corpus in tests/data, looked up as its MANIFEST.tsv says: the first
// regular entry of each name gives exactly the listed content (or an error where it says ERROR),
// names that only non-regular entries carry are never found, and an unknown name gives
// "not found" (or an error where the archive's structure is broken).
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <vector>

#include "archive_lookup.h"
#include "platform/sha256.h"
#include "support/temp_dir.h"
#include "support/test_data.h"

namespace archive_test {
namespace {

std::vector<std::string> split(const std::string& text, char sep) {
  std::vector<std::string> out;
  std::string piece;
  std::istringstream in(text);
  while (std::getline(in, piece, sep)) out.push_back(piece);
  if (!text.empty() && text.back() == sep) out.emplace_back();
  return out;
}

// Names are written with %XX for bytes that are not plain text.
std::string unescape(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      out.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

struct Row {
  std::string file, sha256, lookupOfUnlisted, regular, nonRegular;
};

std::vector<Row> readManifest(const std::string& path) {
  std::ifstream in(path);
  EXPECT_TRUE(in) << "cannot read " << path;
  std::vector<Row> rows;
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    auto cols = split(line, '\t');
    EXPECT_EQ(cols.size(), 11u) << line.substr(0, 80);
    if (cols.size() < 10) continue;
    rows.push_back({cols[0], cols[2], cols[7], cols[8], cols[9]});
  }
  return rows;
}

Lookup::Kind expectedForUnlisted(const Row& row) {
  return row.lookupOfUnlisted == "error" ? Lookup::kError : Lookup::kNotFound;
}

// Extraction (ExtractBinary) gives what the reader gives, except that it also checks the
// gzip stream to its end: in an archive whose gzip stream is cut short, even the entries
// before the cut are refused, since their bytes can no longer be verified.
void expectExtractionAgrees(const Row& row, const std::string& path, const std::string& name,
                            const Lookup& byReader) {
  // The installer names its downloads archive.zip or archive.tar.gz: plain tar and .zipx are
  // never extracted.
  if (row.file.ends_with(".tar") || row.file.ends_with(".zipx")) return;
  Lookup extracted = Extract(path, name);
  if (row.file == "made-gnutar-gnu-truncated-gzip-stream.tar.gz") {
    EXPECT_EQ(extracted.kind, Lookup::kError) << Describe(extracted);
    return;
  }
  EXPECT_EQ(Describe(extracted), Describe(byReader)) << "extraction of " << name;
}

TEST(TestdataArchives, EveryLookupGivesTheListedResult) {
  const std::string dir = testsupport::TestDataDir() + "/archives";
  auto rows = readManifest(dir + "/MANIFEST.tsv");
  ASSERT_GE(rows.size(), 61u);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    const std::string path = dir + "/" + row.file;
    ASSERT_EQ(platform::Sha256Hex(testsupport::ReadTextFile(path)).value_or(""), row.sha256)
        << "the data file itself is damaged";

    std::set<std::string> regularNames;
    if (row.regular != "-") {
      for (const std::string& item : split(row.regular, ';')) {
        auto fields = split(item, '|');
        ASSERT_EQ(fields.size(), 3u) << item;
        std::string name = unescape(fields[0]);
        if (!regularNames.insert(name).second) continue;  // later copies are never returned
        SCOPED_TRACE("entry \"" + name + "\"");
        Lookup got = LookUp(path, name);
        expectExtractionAgrees(row, path, name, got);
        if (name.empty()) {
          // A stored name ending in a separator has no last element and never matches.
          EXPECT_EQ(got.kind, expectedForUnlisted(row)) << Describe(got);
        } else if (fields[1] == "ERROR") {
          EXPECT_EQ(got.kind, Lookup::kError)
              << Describe(got) << " (expected: " << fields[2] << ")";
        } else {
          EXPECT_EQ(Describe(got),
                    Describe({Lookup::kFound, std::stoull(fields[1]), fields[2], ""}));
        }
      }
    }
    if (row.nonRegular != "-") {
      for (const std::string& item : split(row.nonRegular, ';')) {
        std::string name = unescape(item.substr(item.find(':') + 1));
        if (regularNames.count(name) != 0) continue;
        SCOPED_TRACE("non-regular \"" + item + "\"");
        Lookup got = LookUp(path, name);
        EXPECT_EQ(got.kind, expectedForUnlisted(row)) << Describe(got);
      }
    }
    Lookup unknown = LookUp(path, "no-such-file");
    EXPECT_EQ(unknown.kind, expectedForUnlisted(row)) << Describe(unknown);
    expectExtractionAgrees(row, path, "no-such-file", unknown);
  }
}

}  // namespace
}  // namespace archive_test
