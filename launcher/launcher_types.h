/* launcher_types.h - the records the game and the launcher exchange, the
 * console profiles and the launcher's whole state.
 *
 * LauncherSettings is the settings record copied into the launcher at start
 * and back out at commit; LauncherGameInfo is the read-only descriptor of the
 * game (the front end's hand-off fills both, and every text and list it
 * points to outlives the launcher run); LauncherBiosCheck is what a BIOS
 * verify callback answers. SystemProfile is the constant per-console record
 * (system_profile.cpp) and LauncherModel the plain record that every
 * launcher_model_ operation takes first (launcher_model.cpp initialises it,
 * rom_select.cpp and rom_identify.cpp own its ROM groups). No record has a
 * constructor: the owners zero-fill them. */
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct SDL_Window;

struct OstrelLauncherCModProvider;
struct LauncherModel;
struct LauncherSettings;

/* The game's rewind range: config.ini keeps Depth in 4..240 snapshots and
 * Interval in 1..60 frames. The launcher's choices are subsets; a value the
 * game accepts is kept as it is, only values outside the range are reset. */
enum {
    LAUNCHER_REWIND_DEPTH_MIN = 4,
    LAUNCHER_REWIND_DEPTH_MAX = 240,
    LAUNCHER_REWIND_DEPTH_DEFAULT = 50,
    LAUNCHER_REWIND_INTERVAL_MIN = 1,
    LAUNCHER_REWIND_INTERVAL_MAX = 60,
    LAUNCHER_REWIND_INTERVAL_DEFAULT = 15,
};
/* The choices the settings page cycles through. */
static const int kRewindDepthOptions[4] = {50, 100, 150, 200};
static const int kRewindIntervalOptions[6] = {1, 4, 8, 12, 15, 30};

/* ---- LauncherSettings ------------------------------------------------- */

/* Per-player words keep their settings-file names for players 1 and 2 and
 * are also reachable as arrays indexed by player (0..7). */
struct LauncherSettings {
    int OutputMethod; /* 0 SDL, 1 SDL software, 2 OpenGL */
    int WindowScale;
    int Fullscreen; /* 0 windowed, 1 borderless, 2 exclusive */
    int IgnoreAspectRatio;
    int LinearFiltering;
    int AudioFreq;
    int EnableAudio;
    int Volume; /* 0..100 */
    union {
        int Source[8]; /* 0 none, 1 keyboard, 2 gamepad */
        struct {
            int SourceP1, SourceP2, SourceP3, SourceP4, SourceP5, SourceP6, SourceP7, SourceP8;
        };
    };
    union {
        int Deadzones[8]; /* percent */
        struct {
            int Deadzone, DeadzoneP2, DeadzoneP3, DeadzoneP4, DeadzoneP5, DeadzoneP6, DeadzoneP7, DeadzoneP8;
        };
    };
    int SkipLauncher;
    int Msu1Enabled;
    char Msu1Dir[512];
    int PadMode[8];
    int DisplayAspect; /* 0 4:3, 1 16:9, 2 21:9 */
    int Widescreen;
    int WindowWidth;
    int RendererIndex;
    int Supersampling;
    int Antialiasing;
    int TextureFilter;
    int ScreenKind;
    int FrameInterp;
    int FrameInterpFps; /* 0 = display refresh */
    int SpuHq;
    int SkipFmv;
    int TurboLoads;
    int AssistEnabled; /* "Enable Assist Tools / Cheats" */
    int Language;
    char Bios[512];
    char MemcardPath[2][512];
    int MemcardEnabled[2];
    char AudioDevice[128];
    char PakRomPath[4][512];
    char PakSavePath[4][512];
    int PakEnabled[4]; /* 1 on, -1 off, 0 unset */
    int MouseEnabled;
    float MouseSensitivity; /* 0.06 by default */
    int MouseInvertX;
    int MouseInvertY;
    int MouseButtons[3];
    int WsCells; /* 1..16, 8 by default */
    int AdaptiveView;
    char IdentityName[64];
    char PlayerName[64];
    uint8_t NetplayLaunch[248]; /* a negotiated match's launch block */
    float GyroSensitivity;
    int SharpFractional;
    int AffineFilter;
    char SolarPostalCode[16];
    char SolarCountry[8];
    int SolarSource;
    int SolarLevel;      /* 0..8 */
    int SolarIrradiance; /* 300..1200 */
    int DisplayLayout;
    int GeometryCorrection;
    int PerspectiveTextures;
    int Multitap;
    int MultitapAnalog;
    int IntegerScale;
    int HdPackEnabled;
    char HdPackDir[512];
    union {
        char Guid[8][40];
        struct {
            char GuidP1[40], GuidP2[40], GuidP3[40], GuidP4[40], GuidP5[40], GuidP6[40], GuidP7[40], GuidP8[40];
        };
    };
    int Keys[8][24]; /* SDL scancodes; NES order Up, Down, Left, Right, A, B, Start, Select */
    int Pads[8][24]; /* pad binding values */
    int FastForwardSpeed;
    int ShortcutKeys[8]; /* in the order of the descriptor's shortcut labels */
    int ShortcutPads[8];
    struct {
        int Depth;
        int Interval;
        int Enabled;
    } Rewind;
    int FmvFilter; /* 1..4 */
    int VSync;     /* 1 on, 2 off, 3 adaptive */
    int RomPatchEnabled;
    char RomPatchPath[512];
    char RomPatchSource[512]; /* prepared source path */
    char RomPatchSha1[41];
    char RomPatchCrc32[9];
    char Shader[512];
    int DiscNumber; /* 1-based */
    int Stylus;     /* 1 on, -1 off */
    int FrameBlend;
    int RunAhead; /* 0..4 */
    char Renderer[64];
    int PadNumber[8]; /* gamepad instance + 1, 0 none */
    int Scanlines;
    int ScanlineStrength; /* 1..100 */
    int InternalResolution;
    int RenderThread;
    int PresentThread;
    int SmoothMotion;
    int DynamicResolution;
    int DynamicResolutionMin;
    int NetplayView;
    int QualityPreset; /* 5 = Custom */
    int QualityPrevious;
    struct {
        int Mouse; /* 1 on, -1 off; 0 or more reads as on */
        int Crosshair;
    } Zapper;
    int CropSides;
};

/* ---- Descriptor records ------------------------------------------------ */

struct LauncherBiosCheck {
    int ok;
    int known;      /* a known retail BIOS */
    char text[160]; /* status line, may be empty */
    int must_be_built_in;
    int not_required; /* the chosen image needs no BIOS */
};

struct LauncherKnownDump {
    const char *name;
    const char *sha256_hex; /* null or empty: not compared */
    const char *sha1_hex;
    const char *crc32_hex;
    int supported;
    const char *note;
};

struct LauncherDiscInfo {
    int number; /* <= 0: position + 1 */
    const char *label;
    const char *path;
};

struct LauncherDiscIdentity {
    char serial[16];
    char region[8];
    uint8_t accepted;
    int state; /* 0 not inspected, 1 accepted, 3 rejected */
    int flags;
    int extra;
    uint32_t disc_id;
    char title[65];
    char note[160];
};

struct LauncherMemcardInfo {
    int formatted;
    uint8_t used[15]; /* blocks 1..15 */
};

struct LauncherPakInfo {
    int ok;
    char title[64];
    char note[160];
};

typedef void (*LauncherProgressFn)(void *job, const char *text, float fraction);

/* The first-run setup flow's texts and switches (null or zero: the
 * launcher's own texts, switch off). Texts indexed by job kind: 0 prepare
 * disc, 1 rebuild, 2 toolchain, 3 FMV playback, 4 FMV timing, 5 prepare BIOS. */
struct LauncherSetupTexts {
    const char *title;         /* the progress dialog's title without a job title */
    const char *prepare_label; /* the prepare step's heading, note and button */
    const char *prepare_note;
    const char *prepare_button;
    const char *status[6];    /* shown when a job starts */
    const char *done[6];      /* shown when a job succeeds */
    int auto_finish;          /* the setup dialog closes once setup can finish */
    int prepare_uses_rom;     /* the prepare step works on the chosen game file */
    int requires_prepare;     /* setup finishes only after a prepare or build */
    int chain_build;          /* a prepared disc starts the rebuild at once */
    int relaunch_after_build; /* a successful build closes and relaunches */
};

struct LauncherGameInfo {
    const char *title;
    const char *region;
    uint32_t expected_crc32;
    int has_expected_crc32;
    const uint8_t (*sha256_list)[32];
    int sha256_count;
    const char *const *sha1_list;
    int sha1_count;
    int offers_widescreen;
    int players; /* 0 means 2 */
    int offers_msu1;
    const char *msu1_dir;
    const char *msu1_patch_path;
    const char *save_ram_path;
    const char *console_name;
    const char *console_id;
    const char *config_path;
    const char *keybinds_path;
    int has_pad_modes;
    int pad_mode_per_player;
    int default_pad_mode;
    int offers_transfer_pak;
    uint32_t aspect_mask; /* bit 1 16:9, bit 2 21:9 */
    int offers_window_size;
    int offers_renderer;
    int offers_supersampling;
    int offers_antialiasing;
    int offers_texture_filter;
    int offers_screen_model;
    int offers_frame_interp;
    int offers_audio_extra;
    int offers_skip_fmv;
    int bios_applies;
    int shared_deadzone;
    const char *media_noun;
    const char *const *language_labels;
    int language_count;
    int (*disc_inspect)(const char *disc_path, LauncherDiscIdentity *out);
    int (*memcard_inspect)(const char *card_path, LauncherMemcardInfo *out);
    const char *box_art_path;
    const char *const *aspect_labels;
    int aspect_label_count;
    int aspect_experimental;
    const char *const *audio_devices;
    int audio_device_count;
    const char *const *renderer_labels;
    int renderer_label_count;
    const char *const *renderer_names;
    int renderer_name_count;
    int pak_count;
    int (*pak_inspect)(const char *rom_path, const char *save_path, LauncherPakInfo *out, int flags);
    int bindings_hidden;
    int offers_mouse;
    int offers_integer_scale;
    int offers_hdpack_toggle;
    const char *password_text_path;
    const char *password_record_path;
    int password_record_size;
    int password_record_offset;
    int offers_zapper;
    int offers_solar;
    int offers_adaptive_view;
    int netplay_enabled;
    const struct OstrelLauncherCNetplayCallbacks *netplay;
    int netplay_open_at_start;
    const char *netplay_join_default;
    int setup_open_at_start;
    /* First-run setup flow (worker thread unless said). */
    int (*disc_prepare_progress)(const char *input, char *output, size_t output_size, char *error, size_t error_size,
                                 LauncherProgressFn progress, void *job);
    int (*disc_prepare)(const char *input, char *output, size_t output_size, char *error, size_t error_size);
    int (*rebuild)(const char *input, char *output, size_t output_size, char *error, size_t error_size,
                   LauncherProgressFn progress, void *job);
    int (*fmv_optimize)(const char *input, char *output, size_t output_size, char *error, size_t error_size,
                        LauncherProgressFn progress, void *job);
    int (*fmv_timing_optimize)(const char *input, char *output, size_t output_size, char *error, size_t error_size,
                               LauncherProgressFn progress, void *job);
    int (*toolchain_ensure)(int mode, const char *archive_path, char *error, size_t error_size,
                            LauncherProgressFn progress, void *job);
    int (*bios_prepare)(const char *bios_path, char *error, size_t error_size, LauncherProgressFn progress, void *job);
    int (*toolchain_probe)(LauncherModel *model); /* interface thread */
    int (*toolchain_version)(char *current, size_t current_size, char *latest, size_t latest_size);
    int toolchain_step; /* the toolchain step applies */
    const char *toolchain_missing_text;
    int (*sidecar_hook)(void *data, const char *rom_path, const char *bios_path); /* interface thread */
    void *sidecar_hook_data;
    const char *rom_cfg_path;
    const OstrelLauncherCModProvider *mod_provider;
    int offers_gyro;
    int offers_sharp_fractional;
    int offers_affine_filter;
    const char *const *layout_labels;
    int layout_label_count;
    int offers_perspective_textures;
    int offers_rewind;
    int offers_vsync;
    int first_run_setup;
    const char *aspect_texts[2]; /* the aspect row's label and tooltip */
    const LauncherSettings *defaults;
    int assist_shortcuts;
    const char *assist_note;
    const char *credits_text;
    int bindings_in_settings;
    const char *const *shortcut_labels;
    int shortcut_count;
    int offers_identity;
    const char *identity_default_name;
    int offers_shader;
    int offers_fmv_filter;
    const int *shortcut_default_keys; /* 8 entries */
    const int *shortcut_default_pads; /* 8 entries */
    int ff_speed_min;
    int ff_speed_max;
    int offers_rom_patch;
    const char *rom_patch_note;
    const char *rom_patch_cache_dir;
    const char *rom_patch_expected_sha1;
    const LauncherDiscInfo *discs;
    int disc_count;
    const char *window_icon_path;
    int (*sidecar_hook2)(void *data, const char *const *disc_paths, int count, const char *bios_path);
    int offers_virtual_stylus;
    int (*sbi_select)(const char *disc_path, const char *sbi_path, char *output, size_t output_size, char *error,
                      size_t error_size);
    int offers_frame_blend;
    int offers_run_ahead;
    int offers_display_aspect;
    int host_keeps_settings_file;
    int offers_host_hotkey;
    int offers_scanlines;
    const char *const *netplay_views;
    int netplay_view_count;
    const char *const *alt_rom_patterns;
    int alt_rom_pattern_count;
    const char *rom_filter_text;
    const char *bios_name;
    const char *const *bios_patterns;
    int bios_pattern_count;
    const char *bios_filter_text;
    int (*bios_verify)(void *data, const char *bios_path, const char *rom_path, LauncherBiosCheck *out);
    void *bios_verify_data;
    int host_keeps_media_paths;
    int (*bios_verify_ex)(const char *bios_path, LauncherBiosCheck *out);
    const char *const *internal_res_labels;
    const int *internal_res_values;
    int internal_res_count;
    const char *internal_res_note;
    int offers_dynamic_resolution;
    int offers_render_pipeline;
    void (*netplay_activate)(int on, int view);
    const char *bios_prepare_title;
    const char *bios_prepare_note;
    const char *bios_prepare_button;
    int chord_shortcut;    /* 1-based; 0 none */
    uint32_t quality_mask; /* low 4 bits */
    int quality_detected;
    const char *quality_texts[2];
    void (*quality_apply)(int preset, LauncherSettings *settings);
    int (*quality_detect)(LauncherModel *model);
    const char *const *texture_filter_labels;
    const int *texture_filter_values;
    int texture_filter_count;
    const LauncherKnownDump *known_dumps;
    int known_dump_count;
    const char *rom_note;
    int (*describe_rom)(void *data, const uint8_t *bytes, size_t length, char *text, size_t text_size);
    void *describe_rom_data;
    int offers_crop_sides;
    const char *cheats_path;
    int offers_vsync_adaptive; /* the game keeps VSync 3; else only on and off */
    const LauncherSetupTexts *setup_texts;
    /* Why the game could not start with the image it had (null: it was not
     * tried): shown in a box when the launcher opens. */
    const char *start_notice;
    /* The game's own test of a chosen file's whole bytes: non-zero with a
     * sentence in text when they are no image the game runs at all (null:
     * no test). */
    int (*refuse_rom)(const uint8_t *bytes, size_t length, char *text, size_t text_size);
    /* The largest window scale at which the game's window opens whole on
     * its screen, with or without the side borders trimmed (null, or 0: no
     * limit known). */
    int (*window_scale_fit)(int crop_sides);
    /* Why the settings the launcher hands back cannot be saved ("Not saved:
     * ..."), shown on the settings pages (null: they can be). */
    const char *settings_problem;
    /* Told the launcher's window once it is open (null: nobody asks). */
    void (*window_opened)(SDL_Window *window);
};

/* ---- Network-play callback table, its records and the model's state ---- */

#include "launcher/netplay_table.h"

/* ---- Console profiles --------------------------------------------------- */

struct SystemPadButton {
    const char *name;
    int index;
};

struct SystemPadMode {
    int mode;
    const char *label;
    int button_count;
};

struct SystemProfile {
    const char *id;
    const char *display_name;
    const SystemPadButton *pad_buttons;
    int button_count;
    const char *pad_image;
    const char *pad_image_analog;
    const char *pad_image_digital;
    int max_players;
    int key_slots;
    const SystemPadMode *pad_modes;
    int pad_mode_count;
    int input_bindings_heading;
    const int *bind_order;
    int bind_grid_columns, bind_grid_rows;
    int has_pak_ports;
    int save_kind; /* 0 none, 1 save-RAM file, 2 memory cards */
    int memcard_count;
    int (*memcard_probe)(LauncherModel *model, int card, uint16_t *mask);
    int has_ws_cells;
    int disc_based;
    int (*identify_disc)(LauncherModel *model, const char *path, LauncherDiscIdentity *out);
    uint32_t hotkey_mask;
    const char *const *dashboard_panels; /* null-terminated */
    const char *const *settings_panels;
    const char *const *controller_panels;
    const char *const *screen_kind_names;
    int screen_kind_count;
    const char *const *rom_patterns;
    int rom_pattern_count;
    const char *rom_filter_text;
    const char *const *renderer_labels; /* two labels, or null */
    int fixed_audio_rate;
    const char *brand_image;
    const char *wordmark_image;
};

extern const SystemProfile kSystemProfileNes, kSystemProfilePsx, kSystemProfileSnes, kSystemProfileN64,
    kSystemProfileGenesis, kSystemProfileGba, kSystemProfileGbc, kSystemProfileGb, kSystemProfileNds,
    kSystemProfile_smsgg, kSystemProfile_vb;

/* The profile for a descriptor (null: SNES), by its console name. */
const SystemProfile *launcher_profile_for(const LauncherGameInfo *info);

/* ---- LauncherModel ------------------------------------------------------ */

/* Player rows of the label tables. */
enum { LAUNCHER_LABEL_LEN = 32 };

/* The launcher's pages, the model's view. The numbers are the descriptor's
 * too: netplay_activate receives them. */
enum LauncherView : int {
    LAUNCHER_VIEW_DASHBOARD = 0,
    LAUNCHER_VIEW_SETTINGS = 1,
    LAUNCHER_VIEW_CONTROLLER = 2,
    LAUNCHER_VIEW_NETPLAY_SERVER = 3,
    LAUNCHER_VIEW_MODS = 4,
    LAUNCHER_VIEW_ASSIST = 5,
    LAUNCHER_VIEW_CREDITS = 6,
    LAUNCHER_VIEW_LOBBY = 7,
    LAUNCHER_VIEW_NETPLAY_MODE = 8,
    LAUNCHER_VIEW_NETPLAY_SIGNIN = 9,
    LAUNCHER_VIEW_CHEATS = 10,
    LAUNCHER_VIEW_COUNT = 11,
};

struct LauncherModel {
    /* The game's identity and the display extras it offers */
    const char *title;
    const char *region;
    const char *console_name;
    const char *rom_cfg_path;
    uint8_t offers_widescreen;
    uint8_t offers_msu1;
    const char *msu1_dir;
    const char *msu1_patch_path;
    uint8_t msu1_patch_offer;
    uint8_t msu1_patch_declined;
    uint8_t has_save_ram_path;
    const char *save_ram_path;
    uint8_t offers_solar;
    uint8_t host_keeps_settings_file;
    uint8_t offers_host_hotkey;
    uint8_t offers_integer_scale;
    uint8_t offers_crop_sides;
    uint8_t offers_hdpack_toggle;
    /* The password record */
    const char *password_text_path;
    const char *password_record_path;
    int password_record_size;
    int password_record_offset;
    char password_text[128];
    /* Zapper switches and memory-card usage */
    uint8_t offers_zapper;
    uint8_t zapper_mouse;
    uint8_t zapper_crosshair;
    uint16_t memcard_block_mask[2];
    uint8_t memcard_created[2];
    uint8_t memcard_formatted[2];
    uint8_t memcard_inspected[2];
    /* Disc, memory-card and BIOS inspection and the sidecar hooks */
    int (*disc_inspect)(const char *disc_path, LauncherDiscIdentity *out);
    int (*sbi_select)(const char *disc_path, const char *sbi_path, char *output, size_t output_size, char *error,
                      size_t error_size);
    int (*memcard_inspect)(const char *card_path, LauncherMemcardInfo *out);
    int (*bios_verify_ex)(const char *bios_path, LauncherBiosCheck *out);
    int (*bios_verify)(void *data, const char *bios_path, const char *rom_path, LauncherBiosCheck *out);
    void *bios_verify_data;
    uint8_t host_keeps_media_paths;
    int (*sidecar_hook)(void *data, const char *rom_path, const char *bios_path);
    int (*sidecar_hook2)(void *data, const char *const *disc_paths, int count, const char *bios_path);
    void *sidecar_hook_data;
    /* First-run setup callbacks and texts (copied only with first-run setup) */
    int (*disc_prepare_progress)(const char *input, char *output, size_t output_size, char *error, size_t error_size,
                                 LauncherProgressFn progress, void *job);
    int (*disc_prepare)(const char *input, char *output, size_t output_size, char *error, size_t error_size);
    int (*rebuild)(const char *input, char *output, size_t output_size, char *error, size_t error_size,
                   LauncherProgressFn progress, void *job);
    int (*fmv_optimize)(const char *input, char *output, size_t output_size, char *error, size_t error_size,
                        LauncherProgressFn progress, void *job);
    int (*fmv_timing_optimize)(const char *input, char *output, size_t output_size, char *error, size_t error_size,
                               LauncherProgressFn progress, void *job);
    int (*toolchain_ensure)(int mode, const char *archive_path, char *error, size_t error_size,
                            LauncherProgressFn progress, void *job);
    int (*bios_prepare)(const char *bios_path, char *error, size_t error_size, LauncherProgressFn progress, void *job);
    int (*toolchain_probe)(LauncherModel *model);
    int (*toolchain_version)(char *current, size_t current_size, char *latest, size_t latest_size);
    uint8_t toolchain_step;
    const char *toolchain_missing_text;
    uint8_t setup_open_at_start;
    const char *bios_prepare_title;
    const char *bios_prepare_note;
    const char *bios_prepare_button;
    char relaunch_exe_path[1024];
    /* Box art and controller paks */
    const char *box_art_path;
    int pak_count;
    int (*pak_inspect)(const char *rom_path, const char *save_path, LauncherPakInfo *out, int flags);
    LauncherPakInfo pak_slots[4];
    uint8_t pak_slot_ok[4];
    /* Display and audio option lists and quality presets */
    const char *const *audio_devices;
    int audio_device_count;
    const char *const *renderer_labels;
    int renderer_label_count;
    const char *const *renderer_names;
    int renderer_name_count;
    const char *const *internal_res_labels;
    const int *internal_res_values;
    int internal_res_count;
    const char *internal_res_note;
    uint8_t offers_dynamic_resolution;
    uint8_t offers_render_pipeline;
    uint32_t quality_mask;
    int quality_detected;
    const char *quality_texts[2];
    void (*quality_apply)(int preset, LauncherSettings *settings);
    int (*quality_detect)(LauncherModel *model);
    /* The quality snapshot's flag; input, filter, frame and shader offers */
    uint8_t quality_snapshot_valid;
    uint8_t bindings_hidden;
    uint8_t offers_mouse;
    uint8_t offers_gyro;
    uint8_t offers_sharp_fractional;
    uint8_t offers_affine_filter;
    uint8_t offers_frame_blend;
    uint8_t offers_run_ahead;
    uint8_t offers_shader;
    /* Network play and mods */
    uint8_t netplay_enabled;
    uint8_t netplay_active;
    void (*netplay_activate)(int on, int view);
    const char *const *netplay_views;
    int netplay_view_count;
    uint8_t first_run_setup;
    const OstrelLauncherCNetplayCallbacks *netplay;
    const OstrelLauncherCModProvider *mod_provider;
    int mod_feature_index;
    int mod_package_index;
    int mods_tab;
    char mod_search[128];
    char mod_status[256];
    /* ROM patch */
    uint8_t offers_rom_patch;
    const char *rom_patch_note;
    const char *rom_patch_cache_dir;
    const char *rom_patch_expected_sha1;
    char rom_patch_status[256];
    char patched_rom_path[512];
    char patched_rom_sha1[41];
    /* Aspect, layout and shortcut lists, credits, cheats and speed limits */
    const char *const *aspect_labels;
    int aspect_label_count;
    uint8_t aspect_experimental;
    const char *aspect_texts[2];
    uint8_t offers_adaptive_view;
    const char *const *layout_labels;
    int layout_label_count;
    uint8_t assist_shortcuts;
    const char *assist_note;
    uint8_t offers_virtual_stylus;
    uint8_t bindings_in_settings;
    const char *const *shortcut_labels;
    int shortcut_count;
    int chord_shortcut; /* -1 none */
    const char *credits_text;
    const char *cheats_path;
    int ff_speed_min;
    int ff_speed_max;
    int shortcut_default_keys[8];
    int shortcut_default_pads[8];
    /* Players, the expected dumps, setting offers and picker texts */
    int players;
    uint32_t expected_crc32;
    int has_expected_crc32;
    const uint8_t (*sha256_list)[32];
    int sha256_count;
    const char *const *sha1_list;
    int sha1_count;
    const LauncherKnownDump *known_dumps;
    int known_dump_count;
    const char *rom_note;
    int (*describe_rom)(void *data, const uint8_t *bytes, size_t length, char *text, size_t text_size);
    void *describe_rom_data;
    int (*refuse_rom)(const uint8_t *bytes, size_t length, char *text, size_t text_size);
    int (*window_scale_fit)(int crop_sides);
    const char *settings_problem;
    uint8_t has_pad_modes;
    uint8_t pad_mode_per_player;
    int default_pad_mode;
    uint8_t offers_transfer_pak;
    uint32_t aspect_mask;
    uint8_t offers_window_size;
    uint8_t offers_renderer;
    uint8_t offers_supersampling;
    uint8_t offers_antialiasing;
    uint8_t offers_texture_filter;
    uint8_t offers_screen_model;
    uint8_t offers_frame_interp;
    uint8_t offers_audio_extra;
    uint8_t offers_skip_fmv;
    uint8_t offers_display_aspect;
    uint8_t offers_perspective_textures;
    uint8_t offers_rewind;
    uint8_t offers_vsync;
    uint8_t offers_vsync_adaptive;
    uint8_t offers_scanlines;
    uint8_t offers_fmv_filter;
    const char *const *texture_filter_labels;
    const int *texture_filter_values;
    int texture_filter_count;
    const char *const *alt_rom_patterns;
    int alt_rom_pattern_count;
    const char *rom_filter_text;
    uint8_t bios_applies;
    const char *bios_name;
    const char *const *bios_patterns;
    int bios_pattern_count;
    const char *bios_filter_text;
    uint8_t shared_deadzone;
    uint8_t offers_identity;
    const char *identity_default_name;
    const char *media_noun;
    const char *const *language_labels;
    int language_count;
    const SystemProfile *profile;
    /* The chosen ROM and its identification */
    uint8_t has_rom;
    char rom_path[512];
    char rom_sha1_hex[41];
    char rom_file_name[128];
    char rom_size_text[48];
    uint8_t rom_crc_match;
    uint8_t rom_sha256_match;
    uint8_t rom_sha1_match;
    int rom_status; /* 0..6, rom_identify.cpp */
    char rom_sha256_hex[65];
    char rom_crc32_hex[9];
    char rom_identified_as[128];
    char rom_message[1024];
    /* The disc set */
    const LauncherDiscInfo *discs;
    int disc_count;
    int disc_selected;
    char disc_paths[8][512];
    char disc_labels[8][32];
    LauncherDiscIdentity disc_identity;
    /* The working settings, the defaults and the quality preset's snapshot */
    LauncherSettings settings;
    LauncherSettings defaults;
    LauncherSettings quality_snapshot;
    /* View, confirmations, setup, toolchain, BIOS and job state */
    uint8_t has_defaults;
    uint8_t launcher_settings_file;
    LauncherView view;
    int action;        /* 0 none, 1 play, 2 close, 3 relaunch */
    int config_player; /* 0..7 */
    uint8_t setup_modal_open;
    uint8_t setup_can_continue;
    uint8_t toolchain_ok;
    uint8_t toolchain_auto_download;
    uint8_t toolchain_update_offered;
    uint8_t toolchain_update_pending;
    char toolchain_current_version[64];
    char toolchain_latest_version[64];
    uint8_t bios_ok;
    uint8_t bios_known;
    uint8_t bios_needs_build;
    char bios_status_text[256];
    uint8_t bios_not_required;
    uint8_t bios_unusable;
    uint8_t bios_switch_prompt;
    char bios_pending_path[512];
    uint8_t setup_reopen;
    uint8_t bios_revert_armed;
    char bios_revert_path[512];
    uint8_t bios_play_prompt;
    uint8_t job_running;
    float job_spinner;
    float job_progress;
    char job_status_text[256];
    char setup_error_text[256];
    char job_title[128];
    char toolchain_zip_path[512];
    uint8_t toolchain_update_skipped;
    uint8_t pgo_confirm_open;
    uint8_t fmv_timing_confirm_open;
    uint8_t media_prepared; /* a disc was prepared or the game rebuilt */
    const LauncherSetupTexts *setup_texts;
    /* Network-play lobby fields */
    struct {
        char player_name[64];
        char server_address[256];
        char lobby_name[96];
        char host_port[16];
        char join_port[16];
        char host_address[64];
        char join_address[256];
        int selected_lobby;
        int input_delay;
        int prediction;
        int rollback;
        int lobby_size;
        uint8_t refresh;
    } lobby;
    /* Footer confirmations, open gamepads and binding captures */
    uint8_t restore_defaults_open;
    uint8_t skip_confirm_open; /* "Skip the launcher on boot?" is shown */
    int pad_index[8];          /* joystick instance of each player's gamepad */
    char pad_names[8][64];
    uint8_t capture_active; /* a button or shortcut capture runs */
    int capture_index;      /* button (or shortcut) being captured */
    int capture_slot;       /* key slot 0 or 1 */
    uint8_t capture_pad;    /* the capture takes a gamepad button */
    uint8_t map_all_active;
    uint8_t map_all_pad;
    int map_all_step;
    uint8_t capture_armed; /* set when a button capture starts, for the loop */
    uint8_t camera_capture;
    int camera_index;         /* 0..11 */
    uint8_t capture_shortcut; /* the capture is for a host shortcut */
    uint8_t hotkey_capture;
    int hotkey_index; /* 0..17 */
    /* Label tables */
    char key_labels[8][24][LAUNCHER_LABEL_LEN];
    char alt_key_labels[8][24][LAUNCHER_LABEL_LEN];
    char pad_labels[8][24][LAUNCHER_LABEL_LEN];
    char camera_key_labels[12][LAUNCHER_LABEL_LEN];
    char hotkey_labels[18][LAUNCHER_LABEL_LEN];
    /* Network-play pages */
    NetplayState np;
};

/* ---- Operations --------------------------------------------------------- */

/* launcher_model.cpp */
int launcher_model_init(LauncherModel *m, const LauncherSettings *settings, const LauncherGameInfo *info,
                        const char *rom_path);
char *copy_str(char *dst, size_t capacity, const char *text);
/* Copies a path the user chose into a field of capacity bytes when it fits
 * whole: 1. Otherwise the field keeps what it held and the result is 0: a
 * cut path would name another file. */
int copy_path(char *dst, size_t capacity, const char *path);
int launcher_model_netplay_room_max_players(const LauncherModel *m, int lan);
void launcher_model_apply_renderer_settings(LauncherModel *m);
void launcher_model_apply_internal_resolution_settings(LauncherModel *m);
int launcher_model_normalize_texture_filter(const LauncherModel *m, int value);
/* A stored rewind depth or interval the game accepts, else the launcher's default. */
int launcher_rewind_depth_normalize(int depth);
int launcher_rewind_interval_normalize(int interval);

/* rom_select.cpp */
/* The folder of the running program, in buf; null when unknown or too long. */
const char *launcher_executable_dir(char *buf, size_t size);
void launcher_model_set_rom(LauncherModel *m, const char *path);
const char *launcher_model_rom_path(const LauncherModel *m);
const char *launcher_model_effective_rom_path(const LauncherModel *m);
int launcher_model_rom_verified(const LauncherModel *m);
int launcher_model_rom_has_fingerprint(const LauncherModel *m);
int launcher_model_can_launch(const LauncherModel *m);
void launcher_model_commit(LauncherModel *m, LauncherSettings *out_settings);
void launcher_model_set_view(LauncherModel *m, LauncherView view);
void launcher_model_open_config(LauncherModel *m, int player);
int lm_try_cached_rom_name(const char *name, char out[1024]);
/* The path the sidecar `name` holds, found as lm_try_cached_rom_name finds
 * it, whether or not that file opens: 1 and the path in out, else 0. */
int lm_cached_rom_line(const char *name, char out[1024]);
int lm_cache_candidate_path(const char *dir, const char *name, char *buf, size_t size);
void lm_write_sidecar_in_dir(const char *dir, const char *name, const char *text);
int lps_streq_ci(const char *a, const char *b);
/* A regular file opened for reading (never blocks on a FIFO), with its size. */
FILE *lm_open_regular(const char *path, long long *size);
/* 1 when the path is a regular file that opens for reading. */
int lm_readable(const char *path);
/* The file name after the last '/' or '\\'. */
const char *lm_file_part(const char *path);

/* rom_identify.cpp */
enum {
    LAUNCHER_ROM_NONE = 0,
    LAUNCHER_ROM_VERIFIED = 1,
    LAUNCHER_ROM_UNCHECKED = 2,
    LAUNCHER_ROM_WRONG = 3,
    LAUNCHER_ROM_UNKNOWN = 4,
    LAUNCHER_ROM_ARCHIVE = 5,
    LAUNCHER_ROM_UNREADABLE = 6,
};
/* The largest file identification reads; larger files are not a ROM. */
enum { LAUNCHER_ROM_MAX_BYTES = 16 * 1024 * 1024 };
void lm_identify_rom(LauncherModel *m, const uint8_t *data, size_t size);
int launcher_model_rom_headline(const LauncherModel *m, char *buf, size_t size);
int launcher_model_rom_report(const LauncherModel *m, char *buf, size_t size);
void lm_rom_requirement(const LauncherModel *m, char out[640]);
int lm_appendf(char *buf, size_t size, const char *format, ...) __attribute__((format(printf, 3, 4)));

/* bios_status.cpp */
void launcher_model_refresh_bios_status(LauncherModel *m);
int launcher_model_bios_applies(const LauncherModel *m);
int launcher_model_bios_missing(const LauncherModel *m);
void launcher_model_set_bios_path(LauncherModel *m, const char *path);
void launcher_model_request_bios_path(LauncherModel *m, const char *path);
int launcher_model_bios_blocks_play(const LauncherModel *m);
void launcher_model_bios_play_prompt(LauncherModel *m);
void launcher_model_bios_play_cancel(LauncherModel *m);
void launcher_model_bios_play_use_openbios(LauncherModel *m);
void launcher_model_bios_confirm_accept(LauncherModel *m);
void launcher_model_bios_confirm_cancel(LauncherModel *m);
