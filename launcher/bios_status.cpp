/* bios_status.cpp - the BIOS state of the launcher model: whether the chosen
 * BIOS suits the chosen image, as the descriptor's verify callback says, and
 * the status line shown for it; taking a BIOS the picker chose (a refused
 * pick keeps the old path), the switch confirmation and the PLAY prompt.
 * The PLAY gate (rom_select.cpp) reads bios_ok. Worked out again at
 * initialisation, after every ROM choice and after every BIOS change. The
 * checks without a bios_verify callback are in consoles/bios_check_consoles.cpp. */
#include "launcher/consoles/bios_check_consoles.h"
#include "launcher/launcher_types.h"
#include "launcher/setup_jobs.h"

#include <limits.h>
#include <cstdlib>
#include <cstring>

void launcher_model_refresh_bios_status(LauncherModel *m)
{
    if (!m) return;
    m->bios_ok = m->bios_known = m->bios_needs_build = 0;
    m->bios_status_text[0] = 0;
    m->bios_not_required = m->bios_unusable = 0;
    if (!m->bios_applies) {
        m->bios_ok = 1;
        return;
    }
    const char *bios = m->settings.Bios;
    LauncherBiosCheck check;
    memset(&check, 0, sizeof check);
    int answered;
    if (m->bios_verify) {
        answered = m->bios_verify(m->bios_verify_data, bios, m->has_rom ? m->rom_path : "", &check);
    } else if ((answered = lm_bios_check_other(m, bios, &check)) < 0) {
        lm_bios_status_unchecked(m);
        return;
    }
    if (!answered) {
        copy_str(m->bios_status_text, sizeof m->bios_status_text, "BIOS verification failed.");
        return;
    }
    check.text[sizeof check.text - 1] = 0;
    m->bios_not_required = check.not_required != 0;
    m->bios_ok = check.not_required || check.ok;
    m->bios_known = check.known != 0;
    if (bios[0]) m->bios_needs_build = check.must_be_built_in != 0;
    copy_str(m->bios_status_text, sizeof m->bios_status_text, check.text);
    if (!bios[0] && !check.text[0] && m->bios_ok && !(m->bios_name && m->bios_name[0]))
        copy_str(m->bios_status_text, sizeof m->bios_status_text, "Using OpenBIOS.");
}

int launcher_model_bios_applies(const LauncherModel *m) { return m && m->bios_applies && !m->bios_not_required; }

int launcher_model_bios_missing(const LauncherModel *m) { return launcher_model_bios_applies(m) && !m->bios_ok; }

/* The real form of a path when it resolves, else the path as given; 0 with
 * out unchanged when it does not fit whole. */
static int resolve_path(const char *path, char out[512])
{
    char real[PATH_MAX];
    return copy_path(out, 512, path && path[0] && realpath(path, real) ? real : path);
}

/* A BIOS path refused for its length: said, and nothing changed. */
static void path_too_long(LauncherModel *m)
{
    snprintf(m->bios_status_text, sizeof m->bios_status_text,
             "That file's path is longer than the %zu bytes a path may be here. Move the file to a shorter path.",
             sizeof m->settings.Bios - 1);
    m->bios_unusable = 1;
}

static void drop_pending(LauncherModel *m)
{
    m->bios_switch_prompt = 0;
    m->bios_pending_path[0] = 0;
    m->bios_revert_armed = 0;
    m->bios_revert_path[0] = 0;
}

void launcher_model_set_bios_path(LauncherModel *m, const char *path)
{
    if (!m) return;
    if (!resolve_path(path, m->settings.Bios)) return path_too_long(m);
    drop_pending(m);
    launcher_model_refresh_bios_status(m);
    lm_persist_setup_sidecars(m);
}

void launcher_model_request_bios_path(LauncherModel *m, const char *path)
{
    if (!m) return;
    char pick[512];
    if (!resolve_path(path, pick)) return path_too_long(m);
    if (strcmp(pick, m->settings.Bios) == 0) return; /* the same path, or empty when none is chosen */
    if (!pick[0]) {
        launcher_model_set_bios_path(m, "");
        return;
    }
    LauncherBiosCheck check;
    memset(&check, 0, sizeof check);
    int answered;
    if (m->bios_verify) {
        answered = m->bios_verify(m->bios_verify_data, pick, m->has_rom ? m->rom_path : "", &check);
    } else if ((answered = lm_bios_check_other(m, pick, &check)) < 0) {
        launcher_model_set_bios_path(m, pick); /* nothing to verify with */
        return;
    }
    if (!answered) {
        memset(&check, 0, sizeof check);
        check.must_be_built_in = 1;
        copy_str(check.text, sizeof check.text, "BIOS verification failed.");
    }
    check.text[sizeof check.text - 1] = 0;
    if (!check.ok && !check.must_be_built_in) {
        copy_str(m->bios_status_text, sizeof m->bios_status_text,
                 check.text[0] ? check.text : "That file is not a usable BIOS.");
        m->bios_unusable = 1;
        return;
    }
    if (check.must_be_built_in) {
        copy_str(m->bios_pending_path, sizeof m->bios_pending_path, pick);
        const char *text = check.text[0] ? check.text
                                         : "This retail BIOS is not compiled into the current build. Generate & "
                                           "rebuild to add it (or Use OpenBIOS).";
        copy_str(m->bios_status_text, sizeof m->bios_status_text, text);
        if (m->setup_modal_open) {
            if (!m->bios_revert_armed) {
                copy_str(m->bios_revert_path, sizeof m->bios_revert_path, m->settings.Bios);
                m->bios_revert_armed = 1;
            }
            copy_str(m->settings.Bios, sizeof m->settings.Bios, m->bios_pending_path);
            char kept[256];
            copy_str(kept, sizeof kept, m->bios_status_text);
            launcher_model_refresh_bios_status(m);
            if (!m->bios_status_text[0]) copy_str(m->bios_status_text, sizeof m->bios_status_text, kept);
        } else {
            m->bios_switch_prompt = 1;
        }
        return;
    }
    launcher_model_set_bios_path(m, pick);
}

int launcher_model_bios_blocks_play(const LauncherModel *m)
{
    if (!m || !m->bios_applies || m->job_running || !m->has_rom) return 0;
    if (strcmp(m->rom_size_text, "--") == 0) return 0;
    if (m->profile && m->profile->disc_based && (m->disc_identity.state == 0 || m->disc_identity.state == 3)) return 0;
    if (!m->settings.Bios[0]) return 0;
    int named = m->bios_name && m->bios_name[0];
    if (named || m->bios_needs_build) return named ? m->bios_needs_build : 1;
    return !m->bios_ok;
}

void launcher_model_bios_play_prompt(LauncherModel *m)
{
    if (m) m->bios_play_prompt = 1;
}

void launcher_model_bios_play_cancel(LauncherModel *m)
{
    if (m) m->bios_play_prompt = 0;
}

void launcher_model_bios_play_use_openbios(LauncherModel *m)
{
    if (!m) return;
    m->bios_play_prompt = 0;
    launcher_model_request_bios_path(m, "");
}

void launcher_model_bios_confirm_accept(LauncherModel *m)
{
    if (!m || m->job_running) return;
    m->bios_switch_prompt = 0;
    copy_str(m->bios_revert_path, sizeof m->bios_revert_path, m->settings.Bios);
    copy_str(m->settings.Bios, sizeof m->settings.Bios, m->bios_pending_path);
    m->bios_revert_armed = 1;
    launcher_model_refresh_bios_status(m);
    /* In first-run setup this builds the chosen BIOS in; outside it the
     * switch is kept: the revert is dropped and the setup files saved. */
    lm_bios_kick_generate(m);
}

void launcher_model_bios_confirm_cancel(LauncherModel *m)
{
    if (!m) return;
    m->bios_switch_prompt = 0;
    m->bios_pending_path[0] = 0;
    if (m->setup_reopen) {
        m->setup_reopen = 0;
        m->setup_modal_open = 1;
    }
    launcher_model_refresh_bios_status(m);
}
