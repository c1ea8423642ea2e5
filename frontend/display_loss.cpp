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
//
// Only the loss of what is the program's own is such an end: a window or
// drawable of its connection (an X id from the range the server gave it)
// that a request found gone, or the connection itself. A request on another
// client's window fails when that window went first (the source of a drag
// that closed mid-drag, a clipboard requestor gone before the answer): that
// error, as any other that takes nothing of the program's, is said once and
// the run goes on. The handlers act only in the process that installed
// them: a child forked without a new program (the error box's, and the one
// SDL's own box forks in turn) inherits them, and there they end that child
// alone, as Xlib's own handlers would, without the program's end or its exit
// handlers.
#include "frontend/display_loss.h"
#include "frontend/window.h"
#include "host/diagnostics.h"
#include "host/host_main.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <initializer_list>
#include <unistd.h>

// The connection's resource range (resource_base, resource_mask), which
// only Xlib's own header shows; it comes last, for its min and max macros.
#include <X11/Xlibint.h>
#undef min
#undef max

static void (*s_step)(void);
static volatile int s_ended;
static pid_t s_process;             // the process that installed the handlers
static volatile int s_error_said;   // an X error that ended nothing was said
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

// Whether the handler runs in a process other than the one that installed
// it: a child forked without a new program.
static bool foreign_process(void) { return getpid() != s_process; }

// Ends such a child alone, as Xlib's own handlers end a client, with one
// line and 1, but by _exit: the program's exit handlers (the exit dump, the
// diagnostics' record) belong to the program, not to its child.
[[noreturn]] static void foreign_end(Display *display, const char *how)
{
    const char *name = display ? DisplayString(display) : nullptr;
    fprintf(stderr, "a child process (%ld) of the program ended: %s on the display %s\n", (long)getpid(), how,
            name && *name ? name : "");
    fflush(stderr);
    _exit(1);
}

static int io_lost(Display *display)
{
    if (foreign_process()) foreign_end(display, "the X connection was lost");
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
    if (foreign_process()) foreign_end(display, "the X connection was lost");
    end_writes(display, "the X connection was lost");
    end_exit();
}
#endif

// Whether the error says that a window or drawable of the program is gone:
// a core request found one of its own ids no longer there (another client
// destroyed the window), or a GLX request its drawable (the swap of its
// OpenGL picture; GLX requests name only the program's own drawables).
static bool own_drawable_gone(Display *display, const XErrorEvent *error)
{
    if (error->error_code == BadWindow || error->error_code == BadDrawable)
        return (error->resourceid & ~display->resource_mask) == display->resource_base;
    for (const Watched &watched : s_watched)
        if (watched.display == display && watched.glx_errors)
            for (int glx : {GLX_BAD_DRAWABLE, GLX_BAD_CURRENT_WINDOW, GLX_BAD_CURRENT_DRAWABLE, GLX_BAD_WINDOW})
                if (error->error_code == watched.glx_errors + glx) return true;
    return false;
}

static int x_error(Display *display, XErrorEvent *error)
{
    bool foreign = foreign_process();
    if (!foreign && own_drawable_gone(display, error)) {
        end_writes(display, "its window was destroyed");
        end_exit();
    }
    if (!foreign && s_error_said) return 0;
    char text[160] = "";
    XGetErrorText(display, error->error_code, text, sizeof text);
    if (foreign) {
        char how[240];
        snprintf(how, sizeof how, "X error %s in request %d", text, error->request_code);
        foreign_end(display, how);
    }
    // Nothing of the program's is gone: said, and the run goes on.
    fprintf(stderr,
            "the X server refused a request (%s, request %d, resource 0x%lx); nothing of the program's is gone "
            "and the run goes on (later X errors are not said)\n",
            text, error->request_code, (unsigned long)error->resourceid);
    s_error_said = 1;
    return 0;
}

void display_loss_install(void)
{
    s_process = getpid();
    XSetErrorHandler(x_error);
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
