#include "player_message.h"

#include <errno.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

/* Runs a message program; false when it is not installed or could not show itself. */
static int ShowWith(char* const argv[]) {
  const pid_t child = fork();
  if (child < 0) return 0;
  if (child == 0) {
    execvp(argv[0], argv);
    _exit(127);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return 0;
  }
  /* 127: not installed; 255 or a signal: it could not open a window. */
  return WIFEXITED(status) && WEXITSTATUS(status) != 127 && WEXITSTATUS(status) != 255;
}

int ShowWithMessageProgram(const char* title, const char* text) {
  if (getenv("DISPLAY") == NULL && getenv("WAYLAND_DISPLAY") == NULL) return 0;
  char* zenity[] = {"zenity",      "--error", "--title",   (char*)title,
                    "--no-markup", "--text",  (char*)text, NULL};
  char* kdialog[] = {"kdialog", "--title", (char*)title, "--error", (char*)text, NULL};
  char* xmessage[] = {"xmessage", "-center", "-title", (char*)title, (char*)text, NULL};
  return ShowWith(zenity) || ShowWith(kdialog) || ShowWith(xmessage);
}
