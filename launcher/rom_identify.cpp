/* rom_identify.cpp - fingerprints of a chosen file and the verdict on it:
 * verified, nothing to verify against, a known but unsupported dump, an
 * unknown file, a compressed archive or an unreadable file; its headline and
 * the multi-line report of the game panel's "Copy details".
 *
 * The digests cover the image without its container header: 16 bytes of an
 * iNES header or of a fwNES disk header, else a 512-byte copier header, so
 * a dump verifies with or without the header its tools put in front. */
#include "launcher/launcher_types.h"
#include "base/hash.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <strings.h>

// Computes CRC32, SHA-1 and SHA-256 of a chosen file's image and sets the model's ROM status and
// message from them. lm_identify_rom compares those digests with the fingerprints the game
// declares and with its known-dump table. When neither settles the verdict, it checks for an
// archive signature. It then fills rom_message, using lm_rom_requirement for the "needs ..." part.
// launcher_model_rom_headline and launcher_model_rom_report only read what lm_identify_rom left in
// the model, so they show current results only after it has run. lm_appendf appends formatted text
// to a NUL-terminated buffer; when the buffer is already full it leaves it alone and returns the
// current length.
int lm_appendf(char *buf, size_t size, const char *format, ...)
{
    size_t len = strlen(buf);
    if (len + 1 >= size) return (int)len;
    va_list ap;
    va_start(ap, format);
    int n = vsnprintf(buf + len, size - len, format, ap);
    va_end(ap);
    return n;
}

// Falls back to "ROM" when the model names no medium or an empty one, so every message has a word
// to show.
static const char *noun(const LauncherModel *m) { return m->media_noun && m->media_noun[0] ? m->media_noun : "ROM"; }

// Compares hex digests without regard to case, so a lowercase list matches the uppercase CRC32
// printed below; a null or empty expected value never matches, so an unset field cannot count as a
// match.
static int hex_eq(const char *given, const char *computed)
{
    return given && given[0] && strcasecmp(given, computed) == 0;
}

// Chooses how many leading bytes to leave out of the digests. A file of more than 16 bytes that
// opens with an iNES or fwNES magic loses 16. Otherwise a size 512 past a multiple of 1024 is
// taken as a copier header: 1,049,088 bytes (1024 × 1024 + 512) loses 512, while 1,048,576 loses
// none.
static size_t header_skip(const uint8_t *data, size_t size)
{
    if (size > 16 && (memcmp(data, "NES\x1A", 4) == 0 || memcmp(data, "FDS\x1A", 4) == 0)) return 16;
    if (size % 1024 == 512) return 512;
    return 0;
}

// Names the archive format whose leading signature the data begins with, or returns null. Each
// test checks the length first so a short file is never read past its end: ZIP needs 4 bytes,
// 7-Zip and RAR 6, gzip 2.
static const char *archive_kind(const uint8_t *d, size_t n)
{
    if (n >= 4 && d[0] == 0x50 && d[1] == 0x4B &&
        ((d[2] == 3 && d[3] == 4) || (d[2] == 5 && d[3] == 6) || (d[2] == 7 && d[3] == 8)))
        return "ZIP";
    if (n < 2) return nullptr;
    if (n > 5) {
        static const uint8_t k7z[6] = {0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C};
        static const uint8_t kRar[6] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07};
        if (memcmp(d, k7z, 6) == 0) return "7-Zip";
        if (memcmp(d, kRar, 6) == 0) return "RAR";
    }
    if (d[0] == 0x1F && d[1] == 0x8B) return "gzip";
    return nullptr;
}

// Builds the "needs ..." phrase from every supported known dump, joined by " or ", each with the
// strongest hash it lists (SHA-256, then SHA-1, then CRC32). Text beyond 640 bytes is dropped by
// lm_appendf.
void lm_rom_requirement(const LauncherModel *m, char out[640])
{
    out[0] = 0;
    const char *sep = "";
    for (int i = 0; i < m->known_dump_count; i++) {
        const LauncherKnownDump *k = &m->known_dumps[i];
        if (!k->supported) continue;
        lm_appendf(out, 640, "%s%s", sep, k->name && k->name[0] ? k->name : "the supported ROM");
        if (k->sha256_hex && k->sha256_hex[0]) lm_appendf(out, 640, " (SHA-256 %s)", k->sha256_hex);
        else if (k->sha1_hex && k->sha1_hex[0]) lm_appendf(out, 640, " (SHA-1 %s)", k->sha1_hex);
        else if (k->crc32_hex && k->crc32_hex[0]) lm_appendf(out, 640, " (CRC32 %s)", k->crc32_hex);
        sep = " or ";
    }
    // A listed supported dump wins; only without one does the phrase fall back to the first
    // declared SHA-256, else the first SHA-1, else the expected CRC32, and with none of these it
    // stays empty.
    if (out[0]) return;
    if (m->sha256_count > 0) {
        char hex[65];
        // Declared SHA-256 values are held as 32 raw bytes and are turned into 64 hex digits here;
        // SHA-1 values are already hex strings.
        ostrelui_hex(m->sha256_list[0], 32, hex);
        lm_appendf(out, 640, "the ROM it was built from (SHA-256 %s)", hex);
    } else if (m->sha1_count > 0) {
        lm_appendf(out, 640, "the ROM it was built from (SHA-1 %s)", m->sha1_list[0] ? m->sha1_list[0] : "");
    } else if (m->has_expected_crc32) {
        lm_appendf(out, 640, "the ROM it was built from (CRC32 %08X)", m->expected_crc32);
    }
}

void lm_identify_rom(LauncherModel *m, const uint8_t *data, size_t size)
{
    // Digests and describe_rom see the body without the header, while archive_kind and refuse_rom
    // see the whole file, since their signatures sit at offset 0.
    size_t skip = header_skip(data, size);
    const uint8_t *body = data + skip;
    size_t length = size - skip;

    uint32_t crc = ostrelui_crc32_compute(body, length);
    uint8_t sha256[32], sha1[20];
    ostrelui_sha256_compute(body, length, sha256);
    ostrelui_sha1_compute(body, length, sha1);
    ostrelui_hex(sha256, 32, m->rom_sha256_hex);
    snprintf(m->rom_crc32_hex, sizeof m->rom_crc32_hex, "%08X", crc);
    ostrelui_sha1_hex(sha1, m->rom_sha1_hex);

    // Each declared kind matches when any one of its listed values matches.
    m->rom_crc_match = m->has_expected_crc32 && m->expected_crc32 == crc;
    m->rom_sha256_match = 0;
    for (int i = 0; i < m->sha256_count; i++)
        if (memcmp(m->sha256_list[i], sha256, 32) == 0) m->rom_sha256_match = 1;
    m->rom_sha1_match = 0;
    for (int i = 0; i < m->sha1_count; i++)
        if (hex_eq(m->sha1_list[i], m->rom_sha1_hex)) m->rom_sha1_match = 1;

    const LauncherKnownDump *dump = nullptr;
    // A known dump matches only when every hash it gives agrees, and one giving none is skipped.
    // Among matches the first is kept unless a later one is supported and the kept one is not, so
    // a supported entry wins over an unsupported one with the same hashes.
    for (int i = 0; i < m->known_dump_count; i++) {
        const LauncherKnownDump *k = &m->known_dumps[i];
        int given = 0, equal = 1;
        if (k->sha256_hex && k->sha256_hex[0]) given = 1, equal &= hex_eq(k->sha256_hex, m->rom_sha256_hex);
        if (k->sha1_hex && k->sha1_hex[0]) given = 1, equal &= hex_eq(k->sha1_hex, m->rom_sha1_hex);
        if (k->crc32_hex && k->crc32_hex[0]) given = 1, equal &= hex_eq(k->crc32_hex, m->rom_crc32_hex);
        if (!given || !equal) continue;
        if (!dump || (k->supported && !dump->supported)) dump = k;
    }
    if (dump) copy_str(m->rom_identified_as, sizeof m->rom_identified_as, dump->name);

    int declared = m->has_expected_crc32 || m->sha256_count > 0 || m->sha1_count > 0;
    int verified = 0;
    // Every declared kind must match: with an expected CRC32 and two SHA-256 values, the CRC must
    // match and so must one of the two SHA-256 values. With nothing declared, verified stays 0.
    if (m->has_expected_crc32)
        verified = m->rom_crc_match && (m->sha256_count == 0 || m->rom_sha256_match) &&
                   (m->sha1_count == 0 || m->rom_sha1_match);
    else if (m->sha256_count > 0) verified = m->rom_sha256_match && (m->sha1_count == 0 || m->rom_sha1_match);
    else if (m->sha1_count > 0) verified = m->rom_sha1_match;
    if (verified) {
        m->rom_status = LAUNCHER_ROM_VERIFIED;
        return;
    }

    // Archive detection runs only when no known dump matched, so a listed dump that happens to
    // begin with an archive signature is still identified by its hashes.
    if (!dump) {
        const char *kind = archive_kind(data, size);
        if (kind) {
            m->rom_status = LAUNCHER_ROM_ARCHIVE;
            snprintf(m->rom_message, sizeof m->rom_message,
                     "This is a %s archive, not a %s. Extract it first, then select the %s file that was inside.", kind,
                     noun(m), noun(m));
            return;
        }
    }
    // A supported known dump counts as verified even when the declared fingerprints did not all
    // match.
    if (dump && dump->supported) {
        m->rom_status = LAUNCHER_ROM_VERIFIED;
        return;
    }
    int supported = 0;
    for (int i = 0; i < m->known_dump_count; i++) supported |= m->known_dumps[i].supported != 0;
    // With neither declared fingerprints nor a supported dump there is nothing to compare against,
    // so the file is left unchecked and no message is written.
    if (!declared && !supported) {
        m->rom_status = LAUNCHER_ROM_UNCHECKED;
        return;
    }

    char need[640];
    lm_rom_requirement(m, need);
    const char *title = m->title && m->title[0] ? m->title : "This game";
    if (!dump) {
        m->rom_status = LAUNCHER_ROM_UNKNOWN;
        char text[256] = {0};
        // When refuse_rom yields text, that text replaces the "matches no known dump" sentence;
        // describe_rom's text is added after that sentence instead. Both outputs are cut at the
        // buffer's last byte before use.
        if (m->refuse_rom && m->refuse_rom(data, size, text, sizeof text) && text[0]) {
            /* No image of the console at all: not a dump of another kind. */
            text[sizeof text - 1] = 0;
            snprintf(m->rom_message, sizeof m->rom_message, "%s %s needs %s.", text, title, need);
        } else if (m->describe_rom && m->describe_rom(m->describe_rom_data, body, length, text, sizeof text) &&
                   text[0]) {
            text[sizeof text - 1] = 0;
            snprintf(m->rom_message, sizeof m->rom_message, "This file matches no known dump. %s %s needs %s.", text,
                     title, need);
        } else {
            snprintf(m->rom_message, sizeof m->rom_message,
                     "This file matches no known dump: it may be another revision or region, a hack, a translation "
                     "or a bad dump. %s needs %s.",
                     title, need);
        }
    } else {
        // A matched but unsupported dump: the message names it, then adds the dump's own note.
        m->rom_status = LAUNCHER_ROM_WRONG;
        snprintf(m->rom_message, sizeof m->rom_message, "This is %s. %s needs %s.",
                 dump->name && dump->name[0] ? dump->name : "a different ROM", title, need);
        if (dump->note && dump->note[0]) lm_appendf(m->rom_message, sizeof m->rom_message, " %s", dump->note);
    }
    // The game's general ROM note ends every unknown or wrong-dump message.
    if (m->rom_note && m->rom_note[0]) lm_appendf(m->rom_message, sizeof m->rom_message, " %s", m->rom_note);
}

// Maps the status to a short headline. Any other status, such as none, reads "not recognized" when
// a file is chosen and "No ... loaded" otherwise.
int launcher_model_rom_headline(const LauncherModel *m, char *buf, size_t size)
{
    const char *n = noun(m);
    switch (m->rom_status) {
    case LAUNCHER_ROM_VERIFIED: return snprintf(buf, size, "%s verified", n);
    case LAUNCHER_ROM_UNCHECKED: return snprintf(buf, size, "%s not verified", n);
    case LAUNCHER_ROM_WRONG: return snprintf(buf, size, "Wrong %s", n);
    case LAUNCHER_ROM_UNKNOWN: return snprintf(buf, size, "%s not recognized", n);
    case LAUNCHER_ROM_ARCHIVE: return snprintf(buf, size, "Archive, not a %s", n);
    case LAUNCHER_ROM_UNREADABLE: return snprintf(buf, size, "%s unreadable", n);
    default: return m->has_rom ? snprintf(buf, size, "%s not recognized", n) : snprintf(buf, size, "No %s loaded", n);
    }
}

// Builds the "Copy details" text line by line, and a small buffer loses the later lines first.
// Returns the length written, or 0 for a null or empty buffer.
int launcher_model_rom_report(const LauncherModel *m, char *buf, size_t size)
{
    if (!buf || size == 0) return 0;
    buf[0] = 0;
    char headline[64];
    launcher_model_rom_headline(m, headline, sizeof headline);
    lm_appendf(buf, size, "%s: %s\n", m->title ? m->title : "", headline);
    lm_appendf(buf, size, "File: %s\n", m->has_rom ? m->rom_path : "(none)");
    // The fingerprints appear only once identification has set the SHA-256 text;
    // launcher_model_set_rom clears it for each new choice.
    if (m->rom_sha256_hex[0]) {
        lm_appendf(buf, size, "SHA-256: %s\n", m->rom_sha256_hex);
        lm_appendf(buf, size, "SHA-1: %s\n", m->rom_sha1_hex);
        lm_appendf(buf, size, "CRC32: %s\n", m->rom_crc32_hex);
    }
    if (m->rom_identified_as[0]) lm_appendf(buf, size, "Identified as: %s\n", m->rom_identified_as);
    char need[640];
    lm_rom_requirement(m, need);
    if (need[0]) lm_appendf(buf, size, "Required: %s\n", need);
    if (m->rom_message[0]) lm_appendf(buf, size, "%s\n", m->rom_message);
    return (int)strlen(buf);
}
