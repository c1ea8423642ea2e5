// Where the window's places are, for the rule of where an output may be
// written (host/output_rule.h): the settings file the window uses, the
// image it runs (the launcher may have chosen another), its BIOS, pad
// script, cheats file and HD pack, on top of the start-up's own answers
// for the data folder's entries, the state folder and the catalogue.
// Told before the window reads its settings file, and again when it starts;
// where the settings file lies once it is read.
#include "frontend/window.h"
#include "frontend/config_ini.h"
#include "base/user_file.h"
#include "host/startup.h"
#include "mods/mod_runtime.h"

#include <cstdio>

void rur_sdl_settings_file(const UserFileOrigin *file)
{
    host_output_settings_file(file && file->path[0] ? file->path : nullptr);
}

static int the_settings_file(char *b, size_t n)
{
    const RurWindow &W = rur_window;
    return snprintf(b, n, "%s", W.config_path[0] ? W.config_path : rur_settings_default_path()) < (int)n;
}
// --mods-root as the window took it, else the data folder's.
static int the_mod_catalogue(char *b, size_t n)
{
    const RurWindow &W = rur_window;
    HostOutputWhere data = host_startup_place(HOST_OUTPUT_DATA_CATALOGUE);
    return W.mods_root[0] ? snprintf(b, n, "%s", W.mods_root) < (int)n : data && data(b, n);
}
static int the_pack_in_use(char *b, size_t n)
{
    const ZazIreHdPackInfo *pack = nes_mod_hd_pack();
    if (pack && pack->directory) return snprintf(b, n, "%s", pack->directory) < (int)n;
    const RurSettings &s = rur_window.settings;
    return s.hd_pack_enabled && snprintf(b, n, "%s", s.hd_pack_dir) < (int)n;
}
// The image the window runs; before it starts, the start-up's (the
// launcher may choose it yet).
static int the_image(char *b, size_t n)
{
    HostOutputWhere start = host_startup_place(HOST_OUTPUT_IMAGE);
    if (!rur_window.image_path[0]) return start && start(b, n);
    return snprintf(b, n, "%s", rur_window.image_path) < (int)n;
}
static int the_bios(char *b, size_t n) { return snprintf(b, n, "%s", rur_window.settings.fds_bios) < (int)n; }
static int the_pad_script(char *b, size_t n) { return snprintf(b, n, "%s", rur_window.vpad_path) < (int)n; }

void rur_sdl_places_register(void)
{
    // The window's answer where it has one of its own, else the start-up's.
    static constexpr struct {
        HostOutputPlace place;
        HostOutputWhere where;
    } PLACES[] = {
        {HOST_OUTPUT_SETTINGS_FILE, the_settings_file},
        {HOST_OUTPUT_DEFAULT_SETTINGS, nullptr},
        {HOST_OUTPUT_STATE_FOLDER, nullptr},
        {HOST_OUTPUT_MOD_CATALOGUE, the_mod_catalogue},
        {HOST_OUTPUT_HD_PACK, the_pack_in_use},
        {HOST_OUTPUT_IMAGE, the_image},
        {HOST_OUTPUT_BIOS, the_bios},
        {HOST_OUTPUT_PAD_SCRIPT, the_pad_script},
        {HOST_OUTPUT_CHEATS, rur_sdl_cheats_path},
        {HOST_OUTPUT_DATA_CATALOGUE, nullptr},
        {HOST_OUTPUT_DATA_SAVES, nullptr},
    };
    static_assert(host_output_places_told(PLACES), "the window tells every place, in their order");
    for (const auto &p : PLACES) host_output_place(p.place, p.where ? p.where : host_startup_place(p.place));
    host_output_places_known(1);
}
