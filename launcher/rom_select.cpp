/* rom_select.cpp - the ROM (or disc) the player has chosen, the PLAY gate,
 * the commit that hands the settings back to the game, and the rom.cfg
 * sidecar that remembers a verified ROM for the next start.
 *
 * The sidecar holds one line: the ROM's absolute, symlink-resolved path and
 * a line feed. It is written through the atomic save, beside the settings
 * file and once more beside the executable. Choosing a file reads it whole
 * (regular files of at most 16 MiB) and hands it to rom_identify.cpp. */
#include "launcher/launcher_types.h"
#include "base/own_files.h"
#include "launcher/consoles/disc_set.h"
#include "base/own_write.h"
#include "base/user_file.h"

#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <limits.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

// Keeps the player's chosen file in the model. launcher_model_set_rom clears every derived field,
// opens and reads the file, and passes the bytes to lm_identify_rom, or to the disc code for
// disc-based consoles. launcher_model_can_launch then gates PLAY on that status, the patch choice,
// the BIOS state and any running job. launcher_model_commit copies the working settings out and,
// for a single verified file, records its resolved path in the sidecar. lm_try_cached_rom_name and
// lm_cached_rom_line read the sidecar back, trying the name as given first and the executable's
// directory second. lps_streq_ci compares two strings ignoring ASCII case and treats a null string
// as unequal.
int lps_streq_ci(const char *a, const char *b)
{
    if (!a || !b) return 0;
    for (; *a && *b; a++, b++)
        if (tolower((unsigned char)*a) != tolower((unsigned char)*b)) return 0;
    return *a == *b;
}

// Returns the stream from user_file_open and, when a size is asked for, the size fstat reports, or
// -1 if fstat fails; a null stream leaves *size untouched.
FILE *lm_open_regular(const char *path, long long *size)
{
    /* Non-blocking, so a FIFO named in a sidecar cannot stall start-up. */
    FILE *f = user_file_open(path, USER_FILE_ARCHIVE, nullptr, 0);
    struct stat st;
    if (f && size) *size = fstat(fileno(f), &st) == 0 ? (long long)st.st_size : -1;
    return f;
}

int lm_readable(const char *path)
{
    // A file counts as readable here when lm_open_regular succeeds; the stream is closed again at
    // once.
    FILE *f = lm_open_regular(path, nullptr);
    if (f) fclose(f);
    return f != nullptr;
}

const char *lm_file_part(const char *path)
{
    const char *name = path;
    for (const char *p = path; *p; p++)
        if (*p == '/' || *p == '\\') name = p + 1;
    return name;
}

// Reads the Linux /proc/self/exe link into buf. readlink does not terminate the text, and a result
// filling size - 1 bytes may have been cut, so that case is refused too. Cutting at the last slash
// leaves the directory.
const char *launcher_executable_dir(char *buf, size_t size)
{
    ssize_t n = readlink("/proc/self/exe", buf, size - 1);
    if (n <= 0 || (size_t)n >= size - 1) return nullptr;
    buf[n] = 0;
    char *slash = strrchr(buf, '/');
    if (!slash) return nullptr;
    *slash = 0;
    return buf;
}

static void identify_file(LauncherModel *m, FILE *f, long long size)
{
    // An oversized file is refused before anything is allocated; the message gives the limit in
    // whole megabytes, which is the byte limit shifted right by 20.
    if (size > LAUNCHER_ROM_MAX_BYTES) {
        m->rom_status = LAUNCHER_ROM_UNKNOWN;
        snprintf(m->rom_message, sizeof m->rom_message, "This file is larger than %d MB, too large to be a %s image.",
                 LAUNCHER_ROM_MAX_BYTES >> 20, m->media_noun && m->media_noun[0] ? m->media_noun : "ROM");
        return;
    }
    std::vector<uint8_t> data;
    bool ok;
    // resize may throw when memory runs out; that and a short read both count as an unreadable
    // file.
    try {
        data.resize((size_t)size);
        ok = fread(data.data(), 1, data.size(), f) == data.size();
    } catch (...) {
        ok = false;
    }
    if (!ok) {
        m->rom_status = LAUNCHER_ROM_UNREADABLE;
        copy_str(m->rom_message, sizeof m->rom_message, "This file could not be read.");
        return;
    }
    lm_identify_rom(m, data.data(), data.size());
}

void launcher_model_set_rom(LauncherModel *m, const char *path)
{
    if (!m) return;
    // When lm_disc_take_sbi takes the path (returns nonzero), the call ends before any state is
    // reset.
    if (lm_disc_take_sbi(m, path)) return;
    m->setup_error_text[0] = 0;
    // Every derived field is cleared before the new file is examined, so nothing from the previous
    // choice survives a failure below.
    m->has_rom = path && path[0];
    // A path the field cannot hold whole is refused below, never cut.
    bool too_long = !copy_path(m->rom_path, sizeof m->rom_path, path);
    if (too_long) m->rom_path[0] = 0;
    m->rom_sha1_hex[0] = 0;
    m->patched_rom_path[0] = 0;
    m->patched_rom_sha1[0] = 0;
    copy_str(m->rom_file_name, sizeof m->rom_file_name, m->has_rom ? lm_file_part(path) : "(none)");
    m->rom_size_text[0] = 0;
    m->rom_crc_match = m->rom_sha256_match = m->rom_sha1_match = 0;
    m->rom_status = LAUNCHER_ROM_NONE;
    m->rom_sha256_hex[0] = 0;
    m->rom_crc32_hex[0] = 0;
    m->rom_identified_as[0] = 0;
    m->rom_message[0] = 0;
    int disc_based = m->profile && m->profile->disc_based;

    if (m->has_rom && too_long) {
        m->rom_status = LAUNCHER_ROM_UNREADABLE;
        snprintf(m->rom_message, sizeof m->rom_message,
                 "This file's path is longer than the %zu bytes a path may be here. Move the file to a shorter path.",
                 sizeof m->rom_path - 1);
    } else if (m->has_rom) {
        long long size = 0;
        FILE *f = lm_open_regular(m->rom_path, &size);
        // size > 0 excludes both an empty file and a size fstat could not give (-1).
        if (f && size > 0) {
            // Megabits are bytes shifted right by 17 (131,072 bytes each): a 4,194,304-byte file
            // shows "4.00 MB (32 Mbit)".
            snprintf(m->rom_size_text, sizeof m->rom_size_text, "%.2f MB (%lld Mbit)", (double)size / 1048576.0,
                     size >> 17);
            if (!disc_based) identify_file(m, f, size);
        }
        // A status still at none means identification never ran: either the file opened without a
        // usable size, or the open failed. Disc-based media skip this and are judged by
        // lm_identify_disc.
        if (!disc_based && m->rom_status == LAUNCHER_ROM_NONE) {
            m->rom_status = LAUNCHER_ROM_UNREADABLE;
            copy_str(m->rom_message, sizeof m->rom_message,
                     f ? "This file is empty." : "This file could not be opened. It may have been moved or deleted.");
        }
        if (f) fclose(f);
    }
    // "--" marks a file with no known size, and launcher_model_can_launch refuses to start on that
    // mark.
    if (!m->rom_size_text[0]) copy_str(m->rom_size_text, sizeof m->rom_size_text, "--");

    // The disc set and disc identity are updated only after the ROM fields are settled.
    lm_disc_set_follow_rom(m);
    if (disc_based) lm_identify_disc(m);

    // The MSU-1 patch is offered only when the file matches the expected CRC32, not merely a
    // listed dump.
    m->msu1_patch_offer =
        m->offers_msu1 && m->msu1_patch_path && m->has_rom && m->rom_crc_match && !m->msu1_patch_declined;
    if (m->bios_applies && (m->bios_verify || m->bios_verify_ex)) launcher_model_refresh_bios_status(m);
}

const char *launcher_model_rom_path(const LauncherModel *m) { return m->rom_path; }

const char *launcher_model_effective_rom_path(const LauncherModel *m)
{
    if (!m) return "";
    // Prefers the patched copy once one exists; launcher_model_set_rom clears it, so a new choice
    // falls back to the chosen file.
    return m->patched_rom_path[0] ? m->patched_rom_path : m->rom_path;
}

int launcher_model_rom_verified(const LauncherModel *m)
{
    return m && m->has_rom && m->rom_status == LAUNCHER_ROM_VERIFIED;
}

static int declares_fingerprint(const LauncherModel *m)
{
    return m->has_expected_crc32 || m->sha256_count > 0 || m->sha1_count > 0;
}

static int supported_dump_listed(const LauncherModel *m)
{
    for (int i = 0; i < m->known_dump_count; i++)
        if (m->known_dumps[i].supported) return 1;
    return 0;
}

int launcher_model_rom_has_fingerprint(const LauncherModel *m)
{
    return m && (declares_fingerprint(m) || supported_dump_listed(m));
}

int launcher_model_can_launch(const LauncherModel *m)
{
    // Each gate returns 0 on its own. PLAY needs a chosen file with a size, and a patch path when
    // patching is on. Disc media need an identity state other than 0 and 3; cartridges must be
    // verified whenever the game has anything to verify against. Finally the BIOS must be ready
    // when one applies, and no job may be running.
    if (!m || !m->has_rom) return 0;
    if (strcmp(m->rom_size_text, "--") == 0) return 0;
    if (m->offers_rom_patch && m->settings.RomPatchEnabled && !m->settings.RomPatchPath[0]) return 0;
    if (m->profile && m->profile->disc_based) {
        if (m->disc_identity.state == 0 || m->disc_identity.state == 3) return 0;
    } else if (launcher_model_rom_has_fingerprint(m) && m->rom_status != LAUNCHER_ROM_VERIFIED) {
        return 0;
    }
    if (m->bios_applies && !m->bios_ok) return 0;
    return !m->job_running;
}

int lm_cache_candidate_path(const char *dir, const char *name, char *buf, size_t size)
{
    if (!name || !name[0] || !buf || size == 0) return 0;
    int n;
    // A bare name goes into dir; a name with a separator, or a missing dir, is used as given.
    // Returns 0 when the result would not fit.
    if (!strchr(name, '/') && !strchr(name, '\\') && dir && dir[0]) n = snprintf(buf, size, "%s/%s", dir, name);
    else n = snprintf(buf, size, "%s", name);
    return n > 0 && (size_t)n < size;
}

// Adds a separator only when dir lacks a trailing one. Empty or null text removes the sidecar
// instead of writing an empty one. The stored line is the text plus a line feed and must fit 1100
// bytes, else nothing is written.
void lm_write_sidecar_in_dir(const char *dir, const char *name, const char *text)
{
    if (!name || !name[0]) return;
    char target[1100];
    int n;
    if (dir && dir[0]) {
        size_t len = strlen(dir);
        const char *sep = dir[len - 1] == '/' || dir[len - 1] == '\\' ? "" : "/";
        n = snprintf(target, sizeof target, "%s%s%s", dir, sep, name);
    } else {
        n = snprintf(target, sizeof target, "%s", name);
    }
    if (n <= 0 || (size_t)n >= sizeof target) return;
    if (!text || !text[0]) {
        unlink(target);
        return;
    }
    char line[1100];
    int len = snprintf(line, sizeof line, "%s\n", text);
    if (len <= 0 || (size_t)len >= sizeof line) return;
    // A folder that takes no files (the program's, installed read-only)
    // keeps no choice, unsaid; a refusal of the rule is said.
    char error[1200];
    if (!own_write_file(target, OWN_WRITE_FILE, line, (size_t)len, error, sizeof error) && errno == EPERM)
        fprintf(stderr, "%s; the ROM is not remembered there\n", error);
}

/* First line of a sidecar, without trailing CR and LF, when it names a
 * file (readable ones only when `readable`). */
static int read_sidecar(const char *file, char out[1024], bool readable = true)
{
    // Only the first line counts, up to 1023 bytes. Trailing CR and LF are stripped, so a sidecar
    // saved with CRLF line ends still names the path.
    FILE *f = lm_open_regular(file, nullptr);
    if (!f) return 0;
    char line[1024];
    int ok = fgets(line, sizeof line, f) != nullptr;
    fclose(f);
    if (!ok) return 0;
    size_t n = strlen(line);
    while (n && (line[n - 1] == '\r' || line[n - 1] == '\n')) line[--n] = 0;
    // An empty line yields 0 and leaves out untouched, and so does a path that cannot be opened
    // when readable is set.
    if (!n || (readable && !lm_readable(line))) return 0;
    copy_str(out, 1024, line);
    return 1;
}

int lm_try_cached_rom_name(const char *name, char out[1024])
{
    char candidate[1100], exe[1024];
    // Tries the sidecar name as given, then the same name inside the executable's directory; the
    // first sidecar naming a readable file wins.
    if (lm_cache_candidate_path(nullptr, name, candidate, sizeof candidate) && read_sidecar(candidate, out)) return 1;
    const char *dir = launcher_executable_dir(exe, sizeof exe);
    return dir && lm_cache_candidate_path(dir, name, candidate, sizeof candidate) && read_sidecar(candidate, out);
}

int lm_cached_rom_line(const char *name, char out[1024])
{
    char candidate[1100], exe[1024];
    // Uses the same search as lm_try_cached_rom_name, but returns the stored line even when the
    // file it names is gone.
    if (lm_cache_candidate_path(nullptr, name, candidate, sizeof candidate) && read_sidecar(candidate, out, false))
        return 1;
    const char *dir = launcher_executable_dir(exe, sizeof exe);
    return dir && lm_cache_candidate_path(dir, name, candidate, sizeof candidate) &&
           read_sidecar(candidate, out, false);
}

void launcher_model_commit(LauncherModel *m, LauncherSettings *out_settings)
{
    if (!m) return;
    // Settings are copied out before any check, so every caller gets them even when no sidecar is
    // written.
    if (out_settings) *out_settings = m->settings;
    // No sidecar is written for first-run setup, multi-disc sets, disc-based media, an empty path
    // or a path that no longer opens. A file with fingerprints must also be verified.
    if (m->first_run_setup || m->disc_count > 1 || (m->profile && m->profile->disc_based) || !m->rom_path[0] ||
        !lm_readable(m->rom_path))
        return;
    if (launcher_model_rom_has_fingerprint(m) && !launcher_model_rom_verified(m)) return;
    char real[PATH_MAX];
    // The resolved path must fit in 1023 bytes, the most read_sidecar reads back into its
    // 1024-byte line.
    if (!realpath(m->rom_path, real) || strlen(real) > 1023) return;
    const char *name = m->rom_cfg_path && m->rom_cfg_path[0] ? m->rom_cfg_path : OWN_FILE_ROM_CFG;
    size_t len = strlen(name);
    // The name must leave room in the 1100-byte target buffer of lm_write_sidecar_in_dir.
    if (len >= 1 && len <= 1099) lm_write_sidecar_in_dir(nullptr, name, real);
    char exe[1024], second[1100];
    const char *dir = launcher_executable_dir(exe, sizeof exe);
    // Beside the executable too, unless the name given is that file.
    if (dir && lm_cache_candidate_path(dir, name, second, sizeof second) && strcmp(second, name))
        lm_write_sidecar_in_dir(nullptr, second, real);
}

void launcher_model_set_view(LauncherModel *m, LauncherView view)
{
    // Out-of-range views are ignored. Entering any netplay view while netplay is enabled but
    // inactive activates it, and returning to the dashboard deactivates it; moving between netplay
    // views calls nothing. Leaving the server view stops lobby refresh.
    if (!m || view < LAUNCHER_VIEW_DASHBOARD || view >= LAUNCHER_VIEW_COUNT) return;
    int netplay_view = view == LAUNCHER_VIEW_NETPLAY_SERVER || view == LAUNCHER_VIEW_LOBBY ||
                       view == LAUNCHER_VIEW_NETPLAY_MODE || view == LAUNCHER_VIEW_NETPLAY_SIGNIN;
    if (netplay_view && m->netplay_enabled && !m->netplay_active) {
        m->netplay_active = 1;
        if (m->netplay_activate) m->netplay_activate(1, view);
    } else if (view == LAUNCHER_VIEW_DASHBOARD && m->netplay_active) {
        m->netplay_active = 0;
        if (m->netplay_activate) m->netplay_activate(0, LAUNCHER_VIEW_DASHBOARD);
    }
    if (m->view == LAUNCHER_VIEW_NETPLAY_SERVER && view != LAUNCHER_VIEW_NETPLAY_SERVER) m->lobby.refresh = 0;
    m->view = view;
}

void launcher_model_open_config(LauncherModel *m, int player)
{
    if (!m) return;
    // Player indices are clamped to 0..7, so 9 selects 7 and -1 selects 0.
    m->config_player = player < 0 ? 0 : player > 7 ? 7 : player;
    m->view = LAUNCHER_VIEW_CONTROLLER;
}
