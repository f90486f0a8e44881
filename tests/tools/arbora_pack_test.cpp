// Runs the built arbora-pack on real folders and reads its bundles back with AssetBundle.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "arbora/bundle/asset_bundle.h"
#include "arbora/bundle/resource_frame.h"
#include "fakes/bundle_bytes.h"
#include "fakes/temp_folder.h"

namespace arbora {
namespace {

namespace fs = std::filesystem;

// The outcome of one run of the tool. The exit code stays -1 unless the command ended by exiting
// normally.
struct RunResult {
  int exitCode = -1;
  std::string out;  // standard output and standard error together
};

// Makes one shell word of any text. Inside single quotes the shell treats everything literally
// except the quote itself, so each one closes the string, adds an escaped quote and opens it
// again: it's becomes 'it'\''s'.
std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// `program` replaces the packer itself, for running it through another program.
RunResult RunPack(const std::vector<std::string>& args, const std::string& program = "") {
  // A given program is inserted unquoted, so it may hold several words or begin with a variable
  // assignment; its caller must quote the parts that need it.
  std::string command = program.empty() ? Quote(ARBORA_PACK_EXE) : program;
  for (const auto& arg : args) command += " " + Quote(arg);
  // Joins both output streams so that messages can be checked wherever they were written, and
  // gives the tool an empty standard input so that it cannot wait for typing.
  command += " 2>&1 </dev/null";
  RunResult result;
  FILE* pipe = ::popen(command.c_str(), "r");
  char buffer[4096];
  // Reads until the end of the stream before waiting for the process. A tool whose output fills
  // the pipe would otherwise block while this side waits for it to end.
  while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
    result.out.append(buffer, n);
  const int status = ::pclose(pipe);
  // The status packs more than the exit code, so it must be unpacked; an end by a signal has no
  // exit code and is reported as -1.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// Reads in binary so that NUL bytes and line ends survive. A file that cannot be opened yields an
// empty string, not an error.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// Lists one level, with folders and dot names included. The order is whatever the file system
// gives, so callers that compare whole lists sort first.
std::vector<std::string> FilesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  return names;
}

// The signature and header of a PNG, which is all the export reads of an icon.
std::string PngHeader(std::uint32_t width, std::uint32_t height) {
  // The explicit length keeps the NUL bytes: 8 bytes of signature, 4 of chunk length and the 4
  // letters IHDR. No checksum or pixel data follows, so tests that really scale the icon replace
  // this with a whole image.
  std::string bytes("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR", 16);
  for (const std::uint32_t value : {width, height}) {
    // Writes the number with its most significant byte first, as PNG requires: 64 becomes 00 00 00
    // 40.
    for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>(value >> shift);
  }
  return bytes + std::string("\x08\x06\0\0\0", 5);
}

// Runs through all 256 byte values, since 7 and 256 have no common factor, and repeats after that.
// NULs, line ends and bytes above 127 thus all take part in the round trip.
std::string Binary() {
  std::string bytes;
  for (int i = 0; i < 70000; ++i) bytes += static_cast<char>((i * 7) & 0xFF);
  return bytes;
}

// Creates a web folder with known contents for each test. files_ is both the source of those files
// and the expected result, so tests derive their counts from its size.
class ArboraPack : public ::testing::Test {
 protected:
  void SetUp() override {
    // "a.b" and "a/b.txt" differ first at '.' against '/', and "B.txt" brings in upper case, which
    // pins down the sort order. The others cover an empty file, deep nesting, and a name with a
    // space and non-ASCII letters.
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
  // The bundle is written next to the web folder rather than into it, so it cannot be one of its
  // own inputs here.
  const RunResult pack = RunPack({"pack", www_, bundlePath});
  ASSERT_EQ(pack.exitCode, 0) << pack.out;

  const std::string bytes = ReadAll(bundlePath);
  AssetBundle bundle;
  // The bundle reads from this buffer, so the string must outlive it, and ReadIndex has to run
  // before files or chunks can be looked up.
  bundle.AttachMemory(reinterpret_cast<const std::byte*>(bytes.data()), bytes.size());
  bundle.ReadIndex();
  EXPECT_EQ(bytes.substr(0, 16), fakes::Header());
  // The 16-byte header plus the blob chunk's own head, a 4-byte tag and an 8-byte length, puts the
  // first data byte at 28.
  EXPECT_EQ(bundle.BlobOffset(), 28u) << "blob comes first, right after the header";
  EXPECT_LT(bundle.Chunks().at(kBlobTag).offset, bundle.Chunks().at(kFdirTag).offset);
  ASSERT_EQ(bundle.Files().size(), files_.size());
  for (const auto& [name, data] : files_) {
    SCOPED_TRACE(name);
    const BundleFileEntry* entry = bundle.FindFile(name);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->spare, 0u);
    // An entry's offset counts from the start of the blob data, so the blob's position must be
    // added before alignment or neighbouring bytes in the whole file can be examined.
    const std::uint64_t start = bundle.BlobOffset() + entry->offset;
    EXPECT_EQ(start % kResourceFrameAlignment, 0u) << "each file starts 8-aligned";
    const auto file = std::as_bytes(std::span<const char>(bytes.data(), bytes.size()));
    // Looks at both sides of the file's data: eight bytes from the start of the head that precedes
    // it, and the eight that follow its last byte. The size is passed in too, so a frame that
    // belongs to a file of another length does not match.
    EXPECT_TRUE(IsResourceFrame(file.subspan(start - kResourceFrameHeadSize).first<8>(),
                                file.subspan(start + entry->size).first<8>(), entry->size))
        << "each file sits in its frame";
    EXPECT_EQ(
        std::string(reinterpret_cast<const char*>(bundle.FileData(entry->offset)), entry->size),
        data);
  }

  // Byte-wise order: upper case before lower case, '.' before '/'.
  const RunResult list = RunPack({"list", bundlePath});
  EXPECT_EQ(list.exitCode, 0);
  // One line per file: size, tab, name. Comparing the whole output also fixes the order, which no
  // other check in this test covers.
  EXPECT_EQ(list.out,
            "5\tB.txt\n3\ta.b\n6\ta/b.txt\n70000\ta/deeper/c.bin\n0\tempty.txt\n"
            "13\tindex.html\n4\tmy logo \xC3\xA9.png\n");
  const RunResult verify = RunPack({"verify", bundlePath});
  EXPECT_EQ(verify.exitCode, 0) << verify.out;
}

// The second run finds the first run's result lying among its inputs. Packing it would make the
// bundle grow with every export.
TEST_F(ArboraPack, RepacksIntoTheFolderWithoutPackingItsOwnBundle) {
  const std::string bundlePath = www_ + "/assets.dat";
  ASSERT_EQ(RunPack({"pack", www_, bundlePath}).exitCode, 0);
  const std::string first = ReadAll(bundlePath);
  const RunResult again = RunPack({"pack", www_, bundlePath});
  ASSERT_EQ(again.exitCode, 0) << again.out;
  // Equal bytes also mean that the order of files and the contents do not depend on when the tool
  // runs or on the old bundle being there.
  EXPECT_EQ(ReadAll(bundlePath), first) << "the same folder packs to the same bytes";
  AssetBundle bundle;
  bundle.AttachMemory(reinterpret_cast<const std::byte*>(first.data()), first.size());
  bundle.ReadIndex();
  // Checked on the first bundle's bytes; since the second equals it, the result holds for the
  // repacked one as well.
  EXPECT_EQ(bundle.FindFile("assets.dat"), nullptr);
}

// Here the output path is itself one of the files to pack, once directly and once through a link.
// Writing to it would destroy the input, so the tool must stop first.
TEST_F(ArboraPack, RefusesToOverwriteAnInputFile) {
  const RunResult direct = RunPack({"pack", www_, www_ + "/index.html"});
  EXPECT_EQ(direct.exitCode, 1);
  // The link lies outside the web folder and bears another name, so comparing path texts would not
  // reveal that it leads to an input.
  fs::create_symlink(www_ + "/a/b.txt", temp_.Path() / "outside-link");
  const RunResult throughLink = RunPack({"pack", www_, (temp_.Path() / "outside-link").string()});
  EXPECT_EQ(throughLink.exitCode, 1);
  // The refusal has to come before the output is opened for writing, or these files would already
  // be emptied.
  EXPECT_EQ(ReadAll(www_ + "/index.html"), "<html></html>");
  EXPECT_EQ(ReadAll(www_ + "/a/b.txt"), "nested");
  EXPECT_NE(throughLink.out.find("refusing"), std::string::npos) << throughLink.out;
}

TEST_F(ArboraPack, LeavesNothingHalfWrittenWhenPackingFails) {
  const std::string bundlePath = www_ + "/assets.dat";
  ASSERT_EQ(RunPack({"pack", www_, bundlePath}).exitCode, 0);
  // Kept to show that a failed run leaves the earlier bundle as it was, rather than truncated or
  // replaced.
  const std::string before = ReadAll(bundlePath);
  // Files under /proc claim size 0 but yield bytes: the size changes while packing.
  const RunResult failed = RunPack({"pack", "/proc/self/net", bundlePath});
  EXPECT_EQ(failed.exitCode, 1);
  EXPECT_NE(failed.out.find("changed size"), std::string::npos) << failed.out;
  EXPECT_EQ(ReadAll(bundlePath), before);
  // The bundle's folder is searched for names containing ".tmp-", as an unfinished output would be
  // left beside its target.
  for (const auto& name : FilesIn(www_)) EXPECT_EQ(name.find(".tmp-"), std::string::npos) << name;
}

TEST_F(ArboraPack, VerifyAndListSayWhatIsWrongWithABrokenBundle) {
  const std::string good = fakes::MakeBundle({{"a.txt", "abc"}});
  // Each case damages one valid bundle in a single way. Byte 4 is the first after the tag and
  // belongs to the version. Byte 79 is the file's compression byte: header 16, blob chunk 12 + 3,
  // directory head 12, file count 4 and four 8-byte numbers 32. Replacing a byte in place keeps
  // every later offset valid, so no other error can come first.
  const struct {
    const char* what;
    std::string bytes;
    const char* error;
  } cases[] = {
      {"truncated", good.substr(0, 60),
       "a chunk claims more bytes than the file holds (truncated?) (bad chunk)"},
      {"shorter than its header", good.substr(0, 10),
       "truncated bundle: shorter than its 16-byte header"},
      {"bad magic", "ARBD" + good.substr(4), "not an asset bundle"},
      {"stray bytes", good + "12345", "bytes added after the last chunk) (bundle read error)"},
      {"newer version", good.substr(0, 4) + '\x01' + good.substr(5),
       "does not know (unsupported version)"},
      {"compressed", good.substr(0, 79) + '\x01' + good.substr(80),
       "Arbora cannot read (bad file compression)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The case's name becomes part of the file's name, spaces included; RunPack quotes it for the
    // shell.
    const std::string path = temp_.Write(std::string("broken-") + c.what, c.bytes);
    // Listing must reject a broken bundle just as verifying does, not print a partial table.
    for (const char* command : {"verify", "list"}) {
      const RunResult run = RunPack({command, path});
      EXPECT_EQ(run.exitCode, 1);
      // The message must begin with the tool's name and the path, so that the user knows which
      // file is meant.
      EXPECT_EQ(run.out.rfind("arbora-pack: " + path + ": ", 0), 0u) << run.out;
      EXPECT_NE(run.out.find(c.error), std::string::npos) << run.out;
    }
  }
}

TEST_F(ArboraPack, EachMisuseGetsItsOwnMessageAndExitCode) {
  // No case may create this file; its absence is checked after each run, even where the path was a
  // valid output.
  const std::string out = temp_.Slashed() + "out.dat";
  fs::create_directories(temp_.Path() / "a-folder");
  // Exit code 2 stands for a wrong command line, 1 for a problem with the named files or folders,
  // and 0 for a request for help. The line is judged before the files: listing two bundles gives 2
  // although neither exists. A trailing comma in "deb," counts as one more format with an empty
  // name.
  const struct {
    std::vector<std::string> args;
    int exitCode;
    std::string message;
  } cases[] = {
      {{}, 2, "arbora-pack: no command given\nusage: arbora-pack"},
      {{"unpack", "x"}, 2, "arbora-pack: unknown command unpack\nusage: arbora-pack"},
      {{"pack", www_}, 2, "arbora-pack: pack needs a <folder> and a <bundle>\n"},
      {{"pack", www_, out, "extra"}, 2, "arbora-pack: pack takes one <folder> and one <bundle>\n"},
      {{"pack", "--hiden", www_, out}, 2, "arbora-pack: pack: unknown option --hiden\n"},
      {{"verify"}, 2, "arbora-pack: verify needs a <bundle>\n"},
      {{"list", out, out}, 2, "arbora-pack: list takes one <bundle>\n"},
      {{"export", "--format", "tar,zip", www_, www_ + "/package.json", out},
       2,
       "arbora-pack: export: unknown format \"zip\"; the formats are tar, deb, rpm and single\n"},
      {{"export", "--format", "deb,", www_, www_ + "/package.json", out},
       2,
       "arbora-pack: export: unknown format \"\"; the formats"},
      {{"export", "--format"}, 2, "arbora-pack: export: --format needs a value\n"},
      {{"-h"}, 0, "usage: arbora-pack"},
      {{"--help"}, 0, "usage: arbora-pack"},
      {{"help"}, 0, "usage: arbora-pack"},
      {{"list", temp_.Slashed() + "missing.dat"},
       1,
       "arbora-pack: " + temp_.Slashed() + "missing.dat: no such file\n"},
      {{"verify", www_}, 1, "arbora-pack: " + www_ + ": is a folder, not a bundle\n"},
      {{"verify", www_ + "/index.html"},
       1,
       "arbora-pack: " + www_ + "/index.html: not an asset bundle"},
      {{"pack", www_ + "/missing", out}, 1, "arbora-pack: " + www_ + "/missing: no such folder\n"},
      {{"pack", www_ + "/index.html", out},
       1,
       "arbora-pack: " + www_ + "/index.html: not a folder\n"},
      {{"pack", www_, (temp_.Path() / "a-folder").string()}, 1, "a-folder is a folder\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const RunResult run = RunPack(c.args);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_NE(run.out.find(c.message), std::string::npos) << run.out;
    // The text of an uncaught std::filesystem exception contains these words; users must get the
    // tool's own wording instead.
    EXPECT_EQ(run.out.find("filesystem error"), std::string::npos) << run.out;
    EXPECT_FALSE(fs::exists(out));
  }
}

// The bytes must outlive the bundle.
void ReadBundleBytes(AssetBundle& bundle, const std::string& bytes) {
  // Hands over a bare pointer and length, then builds the index from them; no lookup is possible
  // before both calls.
  bundle.AttachMemory(reinterpret_cast<const std::byte*>(bytes.data()), bytes.size());
  bundle.ReadIndex();
}

// Returns the names in the order the bundle stores them. They are copied into strings, because the
// bundle itself is gone when the function returns.
std::vector<std::string> NamesIn(const std::string& bundleBytes) {
  AssetBundle bundle;
  ReadBundleBytes(bundle, bundleBytes);
  std::vector<std::string> names;
  for (const BundleFileEntry& entry : bundle.Files()) names.emplace_back(entry.name);
  return names;
}

// Names beginning with a dot count as hidden, at the top and further down alike. Leaving them out
// must be told to the user, along with the option that reverses it.
TEST_F(ArboraPack, LeavesHiddenFilesOutUnlessAskedFor) {
  temp_.Write("www/.DS_Store", "x");
  temp_.Write("www/.git/config", "x");
  temp_.Write("www/a/.hidden.txt", "x");
  const std::string bundlePath = temp_.Slashed() + "assets.dat";

  const RunResult plain = RunPack({"pack", www_, bundlePath});
  ASSERT_EQ(plain.exitCode, 0) << plain.out;
  // A hidden folder counts as one entry and its contents are not listed, hence ".git" and not
  // ".git/config".
  EXPECT_NE(plain.out.find("left out 3 hidden entries (.DS_Store, .git, a/.hidden.txt); "
                           "--include-hidden packs them"),
            std::string::npos)
      << plain.out;
  EXPECT_EQ(NamesIn(ReadAll(bundlePath)).size(), files_.size());

  const RunResult all = RunPack({"pack", "--include-hidden", www_, bundlePath});
  ASSERT_EQ(all.exitCode, 0) << all.out;
  const auto names = NamesIn(ReadAll(bundlePath));
  // Three more files again, because .git holds exactly one file. With more in it, this number and
  // the count of hidden entries would differ.
  EXPECT_EQ(names.size(), files_.size() + 3);
  for (const char* name : {".DS_Store", ".git/config", "a/.hidden.txt"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
  }
}

TEST_F(ArboraPack, FollowsLinksInsideTheFolderAndRefusesLinksOutOfIt) {
  const std::string bundlePath = temp_.Slashed() + "assets.dat";
  // Relative link targets are resolved from the folder that holds the link, so both of these stay
  // inside the web folder.
  fs::create_symlink("a/deeper", fs::path(www_) / "linked-folder");
  fs::create_symlink("index.html", fs::path(www_) / "start.html");
  const RunResult inside = RunPack({"pack", www_, bundlePath});
  ASSERT_EQ(inside.exitCode, 0) << inside.out;
  // Serves twice: the bundle reads from it, and the refused runs below are compared with it.
  const std::string bytes = ReadAll(bundlePath);
  AssetBundle bundle;
  ReadBundleBytes(bundle, bytes);
  // Linked files are packed as ordinary ones under the link's own path, with the contents of the
  // target.
  for (const auto& [name, data] :
       {std::pair<std::string, std::string>{"linked-folder/c.bin", Binary()},
        {"start.html", "<html></html>"}}) {
    const BundleFileEntry* entry = bundle.FindFile(name);
    ASSERT_NE(entry, nullptr) << name;
    EXPECT_EQ(
        std::string(reinterpret_cast<const char*>(bundle.FileData(entry->offset)), entry->size),
        data);
  }

  temp_.Write("elsewhere/music.ogg", "ogg");
  const struct {
    const char* link;
    std::string target;
    const char* message;
  } refused[] = {
      {"outside-folder", temp_.Slashed() + "elsewhere",
       "outside-folder is a link leading outside the folder"},
      {"a/outside-file", "../../elsewhere/music.ogg",
       "a/outside-file is a link leading outside the folder"},
      {"a/loop", "..", "a/loop is a link to a folder that holds it (a loop)"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.link);
    const fs::path link = fs::path(www_) / c.link;
    fs::create_symlink(c.target, link);
    const RunResult run = RunPack({"pack", www_, bundlePath});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.out.find(c.message), std::string::npos) << run.out;
    // A refused link fails the whole run, and the bundle packed earlier must still be there
    // unchanged.
    EXPECT_EQ(ReadAll(bundlePath), bytes) << "the previous bundle stays";
    // Takes the link away again so that the next case fails because of its own link and not this
    // one.
    fs::remove(link);
  }
}

TEST_F(ArboraPack, ShowsProgressOnATerminalOnly) {
  const std::string bundlePath = temp_.Slashed() + "assets.dat";
  // RunPack reads through a pipe, so the tool's output is no terminal and must stay free of
  // progress lines.
  const RunResult piped = RunPack({"pack", www_, bundlePath});
  EXPECT_EQ(piped.out.find(" files, "), std::string::npos) << piped.out;

  // script(1) gives the program a terminal of its own.
  const std::string command =
      Quote(ARBORA_PACK_EXE) + " pack " + Quote(www_) + " " + Quote(bundlePath);
  // The command is quoted twice: its words for the shell that script starts, and the whole once
  // more for the shell that starts script. The option -e passes on the tool's exit code, and the
  // recording goes to /dev/null.
  const RunResult onTerminal = RunPack({}, "script -qec " + Quote(command) + " /dev/null");
  EXPECT_EQ(onTerminal.exitCode, 0) << onTerminal.out;
  // The carriage return redraws the same line as the count rises. The seven files come to about 70
  // kB, which shows as 0 MiB.
  EXPECT_NE(onTerminal.out.find("\rarbora-pack: 7 of 7 files, 0 MiB"), std::string::npos)
      << onTerminal.out;
}

// An export from a stand-in runtime folder: the layout, the entry, the archive.
class ArboraPackExport : public ArboraPack {
 protected:
  // Adds a runtime, a plug-in, an icon and a package to the web folder of the base fixture. It can
  // be called again in the middle of a test to write these files back; files that a test added
  // under other names stay.
  void SetUp() override {
    ArboraPack::SetUp();
    for (const char* name : {"arbora", "arbora-start", "arbora-webkit.so", "Trellis.so",
                             "arbora-webext/arbora-webext.so"}) {
      // Each file contains its own path, so a test can tell from an exported file's contents which
      // runtime file it was copied from.
      temp_.Write(std::string("runtime/") + name, name);
    }
    fs::permissions(temp_.Path() / "runtime/arbora", fs::perms::owner_all);
    fs::permissions(temp_.Path() / "runtime/arbora-start", fs::perms::owner_all);
    // A hidden file in the web folder; exports must leave it out, and the counts in the tests
    // depend on that.
    temp_.Write("www/.git/HEAD", "ref");
    temp_.Write("www/img/icon.png", PngHeader(16, 16));
    temp_.Write("my.ext.so", "plug-in");
    // The misspelt "windw" is deliberate input: it draws a warning but must not stop an export.
    Package(
        R"({"name":"My Game!","windw":{},"window":{"title":"My \"Game\"","icon":"www/img/icon.png"}})");
  }

  // Replaces the package given to export; the copy that one test places inside www is another
  // file.
  void Package(const std::string& text) { temp_.Write("package.json", text); }
  // Builds a complete export command: the runtime and plug-in options, then web folder, package
  // and output folder, then the extra options.
  std::vector<std::string> Args(std::vector<std::string> extra = {}) const {
    std::vector<std::string> args = {"export", "--runtime", temp_.Slashed() + "runtime", "--plugin",
                                     temp_.Slashed() + "my.ext.so"};
    for (const char* path : {"www", "package.json", "out"}) args.push_back(temp_.Slashed() + path);
    // Options may follow the paths; one without its value must come last.
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }
  // The name "My Game!" with the space and the exclamation mark each turned into a hyphen. Tests
  // whose package has another name must build their own path.
  fs::path AppFolder() const { return temp_.Path() / "out/My-Game-"; }
};

std::string Output(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  std::string out;
  char buffer[4096];
  while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

TEST_F(ArboraPackExport, WritesTheAppFolderItsDesktopEntryAndAnArchiveOfIt) {
  Package(R"({"name":"My Game!","version":"2.0.1-rc.1","windw":{},)"
          R"("window":{"title":"My \"Game\"","icon":"www/img/icon.png"}})");
  // A real program, so that the package has libraries to depend on.
  fs::copy_file(ARBORA_PACK_EXE, temp_.Path() / "runtime/arbora",
                fs::copy_options::overwrite_existing);
  // A build folder's tools and test programs lie beside the player's files; a linker leaves
  // libraries executable.
  for (const char* name : {"arbora-sign", "arbora-download.so", "arbora-installer-e2e"}) {
    // These must not be shipped; the exact list of the app folder's files below would show them.
    temp_.Write(std::string("runtime/") + name, name);
  }
  // Gives a library every permission bit, so that the check further down proves the export sets
  // modes itself instead of copying them.
  fs::permissions(temp_.Path() / "runtime/Trellis.so", fs::perms::all);
  // The system package's icons are scaled from it, so it must be a whole image.
  const fs::path icon = temp_.Path() / "www/img/icon.png";
  // Overwrites the fixture's bare PNG header with a real 16x16 image.
  ASSERT_EQ(std::system(("convert -size 16x16 xc:red " + Quote(icon.string())).c_str()), 0);
  // rpmbuild is not installed everywhere; without it the test still checks the folder, the tar
  // archive and the Debian package.
  const bool rpm = std::system("command -v rpmbuild >/dev/null 2>&1") == 0;
  // --deb adds to what --format names.
  const RunResult run = RunPack(Args(rpm ? std::vector<std::string>{"--deb", "--format", "tar,rpm"}
                                         : std::vector<std::string>{"--deb"}));
  ASSERT_EQ(run.exitCode, 0) << run.out;
  EXPECT_NE(run.out.find(
                R"(package.json: warning: windw: unknown key, ignored (did you mean "window"?))"),
            std::string::npos)
      << run.out;
  const fs::path app = AppFolder();
  // Sorted because a directory listing has no fixed order, while the comparison needs one.
  auto shipped = FilesIn(app);
  std::sort(shipped.begin(), shipped.end());
  EXPECT_EQ(shipped,
            (std::vector<std::string>{"My-Game-.desktop", "My-Game-.png", "README.txt",
                                      "Trellis.so", "arbora", "arbora-main", "arbora-webext",
                                      "arbora-webkit.so", "install-desktop-entry", "my.ext.so",
                                      "package.json", "system-needs.txt", "www"}));
  for (const char* name : {"arbora-webkit.so", "Trellis.so", "arbora-webext/arbora-webext.so"}) {
    EXPECT_EQ(ReadAll(app / name), name);
  }
  // The player starts the floor check, which runs the program under its other name.
  EXPECT_EQ(ReadAll(app / "arbora"), "arbora-start");
  // The test copied a real executable to runtime/arbora; finding its ELF signature here shows that
  // it was shipped under the name arbora-main. The literal is split because the E would otherwise
  // be read as part of the hex escape.
  EXPECT_TRUE(ReadAll(app / "arbora-main")
                  .starts_with("\x7F"
                               "ELF"));
  for (const char* name :
       {"arbora-webkit.so", "Trellis.so", "arbora-webext/arbora-webext.so", "my.ext.so"}) {
    // Readable by everyone and writable by the owner, with no execute bit, even for the library
    // that had all permissions before.
    EXPECT_EQ(fs::status(app / name).permissions(), fs::perms::owner_read | fs::perms::owner_write |
                                                        fs::perms::group_read |
                                                        fs::perms::others_read)
        << name;
  }
  EXPECT_NE(fs::status(app / "arbora").permissions() & fs::perms::owner_exec, fs::perms::none);
  EXPECT_EQ(ReadAll(app / "my.ext.so"), "plug-in");
  EXPECT_EQ(ReadAll(app / "package.json"), ReadAll(temp_.Path() / "package.json"));
  EXPECT_EQ(ReadAll(app / "My-Game-.png"), ReadAll(icon));
  auto names = NamesIn(ReadAll(app / "www/assets.dat"));
  EXPECT_EQ(names.size(), files_.size() + 1) << "the web files and the icon, no .git";
  // The web files are shipped inside the bundle alone, so no loose copies may lie beside it.
  EXPECT_EQ(FilesIn(app / "www"), std::vector<std::string>{"assets.dat"});
  // The visible name is the window's title, while paths and the window class use the folder name.
  // The paths are those of an installed system package; the script tested at the end rewrites them
  // for an unpacked folder.
  EXPECT_EQ(ReadAll(app / "My-Game-.desktop"),
            "[Desktop Entry]\nType=Application\nVersion=1.4\nName=My \"Game\"\n"
            "Exec=\"/usr/lib/My-Game-/arbora\"\nPath=/usr/lib/My-Game-\n"
            "Icon=/usr/lib/My-Game-/My-Game-.png\nTerminal=false\nCategories=Game;\n"
            "StartupWMClass=My-Game-\n");

  const std::string tarList =
      Output("tar tzf " + Quote((temp_.Path() / "out/My-Game-.tar.gz").string()));
  for (const char* name :
       {"My-Game-/arbora", "My-Game-/www/assets.dat", "My-Game-/My-Game-.desktop",
        "My-Game-/install-desktop-entry", "My-Game-/arbora-webext/arbora-webext.so"}) {
    // The newline makes the match run to the end of an entry, so a longer path with the same
    // beginning does not count.
    EXPECT_NE(tarList.find(std::string(name) + "\n"), std::string::npos) << name << "\n" << tarList;
  }

  // The command's output ends in a newline, which is cut off before the architecture goes into the
  // file name. Debian package names are lower case, so "My-Game-" becomes "my-game-" there.
  const std::string architecture = Output("dpkg --print-architecture");
  const fs::path deb = temp_.Path() / ("out/my-game-_2.0.1-rc.1_" +
                                       architecture.substr(0, architecture.size() - 1) + ".deb");
  // The libraries the shipped programs link (here this tool, a C++ program), and the media
  // plug-ins the system's WebKitGTK loads without linking them.
  const std::string fields =
      Output("dpkg-deb -f " + Quote(deb.string()) + " Package Version Depends");
  // Cuts before the dependencies, whose minimum versions depend on the machine the test runs on;
  // those are checked piece by piece below.
  EXPECT_EQ(fields.substr(0, fields.find("Depends: ")), "Package: my-game-\nVersion: 2.0.1-rc.1\n");
  EXPECT_NE(fields.find("libc6 (>= "), std::string::npos) << fields;
  EXPECT_NE(fields.find("libstdc++6 (>= "), std::string::npos) << fields;
  EXPECT_TRUE(fields.ends_with(", gstreamer1.0-plugins-base, gstreamer1.0-plugins-good\n"))
      << fields;
  const std::string contents = Output("dpkg-deb -c " + Quote(deb.string()));
  for (const char* name :
       {"./usr/lib/My-Game-/arbora\n", "./usr/share/applications/My-Game-.desktop\n",
        "./usr/share/metainfo/My-Game-.metainfo.xml\n",
        "./usr/share/icons/hicolor/256x256/apps/My-Game-.png\n",
        "./usr/share/doc/my-game-/copyright\n", "./usr/share/doc/my-game-/changelog.gz\n"}) {
    EXPECT_NE(contents.find(name), std::string::npos) << name << contents;
  }
  if (rpm) {
    // The system tree both packages share carries nothing of the Debian package's own.
    const std::string rpmFiles =
        Output("rpm -qlp " + Quote((temp_.Path() / "out").string()) + "/*.rpm 2>/dev/null");
    EXPECT_NE(rpmFiles.find("/usr/share/doc/my-game-/copyright\n"), std::string::npos) << rpmFiles;
    EXPECT_EQ(rpmFiles.find("changelog"), std::string::npos) << rpmFiles;
    EXPECT_EQ(rpmFiles.find("DEBIAN"), std::string::npos) << rpmFiles;
    // Made, and told, in the table's order whatever the command line's.
    EXPECT_LT(run.out.find("archived "), run.out.find("packaged " + deb.string() + "\n"))
        << run.out;
    // The order of the messages is archive, Debian package, RPM, although the command line named
    // --deb first.
    EXPECT_LT(run.out.find("packaged " + deb.string() + "\n"), run.out.find(".rpm\n")) << run.out;
  }
  // Files whose names begin with a dot would be leftovers of the trees from which the packages
  // were built.
  std::vector<std::string> outputs = FilesIn(temp_.Path() / "out");
  EXPECT_EQ(std::count_if(outputs.begin(), outputs.end(),
                          [](const std::string& name) { return name.starts_with("."); }),
            0)
      << "the staged trees are gone";

  // The entry installed for a user points at wherever the folder was unpacked.
  const std::string home = temp_.Slashed() + "home dir";
  // An empty XDG_DATA_HOME counts as unset, so the script must fall back to .local/share below
  // HOME. Setting both variables also keeps the test out of the real user's folders.
  const int status = std::system(("HOME=" + Quote(home) + " XDG_DATA_HOME= " +
                                  Quote((app / "install-desktop-entry").string()) + " >/dev/null")
                                     .c_str());
  EXPECT_EQ(status, 0);
  const std::string installed = ReadAll(home + "/.local/share/applications/My-Game-.desktop");
  // The same entry pointed at /usr/lib/My-Game- before; once installed for a user it must name the
  // folder that the script lies in.
  EXPECT_NE(installed.find("Exec=\"" + app.string() + "/arbora\"\n"), std::string::npos)
      << installed;
  EXPECT_NE(installed.find("Icon=" + app.string() + "/My-Game-.png\n"), std::string::npos)
      << installed;
}

TEST_F(ArboraPackExport, RefusesWhatWouldNotRunAndLeavesNoFolderBehind) {
  // Each case spoils one thing through arrange and may add options. Where the command line itself
  // is at fault the exit code is 2, otherwise 1. The start-page and icon cases compare the package
  // with the files actually packed, so an excluded file counts as missing just like a deleted one.
  const struct {
    const char* what;
    std::function<void()> arrange;
    std::vector<std::string> extra;
    int exitCode;
    std::string message;
  } cases[] = {
      {"syntax error",
       [&] { Package("{\"name\": \"g\",\n}"); },
       {},
       1,
       "package.json: parse error at line 2, column 1"},
      {"climbing name",
       [&] { Package(R"({"name":"../g"})"); },
       {},
       1,
       R"(package.json: name: "../g" is not a single folder name)"},
      {"no runtime",
       [&] { fs::remove(temp_.Path() / "runtime/arbora"); },
       {},
       1,
       "no arbora runtime here"},
      {"runtime without its browser module",
       [&] { fs::remove(temp_.Path() / "runtime/arbora-webkit.so"); },
       {},
       1,
       "runtime: the runtime lacks arbora-webkit.so"},
      {"plug-in name",
       [&] { temp_.Write("echo.so", "x"); },
       {"--plugin", temp_.Slashed() + "echo.so"},
       1,
       "echo.so: a plug-in's file name must end in .ext.so"},
      {"link out of the web folder",
       [&] { fs::create_symlink(temp_.Path() / "package.json", temp_.Path() / "www/p.json"); },
       {},
       1,
       "p.json is a link leading outside the folder"},
      {"no Debian version",
       [&] { Package(R"({"name":"game","version":"v1"})"); },
       {"--deb"},
       1,
       "version \"v1\" is not a Debian version"},
      {"no Debian name",
       [&] { Package(R"({"name":"_"})"); },
       {"--deb"},
       1,
       "\"_\" gives no Debian package name"},
      {"store field of the wrong type",
       [&] { Package(R"({"name":"g","export":{"categories":"Game"}})"); },
       {},
       1,
       "package.json: export.categories should be an array of strings"},
      {"option without value", [] {}, {"--runtime"}, 2, "export: --runtime needs a value"},
      {"empty name",
       [&] { Package(R"({"name":" "})"); },
       {},
       1,
       R"(package.json: name: " " is not a single folder name)"},
      {"main as npm init writes it",
       [&] { Package(R"({"name":"g","main":"index.js"})"); },
       {},
       1,
       "package.json: the start page \"index.js\" (\"main\", index.html when unset) is not "
       "among the files packed from " +
           www_ + "; players would see \"File not found\""},
      {"a folder without index.html",
       [&] { fs::remove(temp_.Path() / "www/index.html"); },
       {},
       1,
       "the start page \"index.html\""},
      {"a folder as main without its index",
       [&] { Package(R"({"name":"g","main":"a/"})"); },
       {},
       1,
       "the start page \"a/\""},
      {"start page excluded", [] {}, {"--exclude", "*.html"}, 1, "the start page \"index.html\""},
      {"icon that is text",
       [&] { temp_.Write("www/img/icon.png", "not an image"); },
       {},
       1,
       www_ + "/img/icon.png: window.icon is not a PNG, JPEG, GIF, BMP or ICO image"},
      {"icon in WebP",
       [&] { temp_.Write("www/img/icon.png", std::string("RIFF\x24\0\0\0WEBPVP8 ", 16)); },
       {},
       1,
       "icon.png: window.icon is not a PNG, JPEG, GIF, BMP or ICO image"},
      {"icon missing",
       [&] { fs::remove(temp_.Path() / "www/img/icon.png"); },
       {},
       1,
       R"(package.json: window.icon "www/img/icon.png" is not a file packed from )" + www_ +
           "; players would see the default icon"},
      {"icon outside the web folder",
       [&] { Package(R"({"name":"g","window":{"icon":"icon.png"}})"); },
       {},
       1,
       R"(window.icon "icon.png" is not a file packed from)"},
      {"icon excluded",
       [&] { temp_.Write("www/.arboraignore", "# art\nimg/\n"); },
       {},
       1,
       R"(window.icon "www/img/icon.png" is not a file packed from)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.arrange();
    const RunResult run = RunPack(Args(c.extra));
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_NE(run.out.find(c.message), std::string::npos) << run.out;
    // The checks cover the names that the cases' packages would have led to: My-Game-, game, _ and
    // g. None may exist, not even partly filled.
    EXPECT_FALSE(fs::exists(AppFolder()));
    EXPECT_FALSE(fs::exists(temp_.Path() / "out/My-Game-.tar.gz"));
    EXPECT_FALSE(fs::exists(temp_.Path() / "out/game"));
    EXPECT_FALSE(fs::exists(temp_.Path() / "out/_"));
    EXPECT_FALSE(fs::exists(temp_.Path() / "out/g"));
    EXPECT_FALSE(fs::exists(temp_.Path() / "out/g.tar.gz"));
    // SetUp overwrites its own files but removes none, so what a case added to the web folder must
    // go first, or it would affect the cases after it. Removing a missing file is no error.
    fs::remove(temp_.Path() / "www/p.json");
    fs::remove(temp_.Path() / "www/.arboraignore");
    // Writes back what the case deleted or replaced, including the package, so each case starts
    // from a folder that can be exported.
    SetUp();
  }

  // Even an empty folder of that name is enough for a refusal; an export never merges into or
  // replaces an existing one.
  fs::create_directories(AppFolder());
  const RunResult again = RunPack(Args());
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_NE(again.out.find("My-Game- exists; remove it, or export elsewhere"), std::string::npos)
      << again.out;
}

// RPM distributions have no dpkg: an export of an .rpm alone runs no Debian tool.
TEST_F(ArboraPackExport, MakesAnRpmOnAMachineWithoutDpkg) {
  if (std::system("command -v rpmbuild >/dev/null 2>&1") != 0) GTEST_SKIP() << "no rpmbuild";
  Package(R"({"name":"my-game","version":"1.0.0","window":{"icon":"www/img/icon.png"}})");
  const fs::path icon = temp_.Path() / "www/img/icon.png";
  ASSERT_EQ(std::system(("convert -size 16x16 xc:red " + Quote(icon.string())).c_str()), 0);
  // Every program of this machine but dpkg's.
  const fs::path bin = temp_.Path() / "bin";
  fs::create_directories(bin);
  // Collects errors that are expected here: a folder that does not exist, or a program already
  // linked from an earlier folder. The earlier link stays, much as the first match wins in a
  // search path.
  std::error_code taken;
  for (const char* folder : {"/usr/local/bin", "/usr/bin", "/bin", "/usr/sbin", "/sbin"}) {
    for (const auto& entry : fs::directory_iterator(folder, taken)) {
      const std::string name = entry.path().filename().string();
      // Links everything whose name does not start with "dpkg", so dpkg-deb and its relatives are
      // missing too.
      if (!name.starts_with("dpkg")) fs::create_symlink(entry.path(), bin / name, taken);
    }
  }
  const std::string path = "PATH=" + Quote(bin.string()) + " ";
  // Confirms the arrangement: if dpkg could still be found, a successful export would prove
  // nothing.
  ASSERT_NE(std::system((path + "sh -c 'command -v dpkg' >/dev/null").c_str()), 0);

  // The assignment stands before the program, so the changed search path applies to the tool and
  // to whatever it starts, but not to the test itself.
  const RunResult run = RunPack(Args({"--format", "rpm"}), path + Quote(ARBORA_PACK_EXE));
  ASSERT_EQ(run.exitCode, 0) << run.out;
  const std::string architecture = Output("uname -m");
  auto made = FilesIn(temp_.Path() / "out");
  std::sort(made.begin(), made.end());
  // The list is exact: asking for the rpm format alone produces the app folder and the package,
  // with no tar archive and no Debian package.
  EXPECT_EQ(made, (std::vector<std::string>{
                      "my-game", "my-game-1.0.0-1." +
                                     architecture.substr(0, architecture.size() - 1) + ".rpm"}));
}

TEST_F(ArboraPackExport, SaysWhatItPackedAndLeftOutAndWarnsAboutWhatPlayersNeverNeed) {
  temp_.Write("www/.arboraignore", "# editor files\n*.psd\n\n**/*.tmp\n");
  temp_.Write("www/art.psd", "layers");
  temp_.Write("www/a/deeper/scratch.tmp", "x");
  temp_.Write("www/tools/build.sh", "make");
  temp_.Write("www/node_modules/lib/index.js", "module.exports = 1;");
  temp_.Write("www/node_modules/lib/package.json", "{}");
  temp_.Write("www/game.js.map", "{}");
  temp_.Write("www/package.json", "{}");
  temp_.Write("www/img/wide.png", PngHeader(64, 32));
  // Sets the size without writing data: 100 MiB is 104857600 bytes, and one more puts the file
  // just over the limit for the warning.
  fs::resize_file(temp_.Write("www/video.webm", ""), (100ull << 20) + 1);
  // The start page carries a query, which must be ignored when the tool looks for index.html among
  // the packed files.
  Package(
      R"({"name":"My Game!","main":"index.html?level=1","window":{"icon":"www/img/wide.png"}})");

  // The pattern on the command line is added to those in .arboraignore; the expected output has
  // matches from both.
  const RunResult run = RunPack(Args({"--exclude", "tools/", "--no-archive"}));
  ASSERT_EQ(run.exitCode, 0) << run.out;
  const auto names = NamesIn(ReadAll(AppFolder() / "www/assets.dat"));
  // The first two are left out for being hidden and the other three by pattern, one of them as
  // part of an excluded folder.
  const std::vector<std::string> left = {".arboraignore", ".git/HEAD", "art.psd",
                                         "a/deeper/scratch.tmp", "tools/build.sh"};
  for (const std::string& name : left) {
    EXPECT_EQ(std::find(names.begin(), names.end(), name), names.end()) << name;
  }
  // The web files, the two icons, and the five that only draw warnings.
  EXPECT_EQ(names.size(), files_.size() + 2 + 5);
  // Adds up the sizes on disk of the files found in the bundle, which gives an independent figure
  // for the total that the tool reports.
  std::uint64_t bytes = 0;
  for (const auto& entry : fs::recursive_directory_iterator(www_)) {
    const std::string name = fs::relative(entry.path(), www_).string();
    const bool packed = std::find(names.begin(), names.end(), name) != names.end();
    if (packed && entry.is_regular_file()) bytes += entry.file_size();
  }
  // A folder left out whole counts once, so tools/ and two files make 3, each with the pattern
  // that matched it. The 21 bytes in node_modules/ are the 19 of index.js and the 2 of its
  // package.json. Each line is searched for separately, so their order in the output is not fixed.
  for (const std::string& line : std::vector<std::string>{
           "packed " + std::to_string(names.size()) + " files, " + std::to_string(bytes) +
               " bytes into " + (AppFolder() / "www/assets.dat").string() + "\n",
           "left out 2 hidden (--include-hidden packs them): .arboraignore .git\n",
           "left out 3 by pattern: a/deeper/scratch.tmp (**/*.tmp) art.psd (*.psd) tools/ "
           "(tools/)\n",
           "warning: " + www_ + "/img/wide.png: the icon is 64x32, not square",
           "warning: node_modules/ is packed (2 files, 21 bytes); a web export seldom needs it "
           "(--exclude '**/node_modules/' leaves it out)",
           "warning: source maps (*.map) are packed (1 file, 2 bytes); players never need them "
           "(--exclude '**/*.map' leaves them out)",
           "warning: package.json is packed; the game's settings come from the package.json "
           "given to export",
           "warning: video.webm is 104857601 bytes, over 100 MiB; every player downloads it",
       }) {
    EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
  }
  // A package's own package.json is part of the node_modules/ warning.
  EXPECT_EQ(run.out.find("node_modules/lib/package.json is packed"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace arbora
