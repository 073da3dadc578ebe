/*
 * Runs Fetch and Download against a testsupport::LocalService that serves set replies on a local
 * URL, then checks the body received, the headers sent, the progress reports and the exact wording
 * of each kind of failure.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "manifest/manifest.h"
#include "support/local_service.h"

namespace manifest {
namespace {

// Collects every block into bytes and never fails.
struct Sink {
  std::string bytes;
  Writer writer = [this](std::span<const char> block) -> util::Status {
    bytes.append(block.data(), block.size());
    return {};
  };
};

TEST(ManifestFetch, SendsItsHeadersAndReportsEachFailureKind) {
  testsupport::LocalService service;
  // The three replies cover success, a non-200 status, and a 200 whose body is not JSON.
  service.reply("GET", "/m.json", 200, R"({"name": "plovo", "latest": "1.0.0"})");
  service.reply("GET", "/gone.json", 410, "gone");
  service.reply("GET", "/html.json", 200, "<html/>");

  auto m = Fetch(util::Context::Background(), service.url() + "/m.json");
  ASSERT_TRUE(m) << m.error().message();
  EXPECT_EQ(m->Latest, "1.0.0");
  auto req = service.requests("GET", "/m.json").at(0);
  EXPECT_EQ(req.Header("User-Agent"), "vantrel-cli");
  EXPECT_EQ(req.Header("Accept"), "application/json");

  auto gone = Fetch(util::Context::Background(), service.url() + "/gone.json");
  ASSERT_FALSE(gone);
  // The status appears as its number followed by its reason phrase.
  EXPECT_EQ(gone.error().message(), "vantrel: manifest returned 410 Gone");
  auto html = Fetch(util::Context::Background(), service.url() + "/html.json");
  ASSERT_FALSE(html);
  // rfind with position 0 only tests for a prefix, since the parser's own message follows it.
  EXPECT_EQ(html.error().message().rfind("vantrel: parsing manifest: ", 0), 0u);
}

TEST(Download, StreamsTheBodyAndReportsTheTotalAtTheEnd) {
  testsupport::LocalService service;
  // 3 << 20 is 3 MiB, enough for the first report to come before the whole body has arrived.
  const std::string body(3 << 20, 'z');
  service.handle("GET", "/a.tar.gz", [&](const testsupport::RecordedRequest&) {
    return testsupport::Reply{
        .status = 200, .body = body, .content_type = "application/octet-stream"};
  });
  Sink sink;
  std::vector<int64_t> reports;
  auto st = Download(util::Context::Background(), service.url() + "/a.tar.gz", sink.writer,
                     {WithProgress([&](int64_t n) { reports.push_back(n); })});
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_EQ(sink.bytes, body);
  // The test expects at least two reports: the first block at once, then the full size at the end.
  ASSERT_GE(reports.size(), 2u);  // the first block at once, the total at the end
  EXPECT_LT(reports.front(), static_cast<int64_t>(body.size()));
  EXPECT_EQ(reports.back(), static_cast<int64_t>(body.size()));
  auto req = service.requests("GET", "/a.tar.gz").at(0);
  EXPECT_EQ(req.Header("User-Agent"), "vantrel-cli");
  EXPECT_EQ(req.Header("Accept"), "application/octet-stream");
}

TEST(Download, ANonOKStatusWritesAndReportsNothing) {
  testsupport::LocalService service;
  Sink sink;
  int reports = 0;
  // No reply is registered for /missing.zip, and the test expects the service to answer 404.
  auto st = Download(util::Context::Background(), service.url() + "/missing.zip", sink.writer,
                     {WithProgress([&](int64_t) { ++reports; })});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "vantrel: artifact download returned 404 Not Found");
  EXPECT_EQ(sink.bytes, "");
  EXPECT_EQ(reports, 0);
}

TEST(Download, TransportAndWriteFailures) {
  std::string url;
  {
    testsupport::LocalService gone;
    // The service is destroyed when this block ends, so nothing listens at url and the connection
    // fails.
    url = gone.url() + "/a.zip";
  }
  Sink sink;
  auto refused = Download(util::Context::Background(), url, sink.writer);
  ASSERT_FALSE(refused);
  EXPECT_EQ(
      refused.error().message().rfind("vantrel: downloading artifact: Get \"" + url + "\": ", 0),
      0u)
      << refused.error().message();

  testsupport::LocalService service;
  service.reply("GET", "/a.zip", 200, std::string(100000, 'q'));
  Writer full = [](std::span<const char>) -> util::Status {
    return util::Fail("write: no space left");
  };
  std::vector<int64_t> reports;
  auto st = Download(util::Context::Background(), service.url() + "/a.zip", full,
                     {WithProgress([&](int64_t n) { reports.push_back(n); })});
  ASSERT_FALSE(st);
  // A write error comes back as the writer gave it, without the "vantrel:" prefix that other
  // failures carry.
  EXPECT_EQ(st.error().message(), "write: no space left");  // unwrapped
  // The failed first block still reports 0 bytes, and the final total is also 0.
  EXPECT_EQ(reports, (std::vector<int64_t>{0, 0}));
}

}  // namespace
}  // namespace manifest
