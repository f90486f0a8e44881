/*
 * Exercises two functions on request paths: one decodes percent escapes into UTF-8, the other
 * turns a decoded path into one relative to the content folder, or refuses it. Decoding can itself
 * create a parent segment, as "..%2Fsecret.txt" becomes "../secret.txt", so a check made before
 * decoding would miss it.
 */
#include "arbora/content/request_path.h"

#include <gtest/gtest.h>

#include <string>

namespace arbora {
namespace {

std::string Repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// Broken escapes such as "%zz" stay as typed, whereas well-formed escapes whose bytes are not
// UTF-8 become U+FFFD, the bytes EF BF BD. The expected text for "a%00b" is built with a length,
// because a plain literal would end at the NUL.
TEST(DecodeRequestPath, DecodesEscapesAsUtf8AndLeavesTheRest) {
  const struct {
    std::string raw;
    std::string decoded;
  } cases[] = {
      {"img/my%20logo.png", "img/my logo.png"},
      {"a+b.txt", "a+b.txt"},
      {"index.html?v=%32", "index.html?v=2"},
      {"..%2Fsecret.txt", "../secret.txt"},
      {"%2e%2E%5c", "..\\"},
      {"caf%C3%A9.txt", "caf\xC3\xA9.txt"},
      {"%F0%9F%98%80", "\xF0\x9F\x98\x80"},
      {"%E9.txt", "\xEF\xBF\xBD.txt"},
      {"%C3x%A9", "\xEF\xBF\xBDx\xEF\xBF\xBD"},
      {"100%.txt", "100%.txt"},
      {"%zz%4", "%zz%4"},
      {"a%00b", std::string("a\0b", 3)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DecodeRequestPath(c.raw), c.decoded) << c.raw;
  }
}

// The limit applies to the decoded length, not the input: 2047 times "%41" is 6141 bytes and still
// decodes. With emoji, 1023 * 2 + 1 = 2047 units fit, while 1024 * 2 = 2048 do not, and the whole
// raw text comes back rather than a shortened one.
TEST(DecodeRequestPath, FallsBackToTheRawPathPast2047Units) {
  EXPECT_EQ(DecodeRequestPath(Repeat("%41", 2047)), std::string(2047, 'A'));
  EXPECT_EQ(DecodeRequestPath(Repeat("%41", 2048)), Repeat("%41", 2048));
  // A character outside the basic plane takes two UTF-16 units.
  const std::string emoji = "%F0%9F%98%80";
  EXPECT_EQ(DecodeRequestPath(Repeat(emoji, 1023) + "a"), Repeat("\xF0\x9F\x98\x80", 1023) + "a");
  EXPECT_EQ(DecodeRequestPath(Repeat(emoji, 1024)), Repeat(emoji, 1024));
}

// A segment is refused when it is exactly "..", with either slash as separator; "..." and "a..b"
// pass. Backslashes come out as "/", but "./", "//" and a leading "/" are kept.
TEST(ContentFolderRelativePath, RefusesParentSegmentsAndNulBytes) {
  const struct {
    std::string path;
    bool allowed;
    std::string relative;
  } cases[] = {
      {"a/b.txt", true, "a/b.txt"},
      {"a\\b.txt", true, "a/b.txt"},
      {"", true, ""},
      {"./a.txt", true, "./a.txt"},
      {"a//b", true, "a//b"},
      {"/etc/passwd", true, "/etc/passwd"},
      {"...", true, "..."},
      {"a..b/..c", true, "a..b/..c"},
      {"..", false, ""},
      {"../secret.txt", false, ""},
      {"..\\secret.txt", false, ""},
      {"sub/..", false, ""},
      {"sub\\..", false, ""},
      {"a/../b", false, ""},
      {"a\\..\\..\\b", false, ""},
      {"a/..\\b", false, ""},
      {std::string("..\0", 3), false, ""},
      {std::string("a.txt\0.png", 10), false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto relative = ContentFolderRelativePath(c.path);
    EXPECT_EQ(relative.has_value(), c.allowed);
    // The expectation above does not stop the loop, so a wrongly refused path must not be
    // dereferenced here.
    if (c.allowed && relative) {
      EXPECT_EQ(*relative, c.relative);
    }
  }
}

}  // namespace
}  // namespace arbora
