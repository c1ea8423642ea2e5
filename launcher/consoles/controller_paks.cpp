/* controller_paks.cpp - the controller paks of the launcher model: the
 * controller rows that carry one, each row's pak (a Game Boy ROM and its
 * save) as the descriptor's inspector reads it, and the Transfer Pak
 * choices of the controller cards. */
#include "launcher/consoles/controller_paks.h"

#include <algorithm>
#include <cstring>

#include "launcher/consoles/console_extras.h"

/* Controller rows (or slots to inspect) that carry a pak. */
static int pak_rows(const LauncherModel *m)
{
    int n = std::clamp(m->players, 1, 8);
    if (m->profile && strcmp(m->profile->id, "psx") == 0 && n > 2 && !m->settings.Multitap) n = 2;
    if (!(m->profile && m->profile->has_pak_ports) && n > m->pak_count) n = m->pak_count;
    return n;
}

int launcher_model_pak_ports(const LauncherModel *m) { return m ? std::clamp(pak_rows(m), 0, 4) : 0; }

/* The pak of each row that carries one, as its inspector reads it. */
void lm_inspect_pak_slots(LauncherModel *m)
{
    LauncherSettings *s = &m->settings;
    int slots = pak_rows(m);
    for (int i = 0; i < slots && i < 4; i++) {
        memset(&m->pak_slots[i], 0, sizeof m->pak_slots[i]);
        m->pak_slot_ok[i] = 0;
        if (m->pak_inspect && s->PakRomPath[i][0]) {
            if (m->pak_inspect(s->PakRomPath[i], s->PakSavePath[i][0] ? s->PakSavePath[i] : nullptr, &m->pak_slots[i],
                               0))
                m->pak_slot_ok[i] = 1;
            else memset(&m->pak_slots[i], 0, sizeof m->pak_slots[i]);
        }
    }
}

int launcher_model_tpak_ports(const LauncherModel *m)
{
    if (!m) return 0;
    int n = launcher_model_visible_player_count(m);
    if (!(m->profile && m->profile->has_pak_ports) && n > m->pak_count) n = m->pak_count;
    return std::clamp(n, 0, 4);
}

static void inspect_pak(LauncherModel *m, int port)
{
    memset(&m->pak_slots[port], 0, sizeof m->pak_slots[port]);
    m->pak_slot_ok[port] = 0;
    const char *rom = m->settings.PakRomPath[port], *save = m->settings.PakSavePath[port];
    if (m->pak_inspect && rom[0] && m->pak_inspect(rom, save[0] ? save : nullptr, &m->pak_slots[port], 0))
        m->pak_slot_ok[port] = 1;
}

static int port_ok(const LauncherModel *m, int port) { return m && port >= 0 && port < launcher_model_tpak_ports(m); }

void launcher_model_set_tpak_rom(LauncherModel *m, int port, const char *path)
{
    if (!port_ok(m, port)) return;
    copy_str(m->settings.PakRomPath[port], sizeof m->settings.PakRomPath[port], path);
    if (m->settings.PakRomPath[port][0]) m->settings.PakEnabled[port] = 1;
    inspect_pak(m, port);
}

void launcher_model_set_tpak_save(LauncherModel *m, int port, const char *path)
{
    if (!port_ok(m, port)) return;
    copy_str(m->settings.PakSavePath[port], sizeof m->settings.PakSavePath[port], path);
    inspect_pak(m, port);
}

void launcher_model_clear_tpak(LauncherModel *m, int port)
{
    if (!port_ok(m, port)) return;
    m->settings.PakRomPath[port][0] = m->settings.PakSavePath[port][0] = 0;
    m->settings.PakEnabled[port] = 0;
    memset(&m->pak_slots[port], 0, sizeof m->pak_slots[port]);
    m->pak_slot_ok[port] = 0;
}

int launcher_model_tpak_enabled(const LauncherModel *m, int port)
{
    if (!m || port < 0 || port > 3) return 0;
    int v = m->settings.PakEnabled[port];
    return v == 1 || (v == 0 && m->settings.PakRomPath[port][0]);
}

void launcher_model_toggle_tpak(LauncherModel *m, int port)
{
    if (port_ok(m, port)) m->settings.PakEnabled[port] = launcher_model_tpak_enabled(m, port) ? -1 : 1;
}
