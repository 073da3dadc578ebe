/*
 * Checks SHA-256 two ways on the same inputs: the one-shot Sha256Hex, and a Sha256 object fed by
 * repeated Update calls and then finished once with Final or FinalHex.
 */
#include "platform/sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// FIPS 180-2 examples, fed whole and in uneven pieces.
TEST(Sha256, KnownDigestsWholeAndIncremental) {
  struct Case {
    std::string input, digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input.substr(0, 20));
    EXPECT_EQ(platform::Sha256Hex(c.input).value_or("error"), c.digest);
    platform::Sha256 hash;
    // Piece sizes run 1, 4, 13, 40, 121, 364, 72, … (step * 3 % 1021 + 1), so the pieces cross the
    // 64-byte block boundaries at uneven points. substr clips the last piece to what is left, and
    // empty input makes no Update call at all.
    for (std::size_t at = 0, step = 1; at < c.input.size();
         at += step, step = step * 3 % 1021 + 1) {
      hash.Update(std::string_view(c.input).substr(at, step));
    }
    EXPECT_EQ(hash.FinalHex().value_or("error"), c.digest);
  }
}

TEST(Sha256, FinishesOnlyOnce) {
  platform::Sha256 hash;
  hash.Update("abc");
  // Once the first Final has succeeded, a second Final on the same object fails.
  ASSERT_TRUE(hash.Final());
  EXPECT_FALSE(hash.Final());
}

}  // namespace
