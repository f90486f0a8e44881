// Where a shipped app's parts live: the names every process and tool agrees on.
#pragma once

namespace arbora::app_layout {

// The origin the content server answers; never resolved on the network.
inline constexpr const char* kAppOrigin = "arbora://app/";
// Beside the executable.
inline constexpr const char* kPackageFile = "package.json";
// The content folder, relative to the executable's folder and ending in '/'.
inline constexpr const char* kContentFolder = "www/";
// Inside the content folder.
inline constexpr const char* kBundleFile = "assets.dat";
// Beside the executable: the plug-in host, the browser module and the folder of its web-process
// extension (which holds nothing else, as WebKit loads every library of that folder).
inline constexpr const char* kTrellisFile = "Trellis.so";
inline constexpr const char* kBrowserModuleFile = "arbora-webkit.so";
inline constexpr const char* kWebExtensionFolder = "arbora-webext";
// Plug-ins beside the executable end in this.
inline constexpr const char* kPluginSuffix = ".ext.so";

}  // namespace arbora::app_layout
