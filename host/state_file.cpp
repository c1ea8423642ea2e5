// State files (state_file.h): the one writer every save-state file goes
// through, the machine's state saved into a file and read back from one, and
// the slots beside the quick state with their paths and thumbnail files.
#include "host/state_file.h"
#include "host/output_rule.h"
#include "base/hash.h"
#include "base/save_atomic.h"
#include "base/text.h"
#include "base/user_file.h"
#include "machine/state/state.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>

int state_file_write(const char *name, const char *path, const void *bytes, size_t size, char *refusal,
                     size_t refusal_size)
{
    // The refusal buffer is emptied first, so a caller can tell a refusal from any other failure
    // by whether it stays "" after a 0.
    if (refusal && refusal_size) refusal[0] = 0;
    if (!path || !*path) return errno = ENOENT, 0;
    HostOutput out = {name, path, HOST_OUTPUT_SLOT, 1};
    out.failure = "";   // a failure is said by errno, a refusal by its line
    if (host_output_whole(&out, bytes, size)) return 1;
    // errno is kept across the copy of the rule's line, so the caller still sees the errno of the
    // failed write and not one left by snprintf.
    int why = errno;
    if (out.said[0] && refusal && refusal_size) snprintf(refusal, refusal_size, "%s", out.said);
    errno = why;
    return 0;
}

int state_file_refused(const char *name, const char *path, char *refusal, size_t refusal_size)
{
    return host_output_refused(name, path, HOST_OUTPUT_SLOT, refusal, refusal_size);
}

int state_file_folders(const char *name, const char *path, char *refusal, size_t refusal_size)
{
    if (refusal && refusal_size) refusal[0] = 0;
    // The folders missing, the deepest first.
    std::vector<std::string> missing;
    // Only the folders above the file are walked; a null path becomes "", whose parent is empty,
    // so nothing is made and the result is 1.
    std::filesystem::path folder = std::filesystem::path(path ? path : "").parent_path();
    struct stat st;
    // Ancestors are collected while stat says they do not exist. The walk stops at the first one
    // that exists or fails for another reason. The root check stops a path whose parent is itself
    // from looping forever. Example: a/b/c/f with only a present gives missing = {a/b/c, a/b}.
    while (!folder.empty() && stat(folder.c_str(), &st) != 0 && errno == ENOENT) {
        missing.push_back(folder.string());
        if (folder == folder.parent_path()) break;
        folder = folder.parent_path();
    }
    // The list is walked backwards, so folders are made from the top down (a/b, then a/b/c). The
    // rule is asked about each one before it is made, so a refusal leaves every deeper folder
    // unmade.
    for (size_t k = missing.size(); k-- > 0;) {
        if (state_file_refused(name, missing[k].c_str(), refusal, refusal_size)) return errno = EPERM, 0;
        // EEXIST counts as success: a folder that appeared between the stat and the mkdir is just
        // as good as one made here.
        if (mkdir(missing[k].c_str(), 0755) != 0 && errno != EEXIST) return 0;
    }
    return 1;
}

int rur_state_save_file(const char *path, char *error, size_t error_size)
{
    uint8_t *blob = nullptr;
    size_t size = 0;
    if (!rur_state_save(&blob, &size, error, error_size)) return 0;
    char refusal[600];
    int ok = state_file_write("the quick state", path, blob, size, refusal, sizeof refusal);
    // errno is saved before the blob is freed, so the reason given names the write's failure.
    int why = errno;
    std::free(blob);
    // The rule's own line wins over the generic message, because it says which other file the path
    // clashes with.
    if (!ok && refusal[0]) text_set_error(error, error_size, "%s", refusal);
    else if (!ok) text_set_error(error, error_size, "cannot write the save state file: %s", user_file_reason(why));
    return ok;
}

// rur_state_read_file_counted, telling in origin (when given) which file it
// read.
static int read_state_file(const char *path, uint8_t **data, size_t *size, uint64_t *bytes_read, UserFileOrigin *origin,
                           char *error, size_t error_size)
{
    *data = nullptr;
    *size = 0;
    *bytes_read = 0;
    // Only a regular file is read: a FIFO would block, a device never ends,
    // and a folder has no contents to take. A file that is there but cannot
    // be read says why.
    FILE *f = user_file_open(path, USER_FILE_SAVE_STATE, error, error_size);
    if (!f) {
        // user_file_open reports the kind of problem through errno; these three become the
        // player-facing sentences, and any other errno keeps whatever message user_file_open left
        // in error.
        if (errno == ENOENT) text_set_error(error, error_size, "no save state there");
        else if (errno == EINVAL) text_set_error(error, error_size, "not a regular file");
        else if (errno == EFBIG) text_set_error(error, error_size, "larger than any save state");
        return 0;
    }
    if (origin) user_file_origin(f, path, origin);
    struct stat st;
    // A failed fstat gives total 0 and so takes the "empty" branch below. most caps what may be
    // allocated, so an oversized file is refused before its bytes are read.
    uint64_t total = fstat(fileno(f), &st) == 0 ? (uint64_t)st.st_size : 0, most = rur_state_size_max();
    uint8_t head[RUR_STATE_HEADER_BYTES], *buf = nullptr;
    // At most the header is read first, so the header check can refuse a foreign file after a few
    // bytes; *bytes_read reports exactly these bytes when that happens.
    size_t n = total ? std::fread(head, 1, total < sizeof head ? (size_t)total : sizeof head, f) : 0;
    *bytes_read = n;
    int ok = 0;
    if (total == 0) text_set_error(error, error_size, "the save state file is empty");
    else if (n < sizeof head && n < total) text_set_error(error, error_size, "cannot read the save state file");
    else if (rur_state_check_header(head, n, error, error_size)) {   // else the header's refusal stands
        if (total > most) {
            text_set_error(error, error_size,
                           "longer than any save state of this game can be (%llu bytes, at most %llu)",
                           (unsigned long long)total, (unsigned long long)most);
        } else if (!(buf = (uint8_t *)std::malloc((size_t)total))) {
            text_set_error(error, error_size, "out of memory");
        } else {
            // The header bytes already read are copied in rather than read again, and only the
            // remaining total - n bytes come from the stream.
            std::memcpy(buf, head, n);
            size_t rest = std::fread(buf + n, 1, (size_t)(total - n), f);
            *bytes_read += rest;
            ok = rest == total - n && !std::ferror(f);
            if (!ok) text_set_error(error, error_size, "cannot read the save state file");
        }
    }
    std::fclose(f);
    // On every failure the buffer is freed and *data stays null, so the caller never owns memory
    // after a 0.
    if (!ok) {
        std::free(buf);
        return 0;
    }
    *data = buf;
    *size = (size_t)total;
    return 1;
}

int rur_state_read_file_counted(const char *path, uint8_t **data, size_t *size, uint64_t *bytes_read, char *error,
                                size_t error_size)
{
    return read_state_file(path, data, size, bytes_read, nullptr, error, error_size);
}

int rur_state_read_file(const char *path, uint8_t **data, size_t *size, UserFileOrigin *origin, char *error,
                        size_t error_size)
{
    uint64_t bytes_read;
    return read_state_file(path, data, size, &bytes_read, origin, error, error_size);
}

int rur_state_load_file_counted(const char *path, uint64_t *bytes_read, char *error, size_t error_size)
{
    uint8_t *data;
    size_t size;
    UserFileOrigin origin;
    if (!read_state_file(path, &data, &size, bytes_read, &origin, error, error_size)) return 0;
    int result = rur_state_load(data, size, error, error_size);
    std::free(data);
    // The origin is noted only after rur_state_load accepted the bytes, so a file that was read
    // but refused is not remembered as a loaded state.
    if (result) user_file_note_state(&origin);
    return result;
}

int rur_state_load_file(const char *path, char *error, size_t error_size)
{
    uint64_t bytes_read;
    return rur_state_load_file_counted(path, &bytes_read, error, error_size);
}

// ------------------------------------------------------------ slots

int state_file_read(const std::string &path, std::vector<uint8_t> &bytes, uint64_t limit)
{
    FILE *f = path.empty() ? nullptr : user_file_open(path.c_str(), USER_FILE_SAVE_STATE, nullptr, 0);
    if (!f) return 0;
    struct stat st;
    // The size bound comes from fstat before any read, and zero-byte files fail, so bytes is never
    // resized beyond limit.
    int ok = fstat(fileno(f), &st) == 0 && st.st_size >= 1 && (uint64_t)st.st_size <= limit;
    if (ok) {
        bytes.resize((size_t)st.st_size);
        ok = fread(bytes.data(), 1, bytes.size(), f) == bytes.size() && !ferror(f);
    }
    fclose(f);
    return ok;
}

std::string state_file_slot_path(const char *quick_path, int slot)
{
    if (!quick_path || !quick_path[0]) return std::string();
    std::filesystem::path p(quick_path);
    char number[16];
    // Slots are numbered from 1 in file names: slot 0 of /g/mario.state gives
    // /g/mario.slot01.state, slot 11 gives .slot12.
    snprintf(number, sizeof number, ".slot%02d", slot + 1);
    return (p.parent_path() / p.stem()).string() + number + p.extension().string();
}

std::string state_file_thumb_path(const std::string &slot_path) { return slot_path + ".thumb"; }

// What a slot's refusal calls its files.
static const char SLOT_NAME[] = "the slot", THUMB_NAME[] = "the slot's picture";

int state_file_slot_write(const std::string &slot_path, const uint8_t *image, size_t size,
                          const uint32_t (*pixels)[STATE_THUMB_W], char *refusal, size_t refusal_size,
                          int *picture_error)
{
    *picture_error = 0;
    if (refusal && refusal_size) refusal[0] = 0;
    if (slot_path.empty()) return errno = ENOENT, 0;
    // The folders are made before either file is asked about or written, and a refusal there stops
    // the save with nothing written.
    if (!state_file_folders(SLOT_NAME, slot_path.c_str(), refusal, refusal_size)) return 0;
    // Both files asked first: a picture refused leaves the slot as it was.
    const std::string thumb_path = state_file_thumb_path(slot_path);
    // Both paths are asked before any byte is written, so a refused thumbnail cannot leave a new
    // slot file beside an old thumbnail.
    if (state_file_refused(SLOT_NAME, slot_path.c_str(), refusal, refusal_size) ||
        (pixels && state_file_refused(THUMB_NAME, thumb_path.c_str(), refusal, refusal_size)))
        return errno = EPERM, 0;
    if (!state_file_write(SLOT_NAME, slot_path.c_str(), image, size, refusal, refusal_size)) return 0;
    if (pixels) {
        std::vector<uint8_t> thumb(STATE_THUMB_FILE_BYTES);
        // The first 20 bytes are the SHA-1 of the slot image. state_file_slot_thumb compares them,
        // so a thumbnail that outlived its slot file is ignored.
        ostrelui_sha1_compute(image, size, thumb.data());
        uint8_t *p = thumb.data() + 20;
        for (int y = 0; y < STATE_THUMB_H; y++)
            for (int x = 0; x < STATE_THUMB_W; x++, p += 4) {
                uint32_t v = pixels[y][x];
                // Each pixel is stored low byte first, so the file's byte order does not depend on
                // the host; the reader rebuilds it the same way.
                p[0] = (uint8_t)v, p[1] = (uint8_t)(v >> 8), p[2] = (uint8_t)(v >> 16), p[3] = (uint8_t)(v >> 24);
            }
        if (!state_file_write(THUMB_NAME, thumb_path.c_str(), thumb.data(), thumb.size(), refusal, refusal_size))
            *picture_error = errno ? errno : EIO;
    }
    return 1;
}

int state_file_slot_thumb(const std::string &slot_path, uint32_t (*pixels)[STATE_THUMB_W])
{
    std::vector<uint8_t> image, thumb;
    // The slot file is read whole only to hash it. The thumbnail's limit and exact-size check
    // reject a truncated or padded file (20 + 4 * 192 * 108 = 82964 bytes).
    if (!state_file_read(slot_path, image, STATE_IMAGE_MAX) ||
        !state_file_read(state_file_thumb_path(slot_path), thumb, STATE_THUMB_FILE_BYTES) ||
        thumb.size() != STATE_THUMB_FILE_BYTES)
        return 0;
    uint8_t digest[20];
    ostrelui_sha1_compute(image.data(), image.size(), digest);
    if (memcmp(digest, thumb.data(), 20) != 0) return 0;
    const uint8_t *p = thumb.data() + 20;
    for (int y = 0; y < STATE_THUMB_H; y++)
        for (int x = 0; x < STATE_THUMB_W; x++, p += 4)
            pixels[y][x] = (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
    return 1;
}

void state_file_remove_stale(const char *quick_path)
{
    if (!quick_path || !quick_path[0]) return;
    // The quick state, then each of the STATE_SLOTS slot files and its thumbnail, all have their
    // leftover temporaries cleared.
    save_atomic_remove_stale(quick_path);
    for (int i = 0; i < STATE_SLOTS; i++) {
        std::string slot = state_file_slot_path(quick_path, i);
        save_atomic_remove_stale(slot.c_str());
        save_atomic_remove_stale(state_file_thumb_path(slot).c_str());
    }
}
