// The file work behind the page's handles, on real folders: a root with files, folders and
// links that point out of it, beside an "outside" folder that must never change.
#include "arbora/folders/folder_service.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/fsuid.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "arbora/folders/entry_names.h"
#include "arbora/posix/posix_confined_folders.h"
#include "fakes/temp_folder.h"

namespace arbora {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::SizeIs;

// Sends JSON requests to a FolderService working on a real temporary tree and checks both the
// answers and what the disk then holds. Call sends a request and keeps the file handed over, while
// Error reduces an answer to its error's name. Open and Put play the page's part in a save: open a
// stream, write through its descriptor, then close or abort it by id. Slurp and RootNames read the
// disk without going through the service, so a wrong result cannot hide behind a right answer.
// Later tests cap the file size, make a folder read-only, put a FIFO in a file's place or fork a
// writer that dies.
std::string Slurp(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class FolderServiceTest : public testing::Test {
 protected:
  // Write creates the parent folders, so `root` and `outside` exist before the calls that need
  // them. The links cover a folder, a file and, inside `dir`, a link that a recursive removal will
  // meet. The top level ends up with five names: dir, empty, linkdir, linkfile and save.json.
  FolderServiceTest() {
    temp.Write("root/save.json", "old");
    temp.Write("root/dir/inner.txt", "inner");
    temp.Write("outside/secret.txt", "secret");
    fs::create_directory(Root() / "empty");
    fs::create_symlink(Outside(), Root() / "linkdir");
    fs::create_symlink(Outside() / "secret.txt", Root() / "linkfile");
    fs::create_symlink(Outside(), Root() / "dir" / "innerlink");
  }

  fs::path Root() const { return temp.Path() / "root"; }
  fs::path Outside() const { return temp.Path() / "outside"; }

  // Sends the request as text, as the page's messages arrive, and parses the answer. `lastFile` is
  // replaced on each call, so it describes the latest answer alone and is null when that answer
  // carried no file.
  json Call(json request) {
    FolderAnswer answer = service.Handle(roots, request.dump());
    lastFile = std::move(answer.file);
    return json::parse(answer.text);
  }
  // An empty result means the answer held no error, which is how the tests state success. It goes
  // through Call, so it replaces `lastFile` as well.
  std::string Error(json request) {
    const json answer = Call(std::move(request));
    return answer.contains("error") ? answer["error"]["name"].get<std::string>() : "";
  }
  // A writable stream: its id and the file the page's process writes the bytes into.
  struct Writable {
    std::int64_t id = 0;
    // Shared ownership keeps the descriptor open for the test even after the service has dropped
    // the stream.
    std::shared_ptr<SharedFile> file;
  };
  // With `keep` false the new content starts empty; with `keep` true it starts as a copy of the
  // file. The checks inside are EXPECT because gtest's ASSERT macros cannot be used in a function
  // that returns a value.
  Writable Open(const json& path, bool keep = false) {
    const json answer =
        Call({{"op", "open-writable"}, {"root", 0}, {"path", path}, {"keepExistingData", keep}});
    EXPECT_TRUE(answer.contains("writable")) << answer;
    EXPECT_NE(lastFile, nullptr);
    return {answer.value("writable", std::int64_t{0}), lastFile};
  }
  // What the page's process does with the file it was handed: the errno of a refusal, or 0.
  static int Put(const Writable& writable, std::string_view bytes, off_t offset = 0) {
    // pwrite may store fewer bytes than asked, so the rest is sent again from the new offset until
    // nothing is left or a call fails.
    while (!bytes.empty()) {
      const ssize_t put = ::pwrite(writable.file->Descriptor(), bytes.data(), bytes.size(), offset);
      if (put < 0) return errno;
      bytes.remove_prefix(static_cast<std::size_t>(put));
      offset += put;
    }
    return 0;
  }
  // The bytes of the file an "open" answer handed over.
  std::string Bytes() const {
    // Holds at most 64 KiB. pread takes its own offset, so repeated reads start from the beginning
    // and leave the descriptor's position alone. A failed read gives an empty string.
    std::string bytes(1 << 16, '\0');
    const ssize_t got = ::pread(lastFile->Descriptor(), bytes.data(), bytes.size(), 0);
    bytes.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
    return bytes;
  }
  std::vector<std::string> RootNames() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Root())) {
      names.push_back(entry.path().filename().string());
    }
    // Directory iteration has no fixed order; sorting lets lists be compared directly.
    std::sort(names.begin(), names.end());
    return names;
  }

  // The folder where the staging notes are kept. It lies beside `root`, so notes never appear
  // among the names the tests list there.
  fs::path Notes() const { return temp.Path() / "notes"; }

  // The order of these members matters: `files` and `roots` build their paths from `temp`, and
  // `service` is constructed from `files`. Destruction runs in reverse, so the folder on disk goes
  // last.
  fakes::TempFolder temp;
  PosixConfinedFolders files{Notes().string()};
  FolderService service{files};
  // Requests pick a root by index. Index 0 is the real folder, and the error table uses index 1 as
  // the root without a folder and 13 as one out of range.
  std::vector<std::string> roots{Root().string(), ""};
  std::shared_ptr<SharedFile> lastFile;
};

TEST(EntryNameTest, AcceptsOnlySinglePathComponents) {
  // Three dots are an ordinary name, as only "." and ".." are special, and letters outside ASCII
  // are accepted in UTF-8.
  for (const char* good : {"a", "save.json", "...", ".hidden", "a b", "\xc3\xa9t\xc3\xa9"}) {
    EXPECT_TRUE(IsValidEntryName(good)) << good;
  }
  // The views carry their own length. As a plain C string the last entry would end at its NUL and
  // be tested as "a", which is a valid name.
  for (const std::string_view bad : std::initializer_list<std::string_view>{
           "", ".", "..", "a/b", "/", "a/", std::string_view("a\0b", 3)}) {
    EXPECT_FALSE(IsValidEntryName(bad)) << bad;
  }
}

TEST_F(FolderServiceTest, CreatesFindsAndListsFilesAndFolders) {
  // An empty `path` means the root itself. It is spelled json::array() because a bare `{}` would
  // not become an empty list.
  EXPECT_EQ(Call({{"op", "get"},
                  {"root", 0},
                  {"path", json::array()},
                  {"name", "Arbora Test"},
                  {"kind", "directory"},
                  {"create", true}}),
            json({{"kind", "directory"}}));
  EXPECT_EQ(Call({{"op", "get"},
                  {"root", 0},
                  {"path", {"Arbora Test"}},
                  {"name", "save.json"},
                  {"kind", "file"},
                  {"create", true}}),
            json({{"kind", "file"}}));
  EXPECT_TRUE(fs::is_regular_file(Root() / "Arbora Test" / "save.json"));
  // Creating what exists with the same kind finds it and keeps its bytes.
  EXPECT_EQ(Error({{"op", "get"},
                   {"root", 0},
                   {"path", json::array()},
                   {"name", "save.json"},
                   {"kind", "file"},
                   {"create", true}}),
            "");
  EXPECT_EQ(Slurp(Root() / "save.json"), "old");
  // Links are left out of listings: they are never followed.
  EXPECT_EQ(Call({{"op", "list"}, {"root", 0}, {"path", json::array()}})["entries"],
            json::parse(R"([{"kind":"directory","name":"Arbora Test"},
                            {"kind":"directory","name":"dir"},
                            {"kind":"directory","name":"empty"},
                            {"kind":"file","name":"save.json"}])"));
}

// A folder unpacked from an old archive may hold names in its encoding; the rest still list.
TEST_F(FolderServiceTest, NamesThatAreNotUtf8AreLeftOutOfListings) {
  // The single byte e9 followed by a dot is not valid UTF-8, and JSON text has no faithful way to
  // carry such a name. `innerlink` is missing from the answer too, but because it is a link.
  temp.Write("root/dir/caf\xe9.txt", "latin");
  EXPECT_EQ(Call({{"op", "list"}, {"root", 0}, {"path", {"dir"}}})["entries"],
            json::parse(R"([{"kind":"file","name":"inner.txt"}])"));
}

struct ErrorCase {
  const char* what;
  // Kept as raw JSON text, so a case can hold a request of the wrong shape, such as a `path` that
  // is a string.
  const char* request;
  const char* error;
};

// Each case runs on a newly built tree, so no case sees what another one did.
class FolderErrorTest : public FolderServiceTest, public testing::WithParamInterface<ErrorCase> {};

TEST_P(FolderErrorTest, RaisesTheBrowsersExceptionAndChangesNothing) {
  const std::vector<std::string> before = RootNames();
  EXPECT_EQ(Error(json::parse(GetParam().request)), GetParam().error) << GetParam().what;
  EXPECT_EQ(RootNames(), before);
  EXPECT_EQ(Slurp(Outside() / "secret.txt"), "secret");
  // The secret's bytes alone would not reveal a file created through a link. "creating through a
  // link" asks for `new`, which would raise this count from 1 to 2.
  EXPECT_EQ(std::distance(fs::directory_iterator(Outside()), fs::directory_iterator()), 1);
}

// Where the offending entry stands decides the error. A link given as `name` raises
// NotAllowedError, while a link anywhere in `path`, its last part included, raises NotFoundError.
// An entry of the wrong kind given as `name` raises TypeMismatchError.
INSTANTIATE_TEST_SUITE_P(
    Table, FolderErrorTest,
    testing::Values(
        ErrorCase{"empty name",
                  R"({"op":"get","root":0,"path":[],"name":"","kind":"file","create":true})",
                  "TypeError"},
        ErrorCase{"dot",
                  R"({"op":"get","root":0,"path":[],"name":".","kind":"directory","create":true})",
                  "TypeError"},
        ErrorCase{"dot dot",
                  R"({"op":"get","root":0,"path":["dir"],"name":"..","kind":"directory"})",
                  "TypeError"},
        ErrorCase{"slash",
                  R"({"op":"get","root":0,"path":[],"name":"dir/inner.txt","kind":"file"})",
                  "TypeError"},
        ErrorCase{
            "nul",
            R"({"op":"get","root":0,"path":[],"name":"a\u0000b","kind":"file","create":true})",
            "TypeError"},
        ErrorCase{"dot dot in a handle's path", R"({"op":"list","root":0,"path":[".."]})",
                  "TypeError"},
        ErrorCase{"removing a bad name",
                  R"({"op":"remove","root":0,"path":[],"name":"..","recursive":true})",
                  "TypeError"},
        ErrorCase{"missing file", R"({"op":"get","root":0,"path":[],"name":"none","kind":"file"})",
                  "NotFoundError"},
        ErrorCase{"missing folder on the way",
                  R"({"op":"get","root":0,"path":["none"],"name":"a","kind":"file","create":true})",
                  "NotFoundError"},
        ErrorCase{"file asked as folder",
                  R"({"op":"get","root":0,"path":[],"name":"save.json","kind":"directory"})",
                  "TypeMismatchError"},
        ErrorCase{"folder asked as file",
                  R"({"op":"get","root":0,"path":[],"name":"dir","kind":"file","create":true})",
                  "TypeMismatchError"},
        ErrorCase{"non-empty folder", R"({"op":"remove","root":0,"path":[],"name":"dir"})",
                  "InvalidModificationError"},
        ErrorCase{"removing what is missing", R"({"op":"remove","root":0,"path":[],"name":"none"})",
                  "NotFoundError"},
        ErrorCase{"root without a folder", R"({"op":"list","root":1,"path":[]})", "NotFoundError"},
        ErrorCase{"root out of range", R"({"op":"list","root":13,"path":[]})", "NotFoundError"},
        ErrorCase{"unknown stream", R"({"op":"close","writable":99})", "InvalidStateError"},
        ErrorCase{"unknown operation", R"({"op":"rename","root":0,"path":[]})", "TypeError"},
        ErrorCase{"path that is not a list", R"({"op":"open","root":0,"path":"save.json"})",
                  "TypeError"},
        // Links, in every position: the root's own entry, a folder on the way, the last name.
        ErrorCase{"link as folder",
                  R"({"op":"get","root":0,"path":[],"name":"linkdir","kind":"directory"})",
                  "NotAllowedError"},
        ErrorCase{"link as file",
                  R"({"op":"get","root":0,"path":[],"name":"linkfile","kind":"file"})",
                  "NotAllowedError"},
        ErrorCase{
            "creating over a link",
            R"({"op":"get","root":0,"path":[],"name":"linkfile","kind":"file","create":true})",
            "NotAllowedError"},
        ErrorCase{"listing through a link", R"({"op":"list","root":0,"path":["linkdir"]})",
                  "NotFoundError"},
        ErrorCase{
            "creating through a link",
            R"({"op":"get","root":0,"path":["linkdir"],"name":"new","kind":"file","create":true})",
            "NotFoundError"},
        ErrorCase{
            "link in the middle",
            R"({"op":"get","root":0,"path":["dir","innerlink"],"name":"new","kind":"directory","create":true})",
            "NotFoundError"},
        ErrorCase{"reading a link", R"({"op":"open","root":0,"path":["linkfile"]})",
                  "NotFoundError"},
        ErrorCase{"reading through a link",
                  R"({"op":"open","root":0,"path":["linkdir","secret.txt"]})", "NotFoundError"},
        ErrorCase{"writing a link",
                  R"({"op":"open-writable","root":0,"path":["linkfile"],"keepExistingData":true})",
                  "NotFoundError"},
        ErrorCase{"removing a link by name",
                  R"({"op":"remove","root":0,"path":[],"name":"linkdir","recursive":true})",
                  "NotAllowedError"},
        ErrorCase{"removing through a link",
                  R"({"op":"remove","root":0,"path":["linkdir"],"name":"secret.txt"})",
                  "NotFoundError"}),
    [](const testing::TestParamInfo<ErrorCase>& instance) {
      // gtest accepts only letters, digits and underscores in these names and needs them to be
      // distinct, so two descriptions must not differ in punctuation alone: "dot dot" becomes
      // "dot_dot".
      std::string name;
      for (const char c : std::string(instance.param.what)) name += std::isalnum(c) ? c : '_';
      return name;
    });

// `dir` holds `innerlink`, which points at the outside folder. A removal that followed it would
// delete secret.txt.
TEST_F(FolderServiceTest, RemovingAFolderRemovesLinksInsideWithoutFollowingThem) {
  EXPECT_EQ(Error({{"op", "remove"},
                   {"root", 0},
                   {"path", json::array()},
                   {"name", "dir"},
                   {"recursive", true}}),
            "");
  // symlink_status looks at the entry itself, so even a dangling link left under this name would
  // be noticed.
  EXPECT_FALSE(fs::exists(fs::symlink_status(Root() / "dir")));
  EXPECT_EQ(Slurp(Outside() / "secret.txt"), "secret");
  // A file and an empty folder need no `recursive`; the error table covers the refusal for a
  // folder with content.
  EXPECT_EQ(Error({{"op", "remove"}, {"root", 0}, {"path", json::array()}, {"name", "empty"}}), "");
  EXPECT_EQ(Error({{"op", "remove"}, {"root", 0}, {"path", json::array()}, {"name", "save.json"}}),
            "");
  EXPECT_THAT(RootNames(), ElementsAre("linkdir", "linkfile"));
}

TEST_F(FolderServiceTest, HandlesWhoseEntryWasRemovedOrReplacedAreNotFound) {
  const json file = {"save.json"};
  // The 3 bytes of "old". This success also fills `lastFile`, which gives the null check below its
  // meaning.
  EXPECT_EQ(Call({{"op", "open"}, {"root", 0}, {"path", file}})["size"], 3);
  fs::remove(Root() / "save.json");
  fs::create_directory(Root() / "save.json");
  // The path now leads to a folder. `open` reports the file as gone, where `get` with this name
  // would raise TypeMismatchError.
  EXPECT_EQ(Error({{"op", "open"}, {"root", 0}, {"path", file}}), "NotFoundError");
  EXPECT_EQ(lastFile, nullptr);
  EXPECT_EQ(Error({{"op", "open-writable"}, {"root", 0}, {"path", file}}), "NotFoundError");

  fs::remove_all(Root() / "dir");
  EXPECT_EQ(Error({{"op", "list"}, {"root", 0}, {"path", {"dir"}}}), "NotFoundError");
  // The same name is now a regular file, so the walk to `inner.txt` cannot pass through it.
  temp.Write("root/dir", "now a file");
  EXPECT_EQ(
      Error(
          {{"op", "get"}, {"root", 0}, {"path", {"dir"}}, {"name", "inner.txt"}, {"kind", "file"}}),
      "NotFoundError");
}

TEST_F(FolderServiceTest, OpensAFileForReadingWithTheFactsOfWhatItOpened) {
  temp.Write("root/save.json", "0123456789");
  const json facts = Call({{"op", "open"}, {"root", 0}, {"path", {"save.json"}}});
  EXPECT_EQ(facts["size"], 10);
  // The time is in milliseconds since the epoch, and 60'000 allows a minute between the write and
  // this check.
  EXPECT_NEAR(facts["lastModified"].get<double>(),
              std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count(),
              60'000);
  ASSERT_NE(lastFile, nullptr);
  // A save that replaces the file later does not change what was opened, and the file handed
  // over cannot write.
  temp.Write("root/next.json", "replaced");
  // The rename points the name at another file, while the open descriptor still refers to the
  // first one. Bytes therefore reads the ten digits and Slurp reads "replaced".
  fs::rename(Root() / "next.json", Root() / "save.json");
  EXPECT_EQ(Bytes(), "0123456789");
  EXPECT_LT(::pwrite(lastFile->Descriptor(), "x", 1, 0), 0);
  EXPECT_EQ(Slurp(Root() / "save.json"), "replaced");
}

TEST_F(FolderServiceTest, AWritableChangesTheFileOnlyWhenClosed) {
  const Writable writable = Open({"save.json"});
  EXPECT_EQ(Put(writable, "new content"), 0);
  // The write above succeeded, yet the named file is unchanged: until close, the bytes go to a
  // separate swap file.
  EXPECT_EQ(Slurp(Root() / "save.json"), "old");
  EXPECT_EQ(Error({{"op", "close"}, {"writable", writable.id}}), "");
  EXPECT_EQ(Slurp(Root() / "save.json"), "new content");
  // No staging file is left behind, and the stream is gone.
  EXPECT_THAT(RootNames(), ElementsAre("dir", "empty", "linkdir", "linkfile", "save.json"));
  // The id stops being valid once close has succeeded, so a late request cannot touch the saved
  // file.
  EXPECT_EQ(Error({{"op", "truncate"}, {"writable", writable.id}, {"size", 0}}),
            "InvalidStateError");
}

TEST_F(FolderServiceTest, AbortAndForgottenStreamsLeaveTheFileWhole) {
  const Writable aborted = Open({"save.json"});
  Put(aborted, "lost");
  EXPECT_EQ(Error({{"op", "abort"}, {"writable", aborted.id}}), "");
  const Writable forgotten = Open({"save.json"});
  Put(forgotten, "lost too");
  // Ends the open streams without a close. `forgotten` still holds its descriptor, so the write
  // after this returns 0 although the file no longer has a name in the folder.
  service.ForgetWriters();
  // What the page's process still writes through its file reaches nothing.
  EXPECT_EQ(Put(forgotten, "and more"), 0);
  EXPECT_EQ(Error({{"op", "close"}, {"writable", forgotten.id}}), "InvalidStateError");
  EXPECT_EQ(Slurp(Root() / "save.json"), "old");
  EXPECT_THAT(RootNames(), ElementsAre("dir", "empty", "linkdir", "linkfile", "save.json"));
}

TEST_F(FolderServiceTest, KeptDataGapsAndTruncationShapeTheNewFile) {
  temp.Write("root/save.json", "abcdef");
  // Starts as "abcdef". "XY" at 0 gives "XYcdef"; "Z" at 9 lengthens it to 10 bytes, with zeros at
  // 6 to 8; "D" at 3 gives "XYcDef", then the three zeros and "Z". The writes need not come in
  // order of offset.
  const Writable kept = Open({"save.json"}, true);
  Put(kept, "XY");
  Put(kept, "Z", 9);
  Put(kept, "D", 3);
  Call({{"op", "close"}, {"writable", kept.id}});
  // The length 10 is given because the text contains NULs and would otherwise end after "XYcDef".
  EXPECT_EQ(Slurp(Root() / "save.json"), std::string("XYcDef\0\0\0Z", 10));

  // Cutting the 10 bytes to 4 leaves "XYcD", and "!" at offset 4 then makes 5 bytes, with nothing
  // of the old tail behind it.
  const Writable cut = Open({"save.json"}, true);
  Call({{"op", "truncate"}, {"writable", cut.id}, {"size", 4}});
  Put(cut, "!", 4);
  Call({{"op", "close"}, {"writable", cut.id}});
  EXPECT_EQ(Slurp(Root() / "save.json"), "XYcD!");

  // Nothing is written here: without the old data a stream starts empty, so closing it at once
  // empties the file.
  const Writable empty = Open({"save.json"});
  Call({{"op", "close"}, {"writable", empty.id}});
  EXPECT_EQ(Slurp(Root() / "save.json"), "");
}

TEST_F(FolderServiceTest, OfTwoWritersTheLastCloseWinsWhole) {
  const Writable first = Open({"save.json"});
  const Writable second = Open({"save.json"});
  Put(first, "first writer, longer bytes");
  Put(second, "second");
  // Closed in the opposite order to opening, which shows that the last close decides. Each stream
  // has its own swap file, so the result is one writer's bytes and never a mixture.
  Call({{"op", "close"}, {"writable", second.id}});
  Call({{"op", "close"}, {"writable", first.id}});
  EXPECT_EQ(Slurp(Root() / "save.json"), "first writer, longer bytes");
}

TEST_F(FolderServiceTest, ClosingAfterTheFileBecameAFolderFailsAndKeepsTheFolder) {
  const Writable writable = Open({"save.json"});
  Put(writable, "new");
  fs::remove(Root() / "save.json");
  fs::create_directory(Root() / "save.json");
  // The path no longer leads to a file when the stream closes. The save fails, the folder keeps
  // its place, and the unchanged list of names below shows that the swap file was removed as well.
  EXPECT_EQ(Error({{"op", "close"}, {"writable", writable.id}}), "NotFoundError");
  EXPECT_TRUE(fs::is_directory(Root() / "save.json"));
  EXPECT_THAT(RootNames(), ElementsAre("dir", "empty", "linkdir", "linkfile", "save.json"));
}

// Files stop growing at `bytes` for this process, as on a full disk (EFBIG instead of SIGXFSZ).
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    // Ignored before the limit drops, because the signal's default action ends the process; once
    // ignored, a write beyond the limit fails with EFBIG instead.
    signal_ = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered. The hard limit stays as it was, so the destructor can raise
    // the soft one again without special rights.
    const rlimit limit{bytes, saved_.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  // Undone in reverse: the old limit returns before the old signal handling, so the low limit is
  // never in force with the signal active.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, signal_);
  }

 private:
  rlimit saved_{};
  void (*signal_)(int) = nullptr;
};

// A folder this thread may read but not change: its mode says so, and a privileged account acts
// as another user for file access meanwhile, which drops its right to override the mode.
class ReadOnlyFolder {
 public:
  // The mode is changed before the identity, since changing it needs the owner's or a privileged
  // account's rights, which the switch below gives up for file access.
  explicit ReadOnlyFolder(fs::path folder) : folder_(std::move(folder)) {
    fs::permissions(folder_, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                 fs::perms::group_exec | fs::perms::others_read |
                                 fs::perms::others_exec);
    if (::geteuid() == 0) ::setfsuid(65534);
  }
  ReadOnlyFolder(const ReadOnlyFolder&) = delete;
  ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;
  ~ReadOnlyFolder() {
    // The identity comes back first, because restoring the mode needs it. setfsuid leaves the
    // effective user id alone, so this test gives the same result as in the constructor.
    if (::geteuid() == 0) ::setfsuid(0);
    fs::permissions(folder_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
  }

 private:
  fs::path folder_;
};

TEST_F(FolderServiceTest, AFolderTheSystemRefusesRaisesNotAllowed) {
  const ReadOnlyFolder readOnly(Root() / "empty");
  // Some systems let the write through in spite of the mode. The refusal cannot be produced there,
  // so the test is skipped rather than failed.
  if (std::ofstream(Root() / "empty" / "probe").is_open())
    GTEST_SKIP() << "the folder stays writable";
  EXPECT_EQ(Error({{"op", "get"},
                   {"root", 0},
                   {"path", {"empty"}},
                   {"name", "a"},
                   {"kind", "file"},
                   {"create", true}}),
            "NotAllowedError");
}

TEST_F(FolderServiceTest, AFullDiskEndsTheStreamAndRemovesItsNewContent) {
  const std::vector<std::string> before = RootNames();
  {
    // 1 MiB. The page's part and the service run in this one process here, so the limit holds for
    // Put and for the service alike.
    const FileSizeLimit full(1 << 20);
    // A write the system refuses in the page's process: the page ends the stream with abort,
    // which removes the new content.
    const Writable written = Open({"save.json"});
    // 2 MiB against a limit of 1 MiB: pwrite can store the bytes up to the limit, and the call
    // that would start at the limit fails.
    EXPECT_EQ(Put(written, std::string(2 << 20, 'x')), EFBIG);
    EXPECT_EQ(Error({{"op", "abort"}, {"writable", written.id}}), "");
    EXPECT_EQ(RootNames(), before);

    // A truncation the system refuses in the host ends the stream there.
    const Writable truncated = Open({"save.json"});
    // 4 MiB, again over the limit, but this time the service itself meets the refusal.
    EXPECT_EQ(Error({{"op", "truncate"}, {"writable", truncated.id}, {"size", 4 << 20}}),
              "QuotaExceededError");
    EXPECT_EQ(RootNames(), before);
    // The refused truncation has already ended the stream, so abort no longer finds its id. After
    // the refused write above, abort was still needed and succeeded.
    EXPECT_EQ(Error({{"op", "abort"}, {"writable", truncated.id}}), "InvalidStateError");

    // The space is back: the next small save succeeds under the same limit.
    const Writable next = Open({"save.json"});
    EXPECT_EQ(Put(next, "new content"), 0);
    EXPECT_EQ(Error({{"op", "close"}, {"writable", next.id}}), "");
  }
  EXPECT_EQ(Slurp(Root() / "save.json"), "new content");
  EXPECT_EQ(RootNames(), before);
}

TEST_F(FolderServiceTest, AFullDiskWhileCopyingTheOldBytesKeepsTheFile) {
  // Written before the limit is set, since 2 MiB could not be stored under it.
  temp.Write("root/save.json", std::string(2 << 20, 'o'));
  const std::vector<std::string> before = RootNames();
  const FileSizeLimit full(1 << 20);
  // Keeping the old data means copying 2 MiB into the swap file, which fails at 1 MiB. No stream
  // is opened, and the names compared below show that the partial copy is gone.
  EXPECT_EQ(Error({{"op", "open-writable"},
                   {"root", 0},
                   {"path", {"save.json"}},
                   {"keepExistingData", true}}),
            "QuotaExceededError");
  EXPECT_EQ(RootNames(), before);
  EXPECT_EQ(fs::file_size(Root() / "save.json"), 2U << 20);
}

TEST_F(FolderServiceTest, AFolderThatBecameReadOnlyRefusesTheSaveAndKeepsTheFile) {
  // Opened while the folder can still change, so the swap file already exists when the folder
  // turns read-only.
  const Writable started = Open({"save.json"});
  Put(started, "new content");
  // Filled while the folder is read-only and checked after it is writable again. The five usual
  // names and the swap file left behind make 6.
  std::vector<std::string> during;
  {
    const ReadOnlyFolder readOnly(Root());
    if (std::ofstream(Root() / "probe").is_open()) GTEST_SKIP() << "the folder stays writable";
    // A new stream is refused at once, as its swap file cannot be created here.
    EXPECT_EQ(Error({{"op", "open-writable"}, {"root", 0}, {"path", {"save.json"}}}),
              "NotAllowedError");
    EXPECT_EQ(Error({{"op", "close"}, {"writable", started.id}}), "NotAllowedError");
    EXPECT_EQ(Slurp(Root() / "save.json"), "old");
    during = RootNames();
  }
  // The swap file of the refused close could not be removed in the read-only folder; its note
  // lets a later run remove it once the folder can change again.
  EXPECT_THAT(during, SizeIs(6));
  // This process is still running, yet the swap file is removed: the refused close ended its
  // stream, so no writer owns it now.
  files.RemoveAbandonedStaging();
  EXPECT_THAT(RootNames(), ElementsAre("dir", "empty", "linkdir", "linkfile", "save.json"));
  EXPECT_EQ(Slurp(Root() / "save.json"), "old");
}

// A request that must not wait on a FIFO. Should it wait, the FIFO gets a writer, so the test
// fails instead of hanging.
std::string WithoutWaitingOn(const fs::path& fifo, const std::function<std::string()>& request) {
  // Runs on its own thread, so this one stays free to notice that the request is stuck.
  auto answer = std::async(std::launch::async, request);
  if (answer.wait_for(5s) == std::future_status::timeout) {
    ADD_FAILURE() << "the request waits for a writer of the FIFO";
    // With O_NONBLOCK this open never waits. If a reader is blocked in its own open, this call
    // succeeds and releases it; with no reader it fails at once and leaves `writer` negative.
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    answer.wait();
    if (writer >= 0) ::close(writer);
  }
  return answer.get();
}

TEST_F(FolderServiceTest, AFifoInPlaceOfAFileIsRefusedWithoutWaitingForIt) {
  const fs::path fifo = Root() / "save.json";
  // The name must be free first, because mkfifo fails on an existing entry.
  fs::remove(fifo);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const json path = {"save.json"};
  // A plain open of a FIFO for reading blocks until a writer appears. These requests reach the
  // same entry by `path` and by `name`, and even removing it is refused.
  const std::vector<json> requests = {
      {{"op", "open"}, {"root", 0}, {"path", path}},
      {{"op", "open-writable"}, {"root", 0}, {"path", path}, {"keepExistingData", true}},
      {{"op", "get"},
       {"root", 0},
       {"path", json::array()},
       {"name", "save.json"},
       {"kind", "file"},
       {"create", true}},
      {{"op", "remove"}, {"root", 0}, {"path", json::array()}, {"name", "save.json"}}};
  for (const json& request : requests) {
    // Each request finishes before the next one starts, so the other thread never shares the
    // fixture with a second request.
    EXPECT_EQ(WithoutWaitingOn(fifo, [&] { return Error(request); }), "NotAllowedError") << request;
  }
  // Listings leave it out, and the other files still answer.
  EXPECT_EQ(Call({{"op", "list"}, {"root", 0}, {"path", json::array()}})["entries"].size(), 2U);
  const Writable writable = Open({"dir", "inner.txt"});
  Put(writable, "after");
  EXPECT_EQ(Error({{"op", "close"}, {"writable", writable.id}}), "");
  EXPECT_EQ(Slurp(Root() / "dir" / "inner.txt"), "after");
}

// Stale swap files: a writer that died (a child process that ends without cleaning up) leaves
// its swap file and note; a writer that still runs, and a user's file that only looks like a
// swap file, are left alone.
TEST_F(FolderServiceTest, SwapFilesOfWritersThatDiedAreHiddenThenRemoved) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child works on the same folders as the parent. _exit skips destructors, so the swap file
  // and its note stay, and the child's copy of `temp` does not delete the tree the parent still
  // needs.
  if (child == 0) {
    Put(Open({"dir", "inner.txt"}), "lost");
    ::_exit(0);
  }
  int status = 0;
  // The child must have ended before the checks start, because the swap file counts as abandoned
  // only once its writer is gone.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  const auto names = [](const fs::path& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
      found.push_back(entry.path().filename().string());
    }
    std::sort(found.begin(), found.end());
    return found;
  };
  ASSERT_THAT(names(Root() / "dir"), SizeIs(3));
  // A dot sorts before letters, so the swap file comes first, ahead of `inner.txt` and
  // `innerlink`.
  const std::string abandoned = names(Root() / "dir")[0];
  EXPECT_THAT(abandoned, testing::MatchesRegex("\\.arbora-[0-9a-f]{16}\\.swap"));
  // The note has the same name as the swap file it stands for.
  EXPECT_THAT(names(Notes()), ElementsAre(abandoned));
  // The swap file is still on disk at this point, so the listing hides it rather than depending on
  // its removal.
  EXPECT_EQ(Call({{"op", "list"}, {"root", 0}, {"path", {"dir"}}})["entries"],
            json::parse(R"([{"kind":"file","name":"inner.txt"}])"));

  const Writable live = Open({"save.json"});
  Put(live, "live");
  // Has the exact form of a swap file's name, 16 hex digits included, but no note. The clean-up
  // must not go by the name alone.
  const std::string lookalike = ".arbora-0123456789abcdef.swap";
  temp.Write("root/" + lookalike, "the user's");
  files.RemoveAbandonedStaging();

  EXPECT_THAT(names(Root() / "dir"), ElementsAre("inner.txt", "innerlink"));
  EXPECT_EQ(Slurp(Root() / "dir" / "inner.txt"), "inner");
  // The note that remains belongs to `live`; the dead writer's note went with its swap file.
  EXPECT_THAT(names(Notes()), SizeIs(1));
  EXPECT_EQ(Slurp(Root() / lookalike), "the user's");
  // The clean-up ran while this stream was open, and the save still completes with its bytes
  // whole.
  EXPECT_EQ(Error({{"op", "close"}, {"writable", live.id}}), "");
  EXPECT_EQ(Slurp(Root() / "save.json"), "live");
  EXPECT_THAT(names(Notes()), IsEmpty());
  // dir, empty, save.json and the lookalike: a file of the user's is listed even when its name
  // resembles a swap file.
  EXPECT_EQ(Call({{"op", "list"}, {"root", 0}, {"path", json::array()}})["entries"].size(), 4U);
}

}  // namespace
}  // namespace arbora
