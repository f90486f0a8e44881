#include "arbora/gstreamer/app_media_source.h"

#include <fcntl.h>
#include <gst/gst.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "arbora/content/app_content.h"
#include "arbora/posix/posix_file_system.h"
#include "fakes/temp_folder.h"
#include "gst_pipeline.h"
#include "media_files.h"

namespace arbora {
namespace {

using media_test::Outcome;
using media_test::Player;

constexpr const char* kOrigin = "arbora://app/";
// A tenth of a second, allowed on both sides because encoded durations and seek positions need not
// land exactly on the requested time.
constexpr GstClockTime kTolerance = GST_SECOND / 10;

std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// How many bytes of the file the page cache holds: what anyone has read of it since it was made.
std::uint64_t CachedBytes(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  struct stat info {};
  ::fstat(fd, &info);
  const auto size = static_cast<std::size_t>(info.st_size);
  // Mapping the file does not read it, so the measurement does not itself fill the page cache; the
  // mapping also stays valid after the descriptor is closed.
  void* view = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
  ::close(fd);
  if (view == MAP_FAILED) return 0;
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  // Rounds up so a partly filled last page gets its own entry: 10,000 bytes with 4,096-byte pages
  // need 3.
  std::vector<unsigned char> resident((size + page - 1) / page);
  ::mincore(view, size, resident.data());
  ::munmap(view, size);
  std::uint64_t pages = 0;
  // Only the lowest bit of each mincore entry says whether the page is resident; the other bits
  // are reserved, so they are masked off.
  for (const unsigned char flags : resident) pages += flags & 1;
  // Counts whole pages, so the result can exceed the file's size by part of a page.
  return pages * page;
}

std::shared_ptr<const AppContent> ContentOf(const std::string& appFolder) {
  return AppContent::Open(std::make_shared<PosixFileSystem>(), kOrigin, appFolder,
                          [](const std::string&, const std::string&) {});
}

// Media made once for the whole suite, by GStreamer itself.
class AppMediaSourceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    media_test::UseKnownPlugins(ARBORA_TEST_GST_PLUGINS, ARBORA_TEST_GST_REGISTRY);
    media_.emplace();
    // This registration covers the folder the media is generated in; tests register again with
    // content opened from their own app folder.
    ASSERT_TRUE(RegisterAppMediaSource(ContentOf(media_->Slashed())));
    const std::filesystem::path& out = media_->Path();
    // 110 buffers of 1,000 samples at 22,000 Hz: 5 s.
    ASSERT_TRUE(media_test::RunToEnd(
        "audiotestsrc num-buffers=110 samplesperbuffer=1000 ! audio/x-raw,rate=22000,channels=1 "
        "! audioconvert ! vorbisenc ! oggmux ! filesink location=" +
        (out / "tone.ogg").string()));
    // 15 frames at 15 frames a second make a one-second clip, and 160 by 120 is the size the video
    // test expects back.
    ASSERT_TRUE(media_test::RunToEnd(
        "videotestsrc num-buffers=15 ! video/x-raw,width=160,height=120,framerate=15/1 "
        "! vp8enc deadline=1 ! webmmux ! filesink location=" +
        (out / "clip.webm").string()));
  }
  // Destroys the shared folder when the suite ends instead of leaving it to static destruction at
  // process exit.
  static void TearDownTestSuite() { media_.reset(); }

  // Puts files into www/assets.dat and the rest into the www folder.
  void MakeApp(const std::vector<std::pair<std::string, std::string>>& bundled,
               const std::vector<std::pair<std::string, std::string>>& loose) {
    // The bundle and the loose files must be on disk before ContentOf opens the folder on the last
    // line.
    app_.Write("www/assets.dat", media_test::BundleBytes(bundled));
    for (const auto& [name, content] : loose) app_.Write("www/" + name, content);
    ASSERT_TRUE(RegisterAppMediaSource(ContentOf(app_.Slashed())));
  }

  static std::string Media(const char* name) { return ReadBytes(media_->Path() / name); }

  // Shared by the whole suite and empty until SetUpTestSuite fills it, whereas app_ is new for
  // each test.
  static inline std::optional<fakes::TempFolder> media_;
  fakes::TempFolder app_;
};

TEST_F(AppMediaSourceTest, AudioFromTheBundleAndTheFolderReportsItsDurationAndSeeksNearTheEnd) {
  // The same tone and chime go into the bundle under sound/ and into the folder under music/, so
  // both routes must give the same results.
  MakeApp(
      {{"sound/tone.ogg", Media("tone.ogg")}, {"sound/chime.wav", media_test::SilentWav(8000, 3)}},
      {{"music/tone.ogg", Media("tone.ogg")}, {"music/chime.wav", media_test::SilentWav(8000, 3)}});
  struct Case {
    const char* uri;
    GstClockTime duration;
  };
  const Case cases[] = {
      {"arbora://app/sound/tone.ogg", 5 * GST_SECOND},
      {"arbora://app/sound/chime.wav", 3 * GST_SECOND},
      {"arbora://app/music/tone.ogg", 5 * GST_SECOND},
      {"arbora://app/music/chime.wav", 3 * GST_SECOND},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    Player player(c.uri);
    // Duration and position are queried only once preroll has completed, when the pipeline has
    // seen enough of the stream to answer.
    const Outcome prerolled = player.Preroll();
    ASSERT_TRUE(prerolled.Is(GST_MESSAGE_ASYNC_DONE)) << prerolled.errorText;
    const auto duration = player.Duration();
    ASSERT_TRUE(duration);
    EXPECT_NEAR(static_cast<double>(*duration), static_cast<double>(c.duration),
                static_cast<double>(kTolerance));

    // Half a second before the end: 4.5 s for the tone and 2.5 s for the chime.
    const GstClockTime target = c.duration - GST_SECOND / 2;
    ASSERT_TRUE(player.SeekTo(target).Is(GST_MESSAGE_ASYNC_DONE));
    const auto position = player.Position();
    ASSERT_TRUE(position);
    EXPECT_NEAR(static_cast<double>(*position), static_cast<double>(target),
                static_cast<double>(kTolerance));
    // Reaching the end of the stream shows that data still flows after the seek, not just that the
    // position was reported.
    const Outcome played = player.PlayToEnd();
    EXPECT_TRUE(played.Is(GST_MESSAGE_EOS)) << played.errorText;
  }
}

TEST_F(AppMediaSourceTest, AWebmVideoFromTheBundleReportsItsSize) {
  // With no loose files, only the bundle can supply the clip.
  MakeApp({{"media/clip.webm", Media("clip.webm")}}, {});
  Player player("arbora://app/media/clip.webm");
  const Outcome prerolled = player.Preroll();
  ASSERT_TRUE(prerolled.Is(GST_MESSAGE_ASYNC_DONE)) << prerolled.errorText;
  EXPECT_EQ(player.VideoSize(), (std::pair{160, 120}));
  EXPECT_TRUE(player.PlayToEnd().Is(GST_MESSAGE_EOS));
}

TEST_F(AppMediaSourceTest, WhatTheResourceHandlerWouldNotServeFailsAsNotFound) {
  // This file really exists, one level above www, so the encoded "../" address must fail because
  // it is refused and not because nothing is there.
  app_.Write("secret.wav", media_test::SilentWav(8000, 1));
  // a.wav is present in the app, which leaves the wrong host as the only reason for the third
  // address to fail.
  MakeApp({{"a.wav", media_test::SilentWav(8000, 1)}}, {});
  for (const char* uri :
       {"arbora://app/missing.wav", "arbora://app/..%2Fsecret.wav", "arbora://elsewhere/a.wav"}) {
    SCOPED_TRACE(uri);
    Player player(uri);
    const Outcome outcome = player.Preroll();
    EXPECT_TRUE(outcome.Is(GST_MESSAGE_ERROR));
    EXPECT_EQ(outcome.errorDomain, GST_RESOURCE_ERROR);
    EXPECT_EQ(outcome.errorCode, GST_RESOURCE_ERROR_NOT_FOUND);
  }
}

TEST_F(AppMediaSourceTest, PlayingTheEndOfAGibibyteFileReadsLittleOfIt) {
  constexpr std::uint64_t kSize = std::uint64_t{1} << 30;
  constexpr std::uint32_t kRate = 48000;  // 96,000 bytes a second: about 3 hours
  const std::filesystem::path folderFile = app_.Path() / "www/long/folder.wav";
  const std::filesystem::path bundle = app_.Path() / "www/assets.dat";
  // MakeApp takes file contents as strings in memory, so files of a gibibyte are written straight
  // to disk and registered by hand below.
  media_test::WriteSparseWav(folderFile, kRate, kSize);
  media_test::WriteSparseWavBundle(bundle, "long/bundled.wav", kRate, kSize);
  ASSERT_TRUE(RegisterAppMediaSource(ContentOf(app_.Slashed())));

  struct Case {
    const char* uri;
    std::filesystem::path file;
  };
  for (const Case& c : {Case{"arbora://app/long/folder.wav", folderFile},
                        Case{"arbora://app/long/bundled.wav", bundle}}) {
    SCOPED_TRACE(c.uri);
    Player player(c.uri);
    ASSERT_TRUE(player.Preroll().Is(GST_MESSAGE_ASYNC_DONE));
    const auto duration = player.Duration();
    ASSERT_TRUE(duration);
    // 1,073,741,824 bytes at 96,000 a second last about 11,184 s, just above the 10,800 s checked
    // here.
    EXPECT_GT(*duration, 3 * 3600 * GST_SECOND);
    // Only the last second is left to play, about 96,000 bytes of sound, so a source that seeks
    // has little to read.
    ASSERT_TRUE(player.SeekTo(*duration - GST_SECOND).Is(GST_MESSAGE_ASYNC_DONE));
    ASSERT_TRUE(player.PlayToEnd().Is(GST_MESSAGE_EOS));
    // The kernel reads ahead around every touched page (megabytes on many disks); a file read
    // whole would be cached whole.
    EXPECT_LT(CachedBytes(c.file), kSize / 16);
  }
}

}  // namespace
}  // namespace arbora
