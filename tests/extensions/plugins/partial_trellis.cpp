// A stand-in for Trellis that lacks two of the four exports. It writes what happens to it into
// "calls.log" beside itself.
#include <dlfcn.h>

#include <fstream>
#include <string>

namespace {

void Record(const char* line) {
  Dl_info info{};
  dladdr(reinterpret_cast<void*>(&Record), &info);
  const std::string path = info.dli_fname;
  std::ofstream(path.substr(0, path.rfind('/') + 1) + "calls.log", std::ios::app) << line << '\n';
}

struct LoadMarker {
  LoadMarker() { Record("load"); }
  ~LoadMarker() { Record("unload"); }
} loadMarker;

}  // namespace

extern "C" __attribute__((visibility("default"))) const char* const* Init(const char*, const char*,
                                                                          const char*, void*) {
  Record("init");
  return nullptr;
}

extern "C" __attribute__((visibility("default"))) void Release() { Record("release"); }
