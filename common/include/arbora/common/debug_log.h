// Notes for the app's developer on what was dropped or refused, which players never see:
// written to stderr only while the environment variable ARBORA_DEBUG is set (and not "0").
#pragma once

#include <string_view>

namespace arbora {

bool DebugLogEnabled();
void DebugLog(std::string_view note);

}  // namespace arbora
