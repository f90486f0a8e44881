#include "gtk_window_system.h"

#include <gdk/gdkwayland.h>

#include <cmath>
#include <optional>
#include <vector>

#include "arbora/common/error_boundary.h"
#include "window_fit.h"

namespace arbora {
namespace {

SizeType SizeTypeOf(GdkWindowState state) {
  if ((state & GDK_WINDOW_STATE_ICONIFIED) != 0) return SizeType::Minimized;
  if ((state & GDK_WINDOW_STATE_MAXIMIZED) != 0) return SizeType::Maximized;
  return SizeType::Restored;
}

class GtkNativeWindow final : public NativeWindow {
 public:
  GtkNativeWindow(const MainWindowParams& params, WindowEventSink& events)
      : events_(events), style_(params.style) {
    window_ = GObjectPtr<GtkWindow>::Ref(GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL)));
    gtk_window_set_title(window_.get(), params.title.c_str());
    ApplyStyle();
    gtk_window_set_default_size(window_.get(), std::max(params.outerWidth, 1),
                                std::max(params.outerHeight, 1));
    const auto* icon = dynamic_cast<const PixbufIcon*>(params.icon.get());
    if (icon != nullptr) gtk_window_set_icon(window_.get(), icon->Pixbuf());
    StopDecorationTransitions();
    Connect("destroy", G_CALLBACK(OnDestroySignal));
    Connect("configure-event", G_CALLBACK(OnConfigureSignal));
    Connect("window-state-event", G_CALLBACK(OnWindowStateSignal));
  }

  ~GtkNativeWindow() override {
    // The sink may already be gone: no events from here on.
    connections_.clear();
    if (!destroyed_) gtk_widget_destroy(GTK_WIDGET(window_.get()));
  }

  NativeWindowHandle Handle() override { return window_.get(); }

  void SetTitle(const std::string& title) override {
    gtk_window_set_title(window_.get(), title.c_str());
  }

  void Show() override {
    gtk_widget_show(GTK_WIDGET(window_.get()));
    gtk_widget_queue_draw(GTK_WIDGET(window_.get()));
  }

  void ShowState(ShowCommand command) override {
    pendingFrame_.reset();  // a later command overrides a request still waiting for its frame
    switch (command) {
      case ShowCommand::Maximize:
        if (!maximizing_ && (style_ & window_style::kThickFrame) == 0 && IsWayland()) {
          // The request must follow the size hints that make the window resizable, or the
          // compositor maximises a surface that keeps its fixed size and ends the client.
          maximizing_ = true;
          ApplyStyle();
          AfterNextFrame(gtk_window_maximize);
          break;
        }
        maximizing_ = true;
        ApplyStyle();
        gtk_window_maximize(window_.get());
        gtk_widget_show(GTK_WIDGET(window_.get()));
        break;
      case ShowCommand::Minimize:
        gtk_window_iconify(window_.get());
        gtk_widget_show(GTK_WIDGET(window_.get()));
        if (IsWayland()) MarkMinimized(true);
        break;
      case ShowCommand::Restore:
        // Out of a minimised state the window returns to what it was before, as Windows does.
        // A Wayland client cannot unminimise itself; it asks to be activated, which the
        // compositor may or may not grant.
        if (markedMinimized_) {
          MarkMinimized(false);
          gtk_window_present(window_.get());
        } else if ((state_ & GDK_WINDOW_STATE_ICONIFIED) != 0) {
          gtk_window_deiconify(window_.get());
        } else {
          gtk_window_unmaximize(window_.get());
        }
        gtk_widget_show(GTK_WIDGET(window_.get()));
        break;
    }
  }

  std::uint32_t GetStyle() override { return style_; }
  void SetStyle(std::uint32_t style) override {
    style_ = style;
    ApplyStyle();
  }
  std::uint32_t GetExStyle() override { return exStyle_; }
  // Edges have no GTK meaning; the value is kept for the fullscreen bookkeeping.
  void SetExStyle(std::uint32_t exStyle) override { exStyle_ = exStyle; }

  Rect GetWindowRect() override {
    gint x = 0;
    gint y = 0;
    gtk_window_get_position(window_.get(), &x, &y);
    const Rect client = GetClientRect();
    return {x, y, x + client.right, y + client.bottom};
  }

  Rect GetClientRect() override {
    gint width = 0;
    gint height = 0;
    gtk_window_get_size(window_.get(), &width, &height);
    return {0, 0, width, height};
  }

  Rect GetMonitorRect() override {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_.get()));
    GdkWindow* gdkWindow = gtk_widget_get_window(GTK_WIDGET(window_.get()));
    GdkMonitor* monitor = gdkWindow != nullptr
                              ? gdk_display_get_monitor_at_window(display, gdkWindow)
                              : gdk_display_get_primary_monitor(display);
    if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
    if (monitor == nullptr) return {};
    GdkRectangle area{};
    gdk_monitor_get_geometry(monitor, &area);
    return {area.x, area.y, area.x + area.width, area.y + area.height};
  }

  void Move(std::int32_t x, std::int32_t y) override { gtk_window_move(window_.get(), x, y); }

  void Resize(std::int32_t width, std::int32_t height) override {
    if (width > 0 && height > 0) gtk_window_resize(window_.get(), width, height);
  }

  void Place(const Rect& outer) override {
    Move(outer.left, outer.top);
    Resize(outer.Width(), outer.Height());
  }

  void BringToForeground() override { gtk_window_present(window_.get()); }

  void Close() override {
    if (destroyed_) return;
    // gtk_window_close only queues the request; the close box's path is run here instead,
    // so the window is gone when this returns.
    GdkEvent* event = gdk_event_new(GDK_DELETE);
    GdkWindow* gdkWindow = gtk_widget_get_window(GTK_WIDGET(window_.get()));
    if (gdkWindow != nullptr) event->any.window = GDK_WINDOW(g_object_ref(gdkWindow));
    event->any.send_event = TRUE;
    gboolean handled = FALSE;
    g_signal_emit_by_name(window_.get(), "delete-event", event, &handled);
    gdk_event_free(event);
    if (!handled && !destroyed_) gtk_widget_destroy(GTK_WIDGET(window_.get()));
  }

  // Resizing to the monitor and back fights the window manager, which then forgets where the
  // window was; the placement is taken before and put back once it has left fullscreen.
  bool MarkFullscreen(bool on) override {
    pendingFrame_.reset();
    fullscreen_ = on;
    if (on) {
      if (!restorePending_) savedPlacement_ = GetWindowRect();
      restorePending_ = false;
      ApplyStyle();
      // As for maximising: a fixed-size window asks once it has become resizable.
      if ((style_ & window_style::kThickFrame) == 0 && IsWayland()) {
        AfterNextFrame(gtk_window_fullscreen);
      } else {
        gtk_window_fullscreen(window_.get());
      }
    } else {
      // A Wayland compositor gives the window its earlier size back itself; a resize of ours
      // on top, from GTK's view of the size, grows the window by its decorations each time.
      restorePending_ = savedPlacement_.has_value() && !IsWayland();
      gtk_window_unfullscreen(window_.get());
      if ((state_ & GDK_WINDOW_STATE_FULLSCREEN) == 0) RestorePlacement();
    }
    return true;
  }

  bool PlacesFullscreenItself() override { return true; }

  bool CanSetPosition() override { return !IsWayland(); }

  // The page's message arrives after its button press: the pointer's present place starts the
  // drag, and only while the primary button is still held, as a window manager would refuse
  // (X11) or a compositor end (Wayland) a drag without one.
  void BeginMoveDrag() override {
    GtkWidget* widget = GTK_WIDGET(window_.get());
    GdkWindow* gdkWindow = gtk_widget_get_window(widget);
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(widget));
    GdkDevice* pointer = seat == nullptr ? nullptr : gdk_seat_get_pointer(seat);
    if (gdkWindow == nullptr || pointer == nullptr || fullscreen_) return;
    GdkModifierType buttons{};
    gdk_window_get_device_position(gdkWindow, pointer, nullptr, nullptr, &buttons);
    if ((buttons & GDK_BUTTON1_MASK) == 0) return;
    gint rootX = 0;
    gint rootY = 0;
    gdk_device_get_position(pointer, nullptr, &rootX, &rootY);
    gtk_window_begin_move_drag(window_.get(), GDK_BUTTON_PRIMARY, rootX, rootY,
                               gtk_get_current_event_time());
  }

 private:
  bool IsWayland() const {
    return GDK_IS_WAYLAND_DISPLAY(gtk_widget_get_display(GTK_WIDGET(window_.get())));
  }

  // xdg-shell has no minimised state for the client to read, so the window keeps the state it
  // asked for: the page is told as on X11, and its view is unmapped, which WebKit takes as
  // hidden (no animation frames, visibilityState "hidden"). The state ends on restore or when
  // the window is next activated, that is, when the user brought it back.
  void MarkMinimized(bool on) {
    if (markedMinimized_ == on) return;
    markedMinimized_ = on;
    GtkWidget* view = gtk_bin_get_child(GTK_BIN(window_.get()));
    if (view != nullptr) gtk_widget_set_child_visible(view, on ? FALSE : TRUE);
    state_ = on ? static_cast<GdkWindowState>(state_ | GDK_WINDOW_STATE_ICONIFIED)
                : static_cast<GdkWindowState>(state_ & ~GDK_WINDOW_STATE_ICONIFIED);
    ReportSize();
  }

  // The theme animates the shadow of client-side decorations (Wayland) as the window leaves the
  // maximised or fullscreen state or loses focus. A fixed-size window takes its size from its
  // request, which GTK then measures against a shadow still moving, and grows by the difference.
  void StopDecorationTransitions() {
    const auto css = GObjectPtr<GtkCssProvider>::Adopt(gtk_css_provider_new());
    gtk_css_provider_load_from_data(css.get(), "decoration { transition: none; }", -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window_.get())),
                                   GTK_STYLE_PROVIDER(css.get()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }

  // Runs a state request once the next frame has sent the window's new size hints.
  void AfterNextFrame(void (*request)(GtkWindow*)) {
    GdkWindow* gdkWindow = gtk_widget_get_window(GTK_WIDGET(window_.get()));
    GdkFrameClock* clock = gdkWindow == nullptr ? nullptr : gdk_window_get_frame_clock(gdkWindow);
    if (clock == nullptr) {
      request(window_.get());
      return;
    }
    pendingRequest_ = request;
    pendingFrame_ = std::make_unique<SignalConnection>(
        G_OBJECT(clock), g_signal_connect(clock, "after-paint", G_CALLBACK(OnAfterPaint), this));
    gdk_frame_clock_request_phase(clock, GDK_FRAME_CLOCK_PHASE_PAINT);
  }

  static void OnAfterPaint(GdkFrameClock*, gpointer self) {
    auto* window = static_cast<GtkNativeWindow*>(self);
    window->pendingFrame_.reset();
    window->pendingRequest_(window->window_.get());
  }

  void Connect(const char* signal, GCallback callback) {
    const gulong id = g_signal_connect(window_.get(), signal, callback, this);
    connections_.push_back(std::make_unique<SignalConnection>(window_.get(), id));
  }

  void RestorePlacement() {
    if (!restorePending_ || !savedPlacement_) return;
    restorePending_ = false;
    const Rect saved = *savedPlacement_;
    savedPlacement_.reset();
    gtk_window_move(window_.get(), saved.left, saved.top);
    gtk_window_resize(window_.get(), saved.Width(), saved.Height());
    ApplyStyle();
  }

  void ApplyStyle() {
    gtk_window_set_decorated(window_.get(), (style_ & window_style::kCaption) != 0);
    // GTK turns a window without the sizing frame into fixed-size hints, which the window
    // manager honours even in fullscreen or maximised: the window would stay at its old size,
    // and a Wayland compositor ends the client whose surface does not fill the maximised state.
    gtk_window_set_resizable(
        window_.get(), fullscreen_ || maximizing_ || (style_ & window_style::kThickFrame) != 0);
  }

  // One size report per change of state, and per resize while restored: a maximised window
  // reports itself once however many configure events the window manager sends.
  void ReportSize() {
    const SizeType type = SizeTypeOf(state_);
    const Rect client = GetClientRect();
    const Size size{client.right, client.bottom};
    const bool report = type != lastType_ || (type == SizeType::Restored && size != lastSize_);
    lastType_ = type;
    lastSize_ = size;
    if (report) GuardEdge("window size", [&] { events_.OnSize(type); });
  }

  static void OnDestroySignal(GtkWidget*, gpointer self) {
    auto* window = static_cast<GtkNativeWindow*>(self);
    window->destroyed_ = true;
    GuardEdge("window destroy", [window] { window->events_.OnDestroy(); });
  }

  static gboolean OnConfigureSignal(GtkWidget*, GdkEventConfigure* event, gpointer self) {
    auto* window = static_cast<GtkNativeWindow*>(self);
    if (event->x != window->lastX_ || event->y != window->lastY_) {
      window->lastX_ = event->x;
      window->lastY_ = event->y;
      GuardEdge("window move", [window] { window->events_.OnMove(); });
    }
    window->ReportSize();
    return FALSE;
  }

  static gboolean OnWindowStateSignal(GtkWidget*, GdkEventWindowState* event, gpointer self) {
    auto* window = static_cast<GtkNativeWindow*>(self);
    window->state_ = event->new_window_state;
    if (window->markedMinimized_) {
      window->state_ = static_cast<GdkWindowState>(window->state_ | GDK_WINDOW_STATE_ICONIFIED);
      if ((event->changed_mask & event->new_window_state & GDK_WINDOW_STATE_FOCUSED) != 0) {
        window->MarkMinimized(false);
      }
    }
    if ((event->changed_mask & GDK_WINDOW_STATE_MAXIMIZED) != 0 &&
        (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) == 0 && window->maximizing_) {
      window->maximizing_ = false;
      window->ApplyStyle();
    }
    if ((event->changed_mask & GDK_WINDOW_STATE_FULLSCREEN) != 0 &&
        (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) == 0) {
      window->RestorePlacement();
      // A fixed-size window becomes fixed again once the compositor has given its size back.
      window->ApplyStyle();
    }
    window->ReportSize();
    return FALSE;
  }

  WindowEventSink& events_;
  GObjectPtr<GtkWindow> window_;
  std::vector<std::unique_ptr<SignalConnection>> connections_;
  std::uint32_t style_;
  std::uint32_t exStyle_ = 0;
  GdkWindowState state_ = static_cast<GdkWindowState>(0);
  SizeType lastType_ = SizeType::Restored;
  Size lastSize_;
  gint lastX_ = G_MININT;
  gint lastY_ = G_MININT;
  bool destroyed_ = false;
  bool fullscreen_ = false;
  bool maximizing_ = false;
  bool markedMinimized_ = false;
  void (*pendingRequest_)(GtkWindow*) = nullptr;
  std::unique_ptr<SignalConnection> pendingFrame_;
  std::optional<Rect> savedPlacement_;
  bool restorePending_ = false;
};

}  // namespace

int GtkWindowSystem::GetDpi() {
  if (!hasDisplay_) return 0;
  const double resolution = gdk_screen_get_resolution(gdk_screen_get_default());
  if (resolution <= 0) return 96;
  return static_cast<int>(std::lround(resolution));
}

Size GtkWindowSystem::OuterSizeForClient(std::int32_t clientWidth, std::int32_t clientHeight,
                                         std::uint32_t, std::uint32_t) {
  return {clientWidth, clientHeight};
}

std::shared_ptr<Icon> GtkWindowSystem::LoadIconFromImageFile(const std::string& path) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path.c_str(), nullptr);
  if (pixbuf == nullptr) return nullptr;
  return std::make_shared<PixbufIcon>(GObjectPtr<GdkPixbuf>::Adopt(pixbuf));
}

std::shared_ptr<Icon> GtkWindowSystem::LoadIconFromImageData(const std::byte* data,
                                                             std::size_t size) {
  const auto loader = GObjectPtr<GdkPixbufLoader>::Adopt(gdk_pixbuf_loader_new());
  const bool written =
      gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(data), size, nullptr);
  // Closed even after a failed write, which the loader requires before it is released.
  const bool closed = gdk_pixbuf_loader_close(loader.get(), nullptr);
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
  if (!written || !closed || pixbuf == nullptr) return nullptr;
  return std::make_shared<PixbufIcon>(GObjectPtr<GdkPixbuf>::Ref(pixbuf));
}

std::shared_ptr<Icon> GtkWindowSystem::LoadDefaultIcon() { return nullptr; }

bool GtkWindowSystem::HasDisplay() { return hasDisplay_; }

std::unique_ptr<NativeWindow> GtkWindowSystem::CreateMainWindow(const MainWindowParams& params,
                                                                WindowEventSink& events) {
  if (!hasDisplay_) return nullptr;
  MainWindowParams fitted = params;
  const Size size = FitToWorkArea({params.outerWidth, params.outerHeight},
                                  (params.style & window_style::kCaption) != 0);
  fitted.outerWidth = size.width;
  fitted.outerHeight = size.height;
  return std::make_unique<GtkNativeWindow>(fitted, events);
}

}  // namespace arbora
