// Stand-ins for the services of units this build leaves out (see
// standins.h). Each is weak, so a build that has the unit replaces it.
#include "host/standins.h"
#include "host/host_state.h"
#include "translated/views.h"

#include <cstdio>
#include <cstring>

#define W __attribute__((weak))

W int rur_sdl_prelaunch(const char **, const char *, int16_t *, const char **) { return 0; }
W int rur_sdl_error_box(const char *, const char *) { return 0; }
W int rur_sdl_display_usable(void) { return 1; }
W int rur_sdl_cheats_path(char *, size_t) { return 0; }
W void rur_sdl_present_out(const char *, int64_t) {}
W void rur_sdl_image_path(const char *) {}
W int rur_sdl_main(const char *, int)
{
    fprintf(stderr, "this program has no window yet; use a headless option such as --frames\n");
    return 1;
}
W void rur_sdl_option(const char *, const char *) {}
W void rur_sdl_toast(const char *, const char *) {}
