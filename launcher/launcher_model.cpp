/* launcher_model.cpp - initialisation of the launcher's LauncherModel from
 * the game's descriptor, its settings record and an optional ROM path, and
 * the small queries that initialisation shares with the pages (network-play
 * room size, renderer and filter normalisation).
 *
 * Initialisation never fails: missing inputs give defaults, out-of-range
 * settings are normalised on the working copy, and the initial ROM is
 * chosen (rom_select.cpp) and identified (rom_identify.cpp). */
#include "launcher/launcher_types.h"
#include "base/own_files.h"
#include "launcher/video_rows.h"
#include "launcher/consoles/console_extras.h"
#include "launcher/consoles/controller_paks.h"
#include "launcher/consoles/memcard_slot.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

// Any nonzero value becomes 1 for the model's uint8_t switches.
static uint8_t flag(int v) { return v != 0; }

// A null text gives an empty string. A text longer than capacity-1 is cut, so "abcdef" into
// capacity 4 gives "abc". Capacity 0 writes nothing and returns dst unchanged.
char *copy_str(char *dst, size_t capacity, const char *text)
{
    if (!dst) return nullptr;
    if (capacity == 0) return dst;
    size_t n = text ? strlen(text) : 0;
    if (n > capacity - 1) n = capacity - 1;
    if (n) memcpy(dst, text, n);
    dst[n] = 0;
    return dst;
}

// Refuses rather than cuts: a path of capacity characters or more returns 0 and leaves dst
// untouched. A null path writes an empty string and returns 1.
int copy_path(char *dst, size_t capacity, const char *path)
{
    if (!dst || (path && strlen(path) >= capacity)) return 0;
    copy_str(dst, capacity, path);
    return 1;
}

int launcher_rewind_depth_normalize(int depth)
{
    // A depth outside the range becomes the default rather than the nearest limit; the interval
    // below follows the same rule.
    return depth >= LAUNCHER_REWIND_DEPTH_MIN && depth <= LAUNCHER_REWIND_DEPTH_MAX ? depth
                                                                                    : LAUNCHER_REWIND_DEPTH_DEFAULT;
}

int launcher_rewind_interval_normalize(int interval)
{
    return interval >= LAUNCHER_REWIND_INTERVAL_MIN && interval <= LAUNCHER_REWIND_INTERVAL_MAX
               ? interval
               : LAUNCHER_REWIND_INTERVAL_DEFAULT;
}

// Starts from the game's player count, or 2 when it is below 1. The provider's answer replaces it
// only when the answer is 2 or more, and the result is clamped to 2..8. Example: players 1 and a
// provider answer of 0 give 2; an answer of 12 gives 8.
int launcher_model_netplay_room_max_players(const LauncherModel *m, int lan)
{
    if (!m) return 2;
    int n = m->players < 1 ? 2 : m->players;
    if (m->netplay_enabled && m->netplay && m->netplay->max_players) {
        int answer = m->netplay->max_players(m->netplay->user, lan ? 1 : 0);
        if (answer >= 2) n = answer;
    }
    return std::clamp(n, 2, 8);
}

void launcher_model_apply_renderer_settings(LauncherModel *m)
{
    if (!m || !m->offers_renderer) return;
    LauncherSettings *s = &m->settings;
    // With renderer names, the setting is matched by name, index 0 is used when no name matches,
    // and Renderer is rewritten to the matched name. With labels only, an out-of-range index moves
    // to the first label containing "OpenGL", else to 0. With neither, the index becomes 0 or 1.
    if (m->renderer_names) {
        int count = m->renderer_name_count < 0 ? 0 : m->renderer_name_count;
        int index = 0;
        for (int i = 0; i < count; i++)
            if (m->renderer_names[i] && strcmp(m->renderer_names[i], s->Renderer) == 0) {
                index = i;
                break;
            }
        s->RendererIndex = index;
        // A names list with a count of 0 leaves Renderer empty and the index 0.
        copy_str(s->Renderer, sizeof s->Renderer, count > 0 ? m->renderer_names[index] : "");
    } else if (m->renderer_labels && m->renderer_label_count > 0) {
        if (s->RendererIndex < 0 || s->RendererIndex >= m->renderer_label_count) {
            s->RendererIndex = 0;
            for (int i = 0; i < m->renderer_label_count; i++)
                if (m->renderer_labels[i] && strstr(m->renderer_labels[i], "OpenGL")) {
                    s->RendererIndex = i;
                    break;
                }
        }
    } else {
        s->RendererIndex = s->RendererIndex != 0;
    }
}

void launcher_model_apply_internal_resolution_settings(LauncherModel *m)
{
    if (!m || !m->offers_supersampling || !m->internal_res_labels || !m->internal_res_values ||
        m->internal_res_count <= 0)
        return;
    // A resolution that equals one of the offered values is kept; any other becomes the first
    // offered value.
    for (int i = 0; i < m->internal_res_count; i++)
        if (m->internal_res_values[i] == m->settings.InternalResolution) return;
    m->settings.InternalResolution = m->internal_res_values[0];
}

int launcher_model_normalize_texture_filter(const LauncherModel *m, int value)
{
    if (m && m->texture_filter_values && m->texture_filter_count > 0) {
        for (int i = 0; i < m->texture_filter_count; i++)
            if (m->texture_filter_values[i] == value) return value;
        return m->texture_filter_values[0];
    }
    // Without a value list the filter is a switch, so any nonzero value becomes 1.
    return value != 0;
}

/* The descriptor's fields, with their own rules. */
static void copy_descriptor(LauncherModel *m, const LauncherGameInfo *g)
{
    // A descriptor with no title shows the same "Unknown Game" as no descriptor at all in
    // launcher_model_init.
    m->title = g->title ? g->title : "Unknown Game";
    m->region = g->region ? g->region : "";
    m->console_name = g->console_name;
    m->rom_cfg_path = g->rom_cfg_path;
    m->offers_widescreen = flag(g->offers_widescreen);
    m->offers_msu1 = flag(g->offers_msu1);
    m->msu1_dir = g->msu1_dir;
    m->msu1_patch_path = g->msu1_patch_path;
    m->save_ram_path = g->save_ram_path;
    m->has_save_ram_path = g->save_ram_path != nullptr;
    m->offers_solar = flag(g->offers_solar);
    m->host_keeps_settings_file = flag(g->host_keeps_settings_file);
    m->offers_host_hotkey = flag(g->offers_host_hotkey);
// Each video row copies its game flag into its model flag through flag(); both kinds of row are
// copied the same way here.
#define COPY_OFFER_CHECK(label, game, model, ...) m->model = flag(g->game);
#define COPY_OFFER_OWN(label, game, model, ...)   m->model = flag(g->game);
    LAUNCHER_VIDEO_ROWS(COPY_OFFER)
#undef COPY_OFFER_CHECK
#undef COPY_OFFER_OWN

    m->password_text_path = g->password_text_path;
    m->password_record_path = g->password_record_path;
    m->password_record_size = g->password_record_size;
    m->password_record_offset = g->password_record_offset;

    m->offers_zapper = flag(g->offers_zapper);

    m->disc_inspect = g->disc_inspect;
    m->sbi_select = g->sbi_select;
    m->memcard_inspect = g->memcard_inspect;
    m->bios_verify_ex = g->bios_verify_ex;
    m->bios_verify = g->bios_verify;
    m->bios_verify_data = g->bios_verify_data;
    m->host_keeps_media_paths = flag(g->host_keeps_media_paths);
    m->sidecar_hook = g->sidecar_hook;
    m->sidecar_hook2 = g->sidecar_hook2;
    m->sidecar_hook_data = g->sidecar_hook_data;

    m->first_run_setup = flag(g->first_run_setup);
    // The setup callbacks and texts are taken only when first-run setup is on; otherwise they stay
    // null from the memset in launcher_model_init.
    if (m->first_run_setup) {
        m->disc_prepare_progress = g->disc_prepare_progress;
        m->disc_prepare = g->disc_prepare;
        m->rebuild = g->rebuild;
        m->fmv_optimize = g->fmv_optimize;
        m->fmv_timing_optimize = g->fmv_timing_optimize;
        m->toolchain_ensure = g->toolchain_ensure;
        m->bios_prepare = g->bios_prepare;
        m->toolchain_probe = g->toolchain_probe;
        m->toolchain_version = g->toolchain_version;
        m->toolchain_step = flag(g->toolchain_step);
        m->toolchain_missing_text = g->toolchain_missing_text;
        m->setup_open_at_start = flag(g->setup_open_at_start);
        m->bios_prepare_title = g->bios_prepare_title;
        m->bios_prepare_note = g->bios_prepare_note;
        m->bios_prepare_button = g->bios_prepare_button;
        m->setup_texts = g->setup_texts;
    }

    m->box_art_path = g->box_art_path;
    m->pak_count = std::clamp(g->pak_count, 0, 4);
    m->pak_inspect = g->pak_inspect;

    m->audio_devices = g->audio_devices;
    m->audio_device_count = g->audio_device_count;
    m->renderer_labels = g->renderer_labels;
    m->renderer_label_count = g->renderer_label_count;
    m->renderer_names = g->renderer_names;
    m->renderer_name_count = g->renderer_name_count;
    m->internal_res_labels = g->internal_res_labels;
    m->internal_res_values = g->internal_res_values;
    m->internal_res_count = g->internal_res_count;
    m->internal_res_note = g->internal_res_note;
    m->offers_dynamic_resolution = flag(g->offers_dynamic_resolution);
    m->offers_render_pipeline = flag(g->offers_render_pipeline);
    m->quality_mask = g->quality_mask;
    m->quality_detected = g->quality_detected;
    m->quality_texts[0] = g->quality_texts[0];
    m->quality_texts[1] = g->quality_texts[1];
    m->quality_apply = g->quality_apply;
    m->quality_detect = g->quality_detect;

    m->quality_snapshot_valid = 0;
    m->bindings_hidden = flag(g->bindings_hidden);
    m->offers_mouse = flag(g->offers_mouse);
    m->offers_gyro = flag(g->offers_gyro);

    m->netplay = g->netplay;
    // Network play is enabled only when a provider is present. The view count is 0 unless it is
    // enabled, and at most 16.
    m->netplay_enabled = g->netplay_enabled && g->netplay;
    m->netplay_activate = g->netplay_activate;
    m->netplay_views = g->netplay_views;
    m->netplay_view_count = m->netplay_enabled && g->netplay_views ? std::clamp(g->netplay_view_count, 0, 16) : 0;
    m->mod_provider = g->mod_provider;

    m->offers_rom_patch = flag(g->offers_rom_patch);
    m->rom_patch_note = g->rom_patch_note;
    m->rom_patch_cache_dir = g->rom_patch_cache_dir;
    m->rom_patch_expected_sha1 = g->rom_patch_expected_sha1;

    m->aspect_labels = g->aspect_labels;
    m->aspect_label_count = g->aspect_label_count;
    m->aspect_experimental = flag(g->aspect_experimental);
    m->aspect_texts[0] = g->aspect_texts[0];
    m->aspect_texts[1] = g->aspect_texts[1];
    m->offers_adaptive_view = flag(g->offers_adaptive_view);
    m->layout_labels = g->layout_labels;
    m->layout_label_count = g->layout_label_count;
    m->assist_shortcuts = flag(g->assist_shortcuts);
    m->assist_note = g->assist_note;
    m->offers_virtual_stylus = flag(g->offers_virtual_stylus);
    m->bindings_in_settings = flag(g->bindings_in_settings);
    m->shortcut_labels = g->shortcut_labels;
    m->shortcut_count = std::clamp(g->shortcut_count, 0, 8);
    // The descriptor's chord is 1-based and the model's is 0-based, with -1 for none. Example:
    // chord 3 with 8 shortcuts gives 2; chord 9, or chord 0, gives -1.
    m->chord_shortcut = g->chord_shortcut >= 1 && g->chord_shortcut <= m->shortcut_count ? g->chord_shortcut - 1 : -1;
    m->credits_text = g->credits_text;
    m->cheats_path = g->cheats_path;
    // A minimum below 1 becomes 2, and a maximum not above the minimum becomes the minimum.
    // Example: min 0 and max 1 give 2 and 2.
    m->ff_speed_min = g->ff_speed_min < 1 ? 2 : g->ff_speed_min;
    m->ff_speed_max = g->ff_speed_max > m->ff_speed_min ? g->ff_speed_max : m->ff_speed_min;

    // 0 players means 2, and other counts are clamped to 1..8; choose_profile narrows this later
    // to the profile's limit.
    m->players = g->players == 0 ? 2 : std::clamp(g->players, 1, 8);
    m->expected_crc32 = g->expected_crc32;
    m->has_expected_crc32 = flag(g->has_expected_crc32);
    m->sha256_list = g->sha256_list;
    m->sha256_count = g->sha256_list && g->sha256_count > 0 ? g->sha256_count : 0;
    m->sha1_list = g->sha1_list;
    m->sha1_count = g->sha1_list && g->sha1_count > 0 ? g->sha1_count : 0;
    // This list, and the ROM and BIOS pattern lists below, are taken only for a count of 1 or more
    // and zeroed when their pointer is null; otherwise they keep the memset's zeros.
    if (g->known_dump_count >= 1) {
        m->known_dumps = g->known_dumps;
        m->known_dump_count = g->known_dumps ? g->known_dump_count : 0;
    }
    m->rom_note = g->rom_note;
    m->describe_rom = g->describe_rom;
    m->describe_rom_data = g->describe_rom_data;
    m->refuse_rom = g->refuse_rom;
    m->window_scale_fit = g->window_scale_fit;
    m->settings_problem = g->settings_problem;
    m->has_pad_modes = flag(g->has_pad_modes);
    m->pad_mode_per_player = flag(g->pad_mode_per_player);
    m->default_pad_mode = std::clamp(g->default_pad_mode, 0, 2);
    m->offers_transfer_pak = flag(g->offers_transfer_pak);
    m->aspect_mask = g->aspect_mask;
    m->offers_renderer = flag(g->offers_renderer);
    m->offers_audio_extra = flag(g->offers_audio_extra);
    m->offers_display_aspect = flag(g->offers_display_aspect);
    m->offers_vsync_adaptive = flag(g->offers_vsync_adaptive);
    // The filter lists are taken only when labels, values and count are all valid. Otherwise
    // launcher_model_normalize_texture_filter treats the filter as on/off.
    if (g->texture_filter_labels && g->texture_filter_values && g->texture_filter_count > 0) {
        m->texture_filter_labels = g->texture_filter_labels;
        m->texture_filter_values = g->texture_filter_values;
        m->texture_filter_count = g->texture_filter_count;
    }
    if (g->alt_rom_pattern_count >= 1) {
        m->alt_rom_patterns = g->alt_rom_patterns;
        m->alt_rom_pattern_count = g->alt_rom_patterns ? g->alt_rom_pattern_count : 0;
    }
    m->rom_filter_text = g->rom_filter_text;
    m->bios_applies = flag(g->bios_applies);
    m->bios_name = g->bios_name;
    if (g->bios_pattern_count >= 1) {
        m->bios_patterns = g->bios_patterns;
        m->bios_pattern_count = g->bios_patterns ? g->bios_pattern_count : 0;
    }
    m->bios_filter_text = g->bios_filter_text;
    m->shared_deadzone = flag(g->shared_deadzone);
    m->offers_identity = flag(g->offers_identity);
    m->identity_default_name = g->identity_default_name;
    m->media_noun = g->media_noun ? g->media_noun : "ROM";
    m->language_labels = g->language_labels;
    m->language_count = g->language_count;

    // The first disc must have a path. Counting stops at the first entry with an empty path, or at
    // 8. Example: three entries whose second path is empty give a disc_count of 1.
    if (g->disc_count > 0 && g->discs && g->discs[0].path && g->discs[0].path[0]) {
        m->discs = g->discs;
        int n = 0;
        while (n < g->disc_count && n < 8 && g->discs[n].path && g->discs[n].path[0]) n++;
        m->disc_count = n;
    }
}

/* The settings that follow from the descriptor alone: network view, disc,
 * rewind, ROM patch, fast-forward speed, shortcuts, filters, the lobby's
 * starting fields, the defaults and the memory-card switches. */
static void normalize_settings(LauncherModel *m, const LauncherGameInfo *g)
{
    LauncherSettings *s = &m->settings;
    // With no network views (count 0) the view is always 0.
    if (s->NetplayView < 0 || s->NetplayView >= m->netplay_view_count) s->NetplayView = 0;
    if (m->disc_count < 1) {
        m->disc_selected = -1;
    } else {
        // DiscNumber is 1-based and clamped to 1..disc_count, then stored 0-based. Example:
        // DiscNumber 5 with 2 discs gives disc_selected 1.
        int n = s->DiscNumber < 1 ? 1 : s->DiscNumber;
        m->disc_selected = (n > m->disc_count ? m->disc_count : n) - 1;
    }
    /* Every depth and interval the game accepts survives a launcher run. */
    s->Rewind.Depth = launcher_rewind_depth_normalize(s->Rewind.Depth);
    s->Rewind.Interval = launcher_rewind_interval_normalize(s->Rewind.Interval);

    // A patch stays enabled only when it has a path. Without the offer, both the switch and the
    // path are cleared. The source and checksums are cleared on every init.
    if (m->offers_rom_patch) {
        if (!s->RomPatchPath[0]) s->RomPatchEnabled = 0;
    } else {
        s->RomPatchEnabled = 0;
        s->RomPatchPath[0] = 0;
    }
    s->RomPatchSource[0] = 0;
    s->RomPatchSha1[0] = 0;
    s->RomPatchCrc32[0] = 0;

    // A speed below 1 starts at the minimum; the result is then clamped. Example: with min 2 and
    // max 4, a speed of 7 becomes 4.
    if (s->FastForwardSpeed < 1) s->FastForwardSpeed = m->ff_speed_min;
    s->FastForwardSpeed = std::clamp(s->FastForwardSpeed, m->ff_speed_min, m->ff_speed_max);

    // With both descriptor tables, they are copied in at the full size of the model's arrays, and
    // each unset (0) shortcut takes its default. Without them, the current settings become the
    // defaults.
    if (g && g->shortcut_default_keys && g->shortcut_default_pads) {
        memcpy(m->shortcut_default_keys, g->shortcut_default_keys, sizeof m->shortcut_default_keys);
        memcpy(m->shortcut_default_pads, g->shortcut_default_pads, sizeof m->shortcut_default_pads);
        for (int i = 0; i < m->shortcut_count; i++) {
            if (s->ShortcutKeys[i] == 0) s->ShortcutKeys[i] = m->shortcut_default_keys[i];
            if (s->ShortcutPads[i] == 0) s->ShortcutPads[i] = m->shortcut_default_pads[i];
        }
    } else {
        memcpy(m->shortcut_default_keys, s->ShortcutKeys, sizeof m->shortcut_default_keys);
        memcpy(m->shortcut_default_pads, s->ShortcutPads, sizeof m->shortcut_default_pads);
    }

    if (m->offers_sharp_fractional) {
        s->LinearFiltering = s->LinearFiltering != 0;
        // Sharp fractional scaling cannot be on together with linear filtering; when both are set,
        // sharp is cleared.
        s->SharpFractional = s->SharpFractional != 0 && s->LinearFiltering == 0;
    }
    if (m->offers_frame_blend) s->FrameBlend = s->FrameBlend != 0;
    if (m->offers_run_ahead) s->RunAhead = std::clamp(s->RunAhead, 0, 4);
    // The launch request of network play is cleared on every init.
    memset(s->NetplayLaunch, 0, sizeof s->NetplayLaunch);

    if (m->netplay) {
        // The suggested name is used only while PlayerName is empty. It passes through a 64-byte
        // buffer, so it is cut to 63 characters.
        if (!s->PlayerName[0] && m->netplay->suggested_player_name) {
            char name[64];
            copy_str(name, sizeof name, m->netplay->suggested_player_name(m->netplay->user));
            copy_str(s->PlayerName, sizeof s->PlayerName, name);
        }
        copy_str(m->lobby.player_name, sizeof m->lobby.player_name, s->PlayerName);
        if (m->netplay->lobby_server_url)
            copy_str(m->lobby.server_address, sizeof m->lobby.server_address,
                     m->netplay->lobby_server_url(m->netplay->user));
        // The lobby is named "<name>'s Lobby" only when a player name is known; otherwise the
        // lobby name stays empty.
        if (s->PlayerName[0]) snprintf(m->lobby.lobby_name, sizeof m->lobby.lobby_name, "%s's Lobby", s->PlayerName);
        copy_str(m->lobby.host_port, sizeof m->lobby.host_port, "7777");
        copy_str(m->lobby.join_port, sizeof m->lobby.join_port, "7777");
        copy_str(m->lobby.host_address, sizeof m->lobby.host_address, "Detecting...");
        copy_str(m->lobby.join_address, sizeof m->lobby.join_address, "127.0.0.1");
        m->lobby.selected_lobby = -1;
        m->lobby.input_delay = 6;
        m->lobby.prediction = 10;
        m->lobby.rollback = 1;
    }
    if (g && g->defaults) {
        m->defaults = *g->defaults;
        m->has_defaults = 1;
    }
    if (!m->offers_adaptive_view) s->AdaptiveView = 0;
    // A negative value switches a card off; any other value, 0 included, switches it on.
    for (int card = 0; card < 2; card++) s->MemcardEnabled[card] = s->MemcardEnabled[card] < 0 ? 0 : 1;
}

static const char *file_part(const char *path)
{
    // Returns the text after the last / or \, or the whole path when there is neither.
    const char *name = path;
    for (const char *p = path; *p; p++)
        if (*p == '/' || *p == '\\') name = p + 1;
    return name;
}

static int readable(const char *path)
{
    // The file is closed at once; only whether the open succeeded is returned.
    FILE *f = lm_open_regular(path, nullptr);
    if (f) fclose(f);
    return f != nullptr;
}

/* The initial ROM: the ROM argument when readable, else the sidecars in order. */
static void choose_initial_rom(LauncherModel *m, const char *rom_path)
{
    // Order of choice: the argument, then the sidecar, then OWN_FILE_ROM_CFG and "disc.cfg", each
    // skipped when the sidecar's file name already equals it, compared without case. Failing all
    // of these, the argument is used even if unreadable, so launcher_model_set_rom runs exactly
    // once.
    if (readable(rom_path)) {
        launcher_model_set_rom(m, rom_path);
        return;
    }
    const char *sidecar = m->rom_cfg_path && m->rom_cfg_path[0] ? m->rom_cfg_path : OWN_FILE_ROM_CFG;
    char cached[1024];
    if (lm_try_cached_rom_name(sidecar, cached) ||
        (!lps_streq_ci(file_part(sidecar), OWN_FILE_ROM_CFG) && lm_try_cached_rom_name(OWN_FILE_ROM_CFG, cached)) ||
        (!lps_streq_ci(file_part(sidecar), "disc.cfg") && lm_try_cached_rom_name("disc.cfg", cached))) {
        launcher_model_set_rom(m, cached);
        return;
    }
    launcher_model_set_rom(m, rom_path);
}

/* The console profile and its player limit. */
static void choose_profile(LauncherModel *m, const LauncherGameInfo *g)
{
    m->profile = launcher_profile_for(g);
    // The descriptor's player count is narrowed to the profile's max_players.
    m->players = std::clamp(m->players, 1, m->profile->max_players);
}

/* The lobby's seat count and the rollback switch the provider suggests for it. */
static void size_lobby(LauncherModel *m)
{
    m->lobby.lobby_size = launcher_model_netplay_room_max_players(m, 0);
    // netplay_enabled already implies a provider, so m->netplay is not null here. The room size
    // uses the non-LAN answer, and the provider's rollback advice applies only when it is 0 or
    // more.
    if (m->netplay_enabled && m->netplay->rollback_for_seats) {
        int answer = m->netplay->rollback_for_seats(m->netplay->user, m->lobby.lobby_size);
        if (answer >= 0) m->lobby.rollback = answer != 0;
    }
}

/* Each player's pad mode: the default for all, or a mode the profile knows. */
static void normalize_pad_modes(LauncherModel *m)
{
    if (!m->has_pad_modes) return;
    LauncherSettings *s = &m->settings;
    const SystemProfile *p = m->profile;
    // All eight slots are normalised. Without per-player modes, every slot gets the default. With
    // the profile's list, an unknown mode becomes the first listed. Without a list, 0 becomes 1,
    // and Source 1 forces mode 2.
    for (int i = 0; i < 8; i++) {
        if (!m->pad_mode_per_player) {
            s->PadMode[i] = m->default_pad_mode;
            continue;
        }
        if (p->pad_modes && p->pad_mode_count > 0) {
            int found = 0;
            for (int k = 0; k < p->pad_mode_count; k++) found |= p->pad_modes[k].mode == s->PadMode[i];
            if (!found) s->PadMode[i] = p->pad_modes[0].mode;
        } else {
            if (s->PadMode[i] == 0) s->PadMode[i] = 1;
            if (s->Source[i] == 1) s->PadMode[i] = 2;
        }
    }
}

/* Display settings within the offered aspects, layouts, window sizes,
 * supersampling, screen models and filters. */
static void normalize_display(LauncherModel *m)
{
    LauncherSettings *s = &m->settings;
    // With labels, the aspect is clamped to their range. With a mask, bit 2 allows aspect 1 and
    // bit 4 allows aspect 2; a disallowed 2 falls to 1 when that is allowed, else to 0. Example:
    // mask 2 and aspect 2 give 1.
    if (m->aspect_labels && m->aspect_label_count > 0) {
        s->DisplayAspect = std::clamp(s->DisplayAspect, 0, m->aspect_label_count - 1);
    } else if (m->aspect_mask) {
        int a = std::clamp(s->DisplayAspect, 0, 2);
        if (a == 1 && !(m->aspect_mask & 2)) a = 0;
        if (a == 2 && !(m->aspect_mask & 4)) a = (m->aspect_mask & 2) ? 1 : 0;
        s->DisplayAspect = a;
    }
    s->DisplayLayout =
        m->layout_labels && m->layout_label_count > 0 ? std::clamp(s->DisplayLayout, 0, m->layout_label_count - 1) : 0;
    // A width other than the four offered sizes becomes 960.
    if (m->offers_window_size && s->WindowWidth != 960 && s->WindowWidth != 1280 && s->WindowWidth != 1600 &&
        s->WindowWidth != 1920)
        s->WindowWidth = 960;
    if (m->offers_supersampling) {
        s->Supersampling = std::clamp(s->Supersampling, 1, 4);
        launcher_model_apply_internal_resolution_settings(m);
    }
    if (m->offers_screen_model) {
        // The range comes from the profile's count of screen kinds, or 4 kinds when the profile
        // names none.
        int kinds = m->profile->screen_kind_names ? m->profile->screen_kind_count : 4;
        s->ScreenKind = std::clamp(s->ScreenKind, 0, kinds - 1);
    }
    if (m->offers_texture_filter) s->TextureFilter = launcher_model_normalize_texture_filter(m, s->TextureFilter);
    // A filter outside 1..4 becomes 4.
    if (m->offers_fmv_filter && (s->FmvFilter < 1 || s->FmvFilter > 4)) s->FmvFilter = 4;
}

/* Frame pacing, language, dead zone, mouse, gyro and WsCells
 * settings within their ranges; an unset mouse gets its defaults. */
static void normalize_timing_and_input(LauncherModel *m)
{
    LauncherSettings *s = &m->settings;
    if (m->offers_frame_interp) {
        // Only these rates are kept; any other becomes 0.
        static const int fps[] = {0, 90, 120, 144, 165, 240};
        int found = 0;
        for (int v : fps) found |= v == s->FrameInterpFps;
        if (!found) s->FrameInterpFps = 0;
    }
    // VSync must be 1..3, and 3 is kept only when adaptive sync is offered; anything else becomes
    // 1.
    if (m->offers_vsync && (s->VSync < 1 || s->VSync > 3)) s->VSync = 1;
    if (m->offers_vsync && s->VSync == 3 && !m->offers_vsync_adaptive) s->VSync = 1; /* the game's reading */
    if (m->language_labels && m->language_count > 0) s->Language = std::clamp(s->Language, 0, m->language_count - 1);
    // Rounded down to a multiple of 5, clamped to 0..50 and shared by both players. Example: 37
    // gives 35 and 80 gives 50.
    if (m->shared_deadzone) s->Deadzone = s->DeadzoneP2 = std::clamp(s->Deadzone / 5 * 5, 0, 50);
    if (m->offers_mouse) {
        // A sensitivity of 0 or less means the mouse was never set up: it gets the full defaults
        // and becomes player 1's source. Any other value is clamped to 0.01..0.5.
        if (s->MouseSensitivity <= 0.0f) {
            s->MouseEnabled = 1;
            s->MouseSensitivity = 0.06f;
            s->MouseInvertX = 0;
            s->MouseInvertY = 1;
            s->MouseButtons[0] = 0;
            s->MouseButtons[1] = 2;
            s->MouseButtons[2] = -1;
            s->SourceP1 = 1;
        } else {
            s->MouseSensitivity = s->MouseSensitivity < 0.01f  ? 0.01f
                                  : s->MouseSensitivity > 0.5f ? 0.5f
                                                               : s->MouseSensitivity;
        }
    }
    // A sensitivity of 0 or less becomes 1.0; any other value is clamped to 0.25..4.
    if (m->offers_gyro)
        s->GyroSensitivity = s->GyroSensitivity <= 0.0f   ? 1.0f
                             : s->GyroSensitivity < 0.25f ? 0.25f
                             : s->GyroSensitivity > 4.0f  ? 4.0f
                                                          : s->GyroSensitivity;
    // 0 becomes 8; any other value is clamped to 1..16.
    if (m->profile->has_ws_cells) s->WsCells = s->WsCells == 0 ? 8 : std::clamp(s->WsCells, 1, 16);
}

/* The dashboard view with no action pending, and the setup and job state at
 * rest; without the toolchain step its callbacks are dropped. */
static void reset_view_and_jobs(LauncherModel *m)
{
    m->view = LAUNCHER_VIEW_DASHBOARD;
    m->action = 0;
    m->config_player = 0;
    m->setup_can_continue = 1;
    m->toolchain_auto_download = 1;
    m->job_spinner = 0.0f;
    m->job_progress = -1.0f;
    // Dropping the callbacks keeps open_first_run_setup from probing when the game has no
    // toolchain step.
    if (!m->toolchain_step) {
        m->toolchain_ensure = nullptr;
        m->toolchain_probe = nullptr;
        m->toolchain_version = nullptr;
    }
}

/* Network play opened at start: the server page, and inside a lobby the
 * provider's join address, rollback and input delay. */
static void open_netplay_at_start(LauncherModel *m, const LauncherGameInfo *g)
{
    // Needs the descriptor's request and enabled network play; m->netplay is then not null.
    if (!(g && g->netplay_open_at_start && m->netplay_enabled)) return;
    if (m->netplay_activate) m->netplay_activate(1, LAUNCHER_VIEW_NETPLAY_SERVER);
    m->netplay_active = 1;
    m->view = LAUNCHER_VIEW_NETPLAY_SERVER;
    m->lobby.refresh = 1;
    if (m->netplay->in_lobby && m->netplay->in_lobby(m->netplay->user)) {
        if (g->netplay_join_default && g->netplay_join_default[0])
            copy_str(m->lobby.join_address, sizeof m->lobby.join_address, g->netplay_join_default);
        if (m->netplay->rollback_enabled) m->lobby.rollback = m->netplay->rollback_enabled(m->netplay->user) != 0;
        if (m->netplay->input_delay) {
            int delay = m->netplay->input_delay(m->netplay->user);
            // A delay below 2 falls back to 6, the value normalize_settings starts the lobby with.
            m->lobby.input_delay = delay < 2 ? 6 : delay;
        }
    }
}

/* First-run setup: whether its dialog opens, the toolchain's state and
 * offered update, and whether setup may continue. */
static void open_first_run_setup(LauncherModel *m)
{
    if (!m->first_run_setup) return;
    // The BIOS blocks setup only when it applies, is required, is not ok and cannot be built.
    // These fields come from launcher_model_refresh_bios_status, which launcher_model_init calls
    // just before this.
    int bios_blocks = m->bios_applies && !m->bios_not_required && !m->bios_ok && !m->bios_needs_build;
    // The dialog also opens when there is no ROM or its size text is "--".
    m->setup_modal_open = m->setup_open_at_start || !m->has_rom || strcmp(m->rom_size_text, "--") == 0 || bios_blocks;
    if (m->toolchain_step) {
        m->toolchain_ok = m->toolchain_probe ? m->toolchain_probe(m) != 0 : 0;
        m->toolchain_update_offered = 0;
        m->toolchain_current_version[0] = m->toolchain_latest_version[0] = 0;
        if (!m->toolchain_ok) {
            copy_str(m->job_status_text, sizeof m->job_status_text, m->toolchain_missing_text);
        } else if (m->toolchain_version &&
                   m->toolchain_version(m->toolchain_current_version, 64, m->toolchain_latest_version, 64)) {
            m->toolchain_update_offered = 1;
        }
        // With the dialog closed, setup may continue. With the toolchain missing it may not. With
        // no update offered it may. With an update offered, it may only when one is pending.
        m->setup_can_continue = !m->setup_modal_open           ? 1
                                : !m->toolchain_ok             ? 0
                                : !m->toolchain_update_offered ? 1
                                                               : m->toolchain_update_pending;
    } else {
        m->setup_can_continue = 1;
        m->toolchain_ok = 1;
    }
}

// Labels for player 1's first twelve buttons; all others read "(unbound)".
static const char *const kP1Defaults[12] = {"Up", "Down", "Left", "Right", "X",     "Z",
                                            "S",  "A",    "D",    "C",     "Enter", "RShift"};

/* Placeholder binding labels until the bindings layer fills them. */
static void placeholder_labels(LauncherModel *m)
{
    // Without a profile, 12 buttons are labelled; at most 24 are written.
    int buttons = m->profile ? m->profile->button_count : 12;
    if (buttons > 24) buttons = 24;
    for (int i = 0; i < buttons; i++) {
        copy_str(m->key_labels[0][i], LAUNCHER_LABEL_LEN, i < 12 ? kP1Defaults[i] : "(unbound)");
        copy_str(m->key_labels[1][i], LAUNCHER_LABEL_LEN, "(unbound)");
        copy_str(m->pad_labels[0][i], LAUNCHER_LABEL_LEN, "(unbound)");
        copy_str(m->pad_labels[1][i], LAUNCHER_LABEL_LEN, "(unbound)");
    }
    for (auto &label : m->hotkey_labels) label[0] = 0;
}

int launcher_model_init(LauncherModel *m, const LauncherSettings *settings, const LauncherGameInfo *g,
                        const char *rom_path)
{
    if (!m) return 0;
    // Zeroing first gives every field not set below a 0 or null value; the normalisers rely on
    // this, for example for lists that copy_descriptor does not take.
    memset(m, 0, sizeof *m);
    if (g) {
        copy_descriptor(m, g);
    } else {
        m->title = "Unknown Game";
        m->region = "";
        m->players = 2;
        m->media_noun = "ROM";
        m->chord_shortcut = -1;
    }
    // Without settings, the zeroed record is normalised, so for example FastForwardSpeed starts at
    // the minimum.
    if (settings) m->settings = *settings;
    normalize_settings(m, g);
    // The profile must be chosen before the pad modes, display and input normalisers, which read
    // m->profile.
    choose_profile(m, g);
    size_lobby(m);
    normalize_pad_modes(m);
    lm_inspect_pak_slots(m);
    normalize_display(m);
    launcher_model_apply_renderer_settings(m);
    normalize_timing_and_input(m);

    // The ROM is chosen only after the settings are normalised.
    choose_initial_rom(m, rom_path);
    launcher_model_password_reload(m);
    lm_inspect_memcard(m, 0);
    lm_inspect_memcard(m, 1);

    // The view is reset before open_netplay_at_start, which may then move it to the server page.
    reset_view_and_jobs(m);
    // Must run before open_first_run_setup, which reads the BIOS state.
    launcher_model_refresh_bios_status(m);
    open_netplay_at_start(m, g);
    open_first_run_setup(m);
    placeholder_labels(m);
    // Returns 0 only for a null model; every other input gives defaults.
    return 1;
}
