/*
 * Picks a content type by looking up the lower-cased text after the last dot, dot included, in a
 * fixed table.
 */
#include "arbora/content/mime_types.h"

#include <functional>
#include <map>

namespace arbora {
namespace {

// Keys must be lower case and start with the dot, because MimeTypeForPath lower-cases its key and
// keeps the dot; an entry written otherwise would never match. If a key is listed twice, one entry
// is silently ignored. The table is const once built, so requests on several threads can search it
// without a lock. Note that ".tsx" is served as XML, like ".tmx", while ".ts" is TypeScript.
const std::map<std::string, std::string, std::less<>> kMimeTypes = {
    {".html", "text/html; charset=utf-8"},
    {".htm", "text/html; charset=utf-8"},
    {".js", "application/javascript; charset=utf-8"},
    {".mjs", "application/javascript; charset=utf-8"},
    {".cjs", "application/javascript; charset=utf-8"},
    {".map", "application/json; charset=utf-8"},
    {".webmanifest", "application/manifest+json; charset=utf-8"},
    {".ts", "application/typescript; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".json", "application/json; charset=utf-8"},
    {".xml", "text/xml; charset=utf-8"},
    {".csv", "text/csv; charset=utf-8"},
    {".tsv", "text/tab-separated-values; charset=utf-8"},
    {".txt", "text/plain; charset=utf-8"},
    {".md", "text/markdown; charset=utf-8"},
    {".ini", "text/plain; charset=utf-8"},
    {".wasm", "application/wasm"},
    {".wast", "application/wast"},
    {".png", "image/png"},
    {".apng", "image/apng"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".jxl", "image/jxl"},
    {".svg", "image/svg+xml"},
    {".webp", "image/webp"},
    {".gif", "image/gif"},
    {".tif", "image/tiff"},
    {".tiff", "image/tiff"},
    {".bmp", "image/bmp"},
    {".ico", "image/x-icon"},
    {".avif", "image/avif"},
    {".webm", "video/webm"},
    {".m4a", "audio/mp4"},
    {".mp3", "audio/mpeg"},
    {".mp4", "video/mp4"},
    {".mpg", "video/mpeg"},
    {".mpeg", "video/mpeg"},
    {".opus", "audio/ogg; codecs=opus"},
    {".ogg", "audio/ogg"},
    {".ogv", "video/ogg"},
    {".flac", "audio/flac"},
    {".wav", "audio/wav"},
    {".mid", "audio/midi"},
    {".midi", "audio/midi"},
    {".kar", "audio/midi"},
    {".woff", "application/font-woff"},
    {".woff2", "font/woff2"},
    {".ttf", "application/font-sfnt"},
    {".otf", "application/font-sfnt"},
    {".eot", "application/vnd.ms-fontobject"},
    {".zip", "application/zip"},
    {".pdf", "application/pdf"},
    {".glb", "model/gltf-binary"},
    {".gltf", "model/gltf+json"},
    {".ktx", "image/ktx"},
    {".ktx2", "image/ktx2"},
    {".weba", "audio/webm"},
    {".aac", "audio/aac"},
    {".oga", "audio/ogg"},
    {".m4v", "video/mp4"},
    {".fnt", "text/xml; charset=utf-8"},
    {".tmx", "text/xml; charset=utf-8"},
    {".tsx", "text/xml; charset=utf-8"},
    {".atlas", "text/plain; charset=utf-8"},
    {".scml", "text/xml"},
    {".scon", "application/json"},
};

}  // namespace

std::string MimeTypeForPath(std::string_view path) {
  const auto dot = path.rfind('.');
  // "img/Photo.PNG" gives ".PNG", then ".png" and image/png. A dot in a folder name or query
  // counts too: "v1.2/readme" gives ".2/readme" and "app.js?v=1.5" gives ".5", both unknown.
  // Without a dot the key is empty, which is not in the table either.
  std::string key = dot == std::string_view::npos ? std::string() : std::string(path.substr(dot));
  for (char& c : key) {
    // Only A to Z change, whatever the locale, so the bytes of UTF-8 sequences pass through
    // untouched.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  const auto found = kMimeTypes.find(key);
  return found == kMimeTypes.end() ? std::string(kDefaultMimeType) : found->second;
}

}  // namespace arbora
