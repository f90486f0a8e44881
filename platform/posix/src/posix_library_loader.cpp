/*
 * Opens shared libraries with dlopen and ties each handle to an object that closes it. Load is
 * LoadExplained with the reason sent to the debug log instead of the caller.
 */
#include "arbora/posix/posix_library_loader.h"

#include <dlfcn.h>

#include "arbora/common/debug_log.h"

namespace arbora {
namespace {

class PosixSharedLibrary final : public SharedLibrary {
 public:
  explicit PosixSharedLibrary(void* handle) : handle_(handle) {}
  PosixSharedLibrary(const PosixSharedLibrary&) = delete;
  PosixSharedLibrary& operator=(const PosixSharedLibrary&) = delete;
  // Closing may unmap the library, so pointers obtained from Symbol must not be used after this
  // object is gone. The handle must be one that dlopen returned.
  ~PosixSharedLibrary() override { ::dlclose(handle_); }
  void* Symbol(const char* name) const override { return ::dlsym(handle_, name); }

 private:
  void* handle_;
};

}  // namespace

std::unique_ptr<SharedLibrary> PosixLibraryLoader::Load(const std::string& path) {
  std::string failure;
  auto library = LoadExplained(path, failure);
  if (!library) DebugLog("cannot load " + path + ": " + failure);
  return library;
}

std::unique_ptr<SharedLibrary> PosixLibraryLoader::LoadExplained(const std::string& path,
                                                                 std::string& failure) {
  // RTLD_LOCAL keeps each plug-in's symbols to itself, so two plug-ins may share names.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    // dlerror may return null, from which a std::string must not be assigned.
    const char* reason = ::dlerror();
    failure = reason != nullptr ? reason : "unknown reason";
    return nullptr;
  }
  return std::make_unique<PosixSharedLibrary>(handle);
}

}  // namespace arbora
