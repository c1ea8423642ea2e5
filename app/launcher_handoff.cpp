// Launcher hand-off: before play the window's pre-launch step runs the
// launcher window inside this process. rur_ui_launcher turns the game's
// RurSettings into the launcher's LauncherSettings (and a second record of
// the defaults for "Restore Defaults"), describes the game in a
// LauncherGameInfo, runs the launcher with SDL kept alive for the game
// window, and copies the settings back with the game's clamps, together
// with the image the player chose. The records live in this file's statics
// because the launcher keeps pointers into them for its whole run.
#include "app/launcher_handoff.h"
#include "base/own_files.h"
#include "frontend/config_ini.h"
#include "frontend/display_loss.h"
#include "host/diagnostics.h"
#include "frontend/window.h"
#include "host/fds_bios.h"
#include "host/image_info.h"
#include "translated/views.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Launcher entry e of a player row holds RurSettings button L2R[e]
// (the launcher's Up, Down, Left, Right, A, B, Start, Select against the
// game's A, B, Select, Start, Up, Down, Left, Right).
const int L2R[8] = {4, 5, 6, 7, 0, 1, 3, 2};

// A host shortcut without a key or button, as the launcher holds it (the
// launcher shows any value below 1 as unbound).
const int UNBOUND = -1;

const int CART_SHORTCUTS[] = {1, 2, 3, 4, 5, 6};
const int DISK_SHORTCUTS[] = {0, 1, 2, 3, 4, 5, 6};

// A disk image first, and a cartridge too: the program runs both.
const char *const FDS_PATTERNS[] = {"*.fds", "*.qd", "*.nes"};
const char *const BIOS_PATTERNS[] = {"*.rom", "*.bin", "*.*"};

struct Handoff {
    LauncherSettings io, defaults;
    LauncherGameInfo gi;
    char title[256];
    char rom_cfg[1100], cheats[1100];
    const char *labels[8];
    int default_keys[8], default_pads[8];
    rur_fds_bios_request bios;
    uint8_t sha256[32];
    char chosen[1024];
    char notice[1200];
    char unsaved[400];
    // The launcher's run in progress: the game's record and its shortcuts.
    RurSettings *settings;
    const int *list;
    int count;
};
Handoff s_handoff;

void copy_text(char *to, size_t size, const char *from) { snprintf(to, size, "%s", from ? from : ""); }

// path's file name (after the later of the last '/' and '\\') replaced by name.
void beside(const char *path, const char *name, char *out, size_t size)
{
    const char *a = strrchr(path, '/'), *b = strrchr(path, '\\');
    const char *sep = a > b ? a : b;
    if (sep) snprintf(out, size, "%.*s%s", (int)(sep + 1 - path), path, name);
    else snprintf(out, size, "%s", name);
}

void make_title(const char *rom_path)
{
    const char *name = rur_native_display_name ? rur_native_display_name : rur_native_program_name;
    if (name) {
        copy_text(s_handoff.title, sizeof s_handoff.title, name);
        return;
    }
    if (!rom_path) {
        copy_text(s_handoff.title, sizeof s_handoff.title, "NES");
        return;
    }
    const char *a = strrchr(rom_path, '/'), *b = strrchr(rom_path, '\\');
    const char *sep = a > b ? a : b;
    copy_text(s_handoff.title, sizeof s_handoff.title, sep ? sep + 1 : rom_path);
    char *dot = strrchr(s_handoff.title, '.');
    if (dot) *dot = 0;
    if (!s_handoff.title[0]) copy_text(s_handoff.title, sizeof s_handoff.title, "NES");
}

// The file beside config.ini that holds the ROM the launcher last started.
// A program built without the game's name (nesostrel-interp, which runs any
// cartridge) keeps its own, so that neither program's choice replaces the
// other's: the game's port would find a ROM it does not run.
const char *rom_cfg_name(void) { return rur_native_program_name ? OWN_FILE_ROM_CFG : OWN_FILE_ROM_CFG_INTERP; }

// A file that is no cartridge or disk image at all, in the words of the
// start-up's refusal (a headerless side dump passes by its disk mark).
int refuse_rom(const uint8_t *bytes, size_t length, char *text, size_t size)
{
    nes_cart_info cart;
    nes_fds_image_info disk;
    if (nes_cart_image(bytes, length, &cart) || nes_fds_image(bytes, length, 0, &disk)) return 0;
    snprintf(text, size, "This file is not an NES ROM or Famicom Disk System image.");
    return 1;
}

int hex_digit(char c)
{
    return c >= '0' && c <= '9'   ? c - '0'
           : c >= 'a' && c <= 'f' ? c - 'a' + 10
           : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                  : -1;
}

}   // namespace

// The settings table's hand-off column, for r (RurSettings) and l
// (LauncherSettings): how each shared setting goes out to the launcher and
// comes back with the game's clamps.
#define HANDOFF_OUT_NONE(kind, field, member)
#define HANDOFF_OUT_COPY(kind, field, member)   HANDOFF_OUT_COPY_##kind(field, member)
#define HANDOFF_OUT_COPY_INT(field, member)     l->member = r->field;
#define HANDOFF_OUT_COPY_BOOL(field, member)    l->member = r->field;
#define HANDOFF_OUT_COPY_TEXT(field, member)    copy_text(l->member, sizeof l->member, r->field);
#define HANDOFF_OUT_VSYNC(kind, field, member)  l->member = r->field ? 1 : 2;
#define HANDOFF_OUT_SIGNED(kind, field, member) l->member = r->field ? 1 : -1;
#define HANDOFF_BACK_NONE(kind, field, member, lo, hi)
#define HANDOFF_BACK_COPY(kind, field, member, lo, hi)   HANDOFF_BACK_COPY_##kind(field, member, lo, hi)
#define HANDOFF_BACK_COPY_INT(field, member, lo, hi)     r->field = std::clamp(l->member, lo, hi);
#define HANDOFF_BACK_COPY_BOOL(field, member, lo, hi)    r->field = l->member != 0;
#define HANDOFF_BACK_COPY_TEXT(field, member, lo, hi)    copy_text(r->field, sizeof r->field, l->member);
#define HANDOFF_BACK_VSYNC(kind, field, member, lo, hi)  r->field = l->member == 1 || l->member == 3;
#define HANDOFF_BACK_SIGNED(kind, field, member, lo, hi) r->field = l->member >= 0;

// The table's rows in the hand-off's terms: out to l, back to r, and the
// offer flags of the descriptor g.
#define HANDOFF_OUT_INT(field, section, key, def, lo, hi, menu, how, member) HANDOFF_OUT_##how(INT, field, member)
#define HANDOFF_OUT_BOOL(field, section, key, def, menu, how, member, offer) HANDOFF_OUT_##how(BOOL, field, member)
#define HANDOFF_OUT_ZBOOL(field, section, key, def, seen, menu, how, member) HANDOFF_OUT_##how(ZBOOL, field, member)
#define HANDOFF_OUT_TRI(...)
#define HANDOFF_OUT_TEXT(field, section, key, def, size, how, member) HANDOFF_OUT_##how(TEXT, field, member)
#define HANDOFF_BACK_INT(field, section, key, def, lo, hi, menu, how, member)                                          \
    HANDOFF_BACK_##how(INT, field, member, lo, hi)
#define HANDOFF_BACK_BOOL(field, section, key, def, menu, how, member, offer)                                          \
    HANDOFF_BACK_##how(BOOL, field, member, 0, 1)
#define HANDOFF_BACK_ZBOOL(field, section, key, def, seen, menu, how, member)                                          \
    HANDOFF_BACK_##how(ZBOOL, field, member, 0, 1)
#define HANDOFF_BACK_TRI(...)
#define HANDOFF_BACK_TEXT(field, section, key, def, size, how, member) HANDOFF_BACK_##how(TEXT, field, member, 0, 0)
#define HANDOFF_FLAG_INT(...)
#define HANDOFF_FLAG_BOOL(field, section, key, def, menu, how, member, offer) HANDOFF_##offer
#define HANDOFF_FLAG_ZBOOL(...)
#define HANDOFF_FLAG_TRI(...)
#define HANDOFF_FLAG_TEXT(...)
#define HANDOFF_OFFER(flag) g.flag = 1;
#define HANDOFF_NO_OFFER

int rur_ui_decode_sha256(const char *hex, uint8_t out[32])
{
    if (!hex) return 0;
    for (int i = 0; i < 32; i++) {
        int hi = hex_digit(hex[2 * i]), lo = hi < 0 ? -1 : hex_digit(hex[2 * i + 1]);
        if (hi < 0 || lo < 0) return 0;
        out[i] = (uint8_t)(hi << 4 | lo);
    }
    return hex[64] == 0;
}

void rur_ui_to_launcher(const RurSettings *r, LauncherSettings *l, const int *list, int count)
{
    RUR_SETTINGS_TABLE(HANDOFF_OUT)
    const RurBindings &b = r->bindings;
    for (int p = 0; p < 2; p++) {
        l->Source[p] = b.source[p];
        l->Deadzones[p] = b.deadzone[p];
        copy_text(l->Guid[p], sizeof l->Guid[p], b.device[p]);
        for (int e = 0; e < 8; e++) {
            l->Keys[p][e] = b.buttons[p][L2R[e]].key;
            l->Pads[p][e] = b.buttons[p][L2R[e]].pad;
        }
    }
    // The launcher reads a shortcut of 0 as "not set" and gives it its
    // default; one the player unbound goes over as UNBOUND and stays so.
    for (int i = 0; i < count && i < 8; i++) {
        l->ShortcutKeys[i] = b.shortcuts[list[i]].key ? b.shortcuts[list[i]].key : UNBOUND;
        l->ShortcutPads[i] = b.shortcuts[list[i]].pad ? b.shortcuts[list[i]].pad : UNBOUND;
    }
}

void rur_ui_from_launcher(const LauncherSettings *l, RurSettings *r, const int *list, int count)
{
    RUR_SETTINGS_TABLE(HANDOFF_BACK)
    RurBindings &b = r->bindings;
    for (int p = 0; p < 2; p++) {
        b.source[p] = std::clamp(l->Source[p], 0, 2);
        b.deadzone[p] = std::clamp(l->Deadzones[p], 0, 100);
        copy_text(b.device[p], sizeof b.device[p], l->Guid[p]);
        for (int e = 0; e < 8; e++) {
            b.buttons[p][L2R[e]].key = l->Keys[p][e];
            b.buttons[p][L2R[e]].pad = l->Pads[p][e];
        }
    }
    for (int i = 0; i < count && i < 8; i++) {
        b.shortcuts[list[i]].key = l->ShortcutKeys[i] < 0 ? 0 : l->ShortcutKeys[i];
        b.shortcuts[list[i]].pad = l->ShortcutPads[i] < 0 ? 0 : l->ShortcutPads[i];
    }
}

void rur_ui_launcher_notice(const char *text) { copy_text(s_handoff.notice, sizeof s_handoff.notice, text); }

int rur_ui_remembered_rom(const char *config_path, char out[1024])
{
    char sidecar[1100];
    beside(config_path && config_path[0] ? config_path : OWN_FILE_SETTINGS, rom_cfg_name(), sidecar, sizeof sidecar);
    if (lm_try_cached_rom_name(sidecar, out)) return 1;
    if (!lm_cached_rom_line(sidecar, out)) out[0] = 0;
    return 0;
}

static RurLauncherWindow s_launcher;

// The display went away while the launcher showed: its files and settings
// as its close writes them, handed back to the game's record, which the
// window's end then saves.
static void launcher_display_lost(void)
{
    if (s_launcher.end_now) s_launcher.end_now();
    if (s_handoff.settings) rur_ui_from_launcher(&s_handoff.io, s_handoff.settings, s_handoff.list, s_handoff.count);
}

void rur_ui_set_launcher_window(const RurLauncherWindow *window)
{
    s_launcher = window ? *window : RurLauncherWindow{};
}

int rur_ui_launcher(RurSettings *settings, const char *config_path, const rur_host_extras_table *,
                    const char **rom_path, int is_fds, const rur_fds_bios_request *bios,
                    const OstrelLauncherCModProvider *mods)
{
    const int *list = is_fds ? DISK_SHORTCUTS : CART_SHORTCUTS;
    int count = is_fds ? 7 : 6;
    memset(&s_handoff.io, 0, sizeof s_handoff.io);
    rur_ui_to_launcher(settings, &s_handoff.io, list, count);
    static RurSettings defaults;
    rur_settings_default(&defaults);
    memset(&s_handoff.defaults, 0, sizeof s_handoff.defaults);
    rur_ui_to_launcher(&defaults, &s_handoff.defaults, list, count);
    memset(s_handoff.labels, 0, sizeof s_handoff.labels);
    memset(s_handoff.default_keys, 0, sizeof s_handoff.default_keys);
    memset(s_handoff.default_pads, 0, sizeof s_handoff.default_pads);
    for (int i = 0; i < count; i++) {
        s_handoff.labels[i] = rur_shortcut_label(list[i]);
        s_handoff.default_keys[i] = defaults.bindings.shortcuts[list[i]].key;
        s_handoff.default_pads[i] = defaults.bindings.shortcuts[list[i]].pad;
    }

    LauncherGameInfo &g = s_handoff.gi;
    memset(&g, 0, sizeof g);
    const char *path = rom_path ? *rom_path : nullptr;
    make_title(path);
    g.title = s_handoff.title;
    if (rur_ui_decode_sha256(rur_native_rom_sha256, s_handoff.sha256)) {
        g.sha256_list = &s_handoff.sha256;
        g.sha256_count = 1;
    }
    g.players = 2;
    g.console_name = is_fds ? "FAMICOM DISK SYSTEM" : "NINTENDO ENTERTAINMENT SYSTEM";
    g.console_id = "nes";
    g.config_path = config_path;
    g.media_noun = is_fds ? "Disk" : "ROM";
    RUR_SETTINGS_TABLE(HANDOFF_FLAG)
    beside(config_path ? config_path : OWN_FILE_SETTINGS, rom_cfg_name(), s_handoff.rom_cfg, sizeof s_handoff.rom_cfg);
    beside(s_handoff.rom_cfg, OWN_FILE_CHEATS, s_handoff.cheats, sizeof s_handoff.cheats);
    g.rom_cfg_path = s_handoff.rom_cfg;
    g.mod_provider = rur_diagnostics_provider(mods);
    g.defaults = &s_handoff.defaults;
    g.bindings_in_settings = 1;
    g.shortcut_labels = s_handoff.labels;
    g.shortcut_count = count;
    g.shortcut_default_keys = s_handoff.default_keys;
    g.shortcut_default_pads = s_handoff.default_pads;
    if (is_fds) {
        g.alt_rom_patterns = FDS_PATTERNS;
        g.alt_rom_pattern_count = 3;
        g.rom_filter_text = "Famicom Disk System image or NES ROM (.fds .qd .nes)";
    }
    if (bios) {
        s_handoff.bios = *bios;
        s_handoff.bios.settings_path = nullptr;
        g.bios_applies = 1;
        g.bios_name = "FDS BIOS";
        g.bios_patterns = BIOS_PATTERNS;
        g.bios_pattern_count = 3;
        g.bios_filter_text = "Famicom Disk System BIOS";
        g.bios_verify = rur_ui_bios_verify;
        g.bios_verify_data = &s_handoff.bios;
        g.host_keeps_media_paths = 1;
    }
    g.cheats_path = s_handoff.cheats;
    g.start_notice = s_handoff.notice[0] ? s_handoff.notice : nullptr;
    g.refuse_rom = refuse_rom;
    g.window_scale_fit = rur_sdl_window_scale_fit;
    g.window_opened = display_loss_watch;
    g.settings_problem =
        rur_sdl_settings_unsaved(s_handoff.unsaved, sizeof s_handoff.unsaved) ? s_handoff.unsaved : nullptr;

    char window_title[300];
    snprintf(window_title, sizeof window_title, "%s - Launcher", s_handoff.title);
    if (s_launcher.set_preserve_sdl) s_launcher.set_preserve_sdl(1);
    s_handoff.chosen[0] = 0;
    rur_diagnostics_note("entering launcher");
    s_handoff.settings = settings;
    s_handoff.list = list;
    s_handoff.count = count;
    display_loss_step(launcher_display_lost);
    int action = s_launcher.run_window
                     ? s_launcher.run_window(window_title, &s_handoff.io, &s_handoff.gi, ".", path ? path : "",
                                             s_handoff.chosen, sizeof s_handoff.chosen)
                     : 0;
    display_loss_step(nullptr);
    s_handoff.settings = nullptr;
    rur_diagnostics_note("launcher returned action=%d", action);
    s_handoff.notice[0] = 0;
    rur_ui_from_launcher(&s_handoff.io, settings, list, count);
    if (action == 0 && s_handoff.chosen[0] && rom_path) *rom_path = s_handoff.chosen;
    return action == 0 ? 0 : action == 1 ? 1 : 2;
}

const RurLauncherHandoff rur_ui_launcher_handoff = {rur_ui_launcher, rur_ui_launcher_notice, rur_ui_remembered_rom};
