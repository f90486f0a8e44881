// The file work behind the page's handles, on real folders: a root with files, folders and
// links that point out of it, beside an "outside" folder that must never change.
#include "arbora/folders/folder_service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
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
using testing::ElementsAre;
using testing::IsEmpty;

std::string Slurp(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class FolderServiceTest : public testing::Test {
 protected:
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

  json Call(json request, std::string_view data = {}) {
    const FolderAnswer answer = service.Handle(roots, request.dump(), data);
    lastData = answer.data;
    return json::parse(answer.text);
  }
  std::string Error(json request, std::string_view data = {}) {
    const json answer = Call(std::move(request), data);
    return answer.contains("error") ? answer["error"]["name"].get<std::string>() : "";
  }
  std::int64_t Open(const json& path, bool keep = false) {
    const json answer =
        Call({{"op", "open-writable"}, {"root", 0}, {"path", path}, {"keepExistingData", keep}});
    EXPECT_TRUE(answer.contains("writable")) << answer;
    return answer.value("writable", std::int64_t{0});
  }
  std::vector<std::string> RootNames() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Root())) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  fakes::TempFolder temp;
  PosixConfinedFolders files;
  FolderService service{files};
  std::vector<std::string> roots{Root().string(), ""};
  std::string lastData;
};

TEST(EntryNameTest, AcceptsOnlySinglePathComponents) {
  for (const char* good : {"a", "save.json", "...", ".hidden", "a b", "\xc3\xa9t\xc3\xa9"}) {
    EXPECT_TRUE(IsValidEntryName(good)) << good;
  }
  for (const std::string_view bad : std::initializer_list<std::string_view>{
           "", ".", "..", "a/b", "/", "a/", std::string_view("a\0b", 3)}) {
    EXPECT_FALSE(IsValidEntryName(bad)) << bad;
  }
}

TEST_F(FolderServiceTest, CreatesFindsAndListsFilesAndFolders) {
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

struct ErrorCase {
  const char* what;
  const char* request;
  const char* error;
};

class FolderErrorTest : public FolderServiceTest, public testing::WithParamInterface<ErrorCase> {};

TEST_P(FolderErrorTest, RaisesTheBrowsersExceptionAndChangesNothing) {
  const std::vector<std::string> before = RootNames();
  EXPECT_EQ(Error(json::parse(GetParam().request)), GetParam().error) << GetParam().what;
  EXPECT_EQ(RootNames(), before);
  EXPECT_EQ(Slurp(Outside() / "secret.txt"), "secret");
  EXPECT_EQ(std::distance(fs::directory_iterator(Outside()), fs::directory_iterator()), 1);
}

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
        ErrorCase{"negative offset",
                  R"({"op":"read","root":0,"path":["save.json"],"offset":-1,"length":1})",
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
        ErrorCase{"reading a link",
                  R"({"op":"read","root":0,"path":["linkfile"],"offset":0,"length":10})",
                  "NotFoundError"},
        ErrorCase{
            "reading through a link",
            R"({"op":"read","root":0,"path":["linkdir","secret.txt"],"offset":0,"length":10})",
            "NotFoundError"},
        ErrorCase{"facts of a link", R"({"op":"file","root":0,"path":["linkfile"]})",
                  "NotFoundError"},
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
      std::string name;
      for (const char c : std::string(instance.param.what)) name += std::isalnum(c) ? c : '_';
      return name;
    });

TEST_F(FolderServiceTest, RemovingAFolderRemovesLinksInsideWithoutFollowingThem) {
  EXPECT_EQ(Error({{"op", "remove"},
                   {"root", 0},
                   {"path", json::array()},
                   {"name", "dir"},
                   {"recursive", true}}),
            "");
  EXPECT_FALSE(fs::exists(fs::symlink_status(Root() / "dir")));
  EXPECT_EQ(Slurp(Outside() / "secret.txt"), "secret");
  EXPECT_EQ(Error({{"op", "remove"}, {"root", 0}, {"path", json::array()}, {"name", "empty"}}), "");
  EXPECT_EQ(Error({{"op", "remove"}, {"root", 0}, {"path", json::array()}, {"name", "save.json"}}),
            "");
  EXPECT_THAT(RootNames(), ElementsAre("linkdir", "linkfile"));
}

TEST_F(FolderServiceTest, HandlesWhoseEntryWasRemovedOrReplacedAreNotFound) {
  const json file = {"save.json"};
  EXPECT_EQ(Call({{"op", "file"}, {"root", 0}, {"path", file}})["size"], 3);
  fs::remove(Root() / "save.json");
  fs::create_directory(Root() / "save.json");
  EXPECT_EQ(Error({{"op", "file"}, {"root", 0}, {"path", file}}), "NotFoundError");
  EXPECT_EQ(Error({{"op", "read"}, {"root", 0}, {"path", file}, {"offset", 0}, {"length", 9}}),
            "NotFoundError");
  EXPECT_EQ(Error({{"op", "open-writable"}, {"root", 0}, {"path", file}}), "NotFoundError");

  fs::remove_all(Root() / "dir");
  EXPECT_EQ(Error({{"op", "list"}, {"root", 0}, {"path", {"dir"}}}), "NotFoundError");
  temp.Write("root/dir", "now a file");
  EXPECT_EQ(
      Error(
          {{"op", "get"}, {"root", 0}, {"path", {"dir"}}, {"name", "inner.txt"}, {"kind", "file"}}),
      "NotFoundError");
}

TEST_F(FolderServiceTest, ReadsInPiecesWithFactsOfTheFile) {
  temp.Write("root/save.json", "0123456789");
  const json facts = Call({{"op", "file"}, {"root", 0}, {"path", {"save.json"}}});
  EXPECT_EQ(facts["size"], 10);
  EXPECT_NEAR(facts["lastModified"].get<double>(),
              std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count(),
              60'000);
  Call({{"op", "read"}, {"root", 0}, {"path", {"save.json"}}, {"offset", 4}, {"length", 3}});
  EXPECT_EQ(lastData, "456");
  Call({{"op", "read"}, {"root", 0}, {"path", {"save.json"}}, {"offset", 8}, {"length", 100}});
  EXPECT_EQ(lastData, "89");
  Call({{"op", "read"}, {"root", 0}, {"path", {"save.json"}}, {"offset", 20}, {"length", 100}});
  EXPECT_EQ(lastData, "");
}

TEST_F(FolderServiceTest, AWritableChangesTheFileOnlyWhenClosed) {
  const std::int64_t id = Open({"save.json"});
  EXPECT_EQ(Error({{"op", "write"}, {"writable", id}}, "new content"), "");
  EXPECT_EQ(Slurp(Root() / "save.json"), "old");
  EXPECT_EQ(Error({{"op", "close"}, {"writable", id}}), "");
  EXPECT_EQ(Slurp(Root() / "save.json"), "new content");
  // No staging file is left behind, and the stream is gone.
  EXPECT_THAT(RootNames(), ElementsAre("dir", "empty", "linkdir", "linkfile", "save.json"));
  EXPECT_EQ(Error({{"op", "write"}, {"writable", id}}, "more"), "InvalidStateError");
}

TEST_F(FolderServiceTest, AbortAndForgottenStreamsLeaveTheFileWhole) {
  const std::int64_t aborted = Open({"save.json"});
  Call({{"op", "write"}, {"writable", aborted}}, "lost");
  EXPECT_EQ(Error({{"op", "abort"}, {"writable", aborted}}), "");
  const std::int64_t forgotten = Open({"save.json"});
  Call({{"op", "write"}, {"writable", forgotten}}, "lost too");
  service.ForgetWriters();
  EXPECT_EQ(Error({{"op", "close"}, {"writable", forgotten}}), "InvalidStateError");
  EXPECT_EQ(Slurp(Root() / "save.json"), "old");
  EXPECT_THAT(RootNames(), ElementsAre("dir", "empty", "linkdir", "linkfile", "save.json"));
}

TEST_F(FolderServiceTest, SeekTruncateAndPositionsFollowTheBrowsersRules) {
  temp.Write("root/save.json", "abcdef");
  const std::int64_t id = Open({"save.json"}, true);
  Call({{"op", "write"}, {"writable", id}}, "XY");
  Call({{"op", "seek"}, {"writable", id}, {"position", 9}});
  Call({{"op", "write"}, {"writable", id}}, "Z");
  Call({{"op", "write"}, {"writable", id}, {"position", 3}}, "D");
  Call({{"op", "close"}, {"writable", id}});
  EXPECT_EQ(Slurp(Root() / "save.json"), std::string("XYcDef\0\0\0Z", 10));

  const std::int64_t cut = Open({"save.json"}, true);
  Call({{"op", "seek"}, {"writable", cut}, {"position", 8}});
  Call({{"op", "truncate"}, {"writable", cut}, {"size", 4}});
  // The cursor moved back to the new end.
  Call({{"op", "write"}, {"writable", cut}}, "!");
  Call({{"op", "close"}, {"writable", cut}});
  EXPECT_EQ(Slurp(Root() / "save.json"), "XYcD!");

  const std::int64_t empty = Open({"save.json"});
  Call({{"op", "close"}, {"writable", empty}});
  EXPECT_EQ(Slurp(Root() / "save.json"), "");
}

TEST_F(FolderServiceTest, OfTwoWritersTheLastCloseWinsWhole) {
  const std::int64_t first = Open({"save.json"});
  const std::int64_t second = Open({"save.json"});
  Call({{"op", "write"}, {"writable", first}}, "first writer, longer bytes");
  Call({{"op", "write"}, {"writable", second}}, "second");
  Call({{"op", "close"}, {"writable", second}});
  Call({{"op", "close"}, {"writable", first}});
  EXPECT_EQ(Slurp(Root() / "save.json"), "first writer, longer bytes");
}

TEST_F(FolderServiceTest, ClosingAfterTheFileBecameAFolderFailsAndKeepsTheFolder) {
  const std::int64_t id = Open({"save.json"});
  Call({{"op", "write"}, {"writable", id}}, "new");
  fs::remove(Root() / "save.json");
  fs::create_directory(Root() / "save.json");
  EXPECT_EQ(Error({{"op", "close"}, {"writable", id}}), "NotFoundError");
  EXPECT_TRUE(fs::is_directory(Root() / "save.json"));
  EXPECT_THAT(RootNames(), ElementsAre("dir", "empty", "linkdir", "linkfile", "save.json"));
}

TEST_F(FolderServiceTest, AFolderTheSystemRefusesRaisesNotAllowed) {
  fs::permissions(Root() / "empty", fs::perms::owner_read | fs::perms::owner_exec);
  // A privileged account writes anyway; the case then proves nothing.
  const bool enforced = !std::ofstream(Root() / "empty" / "probe").is_open();
  if (enforced) {
    EXPECT_EQ(Error({{"op", "get"},
                     {"root", 0},
                     {"path", {"empty"}},
                     {"name", "a"},
                     {"kind", "file"},
                     {"create", true}}),
              "NotAllowedError");
  }
  fs::permissions(Root() / "empty", fs::perms::owner_all);
  if (!enforced) GTEST_SKIP() << "permissions are not enforced for this account";
}

}  // namespace
}  // namespace arbora
