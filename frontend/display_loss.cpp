// The end of a window run whose display went away. Xlib ends a client whose
// connection broke with exit(1) from its default handler, and one that made
// a request on a window another client destroyed (xdotool windowclose) with
// the same from its default error handler: the settings, the launcher's
// files and the battery save were lost with the session. The handlers here
// make the end's writes instead, from state the run keeps in its records
// (the window's settings record, the launcher's model through its step,
// the machine's battery RAM through host_main_end_saves), never through SDL
// or X, then say one line and exit with 1 (an end the user did not ask
// for). Errors SDL expects are caught by the handlers it sets around the
// requests that may fail, and never reach these.
#include "frontend/display_loss.h"
#include "frontend/window.h"
#include "host/diagnostics.h"
#include "host/host_main.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <initializer_list>
#include <unistd.h>

static XErrorHandler s_error_before;   // the handler in place at install (Xlib's default)
static void (*s_step)(void);
static volatile int s_ended;
// The displays that have the exit handler (the launcher's and the game
// window's are one connection while SDL is kept between them), with the
// first error number of their GLX extension (0 without one).
struct Watched {
    Display *display;
    int glx_errors;
};
static Watched s_watched[4];
// GLX's errors on a drawable that is gone, after the extension's first.
enum { GLX_BAD_DRAWABLE = 2, GLX_BAD_CURRENT_WINDOW = 5, GLX_BAD_CURRENT_DRAWABLE = 11, GLX_BAD_WINDOW = 12 };

void display_loss_step(void (*step)(void)) { s_step = step; }

// The end's writes, once: the launcher's files and its settings handed back
// when it runs, the settings file, the battery and disk saves and the exit
// dump (a file that could not be written is named by its writer); then the
// line.
static void end_writes(Display *display, const char *how)
{
    if (s_ended) return;
    s_ended = 1;
    if (s_step) s_step();
    rur_sdl_save_settings_at_end();
    host_main_end_saves();
    const char *name = display ? DisplayString(display) : nullptr;
    fprintf(stderr, "the display %s went away (%s); the run ended as at a close\n", name && *name ? name : "", how);
}

// Ends the program with 1, as the window found no display; nothing waits
// on threads or destructors that may still use SDL.
[[noreturn]] static void end_exit(void)
{
    rur_diagnostics_exit(1);
    fflush(stdout);
    fflush(stderr);
    _exit(1);
}

static int io_lost(Display *display)
{
    end_writes(display, "the X connection was lost");
#ifdef NES_X11_EXIT_HANDLER
    // Xlib goes on to the display's exit handler: ours on a watched
    // display, which exits as end_exit does.
    for (const Watched &watched : s_watched)
        if (watched.display && watched.display == display) return 0;
#endif
    end_exit();
}

#ifdef NES_X11_EXIT_HANDLER
static void exit_lost(Display *display, void *)
{
    end_writes(display, "the X connection was lost");
    end_exit();
}
#endif

static int x_error(Display *display, XErrorEvent *error)
{
    // A request on a window or drawable that is gone: another client
    // destroyed the program's window (the swap of its OpenGL picture says
    // so in GLX's errors).
    bool gone = error->error_code == BadWindow || error->error_code == BadDrawable;
    for (const Watched &watched : s_watched)
        if (watched.display == display && watched.glx_errors)
            for (int glx : {GLX_BAD_DRAWABLE, GLX_BAD_CURRENT_WINDOW, GLX_BAD_CURRENT_DRAWABLE, GLX_BAD_WINDOW})
                gone = gone || error->error_code == watched.glx_errors + glx;
    if (gone) {
        end_writes(display, "its window was destroyed");
        end_exit();
    }
    return s_error_before ? s_error_before(display, error) : 0;
}

void display_loss_install(void)
{
    s_error_before = XSetErrorHandler(x_error);
    XSetIOErrorHandler(io_lost);
}

void display_loss_watch(SDL_Window *window)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    Display *display = info.info.x11.display;
    for (Watched &watched : s_watched)
        if (!watched.display || watched.display == display) {
            int opcode = 0, event = 0, errors = 0;
            if (!watched.display && XQueryExtension(display, "GLX", &opcode, &event, &errors))
                watched.glx_errors = errors;
#ifdef NES_X11_EXIT_HANDLER
            XSetIOErrorExitHandler(display, exit_lost, nullptr);
#endif
            watched.display = display;
            return;
        }
}
