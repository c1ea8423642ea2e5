// Stand-ins for the services of units this build leaves out (see
// standins.h). Each is weak, so a build that has the unit replaces it.
#include "host/standins.h"
#include "host/host_state.h"
#include "translated/views.h"

#include <cstdio>
#include <cstring>

#define W __attribute__((weak))

W bool add_disk_event(int64_t, const char *, const char *) { return false; }
W void disk_tick(int64_t) {}
W int host_disk_event_count(void) { return 0; }
W int host_disk_event_skip_before(int64_t) { return 0; }
W int rur_host_disk_frame(uint64_t, int64_t) { return 0; }
W bool fds_save_open(const char *, const char *, const char *, const uint8_t *, size_t, const rur_fds_options *)
{
    return true;
}
W void fds_save_powered_on(void) {}
W void fds_save_frame(int64_t) {}
W bool fds_save_flush(int) { return true; }
W int fds_save_written(void) { return 0; }
W int rur_fds_bios_locate(const rur_fds_bios_request *, int, rur_fds_bios_result *r)
{
    r->status = 1;
    return 1;
}
W bool nes_fds_hle_parse(const char *, int8_t *, const char **) { return true; }
W bool host_hle_setup(const int8_t *, const int8_t *, const int8_t *, int16_t, const char *, uint32_t) { return true; }
W bool rur_host_frame_unpaced(void) { return false; }
W const char *rur_host_hle_text(void) { return "HLE OFF"; }

W int rur_sdl_prelaunch(const char **, const char *, int16_t *, const char **) { return 0; }
W int rur_sdl_error_box(const char *, const char *) { return 0; }
W int rur_sdl_cheats_path(char *, size_t) { return 0; }
W void rur_sdl_present_out(const char *, int64_t) {}
W void rur_sdl_image_path(const char *) {}
W int rur_sdl_main(const char *, int)
{
    fprintf(stderr, "this program has no window yet; use a headless option such as --frames\n");
    return 1;
}
W void rur_sdl_option(const char *, const char *) {}
W void rur_host_window_replay_active(int) {}

W int nes_mod_runtime_initialize_c(const char *, const char *, const char *) { return 0; }
W const char *nes_mod_runtime_last_error_c(void) { return "mod packages are not available"; }
W const OstrelLauncherCModProvider *nes_mod_runtime_launcher_provider_c(void) { return nullptr; }
W int nes_mod_runtime_commit_c(const char *) { return 1; }
W int nes_mod_runtime_activate_plugins_c(void) { return 1; }
W int rur_hdpack_mod_prepare(void) { return 1; }
W int nes_mod_feature_selected(const char *, const char *) { return 0; }
W int nes_mod_register_activation_plugin(const char *, void (*)(void)) { return 0; }
W const uint32_t *rur_hdpack_mod_present(int *, int *) { return nullptr; }
W int rur_host_disk_selected(void) { return 0; }
