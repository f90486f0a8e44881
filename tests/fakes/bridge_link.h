// Stands in for the web view host between the extension manager and a page bridge: what the
// manager posts once the page is ready goes through the bridge, as TesselWebView does it.
#pragma once

#include <map>
#include <string>

#include "arbora/bridge/page_bridge.h"
#include "arbora/extensions/extension_manager.h"

namespace arbora::fakes {

class BridgeLink final : public WebViewLink {
 public:
  explicit BridgeLink(PageBridge& bridge) : bridge_(bridge) {}
  void PostJson(const std::string& json) override { bridge_.PostJson(json); }
  const std::map<std::string, std::string>& FolderTokens() const override {
    return bridge_.FolderTokens();
  }

 private:
  PageBridge& bridge_;
};

}  // namespace arbora::fakes
