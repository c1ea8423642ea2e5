// Feature resources: whether a feature's HD pack assets and external ROM
// files are usable, and the verification of an external ROM the player owns
// (iNES header removed, Nintendo 64 byte order made big-endian, size and
// SHA-1 compared with the manifest), with verdicts remembered per file until
// its size or modification time changes. Also the whole-file reader with its
// 256 MiB limit and the SHA-1 digest used across the mod runtime.
#include "mods/mod_model.h"
#include "base/hash.h"
#include "base/user_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

namespace NESOstrel {

// Reads a whole file into bytes, sizing the buffer from fstat and requiring one fread to return
// exactly that many bytes. A short read fails and leaves bytes resized with partial content. The
// open's error text depends on errno: EFBIG, EINVAL or anything else.
bool read_file(const fs::path &file, std::vector<uint8_t> &bytes, std::string *error)
{
    // Only a regular file within the cap is opened (a FIFO is refused at once).
    FILE *f = user_file_open(file.c_str(), USER_FILE_ARCHIVE, nullptr, 0);
    if (!f) {
        if (error)
            *error = errno == EFBIG    ? "archive is too large"
                     : errno == EINVAL ? "cannot read " + file.string()
                                       : "cannot open " + file.string();
        return false;
    }
    struct stat info;
    bool ok = fstat(fileno(f), &info) == 0;
    off_t size = ok ? info.st_size : -1;
    if (ok) {
        bytes.resize((size_t)size);
        // An empty file succeeds without calling fread.
        ok = size == 0 || fread(bytes.data(), 1, (size_t)size, f) == (size_t)size;
    }
    fclose(f);
    if (!ok && error) *error = "cannot read " + file.string();
    return ok;
}

// Hashes the whole buffer with SHA-1. text has room for the 40 hex characters of the 20-byte
// digest and a terminating NUL.
std::string sha1_hex(const std::vector<uint8_t> &bytes)
{
    uint8_t digest[20];
    char text[41];
    ostrelui_sha1_compute(bytes.data(), bytes.size(), digest);
    ostrelui_sha1_hex(digest, text);
    return text;
}

// A colon-joined key such as "pkg:feat:rom". Committed external ROM paths are stored under it and
// looked up by nes_mod_external_rom_path.
std::string external_rom_key(const std::string &package_id, const std::string &feature_id, const std::string &rom_id)
{
    return package_id + ":" + feature_id + ":" + rom_id;
}

// The path the player chose for this ROM in the package's selection, or an empty string when none
// was set.
static std::string chosen_path(const Package &package, const ExternalRom &rom)
{
    PackageSelection &s = package_selection(state(), package);
    auto r = s.resources.find(rom.id);
    return r == s.resources.end() ? std::string() : r->second;
}

bool external_rom_selected(const Package &package, const ExternalRom &rom)
{
    return !chosen_path(package, rom).empty();
}

// Normalises the file's bytes by the resource's format; empty status on success.
static std::string normalise(const ExternalRom &rom, std::vector<uint8_t> &data)
{
    // Built once up front because both the headered and the headerless branches report the same
    // expected size.
    std::string wrong_size = "Wrong normalized NES size \u2014 expected " + std::to_string(rom.size) + " bytes";
    if (rom.format == "nes") {
        // A 16-byte iNES header is checked against the manifest size and then removed. A file
        // without that header must already be exactly rom.size bytes.
        if (data.size() >= 16 && data[0] == 'N' && data[1] == 'E' && data[2] == 'S' && data[3] == 0x1A) {
            if (data[6] & 0x04) return "Trainer-bearing NES ROMs are unsupported";
            uint64_t prg = data[4], chr = data[5];
            // When byte 7 marks the extended header, each nibble of byte 9 adds 256 units to the
            // PRG or CHR count. A nibble of 0x0F is refused rather than read.
            if ((data[7] & 0x0C) == 0x08) {
                if ((data[9] & 0x0F) == 0x0F || (data[9] >> 4) == 0x0F)
                    return "NES 2.0 exponent-sized ROMs are unsupported";
                prg += (uint64_t)(data[9] & 0x0F) * 256;
                chr += (uint64_t)(data[9] >> 4) * 256;
            }
            // For example, prg 2 and chr 1 give 2 × 16384 + 8192 = 40960, so rom.size must be
            // 40960 and the file 40976 bytes.
            uint64_t expected = prg * 16384 + chr * 8192;
            if (expected != (uint64_t)rom.size) return wrong_size;
            if (data.size() != expected + 16) return "Malformed or truncated NES ROM image";
            data.erase(data.begin(), data.begin() + 16);
        } else if (data.size() != (uint64_t)rom.size) {
            return wrong_size;
        }
    } else if (rom.format == "n64") {
        // Reads the first four bytes big-endian. verify_external_rom refuses n64 data of three
        // bytes or fewer before this runs, so data[3] exists.
        uint32_t magic = (uint32_t)data[0] << 24 | data[1] << 16 | data[2] << 8 | data[3];
        if (magic == 0x37804012) {
            // Swaps each byte pair, turning the 0x37804012 order into the 0x80371240 one. An odd
            // trailing byte stays in place.
            for (size_t i = 0; i + 1 < data.size(); i += 2) std::swap(data[i], data[i + 1]);
        } else if (magic == 0x40123780) {
            // Reverses each 4-byte word; up to three trailing bytes that do not fill a word stay
            // as they are.
            for (size_t i = 0; i + 3 < data.size(); i += 4) {
                std::swap(data[i], data[i + 3]);
                std::swap(data[i + 1], data[i + 2]);
            }
        } else if (magic != 0x80371240) {
            return "Unrecognized N64 ROM byte order";
        }
    }
    return "";
}

// Returns the remembered verdict when force is false and the cached path, size and modification
// time all still match. Otherwise it reads, normalises and hashes the file and stores the new
// verdict, failed verdicts included.
ResourceVerdict verify_external_rom(const Package &package, const ExternalRom &rom, bool force)
{
    std::string path = chosen_path(package, rom);
    if (path.empty())
        return {false, rom.required ? "Not selected \u2014 required before enabling" : "Not selected \u2014 optional"};
    std::error_code ec;
    uint64_t size = fs::file_size(path, ec);
    if (ec) return {false, "Cannot read selected file"};
    fs::file_time_type modified = fs::last_write_time(path, ec);
    if (ec) return {false, "Cannot inspect selected file"};

    // The key includes the package version and every accepted digest, so a changed manifest starts
    // a fresh cache entry instead of reusing an old verdict.
    std::string key = package.id + ":" + package.version + ":" + rom.id;
    for (const std::string &d : rom.normalized_sha1) key += ":" + d;
    ResourceCache &entry = state().resource_cache[key];
    if (!force && entry.valid && entry.path == path && entry.size == size && entry.modified == modified)
        return entry.verdict;

    ResourceVerdict verdict;
    std::vector<uint8_t> data;
    // Formats other than nes are size-checked from the file system before reading. nes sizes are
    // checked inside normalise, after the header is removed.
    if (rom.format != "nes" && size != (uint64_t)rom.size) {
        verdict.status = "Wrong size \u2014 expected " + std::to_string(rom.size) + " bytes";
    } else if (!read_file(path, data, nullptr) || (rom.format == "n64" && data.size() <= 3)) {
        verdict.status = "Cannot read selected file";
    } else if (std::string why = normalise(rom, data); !why.empty()) {
        verdict.status = why;
    } else {
        std::string digest = sha1_hex(data);
        // Any one of the listed digests verifies the file; with an empty list the verdict stays
        // failed.
        for (const std::string &d : rom.normalized_sha1)
            if (d == digest) verdict = {true, "Verified \u2014 " + rom.identity};
        if (!verdict.ok) verdict.status = "Checksum mismatch \u2014 unsupported ROM revision";
    }
    entry = {path, size, modified, verdict, true};
    return verdict;
}

// Checks every HD pack and external ROM of the feature without stopping at the first failure. When
// diagnostics is given, it collects one entry per unusable resource, and the result is false if
// any resource failed.
bool feature_resources_valid(const Package &package, const Feature &feature, bool force,
                             std::vector<Diagnostic> *diagnostics)
{
    bool ok = true;
    for (size_t at : feature_hd_packs(package, feature)) {
        const HdPack &h = package.hd_packs[at];
        std::string message;
        fs::path file;
        std::error_code ec;
        bool usable =
            hd_asset_path(package, h.directory + "/hires.txt", file, &message) && fs::is_regular_file(file, ec);
        if (usable && !h.patch.empty())
            usable = hd_asset_path(package, h.patch, file, &message) && fs::is_regular_file(file, ec);
        if (usable) continue;
        ok = false;
        if (diagnostics)
            diagnostics->push_back({package.id, feature.id, "", "", "hd-pack:assets",
                                    message.empty() ? "HD pack assets are unavailable." : message});
    }
    for (size_t at : feature_roms(package, feature)) {
        const ExternalRom &x = package.external_roms[at];
        // Unselected optional ROMs are skipped, but a required one is always verified. An
        // unselected required ROM therefore fails with its "Not selected" status.
        if (!x.required && !external_rom_selected(package, x)) continue;
        ResourceVerdict v = verify_external_rom(package, x, force);
        if (v.ok) continue;
        ok = false;
        if (diagnostics)
            diagnostics->push_back({package.id, feature.id, "", "", "external-rom:" + x.id, x.label + ": " + v.status});
    }
    return ok;
}

}   // namespace NESOstrel
