// The fixed distribution mode's runtime: WebKitGTK 4.1 with everything it loads, copied from
// this machine into the app folder's webview2/, so that players need no WebKitGTK of their own.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace arbora::pack {

// What the engine opens by name at run time (libepoxy's GL loading), which no ELF file names:
// the system must have them, as the export's system-needs.txt then says.
inline constexpr std::array<const char*, 2> kEngineOpensFromSystem{"libEGL.so.1", "libGLESv2.so.2"};

struct FixedRuntime {
  std::string webkitVersion;           // of the copied engine, "2.50.6"
  std::vector<std::string> libraries;  // sonames copied into webview2/lib
};

// Moves the browser module and its web-process folder from `appFolder` into
// `appFolder`/webview2 and copies the engine beside them: libraries (all beyond the system base
// and beyond what arbora itself links), WebKit's processes and injected bundle, GStreamer's
// plug-ins and scanner, the TLS module of GIO, and the sandbox's bwrap and xdg-dbus-proxy. The
// engine's compiled-in paths to its processes and sandbox programs are rewritten to paths
// relative to the app folder, and every copy finds its libraries through its RUNPATH.
// Throws std::runtime_error when the engine is not installed here.
FixedRuntime AddFixedRuntime(const std::filesystem::path& appFolder,
                             const std::function<void(const std::string&)>& note);

// Replaces every NUL- or '/'-ended occurrence of `from` in `file` by `to`, padded to the same
// length with '/' after its first component, as the file's offsets must not move. Returns the
// count replaced.
std::size_t RewriteEmbeddedPath(const std::filesystem::path& file, const std::string& from,
                                const std::string& to);

}  // namespace arbora::pack
