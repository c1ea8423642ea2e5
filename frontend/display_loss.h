// A display that goes away ends the window and the launcher as their close
// does, not as a crash: Xlib calls the handlers installed here when the X
// connection is lost (the server ended, the client was killed) or when the
// window is destroyed under the program (a BadWindow or BadDrawable
// request on one of its own windows or drawables), and they make the end's
// writes from the records the run keeps (the launcher's step, then the
// settings, then the battery and disk saves), say one line and exit with 1,
// without touching the display again. An X error on another client's
// window ends nothing, and a child forked from the program (the error
// box's) never makes the program's end.
#pragma once
#include <SDL.h>

// Installs the process-wide X error and IO error handlers, which act in
// this process only; before SDL opens the display, so that SDL's own
// handlers (and the ones it sets around requests that may fail) pass on to
// them what they do not expect.
void display_loss_install(void);
// The display of window gets the exit handler too (where libX11 has
// XSetIOErrorExitHandler), which ends the program after any IO error
// handler; nothing for a window on another video driver.
void display_loss_watch(SDL_Window *window);
// The step that writes the launcher's files and hands its settings back to
// the window's record, while the launcher runs; null when it ends.
void display_loss_step(void (*step)(void));
