/* console_extras.cpp - the other consoles' extras of the launcher model:
 * MSU-1 with its patch, save-RAM import and clearing, the multitap and the
 * virtual stylus, the audio device, the solar sensor and the password
 * record. Every file that holds the player's data (MSU-1 image, save RAM
 * and its backup, password record) is written whole through own_write_file,
 * so a failure leaves the previous file as it was. */
#include "launcher/consoles/console_extras.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "launcher/media_extras.h"
#include "launcher/patch_apply.h"
#include "base/own_write.h"
#include "base/text.h"

/* ---- MSU-1 ------------------------------------------------------------------------- */

void launcher_model_toggle_msu1(LauncherModel *m)
{
    // Toggles only when the descriptor offers MSU-1; a null model is ignored.
    if (m && m->offers_msu1) m->settings.Msu1Enabled = !m->settings.Msu1Enabled;
}

void launcher_model_set_msu1_dir(LauncherModel *m, const char *path)
{
    if (m) copy_str(m->settings.Msu1Dir, sizeof m->settings.Msu1Dir, path);
}

int launcher_model_apply_msu1_patch(LauncherModel *m)
{
    // Needs a pending offer, a loaded game image and a non-empty patch path; otherwise returns 0
    // and touches no file.
    if (!m || !m->msu1_patch_offer || !m->has_rom || !m->msu1_patch_path || !m->msu1_patch_path[0]) return 0;
    uint8_t *rom = nullptr, *patch = nullptr, *image = nullptr;
    size_t rom_size = 0, patch_size = 0, image_size = 0;
    // ips_apply runs only when both reads succeed; both input buffers are freed on every path,
    // free(nullptr) being a no-op when a read failed.
    int ok = lm_read_whole_file(m->rom_path, &rom, &rom_size) &&
             lm_read_whole_file(m->msu1_patch_path, &patch, &patch_size) &&
             ips_apply(rom, rom_size, patch, patch_size, &image, &image_size);
    free(rom);
    free(patch);
    if (!ok) {
        fprintf(stderr, "launcher: IPS patch failed (%s)\n", m->msu1_patch_path);
        return 0;
    }
    // The output sits beside the game image as directory, stem, ".msu1", extension: "/g/Game.sfc"
    // becomes "/g/Game.msu1.sfc", and "/g/Game" becomes "/g/Game.msu1".
    const char *path = m->rom_path;
    const char *name = path;
    // Both separators count, so the name is found in either path style.
    for (const char *p = path; *p; p++)
        if (*p == '/' || *p == '\\') name = p + 1;
    // Taken from the file name only, so a dot in a directory name is never read as the extension.
    const char *dot = strrchr(name, '.');
    const char *ext = dot ? dot : "";
    int stem = (int)((dot ? dot : name + strlen(name)) - name);
    char out[512];
    int n = snprintf(out, sizeof out, "%.*s%.*s.msu1%s", (int)(name - path), path, stem, name, ext);
    char error[1200];
    // Pre-filled for the too-long case, where own_write_file is not reached; own_write_file also
    // receives the buffer for its own message.
    snprintf(error, sizeof error, "cannot write %s: the name is too long", path);
    if (n < 0 || n >= (int)sizeof out || !own_write_file(out, OWN_WRITE_FILE, image, image_size, error, sizeof error)) {
        fprintf(stderr, "launcher: %s\n", error);
        free(image);
        return 0;
    }
    free(image);
    fprintf(stderr, "launcher: wrote MSU-1 patched ROM: %s\n", out);
    // The offer is marked declined before set_rom switches the model to the patched file.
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

/* ".bak" copy of a file, trusted only when it reads back identical. */
static int backup_verified(const char *path, const uint8_t *data, size_t size)
{
    char bak[1100];
    // A path that would be cut short fails rather than writing the ".bak" under another name.
    if (snprintf(bak, sizeof bak, "%s.bak", path) >= (int)sizeof bak) return 0;
    if (!own_write_file(bak, OWN_WRITE_FILE, data, size, nullptr, 0)) return 0;
    uint8_t *back = nullptr;
    size_t back_size = 0;
    if (!lm_read_whole_file(bak, &back, &back_size)) return 0;
    // Two empty contents count as identical without calling memcmp on possibly null buffers.
    int same = back_size == size && (size == 0 || memcmp(back, data, size) == 0);
    free(back);
    return same;
}

/* Backs up the save file when it exists: 1 when there is none or the backup
 * verified, 0 when the save cannot be read or backed up. */
static int backup_save(const char *save)
{
    // A missing save (ENOENT) needs no backup; any other access failure, such as a permission
    // error, fails.
    if (access(save, F_OK) != 0) return errno == ENOENT;
    uint8_t *old = nullptr;
    size_t old_size = 0;
    if (!lm_read_whole_file(save, &old, &old_size)) return 0;
    int ok = backup_verified(save, old, old_size);
    free(old);
    return ok;
}

int launcher_model_import_sram(LauncherModel *m, const char *path)
{
    if (!m || !m->save_ram_path || !m->save_ram_path[0] || !path || !path[0]) return 0;
    uint8_t *chosen = nullptr;
    size_t size = 0;
    if (!lm_read_whole_file(path, &chosen, &size)) return 0;
    // The chosen file is read first, and the save is overwritten only after its backup verified,
    // so an unreadable choice or a failed backup changes nothing.
    int ok =
        backup_save(m->save_ram_path) && own_write_file(m->save_ram_path, OWN_WRITE_FILE, chosen, size, nullptr, 0);
    free(chosen);
    return ok;
}

int launcher_model_clear_sram(LauncherModel *m)
{
    if (!m || !m->save_ram_path || !m->save_ram_path[0]) return 0;
    // Clearing a save that is not there reports 0.
    if (access(m->save_ram_path, F_OK) != 0) return 0;
    return backup_save(m->save_ram_path) && unlink(m->save_ram_path) == 0;
}

/* ---- Multitap and stylus ---------------------------------------------------------- */

static int is_psx(const LauncherModel *m) { return m->profile && strcmp(m->profile->id, "psx") == 0; }

// The multitap is PSX only, and only when the descriptor allows more than two players.
int launcher_model_multitap_available(const LauncherModel *m) { return m && is_psx(m) && m->players > 2; }

int launcher_model_multitap_enabled(const LauncherModel *m)
{
    return launcher_model_multitap_available(m) && m->settings.Multitap;
}

int launcher_model_visible_player_count(const LauncherModel *m)
{
    if (!m) return 1;
    int n = std::clamp(m->players, 1, 8);
    // A PSX model above two players shows two until the multitap is on: 4 players with Multitap 0
    // give 2; a count of 12 clamps to 8.
    return is_psx(m) && n > 2 && !m->settings.Multitap ? 2 : n;
}

void launcher_model_toggle_multitap(LauncherModel *m)
{
    if (!launcher_model_multitap_available(m)) return;
    m->settings.Multitap = !m->settings.Multitap;
    int visible = launcher_model_visible_player_count(m);
    // Keeps the 0-based selected player on screen when turning the multitap off hides players: 3
    // becomes 1.
    if (m->config_player >= visible) m->config_player = visible - 1;
}

int launcher_model_multitap_analog_available(const LauncherModel *m)
{
    // Analog multitap needs per-player pad modes or a default pad mode other than 2.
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
    // A negative Stylus is off; switching on stores 1 and off stores -1, so a previous
    // non-negative value is not kept.
    if (launcher_model_virtual_stylus_available(m)) m->settings.Stylus = m->settings.Stylus < 0 ? 1 : -1;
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

void launcher_model_set_solar_zip(LauncherModel *m, const char *text)
{
    // Trimmed of blanks at both ends, as is the country below.
    if (m && m->offers_solar)
        text_trim_copy(m->settings.SolarPostalCode, sizeof m->settings.SolarPostalCode, text, TEXT_BLANKS, TEXT_BLANKS);
}

void launcher_model_set_solar_country(LauncherModel *m, const char *text)
{
    if (m && m->offers_solar)
        text_trim_copy(m->settings.SolarCountry, sizeof m->settings.SolarCountry, text, TEXT_BLANKS, TEXT_BLANKS);
}

void launcher_model_set_solar_source(LauncherModel *m, int source)
{
    // Any non-zero source is stored as 1.
    if (m && m->offers_solar) m->settings.SolarSource = source != 0;
}

void launcher_model_set_solar_manual_step(LauncherModel *m, int step)
{
    // Clamped to 0..8; the full-sun irradiance below is clamped to 300..1200, so 1500 is stored as
    // 1200.
    if (m && m->offers_solar) m->settings.SolarLevel = std::clamp(step, 0, 8);
}

void launcher_model_set_solar_full_sun(LauncherModel *m, int irradiance)
{
    if (m && m->offers_solar) m->settings.SolarIrradiance = std::clamp(irradiance, 300, 1200);
}

/* ---- Password record ---------------------------------------------------------------------- */

enum { PASSWORD_RECORD = 22, PASSWORD_SEED = 0x5A, PASSWORD_FACTOR = 31 };
// The 22-byte record: this 8-byte magic, version byte 1 at offset 8, twelve digits at 9..20 and
// the check byte at 21.
static const char kPasswordMagic[8] = {'Q', 'Z', 'T', 'P', 'A', 'S', 'S', 0};

static uint8_t password_check(const uint8_t digits[12])
{
    // The check starts at the seed XOR the first digit, then each later digit multiplies by 31,
    // XORs the digit and keeps the low 8 bits: digits 1, 2 give 0x5B, then (0x5B*31)^2 = 0xB07,
    // kept as 0x07.
    unsigned v = PASSWORD_SEED ^ digits[0];
    for (int i = 1; i < 12; i++) v = ((v * PASSWORD_FACTOR) ^ digits[i]) & 0xFF;
    return (uint8_t)v;
}

static int record_offset(const LauncherModel *m)
{
    // A negative offset is read as 0.
    return m->password_record_offset < 0 ? 0 : m->password_record_offset;
}

void launcher_model_password_reload(LauncherModel *m)
{
    if (!m) return;
    // Cleared first, so any failure below leaves no password shown.
    m->password_text[0] = 0;
    if (m->password_record_path && m->password_record_path[0]) {
        FILE *f = lm_open_regular(m->password_record_path, nullptr);
        if (!f) return;
        uint8_t r[PASSWORD_RECORD];
        int ok = fseek(f, record_offset(m), SEEK_SET) == 0 && fread(r, 1, sizeof r, f) == sizeof r;
        fclose(f);
        // Short reads, a wrong magic or a version other than 1 are rejected.
        if (!ok || memcmp(r, kPasswordMagic, 8) != 0 || r[8] != 1) return;
        // Only digits 1 to 8 are accepted, matching what commit writes.
        for (int i = 0; i < 12; i++)
            if (r[9 + i] < 1 || r[9 + i] > 8) return;
        if (password_check(r + 9) != r[21]) return;
        const uint8_t *d = r + 9;
        // Shown as three groups of four, such as "1234-5678-1234".
        snprintf(m->password_text, sizeof m->password_text, "%u%u%u%u-%u%u%u%u-%u%u%u%u", d[0], d[1], d[2], d[3], d[4],
                 d[5], d[6], d[7], d[8], d[9], d[10], d[11]);
    } else if (m->password_text_path && m->password_text_path[0]) {
        FILE *f = lm_open_regular(m->password_text_path, nullptr);
        if (!f) return;
        // The text form keeps only the first line, with its trailing CR and LF stripped.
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
            // Spaces, tabs, line ends and hyphens are skipped, so "1234-5678-1234" is accepted;
            // any other character, a digit outside 1..8 or a thirteenth digit abandons the write.
            if (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == '-') continue;
            if (*p < '1' || *p > '8' || count == 12) return;
            digits[count++] = (uint8_t)(*p - '0');
        }
        if (count != 12) return;
        /* The record goes into the existing file, which is rewritten whole. */
        uint8_t *file = nullptr;
        size_t size = 0;
        if (!lm_read_whole_file(m->password_record_path, &file, &size)) {
            // A missing file starts empty, but an existing one that cannot be read is left alone
            // rather than replaced.
            if (access(m->password_record_path, F_OK) == 0) return; /* there, but unreadable */
            size = 0;
        }
        size_t offset = (size_t)record_offset(m);
        // The file becomes password_record_size bytes (2048 when below 1) and at least offset+22:
        // offset 100 on an empty file gives 2048, offset 2040 gives 2062; a longer file keeps its
        // size.
        size_t want = m->password_record_size < 1 ? 2048 : (size_t)m->password_record_size;
        if (want < offset + PASSWORD_RECORD) want = offset + PASSWORD_RECORD;
        if (size < want) {
            // realloc of a null buffer allocates fresh when the file started empty; the added
            // bytes are zeroed.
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
        // The whole file is rewritten; its result is not checked, and the reload below shows what
        // the file then holds.
        own_write_file(m->password_record_path, OWN_WRITE_FILE, file, size, nullptr, 0);
        free(file);
    } else if (m->password_text_path && m->password_text_path[0]) {
        char line[256];
        int n = snprintf(line, sizeof line, "%s\n", text);
        // A text longer than the buffer is dropped rather than saved cut short.
        if (n < 0 || n >= (int)sizeof line) return;
        own_write_file(m->password_text_path, OWN_WRITE_FILE, line, (size_t)n, nullptr, 0);
    } else {
        // With neither path set nothing is written and nothing is reloaded.
        return;
    }
    // Reloads so password_text shows the record as stored, in its grouped form.
    launcher_model_password_reload(m);
}
