/* cheats_file.h - the launcher's list of Game Genie codes and the cheats
 * file it keeps (cheats.txt beside the configuration): loading, adding,
 * switching, deleting and saving, and the Game Genie decoder the cheats
 * page shows patches with. The file's lines are read with the game's own
 * line parser (machine/cheats.h), so the launcher lists exactly what the
 * game applies; the file is replaced atomically when saved. The page
 * (launcher_ui/launcher_cheats.cpp) draws the list and calls these.
 *
 * The list, its path and the status line live for the process, so they
 * survive a closed and reopened launcher window. */
#pragma once

#include <cstddef>

#include <string>
#include <vector>

struct CheatEntry {
    bool enabled;
    std::string code; /* upper case when loaded; as typed when added */
    std::string name; /* may be empty */
};

extern std::vector<CheatEntry> g_cheat_entries;
extern std::string g_cheats_loaded_path;
extern std::string g_cheat_status;
extern bool g_cheat_status_error; /* drawn as a warning, else as a note */

/* The sixteen code letters; a letter's value is its position. */
extern const char cheat_gg_letter[17];

/* Decodes a 6- or 8-letter code (either case); false otherwise. */
bool cheat_gg_decode(const std::string &code, unsigned *address, unsigned *value, bool *has_compare, unsigned *compare);
/* The patch a code makes: "$94A7 = 02", "$94A7 = 02 if 03", or "not a code"
 * (result 0). */
int cheats_patch_text(const std::string &code, char *out, size_t size);

/* Loads the list from path unless it was loaded from that path already; a
 * file that cannot be read gives an empty list. */
void cheats_load(const char *path);
/* Writes the list to path; false with the status "Could not save the cheats
 * file." as an error. */
bool cheats_save(const char *path);

/* Adds {on, code, name} and saves. Refused (status as an error, result 0)
 * for a code that does not decode, a code already listed, or a name holding
 * '#' (the file's comment mark). Result 1 when the entry was added (the
 * input fields are then emptied), whether or not the save succeeded. */
int cheats_add(const char *path, const char *code, const char *name);
/* Switches entry index on or off and saves. */
void cheats_set_enabled(const char *path, int index, bool on);
/* Removes entry index and saves; the status names the deleted code. */
void cheats_delete(const char *path, int index);

/* The number of distinct patches the codes that are on make, as the game
 * counts them; beyond RUR_ROM_OVERRIDE_MAX the game ignores the rest. */
int cheats_active_patches(void);
