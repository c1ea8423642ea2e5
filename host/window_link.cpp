// The window the host calls (see window_link.h): the no-window answers it
// starts with, and the registration that replaces them.
#include "host/window_link.h"

#include <cstdio>

static int no_prelaunch(const char **, const char *, int16_t *, const char **) { return 0; }
static int no_error_box(const char *, const char *) { return 0; }
static int no_cheats_path(char *, size_t) { return 0; }
static void no_present_out(const char *, int64_t) {}
static void no_image_path(const char *) {}
// Prints a hint and returns 1, so a run that asks for the window before one is registered ends
// with a nonzero result.
static int no_main(const char *, int)
{
    fprintf(stderr, "this program has no window yet; use a headless option such as --frames\n");
    return 1;
}
static void no_option(const char *, const char *) {}
static void no_toast(const char *, const char *) {}

// The initialisers follow the member order of RurHostWindow (prelaunch, error_box, cheats_path,
// present_out, image_path, main, option, toast), so reordering either one pairs answers with the
// wrong members.
RurHostWindow rur_host_window = {no_prelaunch,  no_error_box, no_cheats_path, no_present_out,
                                 no_image_path, no_main,      no_option,      no_toast};

// Each non-null member replaces the current one, so two registrations merge and a later null never
// removes an earlier answer; window itself is dereferenced and must not be null.
void rur_host_set_window(const RurHostWindow *window)
{
    const RurHostWindow &w = *window;
    RurHostWindow &h = rur_host_window;
    if (w.prelaunch) h.prelaunch = w.prelaunch;
    if (w.error_box) h.error_box = w.error_box;
    if (w.cheats_path) h.cheats_path = w.cheats_path;
    if (w.present_out) h.present_out = w.present_out;
    if (w.image_path) h.image_path = w.image_path;
    if (w.main) h.main = w.main;
    if (w.option) h.option = w.option;
    if (w.toast) h.toast = w.toast;
}
