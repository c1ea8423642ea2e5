/* setup_jobs.cpp - the setup files and the BIOS switch as every console
 * reaches them: the chosen ROM, discs and BIOS told to the host (or
 * written beside the game, consoles/setup_jobs_consoles.cpp), a BIOS
 * switch kept, and whether a chosen disc can go into network play. The
 * first-run setup flow and its jobs are in consoles/setup_jobs_consoles.cpp. */
#include "launcher/setup_jobs.h"

#include "launcher/consoles/disc_set.h"
#include "launcher/consoles/setup_jobs_consoles.h"

/* ---- Setup files ---------------------------------------------------------------- */

void lm_persist_setup_sidecars(LauncherModel *m)
{
    if (!m) return;
    const char *rom = m->has_rom ? m->rom_path : "";
    const char *bios = m->bios_applies ? m->settings.Bios : "";
    const char *discs[8] = {nullptr};
    int count = m->disc_count < 8 ? m->disc_count : 8;
    for (int i = 0; i < count; i++) discs[i] = launcher_model_disc_path(m, i);
    if (!m->host_keeps_media_paths) lm_write_setup_sidecars(m, rom, bios, discs, count);
    if (count >= 2 && m->sidecar_hook2) m->sidecar_hook2(m->sidecar_hook_data, discs, count, bios);
    else if (m->sidecar_hook) m->sidecar_hook(m->sidecar_hook_data, rom, bios);
}

void lm_bios_drop_revert(LauncherModel *m)
{
    if (!m->bios_revert_armed) return;
    m->bios_revert_armed = 0;
    m->bios_revert_path[0] = 0;
    lm_persist_setup_sidecars(m);
}

void lm_bios_kick_generate(LauncherModel *m)
{
    if (!m || m->job_running) return;
    if (!m->first_run_setup) {
        lm_bios_drop_revert(m);
        return;
    }
    lm_setup_bios_generate(m);
}

int launcher_model_netplay_disc_ok(const LauncherModel *m)
{
    if (!m || !m->netplay_enabled) return 0;
    if (!m->profile || !m->profile->disc_based) return 1;
    return lm_disc_netplay_ready(m);
}
