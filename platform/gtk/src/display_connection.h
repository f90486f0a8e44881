// Opening GTK's display under the app's own identity, before anything can make a window.
#pragma once

#include <string>

namespace arbora {

// The application id for package.json beside the executable (the fallback id without one).
std::string ApplicationIdBesideExecutable();

// Sets the id as the program name and class (Wayland app id, X11 WM_CLASS) and initialises GTK.
// Without a display, says on standard error which display and backend were tried.
bool OpenDisplay(const std::string& applicationId);

// The line for a failed open; a null value is an unset variable.
std::string DisplayFailureMessage(const char* waylandDisplay, const char* x11Display,
                                  const char* backend);

}  // namespace arbora
