// The launcher descriptor's BIOS verify callback: whether the chosen image
// needs the disk-system BIOS and, for a disk image, whether the BIOS the
// launcher names (or the one --fds-bios gave this run) is the 8 KiB BIOS
// with the expected CRC-32. The verify data is the hand-off's copy of the
// host's BIOS location record.
#include "app/launcher_handoff.h"
#include "host/fds_bios.h"
#include "launcher/launcher_types.h"

#include <cstdio>
#include <cstring>

int rur_ui_bios_verify(void *data, const char *bios_path, const char *rom_path, LauncherBiosCheck *out)
{
    if (!out) return 0;
    memset(out, 0, sizeof *out);
    const rur_fds_bios_request *request = (const rur_fds_bios_request *)data;
    if (!request) return 0;
    if (request->expected_crc32 == 0 && !rur_fds_image_file(rom_path)) {
        out->ok = 1;
        out->not_required = 1;
        return 1;
    }
    rur_fds_bios_result result;
    if (request->command_line_path && *request->command_line_path) {
        if (bios_path && *bios_path && rur_fds_bios_check(bios_path, request->expected_crc32, 0, &result) != 0) {
            snprintf(out->text, sizeof out->text, "%s", result.message);
            return 1;
        }
        out->ok = rur_fds_bios_locate(request, 0, &result) == 0;
        snprintf(out->text, sizeof out->text, "%.136s (--fds-bios, this run)", result.message);
        return 1;
    }
    rur_fds_bios_request chosen = *request;
    chosen.settings_path = bios_path;
    out->ok = rur_fds_bios_locate(&chosen, 0, &result) == 0;
    snprintf(out->text, sizeof out->text, "%s", result.message);
    return 1;
}
