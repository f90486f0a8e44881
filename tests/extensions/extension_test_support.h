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
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "arbora/extensions/wrapper_app.h"
#include "arbora/posix/posix_library_loader.h"

namespace arbora::testing {

// A fresh folder, removed with everything in it when the test ends.
class AppFolder {
 public:
  AppFolder() {
    std::random_device random;
    path_ = std::filesystem::temp_directory_path() /
            ("arbora-extensions-" + std::to_string(random()) + std::to_string(random()));
    std::filesystem::create_directories(path_);
  }
  AppFolder(const AppFolder&) = delete;
  AppFolder& operator=(const AppFolder&) = delete;
  ~AppFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

  // With the trailing "/" that the host and Trellis expect.
  std::string Path() const { return path_.string() + "/"; }
  std::string LogPath() const { return Path() + "calls.log"; }

  // A copy, not a link: the loader treats links to one file as one library.
  void Copy(const std::string& from, const std::string& name) const {
    std::filesystem::create_directories((path_ / name).parent_path());
    std::filesystem::copy_file(from, path_ / name);
  }
  void Write(const std::string& name, const std::string& text) const {
    std::ofstream(path_ / name) << text;
  }

  std::vector<std::string> LogLines() const {
    std::vector<std::string> lines;
    std::ifstream in(LogPath());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

 private:
  std::filesystem::path path_;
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
