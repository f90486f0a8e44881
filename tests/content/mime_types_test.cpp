#include "arbora/content/mime_types.h"

#include <gtest/gtest.h>

namespace arbora {
namespace {

TEST(MimeTypeForPath, KeysOnTheTextFromTheLastDotOfTheWholePath) {
  const struct {
    const char* path;
    const char* type;
  } cases[] = {
      {"index.html", "text/html; charset=utf-8"},
      {"INDEX.HTM", "text/html; charset=utf-8"},
      {"Index.Html", "text/html; charset=utf-8"},
      {"scripts/main.js", "application/javascript; charset=utf-8"},
      {"data/level1.scon", "application/json"},
      {"data/level1.json", "application/json; charset=utf-8"},
      {"map.scml", "text/xml"},
      {"music.opus", "audio/ogg; codecs=opus"},
      {"font.woff2", "font/woff2"},
      {"archive.tar.gz", "application/octet-stream"},
      {"Makefile", "application/octet-stream"},
      {"", "application/octet-stream"},
      {"old.files/readme", "application/octet-stream"},
      {"ends.with.dot.", "application/octet-stream"},
      {".wasm", "application/wasm"},
      {"style.css?v=3", "application/octet-stream"},
      {"photo.\xC3\x89PNG", "application/octet-stream"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MimeTypeForPath(c.path), c.type) << c.path;
  }
}

}  // namespace
}  // namespace arbora
