// The mod runtime's plain entry points for the session layer, the program
// and the trusted plugins: initialisation, commit (also the online-play
// commit that uses no plugins), the last error, and the queries of feature
// selections, option values, committed external ROMs and the committed HD
// pack. Null text never crashes: each function gives its "nothing" result.
#include "mods/mod_model.h"
#include "machine/rur.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace NESOstrel;

// Null arguments become defaults: the root "mods" and an empty game id and target CRC. The last
// argument passed to mod_runtime_initialize is always null.
int nes_mod_runtime_initialize_c(const char *root, const char *game_id, const char *target_crc32)
{
    return mod_runtime_initialize(root ? root : "mods", game_id ? game_id : "", target_crc32 ? target_crc32 : "",
                                  nullptr);
}

int nes_mod_runtime_commit_c(const char *rom_path) { return mod_runtime_commit(rom_path ? rom_path : "", nullptr); }

// A null or empty path fails with a fixed message. Otherwise the CRC text from crc32_file is
// copied into out, cut to size - 1 bytes by snprintf.
int nes_mod_image_crc32_c(const char *rom_path, char *out, unsigned size)
{
    std::string crc;
    if (!rom_path || !*rom_path) {
        state().last_error = "selected image is not a valid iNES ROM or FDS disk image";
        return 0;
    }
    if (!crc32_file(rom_path, crc, &state().last_error)) return 0;
    snprintf(out, size, "%s", crc.c_str());
    return 1;
}

// A given ROM must match the target CRC unless rur_prg_mismatch_allowed returns true; a null or
// empty path skips the check entirely.
int nes_mod_runtime_commit_netplay_c(const char *rom_path)
{
    Runtime &rt = state();
    if (rom_path && *rom_path) {
        std::string crc;
        if (!crc32_file(rom_path, crc, &rt.last_error)) return 0;
        if (crc != rt.target_crc32 && !rur_prg_mismatch_allowed()) {
            rt.last_error = "The selected ROM does not match this mod catalog target.";
            return 0;
        }
    }
    // Clearing these makes nes_mod_external_rom_path and nes_mod_hd_pack return null until the
    // next commit.
    rt.committed_validation = Validation();
    rt.committed_rom_paths.clear();
    rt.committed = false;
    rt.last_error.clear();
    return 1;
}

const char *nes_mod_runtime_last_error_c(void) { return state().last_error.c_str(); }

// The selected version of a package and one of its features, or null.
static const Feature *lookup(const char *package, const char *feature, const Package **out)
{
    // *out is written only when the package exists, so callers start it at nullptr.
    if (!package || !feature) return nullptr;
    const Package *p = selected_package(state(), package);
    if (!p) return nullptr;
    *out = p;
    return find_feature(*p, feature);
}

int nes_mod_feature_selected(const char *package, const char *feature)
{
    Runtime &rt = state();
    const Package *p = nullptr;
    const Feature *f = rt.initialized ? lookup(package, feature, &p) : nullptr;
    if (!f) return 0;
    FeatureSelection &sel = feature_selection(rt, *p, *f);
    // Without an explicit choice, the feature's default is copied in but enabled_set stays false,
    // so the default keeps applying.
    if (!sel.enabled_set) sel.enabled = f->default_enabled;
    return sel.enabled;
}

static bool effective_value(const char *package, const char *feature, const char *option, std::string &out)
{
    const Package *p = nullptr;
    const Feature *f = option ? lookup(package, feature, &p) : nullptr;
    const Option *o = f ? find_option(*p, f->id, option) : nullptr;
    if (!o) return false;
    out = option_value(state(), *p, *f, *o);
    return true;
}

int nes_mod_option_value(const char *package, const char *feature, const char *option, char *buf, unsigned buf_size)
{
    // The buffer is emptied first, so every failure leaves empty text. A value that does not fit
    // is refused rather than cut; for example, "12" needs buf_size 3.
    if (!buf || buf_size == 0) return 0;
    buf[0] = 0;
    std::string value;
    if (!effective_value(package, feature, option, value) || buf_size < value.size() + 1) return 0;
    memcpy(buf, value.c_str(), value.size() + 1);
    return 1;
}

int nes_mod_get_option_int(const char *package, const char *feature, const char *option, int fallback)
{
    std::string value;
    int64_t n;
    // Non-numeric or out-of-range values give the fallback; for example, "3000000000" exceeds
    // INT32_MAX.
    if (!effective_value(package, feature, option, value) || !parse_int(value, n) || n < INT32_MIN || n > INT32_MAX)
        return fallback;
    return (int)n;
}

const char *nes_mod_external_rom_path(const char *package, const char *feature, const char *resource)
{
    Runtime &rt = state();
    if (!package || !feature || !resource || !rt.initialized || !rt.committed) return nullptr;
    auto p = rt.committed_rom_paths.find(external_rom_key(package, feature, resource));
    // The pointer refers to a string inside committed_rom_paths, so it stays valid only until that
    // map changes, as the netplay commit's clear does.
    return p == rt.committed_rom_paths.end() ? nullptr : p->second.c_str();
}

const ZazIreHdPackInfo *nes_mod_hd_pack(void)
{
    Runtime &rt = state();
    // A pack counts only when a commit is in force and a directory was set.
    return rt.committed && rt.hd_pack_info.directory ? &rt.hd_pack_info : nullptr;
}
