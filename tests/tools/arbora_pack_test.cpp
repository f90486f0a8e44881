// Runs the built arbora-pack on real folders and reads its bundles back with AssetBundle.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "arbora/bundle/asset_bundle.h"
#include "fakes/bundle_bytes.h"
#include "fakes/temp_folder.h"

namespace arbora {
namespace {

namespace fs = std::filesystem;

struct RunResult {
  int exitCode = -1;
  std::string out;  // standard output and standard error together
};

std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

RunResult RunPack(const std::vector<std::string>& args) {
  std::string command = Quote(ARBORA_PACK_EXE);
  for (const auto& arg : args) command += " " + Quote(arg);
  command += " 2>&1 </dev/null";
  RunResult result;
  FILE* pipe = ::popen(command.c_str(), "r");
  char buffer[4096];
  while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
    result.out.append(buffer, n);
  const int status = ::pclose(pipe);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

std::vector<std::string> FilesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  return names;
}

std::string Binary() {
  std::string bytes;
  for (int i = 0; i < 70000; ++i) bytes += static_cast<char>((i * 7) & 0xFF);
  return bytes;
}

class ArboraPack : public ::testing::Test {
 protected:
  void SetUp() override {
    files_ = {
        {"index.html", "<html></html>"},  {"a.b", "dot"},     {"a/b.txt", "nested"},
        {"a/deeper/c.bin", Binary()},     {"B.txt", "upper"}, {"empty.txt", ""},
        {"my logo \xC3\xA9.png", "utf8"},
    };
    for (const auto& [name, data] : files_) temp_.Write("www/" + name, data);
    www_ = (temp_.Path() / "www").string();
  }

  fakes::TempFolder temp_;
  std::vector<std::pair<std::string, std::string>> files_;
  std::string www_;
};

TEST_F(ArboraPack, PacksAFolderThatReadsBackByteForByte) {
  const std::string bundlePath = (temp_.Path() / "assets.dat").string();
  const RunResult pack = RunPack({"pack", www_, bundlePath});
  ASSERT_EQ(pack.exitCode, 0) << pack.out;

  const std::string bytes = ReadAll(bundlePath);
  AssetBundle bundle;
  bundle.AttachMemory(reinterpret_cast<const std::byte*>(bytes.data()), bytes.size());
  bundle.ReadIndex();
  EXPECT_EQ(bytes.substr(0, 16), fakes::Header());
  EXPECT_EQ(bundle.BlobOffset(), 28u) << "blob comes first, right after the header";
  EXPECT_LT(bundle.Chunks().at(kBlobTag).offset, bundle.Chunks().at(kFdirTag).offset);
  ASSERT_EQ(bundle.Files().size(), files_.size());
  for (const auto& [name, data] : files_) {
    SCOPED_TRACE(name);
    const BundleFileEntry* entry = bundle.FindFile(name);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->spare, 0u);
    EXPECT_EQ(
        std::string(reinterpret_cast<const char*>(bundle.FileData(entry->offset)), entry->size),
        data);
  }

  // Byte-wise order: upper case before lower case, '.' before '/'.
  const RunResult list = RunPack({"list", bundlePath});
  EXPECT_EQ(list.exitCode, 0);
  EXPECT_EQ(list.out,
            "5\tB.txt\n3\ta.b\n6\ta/b.txt\n70000\ta/deeper/c.bin\n0\tempty.txt\n"
            "13\tindex.html\n4\tmy logo \xC3\xA9.png\n");
  const RunResult verify = RunPack({"verify", bundlePath});
  EXPECT_EQ(verify.exitCode, 0) << verify.out;
}

TEST_F(ArboraPack, RepacksIntoTheFolderWithoutPackingItsOwnBundle) {
  const std::string bundlePath = www_ + "/assets.dat";
  ASSERT_EQ(RunPack({"pack", www_, bundlePath}).exitCode, 0);
  const std::string first = ReadAll(bundlePath);
  const RunResult again = RunPack({"pack", www_, bundlePath});
  ASSERT_EQ(again.exitCode, 0) << again.out;
  EXPECT_EQ(ReadAll(bundlePath), first) << "the same folder packs to the same bytes";
  AssetBundle bundle;
  bundle.AttachMemory(reinterpret_cast<const std::byte*>(first.data()), first.size());
  bundle.ReadIndex();
  EXPECT_EQ(bundle.FindFile("assets.dat"), nullptr);
}

TEST_F(ArboraPack, RefusesToOverwriteAnInputFile) {
  const RunResult direct = RunPack({"pack", www_, www_ + "/index.html"});
  EXPECT_EQ(direct.exitCode, 1);
  fs::create_symlink(www_ + "/a/b.txt", temp_.Path() / "outside-link");
  const RunResult throughLink = RunPack({"pack", www_, (temp_.Path() / "outside-link").string()});
  EXPECT_EQ(throughLink.exitCode, 1);
  EXPECT_EQ(ReadAll(www_ + "/index.html"), "<html></html>");
  EXPECT_EQ(ReadAll(www_ + "/a/b.txt"), "nested");
  EXPECT_NE(throughLink.out.find("refusing"), std::string::npos) << throughLink.out;
}

TEST_F(ArboraPack, LeavesNothingHalfWrittenWhenPackingFails) {
  const std::string bundlePath = www_ + "/assets.dat";
  ASSERT_EQ(RunPack({"pack", www_, bundlePath}).exitCode, 0);
  const std::string before = ReadAll(bundlePath);
  // Files under /proc claim size 0 but yield bytes: the size changes while packing.
  fs::create_symlink("/proc/self/status", fs::path(www_) / "zz-changing");
  const RunResult failed = RunPack({"pack", www_, bundlePath});
  EXPECT_EQ(failed.exitCode, 1);
  EXPECT_NE(failed.out.find("changed size"), std::string::npos) << failed.out;
  EXPECT_EQ(ReadAll(bundlePath), before);
  for (const auto& name : FilesIn(www_)) EXPECT_EQ(name.find(".tmp-"), std::string::npos) << name;
}

TEST_F(ArboraPack, VerifyReportsTheReadersErrorText) {
  const std::string good = fakes::MakeBundle({{"a.txt", "abc"}});
  const struct {
    const char* what;
    std::string bytes;
    const char* error;
  } cases[] = {
      {"truncated", good.substr(0, 60), "bad chunk"},
      {"bad magic", "ARBD" + good.substr(4), "bad format"},
      {"stray bytes", good + "12345", "bundle read error"},
      {"compressed", good.substr(0, 79) + '\x01' + good.substr(80), "bad file compression"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = temp_.Write(std::string("broken-") + c.what, c.bytes);
    const RunResult verify = RunPack({"verify", path});
    EXPECT_EQ(verify.exitCode, 1);
    EXPECT_NE(verify.out.find(c.error), std::string::npos) << verify.out;
    EXPECT_EQ(RunPack({"list", path}).exitCode, 1);
  }
}

TEST_F(ArboraPack, ShowsItsUsageForBadArguments) {
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{}, {"pack", www_}, {"unpack", "x"}, {"verify"}}) {
    const RunResult run = RunPack(args);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.out.find("usage: arbora-pack"), std::string::npos);
  }
  EXPECT_EQ(RunPack({"pack", www_ + "/missing", temp_.Slashed() + "out.dat"}).exitCode, 1);
  EXPECT_FALSE(fs::exists(temp_.Path() / "out.dat"));
}

}  // namespace
}  // namespace arbora
