/* launcher_run_window.cpp - the launcher's entry point: the picker
 * self-test, the network-play launch-record hand-off with its status file,
 * the window size kept in launcher-window.ini, one launcher run from opening
 * to commit, and the relaunch executable. */
#include "launcher_ui/launcher_run_window.h"
#include "base/own_files.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher/binds_layer.h"
#include "launcher/file_picking.h"
#include "launcher/launcher_pickers.h"
#include "launcher/launcher_platform.h"
#include "launcher/consoles/launcher_settings_file.h"
#include "launcher_ui/file_browser.h"
#include "launcher_ui/launcher_loop.h"
#include "base/own_write.h"
#include "base/user_file.h"
#include "mods/mod_provider.h"

// The relaunch program path, taken from the model when the last run ended with 3. It is cleared at
// the start of each run, so ostrel_launcher_relaunch_exe reports only the latest run's choice.
static char g_last_relaunch_exe[512];

/* The launcher run in progress, for ostrel_launcher_end_now. */
struct LauncherRun {
    // The caller's settings record. The model is committed into it, and its NetplayLaunch is
    // cleared on an early end.
    LauncherSettings *settings;
    const LauncherGameInfo *info;
    // Null until the model is made, so an early end before then writes only the window size.
    LauncherModel *model;
    // Snapshot of the model's settings just after loading, passed to launcher_settings_save as the
    // comparison base.
    const LauncherSettings *start;
    const LauncherPlatform *platform;
    const char *ini; /* launcher-window.ini, or null */
};
// Filled once the platform window is open and emptied after the run's own final writes, so
// ostrel_launcher_end_now acts only in between.
static LauncherRun g_run;

// The flag is inverted: preserving SDL means the platform layer is told not to quit it.
void ostrel_launcher_set_preserve_sdl(int preserve) { launcher_platform_set_quit_sdl(!preserve); }

int ostrel_launcher_relaunch_exe(char *buffer, size_t size)
{
    // Reports 0 and leaves the buffer untouched when there is no buffer, no room or no recorded
    // program. Otherwise it copies the path, truncated to size - 1 characters.
    if (!buffer || size == 0 || !g_last_relaunch_exe[0]) return 0;
    snprintf(buffer, size, "%s", g_last_relaunch_exe);
    return 1;
}

const char *launcher_backend_name(void) { return "Dear ImGui"; }
const char *launcher_i18n_language(void) { return "en"; }
// Text passes through unchanged; a null text becomes the empty string, so callers can print the
// result directly.
const char *launcher_i18n_text(const char *text) { return text ? text : ""; }

void handoff_status(const char *record_path, int ok, const char *reason)
{
    // No record path means no status file to write.
    if (!record_path || !record_path[0]) return;
    char name[1100];
    // The status sits beside the record: "/tmp/m.rec" gives "/tmp/m.rec.status".
    snprintf(name, sizeof name, "%s.status", record_path);
    std::string text = "{\"ok\":true}\n";
    if (!ok) {
        text = "{\"ok\":false,\"why\":\"";
        // Escapes only backslash and double quote, and turns every byte up to 32 (control
        // characters and the space) into a space, so the reason stays one JSON string on one line.
        // A reason a"b followed by a newline becomes a\"b plus a space; bytes above 127 pass
        // through.
        for (const unsigned char *p = (const unsigned char *)(reason ? reason : ""); *p; ++p) {
            if (*p == '\\' || *p == '"') text += '\\', text += (char)*p;
            else text += (char)(*p <= 32 ? ' ' : *p);
        }
        text += "\"}\n";
    }
    // Replaced whole: the waiting process never reads half a status.
    own_write_file(name, OWN_WRITE_FILE, text.data(), text.size(), nullptr, 0);
}

/* launcher-window.ini beside the config file; 0 without a usable path. */
static int launcher_window_file_path(const LauncherGameInfo *info, char *out, size_t size)
{
    // No config path gives no window file, and the caller then keeps the default size.
    if (!info || !info->config_path || !info->config_path[0]) return 0;
    const char *cfg = info->config_path;
    const char *sep = nullptr;
    // Finds the last '/' or '\\', so both separator styles work; dir counts the bytes through it,
    // or is 0 for a bare file name.
    for (const char *p = cfg; *p; ++p)
        if (*p == '/' || *p == '\\') sep = p;
    size_t dir = sep ? (size_t)(sep - cfg) + 1 : 0;
    // Keeps the directory prefix short enough that the caller's 1100-byte buffer can also hold the
    // file name.
    if (dir > 1004) return 0;
    // "cfg/game.ini" keeps "cfg/" and appends the window file's name; "game.ini" yields the bare
    // name.
    snprintf(out, size, "%.*s%s", (int)dir, cfg, OWN_FILE_LAUNCHER_WINDOW);
    return 1;
}

/* The number after "name=" when it is an integer 200..16384 followed only
 * by white space, else 0. */
static int window_value(const char *text)
{
    char *end = nullptr;
    errno = 0;
    // errno is cleared first, so an ERANGE from strtol on a huge number is not confused with a
    // stale value.
    long v = strtol(text, &end, 10);
    if (end == text || errno) return 0;
    // Trailing text other than white space rejects the line: "1280\r\n" gives 1280, while "1280px"
    // gives 0. "150" also gives 0, for being under 200.
    for (; *end; ++end)
        if (!strchr(" \t\r\n", *end)) return 0;
    return v >= 200 && v <= 16384 ? (int)v : 0;
}

/* 1 with both sizes (200..16384) from the file, else 0. */
static int launcher_window_file_read(const char *path, int *width, int *height)
{
    char error[1200];
    FILE *f = user_file_open(path, USER_FILE_SETTINGS, error, sizeof error);
    if (!f) {
        // A missing file (ENOENT) is the ordinary first run and stays quiet; any other open
        // failure prints the message user_file_open wrote.
        if (path && errno != ENOENT) fprintf(stderr, "%s\n", error);
        return 0;
    }
    char line[256];
    int w = 0, h = 0;
    // The last valid line for each key wins. Lines longer than 255 bytes are split by fgets, and
    // their remainder matches neither key.
    while (fgets(line, sizeof line, f)) {
        if (!strncmp(line, "logical_width=", 14)) w = window_value(line + 14);
        else if (!strncmp(line, "logical_height=", 15)) h = window_value(line + 15);
    }
    fclose(f);
    // Both sizes must be valid; a file with only one leaves the outputs as they were.
    if (!w || !h) return 0;
    *width = w;
    *height = h;
    return 1;
}

/* Writes the file when both sizes lie in 200..16384; 1 when written. */
static int launcher_window_file_write(const char *path, int width, int height)
{
    // Uses the same range as the reader, so whatever is written can be read back.
    if (!path || width < 200 || width > 16384 || height < 200 || height > 16384) return 0;
    /* A file that is there but could not be read is kept as it is. */
    char error[1200];
    // Opened only as a probe: a file that exists but cannot be opened is not overwritten.
    FILE *f = user_file_open(path, USER_FILE_SETTINGS, error, sizeof error);
    if (f) fclose(f);
    else if (errno != ENOENT) return 0;
    char text[160];
    int n =
        snprintf(text, sizeof text, "# Launcher dimensions in logical UI units.\nlogical_width=%d\nlogical_height=%d\n",
                 width, height);
    // The whole text is replaced in one write, as in handoff_status.
    if (own_write_file(path, OWN_WRITE_FILE, text, (size_t)n, error, sizeof error)) return 1;
    fprintf(stderr, "%s\n", error);
    return 0;
}

/* The launch record's hand-off; always ends the call with 0 or 1. */
static int netplay_handoff(const char *record, LauncherSettings *settings, const LauncherGameInfo *info,
                           const char *rom_path, char *chosen, size_t chosen_size)
{
    // An empty reason means no step has failed yet; each later step runs only while it stays
    // empty.
    char reason[512] = "";
    const OstrelLauncherCNetplayCallbacks *np = info ? info->netplay : nullptr;
    char *text = nullptr;
    // Both the acceptance and the take callbacks are required; a game offering either one alone
    // gets the update message.
    if (np && np->accept_launch_record && np->take_launch) {
        size_t size = 0;
        // A read that fails with EFBIG falls through to the size test, where a size of 0 is
        // reported as empty or too large rather than unreadable.
        if (!user_file_read(record, USER_FILE_LAUNCH_RECORD, &text, &size, nullptr, 0) && errno != EFBIG)
            snprintf(reason, sizeof reason, "cannot read the launch record %.480s", record);
        else if (size == 0) snprintf(reason, sizeof reason, "the launch record %.470s is empty or too large", record);
        // A nonzero return is a refusal. The game may fill reason itself, and a generic reason is
        // supplied when it does not.
        if (!reason[0] && np->accept_launch_record(np->user, text, reason, (int)sizeof reason) != 0) {
            if (!reason[0]) snprintf(reason, sizeof reason, "%s", "the game refused the launch record");
        } else if (!reason[0]) {
            // Zeroed so that ready stays 0 unless take_launch sets it.
            NetplayLaunchBlock block;
            memset(&block, 0, sizeof block);
            if (np->take_launch(np->user, &block) != 0 && block.ready != 0) {
                const OstrelLauncherCModProvider *mods = info->mod_provider;
                // A mod provider without commit_netplay does not block the match; one that reports
                // failure ends the hand-off with a false status.
                if (mods && mods->commit_netplay && !mods->commit_netplay(mods->user, rom_path ? rom_path : "")) {
                    snprintf(reason, sizeof reason, "%s", "the game's mods could not be cleared for the match");
                } else {
                    if (np->launch_consumed) np->launch_consumed(np->user);
                    // The whole block is copied into the record's NetplayLaunch field, which
                    // carries the negotiated match to the game.
                    if (settings) memcpy(settings->NetplayLaunch, &block, sizeof settings->NetplayLaunch);
                    if (chosen && chosen_size) snprintf(chosen, chosen_size, "%s", rom_path ? rom_path : "");
                    free(text);
                    int slot;
                    unsigned session;
                    // Copied with memcpy from fixed byte offsets of the block, only for the log
                    // line.
                    memcpy(&slot, (const uint8_t *)&block + 4, sizeof slot);
                    memcpy(&session, (const uint8_t *)&block + 140, sizeof session);
                    fprintf(stderr, "netplay handoff: %s -> session %u, slot %d\n", record, session, slot);
                    handoff_status(record, 1, nullptr);
                    // 0 is the play result of ostrel_launcher_run_window, with chosen holding the
                    // given ROM path.
                    return 0;
                }
            } else {
                // The game's own error, if it has one, is appended after a colon.
                const char *e = np->last_error ? np->last_error(np->user) : nullptr;
                bool has = e && e[0];
                snprintf(reason, sizeof reason, "the game could not settle the match%s%s", has ? ": " : "",
                         has ? e : "");
            }
        }
    } else {
        snprintf(reason, sizeof reason, "%s",
                 "this build of the game cannot start a match it did not negotiate itself; update the game");
    }
    // The failure path writes a status with the reason and returns 1, the quit result, so the
    // launcher window never opens.
    free(text);
    fprintf(stderr, "netplay handoff: %s\n", reason);
    handoff_status(record, 0, reason);
    return 1;
}

void ostrel_launcher_end_now(void)
{
    // The record is taken and cleared before any write. A second call, or the run's own end
    // afterwards, then finds no platform and does nothing.
    LauncherRun run = g_run;
    g_run = {};
    if (!run.platform) return;
    /* As a close: the window's size, then, once the model is made (the
     * player can choose nothing before), the ROM file and the settings,
     * with no match to start. */
    if (run.ini) launcher_window_file_write(run.ini, run.platform->logical_width, run.platform->logical_height);
    if (run.model) {
        // Commits the model into the caller's settings and saves against the start snapshot, as
        // the normal close does.
        launcher_model_commit(run.model, run.settings);
        launcher_settings_save(&run.model->settings, run.start, run.info);
    }
    // Whatever the model committed, no network match may start from an end like this.
    if (run.settings) memset(run.settings->NetplayLaunch, 0, sizeof run.settings->NetplayLaunch);
}

int ostrel_launcher_run_window(const char *title, LauncherSettings *settings, const LauncherGameInfo *info,
                               const char *base_dir, const char *rom_path, char *chosen, size_t chosen_size)
{
    (void)base_dir;
    g_last_relaunch_exe[0] = 0;
    ui_pick_set_builtin(open_builtin_picker);
    // A self-test run does its work and returns 2 before any window opens.
    if (launcher_file_picker_selftest()) return 2;

    const char *launch = getenv("OSTREL_NETPLAY_LAUNCH");
    if (launch && launch[0]) {
        char record[1024];
        // Copied before unsetenv, which may invalidate the pointer getenv returned. Unsetting also
        // keeps a later run in this process from repeating the hand-off.
        snprintf(record, sizeof record, "%s", launch);
        unsetenv("OSTREL_NETPLAY_LAUNCH");
        // The hand-off replaces the whole window run: no window opens on either outcome.
        return netplay_handoff(record, settings, info, rom_path, chosen, chosen_size);
    }

    launcher_boot_timing_mark("tav:run_window:enter");
    char ini[1100];
    bool has_ini = launcher_window_file_path(info, ini, sizeof ini);
    int width = 1100, height = 880;
    // Falls back to 1100 by 880 when the file is missing or lacks a valid pair.
    if (has_ini && !launcher_window_file_read(ini, &width, &height)) width = 1100, height = 880;

    LauncherPlatform platform;
    // No window means result 2, returned before any run state is recorded.
    if (!launcher_platform_open(&platform, title ? title : "Launcher", width, height)) return 2;
    launcher_platform_set_icon(&platform, info ? info->window_icon_path : nullptr);
    if (info && info->window_opened) info->window_opened(platform.window);
    /* From here a display that goes away writes what a close would. */
    g_run = {settings, info, nullptr, nullptr, &platform, has_ini ? ini : nullptr};

    // A host that keeps the settings file itself has already filled the record.
    if (!(info && info->host_keeps_settings_file)) launcher_settings_load(settings, info);

    LauncherModel *model = (LauncherModel *)calloc(1, sizeof(LauncherModel));
    launcher_model_init(model, settings, info, rom_path);
    /* A ROM that cannot be opened gives way to the last one used: said,
     * not done silently. */
    FILE *given = rom_path && rom_path[0] ? user_file_open(rom_path, USER_FILE_ARCHIVE, nullptr, 0) : nullptr;
    // The ROM is opened only to learn whether it can be; the handle is closed at once.
    if (given) fclose(given);
    // A game's own start notice takes the place of the ROM message. The ROM message appears only
    // when the given path failed to open and the model settled on a different path.
    if (info && info->start_notice && info->start_notice[0]) {
        launcher_ui_loop_notice("Cannot start game", info->start_notice);
    } else if (!given && rom_path && rom_path[0] && strcmp(model->rom_path, rom_path) != 0) {
        char text[2200];
        snprintf(text, sizeof text,
                 "The ROM %.1000s cannot be opened (%s).\nThe launcher shows the last ROM used "
                 "instead: %.1000s",
                 rom_path, user_file_reason(errno), model->rom_path);
        launcher_ui_loop_notice("ROM not found", text);
    }
    model->launcher_settings_file = (uint8_t)launcher_settings_supported(info);
    launcher_binds_load(model, info ? info->config_path : nullptr, info ? info->keybinds_path : nullptr);
    /* The comparison base of the settings written back at the end. */
    LauncherSettings *start = (LauncherSettings *)malloc(sizeof(LauncherSettings));
    // If the allocation fails, start stays null and is passed on as null to the save.
    if (start) *start = model->settings;
    launcher_boot_timing_mark("tav:model+binds_ready");

    LauncherTheme theme = launcher_theme_by_name(info ? info->console_id : nullptr);
    // Only from here can an early end commit and save, since the player could change nothing
    // before the model existed.
    g_run.model = model;
    g_run.start = start;
    // Returns how the player left: 1 is play, 3 is relaunch, and anything else counts as quit.
    int r = launcher_backend_run(&platform, model, theme);

    /* The close stays inside the net until its last write: the window's
     * and its context's end are requests to the display, which may be gone
     * by then. A write made leaves the run's record. */
    if (has_ini) launcher_window_file_write(ini, platform.logical_width, platform.logical_height);
    // The size has been written, so an end from here on must not write it again.
    g_run.ini = nullptr;
    // Closing is a request to a display that may already be gone, which is why the size was saved
    // first.
    launcher_platform_close(&platform);
    launcher_boot_timing_mark("tav:platform_closed");
    launcher_model_commit(model, settings);
    launcher_settings_save(&model->settings, start, info);
    // Cleared before start is freed, so ostrel_launcher_end_now cannot reach freed memory.
    g_run = {};
    free(start);

    int result;
    // Any return other than play or relaunch counts as quit and clears a pending match.
    if (r != 1 && r != 3) {
        if (settings) memset(settings->NetplayLaunch, 0, sizeof settings->NetplayLaunch);
        result = 1;
    } else {
        const char *eff = launcher_model_effective_rom_path(model);
        // Uses the model's effective ROM, else the path given, else the empty string.
        const char *out = eff && eff[0] ? eff : rom_path ? rom_path : "";
        if (chosen && chosen_size) snprintf(chosen, chosen_size, "%s", out);
        result = 0;
        if (r == 3) {
            // A relaunch without a program path still returns 3, but ostrel_launcher_relaunch_exe
            // then reports 0.
            if (model->relaunch_exe_path[0])
                snprintf(g_last_relaunch_exe, sizeof g_last_relaunch_exe, "%.511s", model->relaunch_exe_path);
            result = 3;
        }
    }
    free(model);
    return result;
}
