/* launcher_panels.cpp - the constant panel registry, its look-ups and the
 * panels' availability tests. */
#include "launcher_ui/launcher_panels.h"
#include "launcher/consoles/console_extras.h"
#include "launcher/consoles/controller_paks.h"

#include <cstring>

// Holds a constant table that maps each panel id to its page, its column, an optional availability
// test and its draw function. launcher_panel_find looks an id up by comparing strings along the
// table. launcher_panel_available treats a null test as always available. The avail_ tests read
// only the model, so their answers follow its state at each call.
bool avail_identity(const LauncherModel *m) { return m->offers_identity != 0; }

// Save kind 2 is enough on its own, kind 1 also needs a save RAM path, and a model with no profile
// never shows the save panel.
bool avail_save(const LauncherModel *m)
{
    if (!m->profile) return false;
    return m->profile->save_kind == 2 || (m->profile->save_kind == 1 && m->has_save_ram_path);
}

bool avail_tpak(const LauncherModel *m)
{
    // Only the exact value 1 of offers_transfer_pak counts. At most four ports are checked even
    // when the model reports more, and one enabled transfer pak on any checked port is enough.
    if (m->offers_transfer_pak != 1) return false;
    int ports = launcher_model_pak_ports(m);
    for (int i = 0; i < ports && i < 4; ++i)
        if (launcher_model_tpak_enabled(m, i)) return true;
    return false;
}

bool avail_input(const LauncherModel *m)
{
    return launcher_model_multitap_available(m) || launcher_model_multitap_analog_available(m) ||
           launcher_model_virtual_stylus_available(m);
}

bool avail_system(const LauncherModel *m) { return launcher_model_bios_applies(m) != 0; }

bool avail_solar(const LauncherModel *m) { return m->offers_solar != 0; }

// The order here is the order launcher_panels_all hands out. Entries with a null test are always
// available.
static const LauncherPanel kPanelRegistry[LAUNCHER_PANEL_COUNT] = {
    {"game", LAUNCHER_VIEW_DASHBOARD, 0, nullptr, panel_game_draw},
    {"controller", LAUNCHER_VIEW_DASHBOARD, 1, nullptr, panel_controller_draw},
    {"identity", LAUNCHER_VIEW_DASHBOARD, 1, avail_identity, panel_identity_draw},
    {"save", LAUNCHER_VIEW_DASHBOARD, 2, avail_save, panel_save_draw},
    {"tpak", LAUNCHER_VIEW_DASHBOARD, 1, avail_tpak, panel_tpak_draw},
    {"video", LAUNCHER_VIEW_SETTINGS, 0, nullptr, panel_video_draw},
    {"audio", LAUNCHER_VIEW_SETTINGS, 1, nullptr, panel_audio_draw},
    {"input", LAUNCHER_VIEW_SETTINGS, 1, avail_input, panel_input_draw},
    {"system", LAUNCHER_VIEW_SETTINGS, 1, avail_system, panel_system_draw},
    {"solar", LAUNCHER_VIEW_SETTINGS, 1, avail_solar, panel_solar_draw},
    {"hotkeys", LAUNCHER_VIEW_SETTINGS, 2, nullptr, panel_hotkeys_draw},
    {"controller_config", LAUNCHER_VIEW_CONTROLLER, 2, nullptr, panel_controller_config_draw},
};

const LauncherPanel *launcher_panels_all(void) { return kPanelRegistry; }

const LauncherPanel *launcher_panel_find(const char *id)
{
    // A null id finds nothing and never reaches strcmp.
    if (!id) return nullptr;
    for (const LauncherPanel &p : kPanelRegistry)
        if (!strcmp(p.id, id)) return &p;
    return nullptr;
}

bool launcher_panel_available(const LauncherPanel *p, const LauncherModel *m)
{
    if (!p) return false;
    return !p->available || p->available(m);
}
