// Services of units this build leaves out: the window front end (the mod
// runtime's and the HD pack's own functions come from mods/, the disk-system
// host's from the host/disk_*.h and host/fds_bios.h headers included below).
// The headless host calls them by these names; the weak definitions in
// standins.cpp answer as a build without them must (no window), and a build
// that has a unit replaces its stand-ins at link time.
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

// Window front end.
int rur_sdl_prelaunch(const char **image_path, const char *bios_path, int16_t *hle_choices,
                      const char **settings_bios);
int rur_sdl_error_box(const char *title, const char *text);
// What rur_sdl_prelaunch returns when the launcher has no display to open on.
enum { RUR_PRELAUNCH_NO_DISPLAY = 4 };
// 1 when the window run has a display (or SDL_VIDEODRIVER names a driver);
// otherwise says so once on standard error and gives 0.
int rur_sdl_display_usable(void);
int rur_sdl_cheats_path(char *buffer, size_t size);
void rur_sdl_present_out(const char *path, int64_t every);
void rur_sdl_image_path(const char *path);
int rur_sdl_main(const char *title, int scale);
void rur_sdl_option(const char *name, const char *value);
// Shows a short message in the window's toast (a no-op without a window).
void rur_sdl_toast(const char *title, const char *body);

// HD pack preparation at game start (rur_hdpack_mod_prepare).
#include "mods/hdpack.h"
