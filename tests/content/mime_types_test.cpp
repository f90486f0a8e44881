/*
 * Checks how a path is mapped to a Content-Type, with a single table of paths and the types
 * expected for them. Letter case does not matter, and a suffix that is unknown or absent yields
 * application/octet-stream.
 */
#include "arbora/content/mime_types.h"

#include <gtest/gtest.h>

namespace arbora {
namespace {

// The dot may sit in a folder name: "old.files/readme" is keyed on ".files/readme", which matches
// nothing. A query is not cut off either, so "style.css?v=3" falls back too. "engine.js.map" goes
// by ".map", and ".wasm" counts as a suffix although no name precedes it.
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
      {"game.mjs", "application/javascript; charset=utf-8"},
      {"engine.js.map", "application/json; charset=utf-8"},
      {"app.webmanifest", "application/manifest+json; charset=utf-8"},
      {"models/ship.glb", "model/gltf-binary"},
      {"textures/rock.KTX2", "image/ktx2"},
      {"fonts/pixel.fnt", "text/xml; charset=utf-8"},
      {"maps/level.tmx", "text/xml; charset=utf-8"},
      {"game.pck", "application/octet-stream"},
      {"game.data", "application/octet-stream"},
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
