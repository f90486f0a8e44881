/*
 * Splits the argument string at whitespace and turns the words it knows into feature switches,
 * collecting the others for the caller to report. Words are taken in order, so the last autoplay
 * policy wins, while SharedArrayBuffer can be switched on but not off.
 */
#include "arbora/webview/browser_arguments.h"

#include <algorithm>
#include <optional>
#include <sstream>
#include <string_view>

namespace arbora {
namespace {

// The value of "--name=value", or nullopt for another argument.
std::optional<std::string_view> ValueOf(std::string_view argument, std::string_view name) {
  // The '=' must follow the name directly, so a longer name with the same start is refused. The
  // result is a view into argument, valid only while that text is unchanged.
  if (!argument.starts_with(name) || argument.size() <= name.size() ||
      argument[name.size()] != '=') {
    return std::nullopt;
  }
  return argument.substr(name.size() + 1);
}

bool ListHolds(std::string_view list, std::string_view item) {
  std::size_t start = 0;
  while (start <= list.size()) {
    // The last item ends at the list's end. For "A,B" the items start at 0 and 2, then start
    // becomes 4 and the loop stops.
    const auto end = std::min(list.find(',', start), list.size());
    if (list.substr(start, end - start) == item) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

BrowserArguments ReadBrowserArguments(const std::string& chromiumArgs, bool servedByArbora) {
  BrowserArguments result;
  result.features.sharedArrayBuffer = servedByArbora;
  std::istringstream words(chromiumArgs);
  std::string argument;
  while (words >> argument) {
    if (const auto features = ValueOf(argument, "--enable-features");
        features && ListHolds(*features, "SharedArrayBuffer")) {
      result.features.sharedArrayBuffer = true;
    } else if (const auto policy = ValueOf(argument, "--autoplay-policy");
               policy == "no-user-gesture-required") {
      result.features.autoplayWithoutGesture = true;
    } else if (policy == "user-gesture-required" || policy == "document-user-activation-required") {
      result.features.autoplayWithoutGesture = false;
    } else if (argument == "--disable-gpu") {
      result.features.hardwareAcceleration = false;
    } else if (argument == "--mute-audio") {
      result.features.muted = true;
    } else {
      // An --enable-features list without SharedArrayBuffer and an unknown autoplay policy end up
      // here too.
      result.ignored.push_back(argument);
    }
  }
  return result;
}

}  // namespace arbora
