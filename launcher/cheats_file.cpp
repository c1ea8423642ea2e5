/* cheats_file.cpp - the launcher's Game Genie list and its cheats file: the
 * file is read line by line with the game's own parser (machine/cheats.h),
 * so "on"/"ON"/"off"/"OFF" mean the same here as when the game starts, and
 * written through the project's atomic save, so an interrupted save never
 * leaves a cut file behind. */
#include "launcher/cheats_file.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "machine/cheats.h"
#include "base/own_write.h"
#include "base/user_file.h"
#include "base/text.h"

// The entries in the order the file lists them; saves write them back in that order.
std::vector<CheatEntry> g_cheat_entries;
// cheats_load returns at once when asked for this same path again, so the list is read only once
// per path.
std::string g_cheats_loaded_path;
std::string g_cheat_status;
// True when g_cheat_status reports a problem rather than a completed change.
bool g_cheat_status_error;
/* The file of the loaded path exists but could not be read, and why. */
static bool g_cheats_unread;
// The text user_file_reason gave for the failed open, used in every later refusal message.
static std::string g_cheats_unread_why;

// Sixteen letters plus the terminating NUL, hence the size of 17.
const char cheat_gg_letter[17] = "APZLGITYEOXUKSVN";

static void set_status(const std::string &text, bool error)
{
    g_cheat_status = text;
    g_cheat_status_error = error;
}

bool cheat_gg_decode(const std::string &code, unsigned *address, unsigned *value, bool *has_compare, unsigned *compare)
{
    // Only 6 or 8 characters pass; an embedded NUL is refused because c_str() would hand
    // rur_gg_decode a shorter code.
    if (code.size() != 6 && code.size() != 8) return false;
    if (memchr(code.data(), 0, code.size())) return false;
    uint16_t a;
    uint8_t v, hc, c;
    if (!rur_gg_decode(code.c_str(), &a, &v, &hc, &c)) return false;
    // Every output pointer is optional, so callers can validate a code by passing all nulls.
    if (address) *address = a;
    if (value) *value = v;
    if (has_compare) *has_compare = hc != 0;
    if (compare) *compare = c;
    return true;
}

int cheats_patch_text(const std::string &code, char *out, size_t size)
{
    unsigned a, v, c;
    bool hc;
    if (!cheat_gg_decode(code, &a, &v, &hc, &c)) {
        snprintf(out, size, "not a code");
        return 0;
    }
    // With address 0x1234, value 5 and compare 7 this gives "$1234 = 05 if 07"; without a compare,
    // "$1234 = 05".
    if (hc) snprintf(out, size, "$%04X = %02X if %02X", a, v, c);
    else snprintf(out, size, "$%04X = %02X", a, v);
    return 1;
}

static std::string unread_text(const char *path)
{
    return std::string("The cheats file ") + path + " cannot be read: " + g_cheats_unread_why +
           ". It is kept as it is.";
}

void cheats_load(const char *path)
{
    if (!path) path = "";
    // A path the same as the last one, "" after "" included, keeps the list; an empty new path
    // leaves the list empty and opens nothing.
    if (g_cheats_loaded_path == path) return;
    g_cheat_entries.clear();
    g_cheats_loaded_path = path;
    // Cleared before the open so a new path starts out as readable.
    g_cheats_unread = false;
    if (!path[0]) return;
    char error[1200];
    FILE *f = user_file_open(path, USER_FILE_CHEATS, error, sizeof error);
    if (!f) {
        /* A list that is there but cannot be read is shown as such and
         * never saved over. */
        if (errno != ENOENT) {
            // A missing file (ENOENT) is not an error: the list stays empty and a later save
            // creates the file.
            g_cheats_unread = true;
            g_cheats_unread_why = user_file_reason(errno);
            fprintf(stderr, "%s\n", error);
            set_status(unread_text(path), true);
        }
        return;
    }
    char line[RUR_CHEAT_LINE_MAX];
    while (rur_cheats_read_line(f, line)) {
        rur_cheat_line e;
        // Lines the game's parser rejects are skipped; kept codes are upper-cased.
        if (!rur_cheats_parse_line(line, &e)) continue;
        for (char *p = e.code; *p; p++) *p = (char)toupper((unsigned char)*p);
        g_cheat_entries.push_back({e.enabled != 0, e.code, e.name});
    }
    fclose(f);
}

bool cheats_save(const char *path)
{
    std::string text = "# Game Genie codes, edited by the launcher's Cheats page.\n"
                       "# One per line: on/off, the 6- or 8-letter code, then an optional name.\n";
    for (const CheatEntry &e : g_cheat_entries) {
        char head[64];
        // An enabled "GOSSIP" gives "on  GOSSIP   " (on padded to 3, the code to 8, each followed
        // by a space), then the name.
        snprintf(head, sizeof head, "%-3s %-8s ", e.enabled ? "on" : "off", e.code.c_str());
        text += head;
        text += e.name;
        text += '\n';
    }
    char error[1200];
    // A file that exists but could not be read is refused here, so the save never replaces it.
    if (g_cheats_unread) {
        set_status(unread_text(path ? path : ""), true);
        return false;
    }
    // A null path fails with the shorter message, since there is no error text from a write.
    if (!path || !own_write_file(path, OWN_WRITE_FILE, text.data(), text.size(), error, sizeof error)) {
        if (path) fprintf(stderr, "%s\n", error);
        set_status(path ? std::string("Could not save the cheats file: ") + error + "."
                        : "Could not save the cheats file.",
                   true);
        return false;
    }
    return true;
}

int cheats_active_patches(void)
{
    /* The game keeps one table entry per address and compare byte. */
    std::vector<unsigned> keys;
    for (const CheatEntry &e : g_cheat_entries) {
        unsigned a, v, c;
        bool hc;
        if (!e.enabled || !cheat_gg_decode(e.code, &a, &v, &hc, &c)) continue;
        // Address shifted left by 9, bit 8 marking a compare, low 8 bits the compare byte: $8000
        // without a compare gives 0x1000000, with compare 00 it gives 0x1000100, so the two count
        // as separate patches.
        unsigned key = a << 9 | (hc ? 0x100 | c : 0);
        bool seen = false;
        // A linear scan over the keys found so far; two enabled codes with the same address and
        // compare count once.
        for (unsigned k : keys) seen = seen || k == key;
        if (!seen) keys.push_back(key);
    }
    return (int)keys.size();
}

/* After a change that may switch a code on: the game's limit, as a warning
 * after `note`. */
static void warn_beyond_limit(const std::string &note)
{
    // Only warns when the distinct patches outnumber RUR_ROM_OVERRIDE_MAX.
    if (cheats_active_patches() <= RUR_ROM_OVERRIDE_MAX) return;
    char text[160];
    snprintf(text, sizeof text, "The game applies only the first %d codes that are on; the rest are ignored.",
             (int)RUR_ROM_OVERRIDE_MAX);
    set_status(note.empty() ? text : note + " " + text, true);
}

int cheats_add(const char *path, const char *code_text, const char *name_text)
{
    std::string code = code_text ? code_text : "";
    // Validation is only whether the code decodes.
    if (!cheat_gg_decode(code, nullptr, nullptr, nullptr, nullptr)) {
        set_status("A Game Genie code has 6 or 8 letters from A E G I K L N O P S T U V X Y Z.", true);
        return 0;
    }
    // Exact string comparison against every listed code.
    for (const CheatEntry &e : g_cheat_entries)
        if (e.code == code) {
            set_status("That code is already in the list.", true);
            return 0;
        }
    std::string name = text_trimmed(name_text ? name_text : "", TEXT_LINE_BLANKS, TEXT_LINE_BLANKS);
    if (name.find('#') != std::string::npos) {
        set_status("A name cannot hold '#': the cheats file reads the rest of the line as a comment.", true);
        return 0;
    }
    // The entry is added before the save and 1 is returned even when the save fails; the status
    // then holds the save's error.
    g_cheat_entries.push_back({true, code, name});
    if (cheats_save(path)) {
        set_status("Added " + code + ".", false);
        // The limit warning is appended to the "Added" message.
        warn_beyond_limit(g_cheat_status);
    }
    return 1;
}

void cheats_set_enabled(const char *path, int index, bool on)
{
    if (index < 0 || index >= (int)g_cheat_entries.size()) return;
    g_cheat_entries[index].enabled = on;
    // The limit warning is checked only when a code is switched on and the save went through.
    if (cheats_save(path) && on) warn_beyond_limit("");
}

void cheats_delete(const char *path, int index)
{
    if (index < 0 || index >= (int)g_cheat_entries.size()) return;
    // The status is set before the erase because it reads the entry's code; a failed save then
    // replaces it with the error.
    set_status("Deleted " + g_cheat_entries[index].code + ".", false);
    g_cheat_entries.erase(g_cheat_entries.begin() + index);
    cheats_save(path);
}
