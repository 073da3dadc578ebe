// The credential file reader: any bytes decode without a crash, and whatever decodes survives
// an encode and a second decode unchanged (the same instants, to the nanosecond).
#include <string>

#include "authfile/authfile.h"
#include "support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  util::Result<authfile::AuthFile> decoded = authfile::Decode(fuzz::AsText(data, size));
  if (!decoded) return 0;

  // Times read from the file are RFC 3339 with four-digit years, so encoding cannot fail.
  util::Result<std::string> encoded = authfile::Encode(*decoded);
  FUZZ_CHECK(encoded.has_value(), encoded ? "" : encoded.error().message());

  util::Result<authfile::AuthFile> again = authfile::Decode(*encoded);
  FUZZ_CHECK(again.has_value(), again ? *encoded : again.error().message() + "\n" + *encoded);
  FUZZ_CHECK(*again == *decoded, *encoded);

  util::Result<std::string> reencoded = authfile::Encode(*again);
  FUZZ_CHECK(reencoded && *reencoded == *encoded, *encoded);
  return 0;
}
