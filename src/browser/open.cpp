/*
 * Opens a URL by adding it as the last argument of the platform's default opener and starting that
 * program detached.
 */
#include <string>

#include "browser/browser.h"
#include "platform/process.h"
#include "platform/url_opener.h"

namespace browser {

util::Status Open(const std::string& url) {
  VT_TRY_ASSIGN(platform::UrlOpener opener, platform::DefaultUrlOpener());
  opener.args.push_back(url);
  return platform::StartDetached(opener.program, opener.args);
}

}  // namespace browser
