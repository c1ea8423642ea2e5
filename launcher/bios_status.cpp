/* bios_status.cpp - the BIOS state of the launcher model: whether the chosen
 * BIOS suits the chosen image, as the descriptor's verify callback says, and
 * the status line shown for it. The PLAY gate (rom_select.cpp) reads bios_ok.
 * Worked out again at initialisation and after every ROM choice. */
#include "launcher/launcher_types.h"

#include <string.h>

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
    } else if (m->bios_verify_ex) {
        answered = m->bios_verify_ex(bios, &check);
    } else {
        if (!bios[0]) {
            m->bios_ok = 1;
            copy_str(m->bios_status_text, sizeof m->bios_status_text, "Using OpenBIOS.");
        } else if (FILE *f = lm_open_regular(bios, nullptr)) {
            fclose(f);
            m->bios_ok = 1;
        } else {
            copy_str(m->bios_status_text, sizeof m->bios_status_text, "BIOS file not found.");
        }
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
