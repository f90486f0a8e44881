// The URI prefixes this module answers itself through its scheme handler.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

namespace arbora {

class ServedUris {
 public:
  void Add(const std::string& prefix) { prefixes_.push_back(prefix); }
  bool Contains(const std::string& uri) const {
    return std::any_of(prefixes_.begin(), prefixes_.end(),
                       [&uri](const std::string& prefix) { return uri.starts_with(prefix); });
  }

 private:
  std::vector<std::string> prefixes_;
};

}  // namespace arbora
