/*
 * Fetches and parses a release manifest over HTTP, and streams an artifact into a caller's writer.
 * Download first applies its options to a downloadOptions, then gives platform::http::Stream a
 * handler. Its on_response checks the status and, when progress was asked for, wraps the
 * destination in a countingWriter. Its on_body sends each block through that counter or straight
 * to dst. headSeen records whether a response head arrived, which decides how a failure is
 * reported.
 */
#include <utility>

#include "manifest/counting_writer.h"
#include "manifest/manifest.h"
#include "platform/http.h"
#include "util/quote.h"

namespace manifest {

util::Result<Manifest> Fetch(const util::Context& ctx, const std::string& url) {
  platform::http::Request req;
  req.url = url;
  req.headers = {{"User-Agent", "vantrel-cli"}, {"Accept", "application/json"}};
  auto resp = platform::http::Do(ctx, req);
  if (!resp) return util::Fail(util::Error::Wrap("vantrel: fetching manifest: ", resp.error()));
  // Any status other than 200 fails. The status text comes from the server, so it is escaped
  // before it goes into the message.
  if (resp->status_code != 200)
    return util::Fail("vantrel: manifest returned " + util::EscapeNonPrintable(resp->status));
  auto parsed = Parse(resp->body);
  if (!parsed) return util::Fail(util::Error::Wrap("vantrel: parsing manifest: ", parsed.error()));
  return parsed;
}

DownloadOption WithProgress(ProgressFunc fn) {
  return [fn = std::move(fn)](downloadOptions& o) { o.progress = fn; };
}

util::Status Download(const util::Context& ctx, const std::string& url, const Writer& dst,
                      const std::vector<DownloadOption>& options) {
  downloadOptions o;
  for (const auto& apply : options) apply(o);

  platform::http::Request req;
  req.url = url;
  req.headers = {{"User-Agent", "vantrel-cli"}, {"Accept", "application/octet-stream"}};

  std::optional<countingWriter> counter;
  bool headSeen = false;
  platform::http::StreamHandler handler;
  handler.on_response = [&](const platform::http::Response& head) -> util::Status {
    headSeen = true;
    if (head.status_code != 200)
      return util::Fail("vantrel: artifact download returned " +
                        util::EscapeNonPrintable(head.status));
    // The counter exists only after a 200 head. A rejected status therefore writes nothing and
    // reports no progress.
    if (o.progress) counter.emplace(dst, o.progress);
    return {};
  };
  handler.on_body = [&](std::string_view block) -> util::Status {
    std::span<const char> bytes(block.data(), block.size());
    // When progress was requested, each block passes through the counter, which forwards it to
    // dst.
    return counter ? counter->Write(bytes) : dst(bytes);
  };

  auto streamed = platform::http::Stream(ctx, req, handler);
  // The final report carries the exact count, whether or not the copy succeeded.
  if (counter) counter->flush();
  if (streamed) return {};
  // Before the answer's head the failure is the transport's; afterwards it is the status
  // error, or the body read or write error, each returned as it is.
  if (!headSeen)
    return util::Fail(util::Error::Wrap("vantrel: downloading artifact: ", streamed.error()));
  return util::Fail(std::move(streamed).error());
}

}  // namespace manifest
