// Installing a .zazire package archive: the ZIP central directory is read
// and every name checked before anything is written; the entries are
// unpacked into a staging folder created exclusively under the catalogue
// root, the unpacked manifest is read, and the folder is renamed to
// packages/<id>/<version>. An installed version is never replaced, and a
// failure leaves no staging folder behind. A staging folder is named with
// its process id (".staging-PID-TICKS"), so the one that a killed process
// left is recognised and removed at the next start or install.
#include "mods/mod_install.h"
#include "base/hash.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace NESOstrel {

static uint16_t u16(const uint8_t *p) { return (uint16_t)(p[0] | p[1] << 8); }
static uint32_t u32(const uint8_t *p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

static bool fail(std::string *error, const std::string &message)
{
    if (error) *error = message;
    return false;
}

// A name is safe when it stays inside the folder it is unpacked into.
static bool safe_name(const std::string &name)
{
    if (name.empty() || name.size() > 512 || name[0] == '/') return false;
    if (name.size() >= 2 && name[1] == ':' && ((name[0] | 0x20) >= 'a' && (name[0] | 0x20) <= 'z')) return false;
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F) return false;
    for (const fs::path &element : fs::path(name).lexically_normal()) {
        std::string e = element.string();
        if (e.empty() || e == "." || e == "..") return false;
    }
    return true;
}

bool zip_read_entries(const std::vector<uint8_t> &a, std::vector<ZipEntry> &entries, std::string *error)
{
    entries.clear();
    if (a.size() < 22) return fail(error, "not a ZIP archive");
    size_t end = a.size() - 22, lowest = a.size() > 65557 ? a.size() - 65557 : 0;
    bool found = false;
    for (size_t at = end + 1; at-- > lowest;)
        if (u32(&a[at]) == 0x06054b50) {
            end = at;
            found = true;
            break;
        }
    if (!found) return fail(error, "ZIP end record is missing");
    uint32_t count = u16(&a[end + 10]), dir_size = u32(&a[end + 12]), dir_offset = u32(&a[end + 16]);
    if (count > 4096)
        return fail(error, "ZIP archive has " + std::to_string(count) + " entries; a package holds at most 4096");
    if ((uint64_t)dir_offset + dir_size > a.size()) return fail(error, "ZIP central directory is invalid");
    if (count == 0) return fail(error, "archive has no root manifest.toml");
    size_t at = dir_offset;
    uint64_t total = 0;
    for (uint32_t k = 0; k < count; k++) {
        if (a.size() - at < 46 || u32(&a[at]) != 0x02014b50) return fail(error, "ZIP entry record is invalid");
        const uint8_t *h = &a[at];
        if (u16(h + 8) & 1) return fail(error, "encrypted ZIP entries are not supported");
        ZipEntry e;
        e.method = u16(h + 10);
        if (e.method != 0 && e.method != 8) return fail(error, "ZIP compression method is not supported");
        size_t name_length = u16(h + 28), rest = name_length + u16(h + 30) + u16(h + 32);
        if (a.size() - at - 46 < rest) return fail(error, "ZIP entry name is truncated");
        e.crc32 = u32(h + 16);
        e.compressed_size = u32(h + 20);
        e.uncompressed_size = u32(h + 24);
        e.local_offset = u32(h + 42);
        e.name.assign((const char *)h + 46, name_length);
        for (char &c : e.name)
            if (c == '\\') c = '/';
        e.is_directory = !e.name.empty() && e.name.back() == '/';
        if (!safe_name(e.is_directory ? e.name.substr(0, e.name.size() - 1) : e.name))
            return fail(error, "unsafe ZIP path: " + text_shown(e.name));
        total += e.uncompressed_size;
        if (total > 268435456) return fail(error, "expanded archive exceeds the size limit");
        entries.push_back(std::move(e));
        at += 46 + rest;
    }
    return true;
}

bool zip_entry_data(const std::vector<uint8_t> &a, const ZipEntry &e, std::vector<uint8_t> &out, std::string *error)
{
    if ((uint64_t)e.local_offset + 30 > a.size() || u32(&a[e.local_offset]) != 0x04034b50)
        return fail(error, "ZIP local entry is invalid");
    uint64_t data = (uint64_t)e.local_offset + 30 + u16(&a[e.local_offset + 26]) + u16(&a[e.local_offset + 28]);
    if (data > a.size() || a.size() - data < e.compressed_size) return fail(error, "ZIP entry payload is invalid");
    if (e.method == 0) {
        if (e.compressed_size != e.uncompressed_size) return fail(error, "stored ZIP entry has inconsistent size");
        out.assign(a.begin() + (long)data, a.begin() + (long)(data + e.compressed_size));
    } else if (!inflate_deflate(a.data() + data, e.compressed_size, e.uncompressed_size, out)) {
        return fail(error, "cannot inflate ZIP entry: " + text_shown(e.name));
    }
    if (ostrelui_crc32_compute(out.data(), out.size()) != e.crc32)
        return fail(error, "ZIP entry checksum failed: " + text_shown(e.name));
    return true;
}

static bool extract(const std::vector<uint8_t> &a, const ZipEntry &e, const fs::path &staging, std::string *error)
{
    fs::path target = staging / e.name;
    std::error_code ec;
    if (e.is_directory) {
        fs::create_directories(target, ec);
        return ec ? fail(error, "cannot create archive directory: " + ec.message()) : true;
    }
    std::vector<uint8_t> bytes;
    if (!zip_entry_data(a, e, bytes, error)) return false;
    fs::create_directories(target.parent_path(), ec);
    if (ec) return fail(error, "cannot create archive parent directory: " + ec.message());
    FILE *f = fopen(target.c_str(), "wb");
    // An empty entry writes nothing (its buffer may be null).
    bool ok = f && (bytes.empty() || fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size());
    if (f) ok &= fclose(f) == 0;
    return ok ? true : fail(error, "cannot extract archive entry: " + text_shown(e.name));
}

// Whether a staging folder's name is left by a process that no longer runs:
// ".staging-PID-TICKS" of an ended process, or ".staging-TICKS" of an
// earlier build (no process id) in a catalogue, not touched for a day: no
// install lasts that long.
static bool stale_staging(const fs::path &folder)
{
    std::string name = folder.filename().string();
    const std::string prefix = ".staging-";
    if (name.compare(0, prefix.size(), prefix) != 0) return false;
    std::string rest = name.substr(prefix.size());
    size_t dash = rest.find('-');
    auto digits = [](const std::string &t) {
        if (t.empty() || t.size() > 20) return false;
        for (char c : t)
            if (!isdigit((unsigned char)c)) return false;
        return true;
    };
    if (dash == std::string::npos) {
        // Only in a folder that holds a catalogue.
        std::error_code ec;
        if (!digits(rest) || !fs::is_directory(folder.parent_path() / "packages", ec)) return false;
        fs::file_time_type changed = fs::last_write_time(folder, ec);
        return !ec && changed < fs::file_time_type::clock::now() - std::chrono::hours(24);
    }
    std::string pid_text = rest.substr(0, dash);
    if (!digits(pid_text) || !digits(rest.substr(dash + 1)) || pid_text.size() > 10) return false;
    unsigned long long pid = std::stoull(pid_text);
    if (pid == 0 || pid > 0x7FFFFFFF || pid == (unsigned long long)getpid()) return false;
    return kill((pid_t)pid, 0) != 0 && errno == ESRCH;
}

int remove_stale_staging(const fs::path &root)
{
    std::error_code ec;
    int removed = 0;
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code status_error;
        // A link of that name is not ours to follow.
        if (!fs::is_directory(it->symlink_status(status_error)) || status_error) continue;
        if (!stale_staging(it->path())) continue;
        std::error_code ignored;
        if (fs::remove_all(it->path(), ignored) != (std::uintmax_t)-1 && !ignored) removed++;
    }
    return removed;
}

bool install_archive(Runtime &rt, const fs::path &archive, std::string *id, std::string *version, std::string *error)
{
    if (archive.extension() != ".zazire") return fail(error, "NES mod archives must use the .zazire extension");
    std::vector<uint8_t> a;
    if (!read_file(archive, a, error)) return false;
    std::vector<ZipEntry> entries;
    if (!zip_read_entries(a, entries, error)) return false;
    bool manifest = false;
    for (const ZipEntry &e : entries) manifest |= !e.is_directory && e.name == "manifest.toml";
    if (!manifest) return fail(error, "archive has no root manifest.toml");

    // The staging folder is created exclusively: files of an earlier,
    // interrupted run are never published (and are removed first).
    std::error_code ec;
    fs::create_directories(rt.root, ec);
    remove_stale_staging(rt.root);
    auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    fs::path staging = rt.root / (".staging-" + std::to_string((unsigned long)getpid()) + "-" + std::to_string(ticks));
    if (ec || mkdir(staging.c_str(), 0755) != 0)
        return fail(error, "cannot create staging directory: " + (ec ? ec.message() : std::string(strerror(errno))));
    auto discard = [&](void) {
        std::error_code ignored;
        fs::remove_all(staging, ignored);
        return false;
    };
    for (const ZipEntry &e : entries)
        if (!extract(a, e, staging, error)) return discard();
    Package p;
    if (!read_manifest(staging / "manifest.toml", p, error)) return discard();
    fs::path destination = rt.root / "packages" / p.id / p.version;
    if (fs::exists(fs::symlink_status(destination, ec))) {
        fail(error, p.id + " " + p.version + " is already installed");
        return discard();
    }
    fs::create_directories(destination.parent_path(), ec);
    if (!ec) fs::rename(staging, destination, ec);
    if (ec) {
        fail(error, "cannot publish installed package: " + ec.message());
        return discard();
    }
    if (id) *id = p.id;
    if (version) *version = p.version;
    return true;
}

}   // namespace NESOstrel
