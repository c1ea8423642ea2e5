// Commit: fixes the player's mod selection for the run about to start. It
// checks the chosen image against the catalogue's target CRC-32, validates
// once more, checks every plugin about to be activated and its external ROM
// files, prepares the HD pack, writes state.toml and records what the run
// uses. Also the CRC-32 helpers and the package asset path resolver.
#include "mods/mod_model.h"
#include "base/hash.h"
#include "machine/rur.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

uint32_t crc32_compute(const uint8_t *data, size_t len) { return ostrelui_crc32_compute(data, len); }

// begin and end supply the initial all-ones value and the final inversion, so the state passed
// between update calls is the uninverted register.
void crc32_begin(uint32_t *state) { *state = 0xFFFFFFFFu; }

void crc32_update(uint32_t *state, const uint8_t *data, size_t len)
{
    *state = ostrelui_crc32_update(*state, data, len);
}

uint32_t crc32_end(const uint32_t *state) { return ~*state; }

namespace NESOstrel {

static std::string hex8(uint32_t v)
{
    char text[9];
    // Eight zero-padded lowercase hex digits, so 0x1a2b gives 00001a2b; text holds them plus the
    // terminator.
    snprintf(text, sizeof text, "%08x", v);
    return text;
}

bool crc32_file(const fs::path &file, std::string &out, std::string *error)
{
    std::vector<uint8_t> data;
    if (!read_file(file, data, error)) return false;
    static const char hvc[] = "*NINTENDO-HVC*";
    size_t offset;
    // iNES and FDS images with a 16-byte header are hashed from byte 16 on, so the header does not
    // change the CRC, and the size test requires data after it; a disk image that opens with byte
    // 0x01 and the 14-byte signature has no such header and is hashed whole.
    if (data.size() > 16 && (data[0] == 'N' || data[0] == 'F') &&
        (memcmp(data.data(), "NES\x1a", 4) == 0 || memcmp(data.data(), "FDS\x1a", 4) == 0))
        offset = 16;
    else if (data.size() > 14 && data[0] == 0x01 && memcmp(data.data() + 1, hvc, 14) == 0) offset = 0;
    else {
        if (error) *error = "selected image is not a valid iNES ROM or FDS disk image";
        return false;
    }
    out = hex8(ostrelui_crc32_compute(data.data() + offset, data.size() - offset));
    return true;
}

bool hd_asset_path(const Package &package, const std::string &relative, fs::path &out, std::string *error)
{
    if (!package_relative_path(relative)) {
        if (error) *error = "HD pack asset path must be relative to its package";
        return false;
    }
    out = package.directory;
    size_t start = 0;
    // Walks one element at a time so each prefix is checked; for "a/" the loop takes "a", then an
    // empty element at the end, and stops once start passes the size.
    while (start <= relative.size()) {
        size_t slash = relative.find('/', start);
        if (slash == std::string::npos) slash = relative.size();
        std::string element = relative.substr(start, slash - start);
        start = slash + 1;
        // Empty elements from doubled or trailing slashes add nothing.
        if (element.empty()) continue;
        out /= element;
        std::error_code ec;
        // symlink_status does not follow links, so a link at any level of the path is refused, not
        // only the last.
        fs::file_status s = fs::symlink_status(out, ec);
        if (ec || !fs::exists(s) || fs::is_symlink(s)) {
            if (error) *error = "HD pack asset is missing or is a link: " + relative;
            return false;
        }
    }
    return true;
}

bool mod_runtime_commit(const fs::path &rom, std::string *error)
{
    Runtime &rt = state();
    // An uninitialised runtime has nothing to commit and counts as success.
    if (!rt.initialized) return true;
    auto fail = [&](const std::string &message) {
        rt.last_error = message;
        if (error) *error = rt.last_error;
        return false;
    };
    if (rt.hd_pack_locked) {
        // While the HD pack is locked, the current selection must still name the same package,
        // version and feature; a selection with no HD pack yields an empty key.
        Validation now = validate(rt);
        std::string key;
        for (const ResolvedPlugin &p : now.plugins)
            if (p.id == "nesostrel.hd-pack")
                if (const Package *pkg = selected_package(rt, p.package))
                    key = p.package + ":" + pkg->version + ":" + p.feature;
        if (key != rt.hd_pack_key) return fail("Change the HD pack in the launcher, then restart the game.");
    }
    // Earlier commit results are dropped first, so any failure below leaves committed false with
    // no committed validation or ROM paths.
    rt.committed_validation = Validation();
    rt.committed_rom_paths.clear();
    if (!rt.hd_pack_locked) {
        rt.hd_pack_info = ZazIreHdPackInfo{};
        rt.hd_pack_key.clear();
        rt.hd_pack_directory.clear();
        rt.hd_pack_image.clear();
    }
    rt.committed = false;
    // An empty rom path skips the image check.
    if (!rom.empty()) {
        std::string crc;
        if (!crc32_file(rom, crc, &rt.last_error)) return fail(rt.last_error);
        // A mismatch passes only when rur_prg_mismatch_allowed says so.
        if (crc != rt.target_crc32 && !rur_prg_mismatch_allowed())
            return fail("The selected ROM does not match this mod catalog target.");
    }
    rt.resource_cache.clear();
    rt.validation = validate(rt);
    if (!rt.validation.ok) {
        for (const Diagnostic &d : rt.validation.diagnostics)
            fprintf(stderr, "[Mods] %s/%s: %s (%s)\n", d.package.c_str(), d.feature.c_str(), d.message.c_str(),
                    d.key.c_str());
        return fail("Resolve the highlighted mod conflicts before Play.");
    }
    std::map<std::string, std::string> rom_paths;
    std::set<std::pair<std::string, std::string>> handled;
    for (const ResolvedPlugin &plugin : rt.validation.plugins) {
        // A package and feature pair is handled once, however many resolved plugins name it.
        if (!handled.insert({plugin.package, plugin.feature}).second) continue;
        const Package *p = selected_package(rt, plugin.package);
        if (!p) return fail("Committed plugin package is unavailable.");
        const Feature *f = find_feature(*p, plugin.feature);
        if (f) {
            FeatureSelection &sel = feature_selection(rt, *p, *f);
            // A feature never toggled takes its default; a disabled one fails like a missing one.
            if (!sel.enabled_set) sel.enabled = f->default_enabled;
            if (!sel.enabled) f = nullptr;
        }
        if (!f) return fail("Committed plugin feature is unavailable.");
        for (size_t at : feature_roms(*p, *f)) {
            const ExternalRom &x = p->external_roms[at];
            // Optional external ROMs are checked only when selected; required ones are always
            // checked.
            if (!x.required && !external_rom_selected(*p, x)) continue;
            ResourceVerdict v = verify_external_rom(*p, x, true);
            if (!v.ok) return fail(x.label + ": " + v.status);
            const auto &resources = package_selection(rt, *p).resources;
            auto path = resources.find(x.id);
            if (path == resources.end() || path->second.empty()) return fail(x.label + ": Not selected");
            // The selected file path is stored under the key for this package, feature and ROM.
            rom_paths[external_rom_key(p->id, f->id, x.id)] = path->second;
        }
    }
    // ROM paths are set before the HD pack snapshot and cleared again if the snapshot or
    // write_state fails.
    rt.committed_rom_paths = rom_paths;
    if (!rt.hd_pack_locked && !snapshot_hd_pack(rt, rt.validation, rom, &rt.last_error)) {
        rt.committed_rom_paths.clear();
        if (error) *error = rt.last_error;
        return false;
    }
    if (!write_state(rt)) {
        rt.committed_rom_paths.clear();
        // A failed write also resets the HD pack info, even when the pack is locked.
        rt.hd_pack_info = ZazIreHdPackInfo{};
        if (error) *error = rt.last_error;
        return false;
    }
    rt.committed_validation = rt.validation;
    rt.committed = true;
    rt.last_error.clear();
    return true;
}

}   // namespace NESOstrel
