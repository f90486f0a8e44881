/*
 * Decides by soname whether a library is left to the player's machine or copied into a fixed
 * runtime. A table of groups, built once on first use, holds exact names and stems, and
 * IsSystemBaseLibrary walks it until one fits. The runtime's dependency loop neither copies a
 * library listed here nor looks into its needs, so an entry also leaves out whatever only that
 * library loads. A soname that matches nothing ships.
 */
#include "export/fixed-runtime/system_base.h"

namespace arbora::pack {

// A local static is initialised once, even with several threads, and the string_views point at
// literals, so the returned reference and the names in it stay valid while the program runs.
const std::vector<SystemBaseGroup>& SystemBaseGroups() {
  static const std::vector<SystemBaseGroup> groups{
      {"the loader and the C library",
       "they must be the machine's own: a program has one loader and one glibc",
       {"ld-linux*", "libc.so.6", "libm.so.6", "libmvec.so.1", "libdl.so.2", "libpthread.so.0",
        "librt.so.1", "libresolv.so.2", "libutil.so.1", "libanl.so.1", "libBrokenLocale.so.1",
        "libthread_db.so.1", "libnss_*"}},
      {"the C++ and GCC run-time",
       "the graphics drivers are C++ and load the machine's libstdc++, which must be the newest "
       "in the process",
       {"libstdc++.so.6", "libgcc_s.so.1"}},
      {"X11 and xcb clients",
       "they speak to the machine's display server; GTK 3 loads them",
       {"libX*", "libxcb*", "libxshmfence.so.1", "libxkbcommon*", "libbsd.so.0", "libmd.so.0"}},
      {"Wayland clients",
       "GTK 3 links the client, cursor and EGL parts; the compositor's own library ships",
       {"libwayland-client.so.0", "libwayland-cursor.so.0", "libwayland-egl.so.1"}},
      {"GL, EGL, GBM and DRM",
       "the graphics drivers match the machine's kernel and GPU",
       {"libGL*", "libEGL*", "libOpenGL.so.0", "libglapi.so.0", "libgbm.so.1", "libdrm*"}},
      {"GTK 3 and what GTK 3 itself loads",
       "arbora links GTK 3 to tell a player what is missing, so these are in every arbora "
       "process before the engine; a second copy would clash",
       {"libgtk-3.so.0",
        "libgdk-3.so.0",
        "libgdk_pixbuf-2.0.so.0",
        "libglib-2.0.so.0",
        "libgobject-2.0.so.0",
        "libgio-2.0.so.0",
        "libgmodule-2.0.so.0",
        "libgthread-2.0.so.0",
        "libpango-1.0.so.0",
        "libpangocairo-1.0.so.0",
        "libpangoft2-1.0.so.0",
        "libcairo.so.2",
        "libcairo-gobject.so.2",
        "libpixman-1.so.0",
        "libatk-1.0.so.0",
        "libatk-bridge-2.0.so.0",
        "libatspi.so.0",
        "libepoxy.so.0",
        "libharfbuzz.so.0",
        "libfribidi.so.0",
        "libthai.so.0",
        "libdatrie.so.1",
        "libgraphite2.so.3",
        "libpng16.so.16",
        "libffi.so.*",
        "libpcre2-8.so.0",
        "libmount.so.1",
        "libblkid.so.1",
        "libuuid.so.1",
        "libselinux.so.1",
        "libz.so.1",
        "libcloudproviders.so.0"}},
      {"fontconfig and FreeType",
       "the machine's fonts and their configuration",
       {"libfontconfig.so.1", "libfreetype.so.6", "libexpat.so.1", "libbrotlicommon.so.1",
        "libbrotlidec.so.1", "libbz2.so.1.0"}},
      {"ALSA and sound server clients",
       "they match the machine's sound setup; GStreamer's output for one that is missing is "
       "skipped",
       {"libasound.so.2", "libpulse.so.0", "libpulse-simple.so.0", "libpulse-mainloop-glib.so.0",
        "libpulsecommon-*", "libjack.so.0", "libpipewire-0.3.so.0"}},
      {"D-Bus",
       "the session and system buses of the machine; D-Bus links systemd's library on the "
       "distributions that have it",
       {"libdbus-1.so.3", "libsystemd.so.0", "libudev.so.1"}},
  };
  return groups;
}

bool IsSystemBaseLibrary(const std::string& soname) {
  for (const SystemBaseGroup& group : SystemBaseGroups()) {
    for (const std::string_view name : group.names) {
      // Without a '*' the whole soname has to match, version included: "libharfbuzz.so.0" does not
      // cover "libharfbuzz-icu.so.0", which therefore ships. With one, the rest is a
      // case-sensitive prefix: "libX*" takes "libX11.so.6" but not "libxcb.so.1", which needs the
      // separate entry "libxcb*".
      if (name.ends_with('*') ? soname.starts_with(name.substr(0, name.size() - 1))
                              : soname == name) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace arbora::pack
