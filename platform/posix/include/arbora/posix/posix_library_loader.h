// LibraryLoader over dlopen/dlsym/dlclose.
#pragma once

#include "arbora/platform/library.h"

namespace arbora {

// Loads shared libraries with dlopen and hands each out as an owning object, on request with the
// reason for a failure.
class PosixLibraryLoader final : public LibraryLoader {
 public:
  std::unique_ptr<SharedLibrary> Load(const std::string& path) override;
  std::unique_ptr<SharedLibrary> LoadExplained(const std::string& path,
                                               std::string& failure) override;
};

}  // namespace arbora
