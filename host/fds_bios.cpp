// Disk-system BIOS location and check. Candidates: --fds-bios alone when
// given, else config.ini's path, then the build's; a file that is read but
// is not the BIOS stops the search (the player named it), a missing one
// only moves on. No state is kept between calls.
#include "host/fds_bios.h"
#include "base/hash.h"
#include "host/disk_hle.h"
#include "host/disk_save.h"
#include "host/image_info.h"
#include "base/user_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

// A regular file within a BIOS's cap that opens; a FIFO or device is never
// opened (it could block), a file far larger than a BIOS is not read.
static bool openable(const char *path)
{
    // Opening and closing at once is the whole test; a false result only moves the locate loop on
    // to the next candidate.
    FILE *f = user_file_open(path, USER_FILE_BIOS, nullptr, 0);
    if (f) fclose(f);
    return f != nullptr;
}

// Strips an extension only when its dot follows the last '/' or '\\', so "bios.rom" gives
// "bios.toml" while "dir.v2/bios" gives "dir.v2/bios.toml". Paths past 1023 bytes are cut before
// the suffix is added.
void rur_fds_bios_sidecar_path(const char *path, char *out, size_t size)
{
    char base[1024];
    snprintf(base, sizeof base, "%s", path ? path : "");
    const char *slash = strrchr(base, '/');
    const char *backslash = strrchr(base, '\\');
    char *dot = strrchr(base, '.');
    if (dot && (!slash || dot > slash) && (!backslash || dot > backslash)) *dot = 0;
    snprintf(out, size, "%s.toml", base);
}

// "key = value" with optional blanks; the value's text or null.
static const char *key_value(const char *line, const char *key)
{
    // The key must be followed, after blanks, by '=', so the line "sizex = 3" does not match the
    // key "size".
    const char *p = line;
    while (*p == ' ' || *p == '\t') p++;
    size_t n = strlen(key);
    if (strncmp(p, key, n) != 0) return nullptr;
    p += n;
    while (*p == ' ' || *p == '\t') p++;
    if (*p != '=') return nullptr;
    p++;
    while (*p == ' ' || *p == '\t') p++;
    return p;
}

// Takes an optional opening quote and requires a 0x prefix; strtoull stops at a closing quote, so
// "\"0x1A\"" gives 0x1A. No digits, or a value above 32 bits, is rejected.
static bool hex_value(const char *v, uint32_t *out)
{
    if (*v == '"') v++;
    if (v[0] != '0' || (v[1] != 'x' && v[1] != 'X')) return false;
    char *end;
    unsigned long long x = strtoull(v + 2, &end, 16);
    if (end == v + 2 || x > 0xFFFFFFFFull) return false;
    *out = (uint32_t)x;
    return true;
}

void rur_fds_bios_read_sidecar(const char *path, rur_fds_bios_sidecar *out)
{
    // Cleared first, so a missing or unreadable sidecar leaves every has_ flag false and every
    // value zero.
    memset(out, 0, sizeof *out);
    char name[1100];
    rur_fds_bios_sidecar_path(path, name, sizeof name);
    FILE *f = user_file_open(name, USER_FILE_SETTINGS, nullptr, 0);
    if (!f) return;
    char line[256];
    while (fgets(line, sizeof line, f)) {
        size_t len = strlen(line);
        // A full buffer with no newline means the line ran past 254 characters; its tail is
        // discarded so it is not parsed as a line of its own.
        if (len == sizeof line - 1 && line[len - 1] != '\n') {
            int c;
            while ((c = fgetc(f)) != EOF && c != '\n') {}
        }
        const char *v;
        uint32_t x;
        if ((v = key_value(line, "crc32")) && hex_value(v, &x)) {
            out->has_crc32 = true;
            out->crc32 = x;
        } else if ((v = key_value(line, "size")) && *v >= '0' && *v <= '9') {
            out->has_size = true;
            out->size = strtoull(v, nullptr, 10);
        } else if ((v = key_value(line, "hle_id_check")) && hex_value(v, &x)) {
            // A zero value counts as no check at all.
            out->has_hle_id_check = x != 0;
            out->hle_id_check = x;
        } else if ((v = key_value(line, "hle_id_pointer")) && hex_value(v, &x)) {
            // Only the low byte of the pointer is kept.
            out->hle_id_pointer = x & 0xFF;
        }
    }
    fclose(f);
}

// A nonzero build CRC wins outright and fixes the size at 8192. Without one, the sidecar's CRC is
// used, or the retail value, and the sidecar's size is clamped to 32 bits, so 5000000000 becomes
// 0xFFFFFFFF.
uint32_t rur_fds_bios_expected(const char *path, uint32_t build_crc, uint32_t *expected_size)
{
    uint32_t size = 8192;
    uint32_t crc = build_crc;
    if (!build_crc) {
        rur_fds_bios_sidecar side;
        rur_fds_bios_read_sidecar(path ? path : "", &side);
        crc = side.has_crc32 ? side.crc32 : FDS_RETAIL_BIOS_CRC32;
        if (side.has_size) size = side.size > 0xFFFFFFFFull ? 0xFFFFFFFFu : (uint32_t)side.size;
    }
    if (expected_size) *expected_size = size;
    return crc;
}

int rur_fds_bios_check(const char *path, uint32_t build_crc, int keep, rur_fds_bios_result *r)
{
    memset(r, 0, sizeof *r);
    snprintf(r->path, sizeof r->path, "%s", path ? path : "");
    r->expected_crc32 = rur_fds_bios_expected(path, build_crc, &r->expected_size);
    FILE *f = path && *path ? user_file_open(path, USER_FILE_BIOS, nullptr, 0) : nullptr;
    if (!f) {
        r->status = 1;
        // ENOENT gets the plain message; any other failure adds the reason for errno.
        if (path && *path && errno != ENOENT)
            snprintf(r->message, sizeof r->message, "Cannot read %s: %s", path, user_file_reason(errno));
        else snprintf(r->message, sizeof r->message, "Cannot read %s", path && *path ? path : "(no file)");
        return 1;
    }
    // The file is streamed in 8 KiB pieces, so a long file is hashed without being held whole;
    // only its first 8192 bytes are copied into first.
    uint8_t *first = (uint8_t *)malloc(8192);
    uint8_t piece[8192];
    size_t n;
    // Standard CRC-32: the register starts at all ones and is inverted after the last byte.
    uint32_t reg = 0xFFFFFFFFu;
    while ((n = fread(piece, 1, sizeof piece, f)) > 0) {
        if (first && r->size < 8192) memcpy(first + r->size, piece, n < 8192 - r->size ? n : 8192 - r->size);
        reg = ostrelui_crc32_update(reg, piece, n);
        r->size += n;
    }
    fclose(f);
    uint32_t crc = ~reg;
    r->crc32 = crc;
    // Size, expected size and CRC must all match, so a sidecar that gives a size other than 8192
    // makes every file fail.
    if (r->size == 8192 && r->expected_size == 8192 && crc == r->expected_crc32) {
        r->status = 0;
        snprintf(r->message, sizeof r->message, "FDS BIOS OK (CRC %08X)", crc);
        if (keep) r->data = first;
        else free(first);
        return 0;
    }
    free(first);
    r->status = 2;
    snprintf(r->message, sizeof r->message, "Not the FDS BIOS: %zu bytes, CRC %08X (expected %u bytes, CRC %08X)",
             (size_t)r->size, crc, r->expected_size, r->expected_crc32);
    return 2;
}

int rur_fds_bios_locate(const rur_fds_bios_request *req, int keep, rur_fds_bios_result *r)
{
    struct Candidate {
        const char *path, *name;
        bool settings;
    } list[2];
    int count = 0;
    // A nonempty --fds-bios is the only candidate; otherwise config.ini is tried before the
    // build's path.
    bool cli = req->command_line_path && *req->command_line_path;
    if (cli) {
        list[count++] = {req->command_line_path, "--fds-bios", false};
    } else {
        if (req->settings_path && *req->settings_path)
            list[count++] = {req->settings_path, "config.ini [FDS] Bios", true};
        if (req->build_path && *req->build_path) list[count++] = {req->build_path, "game.toml [fds] bios", false};
    }
    bool settings_gone = false;
    for (int k = 0; k < count; k++) {
        // A candidate that will not open is skipped. A missing config.ini choice is remembered so
        // the final message can say it is gone.
        if (!openable(list[k].path)) {
            settings_gone |= list[k].settings;
            continue;
        }
        int status = rur_fds_bios_check(list[k].path, req->expected_crc32, keep, r);
        // A file that opened in openable but then failed to open is treated as missing. A status
        // of 0 or 2 ends the search.
        if (status == 1) continue;
        r->source = list[k].name;
        // A settings-sourced success keeps the check's message; other sources are named in it.
        if (status == 0 && !list[k].settings)
            snprintf(r->message, sizeof r->message, "%sFDS BIOS OK (CRC %08X), from %s",
                     settings_gone ? "The selected file is gone; " : "", r->crc32, list[k].name);
        return status;
    }
    // A skipped check may have filled r, so it is cleared before the failure is reported.
    memset(r, 0, sizeof *r);
    r->status = 1;
    if (cli) {
        snprintf(r->path, sizeof r->path, "%s", req->command_line_path);
        r->source = "--fds-bios";
        snprintf(r->message, sizeof r->message, "Cannot read --fds-bios %s", req->command_line_path);
    } else {
        snprintf(r->message, sizeof r->message, "%sNo FDS BIOS selected",
                 settings_gone ? "The selected file is gone. " : "");
    }
    return 1;
}

// Returns 1 only for data that is not a cartridge image and that nes_fds_image accepts; an empty
// or unreadable file gives 0.
int rur_fds_image_file(const char *path)
{
    if (!path || !*path) return 0;
    // Only regular files of an image's size are read whole (start-up refuses larger ones too).
    size_t size = 0;
    char *text = nullptr;
    if (!user_file_read(path, USER_FILE_ROM, &text, &size, nullptr, 0)) return 0;
    uint8_t *data = (uint8_t *)text;
    int answer = 0;
    if (size) {
        nes_cart_info cart;
        if (!nes_cart_image(data, size, &cart)) {
            const char *slash = strrchr(path, '/');
            const char *backslash = strrchr(path, '\\');
            const char *base = path;
            // base ends up after whichever separator comes later, so mixed '/' and '\\' paths
            // work.
            if (slash && slash + 1 > base) base = slash + 1;
            if (backslash && backslash + 1 > base) base = backslash + 1;
            const char *dot = strrchr(base, '.');
            // Only ".qd" or ".QD" exactly, compared after the last dot, selects mode 3.
            bool qd = dot && (!strcmp(dot, ".qd") || !strcmp(dot, ".QD"));
            nes_fds_image_info info;
            answer = nes_fds_image(data, size, qd ? 3 : 0, &info) ? 1 : 0;
        }
    }
    free(data);
    return answer;
}
