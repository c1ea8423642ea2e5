// Quick state: the path of the per-game save-state file (state folder, game
// name and the extension of the image kind), quick save and quick load with
// their toasts and log lines, and the in-memory restore path the save-state
// browser and rewind use. Every load, whatever its route, ends in
// rur_sdl_state_loaded so the window's frame counter follows the machine.
// The window is seen through the record it gives (RurLoopHost).
#include "frontend/quick_state.h"
#include "frontend/config_ini.h"
#include "frontend/data_folder.h"
#include "frontend/window_services.h"
#include "base/user_file.h"
#include "host/saves.h"
#include "host/session.h"
#include "host/window_link.h"
#include "machine/ring.h"
#include "host/state_file.h"
#include "machine/state/state.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

static RurLoopHost s_host;

void rur_quick_state_init(const RurLoopHost *host) { s_host = host ? *host : RurLoopHost{}; }

// NESOSTREL_STATE_DIR, else "saves" in the data folder beside config.ini
// (NESOSTREL_DATA_DIR, else the program's folder), where the disk saves go.
// 0 when it does not fit in size: a cut folder is another folder.
static int state_dir(char *buffer, size_t size)
{
    const char *env = getenv("NESOSTREL_STATE_DIR");
    if (env && *env) return snprintf(buffer, size, "%s", env) < (int)size;
    return rur_data_entry(RUR_DATA_SAVES, buffer, size);
}

// The room for the game's name in a state's file name.
enum { STATE_NAME_SIZE = 512 };

// The game's name (NESOSTREL_SAVE_NAME, else the image's file name without
// its extension); 0 when it does not fit in size.
static int state_name(char *buffer, size_t size)
{
    if (const char *env = host_save_name()) return snprintf(buffer, size, "%s", env) < (int)size;
    const char *path = s_host.image_path ? s_host.image_path : "";
    if (!*path) return snprintf(buffer, size, "game"), 1;
    const char *a = strrchr(path, '/'), *b = strrchr(path, '\\');
    const char *sep = a > b ? a : b;
    const char *name = sep ? sep + 1 : path;
    const char *dot = strrchr(name, '.');
    int length = dot && dot != name ? (int)(dot - name) : (int)strlen(name);
    return snprintf(buffer, size, "%.*s", length, name) < (int)size;
}

int state_folder(char *buffer, size_t size) { return state_dir(buffer, size); }

int state_slot(char buffer[RUR_STATE_PATH])
{
    char dir[RUR_STATE_PATH], name[STATE_NAME_SIZE];
    int fits = state_dir(dir, sizeof dir) && state_name(name, sizeof name);
    if (fits) {
        int n = snprintf(buffer, RUR_STATE_PATH, "%s/%s.%s", dir, name, s_host.is_fds ? "state" : "cycstate");
        fits = n > 0 && n < RUR_STATE_PATH;
    }
    if (!fits) {
        buffer[0] = 0;
        return 0;
    }
    state_file_folders("the quick state", buffer, nullptr, 0);
    return 1;
}

const char *state_slot_problem(void)
{
    static char why[128];
    char name[STATE_NAME_SIZE];
    if (!state_name(name, sizeof name))
        snprintf(why, sizeof why, "its name%s is longer than the %d bytes a game's name may be",
                 host_save_name() ? " (NESOSTREL_SAVE_NAME)" : "", STATE_NAME_SIZE - 1);
    else
        snprintf(why, sizeof why, "its path would be longer than the %d bytes a state path may be", RUR_STATE_PATH - 1);
    return why;
}

void rur_sdl_state_loaded(int reset_browser)
{
    if (s_host.frame) *s_host.frame = rur_ring_frame;
    rur_session_state_loaded();
    if (reset_browser) rur_state_ui_reset();
    if (s_host.clear_audio) s_host.clear_audio();
}

// The toast and the stdout line of a quick save or load.
static void report(const char *title, const char *error)
{
    char body[256];
    snprintf(body, sizeof body, "%.255s", error ? error : "");
    if (s_host.toast) s_host.toast(title, body);
    printf("[rur state] f=%ld %s%s%s\n", (long)(s_host.frame ? *s_host.frame : 0), title, body[0] ? ": " : "", body);
    fflush(stdout);
}

int save_state_slot(void)
{
    char path[RUR_STATE_PATH], error[600] = "";
    if (!state_slot(path)) {
        report("STATE NOT SAVED", state_slot_problem());
        return 0;
    }
    // A folder the rule refused is not there: asked again for its line.
    char refusal[600];
    int r = state_file_folders("the quick state", path, refusal, sizeof refusal);
    if (!r && refusal[0]) snprintf(error, sizeof error, "%s", refusal);
    else if (!r) snprintf(error, sizeof error, "cannot write the save state file: %s", user_file_reason(errno));
    r = r && rur_state_save_file(path, error, sizeof error);
    report(r ? "STATE SAVED" : "STATE NOT SAVED", r ? "" : error);
    return r;
}

int load_state_slot(void)
{
    char path[RUR_STATE_PATH], error[256] = "";
    if (!state_slot(path)) {
        report("STATE NOT LOADED", state_slot_problem());
        return 0;
    }
    int r = rur_state_load_file(path, error, sizeof error);
    if (r) rur_sdl_state_loaded(1);
    // 2: the machine was loaded but a host or mod section was not taken.
    report(r ? "STATE LOADED" : "STATE NOT LOADED", r == 1 ? "" : error);
    return r;
}

int restore_state_blob(const uint8_t *blob, size_t size, char *error, size_t error_size)
{
    int r = rur_state_load(blob, size, error, error_size);
    if (r) rur_sdl_state_loaded(0);
    return r;
}
