#include "export/fixed-runtime/system_base.h"

#include <array>
#include <string_view>

namespace arbora::pack {
namespace {

// Name stems taken whole: every soname beginning with one of these belongs to a family that
// must come from the machine (X11 and its extensions, xcb, Wayland clients, GL/EGL/GBM/DRM).
constexpr std::array<std::string_view, 9> kFamilies{"libX",        "libxcb", "libxshmfence",
                                                    "libwayland-", "libGL",  "libEGL",
                                                    "libgbm",      "libdrm", "libOpenGL"};

}  // namespace

const std::set<std::string>& SystemBaseNames() {
  // The sonames AppImage tooling leaves to the host (its excludelist), which are glibc, the
  // C++ and GCC run-time, graphics, X11 session, sound and font rendering.
  static const std::set<std::string> names{"ld-linux-x86-64.so.2",
                                           "ld-linux.so.2",
                                           "libanl.so.1",
                                           "libBrokenLocale.so.1",
                                           "libc.so.6",
                                           "libdl.so.2",
                                           "libm.so.6",
                                           "libmvec.so.1",
                                           "libnss_compat.so.2",
                                           "libnss_dns.so.2",
                                           "libnss_files.so.2",
                                           "libpthread.so.0",
                                           "libresolv.so.2",
                                           "librt.so.1",
                                           "libthread_db.so.1",
                                           "libutil.so.1",
                                           "libstdc++.so.6",
                                           "libgcc_s.so.1",
                                           "libGL.so.1",
                                           "libEGL.so.1",
                                           "libGLdispatch.so.0",
                                           "libGLX.so.0",
                                           "libOpenGL.so.0",
                                           "libdrm.so.2",
                                           "libglapi.so.0",
                                           "libgbm.so.1",
                                           "libxcb.so.1",
                                           "libX11.so.6",
                                           "libX11-xcb.so.1",
                                           "libxcb-dri2.so.0",
                                           "libxcb-dri3.so.0",
                                           "libwayland-client.so.0",
                                           "libasound.so.2",
                                           "libjack.so.0",
                                           "libpipewire-0.3.so.0",
                                           "libfontconfig.so.1",
                                           "libfreetype.so.6",
                                           "libharfbuzz.so.0",
                                           "libfribidi.so.0",
                                           "libcom_err.so.2",
                                           "libexpat.so.1",
                                           "libgpg-error.so.0",
                                           "libICE.so.6",
                                           "libSM.so.6",
                                           "libusb-1.0.so.0",
                                           "libuuid.so.1",
                                           "libz.so.1",
                                           "libgmp.so.10"};
  return names;
}

bool IsSystemBaseLibrary(const std::string& soname) {
  if (SystemBaseNames().contains(soname)) return true;
  for (const std::string_view family : kFamilies) {
    if (soname.starts_with(family)) return true;
  }
  return false;
}

}  // namespace arbora::pack
