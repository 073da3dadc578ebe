// Archives made at test time by the real tools (GNU tar, gzip, Info-ZIP zip, Python's tarfile
// and zipfile) around one payload tree: every regular file is found by its last path element
// with its exact content, the directory and the symbolic link that carry the executable's name
// are passed over, and ExtractBinary writes the executable.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/extract.h"
#include "archive_lookup.h"
#include "platform/sha256.h"
#include "support/binary_runner.h"
#include "support/temp_dir.h"

namespace archive_test {
namespace {

namespace fs = std::filesystem;

const std::string kWanted = "vantrel-plovo.exe";
const std::string kLongDir =
    "dist/share/"
    "a-directory-name-long-enough-to-push-the-whole-path-past-the-hundred-bytes-of-a-tar-name";
const std::string kLongFile = "notes-with-a-rather-long-file-name-for-the-long-path-case.txt";

// Archive order: the directory and the link named like the executable come first.
const std::vector<std::string> kDirsAndLinks = {"dist/" + kWanted + "/", "dist/links/" + kWanted};
const std::vector<std::string> kFiles = {"dist/" + kWanted + "/README.txt", "dist/bin/" + kWanted,
                                         "dist/empty.txt", kLongDir + "/level-two/" + kLongFile};

// An executable-like payload: a header, a compressible stretch, then pseudo-random bytes.
std::string executableBytes() {
  std::string data = "MZ\x90";
  data += std::string(4000, 'A');
  std::uint32_t x = 2463534242u;
  while (data.size() < 300000) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    data.push_back(static_cast<char>(x & 0xff));
  }
  return data;
}

std::string join(const std::vector<std::string>& a, const std::vector<std::string>& b = {}) {
  std::string out;
  for (const auto* list : {&a, &b}) {
    for (const auto& item : *list) out += (out.empty() ? "" : " ") + item;
  }
  return out;
}

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class ToolArchives : public ::testing::Test {
 protected:
  void SetUp() override {
    exe_ = executableBytes();
    contents_ = {{kWanted, exe_},
                 {"README.txt", "This directory has the executable's name but is not it.\n"},
                 {"empty.txt", ""},
                 {kLongFile, std::string(360, 'n')}};
    testsupport::WriteTextFile(dir_.file("dist/bin/" + kWanted), exe_);
    testsupport::WriteTextFile(dir_.file("dist/" + kWanted + "/README.txt"), contents_[1].second);
    testsupport::WriteTextFile(dir_.file("dist/empty.txt"), "");
    testsupport::WriteTextFile(dir_.file(kLongDir + "/level-two/" + kLongFile),
                               contents_[3].second);
    fs::create_directories(dir_.file("dist/links"));
    fs::create_symlink("../bin/" + kWanted, dir_.file("dist/links/" + kWanted));
  }

  // Runs a tool in the payload directory; the archive it makes is `archive` there.
  std::string make(const std::vector<std::string>& argv, const std::string& archive) {
    testsupport::RunOptions options;
    options.args.assign(argv.begin() + 1, argv.end());
    options.cwd = dir_.path();
    options.env["TZ"] = "UTC";
    auto result = testsupport::RunProgram(argv[0], options);
    EXPECT_EQ(result.status, 0) << argv[0] << ": " << result.err;
    return dir_.file(archive);
  }

  std::string shell(const std::string& script, const std::string& archive) {
    return make({"bash", "-o", "pipefail", "-c", script}, archive);
  }

  void expectAllFilesFound(const std::string& archive) {
    for (const auto& [name, content] : contents_) {
      SCOPED_TRACE(name);
      Lookup got = LookUp(archive, name);
      Lookup want{Lookup::kFound, content.size(), *platform::Sha256Hex(content), ""};
      EXPECT_EQ(Describe(got), Describe(want));
    }
    EXPECT_EQ(LookUp(archive, "no-such-file").kind, Lookup::kNotFound);
    EXPECT_EQ(LookUp(archive, "links").kind, Lookup::kNotFound) << "directories never match";
  }

  testsupport::TempDir dir_;
  std::string exe_;
  std::vector<std::pair<std::string, std::string>> contents_;
};

TEST_F(ToolArchives, GnuTarFormatsWithGzip) {
  auto entries = concat(kDirsAndLinks, kFiles);
  for (std::string format : {"ustar", "gnu", "pax"}) {
    SCOPED_TRACE(format);
    auto argv = concat({"tar", "--format=" + format, "--no-recursion", "-czf", format + ".tar.gz"},
                       entries);
    std::string archive = make(argv, format + ".tar.gz");
    expectAllFilesFound(archive);

    std::string out = dir_.file("extracted-" + format);
    ASSERT_TRUE(archive::ExtractBinary(archive, kWanted, out));
    EXPECT_EQ(testsupport::ReadTextFile(out), exe_);
  }
}

TEST_F(ToolArchives, GzipMembersConcatenatedMidEntry) {
  // The tar stream is cut inside the executable's data and each half compressed on its own.
  std::string list = join(kDirsAndLinks, kFiles);
  std::string archive = shell("tar --format=gnu --no-recursion -cf all.tar " + list +
                                  " && head -c 70000 all.tar | gzip -n > two.tar.gz"
                                  " && tail -c +70001 all.tar | gzip -n >> two.tar.gz",
                              "two.tar.gz");
  expectAllFilesFound(archive);
}

TEST_F(ToolArchives, InfoZipMethodsDescriptorsAndZip64) {
  std::vector<std::string> all = concat(kDirsAndLinks, kFiles);
  // Data descriptors need deflated data: zip stores directories, links and empty files, which
  // it refuses with -fd or on a pipe, so those archives hold only the non-empty files.
  std::vector<std::string> deflatable = {kFiles[0], kFiles[1], kFiles[3]};
  struct Case {
    std::string label;
    std::vector<std::string> argv;  // empty: run `script` instead
    std::string script;
    bool deflatableOnly = false;
  } cases[] = {
      {"stored", concat({"zip", "-q", "-X", "-y", "-0", "stored.zip"}, all), ""},
      {"deflated", concat({"zip", "-q", "-X", "-y", "-9", "deflated.zip"}, all), ""},
      {"descriptors", concat({"zip", "-q", "-X", "-fd", "descriptors.zip"}, deflatable), "", true},
      {"zip64", concat({"zip", "-q", "-X", "-y", "-fz", "zip64.zip"}, all), ""},
      // Written to a pipe, zip cannot seek back: every entry gets a data descriptor.
      {"streamed", {}, "zip -q -X - " + join(deflatable) + " | cat > streamed.zip", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string archive =
        c.argv.empty() ? shell(c.script, c.label + ".zip") : make(c.argv, c.label + ".zip");
    if (c.deflatableOnly) {
      std::erase_if(contents_, [](const auto& named) { return named.second.empty(); });
    }
    expectAllFilesFound(archive);
    std::string out = dir_.file("extracted-" + c.label);
    ASSERT_TRUE(archive::ExtractBinary(archive, kWanted, out));
    EXPECT_EQ(testsupport::ReadTextFile(out), exe_);
  }
}

TEST_F(ToolArchives, InfoZipFromStandardInput) {
  // Streamed input and output (pipes on both sides): the only entry is named "-", its sizes
  // and CRC follow the data in a descriptor, and its Unix mode is that of the input pipe (a
  // FIFO), which does not stop it from being a file of the archive.
  std::string archive =
      shell("cat dist/bin/" + kWanted + " | zip -q -X - - | cat > stdin.zip", "stdin.zip");
  Lookup got = LookUp(archive, "-");
  EXPECT_EQ(Describe(got), Describe({Lookup::kFound, exe_.size(), *platform::Sha256Hex(exe_), ""}));
}

TEST_F(ToolArchives, PythonTarfileAndZipfile) {
  const std::string script = R"PY(
import sys, tarfile, zipfile, os
kind, out, *names = sys.argv[1:]
if kind == "zip":
    with zipfile.ZipFile(out, "w") as z:
        for name in names:
            if os.path.islink(name):
                info = zipfile.ZipInfo(name)
                info.create_system = 3
                info.external_attr = 0o120777 << 16
                z.writestr(info, os.readlink(name))
            elif os.path.isdir(name):
                z.write(name, name)
            else:
                method = zipfile.ZIP_STORED if name.endswith(".txt") else zipfile.ZIP_DEFLATED
                z.write(name, name, compress_type=method)
else:
    fmt = {"gnu": tarfile.GNU_FORMAT, "pax": tarfile.PAX_FORMAT}[kind]
    with tarfile.open(out, "w:gz", format=fmt) as t:
        for name in names:
            t.add(name.rstrip("/"), recursive=False)
)PY";
  auto entries = concat(kDirsAndLinks, kFiles);
  for (std::string kind : {"zip", "gnu", "pax"}) {
    SCOPED_TRACE(kind);
    std::string name = kind == "zip" ? "py.zip" : "py-" + kind + ".tar.gz";
    std::string archive = make(concat({"python3", "-c", script, kind, name}, entries), name);
    expectAllFilesFound(archive);
  }
}

TEST_F(ToolArchives, GnuTarPaxSparseFiles) {
  // A file with holes, archived in each pax sparse format, reads back expanded.
  std::string sparse = "dist/bin/" + kWanted;
  std::string expected;
  {
    std::string data(3 << 20, '\0');
    data.replace(1 << 20, exe_.size(), exe_);
    data.replace(data.size() - 5, 4, "tail");
    expected = data;
  }
  {
    // Only the two data stretches are written; the rest of the file stays holes.
    fs::remove(dir_.file(sparse));
    testsupport::WriteSparseFile(dir_.file(sparse), expected.size());
    std::FILE* f = std::fopen(dir_.file(sparse).c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    std::fseek(f, 1 << 20, SEEK_SET);
    std::fwrite(exe_.data(), 1, exe_.size(), f);
    std::fseek(f, static_cast<long>(expected.size() - 5), SEEK_SET);
    std::fwrite("tail", 1, 4, f);
    std::fclose(f);
  }
  for (std::string version : {"0.0", "0.1", "1.0"}) {
    SCOPED_TRACE(version);
    std::string name = "sparse-" + version + ".tar.gz";
    std::string archive = make({"tar", "--format=pax", "--sparse", "--sparse-version=" + version,
                                "-czf", name, "dist/empty.txt", sparse},
                               name);
    Lookup got = LookUp(archive, kWanted);
    EXPECT_EQ(Describe(got),
              Describe({Lookup::kFound, expected.size(), *platform::Sha256Hex(expected), ""}));
    EXPECT_EQ(LookUp(archive, "empty.txt").kind, Lookup::kFound);
  }
}

}  // namespace
}  // namespace archive_test
