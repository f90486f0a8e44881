// What menus, software centres and system packages show of an app, written from its metadata:
// the desktop entry, the AppStream metainfo and the copyright file.
#pragma once

#include <string>

#include "export/app_metadata.h"

namespace arbora::pack {

// The license as an SPDX expression for AppStream; one that is not ("UNLICENSED", "SEE LICENSE
// IN ...", none) gives "LicenseRef-proprietary".
std::string SpdxLicense(const std::string& license);

// The desktop entry; `folder` holds arbora, `icon` is an icon name or a file path, or empty.
std::string DesktopEntry(const AppMetadata& app, const std::string& folder,
                         const std::string& icon);

// <id>.metainfo.xml; `hasIcon` names the installed icon by the id.
std::string MetainfoXml(const AppMetadata& app, bool hasIcon);

// The machine-readable copyright file of a system package.
std::string CopyrightFile(const AppMetadata& app);

}  // namespace arbora::pack
