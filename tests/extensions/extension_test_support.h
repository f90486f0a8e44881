// What the extension tests share: an app folder of their own on disk, a host that records
// what reaches the page, and the real Trellis bound through the real library loader.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "arbora/extensions/wrapper_app.h"
#include "arbora/posix/posix_library_loader.h"
#include "fakes/temp_folder.h"

namespace arbora::testing {

// The test's app folder, removed with everything in it when the test ends, and the log its
// scripted plug-ins write.
class AppFolder {
 public:
  // With the trailing "/" that the host and Trellis expect.
  std::string Path() const { return folder_.Slashed(); }
  std::string LogPath() const { return Path() + "calls.log"; }

  // A copy, not a link: the loader treats links to one file as one library.
  void Copy(const std::string& from, const std::string& name) const {
    std::filesystem::create_directories((folder_.Path() / name).parent_path());
    std::filesystem::copy_file(from, folder_.Path() / name);
  }
  void Write(const std::string& name, const std::string& text) const { folder_.Write(name, text); }

  std::vector<std::string> LogLines() const {
    std::vector<std::string> lines;
    std::ifstream in(LogPath());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

 private:
  fakes::TempFolder folder_;
};

// Records every text posted to the page; answers folder tokens and package.json from the test.
class RecordingWrapperApp final : public IWrapperApp {
 public:
  void PostJsonToPage(const char* json) override { posted.emplace_back(json); }
  const char* GetDirectoryPath(const char* name) override {
    const auto it = folders.find(name);
    return it == folders.end() ? "" : it->second.c_str();
  }
  const char* GetPackageJson() override { return packageJson.c_str(); }

  // The "message" member of every log-to-console posted, in order.
  std::vector<std::string> ConsoleMessages() const {
    std::vector<std::string> messages;
    for (const auto& text : posted) {
      const auto json = nlohmann::json::parse(text);
      if (json.at("type") == "log-to-console") messages.push_back(json.at("message"));
    }
    return messages;
  }

  std::vector<std::string> posted;
  std::map<std::string, std::string> folders;
  std::string packageJson = "{}";
};

// The real Trellis.so, loaded and bound as the host does.
class Trellis {
 public:
  explicit Trellis(const std::string& path) : library_(loader_.Load(path)) {
    if (!library_) throw std::runtime_error("cannot load " + path);
    init = library_->Get<std::remove_pointer_t<TrellisInit>>("Init");
    release = library_->Get<std::remove_pointer_t<TrellisRelease>>("Release");
    onMainWindowCreated =
        library_->Get<std::remove_pointer_t<TrellisOnMainWindowCreated>>("OnMainWindowCreated");
    onExtensionMessage =
        library_->Get<std::remove_pointer_t<TrellisOnExtensionMessage>>("OnExtensionMessage");
  }

  TrellisInit init = nullptr;
  TrellisRelease release = nullptr;
  TrellisOnMainWindowCreated onMainWindowCreated = nullptr;
  TrellisOnExtensionMessage onExtensionMessage = nullptr;

 private:
  PosixLibraryLoader loader_;
  std::unique_ptr<SharedLibrary> library_;
};

inline std::vector<std::string> ToVector(const char* const* ids) {
  std::vector<std::string> result;
  for (; ids != nullptr && *ids != nullptr; ++ids) result.emplace_back(*ids);
  return result;
}

}  // namespace arbora::testing
