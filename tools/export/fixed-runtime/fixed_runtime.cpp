/*
 * Turns an app folder that relies on the machine's WebKitGTK into one that carries its own engine
 * under webview2/. AddFixedRuntime moves the browser module there, copies the engine and its
 * helper files, patches the engine's compiled-in paths through RewriteEmbeddedPath and then
 * follows library dependencies until nothing new turns up. Two lists drive that last part:
 * `copies` gathers the files that get a run path, `pending` those whose needs are still unread.
 * Order matters: ldd has to resolve the files before their run paths change, so stripping and
 * patchelf come last.
 */
#include "export/fixed-runtime/fixed_runtime.h"

#include <array>
#include <map>
#include <set>
#include <stdexcept>

#include "arbora/common/app_layout.h"
#include "elf/elf_files.h"
#include "export/fixed-runtime/system_base.h"
#include "io/export_io.h"

namespace arbora::pack {
namespace fs = std::filesystem;
namespace {

// Stands at the start of the paths written into the engine, so a longer name would leave
// PaddedPath too little room: "/usr/bin/bwrap" has 14 characters and "webview2/bwrap" uses all 14.
constexpr std::string_view kFolder = "webview2";
// Serves both as the key looked up in ldd's result for the browser module and as the file name of
// the copy in webview2/lib, so it has to match the soname exactly.
constexpr std::string_view kEngineLibrary = "libwebkit2gtk-4.1.so.0";
constexpr std::string_view kProcessFolderName = "webkit2gtk-4.1";
constexpr std::array<std::string_view, 3> kProcesses{"WebKitWebProcess", "WebKitNetworkProcess",
                                                     "WebKitGPUProcess"};
// GStreamer plug-ins WebKit's media, Media Source Extensions and WebAudio build their pipelines
// from: sources and sinks, demuxing, parsing and decoding of the formats games ship (WAV, MP3, Ogg
// Vorbis/Opus, FLAC, AAC in MP4/M4A, WebM VP8/VP9, MP4 H.264; libav decodes AAC and H.264, the
// parsers of the bad set feed MSE), conversion, mixing, scaletempo for playbackRate, fakevideosink,
// and the audio outputs.
constexpr std::array<std::string_view, 41> kMediaPlugins{"alsa",
                                                         "apetag",
                                                         "app",
                                                         "audioconvert",
                                                         "audiofx",
                                                         "audiomixer",
                                                         "audioparsers",
                                                         "audiorate",
                                                         "audioresample",
                                                         "autodetect",
                                                         "codecalpha",
                                                         "compositor",
                                                         "coreelements",
                                                         "debugutilsbad",
                                                         "deinterlace",
                                                         "flac",
                                                         "gio",
                                                         "icydemux",
                                                         "id3demux",
                                                         "interleave",
                                                         "isomp4",
                                                         "libav",
                                                         "matroska",
                                                         "mpg123",
                                                         "ogg",
                                                         "opus",
                                                         "opusparse",
                                                         "pbtypes",
                                                         "playback",
                                                         "pulseaudio",
                                                         "rawparse",
                                                         "theora",
                                                         "typefindfunctions",
                                                         "videoconvertscale",
                                                         "videofilter",
                                                         "videoparsersbad",
                                                         "videorate",
                                                         "volume",
                                                         "vorbis",
                                                         "vpx",
                                                         "wavparse"};

// Programs of the sandbox, where WebKit's build looks for them.
constexpr std::array<std::string_view, 2> kSandboxPrograms{"/usr/bin/bwrap",
                                                           "/usr/bin/xdg-dbus-proxy"};

// soname -> file, as the loader of this machine resolves `file`'s dependencies.
std::map<std::string, fs::path> Dependencies(const fs::path& file) {
  std::map<std::string, fs::path> found;
  for (const std::string& text : CommandLines("ldd " + ShellQuote(file.string()) + " 2>&1")) {
    // ldd lists the whole dependency closure, so one unresolved library at any depth ends the
    // export here.
    if (text.find("=> not found") != std::string::npos) {
      throw std::runtime_error(file.string() + " needs a library this machine lacks: " + text);
    }
    // "\tlibfoo.so.1 => /usr/lib/libfoo.so.1 (0x...)"
    const std::size_t arrow = text.find(" => /");
    const std::size_t address = text.rfind(" (0x");
    // Lines without a path after an arrow, such as the kernel's linux-vdso and the loader's own
    // line, are skipped and get no entry in the map.
    if (arrow == std::string::npos || address == std::string::npos || address < arrow) continue;
    const std::size_t name = text.find_first_not_of(" \t");
    // In the sample line above the arrow is at 12 and the name at 1, which gives the 11 characters
    // of "libfoo.so.1"; arrow + 4 lands on the path's '/', and the length stops right before "
    // (0x".
    found.emplace(text.substr(name, arrow - name),
                  fs::path(text.substr(arrow + 4, address - arrow - 4)));
  }
  return found;
}

// The sonames `file` names itself (its DT_NEEDED), in order.
std::vector<std::string> DirectNeeds(const fs::path& file) {
  std::vector<std::string> needed;
  for (const std::string& text : CommandLines("objdump -p " + ShellQuote(file.string()))) {
    const std::size_t key = text.find("NEEDED");
    // NEEDED counts only as the first word of its line, which keeps out lines that merely contain
    // it; the search from key + 6 then jumps the padding before the soname.
    if (key == std::string::npos || text.find_first_not_of(' ') != key) continue;
    const std::size_t name = text.find_first_not_of(' ', key + 6);
    if (name != std::string::npos) needed.push_back(text.substr(name));
  }
  return needed;
}

// Copies a file's content (symbolic links followed) and keeps it writable for patchelf.
void CopyInto(const fs::path& source, const fs::path& target) {
  fs::create_directories(target.parent_path());
  // The content comes from the real file behind links such as libfoo.so.1, while the target keeps
  // the name the caller chose; for a library that is the soname the loader looks up.
  fs::copy_file(fs::canonical(source), target, fs::copy_options::overwrite_existing);
  fs::permissions(target, fs::perms::owner_write, fs::perm_options::add);
}

// The loader expands $ORIGIN in a run path to the folder of the file itself, so the copies still
// find their libraries after the app folder is moved.
void SetRunPath(const fs::path& file, const std::string& runPath) {
  RunTool({"patchelf", "--set-rpath", runPath, file.string()}, file);
}

// "webview2" + '/'... + tail, `length` characters long.
std::string PaddedPath(std::string_view tail, std::size_t length) {
  // Repeated slashes count as one in a path, so they can fill the gap. For a 40-character process
  // path and the tail "webkit", `fixed` is 8 + 6 = 14 and 26 slashes go between. At least one must
  // fit, or the two names would run together.
  const std::size_t fixed = kFolder.size() + tail.size();
  if (length < fixed + 1) throw std::runtime_error("no room for " + std::string(tail));
  return std::string(kFolder) + std::string(length - fixed, '/') + std::string(tail);
}

struct Copied {
  fs::path file;
  std::string runPath;
};

}  // namespace

std::size_t RewriteEmbeddedPath(const fs::path& file, const std::string& from,
                                const std::string& to) {
  if (to.size() != from.size()) throw std::runtime_error("a rewritten path must keep its length");
  std::string bytes = ReadText(file);
  std::size_t count = 0;
  for (std::size_t at = bytes.find(from); at != std::string::npos;
       at = bytes.find(from, at + from.size())) {
    const std::size_t end = at + from.size();
    // A match counts only where the path ends or goes on into a subfolder: "/usr/bin/bwrap"
    // followed by NUL is replaced, followed by "-x" it is left alone. A match at the very end of
    // the file counts as well.
    if (end < bytes.size() && bytes[end] != '\0' && bytes[end] != '/') continue;
    bytes.replace(at, from.size(), to);
    ++count;
  }
  // A file without a match is not written at all; a changed one is written with the permissions it
  // had.
  if (count > 0) {
    const auto perms = fs::status(file).permissions();
    WriteText(file, bytes, perms);
  }
  return count;
}

// Nothing is rolled back here: after an exception the moved module and whatever was copied so far
// stay in `appFolder`, and clearing them falls to the caller.
FixedRuntime AddFixedRuntime(const fs::path& appFolder,
                             const std::function<void(const std::string&)>& note) {
  const fs::path folder = appFolder / kFolder;
  fs::create_directories(folder);
  const fs::path module = folder / app_layout::kBrowserModuleFile;
  fs::rename(appFolder / app_layout::kBrowserModuleFile, module);
  fs::rename(appFolder / app_layout::kWebExtensionFolder, folder / app_layout::kWebExtensionFolder);

  const auto engineDependencies = Dependencies(module);
  const auto engine = engineDependencies.find(std::string(kEngineLibrary));
  if (engine == engineDependencies.end()) {
    throw std::runtime_error(
        "WebKitGTK 4.1 is not installed here (libwebkit2gtk-4.1-0), so "
        "there is no runtime to put in a fixed export");
  }
  // The folder as the engine was built for, "/usr/lib/..." also where the loader says "/lib/...".
  const fs::path libraryFolder = fs::canonical(engine->second).parent_path();
  const fs::path processFolder = libraryFolder / kProcessFolderName;
  const fs::path gstreamer = libraryFolder / "gstreamer-1.0";

  // Each run path depends on how deep its file lies below webview2 and ends at webview2/lib:
  // "$ORIGIN/lib" at the top, "../lib" one folder down, "../../lib" for the injected bundle two
  // folders down.
  std::vector<Copied> copies{{module, "$ORIGIN/lib"}};
  for (const auto& webext : fs::directory_iterator(folder / app_layout::kWebExtensionFolder)) {
    copies.push_back({webext.path(), "$ORIGIN/../lib"});
  }
  const auto add = [&](const fs::path& source, const fs::path& target, const std::string& rpath) {
    CopyInto(source, target);
    copies.push_back({target, rpath});
  };
  for (const std::string_view process : kProcesses) {
    // A process this machine lacks is passed over without a note, whereas a missing
    // injected-bundle folder or plug-in scanner ends in an exception from the filesystem library.
    if (fs::exists(processFolder / process)) {
      add(processFolder / process, folder / "webkit" / process, "$ORIGIN/../lib");
    }
  }
  for (const auto& bundle : fs::directory_iterator(processFolder / "injected-bundle")) {
    add(bundle.path(), folder / "webkit/injected-bundle" / bundle.path().filename(),
        "$ORIGIN/../../lib");
  }
  for (const std::string_view name : kMediaPlugins) {
    const std::string file = "libgst" + std::string(name) + ".so";
    if (fs::exists(gstreamer / file)) {
      add(gstreamer / file, folder / "gstreamer-1.0" / file, "$ORIGIN/../lib");
    } else {
      note("the fixed runtime has no GStreamer plug-in " + std::string(name) +
           ": media that needs it will not play");
    }
  }
  add(libraryFolder / "gstreamer1.0/gstreamer-1.0/gst-plugin-scanner",
      folder / "gst-plugin-scanner", "$ORIGIN/lib");
  const fs::path tls = libraryFolder / "gio/modules/libgiognutls.so";
  if (fs::exists(tls)) add(tls, folder / "gio/libgiognutls.so", "$ORIGIN/../lib");

  // The engine runs its processes, its injected bundle and its sandbox from paths compiled in;
  // each becomes a path of the same length relative to the app folder, arbora's working folder
  // in this mode.
  const fs::path copiedEngine = folder / "lib" / kEngineLibrary;
  CopyInto(engine->second, copiedEngine);
  const std::string processPath = processFolder.string();
  if (RewriteEmbeddedPath(copiedEngine, processPath, PaddedPath("webkit", processPath.size())) ==
      0) {
    throw std::runtime_error(engine->second.string() + " does not name " + processPath +
                             "; this WebKitGTK build is not one the fixed mode knows");
  }
  for (const std::string_view program : kSandboxPrograms) {
    const fs::path path(program);
    const std::string name = path.filename().string();
    // The existence test has to come first: without the program on this machine the engine keeps
    // its absolute path. A program the engine does not name is not copied either.
    if (fs::exists(path) && RewriteEmbeddedPath(copiedEngine, std::string(program),
                                                PaddedPath(name, program.size())) > 0) {
      add(path, folder / name, "$ORIGIN/lib");
    } else {
      note("the fixed runtime has no " + name + ": the web process's sandbox needs it");
    }
  }

  FixedRuntime runtime;
  // What the copies name themselves, and what those libraries name in turn, unless the system
  // base has it: a library only the system's own libraries need stays theirs to bring.
  std::set<std::string> libraries{std::string(kEngineLibrary)};
  std::vector<std::pair<fs::path, fs::path>> pending;  // ldd's file, the copy
  pending.reserve(copies.size() + 1);
  for (const Copied& copy : copies) pending.emplace_back(copy.file, copy.file);
  pending.emplace_back(engine->second, copiedEngine);
  copies.push_back({copiedEngine, "$ORIGIN"});
  while (!pending.empty()) {
    // Taken by value, as a reference into `pending` would dangle after pop_back.
    const auto [source, copy] = pending.back();
    pending.pop_back();
    // `found` holds the full closure and serves only as a lookup table from soname to file; which
    // libraries ship is decided by the direct needs below.
    const auto found = Dependencies(source);
    for (const std::string& soname : DirectNeeds(copy)) {
      // A system base library is passed over before its own needs are read. insert reports false
      // for a soname already seen, so each library is copied once and the loop ends even where
      // libraries need each other.
      if (IsSystemBaseLibrary(soname) || !libraries.insert(soname).second) continue;
      const auto path = found.find(soname);
      if (path == found.end()) {
        throw std::runtime_error(source.string() + " needs " + soname +
                                 ", which ldd does not find");
      }
      const fs::path target = folder / "lib" / soname;
      CopyInto(path->second, target);
      copies.push_back({target, "$ORIGIN"});
      pending.emplace_back(path->second, target);
    }
  }
  // The set makes this list sorted and free of duplicates, with the engine itself among the names.
  runtime.libraries.assign(libraries.begin(), libraries.end());
  // Both steps wait for the loop to finish: with run paths already set, ldd would search the
  // partly filled lib folder before the system's folders and could resolve to the copies.
  StripShipped(folder);
  for (const Copied& copy : copies) SetRunPath(copy.file, copy.runPath);
  // dpkg-query is asked only if pkg-config fails, as it does where the library is installed
  // without its development files.
  runtime.webkitVersion = CommandLine(
      "pkg-config --modversion webkit2gtk-4.1 2>/dev/null || dpkg-query -W -f '${Version}' "
      "libwebkit2gtk-4.1-0");
  return runtime;
}

}  // namespace arbora::pack
