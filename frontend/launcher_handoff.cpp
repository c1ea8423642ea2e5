// Launcher hand-off entry point. Until the launcher window is part of the
// build, the hand-off answers "play" with the image the command line gave
// and leaves the settings as they are; the launcher's own rur_ui_launcher
// replaces this one at link time.
#include "frontend/window_services.h"

__attribute__((weak)) int rur_ui_launcher(RurSettings *, const char *, const rur_host_extras_table *,
                                          const char **, int, const rur_fds_bios_request *,
                                          const OstrelLauncherCModProvider *)
{
    return 0;
}
