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
// slots sit beside it); creates the directory (errors ignored). 0 with an
// empty path when the folder, the name or the path would not fit whole.
int state_slot(char buffer[RUR_STATE_PATH]);
// Quick save and quick load of that one file (not of a browser slot).
int save_state_slot(void);
int load_state_slot(void);
int restore_state_blob(const uint8_t *blob, size_t size, char *error, size_t error_size);
// After a load: the window frame follows the machine, the session is told,
// the browser's history is forgotten when reset_browser, the audio queue
// is emptied.
void rur_sdl_state_loaded(int reset_browser);
