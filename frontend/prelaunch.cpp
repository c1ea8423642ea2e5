// Window options and pre-launch: the window options the command line
// forwards, the paths beside the settings file (cheats, keybinds.ini, mods),
// the error box (shown by a child that a stop signal ends), and the
// pre-launch step of a window run: settings from config.ini (with the
// Zapper keys of keybinds.ini), the mod catalogue, the launcher hand-off
// unless it is skipped, and the committed mods. A
// config.ini that exists but cannot be read is left alone: the run goes on
// with defaults and never saves over it. Also the window's table that the
// program's entry registers with the host.
#include "frontend/window.h"
#include "base/own_files.h"
#include "base/stop_signal.h"
#include "base/stop_wait.h"
#include "frontend/window_services.h"
#include "host/cmdline.h"
#include "host/diagnostics.h"
#include "host/output_rule.h"
#include "host/saves.h"
#include "host/session.h"
#include "host/window_link.h"
#include "host/startup.h"
#include "mods/mod_runtime.h"
#include "base/user_file.h"
#include "translated/views.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <csignal>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

uint8_t rur_sdl_force_launcher;

// The option is found by its row in the command line's table; the switch
// names every window option there, and the build stops at one it misses.
#pragma GCC diagnostic push
#pragma GCC diagnostic error "-Wswitch"
void rur_sdl_option(const char *name, const char *value)
{
    RurWindow &W = rur_window;
    const char *v = value ? value : "";
    switch (host_cmdline_window_option(name)) {
    case HOST_WIN_VIRTUAL_PAD: snprintf(W.vpad_path, sizeof W.vpad_path, "%s", v); break;
    case HOST_WIN_EXIT_AFTER: W.exit_after = strtol(v, nullptr, 10); break;
    case HOST_WIN_CONFIG: snprintf(W.config_path, sizeof W.config_path, "%s", v); break;
    case HOST_WIN_TCP: W.tcp_port = atoi(v); break;
    case HOST_WIN_HIDDEN: W.hidden = 1; break;
    case HOST_WIN_UNCAPPED: W.uncapped = 1; break;
    case HOST_WIN_PAUSE_UNFOCUSED: W.pause_unfocused = 1; break;
    case HOST_WIN_MODS_ROOT: snprintf(W.mods_root, sizeof W.mods_root, "%s", v); break;
    case HOST_WIN_NONE: break;
    }
}
#pragma GCC diagnostic pop

void rur_sdl_image_path(const char *path)
{
    snprintf(rur_window.image_path, sizeof rur_window.image_path, "%s", path ? path : "");
}

void rur_sdl_present_out(const char *path, int64_t every)
{
    snprintf(rur_window.present_out_path, sizeof rur_window.present_out_path, "%s", path ? path : "");
    rur_window.present_every = every;
}

// dir's last component (after the last '/' or '\\') replaced by name.
static void beside(const char *dir, const char *name, char *buffer, size_t size)
{
    const char *a = strrchr(dir, '/'), *b = strrchr(dir, '\\');
    const char *sep = a > b ? a : b;
    if (sep) snprintf(buffer, size, "%.*s%s", (int)(sep + 1 - dir), dir, name);
    else snprintf(buffer, size, "%s", name);
}

int rur_sdl_cheats_path(char *buffer, size_t size)
{
    if (!size) return 0;
    const char *base = rur_window.config_path[0] ? rur_window.config_path : rur_settings_default_path();
    beside(base, OWN_FILE_CHEATS, buffer, size);
    return buffer[0] != 0;
}

static bool box_suppressed(void)
{
    const char *driver = getenv("SDL_VIDEODRIVER");
    return rur_window.hidden || (driver && (!strcmp(driver, "dummy") || !strcmp(driver, "offscreen")));
}

// Shows the box in a child of its own, so that the wait for it hears a stop
// signal (base/stop_wait.h): the child starts as every child of the
// program does (stop_signal_child_fork: the signals at their defaults,
// none blocked, ended when the program ends, as is the process SDL's X11
// box starts in turn, in a process group of its own), and leaves by
// _exit, running no handler of the program's and flushing none of its
// buffers. Whenever the child ends by itself or by a signal, its whole
// group is ended with it, the box's own process included; at the first
// stop signal the group is asked to end and killed after a short grace
// (stop_wait_end_child). The program then goes its way. 1 when OK was
// pressed (the child's exit code 0).
static int box_in_child(const char *title, const char *text)
{
    if (stop_signal_taken()) return 0;
    pid_t child = stop_signal_child_fork();
    if (child < 0) return SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title, text, nullptr) == 0;
    if (child == 0) _exit(SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title, text, nullptr) == 0 ? 0 : 1);
    // Not yet reaped, the child keeps its group's number from being taken.
    int status = -1;
    if (stop_wait_child(child, -1) != STOP_WAIT_READY) {
        stop_wait_end_child(child, nullptr, nullptr);
        return 0;
    }
    if (stop_wait_finish_child(child, &status) != STOP_WAIT_READY) return 0;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

int rur_sdl_error_box(const char *title, const char *text)
{
    rur_diagnostics_note("error title=%s text=%s", title, text);
    if (box_suppressed()) return 0;
    return box_in_child(title, text);
}

// The video driver the display check found ("" when SDL_VIDEODRIVER names
// one, or before the check).
static char s_display_driver[64];

static bool driver_unseen(const char *driver)
{
    return !driver || !strcmp(driver, "offscreen") || !strcmp(driver, "dummy");
}

static bool driver_chosen(void)
{
    const char *chosen = getenv("SDL_VIDEODRIVER");
    return chosen && *chosen;
}

static void say_no_display(void)
{
    fprintf(stderr, "no display to open the game window on (is DISPLAY or WAYLAND_DISPLAY set?); run headless "
                    "instead with --frames N and --screenshot FILE, --hash-out FILE or --wav-out FILE (see "
                    "--help), or choose a video driver with SDL_VIDEODRIVER\n");
}

int rur_sdl_display_usable(void)
{
    static int known = -1;
    if (known >= 0) return known;
    known = 1;
    if (driver_chosen()) return known;
    // Without a display SDL falls back on drivers that show nothing: the
    // launcher and the game would run unseen until killed. A video start
    // that finds a display is kept, so that the launcher and the window
    // start on the same connection instead of asking again (a second
    // connection that fails would fall back on such a driver).
    const char *driver = nullptr;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) driver = SDL_GetCurrentVideoDriver();
    known = !driver_unseen(driver);
    if (known) {
        snprintf(s_display_driver, sizeof s_display_driver, "%s", driver);
    } else {
        if (driver) SDL_QuitSubSystem(SDL_INIT_VIDEO);
        say_no_display();
    }
    return known;
}

int rur_sdl_video_start(uint32_t flags)
{
    if (!rur_sdl_display_usable()) return 0;
    bool chosen = driver_chosen();
    // Should the check's video start be gone, only its driver may serve.
    if (!chosen && s_display_driver[0])
        SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, s_display_driver, SDL_HINT_OVERRIDE);
    if (SDL_Init(flags) != 0) {
        if (chosen) return -1;
        rur_diagnostics_error("SDL initialization failed: %s\n", SDL_GetError());
        say_no_display();
        return 0;
    }
    const char *driver = SDL_GetCurrentVideoDriver();
    if (!chosen && (driver_unseen(driver) || strcmp(driver, s_display_driver) != 0)) {
        rur_diagnostics_error("the display went away: SDL started its %s video driver\n", driver ? driver : "no");
        say_no_display();
        SDL_Quit();
        return 0;
    }
    return 1;
}

static int mods_failure(const char *error)
{
    rur_sdl_error_box("Mods", error);
    return 2;
}

// NESOSTREL_NO_LAUNCHER: no launcher at all in this run (scripts, tests).
// The launcher hand-off the program's entry registered.
static RurLauncherHandoff s_handoff;

void rur_ui_set_launcher_handoff(const RurLauncherHandoff *handoff)
{
    s_handoff = handoff ? *handoff : RurLauncherHandoff{};
}

static bool launcher_forbidden(void)
{
    const char *env = getenv("NESOSTREL_NO_LAUNCHER");
    return env && *env && env[0] != '0';
}

// Why the image cannot start, into why; false when it can. Skipping the
// launcher by the setting boots the ROM it remembered when none is given.
static bool image_unusable(const char **image_path, char *why, size_t size)
{
    static char remembered[1024];
    if (!*image_path || !**image_path) {
        remembered[0] = 0;
        if (!s_handoff.remembered_rom || !s_handoff.remembered_rom(rur_window.config_path, remembered)) {
            FILE *f = remembered[0] ? user_file_open(remembered, USER_FILE_ROM, nullptr, 0) : nullptr;
            if (f) fclose(f);
            if (remembered[0])
                snprintf(why, size,
                         "No ROM was given, and the ROM the launcher remembers, %.600s, cannot be opened (%s).",
                         remembered, f ? "not a readable file" : user_file_reason(errno));
            else snprintf(why, size, "No ROM was given, and the launcher remembers none that opens.");
            return true;
        }
        *image_path = remembered;
    }
    return host_startup_image_problem(*image_path, why, size) != 0;
}

// The settings file is written as the settings kind (host/output_rule.h):
// one that lies in a place it may not replace, or a file that does not read
// as a settings file (an image, a state, a text, a script), is never
// written. Named by --config, the run is refused with one line before
// anything is read; the data folder's own is said and left alone while the
// game plays.
static bool settings_refused(void)
{
    RurWindow &W = rur_window;
    const char *name = W.config_given ? "--config" : "the settings file", *why = "";
    char line[700];
    bool refused = host_output_option_refused(name, W.config_path, HOST_OUTPUT_SETTINGS, line, sizeof line);
    if (!refused && !rur_settings_text(W.config_path, &why)) {
        snprintf(line, sizeof line, "%s %.400s does not read as a settings file (%s); it is never written", name,
                 W.config_path, why);
        refused = true;
    }
    if (!refused) return false;
    if (W.config_given) {
        fprintf(stderr, "%s\n", line);
        return true;
    }
    fprintf(stderr, "%s; the game plays with the settings it holds\n", line);
    snprintf(W.settings_problem, sizeof W.settings_problem, "Not saved: %.280s", line);
    W.settings_locked = 1;
    return false;
}

int rur_sdl_prelaunch(const char **image_path, const char *bios_path, int16_t *hle_choices, const char **settings_bios)
{
    RurWindow &W = rur_window;
    // Refused before the launcher opens, as the headless run refuses its
    // input files (the script itself is read when the window starts).
    char error[1200];
    if (W.vpad_path[0] && !user_file_check_stream(W.vpad_path, USER_FILE_SCRIPT, error, sizeof error)) {
        fprintf(stderr, "--virtual-pad: %s\n", error);
        return 2;
    }
    W.extras = rur_session_extras();
    // The data folder (NESOSTREL_DATA_DIR may name one not made yet) is
    // there before its settings file, keybinds, mods and saves are.
    char missing[1024];
    if (!rur_data_dir_make(missing))
        fprintf(stderr, "cannot create the data folder %s: %s\n", missing, user_file_reason(errno));
    W.config_given = W.config_path[0] != 0;
    if (!W.config_path[0]) snprintf(W.config_path, sizeof W.config_path, "%s", rur_settings_default_path());
    // The places the rule asks about, the settings file in use among them,
    // before the settings file is read or written.
    rur_sdl_places_register();
    rur_sdl_settings_file(nullptr);
    if (settings_refused()) return 2;

    // The file read is the one file the settings are written over (where
    // none is, one is made where the path leads).
    rur_settings_default(&W.settings);
    UserFileOrigin read = {0, 0, {}};
    int opened = rur_settings_read(&W.settings, W.config_path, stderr, rur_sdl_game_keys(), &read);
    int open_errno = opened ? 0 : errno;
    if (!opened && open_errno == ENOENT && !user_file_resolved(W.config_path, read.path, sizeof read.path))
        read.path[0] = 0;
    if (opened || open_errno == ENOENT) rur_sdl_settings_file(&read);

    char path[1100];
    rur_data_entry(OWN_FILE_KEYBINDS, path, sizeof path);
    static RurSettings scratch;
    rur_settings_default(&scratch);
    if (!rur_settings_load(&scratch, path, nullptr, nullptr)) {
        if (errno != ENOENT) fprintf(stderr, "cannot read %s: %s\n", path, user_file_reason(errno));
    } else {
        if (!(W.settings.zapper_keys_seen & 1) && (scratch.zapper_keys_seen & 1))
            W.settings.zapper_mouse = scratch.zapper_mouse;
        if (!(W.settings.zapper_keys_seen & 2) && (scratch.zapper_keys_seen & 2))
            W.settings.zapper_crosshair = scratch.zapper_crosshair;
    }

    if (!opened) {
        struct stat st;
        if (open_errno == ENOENT && stat(W.config_path, &st) != 0 && errno == ENOENT) {
            save_settings();
        } else {
            // It exists but cannot be read: never replace it with defaults.
            fprintf(stderr, "cannot read the settings file %s: %s; it is left unchanged and not saved this run\n",
                    W.config_path, user_file_reason(open_errno ? open_errno : EIO));
            W.settings_locked = 1;
        }
    }

    int is_fds = rur_native_fds_bios_crc32 ? 1 : rur_fds_image_file(*image_path);
    // --mods-root, else the mods folder beside config.ini; the launcher's
    // Mods page, the menu's Mods section and the game all use it.
    if (W.mods_root[0]) snprintf(path, sizeof path, "%.1023s", W.mods_root);
    else rur_data_entry(RUR_DATA_MODS, path, sizeof path);
    // Mod packages target the game's ROM: a build without a translated game
    // (the interpreter for any cartridge) opens no catalogue in a window run.
    if (rur_native_program_name && !rur_session_mods_init(path, error, sizeof error)) {
        fprintf(stderr, "%s\n", error);
        return mods_failure(error);
    }

    // The image first: a missing, unreadable or wrong ROM is named as such,
    // not as a mod catalogue that does not match it. Unless the launcher is
    // forbidden for the run, such a ROM leads to the launcher with the
    // reason shown, and so does a start that skips the launcher by the
    // setting with no ROM given or remembered.
    bool forbidden = launcher_forbidden() && !rur_sdl_force_launcher;
    bool show = rur_sdl_force_launcher || (!forbidden && !W.settings.skip_launcher);
    char why[700] = "";
    if (!show && !forbidden && image_unusable(image_path, why, sizeof why)) show = true;
    is_fds = rur_native_fds_bios_crc32 ? 1 : rur_fds_image_file(*image_path);
    while (show) {
        rur_sdl_force_launcher = 0;
        if (!rur_sdl_display_usable()) return RUR_PRELAUNCH_NO_DISPLAY;
        if (why[0]) {
            fprintf(stderr, "%s\n", why);
            char text[800];
            snprintf(text, sizeof text, "%s\nChoose the game's original ROM here.", why);
            if (s_handoff.notice) s_handoff.notice(text);
        }
        rur_fds_bios_request bios = {bios_path, nullptr, nullptr, rur_native_fds_bios_crc32, 0};
        int r = s_handoff.launcher ? s_handoff.launcher(&W.settings, W.config_path, W.extras, image_path, is_fds, &bios,
                                                        rur_session_mods_provider())
                                   : 0;
        rur_diagnostics_note("launcher handoff result=%d", r);
        // Closed: the run ends here, and settings that could not be
        // written (refused or failed) fail it as they fail a game's end.
        bool saved = rur_sdl_save_settings_at_end();
        if (r == 1 && !saved) return 2;
        if (r != 0) return r;
        is_fds = rur_native_fds_bios_crc32 ? 1 : rur_fds_image_file(*image_path);
        show = *image_path && **image_path && host_startup_image_problem(*image_path, why, sizeof why);
    }
    W.is_fds = (uint8_t)is_fds;

    if (*image_path) {
        char text[800];
        if (host_startup_image_problem(*image_path, why, sizeof why)) {
            rur_diagnostics_error("%s\n", why);
            snprintf(text, sizeof text, "%s\nSelect the game's original ROM in the launcher.", why);
            rur_sdl_error_box("Cannot start game", text);
            return 2;
        }
    }

    // A pack folder of the settings serves when the mods commit no pack.
    rur_hdpack_set_folder(W.settings.hd_pack_enabled ? W.settings.hd_pack_dir : nullptr);
    if (!rur_session_mods_start(*image_path, error, sizeof error)) {
        rur_diagnostics_error("%s\n", error);
        return mods_failure(error);
    }
    if (W.settings.hd_pack_enabled && W.settings.hd_pack_dir[0] && !nes_mod_hd_pack()) {
        // The folder of the settings: a start it would refuse is refused
        // here with the reason in the box.
        // hires.txt is opened as the pack loader opens it: a FIFO or a
        // device is refused at once instead of holding up the start.
        char hires[2048], text[3600], why[2200];
        snprintf(hires, sizeof hires, "%s/hires.txt", W.settings.hd_pack_dir);
        struct stat st;
        FILE *f = user_file_open(hires, USER_FILE_HIRES, why, sizeof why);
        int open_error = f ? 0 : errno;
        if (f) fclose(f);
        else {
            bool folder = stat(W.settings.hd_pack_dir, &st) == 0 && S_ISDIR(st.st_mode);
            if (folder && open_error != ENOENT) {
                snprintf(text, sizeof text, "%s", why);
                rur_diagnostics_error("[HDPack] %s\n", text);
            } else {
                snprintf(text, sizeof text,
                         folder ? "The HD pack folder %s has no hires.txt." : "The HD pack folder %s does not exist.",
                         W.settings.hd_pack_dir);
                rur_diagnostics_error("%s\n", text);
            }
            std::string box = text;
            box += "\nName another folder in HdPackDir, or set HdPackEnabled = 0, under [Display] in ";
            box += W.config_path;
            box += ".";
            rur_sdl_error_box("Cannot start game", box.c_str());
            return 2;
        }
    }

    SDL_version v;
    SDL_GetVersion(&v);
    const RurSettings &s = W.settings;
    rur_diagnostics_note("settings scale=%d fullscreen=%d integer=%d linear=%d audio=%d volume=%d skip_launcher=%d "
                         "view=%d SDL=%u.%u.%u platform=%s",
                         s.window_scale, s.fullscreen, s.integer_scale, s.linear_filter, s.audio_enabled, s.volume,
                         s.skip_launcher, s.view_mode, v.major, v.minor, v.patch, SDL_GetPlatform());
    if (W.extras && W.extras->view_mode_set && s.view_mode != 0) W.extras->view_mode_set(W.extras->user, s.view_mode);
    int8_t pair[2] = {s.fds_auto_swap, s.fds_fast_load};
    memcpy(hle_choices, pair, 2);
    *settings_bios = s.fds_bios[0] ? s.fds_bios : nullptr;
    return 0;
}

const RurHostWindow rur_sdl_host_window = {rur_sdl_prelaunch,   rur_sdl_error_box,  rur_sdl_cheats_path,
                                           rur_sdl_present_out, rur_sdl_image_path, rur_sdl_main,
                                           rur_sdl_option,      rur_sdl_toast};
