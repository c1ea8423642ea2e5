// The HD pack step of the commit: checks the committed pack's assets (plain
// files and directories only, within the size and count limits), computes the
// 20-byte identity of its snapshot (names and SHA-1 digests of every file,
// stable under a touch, changed by a rename or new content), applies the
// pack's strict IPS patch to the stock ROM and fills the record the HD pack
// presenter reads.
#include "mods/mod_model.h"
#include "base/hash.h"
#include "base/ips.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace NESOstrel {

// Patches rom in place, using the same buffer as input and output with no room to grow. min_offset
// is passed into the rules, and snapshot_hd_pack passes its header length there. Any rejection
// gives one generic message.
bool hd_apply_ips(const std::vector<uint8_t> &patch, std::vector<uint8_t> &rom, size_t min_offset, std::string *error)
{
    // Strict: no growth, no empty run, a truncation only to the same size.
    const IpsRules rules = {0, 0, IPS_TAIL_SAME_SIZE, 0, 0, min_offset, SIZE_MAX};
    size_t size = 0;
    if (ips_patch_apply(&rules, patch.data(), patch.size(), rom.data(), rom.size(), rom.data(), rom.size(), &size))
        return true;
    if (error) *error = "Invalid or incompatible HD pack IPS patch";
    return false;
}

// Each item ends with a NUL, so "ab" then "c" hashes differently from "a" then "bc".
static void add_item(std::string &text, const std::string &item)
{
    text += item;
    text += '\0';
}

// Without the hd-pack plugin in the validation, nothing changes and true is returned. The HD pack
// fields of rt are replaced only after every check passes, except hd_pack_directory, which is
// assigned before its length check.
bool snapshot_hd_pack(Runtime &rt, const Validation &validation, const fs::path &rom, std::string *error)
{
    auto fail = [&](const std::string &message) {
        if (error) *error = message;
        return false;
    };
    const ResolvedPlugin *plugin = nullptr;
    for (const ResolvedPlugin &p : validation.plugins)
        if (p.id == "nesostrel.hd-pack") {
            plugin = &p;
            break;
        }
    if (!plugin) return true;
    const Package *package = selected_package(rt, plugin->package);
    // Returns false without setting error.
    if (!package) return false;
    const HdPack *pack = nullptr;
    for (const HdPack &h : package->hd_packs)
        if (h.feature == plugin->feature) {
            pack = &h;
            break;
        }
    if (!pack) return fail("HD pack feature has no asset descriptor");

    fs::path directory;
    std::string message;
    if (!hd_asset_path(*package, pack->directory, directory, &message)) return fail(message);
    std::error_code ec;
    if (!fs::is_directory(directory, ec) || !fs::is_regular_file(directory / "hires.txt", ec))
        return fail("HD pack directory must contain hires.txt");

    std::vector<fs::path> files;
    uint64_t total = 0;
    fs::recursive_directory_iterator it(directory, fs::directory_options::none, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        // symlink_status does not follow links, so a symbolic link is neither a directory nor a
        // regular file and fails the pack.
        fs::file_status s = it->symlink_status(ec);
        if (ec) break;
        if (fs::is_directory(s)) continue;
        if (!fs::is_regular_file(s)) return fail("HD pack assets must be ordinary files and directories");
        std::error_code size_error;
        uint64_t size = fs::file_size(it->path(), size_error);
        if (size_error) return fail("HD pack exceeds package asset limits");
        total += size;
        files.push_back(it->path().lexically_relative(directory));
        // The limits are at most 0x10000000 bytes (256 MiB) in total and 4096 files.
        if (total > 0x10000000 || files.size() > 4096) return fail("HD pack exceeds package asset limits");
    }
    if (ec) return fail("Cannot inspect HD pack assets: " + ec.message());
    // Sorting the relative paths makes the identity independent of directory iteration order.
    std::sort(files.begin(), files.end());

    std::string text;
    // Metadata comes first, then each file's slash-separated path and SHA-1. Modification times
    // are never included, so a touch leaves the identity unchanged while a rename or new content
    // changes it.
    const std::string *items[] = {&package->id,     &package->version, &plugin->feature,        &rt.game_id,
                                  &rt.target_crc32, &pack->directory,  &pack->patched_rom_crc32};
    for (const std::string *item : items) add_item(text, *item);
    for (const fs::path &file : files) {
        std::vector<uint8_t> bytes;
        if (!read_file(directory / file, bytes, &message)) return fail(message);
        add_item(text, file.generic_string());
        add_item(text, sha1_hex(bytes));
    }

    std::vector<uint8_t> image;
    if (!pack->patch.empty()) {
        fs::path patch_path;
        std::vector<uint8_t> patch, bytes;
        if (!hd_asset_path(*package, pack->patch, patch_path, &message) || !read_file(patch_path, patch, &message))
            return fail(message);
        add_item(text, pack->patch);
        add_item(text, sha1_hex(patch));
        const char *need = "HD pack patch requires the verified stock iNES ROM";
        if (rom.empty() || !read_file(rom, bytes, nullptr) || bytes.size() < 16 ||
            memcmp(bytes.data(), "NES\x1a", 4) != 0)
            return fail(need);
        // 528 bytes are treated as header instead of 16 when byte 6 has bit 0x04 set. That length
        // is both the patch's min_offset and the start of the kept image.
        size_t header = (bytes[6] & 0x04) ? 528 : 16;
        if (bytes.size() < header) return fail(need);
        if (!hd_apply_ips(patch, bytes, header, &message)) return fail(message);
        char crc[9];
        // The CRC covers everything after the first 16 bytes, including any bytes between 16 and
        // header. It must equal the declared text exactly as eight lowercase hex digits.
        snprintf(crc, sizeof crc, "%08x", ostrelui_crc32_compute(bytes.data() + 16, bytes.size() - 16));
        if (crc != pack->patched_rom_crc32) return fail("HD pack patched ROM does not match its declared CRC32");
        image.assign(bytes.begin() + (long)header, bytes.end());
    }

    std::string digest = sha1_hex(std::vector<uint8_t>(text.begin(), text.end()));
    uint8_t identity[20];
    // Turns the 40 hex characters back into 20 bytes, two characters per byte.
    for (int i = 0; i < 20; i++) identity[i] = (uint8_t)std::stoul(digest.substr(2 * i, 2), nullptr, 16);
    rt.hd_pack_directory = directory.string();
    if (rt.hd_pack_directory.size() >= 512) return fail("HD pack directory path is too long for the renderer");
    rt.hd_pack_key = package->id + ":" + package->version + ":" + plugin->feature;
    rt.hd_pack_image = std::move(image);
    rt.hd_pack_info = ZazIreHdPackInfo{};
    // These pointers refer into the string and vector held by rt, so they are set only after the
    // directory string and the moved image are in place.
    rt.hd_pack_info.directory = rt.hd_pack_directory.c_str();
    rt.hd_pack_info.patched_image = rt.hd_pack_image.empty() ? nullptr : rt.hd_pack_image.data();
    rt.hd_pack_info.patched_size = (uint32_t)rt.hd_pack_image.size();
    memcpy(rt.hd_pack_info.identity, identity, 20);
    return true;
}

}   // namespace NESOstrel
