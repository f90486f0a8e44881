// The id array that Init returns: texts plus a null-terminated pointer array over them.
#pragma once

#include <string>
#include <vector>

namespace arbora {

class ComponentIdList {
 public:
  void Assign(std::vector<std::string> ids);
  // Never null; the last entry is null. Valid until the next Assign.
  const char* const* Data() const { return pointers_.data(); }

 private:
  std::vector<std::string> ids_;
  std::vector<const char*> pointers_{nullptr};
};

}  // namespace arbora
