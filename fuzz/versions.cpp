// The two version comparisons. The input is two version strings separated by a line feed.
// Both orders must agree (antisymmetry), a version equals itself, and where the versions are
// plain dotted numbers compareVersions must order them as numbers of any length do.
#include <string>
#include <vector>

#include "manifest/version.h"
#include "support/fuzz_support.h"

namespace {

// Dot-separated runs of digits after one optional leading "v" (empty parts allowed, they count
// as 0): the versions whose order is plain arithmetic.
bool plainNumeric(std::string_view v) {
  if (!v.empty() && v[0] == 'v') v.remove_prefix(1);
  for (char c : v) {
    if ((c < '0' || c > '9') && c != '.') return false;
  }
  return true;
}

// The parts of a plain numeric version without their leading zeros ("" for zero).
std::vector<std::string_view> numericParts(std::string_view v) {
  if (!v.empty() && v[0] == 'v') v.remove_prefix(1);
  std::vector<std::string_view> parts;
  for (;;) {
    auto dot = v.find('.');
    std::string_view part = v.substr(0, dot);
    part.remove_prefix(std::min(part.find_first_not_of('0'), part.size()));
    parts.push_back(part);
    if (dot == std::string_view::npos) return parts;
    v.remove_prefix(dot + 1);
  }
}

// A second, deliberately simple ordering of dotted numbers for compareVersions to agree with:
// part by part as whole numbers of any length, a missing part counting as zero.
int simpleNumericOrder(std::string_view a, std::string_view b) {
  std::vector<std::string_view> pa = numericParts(a), pb = numericParts(b);
  for (std::size_t i = 0; i < std::max(pa.size(), pb.size()); ++i) {
    std::string_view x = i < pa.size() ? pa[i] : "", y = i < pb.size() ? pb[i] : "";
    if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
    if (int c = x.compare(y); c != 0) return c < 0 ? -1 : 1;
  }
  return 0;
}

std::string show(std::string_view a, std::string_view b, int got) {
  return "a=\"" + std::string(a) + "\" b=\"" + std::string(b) + "\" gave " + std::to_string(got);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto [a, b] = fuzz::SplitOnce(fuzz::AsText(data, size), '\n');

  FUZZ_CHECK(!(manifest::versionLess(a, b) && manifest::versionLess(b, a)), show(a, b, 0));
  FUZZ_CHECK(!manifest::versionLess(a, a), show(a, a, 1));

  const int ab = manifest::compareVersions(a, b);
  const int ba = manifest::compareVersions(b, a);
  FUZZ_CHECK(ab >= -1 && ab <= 1, show(a, b, ab));
  FUZZ_CHECK(ab == -ba, show(a, b, ab) + ", reversed " + std::to_string(ba));
  FUZZ_CHECK(manifest::compareVersions(a, a) == 0, show(a, a, manifest::compareVersions(a, a)));
  if (plainNumeric(a) && plainNumeric(b)) {
    FUZZ_CHECK(ab == simpleNumericOrder(a, b), show(a, b, ab));
  }
  return 0;
}
