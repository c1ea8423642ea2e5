/* launcher_keys.h - the window's key events on their way to Dear ImGui. A
 * key is read with the modifiers it went down with: Dear ImGui reads a key
 * pressed in a frame against the modifiers as they stand once the frame has
 * taken all its events, and repeats a held key with the modifiers of each
 * repeat. So shift let go in the same frame as the Tab it was held for, or
 * let go before a Tab held past Dear ImGui's repeat delay, turned shift+Tab
 * into Tab. Here a change of the modifiers ends, for Dear ImGui, every key
 * held since before it: the key counts as let go with the modifiers it was
 * pressed with, and the desktop's repeats of it are dropped until the key is
 * really let go. */
#pragma once

#include <SDL.h>

/* Hands ev to Dear ImGui's SDL backend; first, when ev's modifiers differ
 * from those a held key went down with, tells it that key was let go. */
void launcher_ui_keys_feed(const SDL_Event *ev);

/* Forgets every held key (a new interface context). */
void launcher_ui_keys_reset(void);
