/*
 * Installs a distribution package by name through PackageKit over D-Bus. Install first tries the
 * session bus interface and, if that is not offered, drives the system daemon itself: one
 * transaction resolves the name to package ids, a second installs them. The daemon reports by
 * signals, which a Transaction collects while the calling thread runs its own main context and
 * blocks. That context has to be in place before any connection or subscription is made. Failures
 * come back as an outcome with a text.
 */
#include "arbora/installer_backend/packagekit_installer.h"

#include <gio/gio.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "arbora/common/error_boundary.h"
#include "arbora/gtk/gobject_ptr.h"

namespace arbora {
namespace {

constexpr const char* kPackageKitName = "org.freedesktop.PackageKit";
constexpr const char* kPackageKitPath = "/org/freedesktop/PackageKit";
constexpr const char* kModifyInterface = "org.freedesktop.PackageKit.Modify2";
constexpr const char* kDaemonInterface = "org.freedesktop.PackageKit";
constexpr const char* kTransactionInterface = "org.freedesktop.PackageKit.Transaction";

// PackageKit's enumerations, as its D-Bus interface carries them.
constexpr guint64 kFilterNewest = guint64{1} << 16U;
constexpr guint64 kFilterArch = guint64{1} << 18U;
constexpr guint64 kFlagOnlyTrusted = guint64{1} << 1U;
constexpr guint32 kInfoInstalled = 1;
constexpr guint32 kExitSuccess = 1;
constexpr guint32 kExitCancelled = 3;
constexpr guint32 kErrorTransactionCancelled = 17;
constexpr guint32 kErrorNotAuthorized = 48;
// The user may take their time over the password dialog.
constexpr gint kNoTimeout = G_MAXINT;

using GErrorPtr = GOwned<GError, g_error_free>;
using GVariantPtr = GOwned<GVariant, g_variant_unref>;

// A connection of its own rather than the process's shared one, which would outlive the
// install thread's context; closed when it goes.
class BusConnection {
 public:
  // Either step can fail and leave the connection null, so callers test get() before they use it.
  explicit BusConnection(GBusType bus) {
    GCharPtr address(g_dbus_address_get_for_bus_sync(bus, nullptr, nullptr));
    if (address.get() == nullptr) return;
    // A message bus needs both flags: one for the client side of authentication, one for the
    // greeting that gives the connection its unique name.
    connection_ = GObjectPtr<GDBusConnection>::Adopt(g_dbus_connection_new_for_address_sync(
        address.get(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr));
  }
  BusConnection(const BusConnection&) = delete;
  BusConnection& operator=(const BusConnection&) = delete;
  ~BusConnection() {
    if (connection_) g_dbus_connection_close_sync(connection_.get(), nullptr, nullptr);
  }
  GDBusConnection* get() const { return connection_.get(); }

 private:
  GObjectPtr<GDBusConnection> connection_;
};

// Makes one blocking call to PackageKit. Null means failure, with the reason in `error`; a success
// clears `error`, so one variable can serve several calls. A floating `parameters` is consumed by
// the call, and a timeout of -1 is GDBus's default.
GVariantPtr Call(GDBusConnection* connection, const char* path, const char* interface,
                 const char* method, GVariant* parameters, GErrorPtr& error,
                 GDBusCallFlags flags = G_DBUS_CALL_FLAGS_NONE, gint timeout = -1) {
  GError* raw = nullptr;
  GVariant* reply =
      g_dbus_connection_call_sync(connection, kPackageKitName, path, interface, method, parameters,
                                  nullptr, flags, timeout, nullptr, &raw);
  error.reset(raw);
  return GVariantPtr(reply);
}

// The name has an owner now, or the bus can start one.
bool NameReachable(GDBusConnection* connection) {
  // Asks for a current owner first and for startable names second. A query that fails counts as a
  // "no" and the loop moves on.
  for (const char* method : {"NameHasOwner", "ListActivatableNames"}) {
    GError* raw = nullptr;
    GVariantPtr reply(g_dbus_connection_call_sync(
        connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
        method[0] == 'N' ? g_variant_new("(s)", kPackageKitName) : nullptr, nullptr,
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &raw));
    GErrorPtr error(raw);
    if (!reply) continue;
    // The first letter tells the two methods apart: NameHasOwner takes the name and returns a
    // boolean, ListActivatableNames takes nothing and returns an array of strings.
    if (method[0] == 'N') {
      gboolean owned = FALSE;
      g_variant_get(reply.get(), "(b)", &owned);
      if (owned) return true;
      continue;
    }
    GVariantIter* names = nullptr;
    g_variant_get(reply.get(), "(as)", &names);
    const gchar* name = nullptr;
    bool found = false;
    // "&s" lends a pointer into the reply, so the name must not be freed or kept beyond it.
    while (!found && g_variant_iter_next(names, "&s", &name))
      found = g_str_equal(name, kPackageKitName);
    g_variant_iter_free(names);
    if (found) return true;
  }
  return false;
}

// Empty for a null error and for one that did not come from the remote side.
std::string RemoteErrorName(GError* error) {
  if (error == nullptr) return {};
  GCharPtr name(g_dbus_error_get_remote_error(error));
  return name.get() != nullptr ? name.get() : "";
}

// The message without GDBus's "GDBus.Error:<name>: " prefix.
std::string ErrorText(GError* error) {
  if (error == nullptr) return "unknown error";
  // Changes the message in place. RemoteErrorName must be called before this, because for errors
  // GLib has no mapping for, the name is stored only in that prefix.
  g_dbus_error_strip_remote_error(error);
  return error->message;
}

// One transaction of the system daemon: its signals, gathered on this thread's context until it
// finishes.
class Transaction {
 public:
  Transaction(GDBusConnection* connection, GMainContext* context, std::string path,
              const PackageInstaller::Progress& onProgress)
      : connection_(connection),
        context_(context),
        path_(std::move(path)),
        onProgress_(onProgress) {
    // Subscribing in the constructor, before any action is started on the path, means that even a
    // quick Finished is not missed. Signals are delivered to the thread-default context of this
    // moment, which must be context_, or WaitForFinished would never see them. The interface is
    // left open because OnSignal needs two of them.
    subscription_ = g_dbus_connection_signal_subscribe(
        connection_, nullptr, nullptr, nullptr, path_.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        &Transaction::OnSignal, this, nullptr);
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction() { g_dbus_connection_signal_unsubscribe(connection_, subscription_); }

  const std::string& Path() const { return path_; }

  // Runs the context until Finished; false when the connection closed first.
  bool WaitForFinished() {
    // Each turn blocks until the context has work. OnSignal runs inside it on this same thread, so
    // exit_ needs no lock.
    while (!exit_ && !g_dbus_connection_is_closed(connection_))
      g_main_context_iteration(context_, TRUE);
    return exit_.has_value();
  }

  // 0 stands for "not finished" and equals neither the success nor the cancelled code, so Outcome
  // would report a failure.
  guint32 Exit() const { return exit_.value_or(0); }
  std::optional<guint32> ErrorCode() const { return errorCode_; }
  const std::string& ErrorDetails() const { return errorDetails_; }
  const std::vector<std::string>& AvailablePackages() const { return available_; }
  bool SawInstalledPackage() const { return sawInstalled_; }

 private:
  static void OnSignal(GDBusConnection*, const gchar*, const gchar*, const gchar* interface,
                       const gchar* signal, GVariant* parameters, gpointer data) {
    GuardEdge("package service signal", [&] {
      auto* self = static_cast<Transaction*>(data);
      const std::string name = signal;
      // Property changes arrive on the generic Properties interface, so they are tested before the
      // branch that drops other interfaces.
      if (g_str_equal(interface, "org.freedesktop.DBus.Properties") &&
          name == "PropertiesChanged") {
        self->OnPropertiesChanged(parameters);
      } else if (!g_str_equal(interface, kTransactionInterface)) {
        return;
      } else if (name == "Package") {
        guint32 info = 0;
        const gchar* id = nullptr;
        g_variant_get(parameters, "(u&s&s)", &info, &id, nullptr);
        // Installed packages are only noted. Any other kind is kept as an id to install, copied
        // because `id` points into the signal's parameters.
        if (info == kInfoInstalled)
          self->sawInstalled_ = true;
        else
          self->available_.emplace_back(id);
      } else if (name == "ItemProgress") {
        guint32 status = 0;
        guint32 percent = 0;
        g_variant_get(parameters, "(&suu)", nullptr, &status, &percent);
        self->Report(percent);
      } else if (name == "ErrorCode") {
        guint32 code = 0;
        const gchar* details = nullptr;
        g_variant_get(parameters, "(u&s)", &code, &details);
        // Only recorded here, a later error replacing an earlier one; the wait goes on until
        // Finished.
        self->errorCode_ = code;
        self->errorDetails_ = details;
      } else if (name == "Finished") {
        guint32 exit = 0;
        g_variant_get(parameters, "(uu)", &exit, nullptr);
        self->exit_ = exit;
      }
    });
  }

  void OnPropertiesChanged(GVariant* parameters) {
    // The signal carries the interface name, the changed values and the invalidated names; child 1
    // is the dictionary of changed values.
    GVariantPtr changed(g_variant_get_child_value(parameters, 1));
    guint32 percent = 0;
    if (g_variant_lookup(changed.get(), "Percentage", "u", &percent)) Report(percent);
  }

  // Above 100 (101) the daemon does not know.
  void Report(guint32 percent) {
    if (percent <= 100 && onProgress_) {
      onProgress_(static_cast<int>(percent));
    }
  }

  GDBusConnection* connection_;
  GMainContext* context_;
  std::string path_;
  // Held by reference, so the callback must outlive the transaction. InstallThroughDaemon declares
  // `none` before `resolve` for this reason.
  const PackageInstaller::Progress& onProgress_;
  guint subscription_ = 0;
  std::optional<guint32> exit_;
  std::optional<guint32> errorCode_;
  std::string errorDetails_;
  std::vector<std::string> available_;
  bool sawInstalled_ = false;
};

// Has the daemon create a transaction and returns it already subscribed, ready for the caller to
// start its action and wait. On failure it returns null and puts the reason in `failure`.
std::unique_ptr<Transaction> NewTransaction(GDBusConnection* connection, GMainContext* context,
                                            const PackageInstaller::Progress& onProgress,
                                            std::string& failure) {
  GErrorPtr error;
  GVariantPtr reply =
      Call(connection, kPackageKitPath, kDaemonInterface, "CreateTransaction", nullptr, error);
  if (!reply) {
    failure = ErrorText(error.get());
    return nullptr;
  }
  const gchar* path = nullptr;
  // "&o" lends the path from the reply, which lives to the end of this function; Transaction keeps
  // its own copy.
  g_variant_get(reply.get(), "(&o)", &path);
  auto transaction = std::make_unique<Transaction>(connection, context, path, onProgress);
  // Without this hint the daemon must not ask the user anything.
  const gchar* hints[] = {"interactive=true", nullptr};
  // The reply is not examined: a refused hint does not stop the transaction.
  Call(connection, path, kTransactionInterface, "SetHints", g_variant_new("(^as)", hints), error);
  return transaction;
}

// Turns a finished transaction into a result. A cancelled exit or one of the two error codes
// counts as the user's refusal, anything else but success as a failure. An exit of 2 without
// details, while "installing foo", gives "installing foo failed". An unset error code matches
// neither constant.
PackageInstallResult Outcome(const Transaction& transaction, const std::string& doing) {
  if (transaction.Exit() == kExitSuccess) return {PackageInstallOutcome::Installed, ""};
  const auto code = transaction.ErrorCode();
  if (transaction.Exit() == kExitCancelled || code == kErrorNotAuthorized ||
      code == kErrorTransactionCancelled) {
    return {PackageInstallOutcome::Declined, transaction.ErrorDetails()};
  }
  return {PackageInstallOutcome::Failed,
          transaction.ErrorDetails().empty() ? doing + " failed" : transaction.ErrorDetails()};
}

PackageInstallResult InstallThroughDaemon(GDBusConnection* connection, GMainContext* context,
                                          const std::string& package,
                                          const PackageInstaller::Progress& onProgress) {
  std::string failure;
  // An empty callback for the search, so the caller hears progress only from the installation.
  const PackageInstaller::Progress none;
  auto resolve = NewTransaction(connection, context, none, failure);
  if (!resolve) return {PackageInstallOutcome::Failed, failure};
  GErrorPtr error;
  const gchar* names[] = {package.c_str(), nullptr};
  // The filters are single bits joined by OR: 65536 + 262144 = 327680, the newest version for this
  // machine's architecture. "^as" reads `names` up to its null entry.
  if (!Call(connection, resolve->Path().c_str(), kTransactionInterface, "Resolve",
            g_variant_new("(t^as)", kFilterNewest | kFilterArch, names), error)) {
    return {PackageInstallOutcome::Failed, ErrorText(error.get())};
  }
  if (!resolve->WaitForFinished())
    return {PackageInstallOutcome::Failed, "the package service went away"};
  if (resolve->Exit() != kExitSuccess) return Outcome(*resolve, "finding " + package);
  // The search can succeed without anything to install; the text then depends on whether an
  // installed package turned up.
  if (resolve->AvailablePackages().empty()) {
    return {PackageInstallOutcome::Failed, resolve->SawInstalledPackage()
                                               ? package + " is installed already"
                                               : "no package named " + package + " was found"};
  }

  auto install = NewTransaction(connection, context, onProgress, failure);
  if (!install) return {PackageInstallOutcome::Failed, failure};
  // The pointers borrow the strings held by `resolve`, which must stay alive until the call below
  // has been made. The closing null marks the end for "^as".
  std::vector<const gchar*> ids;
  for (const std::string& id : resolve->AvailablePackages()) ids.push_back(id.c_str());
  ids.push_back(nullptr);
  // Unlike the search, this call may bring up an authorization dialog, so it carries the
  // interactive flag and no time limit; the default timeout could expire while the dialog is still
  // open.
  if (!Call(connection, install->Path().c_str(), kTransactionInterface, "InstallPackages",
            g_variant_new("(t^as)", kFlagOnlyTrusted, ids.data()), error,
            G_DBUS_CALL_FLAGS_ALLOW_INTERACTIVE_AUTHORIZATION, kNoTimeout)) {
    return {PackageInstallOutcome::Failed, ErrorText(error.get())};
  }
  if (!install->WaitForFinished())
    return {PackageInstallOutcome::Failed, "the package service went away"};
  return Outcome(*install, "installing " + package);
}

// The software centre's session interface; nullopt when the session bus offers none, so the
// system daemon is asked instead.
std::optional<PackageInstallResult> InstallThroughSession(const std::string& package) {
  BusConnection session(G_BUS_TYPE_SESSION);
  if (session.get() == nullptr || !NameReachable(session.get())) return std::nullopt;
  GErrorPtr error;
  const gchar* names[] = {package.c_str(), nullptr};
  GVariantPtr reply = Call(session.get(), kPackageKitPath, kModifyInterface, "InstallPackageNames",
                           g_variant_new("(^assa{sv})", names, "hide-finished", nullptr), error,
                           G_DBUS_CALL_FLAGS_ALLOW_INTERACTIVE_AUTHORIZATION, kNoTimeout);
  // Any reply counts as a finished installation; its contents are not read.
  if (reply) return PackageInstallResult{PackageInstallOutcome::Installed, ""};
  // Read before ErrorText below strips the name from the message.
  const std::string name = RemoteErrorName(error.get());
  // These errors mean that nobody offers the method, so the system daemon gets its turn. Every
  // other error is final, which spares a user who declined from being asked again.
  if (name == "org.freedesktop.DBus.Error.UnknownMethod" ||
      name == "org.freedesktop.DBus.Error.UnknownInterface" ||
      name == "org.freedesktop.DBus.Error.UnknownObject" ||
      name == "org.freedesktop.DBus.Error.ServiceUnknown") {
    return std::nullopt;
  }
  // Only the end of the name is compared, whatever interface it belongs to.
  const bool declined = name.ends_with(".Cancelled") || name.ends_with(".Forbidden");
  return PackageInstallResult{
      declined ? PackageInstallOutcome::Declined : PackageInstallOutcome::Failed,
      ErrorText(error.get())};
}

// This thread's own default context for the duration of an install, so that D-Bus signals are
// dispatched here and never on the UI thread's loop.
class ThreadContext {
 public:
  // The push affects the current thread only, so the object must be created and destroyed on the
  // same thread.
  ThreadContext() : context_(g_main_context_new()) { g_main_context_push_thread_default(context_); }
  ThreadContext(const ThreadContext&) = delete;
  ThreadContext& operator=(const ThreadContext&) = delete;
  ~ThreadContext() {
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }
  GMainContext* get() const { return context_; }

 private:
  GMainContext* context_;
};

}  // namespace

std::string PackageKitInstaller::OsReleaseText() {
  // The copy in /etc goes first; the one in /usr/lib is read only if that fails. With neither
  // readable the result is empty.
  for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
    gchar* contents = nullptr;
    if (g_file_get_contents(path, &contents, nullptr, nullptr)) {
      GCharPtr owned(contents);
      return owned.get();
    }
  }
  return {};
}

// Tries the session bus, then the system bus, closing each connection after its check. True says
// that the name can be reached, not that an installation would succeed.
bool PackageKitInstaller::Available() {
  for (const GBusType bus : {G_BUS_TYPE_SESSION, G_BUS_TYPE_SYSTEM}) {
    BusConnection connection(bus);
    if (connection.get() != nullptr && NameReachable(connection.get())) return true;
  }
  return false;
}

PackageInstallResult PackageKitInstaller::Install(const std::string& package,
                                                  const Progress& onProgress) {
  // Declared first so that the connections and subscriptions below attach to it, and so that it is
  // destroyed after them.
  ThreadContext context;
  // A decline or failure ends the installation here as well; only nullopt leads on to the daemon.
  // This route does not call onProgress.
  if (auto result = InstallThroughSession(package)) return *result;
  BusConnection system(G_BUS_TYPE_SYSTEM);
  if (system.get() == nullptr || !NameReachable(system.get())) {
    return {PackageInstallOutcome::Unavailable, "no package service (PackageKit) answers"};
  }
  return InstallThroughDaemon(system.get(), context.get(), package, onProgress);
}

}  // namespace arbora
