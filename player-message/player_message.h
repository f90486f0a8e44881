/* A message for the player in a window, from programs that cannot count on loading GTK (the
 * floor check that runs before the game's libraries, the statically linked single-file starter):
 * through the message programs desktops carry. */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

/* Shows `text` under `title` with zenity, kdialog or xmessage, whichever this desktop has, and
 * waits until the player closes it; 0 when none could show it (or there is no display). */
int ShowWithMessageProgram(const char* title, const char* text);

#ifdef __cplusplus
}
#endif
