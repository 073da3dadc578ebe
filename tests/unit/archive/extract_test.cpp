// Extraction's file steps: which archive reader a path selects and the "not found" text, the
// stored path never reaching the output path, and the mode that WriteStream leaves.
#include "archive/extract.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "archive/byte_source.h"
#include "archive/write_stream.h"
#include "archive_lookup.h"
#include "platform/fs.h"
#include "support/binary_runner.h"
#include "support/temp_dir.h"
#include "support/test_data.h"

namespace archive_test {
namespace {

namespace fs = std::filesystem;

const std::string kWanted = "vantrel-hello.exe";

std::string corpusPath(const std::string& name) {
  return testsupport::TestDataDir() + "/archives/" + name;
}

// A corpus archive copied under the name the installer gives downloads.
std::string asDownload(const testsupport::TempDir& dir, const std::string& corpusName,
                       const std::string& as) {
  std::string path = dir.file(as);
  fs::copy_file(corpusPath(corpusName), path, fs::copy_options::overwrite_existing);
  return path;
}

int modeOf(const std::string& path) {
  return static_cast<int>(fs::status(path).permissions()) & 07777;
}

TEST(ExtractBinary, ArchiveKindAndMissingEntry) {
  testsupport::TempDir dir;
  struct Case {
    std::string corpus, as, entry, error;  // error empty: extracted
  } cases[] = {
      {"made-infozip-deflate-9.zip", "archive.zip", kWanted, ""},
      {"made-gnutar-format-gnu.tar.gz", "archive.tar.gz", kWanted, ""},
      {"made-infozip-deflate-9.zip", "archive.zip", "vantrel-plovo.exe",
       "vantrel: vantrel-plovo.exe not found in archive"},
      {"made-gnutar-format-gnu.tar.gz", "archive.tar.gz", "vantrel-plovo.exe",
       "vantrel: vantrel-plovo.exe not found in archive"},
      // Letter case matters, in the archive's names as in the path's ending.
      {"made-infozip-deflate-9.zip", "archive.zip", "VANTREL-HELLO.EXE",
       "vantrel: VANTREL-HELLO.EXE not found in archive"},
      {"made-infozip-deflate-9.zip", "archive.tar.gz", kWanted, "gzip: invalid header"},
      {"made-gnutar-format-gnu.tar.gz", "archive.zip", kWanted,
       "zip: not a valid zip file: no end of central directory record"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.corpus + " as " + c.as + ", looking for " + c.entry);
    std::string archive = asDownload(dir, c.corpus, c.as);
    std::string out = dir.file("out.exe");
    fs::remove(out);
    auto extracted = archive::ExtractBinary(archive, c.entry, out);
    if (c.error.empty()) {
      ASSERT_TRUE(extracted) << extracted.error().message();
      EXPECT_EQ(LookUp(archive, c.entry).sha256,
                "4e4768191df24a20864d5146eb9e76858f8c8aab04959de31453c563840595b8");
      EXPECT_EQ(fs::file_size(out), 70307u);
    } else {
      ASSERT_FALSE(extracted);
      EXPECT_EQ(extracted.error().message(), c.error);
      EXPECT_FALSE(fs::exists(out)) << "nothing is written without a match";
    }
  }
}

TEST(ExtractBinary, StoredPathNeverReachesTheOutputPath) {
  testsupport::TempDir dir;
  // Entries that climb out of any extraction directory, absolute, and through a link.
  const std::string script = R"PY(
import io, sys, tarfile, zipfile
data = b"payload"
with tarfile.open(sys.argv[1], "w:gz") as t:
    for name in ["../../escaped/vantrel-x.exe", "/abs/vantrel-x.exe"]:
        info = tarfile.TarInfo(name); info.size = len(data)
        t.addfile(info, io.BytesIO(data))
with zipfile.ZipFile(sys.argv[2], "w") as z:
    z.writestr("../../escaped/vantrel-x.exe", data)
)PY";
  testsupport::RunOptions options;
  options.args = {"-c", script, "archive.tar.gz", "archive.zip"};
  options.cwd = dir.path();
  ASSERT_EQ(testsupport::RunProgram("python3", options).status, 0);
  fs::create_directories(dir.file("work/deeper"));
  for (std::string archive : {"archive.tar.gz", "archive.zip"}) {
    SCOPED_TRACE(archive);
    std::string out = dir.file("work/deeper/vantrel-x.exe");
    ASSERT_TRUE(archive::ExtractBinary(dir.file(archive), "vantrel-x.exe", out));
    EXPECT_EQ(testsupport::ReadTextFile(out), "payload");
    EXPECT_FALSE(fs::exists(dir.file("escaped")));
    EXPECT_FALSE(fs::exists(dir.file("work/escaped")));
  }
}

TEST(FileSteps, WriteStreamMode) {
  testsupport::TempDir dir;
  const mode_t oldMask = ::umask(022);
  std::string content(1 << 20, 'x');
  content += "end";
  testsupport::WriteTextFile(dir.file("source"), content);
  // Writes the source to `out` and gives the mode it was left with.
  auto writeSource = [&](const std::string& out) -> int {
    auto in = platform::InputFile::Open(dir.file("source"));
    EXPECT_TRUE(in);
    if (!in) return 0;
    archive::FileSource source(*in);
    EXPECT_TRUE(archive::WriteStream(source, out));
    EXPECT_EQ(testsupport::ReadTextFile(out), content);
    return modeOf(out);
  };

  // Not runnable: written bytes are not verified yet.
  EXPECT_EQ(writeSource(dir.file("written.exe")), 0600);

  // The mode is set exactly, whatever the umask and an existing file's mode.
  ::umask(0);
  testsupport::WriteTextFile(dir.file("existing.exe"), "old content that is longer than nothing");
  fs::permissions(dir.file("existing.exe"), fs::perms::owner_all | fs::perms::group_all);
  EXPECT_EQ(writeSource(dir.file("existing.exe")), 0600);
  ::umask(oldMask);
}

}  // namespace
}  // namespace archive_test
