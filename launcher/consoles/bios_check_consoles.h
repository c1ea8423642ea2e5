/* bios_check_consoles.h - the BIOS checks of the consoles whose descriptor
 * gives no bios_verify callback: the second verify form (bios_verify_ex,
 * the path only) and, without either callback, the plain file check with
 * OpenBIOS for an empty path. The BIOS state (bios_status.cpp) calls them. */
#pragma once

#include "launcher/launcher_types.h"

/* Fills check through bios_verify_ex: 1 answered, 0 not, -1 when the
 * descriptor has no bios_verify_ex. */
int lm_bios_check_other(const LauncherModel *m, const char *path, LauncherBiosCheck *check);
/* The BIOS state without any verify callback (the state already cleared):
 * an empty path is OpenBIOS, else the file must open. */
void lm_bios_status_unchecked(LauncherModel *m);
