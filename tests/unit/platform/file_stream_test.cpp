/*
 * Checks platform::InputFile and platform::OutputFile. A read at a given offset leaves the
 * sequential position unchanged. Open refuses missing paths and directories. Create truncates an
 * existing file and writes bytes exactly as given.
 */
#include "platform/file_stream.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/fs.h"
#include "support/temp_dir.h"

namespace {

using testsupport::ReadTextFile;
using testsupport::TempDir;
using testsupport::WriteTextFile;

// Makes one Read call into an n-byte buffer and trims the buffer to the count returned. On error
// it records a failure and returns an empty string.
std::string readSome(platform::InputFile& in, size_t n) {
  std::string buf(n, '\0');
  auto got = in.Read(buf);
  EXPECT_TRUE(got) << got.error().message();
  buf.resize(got ? *got : 0);
  return buf;
}

TEST(FileStreamTest, PositionedReadsLeaveTheSequentialPositionAlone) {
  TempDir tmp;
  WriteTextFile(tmp.file("f"), "0123456789");
  auto in = platform::InputFile::Open(tmp.file("f"));
  ASSERT_TRUE(in) << in.error().message();
  EXPECT_EQ(readSome(*in, 3), "012");

  std::string buf(4, '\0');
  auto got = in->ReadAt(buf, 6);
  ASSERT_TRUE(got);
  EXPECT_EQ(buf.substr(0, *got), "6789");
  // Offset 8 of a 10-byte file leaves 2 bytes, so the 4-byte buffer gets "89" and a count of 2.
  // Past the end, the count is 0 rather than an error.
  got = in->ReadAt(buf, 8);  // short only at the end
  ASSERT_TRUE(got);
  EXPECT_EQ(buf.substr(0, *got), "89");
  got = in->ReadAt(buf, 100);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, 0u);

  // After the first "012" and the ReadAt calls, sequential reading resumes at offset 3.
  EXPECT_EQ(readSome(*in, 4), "3456");
  auto size = in->Size();
  ASSERT_TRUE(size);
  EXPECT_EQ(*size, 10u);
}

TEST(FileStreamTest, OpenRefusesMissingFilesAndDirectories) {
  TempDir tmp;
  auto missing = platform::InputFile::Open(tmp.file("nope"));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(util::Is(missing.error(), platform::ErrNotExist()));

  auto dir = platform::InputFile::Open(tmp.path());
  ASSERT_FALSE(dir);
  // A directory opens as an error whose message names the operation and the path, "read <path>: is
  // a directory".
  EXPECT_EQ(dir.error().message(), "read " + tmp.path() + ": is a directory");
}

TEST(FileStreamTest, CreateTruncatesAndWritesExactBytes) {
  TempDir tmp;
  WriteTextFile(tmp.file("out"), "a much longer old content");
  auto out = platform::OutputFile::Create(tmp.file("out"), 0644);
  ASSERT_TRUE(out) << out.error().message();
  // Line feeds stay line feeds: no text-mode translation anywhere.
  const std::string data("new\nline\r\n\0end", 15);
  ASSERT_TRUE(out->Write(data));
  ASSERT_TRUE(out->SetMode(0755));
  ASSERT_TRUE(out->Close());
  // A second Close reports failure instead of passing silently.
  EXPECT_FALSE(out->Close());
  EXPECT_EQ(ReadTextFile(tmp.file("out")), data);
}

}  // namespace
