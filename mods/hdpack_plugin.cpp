// The HD pack as a trusted plugin of the mod runtime, and its preparation at
// game start. The plugin `nesostrel.hd-pack` registers before main; its
// activation makes the session local-only. rur_hdpack_mod_prepare runs once
// per game start, after the mods were committed and before power-on: it
// resets the capture, applies the pack's patched cartridge image, loads the
// committed pack directory and locks the HD pack in the runtime. Without a
// committed pack it loads the folder the window chose (HdPackDir), if any.
#include "machine/boards/cart.h"
#include "machine/mod_api.h"
#include "mods/hdpack.h"
#include "mods/mod_model.h"
#include "mods/mod_runtime.h"

#include <cstdio>
#include <cstring>

static char s_folder[512];

void rur_hdpack_set_folder(const char *directory)
{
    snprintf(s_folder, sizeof s_folder, "%s", directory ? directory : "");
}

static void activate_hd_pack(void) { nes_mod_set_local_only("HD pack", 1); }

static int register_hd_pack_plugin(void)
{
    nes_mod_register_activation_plugin("nesostrel.hd-pack", activate_hd_pack);
    return 1;
}

[[maybe_unused]] static const int hd_pack_plugin_registered = register_hd_pack_plugin();

// A folder pack's identity for the save records: SHA-1 of its directory
// text and its hires.txt, so a state made with one folder's pack is refused
// with another.
static void folder_identity(const char *directory, uint8_t out[20])
{
    std::vector<uint8_t> bytes(directory, directory + strlen(directory) + 1);
    std::vector<uint8_t> text;
    std::string error;
    if (NESOstrel::read_file(NESOstrel::fs::path(directory) / "hires.txt", text, &error))
        bytes.insert(bytes.end(), text.begin(), text.end());
    std::string hex = NESOstrel::sha1_hex(bytes);
    for (int i = 0; i < 20 && hex.size() >= 40; i++) out[i] = (uint8_t)std::stoul(hex.substr(2 * i, 2), nullptr, 16);
}

int hdpack_prepare_from(const ZazIreHdPackInfo *info)
{
    hdpack_picture_valid = 0;
    hdpack_capture_reset();
    memset(hdpack_identity, 0, sizeof hdpack_identity);
    hdpack_unload();
    const char *directory = info ? info->directory : nullptr;
    if (!directory && !s_folder[0]) {
        nes_mod_lock_hd_pack();
        return 1;
    }
    if (directory && info->patched_image && !rur_mod_apply_cart_payload(info->patched_image, info->patched_size)) {
        fprintf(stderr, "[Mods] HD patch does not match this cartridge's geometry\n");
        hdpack_set_failure("The HD pack's patch does not match this cartridge's geometry.");
        return 0;
    }
    if (!directory) directory = s_folder;
    if (hdpack_load(directory, hw_cart.chr_is_ram ? 1 : 0, HD_FRAME_WIDTH) != 0) {
        fprintf(stderr, "[Mods] Selected HD pack could not be loaded\n");
        return 0;
    }
    if (info && info->directory) memcpy(hdpack_identity, info->identity, sizeof hdpack_identity);
    else folder_identity(directory, hdpack_identity);
    nes_mod_lock_hd_pack();
    return 1;
}

int rur_hdpack_mod_prepare(void) { return hdpack_prepare_from(nes_mod_hd_pack()); }
