// Disk-system HLE switches: auto-swap (put in the side the game asks for
// when the BIOS checks the disk's identity) and fast-load (run frames
// unpaced while a disk load is in progress). Five sources may ask for each
// (toggle, cli, env, settings, game.toml, highest first); the merge refuses
// a switch that cannot work here and says why, hands the outcome to the
// machine's loader and describes it in a mode text, a log line and a plan.
#pragma once
#include <cstddef>
#include <cstdint>

struct nes_fds_hle_axis {
    int index;
    const char *word;
    const char *settings_key;
    const char *label;
    const char *help;
};
extern const nes_fds_hle_axis nes_fds_hle_axes[2];

enum { HLE_TOGGLE = 0, HLE_CLI = 1, HLE_ENV = 2, HLE_SETTINGS = 3, HLE_GAME = 4, HLE_SOURCES = 5 };

struct HostHleRequest {
    int8_t pair[HLE_SOURCES][2];   // {auto-swap, fast-load}: -1 unset, 0 off, 1 on
};

struct HostHleContext {
    uint8_t fds_program;
    uint8_t anchor_known;
    uint32_t side_count;
    uint32_t readable_sides;
};

struct HostHlePlan {
    uint8_t auto_swap_on;
    uint8_t fast_load_on;
    uint8_t auto_swap_refused;
    uint8_t fast_load_refused;
    const char *auto_swap_reason;
    const char *fast_load_reason;
    const char *auto_swap_source;
    const char *fast_load_source;
    uint8_t anchor_known;
};

struct HostHleAnchor {
    uint16_t address;   // 0: none
    uint8_t pointer;
};

// The common retail disk-system BIOS.
static const uint32_t FDS_RETAIL_BIOS_CRC32 = 0x5E607DCFu;

bool nes_fds_hle_parse(const char *text, int8_t *pair, const char **error);
HostHleAnchor hle_anchor(const char *bios_path, uint32_t bios_crc32);
bool nes_fds_hle_block1(const uint8_t *stream, size_t length, uint8_t *out);
void hle_apply(void);
// Start-up: fills the first four sources and the context (anchor, readable
// sides of the loaded disk), unsets the toggle and applies. user packs the
// settings pair as two bytes (0xFFFF: none).
void host_hle_setup(const int8_t *build, const int8_t *env, const int8_t *command_line, int16_t user,
                    const char *bios_path, uint32_t bios_crc32);
void rur_host_hle_user_set(int axis, int value);
const char *rur_host_hle_toggle(int axis);
const HostHlePlan *rur_host_hle_plan(void);
const HostHleRequest *rur_host_hle_request(void);
HostHleContext *rur_host_hle_context(void);
const char *rur_host_hle_text(void);
bool rur_host_frame_unpaced(void);
