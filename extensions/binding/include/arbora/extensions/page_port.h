// What plug-ins may reach of the page: it is given to the extension manager when it is made.
// Thread: UI thread only.
#pragma once

#include <string>

namespace arbora {

class PagePort {
 public:
  // One JSON text from a plug-in; it waits until the page's handshake, then goes at once.
  virtual void PostFromPlugin(const std::string& json) = 0;
  // The folder behind a token such as "<documents>", as the page's last handshake recorded it;
  // null when there is none. Valid until the next handshake.
  virtual const std::string* FolderPath(const std::string& token) const = 0;

 protected:
  ~PagePort() = default;
};

}  // namespace arbora
