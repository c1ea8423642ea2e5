/* capture_consoles.cpp - the other consoles' rules in the capture routing:
 * the PlayStation binds through its own store, takes pad events only from
 * the player's pad (as the N64 does), binds a d-pad input only from its own
 * d-pad button (also when the button is found held at a frame) and keeps
 * the left stick for the analogue inputs; the N64 writes keys into its
 * input fields. */
#include "launcher_ui/consoles/capture_consoles.h"

#include <cstring>

#include "launcher/binds_layer.h"
#include "launcher/launcher_platform.h"

static bool profile_is(const LauncherModel *m, const char *id)
{
    return m->profile && m->profile->id && strcmp(m->profile->id, id) == 0;
}

bool launcher_ui_capture_keeps_store(const LauncherModel *m) { return profile_is(m, "psx"); }

bool launcher_ui_capture_own_pad_only(const LauncherModel *m) { return profile_is(m, "psx") || profile_is(m, "n64"); }

bool launcher_ui_capture_refuses(const LauncherModel *m, const SDL_Event *e)
{
    if (!profile_is(m, "psx")) return false;
    if (e->type == SDL_CONTROLLERAXISMOTION)
        return e->caxis.axis <= 3 && !(m->capture_index >= 16 && m->capture_index <= 23);
    if (e->type != SDL_CONTROLLERBUTTONDOWN) return false;
    int b = e->cbutton.button;
    if (m->capture_index >= 0 && m->capture_index <= 3) return b != m->capture_index + 11;
    return b >= 11 && b <= 14;
}

void launcher_ui_capture_slot_key(LauncherModel *m, int player, int code)
{
    if (profile_is(m, "n64")) launcher_binds_set_field(m, player, m->capture_index, m->capture_slot, 1, code);
    else launcher_binds_set_button_slot(m, player, m->capture_index, m->capture_slot, code);
}

int launcher_ui_capture_held_dpad(const LauncherModel *m, int pad)
{
    static const int kExpect[4] = {SDL_CONTROLLER_BUTTON_DPAD_UP, SDL_CONTROLLER_BUTTON_DPAD_DOWN,
                                   SDL_CONTROLLER_BUTTON_DPAD_LEFT, SDL_CONTROLLER_BUTTON_DPAD_RIGHT};
    int i = m->capture_index;
    if (i < 0 || i > 3 || !profile_is(m, "psx") || pad < 0) return -1;
    return launcher_input_gamepad_button_mask(pad) & (1 << kExpect[i]) ? kExpect[i] : -1;
}
