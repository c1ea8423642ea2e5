// Quick state and the state glue of the game window: the one save-state
// file per game that the in-game menu saves and loads (with a toast and a
// stdout line), the restore path through which the save-state browser and
// rewind load images held in memory, and the resynchronisation of the
// window after any load (frame counter, session, browser, queued audio).
#pragma once
#include <cstddef>
#include <cstdint>

#include "host/state_file.h"

struct RurLoopHost;
// The window as the quick state sees it (a copy is kept); before it, the
// image path is empty and a load touches no window.
void rur_quick_state_init(const RurLoopHost *host);
// The quick state's path, "<dir>/<name>.<state|cycstate>" (the browser's
// slots sit beside it); makes its folders, the output rule asked of each
// first (state_file_folders; a refusal or an error is said by the save).
// 0 with an empty path when the folder, the name or the path would not fit
// whole.
int state_slot(char buffer[RUR_STATE_PATH]);
// Why state_slot has no path: the game's name (NESOSTREL_SAVE_NAME) longer
// than the 511 bytes it may be, or the whole path longer than the 1,199
// bytes a state path may be.
const char *state_slot_problem(void);
// The state folder alone (NESOSTREL_STATE_DIR, else the data folder's
// saves), whether or not a slot's path fits in it; created by nothing.
// 0 when it does not fit in size.
int state_folder(char *buffer, size_t size);
// Quick save and quick load of that one file (not of a browser slot).
int save_state_slot(void);
int load_state_slot(void);
int restore_state_blob(const uint8_t *blob, size_t size, char *error, size_t error_size);
// After a load: the window frame follows the machine, the session is told,
// the browser's history is forgotten when reset_browser, the audio queue
// is emptied.
void rur_sdl_state_loaded(int reset_browser);
