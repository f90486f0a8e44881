// Shared libraries loaded at run time.
// Owner: the caller owns the library; destroying it unloads it. Thread: UI thread.
#pragma once

#include <memory>
#include <string>

namespace arbora {

class SharedLibrary {
 public:
  virtual ~SharedLibrary() = default;
  // Null when the library has no such export.
  virtual void* Symbol(const char* name) const = 0;

  template <typename Function>
  Function* Get(const char* name) const {
    return reinterpret_cast<Function*>(Symbol(name));
  }
};

class LibraryLoader {
 public:
  virtual ~LibraryLoader() = default;
  // Null when the file cannot be loaded.
  virtual std::unique_ptr<SharedLibrary> Load(const std::string& path) = 0;
  // As Load, and on failure `failure` says why, in the loader's words.
  virtual std::unique_ptr<SharedLibrary> LoadExplained(const std::string& path,
                                                       std::string& failure) {
    auto library = Load(path);
    if (!library) failure = "cannot be loaded";
    return library;
  }
};

}  // namespace arbora
