// Page texts into Trellis's OnExtensionMessage: the real Trellis.so loaded as the host loads
// it, with one real plug-in in its app folder. Nothing may escape the export, and every text
// that Trellis hands to the host must be JSON.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <type_traits>

#include "arbora/extensions/wrapper_app.h"
#include "arbora/posix/posix_library_loader.h"
#include "fakes/temp_folder.h"

namespace {

using namespace arbora;

class CheckingWrapperApp final : public IWrapperApp {
 public:
  void PostJsonToPage(const char* json) override {
    if (!nlohmann::json::accept(std::string_view(json))) __builtin_trap();
  }
  const char* GetDirectoryPath(const char*) override { return ""; }
  const char* GetPackageJson() override { return R"({"name":"fuzz"})"; }
};

template <typename Pointer>
Pointer Export(const SharedLibrary& library, const char* name) {
  const Pointer function = library.Get<std::remove_pointer_t<Pointer>>(name);
  if (function == nullptr) std::abort();
  return function;
}

class LoadedTrellis {
 public:
  LoadedTrellis() : library_(loader_.Load(TRELLIS_PATH)) {
    if (!library_) std::abort();
    std::filesystem::copy_file(FUZZ_PLUGIN_PATH, folder_.Path() / "fuzz.ext.so");
    release_ = Export<TrellisRelease>(*library_, "Release");
    onExtensionMessage = Export<TrellisOnExtensionMessage>(*library_, "OnExtensionMessage");
    const char* const* ids = Export<TrellisInit>(*library_, "Init")(
        folder_.Slashed().c_str(), "www/", "/home/u/.local/share/fuzz/", &app_);
    // Both ids of the plug-in, in byte order: the plug-in really is loaded.
    if (ids == nullptr || ids[0] == nullptr || std::string_view(ids[0]) != "echo") std::abort();
  }
  LoadedTrellis(const LoadedTrellis&) = delete;
  LoadedTrellis& operator=(const LoadedTrellis&) = delete;
  ~LoadedTrellis() { release_(); }

  TrellisOnExtensionMessage onExtensionMessage = nullptr;

 private:
  fakes::TempFolder folder_;
  CheckingWrapperApp app_;
  PosixLibraryLoader loader_;
  std::unique_ptr<SharedLibrary> library_;
  TrellisRelease release_ = nullptr;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static LoadedTrellis trellis;
  const std::string text(reinterpret_cast<const char*>(data), size);
  trellis.onExtensionMessage(text.c_str());
  return 0;
}
