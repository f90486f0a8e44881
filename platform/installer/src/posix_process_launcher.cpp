/*
 * Starts a program without arguments in a given folder and blocks until it has ended. False means
 * it could not be started; the child's exit status is not passed on.
 */
#include "arbora/installer_backend/posix_process_launcher.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

extern char** environ;

namespace arbora {

namespace {

// Frees the action list on every return path of RunAndWait.
class SpawnActions {
 public:
  SpawnActions() { posix_spawn_file_actions_init(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
  posix_spawn_file_actions_t* Get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

}  // namespace

bool PosixProcessLauncher::RunAndWait(const std::string& program,
                                      const std::string& workingFolder) {
  SpawnActions actions;
  // The child runs these in the order added: change folder, then close every descriptor from 3 up,
  // leaving standard input, output and error. A relative program path is looked up from the new
  // folder.
  if (posix_spawn_file_actions_addchdir_np(actions.Get(), workingFolder.c_str()) != 0 ||
      posix_spawn_file_actions_addclosefrom_np(actions.Get(), 3) != 0) {
    return false;
  }
  // argv needs writable characters, which a const string does not give.
  std::string programCopy = program;
  char* const argv[] = {programCopy.data(), nullptr};
  pid_t child = 0;
  if (posix_spawn(&child, program.c_str(), actions.Get(), nullptr, argv, environ) != 0) {
    return false;
  }
  int status = 0;
  // A signal can interrupt the wait, in which case it is resumed.
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return true;
}

}  // namespace arbora
