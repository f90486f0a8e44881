/*
 * Each reader finds its member through one shared lookup and returns the caller's default when the
 * container is not an object, the key is absent or the type does not fit.
 */
#include "arbora/common/json_readers.h"

#include <cmath>
#include <limits>

namespace arbora {
namespace {

// The result points into `value`, so it holds only while that value lives unchanged.
const nlohmann::json* FindMember(const nlohmann::json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  const auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

}  // namespace

std::string JsonGetString(const nlohmann::json& value, std::string_view key,
                          const std::string& fallback) {
  const auto* member = FindMember(value, key);
  if (member == nullptr || !member->is_string()) return fallback;
  return member->get_ref<const std::string&>();
}

std::int32_t TruncateToInt32(double value) {
  // Anything that does not fit, NaN included, gives the value x86 conversions give.
  if (!(value > -2147483649.0 && value < 2147483648.0))
    return std::numeric_limits<std::int32_t>::min();
  // The bounds admit fractions just past the limits: -2147483648.5 gets here and truncates to
  // -2147483648.
  return static_cast<std::int32_t>(value);
}

std::int32_t JsonGetInt(const nlohmann::json& value, std::string_view key, std::int32_t fallback) {
  const auto* member = FindMember(value, key);
  if (member == nullptr) return fallback;
  // is_number_integer() is true for unsigned values as well, so they are taken first. 4294967295
  // comes out as -1.
  if (member->is_number_unsigned()) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(member->get<std::uint64_t>()));
  }
  if (member->is_number_integer()) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(member->get<std::int64_t>()));
  }
  if (member->is_number_float()) return TruncateToInt32(member->get<double>());
  return fallback;
}

bool JsonGetBool(const nlohmann::json& value, std::string_view key, bool fallback) {
  const auto* member = FindMember(value, key);
  if (member == nullptr || !member->is_boolean()) return fallback;
  return member->get<bool>();
}

}  // namespace arbora
