// PackageKitInstaller against a stand-in PackageKit (standin_packagekit.py) on private D-Bus
// buses: the real GDBus calls, signals and errors, with the service's side scripted.
#include "arbora/installer_backend/packagekit_installer.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "fakes/temp_folder.h"

namespace arbora {
namespace {

constexpr const char* kPackage = "libwebkit2gtk-4.1-0";
// Name, version, architecture and data, joined by semicolons as PackageKit writes its package ids;
// InstallPackages takes this form, while Resolve takes the bare name.
constexpr const char* kPackageId = "libwebkit2gtk-4.1-0;2.50.4-1;amd64;debian";
// PackageKit's filter bits "newest" and "arch", and the transaction flag "only trusted".
constexpr std::uint64_t kNewestArchFilter = (1ULL << 16U) | (1ULL << 18U);
constexpr std::uint64_t kOnlyTrusted = 1ULL << 1U;

// A child process with its standard output as lines; killed when the object goes.
class Child {
 public:
  explicit Child(const std::vector<std::string>& argv, const std::string& busAddress = "") {
    GSubprocessLauncher* launcher = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_STDOUT_PIPE);
    if (!busAddress.empty()) {
      g_subprocess_launcher_setenv(launcher, "DBUS_SESSION_BUS_ADDRESS", busAddress.c_str(), TRUE);
    }
    std::vector<const gchar*> args;
    for (const auto& arg : argv) args.push_back(arg.c_str());
    // The launcher finds the end of the arguments by this null; the other pointers refer into
    // argv, which outlives the call.
    args.push_back(nullptr);
    process_ = g_subprocess_launcher_spawnv(launcher, args.data(), nullptr);
    g_object_unref(launcher);
    if (process_ != nullptr) {
      lines_ = g_data_input_stream_new(g_subprocess_get_stdout_pipe(process_));
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    if (process_ == nullptr) return;
    g_subprocess_force_exit(process_);
    // Reaps the child, so that the process is gone before the object is.
    g_subprocess_wait(process_, nullptr, nullptr);
    g_object_unref(lines_);
    g_object_unref(process_);
  }
  std::string ReadLine() {
    if (lines_ == nullptr) return {};
    gchar* line = g_data_input_stream_read_line(lines_, nullptr, nullptr, nullptr);
    std::string text = line != nullptr ? line : "";
    g_free(line);
    return text;
  }

 private:
  GSubprocess* process_ = nullptr;
  GDataInputStream* lines_ = nullptr;
};

// A message bus of our own, as `dbus-daemon --session` makes it.
class PrivateBus {
 public:
  // With --nofork the daemon stays our direct child, so ~Child ends it. It prints its address to
  // descriptor 1, and daemon_ has to be declared before address_ because that line is read while
  // the members are being built.
  PrivateBus()
      : daemon_({"dbus-daemon", "--session", "--nofork", "--print-address=1"}),
        address_(daemon_.ReadLine()) {}
  const std::string& Address() const { return address_; }

 private:
  Child daemon_;
  std::string address_;
};

class StandIn {
 public:
  // Waits for the script's "ready" line, so that tests do not call a service that is still
  // starting. child_ is declared before ready_ since ready_ is read from it.
  StandIn(const PrivateBus& bus, const std::string& role, const std::string& scenario,
          const std::string& log)
      : child_({"/usr/bin/python3", STANDIN_PACKAGEKIT, "--role", role, "--scenario", scenario,
                "--log", log},
               bus.Address()),
        ready_(child_.ReadLine() == "ready") {}
  bool Ready() const { return ready_; }

 private:
  Child child_;
  bool ready_;
};

// One test's buses: a session bus and a system bus, each maybe with a stand-in on it; the
// process environment points GIO at them.
struct Rig {
  Rig(std::optional<std::string> sessionScenario, std::optional<std::string> systemScenario) {
    setenv("DBUS_SESSION_BUS_ADDRESS", session.Address().c_str(), 1);
    setenv("DBUS_SYSTEM_BUS_ADDRESS", system.Address().c_str(), 1);
    if (sessionScenario) {
      sessionStandIn.emplace(session, "session", *sessionScenario, SessionLog());
    }
    if (systemScenario) systemStandIn.emplace(system, "system", *systemScenario, SystemLog());
  }
  std::string SessionLog() const { return (temp.Path() / "session.log").string(); }
  std::string SystemLog() const { return (temp.Path() / "system.log").string(); }
  // A file that cannot be opened gives no lines, the same as an empty log.
  static std::vector<std::string> Lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  PackageInstallResult Install() {
    return installer.Install(kPackage, [this](int percent) { progress.push_back(percent); });
  }

  fakes::TempFolder temp;
  PrivateBus session;
  PrivateBus system;
  std::optional<StandIn> sessionStandIn;
  std::optional<StandIn> systemStandIn;
  PackageKitInstaller installer;
  std::vector<int> progress;
};

TEST(PackageKitInstallerTest, TheSystemDaemonResolvesThenInstallsInteractivelyWithProgress) {
  Rig rig(std::nullopt, "ok");
  ASSERT_TRUE(rig.systemStandIn->Ready());
  ASSERT_TRUE(rig.installer.Available());

  const PackageInstallResult result = rig.Install();

  EXPECT_EQ(result.outcome, PackageInstallOutcome::Installed) << result.detail;
  // Percentages the daemon does not know (101) are not passed on.
  EXPECT_EQ(rig.progress, (std::vector<int>{0, 25, 60, 100}));
  // With the filter as 65536 + 262144 = 327680, this reads ["Resolve", "/1_standin", 327680,
  // ["libwebkit2gtk-4.1-0"]].
  const std::string resolve = R"(["Resolve", "/1_standin", )" + std::to_string(kNewestArchFilter) +
                              R"(, [")" + kPackage + R"("]])";
  const std::string install = R"(["InstallPackages", "/2_standin", )" +
                              std::to_string(kOnlyTrusted) + R"(, [")" + kPackageId + R"("]])";
  // The exact order matters: each transaction gets its hints before its one action, and the
  // install uses a second transaction and the full id that the first one resolved.
  EXPECT_EQ(
      Rig::Lines(rig.SystemLog()),
      (std::vector<std::string>{R"(["CreateTransaction", "/1_standin"])",
                                R"(["SetHints", "/1_standin", ["interactive=true"]])", resolve,
                                R"(["CreateTransaction", "/2_standin"])",
                                R"(["SetHints", "/2_standin", ["interactive=true"]])", install}));
}

TEST(PackageKitInstallerTest, TheDaemonsRefusalsAndFailuresComeBackWithItsWords) {
  struct Case {
    const char* scenario;
    PackageInstallOutcome outcome;
    std::string detail;
    // False where the answer to Resolve already settles the outcome, so InstallPackages must not
    // be sent.
    bool installCalled;
  };
  const Case cases[] = {
      {"decline", PackageInstallOutcome::Declined, "Failed to obtain authentication.", true},
      {"fail", PackageInstallOutcome::Failed, "Cannot download packages whilst offline", true},
      {"unknown-package", PackageInstallOutcome::Failed,
       std::string("no package named ") + kPackage + " was found", false},
      {"already-installed", PackageInstallOutcome::Failed,
       std::string(kPackage) + " is installed already", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scenario);
    Rig rig(std::nullopt, c.scenario);
    ASSERT_TRUE(rig.systemStandIn->Ready());

    const PackageInstallResult result = rig.Install();

    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(result.detail, c.detail);
    bool installCalled = false;
    for (const auto& line : Rig::Lines(rig.SystemLog())) {
      installCalled = installCalled || line.starts_with(R"(["InstallPackages")");
    }
    EXPECT_EQ(installCalled, c.installCalled);
  }
}

TEST(PackageKitInstallerTest, ASoftwareCentreOnTheSessionBusIsAskedFirst) {
  struct Case {
    const char* scenario;
    PackageInstallOutcome outcome;
    std::string detail;
  };
  const Case cases[] = {
      {"ok", PackageInstallOutcome::Installed, ""},
      {"decline", PackageInstallOutcome::Declined, "The user cancelled the installation"},
      {"fail", PackageInstallOutcome::Failed, "The package could not be installed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scenario);
    // The system daemon would succeed, so falling through to it after a refusal or failure would
    // show up as Installed and as lines in its log.
    Rig rig(c.scenario, "ok");
    ASSERT_TRUE(rig.sessionStandIn->Ready());
    ASSERT_TRUE(rig.systemStandIn->Ready());

    const PackageInstallResult result = rig.Install();

    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(result.detail, c.detail);
    EXPECT_EQ(Rig::Lines(rig.SessionLog()),
              std::vector<std::string>{std::string(R"(["InstallPackageNames", [")") + kPackage +
                                       R"("], "hide-finished"])"});
    EXPECT_TRUE(Rig::Lines(rig.SystemLog()).empty()) << "the system daemon was asked as well";
  }
}

TEST(PackageKitInstallerTest, WithoutAnyServiceNothingIsAvailable) {
  Rig rig(std::nullopt, std::nullopt);

  EXPECT_FALSE(rig.installer.Available());
  // Both buses are running, so what is absent is the service and not the bus; that is reported
  // apart from Failed.
  EXPECT_EQ(rig.Install().outcome, PackageInstallOutcome::Unavailable);
}

// By hand only: installs a real package on this machine through the real packagekitd, which
// must answer on the system bus (tests/installer/packagekit/real_packagekitd.sh sets one up).
TEST(PackageKitInstallerTest, TheRealDaemonInstallsAPackage) {
  const char* package = std::getenv("ARBORA_REAL_PACKAGEKIT_PACKAGE");
  if (package == nullptr) GTEST_SKIP() << "ARBORA_REAL_PACKAGEKIT_PACKAGE names no package";
  PackageKitInstaller installer;
  ASSERT_TRUE(installer.Available());
  std::vector<int> progress;

  const PackageInstallResult result =
      installer.Install(package, [&progress](int percent) { progress.push_back(percent); });

  EXPECT_EQ(result.outcome, PackageInstallOutcome::Installed) << result.detail;
  EXPECT_FALSE(progress.empty());
  // The status text goes through grep -q, so the command's exit code is 0 when dpkg has the
  // package fully installed.
  const std::string query =
      std::string("dpkg-query -W -f='${Status}' ") + package + " | grep -q 'install ok installed'";
  EXPECT_EQ(std::system(query.c_str()), 0);
}

}  // namespace
}  // namespace arbora
