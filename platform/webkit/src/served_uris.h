// The URI prefixes this module answers itself through its scheme handler.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

namespace arbora {

class ServedUris {
 public:
  // A pattern ending in '*' stands for every URI that begins with what comes before it.
  void Add(const std::string& pattern) {
    prefixes_.push_back(pattern.ends_with('*') ? pattern.substr(0, pattern.size() - 1) : pattern);
  }
  bool Contains(const std::string& uri) const {
    return std::any_of(prefixes_.begin(), prefixes_.end(),
                       [&uri](const std::string& prefix) { return uri.starts_with(prefix); });
  }

 private:
  std::vector<std::string> prefixes_;
};

}  // namespace arbora
