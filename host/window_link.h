// The window a program may register with the host, and the headers of the
// services the host's files call (machine, mods, the disk-system host). The
// window program's entry registers the front end's window at start; the
// host calls it through `rur_host_window`, whose members answer as a program
// without a window (no window, no boxes, no toasts) until one is registered.
#pragma once
#include <cstdint>
#include <cstddef>
#include <cstdio>
#include "machine/cheats.h"
#include "machine/fds/fds.h"
#include "machine/hooks.h"
#include "machine/mod_api.h"
#include "machine/ramview.h"
#include "machine/state/state.h"
#include "machine/ppu/video.h"
#include "machine/ring.h"
#include "mods/mod_provider.h"
#include "mods/mod_runtime.h"

// Disk-side control, disk save, loader switches and BIOS location.
#include "host/disk_control.h"
#include "host/disk_hle.h"
#include "host/disk_save.h"
#include "host/fds_bios.h"

// Window front end: the window run and the pre-launch step, their options,
// error box, toast and cheats file path.
struct RurHostWindow {
    int (*prelaunch)(const char **image_path, const char *bios_path, int16_t *hle_choices, const char **settings_bios);
    int (*error_box)(const char *title, const char *text);
    // Fills buffer with the cheats file beside the settings; 0 without one.
    int (*cheats_path)(char *buffer, size_t size);
    void (*present_out)(const char *path, int64_t every);
    void (*image_path)(const char *path);
    int (*main)(const char *title, int scale);
    void (*option)(const char *name, const char *value);
    // Shows a short message in the window's toast.
    void (*toast)(const char *title, const char *body);
};
// The longest path the window keeps (its option paths, the image, the
// captures' name), in bytes; a longer one is refused, never cut.
enum { RUR_WINDOW_PATH_MAX = 1023 };
// What prelaunch returns when the launcher has no display to open on.
enum { RUR_PRELAUNCH_NO_DISPLAY = 4 };
extern RurHostWindow rur_host_window;
// Installs window's members; a null member keeps the no-window answer.
void rur_host_set_window(const RurHostWindow *window);

// HD pack preparation at game start (rur_hdpack_mod_prepare).
#include "mods/hdpack.h"
