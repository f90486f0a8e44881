// Lenient JSON member readers: a member of the expected JSON type, else the caller's default.
// They never throw and never change the value.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace arbora {

std::string JsonGetString(const nlohmann::json& value, std::string_view key,
                          const std::string& fallback);

// Integers keep their low 32 bits; floats are truncated toward zero, and a float outside the
// signed 32-bit range gives INT32_MIN.
std::int32_t JsonGetInt(const nlohmann::json& value, std::string_view key, std::int32_t fallback);

bool JsonGetBool(const nlohmann::json& value, std::string_view key, bool fallback);

// The float-to-int32 rule above, shared with the colour reader.
std::int32_t TruncateToInt32(double value);

}  // namespace arbora
