// The warnings about package.json that help a developer: keys the host does not know and
// values of a type the host ignores.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace arbora {

// One line per finding, objects before their members, members in key order. Never throws.
std::vector<std::string> CheckConfigKeys(const nlohmann::json& root);

// "a string", "a number", ... for messages.
std::string DescribeJsonType(const nlohmann::json& value);

}  // namespace arbora
