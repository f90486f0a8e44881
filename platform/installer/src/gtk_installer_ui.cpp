/*
 * Sets up GTK, measures the main screen and builds the window that shows install progress.
 * OpenDisplay has to succeed first: the other two calls look up the default display and give an
 * empty size or a null window when there is none. Each window object holds a reference to its
 * widget and listens for "destroy", so once the window is gone, whoever closed it, later calls do
 * nothing.
 */
#include "arbora/installer_backend/gtk_installer_ui.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <utility>

#include "arbora/common/error_boundary.h"
#include "arbora/gtk/gobject_ptr.h"

namespace arbora {

namespace {

class GtkProgressWindow final : public ProgressWindow {
 public:
  GtkProgressWindow(GtkWidget* window, Size client, std::function<void()> onDestroy)
      : window_(GObjectPtr<GtkWidget>::Ref(window)),
        client_(client),
        onDestroy_(std::move(onDestroy)) {
    // The handler keeps a raw `this`, so the object must stay at one address and disconnect before
    // it dies.
    destroyHandler_ = g_signal_connect(window_.get(), "destroy", G_CALLBACK(OnDestroyed), this);
  }
  GtkProgressWindow(const GtkProgressWindow&) = delete;
  GtkProgressWindow& operator=(const GtkProgressWindow&) = delete;
  ~GtkProgressWindow() override {
    if (!destroyed_) {
      // Disconnecting first keeps OnDestroyed from running during destruction; onDestroy_ is
      // called only when the window goes before this object does.
      g_signal_handler_disconnect(window_.get(), destroyHandler_);
      gtk_widget_destroy(window_.get());
    }
  }

  Rect GetClientRect() override { return {0, 0, client_.width, client_.height}; }

  void CreateProgressBar(const Rect& bounds) override {
    if (destroyed_) return;
    // A GTK window takes a single child, so a fixed container fills it and places the bar at its
    // pixel offsets.
    GtkWidget* fixed = gtk_fixed_new();
    bar_ = gtk_progress_bar_new();
    // GTK reads -1 as "natural size", so the negative extent of an inverted rectangle is raised to
    // 0.
    gtk_widget_set_size_request(bar_, std::max(bounds.Width(), 0), std::max(bounds.Height(), 0));
    gtk_fixed_put(GTK_FIXED(fixed), bar_, bounds.left, bounds.top);
    gtk_container_add(GTK_CONTAINER(window_.get()), fixed);
    gtk_widget_show_all(window_.get());
  }

  void SetProgress(int position) override {
    if (destroyed_ || bar_ == nullptr) return;
    // GTK wants a fraction: 42 becomes 0.42, and 150 is clamped to 1.0.
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(bar_), std::clamp(position, 0, 100) / 100.0);
  }

  void Close() override {
    if (!destroyed_) gtk_widget_destroy(window_.get());
  }

 private:
  static void OnDestroyed(GtkWidget*, gpointer self) {
    auto* window = static_cast<GtkProgressWindow*>(self);
    // The state changes before the callback runs, so a callback that calls back into this object
    // finds it already closed. The bar dies with its window, hence the null.
    window->destroyed_ = true;
    window->bar_ = nullptr;
    if (window->onDestroy_) GuardEdge("progress window close", window->onDestroy_);
  }

  GObjectPtr<GtkWidget> window_;
  Size client_;
  std::function<void()> onDestroy_;
  gulong destroyHandler_ = 0;
  GtkWidget* bar_ = nullptr;
  bool destroyed_ = false;
};

}  // namespace

// Unlike gtk_init, this returns FALSE when no display can be opened instead of ending the process.
bool GtkInstallerUi::OpenDisplay() { return gtk_init_check(nullptr, nullptr) != FALSE; }

Size GtkInstallerUi::PrimaryScreenSize() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return {};
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  // Some desktops name no primary monitor; the first one then stands in.
  if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
  if (monitor == nullptr) return {};
  GdkRectangle geometry{};
  gdk_monitor_get_geometry(monitor, &geometry);
  return {geometry.width, geometry.height};
}

std::unique_ptr<ProgressWindow> GtkInstallerUi::CreateProgressWindow(
    const std::string& title, const Rect& outer, std::function<void()> onDestroy) {
  if (gdk_display_get_default() == nullptr) return nullptr;
  // GTK sizes windows by their client area; without knowing the frame, outer equals client.
  const Size client{std::max(outer.Width(), 1), std::max(outer.Height(), 1)};
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), title.c_str());
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  gtk_widget_set_size_request(window, client.width, client.height);
  gtk_window_move(GTK_WINDOW(window), outer.left, outer.top);
  auto progress = std::make_unique<GtkProgressWindow>(window, client, std::move(onDestroy));
  gtk_widget_show(window);
  return progress;
}

}  // namespace arbora
