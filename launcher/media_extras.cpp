/* media_extras.cpp - the media extras of the launcher model that this game
 * offers: integer scaling, side cropping, the HD-pack folder, the Zapper
 * switches, and the ROM patch. The patch is applied in memory
 * (patch_apply.cpp) and the image kept in a cache file named by the SHA-1s
 * of ROM and patch, written whole through own_write_file so a failure leaves
 * the previous file as it was. */
#include "launcher/media_extras.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/binds_layer.h"
#include "launcher/patch_apply.h"
#include "base/hash.h"
#include "base/text.h"
#include "base/own_write.h"

/* ---- Live in this build ------------------------------------------------------ */

void launcher_model_toggle_integer_scale(LauncherModel *m)
{
    // Flips IntegerScale only when the model exists and the game offers integer scaling; otherwise
    // nothing changes. The crop and HD-pack toggles below follow the same rule with their own
    // offers.
    if (m && m->offers_integer_scale) m->settings.IntegerScale = !m->settings.IntegerScale;
}

void launcher_model_toggle_crop_sides(LauncherModel *m)
{
    if (m && m->offers_crop_sides) m->settings.CropSides = !m->settings.CropSides;
}

void launcher_model_toggle_hdpack(LauncherModel *m)
{
    if (m && m->offers_hdpack_toggle) m->settings.HdPackEnabled = !m->settings.HdPackEnabled;
}

// copy_path reports whether the path fit. When it did not, the message gives the limit as the
// field size minus the byte kept for the terminator.
void launcher_model_set_hdpack_dir(LauncherModel *m, const char *path)
{
    // A folder the setting cannot hold whole is refused, never cut.
    if (m && !copy_path(m->settings.HdPackDir, sizeof m->settings.HdPackDir, path))
        fprintf(stderr, "the HD pack folder %s is longer than the %zu bytes a pack folder may be; not taken\n",
                text_shown(path).c_str(), sizeof m->settings.HdPackDir - 1);
}

/* ---- Zapper -------------------------------------------------------------------- */

/* The options live in the settings record in this build (bindings_in_settings);
 * other games keep them in the [zapper] section of their key-binding file. */
void launcher_model_toggle_zapper_mouse(LauncherModel *m)
{
    // A null model, or a game without the Zapper offer, leaves both the flag and its stored option
    // alone.
    if (!m || !m->offers_zapper) return;
    m->zapper_mouse = !m->zapper_mouse;
    // The settings record stores the option as 1 for on and -1 for off, not 1 and 0. The other
    // branch passes both current flags, so the binding file always gets the pair together.
    if (m->bindings_in_settings) m->settings.Zapper.Mouse = m->zapper_mouse ? 1 : -1;
    else launcher_binds_set_zapper(m->zapper_mouse, m->zapper_crosshair);
}

void launcher_model_toggle_zapper_crosshair(LauncherModel *m)
{
    if (!m || !m->offers_zapper) return;
    m->zapper_crosshair = !m->zapper_crosshair;
    if (m->bindings_in_settings) m->settings.Zapper.Crosshair = m->zapper_crosshair ? 1 : -1;
    else launcher_binds_set_zapper(m->zapper_mouse, m->zapper_crosshair);
}

/* ---- Files ------------------------------------------------------------------------ */

int lm_read_whole_file(const char *path, uint8_t **data, size_t *size)
{
    // Both out-pointers are required. They are written only at the end, so on every failure the
    // caller's values stay as they were.
    if (!data || !size) return 0;
    long long length = 0;
    // The length comes from the open itself. The check against LAUNCHER_FILE_MAX (128 << 20, that
    // is 134217728 bytes) caps the allocation before any read.
    FILE *f = lm_open_regular(path, &length);
    if (!f) return 0;
    if (length < 0 || length > LAUNCHER_FILE_MAX) {
        fclose(f);
        return 0;
    }
    // A zero-length file still gets a one-byte buffer, so a null result from malloc(0) is not
    // taken for a failure. For example, length 0 gives malloc(1), a read of 0 bytes, and got == 0.
    uint8_t *buf = (uint8_t *)malloc(length ? (size_t)length : 1);
    // A short count means the file shrank. The fgetc probe on the next line must then hit EOF, so
    // one extra byte means the file grew.
    size_t got = buf ? fread(buf, 1, (size_t)length, f) : 0;
    /* A file that grew or shrank while read is refused. */
    int ok = buf && got == (size_t)length && fgetc(f) == EOF && !ferror(f);
    fclose(f);
    if (!ok) {
        free(buf);
        return 0;
    }
    *data = buf;
    *size = (size_t)length;
    // On success the caller owns buf and must free() it.
    return 1;
}

/* ---- ROM patch -------------------------------------------------------------------- */

static void forget_prepared(LauncherModel *m)
{
    // Emptying both strings marks that no patched image is prepared. Set, clear, toggle and every
    // failed prepare call this, so a stale cache path is not kept.
    m->patched_rom_path[0] = 0;
    m->patched_rom_sha1[0] = 0;
}

void launcher_model_set_rom_patch(LauncherModel *m, const char *path)
{
    if (!m || !m->offers_rom_patch) return;
    // When the path does not fit, RomPatchEnabled and any prepared image stay as they were; only
    // the status text changes.
    if (!copy_path(m->settings.RomPatchPath, sizeof m->settings.RomPatchPath, path)) {
        snprintf(m->rom_patch_status, sizeof m->rom_patch_status,
                 "That file's path is longer than the %zu bytes a path may be here. Move the file to a shorter path.",
                 sizeof m->settings.RomPatchPath - 1);
        return;
    }
    // An empty path turns the patch off, and any non-empty path turns it on.
    m->settings.RomPatchEnabled = m->settings.RomPatchPath[0] != 0;
    forget_prepared(m);
    m->rom_patch_status[0] = 0;
}

void launcher_model_clear_rom_patch(LauncherModel *m)
{
    if (!m) return;
    LauncherSettings *s = &m->settings;
    s->RomPatchEnabled = 0;
    // The chained assignment writes 0 into the first byte of all four strings.
    s->RomPatchPath[0] = s->RomPatchSource[0] = s->RomPatchSha1[0] = s->RomPatchCrc32[0] = 0;
    forget_prepared(m);
    m->rom_patch_status[0] = 0;
}

void launcher_model_toggle_rom_patch(LauncherModel *m)
{
    if (!m || !m->offers_rom_patch) return;
    if (m->settings.RomPatchPath[0]) {
        m->settings.RomPatchEnabled = !m->settings.RomPatchEnabled;
        forget_prepared(m);
    } else {
        // Without a chosen path the patch stays off, and the status asks for a file.
        m->settings.RomPatchEnabled = 0;
        copy_str(m->rom_patch_status, sizeof m->rom_patch_status, "Select a patch file first.");
    }
}

const char *lm_path_extension(const char *path)
{
    if (!path) return ".rom";
    // Only the last path component is searched for a dot. So "a.b/rom" gives ".rom" and not
    // ".b/rom".
    const char *name = path;
    for (const char *p = path; *p; p++)
        if (*p == '/' || *p == '\\') name = p + 1;
    const char *dot = strrchr(name, '.');
    // No dot, or a suffix of 13 or more characters counting the dot, falls back to ".rom". For
    // example, "game.nes" gives ".nes", while ".abcdefghijklm" (14 characters) gives ".rom".
    return dot && strlen(dot) < 13 ? dot : ".rom";
}

static int patch_fail(LauncherModel *m, const char *text)
{
    // Drops the prepared image, sets the status and returns 0, so each failure in prepare reads as
    // one return statement.
    forget_prepared(m);
    copy_str(m->rom_patch_status, sizeof m->rom_patch_status, text);
    return 0;
}

int launcher_model_prepare_rom_patch(LauncherModel *m)
{
    if (!m) return 0;
    LauncherSettings *s = &m->settings;
    // A patch that is off or not offered counts as success. RomPatchSource records the plain ROM
    // path (empty without a ROM), and the hash fields are cleared.
    if (!m->offers_rom_patch || !s->RomPatchEnabled) {
        forget_prepared(m);
        copy_str(s->RomPatchSource, sizeof s->RomPatchSource, m->has_rom ? m->rom_path : "");
        s->RomPatchSha1[0] = s->RomPatchCrc32[0] = 0;
        return 1;
    }
    // The ROM must be verified and have a SHA-1, because that hash forms the first half of the
    // cache file name.
    if (!m->has_rom || m->rom_status != LAUNCHER_ROM_VERIFIED || !m->rom_sha1_hex[0])
        return patch_fail(m, "The source ROM must verify before applying a patch.");
    if (!s->RomPatchPath[0] || !m->rom_patch_cache_dir || !m->rom_patch_cache_dir[0])
        return patch_fail(m, "Patch file or cache directory is unavailable.");
    uint8_t *rom = nullptr, *patch = nullptr, *image = nullptr;
    size_t rom_size = 0, patch_size = 0, image_size = 0;
    // The && skips reading the patch when the ROM read fails. Both pointers start as nullptr, so
    // freeing both is correct in every case.
    int ok =
        lm_read_whole_file(m->rom_path, &rom, &rom_size) && lm_read_whole_file(s->RomPatchPath, &patch, &patch_size);
    if (!ok) {
        free(rom);
        free(patch);
        return patch_fail(m, "Could not read the source ROM or patch file.");
    }
    ok = rom_patch_apply(rom, rom_size, patch, patch_size, &image, &image_size);
    uint8_t digest[20];
    char patch_sha1[41], image_sha1[41];
    // The patch hash is taken before the patch buffer is freed. It is used only in the cache file
    // name.
    ostrelui_sha1_compute(patch, patch_size, digest);
    ostrelui_sha1_hex(digest, patch_sha1);
    free(rom);
    free(patch);
    if (!ok) return patch_fail(m, "Patch rejected: wrong source, invalid data, or checksum failure.");
    ostrelui_sha1_compute(image, image_size, digest);
    ostrelui_sha1_hex(digest, image_sha1);
    // A null or empty expected hash skips this check. Otherwise the image's hex SHA-1 must equal
    // it exactly.
    if (m->rom_patch_expected_sha1 && m->rom_patch_expected_sha1[0] &&
        strcmp(m->rom_patch_expected_sha1, image_sha1) != 0) {
        free(image);
        return patch_fail(m, "This executable was built for a different patch release.");
    }
    // Written as eight hex digits, so 0x1a2b becomes "00001a2b". This happens before the cache
    // write, so a later failure leaves this field set.
    snprintf(s->RomPatchCrc32, sizeof s->RomPatchCrc32, "%08x", ostrelui_crc32_compute(image, image_size));

    const char *dir = m->rom_patch_cache_dir;
    size_t dir_len = strlen(dir);
    // The check at 164 guarantees dir_len is at least 1, so the last byte is in range. A separator
    // is added only when missing: "cache" becomes "cache/", and "cache/" stays as it is.
    const char *sep = dir[dir_len - 1] == '/' || dir[dir_len - 1] == '\\' ? "" : "/";
    char cache[600];
    // The name is <rom sha1>-<patch sha1><extension>: two 40-character hashes, a dash and, say,
    // ".nes", which is 85 characters after the folder.
    int n = snprintf(cache, sizeof cache, "%s%s%s-%s%s", dir, sep, m->rom_sha1_hex, patch_sha1,
                     lm_path_extension(m->rom_path));
    // The 512 limit is below the 600-byte buffer, so this test also catches any output snprintf
    // had to truncate.
    if (n < 0 || n >= 512) {
        free(image);
        return patch_fail(m, "The patched-ROM cache path is too long.");
    }
    /* A temporary file beside the cache file, renamed over any earlier one
     * where the program's rule lets it land. */
    ok = own_write_file(cache, OWN_WRITE_FILE, image, image_size, nullptr, 0);
    free(image);
    if (!ok) return patch_fail(m, "Could not write the patched-ROM cache.");
    // The prepared path, the hashes and the source are recorded only after the cache write
    // succeeded.
    copy_str(m->patched_rom_path, sizeof m->patched_rom_path, cache);
    copy_str(m->patched_rom_sha1, sizeof m->patched_rom_sha1, image_sha1);
    copy_str(s->RomPatchSource, sizeof s->RomPatchSource, m->rom_path);
    copy_str(s->RomPatchSha1, sizeof s->RomPatchSha1, image_sha1);
    copy_str(m->rom_patch_status, sizeof m->rom_patch_status, "Patch prepared and checksum-verified.");
    return 1;
}
