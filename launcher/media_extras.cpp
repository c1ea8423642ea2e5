/* media_extras.cpp - the console media extras of the launcher model. The
 * ROM patch is applied in memory (patch_apply.cpp) and the image kept in a
 * cache file named by the SHA-1s of ROM and patch; every file that holds
 * the player's data (patched image, MSU-1 image, save RAM and its backup,
 * password record) is written whole through save_atomic, so a failure
 * leaves the previous file as it was. */
#include "launcher/media_extras.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "launcher/binds_layer.h"
#include "launcher/patch_apply.h"
#include "base/hash.h"
#include "base/save_atomic.h"

static int clampi(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

/* ---- Live in this build ------------------------------------------------------ */

void launcher_model_toggle_integer_scale(LauncherModel *m)
{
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

void launcher_model_set_hdpack_dir(LauncherModel *m, const char *path)
{
    if (m) copy_str(m->settings.HdPackDir, sizeof m->settings.HdPackDir, path);
}

/* ---- Zapper -------------------------------------------------------------------- */

/* The options live in the settings record in this build (bindings_in_settings);
 * other games keep them in the [zapper] section of their key-binding file. */
void launcher_model_toggle_zapper_mouse(LauncherModel *m)
{
    if (!m || !m->offers_zapper) return;
    m->zapper_mouse = !m->zapper_mouse;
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
    if (!data || !size) return 0;
    long long length = 0;
    FILE *f = lm_open_regular(path, &length);
    if (!f) return 0;
    if (length < 0 || length > LAUNCHER_FILE_MAX) {
        fclose(f);
        return 0;
    }
    uint8_t *buf = (uint8_t *)malloc(length ? (size_t)length : 1);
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
    return 1;
}

/* ".bak" copy of a file, trusted only when it reads back identical. */
static int backup_verified(const char *path, const uint8_t *data, size_t size)
{
    char bak[1100];
    if (snprintf(bak, sizeof bak, "%s.bak", path) >= (int)sizeof bak) return 0;
    if (!save_atomic(bak, data, size)) return 0;
    uint8_t *back = nullptr;
    size_t back_size = 0;
    if (!lm_read_whole_file(bak, &back, &back_size)) return 0;
    int same = back_size == size && (size == 0 || memcmp(back, data, size) == 0);
    free(back);
    return same;
}

/* Backs up the save file when it exists: 1 when there is none or the backup
 * verified, 0 when the save cannot be read or backed up. */
static int backup_save(const char *save)
{
    if (access(save, F_OK) != 0) return errno == ENOENT;
    uint8_t *old = nullptr;
    size_t old_size = 0;
    if (!lm_read_whole_file(save, &old, &old_size)) return 0;
    int ok = backup_verified(save, old, old_size);
    free(old);
    return ok;
}

/* ---- ROM patch -------------------------------------------------------------------- */

static void forget_prepared(LauncherModel *m)
{
    m->patched_rom_path[0] = 0;
    m->patched_rom_sha1[0] = 0;
}

void launcher_model_set_rom_patch(LauncherModel *m, const char *path)
{
    if (!m || !m->offers_rom_patch) return;
    copy_str(m->settings.RomPatchPath, sizeof m->settings.RomPatchPath, path);
    m->settings.RomPatchEnabled = m->settings.RomPatchPath[0] != 0;
    forget_prepared(m);
    m->rom_patch_status[0] = 0;
}

void launcher_model_clear_rom_patch(LauncherModel *m)
{
    if (!m) return;
    LauncherSettings *s = &m->settings;
    s->RomPatchEnabled = 0;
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
        m->settings.RomPatchEnabled = 0;
        copy_str(m->rom_patch_status, sizeof m->rom_patch_status, "Select a patch file first.");
    }
}

const char *lm_path_extension(const char *path)
{
    if (!path) return ".rom";
    const char *name = path;
    for (const char *p = path; *p; p++)
        if (*p == '/' || *p == '\\') name = p + 1;
    const char *dot = strrchr(name, '.');
    return dot && strlen(dot) < 13 ? dot : ".rom";
}

static int patch_fail(LauncherModel *m, const char *text)
{
    forget_prepared(m);
    copy_str(m->rom_patch_status, sizeof m->rom_patch_status, text);
    return 0;
}

int launcher_model_prepare_rom_patch(LauncherModel *m)
{
    if (!m) return 0;
    LauncherSettings *s = &m->settings;
    if (!m->offers_rom_patch || !s->RomPatchEnabled) {
        forget_prepared(m);
        copy_str(s->RomPatchSource, sizeof s->RomPatchSource, m->has_rom ? m->rom_path : "");
        s->RomPatchSha1[0] = s->RomPatchCrc32[0] = 0;
        return 1;
    }
    if (!m->has_rom || m->rom_status != LAUNCHER_ROM_VERIFIED || !m->rom_sha1_hex[0])
        return patch_fail(m, "The source ROM must verify before applying a patch.");
    if (!s->RomPatchPath[0] || !m->rom_patch_cache_dir || !m->rom_patch_cache_dir[0])
        return patch_fail(m, "Patch file or cache directory is unavailable.");
    uint8_t *rom = nullptr, *patch = nullptr, *image = nullptr;
    size_t rom_size = 0, patch_size = 0, image_size = 0;
    int ok = lm_read_whole_file(m->rom_path, &rom, &rom_size) &&
             lm_read_whole_file(s->RomPatchPath, &patch, &patch_size);
    if (!ok) {
        free(rom);
        free(patch);
        return patch_fail(m, "Could not read the source ROM or patch file.");
    }
    ok = rom_patch_apply(rom, rom_size, patch, patch_size, &image, &image_size);
    uint8_t digest[20];
    char patch_sha1[41], image_sha1[41];
    ostrelui_sha1_compute(patch, patch_size, digest);
    ostrelui_sha1_hex(digest, patch_sha1);
    free(rom);
    free(patch);
    if (!ok) return patch_fail(m, "Patch rejected: wrong source, invalid data, or checksum failure.");
    ostrelui_sha1_compute(image, image_size, digest);
    ostrelui_sha1_hex(digest, image_sha1);
    if (m->rom_patch_expected_sha1 && m->rom_patch_expected_sha1[0] &&
        strcmp(m->rom_patch_expected_sha1, image_sha1) != 0) {
        free(image);
        return patch_fail(m, "This executable was built for a different patch release.");
    }
    snprintf(s->RomPatchCrc32, sizeof s->RomPatchCrc32, "%08x", ostrelui_crc32_compute(image, image_size));

    const char *dir = m->rom_patch_cache_dir;
    size_t dir_len = strlen(dir);
    const char *sep = dir[dir_len - 1] == '/' || dir[dir_len - 1] == '\\' ? "" : "/";
    char cache[600];
    int n = snprintf(cache, sizeof cache, "%s%s%s-%s%s", dir, sep, m->rom_sha1_hex, patch_sha1,
                     lm_path_extension(m->rom_path));
    if (n < 0 || n >= 512) {
        free(image);
        return patch_fail(m, "The patched-ROM cache path is too long.");
    }
    /* save_atomic writes a temporary file beside the cache file and renames
     * it over any earlier one. */
    ok = save_atomic(cache, image, image_size);
    free(image);
    if (!ok) return patch_fail(m, "Could not write the patched-ROM cache.");
    copy_str(m->patched_rom_path, sizeof m->patched_rom_path, cache);
    copy_str(m->patched_rom_sha1, sizeof m->patched_rom_sha1, image_sha1);
    copy_str(s->RomPatchSource, sizeof s->RomPatchSource, m->rom_path);
    copy_str(s->RomPatchSha1, sizeof s->RomPatchSha1, image_sha1);
    copy_str(m->rom_patch_status, sizeof m->rom_patch_status, "Patch prepared and checksum-verified.");
    return 1;
}

/* ---- MSU-1 ------------------------------------------------------------------------- */

void launcher_model_toggle_msu1(LauncherModel *m)
{
    if (m && m->offers_msu1) m->settings.Msu1Enabled = !m->settings.Msu1Enabled;
}

void launcher_model_set_msu1_dir(LauncherModel *m, const char *path)
{
    if (m) copy_str(m->settings.Msu1Dir, sizeof m->settings.Msu1Dir, path);
}

int launcher_model_apply_msu1_patch(LauncherModel *m)
{
    if (!m || !m->msu1_patch_offer || !m->has_rom || !m->msu1_patch_path || !m->msu1_patch_path[0]) return 0;
    uint8_t *rom = nullptr, *patch = nullptr, *image = nullptr;
    size_t rom_size = 0, patch_size = 0, image_size = 0;
    int ok = lm_read_whole_file(m->rom_path, &rom, &rom_size) &&
             lm_read_whole_file(m->msu1_patch_path, &patch, &patch_size) &&
             ips_apply(rom, rom_size, patch, patch_size, &image, &image_size);
    free(rom);
    free(patch);
    if (!ok) {
        fprintf(stderr, "launcher: IPS patch failed (%s)\n", m->msu1_patch_path);
        return 0;
    }
    const char *path = m->rom_path;
    const char *name = path;
    for (const char *p = path; *p; p++)
        if (*p == '/' || *p == '\\') name = p + 1;
    const char *dot = strrchr(name, '.');
    const char *ext = dot ? dot : "";
    int stem = (int)((dot ? dot : name + strlen(name)) - name);
    char out[512];
    int n = snprintf(out, sizeof out, "%.*s%.*s.msu1%s", (int)(name - path), path, stem, name, ext);
    if (n < 0 || n >= (int)sizeof out || !save_atomic(out, image, image_size)) {
        fprintf(stderr, "launcher: cannot write %s\n", n >= 0 && n < (int)sizeof out ? out : path);
        free(image);
        return 0;
    }
    free(image);
    fprintf(stderr, "launcher: wrote MSU-1 patched ROM: %s\n", out);
    m->msu1_patch_declined = 1;
    launcher_model_set_rom(m, out);
    return 1;
}

void launcher_model_skip_msu1_patch(LauncherModel *m)
{
    if (!m || !m->msu1_patch_offer) return;
    m->msu1_patch_offer = 0;
    m->msu1_patch_declined = 1;
}

/* ---- Save RAM -------------------------------------------------------------------- */

int launcher_model_import_sram(LauncherModel *m, const char *path)
{
    if (!m || !m->save_ram_path || !m->save_ram_path[0] || !path || !path[0]) return 0;
    uint8_t *chosen = nullptr;
    size_t size = 0;
    if (!lm_read_whole_file(path, &chosen, &size)) return 0;
    int ok = backup_save(m->save_ram_path) && save_atomic(m->save_ram_path, chosen, size);
    free(chosen);
    return ok;
}

int launcher_model_clear_sram(LauncherModel *m)
{
    if (!m || !m->save_ram_path || !m->save_ram_path[0]) return 0;
    if (access(m->save_ram_path, F_OK) != 0) return 0;
    return backup_save(m->save_ram_path) && unlink(m->save_ram_path) == 0;
}

/* ---- Memory cards -------------------------------------------------------------- */

static int card_ok(int card) { return card == 0 || card == 1; }

void lm_inspect_memcard(LauncherModel *m, int card)
{
    if (!m || !card_ok(card)) return;
    m->memcard_inspected[card] = m->memcard_formatted[card] = 0;
    if (!m->memcard_inspect || !m->settings.MemcardPath[card][0]) return;
    LauncherMemcardInfo info;
    memset(&info, 0, sizeof info);
    if (!m->memcard_inspect(m->settings.MemcardPath[card], &info)) return;
    uint16_t mask = 0;
    for (int i = 0; i < 15; i++)
        if (info.used[i]) mask |= (uint16_t)(1u << i);
    m->memcard_block_mask[card] = mask;
    m->memcard_formatted[card] = info.formatted != 0;
    m->memcard_inspected[card] = 1;
}

void launcher_model_set_memcard_path(LauncherModel *m, int card, const char *path)
{
    if (!m || !card_ok(card)) return;
    copy_str(m->settings.MemcardPath[card], sizeof m->settings.MemcardPath[card], path);
    m->memcard_created[card] = 0;
    lm_inspect_memcard(m, card);
}

void launcher_model_toggle_memcard(LauncherModel *m, int card)
{
    if (m && card_ok(card)) m->settings.MemcardEnabled[card] = !m->settings.MemcardEnabled[card];
}

uint16_t launcher_model_memcard_blocks_used(LauncherModel *m, int card)
{
    if (!m || !card_ok(card)) return 0;
    if (m->memcard_inspected[card]) return m->memcard_block_mask[card];
    if (m->memcard_created[card] || m->memcard_inspect) return 0;
    if (m->profile && m->profile->memcard_probe) {
        uint16_t mask = 0;
        return m->profile->memcard_probe(m, card, &mask) ? mask : 0;
    }
    return 0; /* not known: launcher_model_memcard_usage_known says so */
}

/* ---- Multitap and stylus ---------------------------------------------------------- */

static int is_psx(const LauncherModel *m) { return m->profile && strcmp(m->profile->id, "psx") == 0; }

int launcher_model_multitap_available(const LauncherModel *m) { return m && is_psx(m) && m->players > 2; }

int launcher_model_multitap_enabled(const LauncherModel *m)
{
    return launcher_model_multitap_available(m) && m->settings.Multitap;
}

int launcher_model_visible_player_count(const LauncherModel *m)
{
    if (!m) return 1;
    int n = clampi(m->players, 1, 8);
    return is_psx(m) && n > 2 && !m->settings.Multitap ? 2 : n;
}

void launcher_model_toggle_multitap(LauncherModel *m)
{
    if (!launcher_model_multitap_available(m)) return;
    m->settings.Multitap = !m->settings.Multitap;
    int visible = launcher_model_visible_player_count(m);
    if (m->config_player >= visible) m->config_player = visible - 1;
}

int launcher_model_multitap_analog_available(const LauncherModel *m)
{
    return launcher_model_multitap_available(m) && (m->pad_mode_per_player || m->default_pad_mode != 2);
}

int launcher_model_multitap_analog_enabled(const LauncherModel *m)
{
    return launcher_model_multitap_analog_available(m) && m->settings.MultitapAnalog;
}

void launcher_model_toggle_multitap_analog(LauncherModel *m)
{
    if (launcher_model_multitap_analog_available(m)) m->settings.MultitapAnalog = !m->settings.MultitapAnalog;
}

int launcher_model_virtual_stylus_available(const LauncherModel *m) { return m && m->offers_virtual_stylus; }

int launcher_model_virtual_stylus_enabled(const LauncherModel *m)
{
    return launcher_model_virtual_stylus_available(m) && m->settings.Stylus >= 0;
}

void launcher_model_toggle_virtual_stylus(LauncherModel *m)
{
    if (launcher_model_virtual_stylus_available(m)) m->settings.Stylus = m->settings.Stylus < 0 ? 1 : -1;
}

/* ---- Transfer Paks ------------------------------------------------------------------ */

int launcher_model_tpak_ports(const LauncherModel *m)
{
    if (!m) return 0;
    int n = launcher_model_visible_player_count(m);
    if (!(m->profile && m->profile->has_pak_ports) && n > m->pak_count) n = m->pak_count;
    return clampi(n, 0, 4);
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

/* ---- Audio device ---------------------------------------------------------------------- */

void launcher_model_set_audio_device(LauncherModel *m, const char *name)
{
    if (m) copy_str(m->settings.AudioDevice, sizeof m->settings.AudioDevice, name);
}

const char *launcher_model_audio_device_label(const LauncherModel *m)
{
    return m && m->settings.AudioDevice[0] ? m->settings.AudioDevice : "(system default)";
}

/* ---- Solar sensor ------------------------------------------------------------------------ */

static void store_trimmed(char *dst, size_t capacity, const char *text)
{
    dst[0] = 0;
    if (!text) return;
    while (*text == ' ' || *text == '\t') text++;
    size_t n = strlen(text);
    while (n && (text[n - 1] == ' ' || text[n - 1] == '\t')) n--;
    if (n > capacity - 1) n = capacity - 1;
    memcpy(dst, text, n);
    dst[n] = 0;
}

void launcher_model_set_solar_zip(LauncherModel *m, const char *text)
{
    if (m && m->offers_solar) store_trimmed(m->settings.SolarPostalCode, sizeof m->settings.SolarPostalCode, text);
}

void launcher_model_set_solar_country(LauncherModel *m, const char *text)
{
    if (m && m->offers_solar) store_trimmed(m->settings.SolarCountry, sizeof m->settings.SolarCountry, text);
}

void launcher_model_set_solar_source(LauncherModel *m, int source)
{
    if (m && m->offers_solar) m->settings.SolarSource = source != 0;
}

void launcher_model_set_solar_manual_step(LauncherModel *m, int step)
{
    if (m && m->offers_solar) m->settings.SolarLevel = clampi(step, 0, 8);
}

void launcher_model_set_solar_full_sun(LauncherModel *m, int irradiance)
{
    if (m && m->offers_solar) m->settings.SolarIrradiance = clampi(irradiance, 300, 1200);
}

/* ---- Password record ---------------------------------------------------------------------- */

enum { PASSWORD_RECORD = 22, PASSWORD_SEED = 0x5A, PASSWORD_FACTOR = 31 };
static const char kPasswordMagic[8] = {'Q', 'Z', 'T', 'P', 'A', 'S', 'S', 0};

static uint8_t password_check(const uint8_t digits[12])
{
    unsigned v = PASSWORD_SEED ^ digits[0];
    for (int i = 1; i < 12; i++) v = ((v * PASSWORD_FACTOR) ^ digits[i]) & 0xFF;
    return (uint8_t)v;
}

static int record_offset(const LauncherModel *m) { return m->password_record_offset < 0 ? 0 : m->password_record_offset; }

void launcher_model_password_reload(LauncherModel *m)
{
    if (!m) return;
    m->password_text[0] = 0;
    if (m->password_record_path && m->password_record_path[0]) {
        FILE *f = lm_open_regular(m->password_record_path, nullptr);
        if (!f) return;
        uint8_t r[PASSWORD_RECORD];
        int ok = fseek(f, record_offset(m), SEEK_SET) == 0 && fread(r, 1, sizeof r, f) == sizeof r;
        fclose(f);
        if (!ok || memcmp(r, kPasswordMagic, 8) != 0 || r[8] != 1) return;
        for (int i = 0; i < 12; i++)
            if (r[9 + i] < 1 || r[9 + i] > 8) return;
        if (password_check(r + 9) != r[21]) return;
        const uint8_t *d = r + 9;
        snprintf(m->password_text, sizeof m->password_text, "%u%u%u%u-%u%u%u%u-%u%u%u%u", d[0], d[1], d[2], d[3],
                 d[4], d[5], d[6], d[7], d[8], d[9], d[10], d[11]);
    } else if (m->password_text_path && m->password_text_path[0]) {
        FILE *f = lm_open_regular(m->password_text_path, nullptr);
        if (!f) return;
        if (!fgets(m->password_text, sizeof m->password_text, f)) m->password_text[0] = 0;
        fclose(f);
        size_t n = strlen(m->password_text);
        while (n && (m->password_text[n - 1] == '\r' || m->password_text[n - 1] == '\n')) m->password_text[--n] = 0;
    }
}

void launcher_model_password_commit(LauncherModel *m, const char *text)
{
    if (!m || !text) return;
    if (m->password_record_path && m->password_record_path[0]) {
        uint8_t digits[12];
        int count = 0;
        for (const char *p = text; *p; p++) {
            if (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == '-') continue;
            if (*p < '1' || *p > '8' || count == 12) return;
            digits[count++] = (uint8_t)(*p - '0');
        }
        if (count != 12) return;
        /* The record goes into the existing file, which is rewritten whole. */
        uint8_t *file = nullptr;
        size_t size = 0;
        if (!lm_read_whole_file(m->password_record_path, &file, &size)) {
            if (access(m->password_record_path, F_OK) == 0) return;  /* there, but unreadable */
            size = 0;
        }
        size_t offset = (size_t)record_offset(m);
        size_t want = m->password_record_size < 1 ? 2048 : (size_t)m->password_record_size;
        if (want < offset + PASSWORD_RECORD) want = offset + PASSWORD_RECORD;
        if (size < want) {
            uint8_t *grown = (uint8_t *)realloc(file, want);
            if (!grown) {
                free(file);
                return;
            }
            memset(grown + size, 0, want - size);
            file = grown;
            size = want;
        }
        uint8_t *r = file + offset;
        memcpy(r, kPasswordMagic, 8);
        r[8] = 1;
        memcpy(r + 9, digits, 12);
        r[21] = password_check(digits);
        save_atomic(m->password_record_path, file, size);
        free(file);
    } else if (m->password_text_path && m->password_text_path[0]) {
        char line[256];
        int n = snprintf(line, sizeof line, "%s\n", text);
        if (n < 0 || n >= (int)sizeof line) return;
        save_atomic(m->password_text_path, line, (size_t)n);
    } else {
        return;
    }
    launcher_model_password_reload(m);
}
