// The host side of the page's own handles: which senders reach the files, which roots exist,
// and that the work runs off the UI thread.
#include "arbora/bridge/folder_requests.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "arbora/bridge/page_bridge.h"
#include "arbora/posix/posix_confined_folders.h"
#include "fakes/temp_folder.h"

namespace arbora {
namespace {

using nlohmann::json;

// Root 6 is the one slot DocumentsOnly fills. Because of "create":true, a request that gets
// through leaves save.json on disk, so its absence shows that a refusal came before any file work.
constexpr const char* kCreate =
    R"({"op":"get","root":6,"path":[],"name":"save.json","kind":"file","create":true})";

struct Answer {
  json text;
  std::thread::id thread;
};

// Turns the callback into a blocking call. The callback holds a reference to a promise on this
// stack, which lives long enough because get() waits for set_value. A request that is never
// answered hangs here.
Answer Ask(FolderRequests& requests, PageFolderRequest request) {
  std::promise<Answer> answer;
  requests.OnRequest(std::move(request), [&answer](std::string text, std::shared_ptr<SharedFile>) {
    answer.set_value({json::parse(text), std::this_thread::get_id()});
  });
  return answer.get_future().get();
}

// Thirteen slots, one for each folder the bridge hands to the page. An empty string marks a root
// that does not exist.
std::vector<std::string> DocumentsOnly(const std::string& documents) {
  std::vector<std::string> roots(13);
  roots[6] = documents;
  return roots;
}

struct SenderCase {
  const char* source;
  bool mainFrame;
};

class FolderSenderTest : public testing::TestWithParam<SenderCase> {};

TEST_P(FolderSenderTest, OnlyTheMainFrameOfTheOriginReachesTheFiles) {
  fakes::TempFolder documents;
  PosixConfinedFolders files;
  FolderRequests requests(files, "arbora://app/");
  requests.SetRoots(DocumentsOnly(documents.Path().string()));
  // The root is set and the request well formed, so only the sender can be the reason for the
  // error.
  const Answer answer = Ask(requests, {GetParam().source, GetParam().mainFrame, kCreate});
  EXPECT_EQ(answer.text["error"]["name"], "SecurityError");
  EXPECT_FALSE(std::filesystem::exists(documents.Path() / "save.json"));
}

// The first sender has a fitting address but is a sub-frame. The second is a main frame whose host
// merely begins with "app".
INSTANTIATE_TEST_SUITE_P(Senders, FolderSenderTest,
                         testing::Values(SenderCase{"arbora://app/frame.html", false},
                                         SenderCase{"arbora://app.evil/index.html", true},
                                         SenderCase{"https://example.com/", true},
                                         SenderCase{"", true}));

TEST(FolderRequestsTest, TheMainFrameIsAnsweredFromTheWorkerThread) {
  fakes::TempFolder documents;
  PosixConfinedFolders files;
  FolderRequests requests(files, "arbora://app/");
  requests.SetRoots(DocumentsOnly(documents.Path().string()));
  const Answer answer = Ask(requests, {"arbora://app/index.html", true, kCreate});
  EXPECT_EQ(answer.text, json({{"kind", "file"}}));
  // The callback runs wherever the work was done, so a different thread id proves the request left
  // the calling thread.
  EXPECT_NE(answer.thread, std::this_thread::get_id());
  EXPECT_TRUE(std::filesystem::is_regular_file(documents.Path() / "save.json"));
}

TEST(FolderRequestsTest, ANewHandshakeEndsTheStreamsOfTheLastDocument) {
  fakes::TempFolder documents;
  documents.Write("save.json", "old");
  PosixConfinedFolders files;
  FolderRequests requests(files, "arbora://app/");
  requests.SetRoots(DocumentsOnly(documents.Path().string()));
  const Answer opened = Ask(
      requests, {"arbora://app/", true, R"({"op":"open-writable","root":6,"path":["save.json"]})"});
  const std::string close = R"({"op":"close","writable":)" + opened.text["writable"].dump() + "}";
  // The roots are the same as before, so it is the call itself, not a changed path, that ends the
  // open stream.
  requests.SetRoots(DocumentsOnly(documents.Path().string()));
  EXPECT_EQ(Ask(requests, {"arbora://app/", true, close}).text["error"]["name"],
            "InvalidStateError");
  // One entry means only save.json remains: whatever the abandoned stream may have put beside it
  // is gone.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(documents.Path()),
                          std::filesystem::directory_iterator()),
            1);
}

}  // namespace
}  // namespace arbora
