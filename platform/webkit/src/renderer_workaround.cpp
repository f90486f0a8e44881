#include "renderer_workaround.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace arbora {
namespace {

constexpr const char* kVariable = "WEBKIT_DISABLE_DMABUF_RENDERER";

bool HasUsableRenderNode() {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("renderD") && ::access(entry.path().c_str(), R_OK | W_OK) == 0) {
      return true;
    }
  }
  return false;
}

bool HasNvidiaProprietaryDriver() {
  std::error_code error;
  return std::filesystem::exists("/proc/driver/nvidia/version", error);
}

}  // namespace

bool ShouldDisableDmabufRenderer(const RendererFacts& facts) {
  if (facts.userChoseRenderer) return false;
  return !facts.hasRenderNode || facts.nvidiaProprietaryDriver;
}

void ApplyDmabufRendererWorkaround() {
  const RendererFacts facts{std::getenv(kVariable) != nullptr, HasUsableRenderNode(),
                            HasNvidiaProprietaryDriver()};
  if (ShouldDisableDmabufRenderer(facts)) ::setenv(kVariable, "1", 0);
}

}  // namespace arbora
