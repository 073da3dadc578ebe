// RFC 3339 times. Text that parses is formatted (with nanoseconds) as text that parses to the
// same instant and offset, and that text is a fixed point of parse-then-format. Any 16 bytes
// also make a time from raw numbers (seconds, nanoseconds, offset), which formats without a
// crash and, when its year fits, parses back to the same instant.
#include <cstring>
#include <string>

#include "support/fuzz_support.h"
#include "util/time.h"

namespace {

void checkRoundTrip(const util::Time& t, const std::string& origin) {
  util::Result<std::string> text = util::FormatRFC3339Nano(t);
  (void)util::FormatRFC3339(t);
  (void)util::FormatDateHourMinute(t);
  if (!text) return;  // a year outside 0..9999
  util::Result<util::Time> back = util::ParseRFC3339(*text);
  FUZZ_CHECK(back.has_value(),
             *text + " from " + origin + (back ? "" : ": " + back.error().message()));
  FUZZ_CHECK(*back == t && back->OffsetSeconds() == t.OffsetSeconds(), *text + " from " + origin);
  util::Result<std::string> again = util::FormatRFC3339Nano(*back);
  FUZZ_CHECK(again && *again == *text, *text + " from " + origin);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = fuzz::AsText(data, size);
  if (util::Result<util::Time> t = util::ParseRFC3339(text)) {
    checkRoundTrip(*t, std::string(text));
    (void)t->UTC().Civil();
    (void)t->TruncateToSeconds();
  }

  if (size >= 16) {
    int64_t seconds;
    int32_t nanos, offset;
    std::memcpy(&seconds, data, 8);
    std::memcpy(&nanos, data + 8, 4);
    std::memcpy(&offset, data + 12, 4);
    nanos = static_cast<int32_t>(static_cast<uint32_t>(nanos) % 1000000000u);
    // Offsets the format can show: whole minutes, below a day.
    offset = offset % (24 * 60) * 60;
    const util::Time t = util::Time::FromUnix(seconds, nanos, offset);
    checkRoundTrip(t, "FromUnix(" + std::to_string(seconds) + ", " + std::to_string(nanos) + ", " +
                          std::to_string(offset) + ")");
  }
  return 0;
}
