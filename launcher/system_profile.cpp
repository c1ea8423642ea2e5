/* system_profile.cpp - the eleven console profiles and the choice of one by
 * the descriptor's console name.
 *
 * A profile tells the launcher a console's pad buttons and pictures, players,
 * binding layout, panels, ROM picker patterns and quirks. Initialisation
 * (launcher_model.cpp) keeps a pointer to the chosen constant record; in this
 * build the NES profile is the live one. */
// The tables below are laid out by hand.
// clang-format off
#include "launcher/launcher_types.h"

// Counts the elements of a true array; on a pointer it would give a wrong number without warning.
// For example, COUNT(kNesPadButtons) gives 8.
#define COUNT(a) ((int)(sizeof(a) / sizeof((a)[0])))

// Each entry pairs a label with its index, and the indices run 0 to 7 in table order. The GBC and
// GB profiles below reuse this same table.
static const SystemPadButton kNesPadButtons[] = {
    {"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3}, {"A", 4}, {"B", 5}, {"Start", 6}, {"Select", 7}};
// Twelve buttons, indices 0 to 11. The NDS and Master System profiles also point at this table.
static const SystemPadButton kSnesPadButtons[] = {
    {"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3}, {"A", 4}, {"B", 5},
    {"X", 6}, {"Y", 7}, {"L", 8}, {"R", 9}, {"Start", 10}, {"Select", 11}};
// The largest table, with 24 entries. Each stick is four directional entries, 16 to 19 for the
// left and 20 to 23 for the right, placed after Start and Select.
static const SystemPadButton kPsxPadButtons[] = {
    {"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3}, {"Triangle", 4}, {"Circle", 5}, {"Cross", 6},
    {"Square", 7}, {"L1", 8}, {"L2", 9}, {"R1", 10}, {"R2", 11}, {"L3", 12}, {"R3", 13}, {"Start", 14},
    {"Select", 15}, {"L-Stick Up", 16}, {"L-Stick Down", 17}, {"L-Stick Left", 18}, {"L-Stick Right", 19},
    {"R-Stick Up", 20}, {"R-Stick Down", 21}, {"R-Stick Left", 22}, {"R-Stick Right", 23}};
// Eighteen entries. Unlike the other tables, A comes first at index 0, and the D-pad directions
// follow Start at 4 to 7.
static const SystemPadButton kN64PadButtons[] = {
    {"A", 0}, {"B", 1}, {"Z", 2}, {"Start", 3}, {"D-Pad Up", 4}, {"D-Pad Down", 5}, {"D-Pad Left", 6},
    {"D-Pad Right", 7}, {"L", 8}, {"R", 9}, {"C-Up", 10}, {"C-Down", 11}, {"C-Left", 12}, {"C-Right", 13},
    {"Stick Up", 14}, {"Stick Down", 15}, {"Stick Left", 16}, {"Stick Right", 17}};
// Start sits at index 7, between C and the later X, Y, Z and Mode at 8 to 11.
static const SystemPadButton kGenesisPadButtons[] = {
    {"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3}, {"A", 4}, {"B", 5},
    {"C", 6}, {"Start", 7}, {"X", 8}, {"Y", 9}, {"Z", 10}, {"Mode", 11}};
// Ten buttons, indices 0 to 9.
static const SystemPadButton kGbaPadButtons[] = {
    {"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3}, {"A", 4},
    {"B", 5}, {"L", 6}, {"R", 7}, {"Start", 8}, {"Select", 9}};
// Two direction pads, each with four entries, take indices 0 to 7 before the face and shoulder
// buttons.
static const SystemPadButton kVbPadButtons[] = {
    {"Left Up", 0}, {"Left Down", 1}, {"Left Left", 2}, {"Left Right", 3}, {"Right Up", 4},
    {"Right Down", 5}, {"Right Left", 6}, {"Right Right", 7}, {"A", 8}, {"B", 9}, {"L", 10},
    {"R", 11}, {"Start", 12}, {"Select", 13}};

// Two modes with ids 0 and 1. The Genesis record below is the only one that passes a mode table,
// with COUNT giving 2.
static const SystemPadMode kGenesisPadModes[] = {{0, "3-Button", 8}, {1, "6-Button", 12}};

/* Binding grids: SNES 3 x 4 and N64 3 x 6, in the order of the buttons. */
static const int kSnesBindOrder[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
// Both orders are the identity: grid slot i binds button i. The 18 entries fill 3 x 6 exactly, as
// 12 fill 3 x 4, and the SNES and N64 records carry those same dimensions right after the order
// pointer.
static const int kN64BindOrder[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17};

// Panel lists end at nullptr, and no count travels with them in the profiles, so any reader must
// stop at the terminator.
static const char *const kPanelsDashboardCommon[] = {"game", "controller", nullptr};
static const char *const kPanelsDashboardPsx[] = {"game", "controller", "save", nullptr};
static const char *const kPanelsDashboardN64[] = {"game", "controller", "tpak", nullptr};
static const char *const kPanelsDashboardNds[] = {"game", "controller", "identity", nullptr};
// Shared by the NES, GBC and GB profiles.
static const char *const kPanelsSettingsNes[] = {"video", "audio", "system", nullptr};
static const char *const kPanelsSettingsPsx[] = {"video", "audio", "input", "system", "hotkeys", nullptr};
// Shared by the SNES, Master System and Virtual Boy profiles.
static const char *const kPanelsSettingsHotkeys[] = {"video", "audio", "hotkeys", nullptr};
// Shared by the N64 and Genesis profiles.
static const char *const kPanelsSettingsPlain[] = {"video", "audio", nullptr};
// The only settings list with a "solar" panel, used by the GBA profile alone.
static const char *const kPanelsSettingsGba[] = {"video", "audio", "system", "solar", "hotkeys", nullptr};
static const char *const kPanelsSettingsNds[] = {"video", "audio", "input", nullptr};
static const char *const kPanelsControllerCommon[] = {"controller_config", nullptr};

// Screen kind lists have no terminator. Each profile passes its COUNT beside the pointer instead:
// 5 here, and 7 for the list below.
static const char *const kGbaScreenKinds[] = {"Raw", "Unlit", "Frontlit", "Backlit", "Classic"};
// Shared by the GBC and GB profiles.
static const char *const kGbScreenKinds[] = {"DMG", "Game Boy Pocket", "Game Boy Light", "Black & White",
                                             "Amber (Phosphor)", "Super Game Boy", "Super Game Boy (No Border)"};

/* The NES profile serves the cartridges and the Famicom Disk System. */
static const char *const kNesRomPatterns[] = {"*.nes", "*.fds", "*.qd"};
// "*.bin" also appears in the Genesis, GBA and Virtual Boy lists, so an extension alone does not
// pick a profile.
static const char *const kPsxRomPatterns[] = {"*.cue", "*.bin", "*.car", "*.sbi", "*.chd"};
static const char *const kSnesRomPatterns[] = {"*.sfc", "*.smc", "*.fig", "*.swc"};
static const char *const kN64RomPatterns[] = {"*.z64", "*.n64", "*.v64"};
static const char *const kGenesisRomPatterns[] = {"*.bin", "*.md", "*.gen", "*.smd"};
static const char *const kGbaRomPatterns[] = {"*.gba", "*.agb", "*.bin"};
static const char *const kGbRomPatterns[] = {"*.gb", "*.gbc", "*.sgb"};
static const char *const kNdsRomPatterns[] = {"*.nds", "*.srl"};
static const char *const kVbRomPatterns[] = {"*.vb", "*.vboy", "*.bin"};

// The NES profile is the only one that points at a renderer label table.
static const char *const kNesRendererLabels[] = {"Accelerated", "Software"};

// The fields are positional, so the values must follow the order of SystemProfile's members.
// Adding or moving a member shifts every record in this file, and all of them must be edited
// together.
const SystemProfile kSystemProfileNes = {
    "nes", "NINTENDO ENTERTAINMENT SYSTEM", kNesPadButtons, COUNT(kNesPadButtons), "pad_nes.tga", nullptr, nullptr,
    4, 0, nullptr, 0, 0, nullptr, 0, 0, 0, 1, 1, nullptr, 0, 0, nullptr, 0,
    kPanelsDashboardCommon, kPanelsSettingsNes, kPanelsControllerCommon, nullptr, 0,
    kNesRomPatterns, COUNT(kNesRomPatterns), "NES ROM or FDS disk image (.nes .fds .qd)", kNesRendererLabels, 1, "brand_nes.tga", nullptr};

// The only profile that gives three pad images where the others give one image and two nulls.
const SystemProfile kSystemProfilePsx = {
    "psx", "PLAYSTATION", kPsxPadButtons, COUNT(kPsxPadButtons), "pad.tga", "pad_analog.tga", "pad_digital.tga",
    8, 2, nullptr, 0, 0, nullptr, 0, 0, 0, 2, 2, nullptr, 0, 1, nullptr, 0x2C391,
    kPanelsDashboardPsx, kPanelsSettingsPsx, kPanelsControllerCommon, nullptr, 0,
    kPsxRomPatterns, COUNT(kPsxRomPatterns), "PlayStation disc / SBI (.cue/.bin/.car/.sbi/.chd)", nullptr, 0,
    "brand_psx.tga", nullptr};

// The profile returned by launcher_profile_for when info is null or nothing else matches.
const SystemProfile kSystemProfileSnes = {
    "snes", "SUPER NINTENDO", kSnesPadButtons, COUNT(kSnesPadButtons), "pad.tga", nullptr, nullptr,
    2, 1, nullptr, 0, 1, kSnesBindOrder, 3, 4, 0, 1, 0, nullptr, 0, 0, nullptr, 0xC7FF,
    kPanelsDashboardCommon, kPanelsSettingsHotkeys, kPanelsControllerCommon, nullptr, 0,
    kSnesRomPatterns, COUNT(kSnesRomPatterns), "SNES ROM (.sfc .smc .fig .swc)", nullptr, 0, nullptr, nullptr};

// Passes an empty string where the other profiles pass a brand file or nullptr, and is the only
// one that fills the last field, with a wordmark file.
const SystemProfile kSystemProfileN64 = {
    "n64", "NINTENDO 64", kN64PadButtons, COUNT(kN64PadButtons), "pad_n64.tga", nullptr, nullptr,
    4, 1, nullptr, 0, 1, kN64BindOrder, 3, 6, 1, 1, 0, nullptr, 0, 0, nullptr, 0,
    kPanelsDashboardN64, kPanelsSettingsPlain, kPanelsControllerCommon, nullptr, 0,
    kN64RomPatterns, COUNT(kN64RomPatterns), "N64 ROM (.z64 .n64 .v64)", nullptr, 0, "", "wordmark_n64.tga"};

// The only profile that points at a pad mode table.
const SystemProfile kSystemProfileGenesis = {
    "genesis", "SEGA GENESIS", kGenesisPadButtons, COUNT(kGenesisPadButtons), "pad_genesis.tga", nullptr, nullptr,
    4, 1, kGenesisPadModes, COUNT(kGenesisPadModes), 1, nullptr, 0, 0, 0, 1, 0, nullptr, 1, 0, nullptr, 0,
    kPanelsDashboardCommon, kPanelsSettingsPlain, kPanelsControllerCommon, nullptr, 0,
    kGenesisRomPatterns, COUNT(kGenesisRomPatterns), "Sega Genesis ROM (.bin/.md/.gen/.smd)", nullptr, 0,
    "brand_genesis.tga", nullptr};

const SystemProfile kSystemProfileGba = {
    "gba", "GAME BOY ADVANCE", kGbaPadButtons, COUNT(kGbaPadButtons), "pad_gba.tga", nullptr, nullptr,
    1, 0, nullptr, 0, 0, nullptr, 0, 0, 0, 1, 0, nullptr, 0, 0, nullptr, 0x3F5,
    kPanelsDashboardCommon, kPanelsSettingsGba, kPanelsControllerCommon, kGbaScreenKinds, COUNT(kGbaScreenKinds),
    kGbaRomPatterns, COUNT(kGbaRomPatterns), "Game Boy Advance ROM (.gba)", nullptr, 0, nullptr, nullptr};

// The GBC and GB records differ only in name, title, pad image, picker label and brand file.
const SystemProfile kSystemProfileGbc = {
    "gbc", "GAME BOY COLOR", kNesPadButtons, COUNT(kNesPadButtons), "pad_gbc.tga", nullptr, nullptr,
    1, 2, nullptr, 0, 0, nullptr, 0, 0, 0, 1, 0, nullptr, 0, 0, nullptr, 0,
    kPanelsDashboardCommon, kPanelsSettingsNes, kPanelsControllerCommon, kGbScreenKinds, COUNT(kGbScreenKinds),
    kGbRomPatterns, COUNT(kGbRomPatterns), "Game Boy Color ROM (.gbc/.gb)", nullptr, 0, "brand_gbc.tga", nullptr};

const SystemProfile kSystemProfileGb = {
    "gb", "GAME BOY", kNesPadButtons, COUNT(kNesPadButtons), "pad_gb.tga", nullptr, nullptr,
    1, 2, nullptr, 0, 0, nullptr, 0, 0, 0, 1, 0, nullptr, 0, 0, nullptr, 0,
    kPanelsDashboardCommon, kPanelsSettingsNes, kPanelsControllerCommon, kGbScreenKinds, COUNT(kGbScreenKinds),
    kGbRomPatterns, COUNT(kGbRomPatterns), "Game Boy ROM (.gb/.gbc)", nullptr, 0, "brand_gb.tga", nullptr};

const SystemProfile kSystemProfileNds = {
    "nds", "NINTENDO DS", kSnesPadButtons, COUNT(kSnesPadButtons), "pad_nds.tga", nullptr, nullptr,
    1, 0, nullptr, 0, 0, nullptr, 0, 0, 0, 0, 0, nullptr, 0, 0, nullptr, 0,
    kPanelsDashboardNds, kPanelsSettingsNds, kPanelsControllerCommon, nullptr, 0,
    kNdsRomPatterns, COUNT(kNdsRomPatterns), "Nintendo DS ROM (.nds .srl)", nullptr, 1, "brand_nds.tga", nullptr};

// The only profile with no ROM patterns, a zero pattern count and no picker label.
const SystemProfile kSystemProfile_smsgg = {
    "smsgg", "MASTER SYSTEM", kSnesPadButtons, COUNT(kSnesPadButtons), "pad.tga", nullptr, nullptr,
    2, 0, nullptr, 0, 0, nullptr, 0, 0, 0, 0, 0, nullptr, 0, 0, nullptr, 0x7FF,
    kPanelsDashboardCommon, kPanelsSettingsHotkeys, kPanelsControllerCommon, nullptr, 0,
    nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr};

const SystemProfile kSystemProfile_vb = {
    "vb", "VIRTUAL BOY", kVbPadButtons, COUNT(kVbPadButtons), "pad.tga", nullptr, nullptr,
    4, 1, nullptr, 0, 1, nullptr, 0, 0, 0, 1, 0, nullptr, 0, 0, nullptr, 0x7FF,
    kPanelsDashboardCommon, kPanelsSettingsHotkeys, kPanelsControllerCommon, nullptr, 0,
    kVbRomPatterns, COUNT(kVbRomPatterns), "Virtual Boy ROM (.vb .vboy .bin)", nullptr, 0, nullptr, nullptr};

// Several names lead to one profile: four to NES and two to Genesis. The first entry that matches
// wins.
static const struct {
    const char *name;
    const SystemProfile *profile;
} kProfileNames[] = {
    {"GENESIS", &kSystemProfileGenesis},
    {"SEGA GENESIS", &kSystemProfileGenesis},
    {"GAME BOY ADVANCE", &kSystemProfileGba},
    {"NINTENDO 64", &kSystemProfileN64},
    {"PLAYSTATION", &kSystemProfilePsx},
    {"SUPER NINTENDO", &kSystemProfileSnes},
    {"NINTENDO ENTERTAINMENT SYSTEM", &kSystemProfileNes},
    {"NINTENDO", &kSystemProfileNes},
    {"FAMICOM", &kSystemProfileNes},
    {"FAMICOM DISK SYSTEM", &kSystemProfileNes},
    {"GAME BOY COLOR", &kSystemProfileGbc},
    {"GAME BOY", &kSystemProfileGb},
    {"NINTENDO DS", &kSystemProfileNds},
    {"MASTER SYSTEM", &kSystemProfile_smsgg},
    {"VIRTUAL BOY", &kSystemProfile_vb},
};

// Every path returns the address of one of the constant records above, so the result is never
// null.
const SystemProfile *launcher_profile_for(const LauncherGameInfo *info)
{
    // A null info returns SNES without reading any field.
    if (!info) return &kSystemProfileSnes;
    // An empty name skips the table. For example, "FAMICOM DISK SYSTEM" compares equal to its
    // entry and returns the NES profile.
    if (info->console_name && info->console_name[0])
        for (const auto &entry : kProfileNames)
            if (lps_streq_ci(info->console_name, entry.name)) return entry.profile;
    /* No name, or one that matches nothing: a descriptor offering the
     * PlayStation's rows gets its profile, any other the SNES profile. */
    if (info->has_pad_modes || info->offers_window_size || info->offers_renderer || info->offers_supersampling ||
        info->bios_applies)
        return &kSystemProfilePsx;
    // Reached with no usable name and none of the five descriptor flags set.
    return &kSystemProfileSnes;
}
// clang-format on
