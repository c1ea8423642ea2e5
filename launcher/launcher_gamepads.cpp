/* launcher_gamepads.cpp - the game controllers the launcher keeps open while
 * its window is up: eight slots opened lazily by the poll, gyro readings,
 * rest and button-mask queries, and closing at the end. */
#include "launcher/launcher_platform.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>

namespace {

// One open controller. instance_id is SDL's joystick instance id. A null controller marks the slot
// free. gyro_enabled records whether this code switched the gyro sensor on.
struct PadSlot {
    int instance_id;
    SDL_GameController *controller;
    int gyro_enabled;
};

// Eight slots, matching the eight records launcher_input_poll fills at most.
PadSlot s_open[8];

PadSlot *slot_of(int id)
{
    // Free slots never match, because their controller is null. The queries below treat a null
    // result as a pad with no input.
    for (PadSlot &s : s_open)
        if (s.controller && s.instance_id == id) return &s;
    return nullptr;
}

void close_slot(PadSlot &s)
{
    if (!s.controller) return;
    // The gyro is switched off before the close. Resetting the slot to PadSlot{} frees it for the
    // next poll.
    if (s.gyro_enabled) SDL_GameControllerSetSensorEnabled(s.controller, SDL_SENSOR_GYRO, SDL_FALSE);
    SDL_GameControllerClose(s.controller);
    s = PadSlot{};
}

}   // namespace

int launcher_input_poll(LauncherPadInfo *records, int capacity, int want_gyro)
{
    if (!records || capacity <= 0) return 0;
    // Capping capacity at eight keeps the records within what s_open can open; every record up to
    // capacity starts zeroed.
    if (capacity > 8) capacity = 8;
    memset(records, 0, sizeof(LauncherPadInfo) * (size_t)capacity);
    int filled = 0;
    int n = SDL_NumJoysticks();
    for (int i = 0; i < n && filled < capacity; ++i) {
        if (!SDL_IsGameController(i)) continue;
        int id = SDL_JoystickGetDeviceInstanceID(i);
        if (id < 0) continue;
        LauncherPadInfo &r = records[filled++];
        r.instance_id = id;
        const char *name = SDL_GameControllerNameForIndex(i);
        snprintf(r.name, sizeof r.name, "%s", name ? name : "Gamepad");
        SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(i), r.guid, sizeof r.guid);
        // A pad that is already open keeps its slot. A new pad takes the first free slot. If there
        // is no free slot, or the open fails, the record still counts in the result but gets no
        // gyro data.
        PadSlot *s = slot_of(id);
        if (!s) {
            for (PadSlot &f : s_open)
                if (!f.controller) {
                    s = &f;
                    break;
                }
            if (s) {
                s->controller = SDL_GameControllerOpen(i);
                s->instance_id = id;
                s->gyro_enabled = 0;
                if (!s->controller) s = nullptr;
                else {
                    char *mapping = SDL_GameControllerMapping(s->controller);
                    fprintf(stderr, "[launcher] gamepad opened: id=%u name=\"%s\" guid=%s mapping=\"%s\"\n",
                            (unsigned)id, r.name, r.guid[0] ? r.guid : "unknown", mapping ? mapping : "");
                    SDL_free(mapping);
                }
            }
        }
        if (!s) continue;
        // The gyro is enabled on the first poll that wants it and disabled on the first poll that
        // does not. Only the third axis of the reading, v[2], is reported.
        if (want_gyro) {
            if (!s->gyro_enabled && SDL_GameControllerHasSensor(s->controller, SDL_SENSOR_GYRO))
                s->gyro_enabled = SDL_GameControllerSetSensorEnabled(s->controller, SDL_SENSOR_GYRO, SDL_TRUE) == 0;
            float v[3];
            if (s->gyro_enabled && SDL_GameControllerGetSensorData(s->controller, SDL_SENSOR_GYRO, v, 3) == 0) {
                r.gyro_present = 1;
                r.gyro = v[2];
            }
        } else if (s->gyro_enabled) {
            SDL_GameControllerSetSensorEnabled(s->controller, SDL_SENSOR_GYRO, SDL_FALSE);
            s->gyro_enabled = 0;
        }
    }
    // Open pads missing from this poll's records are closed. This covers a pad that was unplugged
    // and one beyond capacity, and frees their slots.
    for (PadSlot &s : s_open) {
        if (!s.controller) continue;
        bool seen = false;
        for (int k = 0; k < filled; ++k) seen |= records[k].instance_id == s.instance_id;
        if (!seen || filled == 0) close_slot(s);
    }
    return filled;
}

/* Whether the pad holds a button. */
static bool button_held(const PadSlot *s)
{
    // Buttons 0..20 are checked, the same range as launcher_input_gamepad_button_mask.
    for (int b = 0; b <= 20; ++b)
        if (SDL_GameControllerGetButton(s->controller, (SDL_GameControllerButton)b)) return true;
    return false;
}

/* Whether an axis from first to last stands at level (of 32767) or beyond. */
static bool axis_at(const PadSlot *s, int first, int last, int level)
{
    for (int a = first; a <= last; ++a) {
        int v = SDL_GameControllerGetAxis(s->controller, (SDL_GameControllerAxis)a);
        if (v <= -level || v >= level) return true;
    }
    return false;
}

/* The triggers are left out: outside a capture (which keeps the loop's
 * pace itself) nothing of the launcher answers them. */
bool launcher_input_gamepad_at_rest(int id)
{
    PadSlot *s = slot_of(id);
    // A pad that is not open counts as at rest. The axes checked are LEFTX through RIGHTY.
    return !s || (!button_held(s) &&
                  !axis_at(s, SDL_CONTROLLER_AXIS_LEFTX, SDL_CONTROLLER_AXIS_RIGHTY, LAUNCHER_NAV_STICK_LEVEL));
}

bool launcher_input_gamepad_held(int id, int axis_level)
{
    PadSlot *s = slot_of(id);
    // Unlike the rest check, the axis range runs on through TRIGGERRIGHT and the caller sets the
    // level. A pad that is not open is never held.
    return s && (button_held(s) || axis_at(s, SDL_CONTROLLER_AXIS_LEFTX, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, axis_level));
}

int launcher_input_gamepad_button_mask(int id)
{
    PadSlot *s = slot_of(id);
    if (!s) return 0;
    int mask = 0;
    for (int b = 0; b <= 20; ++b)
        if (SDL_GameControllerGetButton(s->controller, (SDL_GameControllerButton)b)) mask |= 1 << b;
    return mask;
}

void launcher_input_shutdown(void)
{
    // Frees all eight slots; close_slot does nothing for a slot that is already free.
    for (PadSlot &s : s_open) close_slot(s);
}
