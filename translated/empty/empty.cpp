// The empty translated unit of the interpreter-only program: no views, no
// RAM-code views, no hook sites and no program name, so every cartridge runs
// on the interpreter.  A generated unit replaces it in game builds.
#include "translated/views.h"

// No translated code: every view is absent and no PRG byte is translated.
extern const rur_native_view VIEWS[1024];
extern const uint8_t PRG_CODE_BYTES[65536];
const rur_native_view VIEWS[1024] = {};
const uint8_t PRG_CODE_BYTES[65536] = {};

const rur_ram_view *const rur_native_ram_views[1] = {nullptr};
const uint32_t rur_native_ram_view_count = 0;
const rur_hook_site rur_native_hook_sites[1] = {{nullptr, 0, 0, 0}};
const uint32_t rur_native_hook_site_count = 0;

const uint32_t rur_native_prg_hash = 0;
const uint32_t rur_native_cart_hash = 0;
const uint32_t rur_native_rom_crc32 = 0;
const uint32_t rur_native_fds_bios_crc32 = 0;
const uint8_t rur_native_console = 0;
const char *const rur_native_program_name = nullptr;
const char *const rur_native_display_name = nullptr;
const char *const rur_native_fds_bios_path = nullptr;
const char *const rur_native_fds_image_path = nullptr;
const char *const rur_native_fds_hle = nullptr;
const char *const rur_native_rom_sha256 = nullptr;
