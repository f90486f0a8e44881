/*
 * Keeps the decision, a pure function of two facts, apart from the code that reads them from the
 * environment and /proc and sets the variable.
 */
#include "renderer_workaround.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace arbora {
namespace {

constexpr const char* kVariable = "WEBKIT_DISABLE_DMABUF_RENDERER";

bool HasNvidiaProprietaryDriver() {
  std::error_code error;
  // With the error_code overload a failed lookup gives false instead of throwing, and counts as no
  // such driver.
  return std::filesystem::exists("/proc/driver/nvidia/version", error);
}

}  // namespace

bool ShouldDisableDmabufRenderer(const RendererFacts& facts) {
  if (facts.userChoseRenderer) return false;
  return facts.nvidiaProprietaryDriver;
}

void ApplyDmabufRendererWorkaround() {
  const RendererFacts facts{std::getenv(kVariable) != nullptr, HasNvidiaProprietaryDriver()};
  if (ShouldDisableDmabufRenderer(facts)) ::setenv(kVariable, "1", 0);
}

}  // namespace arbora
