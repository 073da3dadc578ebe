// Pieces of `auth login` that tests reach directly.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

#include "authflow/authflow.h"
#include "term/profile.h"
#include "term/theme.h"
#include "util/error.h"

namespace cli {

// The Status the login command gives the browser flow: the URL in a panel on `w`, the wait
// as a spinner (or plain lines) of `p`.
struct cliStatus : authflow::Status {
  term::Profile p;
  term::Theme th;
  FILE* w = nullptr;

  cliStatus(term::Profile profile, term::Theme theme, FILE* out)
      : p(std::move(profile)), th(std::move(theme)), w(out) {}
  void ShowURL(const std::string& url) override;
  util::Status Wait(const util::Context& ctx, std::string_view message,
                    const authflow::WaitFunc& fn) override;
};

// The most of one line that readWord reads: a key is a few dozen bytes.
inline constexpr size_t kMaxKeyLine = 4096;

// Reads one word from `in`: blanks are skipped, one run of non-blank characters is taken,
// and only blanks may follow it up to the end of the line (or of the input). Fails with
// "unexpected newline" when the line holds no word, "expected newline" when a second word
// follows, and "EOF" when the input ends first. At most kMaxKeyLine bytes are read: a longer
// line (an endless input such as /dev/zero) fails with "<name>: line longer than 4096 bytes",
// `name` naming the input.
util::Result<std::string> readWord(FILE* in, std::string_view name);

}  // namespace cli
