/* netplay_moderation.cpp - the ignored and blocked players' table and its
 * file moderation.ini: a fixed comment header, then an [ignored] and a
 * [blocked] section of "id = label" lines. The file is replaced through the
 * project's atomic save, so an interrupted write never leaves a cut list. */
#include "launcher/netplay_moderation.h"

#include <cstdio>
#include <cstring>

#include <string>

#include "base/own_files.h"
#include "base/own_write.h"
#include "base/user_file.h"
#include "base/text.h"

// Entries are kept in the order they were added, and g_entry_count counts the live entries at the
// front. Removing an entry moves the last entry into its place, so the order changes after any
// removal.
static OstrelModerationEntry g_entries[OSTREL_MODERATION_MAX];
static int g_entry_count;
// Load sets this even when the file is missing. Save refuses to run until it is set, so a table
// that was never loaded cannot overwrite the file with only the header.
static unsigned char g_loaded;
static char g_ini_path[1024];

static const char kHeader[] = "# Players you have chosen not to hear from, or not to meet.\n"
                              "#\n"
                              "# The key on the left is an opaque account id from the lobby server.\n"
                              "# The name on the right is only a LABEL, so this file is readable --\n"
                              "# it is never matched on, and it is whatever the player was last\n"
                              "# called. Renaming does not escape this list, and nobody inherits an\n"
                              "# entry by taking a name.\n"
                              "#\n"
                              "#   [ignored]  their chat is hidden\n"
                              "#   [blocked]  hidden everywhere, and the matchmaker is asked not to\n"
                              "#              pair you\n"
                              "#\n"
                              "# Written by the launcher; safe to edit by hand while it is closed.\n";
// The header's byte length is fixed here, so any change to the text must also update this number.
static_assert(sizeof kHeader - 1 == 561, "moderation.ini header");

// Searches for an exact, case-sensitive match on the id. A null or empty id matches nothing.
static int find(const char *id)
{
    if (!id || !id[0]) return -1;
    for (int i = 0; i < g_entry_count; i++)
        if (strcmp(g_entries[i].account_id, id) == 0) return i;
    return -1;
}

// Clears the table before reading, so a missing file leaves an empty but loaded list. The path is
// dir plus the file name, and "." is used when dir is null or empty.
void ostrel_moderation_load(const char *dir)
{
    memset(g_entries, 0, sizeof g_entries);
    g_entry_count = 0;
    g_loaded = 1;
    snprintf(g_ini_path, sizeof g_ini_path, "%s/" OWN_FILE_MODERATION, dir && dir[0] ? dir : ".");
    FILE *f = user_file_open(g_ini_path, USER_FILE_SETTINGS, nullptr, 0);
    if (!f) return;
    char buf[512];
    // 1 under [ignored] and 2 under [blocked]. It is 0 before any section and under an unknown
    // section, and such lines are skipped.
    int level = 0;
    while (fgets(buf, sizeof buf, f)) {
        char *line = text_trim(buf, TEXT_BLANKS, TEXT_LINE_BLANKS);
        if (!line[0] || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            level = strcmp(line, "[ignored]") == 0 ? 1 : strcmp(line, "[blocked]") == 0 ? 2 : 0;
            continue;
        }
        if (!level) continue;
        // Splits at the first '='. For example, "abc = Some Name" gives key "abc" and label "Some
        // Name". A line without '=' becomes an id with an empty label.
        char *label = strchr(line, '=');
        if (label) *label++ = 0;
        char *key = text_trim(line, TEXT_BLANKS, TEXT_LINE_BLANKS);
        label = label ? text_trim(label, TEXT_BLANKS, TEXT_LINE_BLANKS) : (char *)"";
        // Keys longer than 39 characters are skipped, and reading stops once the table is full.
        // Repeated ids are not merged: each one adds an entry, and find returns the first of them.
        if (!key[0] || strlen(key) > 39) continue;
        if (g_entry_count >= OSTREL_MODERATION_MAX) break;
        OstrelModerationEntry *e = &g_entries[g_entry_count++];
        snprintf(e->account_id, sizeof e->account_id, "%s", key);
        snprintf(e->label, sizeof e->label, "%s", label);
        e->level = level;
    }
    fclose(f);
}

// The title is written only before the first matching entry, so a level with no entries leaves no
// section.
static void append_section(std::string &out, int level, const char *title)
{
    bool any = false;
    for (int i = 0; i < g_entry_count; i++) {
        if (g_entries[i].level != level) continue;
        if (!any) out += "\n", out += title, out += "\n";
        any = true;
        out += g_entries[i].account_id;
        out += " = ";
        out += g_entries[i].label;
        out += "\n";
    }
}

int ostrel_moderation_loaded(void) { return g_loaded; }

int ostrel_moderation_save(void)
{
    if (!g_loaded) return -1;
    std::string out(kHeader);
    append_section(out, 1, "[ignored]");
    append_section(out, 2, "[blocked]");
    // Returns 0 when the file was written, and -1 when the write failed or nothing was loaded.
    return own_write_file(g_ini_path, OWN_WRITE_FILE, out.data(), out.size(), nullptr, 0) ? 0 : -1;
}

int ostrel_moderation_level(const char *account_id)
{
    int i = find(account_id);
    return i < 0 ? 0 : g_entries[i].level;
}

// True at both levels, because a blocked player is also ignored.
int ostrel_moderation_is_ignored(const char *account_id) { return ostrel_moderation_level(account_id) != 0; }
int ostrel_moderation_is_blocked(const char *account_id) { return ostrel_moderation_level(account_id) == 2; }

// Level 0 removes the id, and any other level adds it or updates it. An empty label keeps the old
// one. Each change that is applied is saved to the file at once. A new id is dropped when the
// table is full.
void ostrel_moderation_set(const char *account_id, const char *label, int level)
{
    if (!account_id || !account_id[0]) return;
    int i = find(account_id);
    if (level != 0) {
        if (i < 0) {
            if (g_entry_count >= OSTREL_MODERATION_MAX) return;
            i = g_entry_count++;
            memset(&g_entries[i], 0, sizeof g_entries[i]);
            snprintf(g_entries[i].account_id, sizeof g_entries[i].account_id, "%s", account_id);
        }
        if (label && label[0]) snprintf(g_entries[i].label, sizeof g_entries[i].label, "%s", label);
        g_entries[i].level = level;
    } else {
        if (i < 0) return;
        g_entries[i] = g_entries[g_entry_count - 1];
        g_entry_count--;
    }
    ostrel_moderation_save();
}

int ostrel_moderation_count(void) { return g_entry_count; }

int ostrel_moderation_get(int index, char *id, size_t id_size, char *label, size_t label_size, int *level)
{
    if (index < 0 || index >= g_entry_count) return 0;
    const OstrelModerationEntry *e = &g_entries[index];
    if (id && id_size) snprintf(id, id_size, "%s", e->account_id);
    if (label && label_size) snprintf(label, label_size, "%s", e->label);
    if (level) *level = e->level;
    return 1;
}

// Joins the blocked ids with ';' and returns the full length needed, without the terminator, even
// when the output is cut. Only whole ids are copied. For example, with ids "a" and "bc": need is
// 4, and with size 4, "a" fits (2 ≤ 4) but "bc" needs 1+1+2+1=5, so buf holds just "a".
size_t ostrel_moderation_blocked_list(char *buf, size_t size)
{
    if (buf && size) buf[0] = 0;
    size_t need = 0, written = 0;
    bool stopped = !buf || !size;
    int n = 0;
    for (int i = 0; i < g_entry_count; i++) {
        if (g_entries[i].level != 2) continue;
        size_t sep = n++ ? 1 : 0;
        size_t len = strlen(g_entries[i].account_id);
        need += sep + len;
        if (stopped) continue;
        if (written + sep + len + 1 > size) {
            stopped = true;
            continue;
        }
        if (sep) buf[written++] = ';';
        memcpy(buf + written, g_entries[i].account_id, len);
        written += len;
        buf[written] = 0;
    }
    return need;
}
