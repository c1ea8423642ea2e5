/* bios_check_consoles.cpp - the BIOS checks of the consoles without a
 * bios_verify callback: bios_verify_ex on the path alone, else a file that
 * opens, with OpenBIOS standing in for an empty path. */
#include "launcher/consoles/bios_check_consoles.h"

#include <cstdio>

int lm_bios_check_other(const LauncherModel *m, const char *path, LauncherBiosCheck *check)
{
    if (!m->bios_verify_ex) return -1;
    return m->bios_verify_ex(path, check) != 0;
}

void lm_bios_status_unchecked(LauncherModel *m)
{
    const char *bios = m->settings.Bios;
    if (!bios[0]) {
        m->bios_ok = 1;
        copy_str(m->bios_status_text, sizeof m->bios_status_text, "Using OpenBIOS.");
    } else if (FILE *f = lm_open_regular(bios, nullptr)) {
        fclose(f);
        m->bios_ok = 1;
    } else {
        copy_str(m->bios_status_text, sizeof m->bios_status_text, "BIOS file not found.");
    }
}
