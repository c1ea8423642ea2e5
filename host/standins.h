// Services of units this build leaves out: the window front end, disk-side
// control and disk saves, the disk-system BIOS lookup, the mod runtime and
// the HD pack. The headless host calls them by these names; the weak
// definitions in standins.cpp answer as a build without them must (no
// window, no disk control, no mods), and a build that has a unit replaces
// its stand-ins at link time.
#pragma once
#include <cstdint>
#include <cstddef>
#include <cstdio>
#include "machine/cheats.h"
#include "machine/fds.h"
#include "machine/hooks.h"
#include "machine/mod_api.h"
#include "machine/ramview.h"
#include "machine/state.h"
#include "machine/video.h"
#include "machine/ring.h"


// Disk-side control, disk save, loader switches and BIOS location.
bool add_disk_event(int64_t frame, const char *action, const char *argument);
void disk_tick(int64_t frame);
int host_disk_event_count(void);
int host_disk_event_skip_before(int64_t frame);
int rur_host_disk_frame(uint64_t ms, int64_t frame);
bool fds_save_open(const char *save_path, const char *import_path, const char *export_path,
                   const uint8_t *image, size_t image_size, const rur_fds_options *options);
void fds_save_powered_on(void);
void fds_save_frame(int64_t frame);
bool fds_save_flush(int reason);
int fds_save_written(void);            // disk saves written this run
struct rur_fds_bios_request {
    const char *command_line_path;
    const char *settings_path;
    const char *build_path;
    uint32_t expected_crc32;
    uint32_t reserved;
};
struct rur_fds_bios_result {
    int32_t status;
    char path[1024];
    const char *source;
    uint64_t size;
    uint32_t crc32;
    uint32_t expected_crc32;
    uint32_t expected_size;
    uint8_t *data;
    char message[160];
};
int rur_fds_bios_locate(const rur_fds_bios_request *request, int keep, rur_fds_bios_result *result);
bool nes_fds_hle_parse(const char *text, int8_t *pair, const char **error);
bool host_hle_setup(const int8_t *build, const int8_t *env, const int8_t *command_line, int16_t user,
                    const char *bios_path, uint32_t bios_crc32);
bool rur_host_frame_unpaced(void);
const char *rur_host_hle_text(void);

// Window front end.
int rur_sdl_prelaunch(const char **image_path, const char *bios_path, int16_t *hle_choices,
                      const char **settings_bios);
int rur_sdl_error_box(const char *title, const char *text);
int rur_sdl_cheats_path(char *buffer, size_t size);
void rur_sdl_present_out(const char *path, int64_t every);
void rur_sdl_image_path(const char *path);
int rur_sdl_main(const char *title, int scale);
void rur_sdl_option(const char *name, const char *value);
void rur_host_window_replay_active(int active);

// Mod runtime and HD pack.
int nes_mod_runtime_initialize_c(const char *root, const char *game_id, const char *target_crc32);
const char *nes_mod_runtime_last_error_c(void);
const struct OstrelLauncherCModProvider *nes_mod_runtime_launcher_provider_c(void);
int nes_mod_runtime_commit_c(const char *image_path);
int nes_mod_runtime_activate_plugins_c(void);
int rur_hdpack_mod_prepare(void);
