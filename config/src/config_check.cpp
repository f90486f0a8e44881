/*
 * Compares the parsed package.json with tables of known keys and their expected types, and returns
 * warnings without altering the document. The root is checked first and leniently, then each
 * section that is an object, where unknown keys are all reported. For an unknown key, an edit
 * distance to the table's names supplies a suggestion. The type descriptions made here also serve
 * the parser's error messages.
 */
#include "config_check.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

namespace arbora {
namespace {

using nlohmann::json;

// Checked: the parser itself refuses a wrong value, so no warning is needed.
enum class Expect { String, Number, Boolean, Object, Array, Checked };

// One table row: the key's exact spelling and the type it is checked against.
struct KnownKey {
  std::string_view name;
  Expect type;
};

// These tables must follow the keys ParseAppConfig reads: one read there but left out here could
// be reported as ignored although it takes effect. "name" is Checked because ReadName throws for a
// wrong one.
constexpr std::array kRootKeys = {
    KnownKey{"name", Expect::Checked},    KnownKey{"main", Expect::String},
    KnownKey{"window", Expect::Object},   KnownKey{"chromium-args", Expect::String},
    KnownKey{"settings", Expect::Object}, KnownKey{"messages", Expect::Object},
};
constexpr std::array kWindowKeys = {
    KnownKey{"title", Expect::String},           KnownKey{"width", Expect::Number},
    KnownKey{"height", Expect::Number},          KnownKey{"icon", Expect::String},
    KnownKey{"caption", Expect::Boolean},        KnownKey{"resizable", Expect::Boolean},
    KnownKey{"background-color", Expect::Array},
};
// The mode keys are checked here only for being strings; a string with an unknown text makes
// SelectMode throw later.
constexpr std::array kSettingsKeys = {
    KnownKey{"content-mode", Expect::String},
    KnownKey{"distribution-mode", Expect::String},
    KnownKey{"hosting-mode", Expect::String},
    KnownKey{"enable-devtools", Expect::Boolean},
    KnownKey{"allow-host-input-processing", Expect::Boolean},
    KnownKey{"direct-fetch", Expect::Boolean},
    KnownKey{"direct-images", Expect::Boolean},
};
constexpr std::array kMessagesKeys = {
    KnownKey{"install-webview2", Expect::String},
    KnownKey{"downloading", Expect::String},
    KnownKey{"install-webview2-failed", Expect::String},
};
// npm's own fields that sit one edit away from a key of ours.
constexpr std::array<std::string_view, 1> kNpmNearMisses = {"man"};

bool Matches(const json& value, Expect type) {
  switch (type) {
    case Expect::String:
      return value.is_string();
    case Expect::Number:
      return value.is_number();
    case Expect::Boolean:
      return value.is_boolean();
    case Expect::Object:
      return value.is_object();
    case Expect::Array:
      return value.is_array();
    case Expect::Checked:
      return true;
  }
  return false;
}

const char* ExpectedText(Expect type) {
  switch (type) {
    case Expect::String:
      return "a string";
    case Expect::Number:
      return "a number";
    case Expect::Boolean:
      return "true or false";
    case Expect::Object:
      return "an object";
    case Expect::Array:
      return "an array";
    // Matches accepts every value for Checked, so no warning asks for its text.
    case Expect::Checked:
      break;
  }
  return "";
}

// Insertions, deletions, substitutions and swaps of two neighbours each count one.
std::size_t EditDistance(std::string_view a, std::string_view b) {
  // d[i][j] is the distance between the first i characters of `a` and the first j of `b`. Row and
  // column 0 compare with an empty string, hence the plain counts.
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min(
          {d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      // The last two characters are the same pair in reverse order, so one swap on top of the
      // prefixes before them will do: "widht" is 1 from "width", not 2.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

// The known key a misspelling most likely meant; empty when none is close.
template <std::size_t N>
std::string_view ClosestKey(std::string_view key, const std::array<KnownKey, N>& known) {
  std::string_view best;
  std::size_t bestDistance = 0;
  for (const KnownKey& candidate : known) {
    // Short names get one edit, since two would match unrelated words; names of six or more
    // characters get two.
    const std::size_t allowed = candidate.name.size() < 6 ? 1 : 2;
    const std::size_t distance = EditDistance(key, candidate.name);
    // The strict comparison lets the earlier table entry win a tie.
    if (distance <= allowed && (best.empty() || distance < bestDistance)) {
      best = candidate.name;
      bestDistance = distance;
    }
  }
  return best;
}

// `strict`: every unknown key is reported. Otherwise (the root, which npm and plug-ins share)
// only keys that look like a misspelling of ours are.
template <std::size_t N>
void CheckObject(const json& object, const std::string& prefix,
                 const std::array<KnownKey, N>& known, bool strict,
                 std::vector<std::string>& warnings) {
  // The library's default object type is sorted by key, so warnings follow key order and not the
  // order in the text.
  for (const auto& item : object.items()) {
    const std::string& key = item.key();
    const json& value = item.value();
    const std::string path = prefix + key;
    const auto it = std::find_if(known.begin(), known.end(),
                                 [&](const KnownKey& candidate) { return candidate.name == key; });
    if (it == known.end()) {
      const std::string_view closest = ClosestKey(key, known);
      // At the root an unknown key is reported only if it resembles one of ours. "man" is one edit
      // from "main", yet it is a real npm field and is skipped.
      if (!strict && (closest.empty() || std::find(kNpmNearMisses.begin(), kNpmNearMisses.end(),
                                                   key) != kNpmNearMisses.end())) {
        continue;
      }
      std::string warning = path + ": unknown key, ignored";
      // The suggestion repeats the prefix, so it reads as a full path: "window.widht" leads to
      // "window.width".
      if (!closest.empty()) warning += " (did you mean \"" + prefix + std::string(closest) + "\"?)";
      warnings.push_back(std::move(warning));
      continue;
    }
    // A null member counts as missing, exactly as the host reads it.
    if (value.is_null() || Matches(value, it->type)) continue;
    warnings.push_back(path + ": should be " + ExpectedText(it->type) + ", not " +
                       DescribeJsonType(value) + "; the default is used");
  }
}

}  // namespace

std::string DescribeJsonType(const json& value) {
  switch (value.type()) {
    case json::value_t::string:
      return "a string";
    case json::value_t::boolean:
      return "a boolean";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float:
      return "a number";
    case json::value_t::object:
      return "an object";
    case json::value_t::array:
      return "an array";
    // Reached for null; the library's binary and discarded kinds would be described the same way.
    default:
      return "null";
  }
}

std::vector<std::string> CheckConfigKeys(const json& root) {
  std::vector<std::string> warnings;
  // No warning for a root of another type: ReadName refuses it with an error of its own.
  if (!root.is_object()) return warnings;
  CheckObject(root, "", kRootKeys, false, warnings);
  // A generic lambda, because each table's length is part of its type. A section of the wrong type
  // is skipped, having been reported in the root pass if it is not null.
  const auto check = [&](const char* key, const auto& known) {
    const auto it = root.find(key);
    if (it != root.end() && it->is_object()) {
      CheckObject(*it, std::string(key) + ".", known, true, warnings);
    }
  };
  check("window", kWindowKeys);
  check("settings", kSettingsKeys);
  check("messages", kMessagesKeys);
  return warnings;
}

}  // namespace arbora
