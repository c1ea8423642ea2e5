// Input bindings: button and shortcut tables, key and pad codes with their
// SDL names, default bindings, hints, the open game controllers, their
// assignment to players and the evaluation that the window runs once per
// loop iteration. Shortcuts consume the keys and pad inputs they use, so a
// chord such as Back+Left Stick does not also press Select.
#include "frontend/bindings.h"

#include <SDL.h>

#include <cctype>
#include <cstdio>
#include <cstring>

// Button key names used as the settings keys of the binding sections. Their index order matches
// RurBindings::buttons and the bit order of the controller byte that rur_input_eval builds: A is
// 0x80, down to Right at 0x01.
static const char *const BUTTON_KEYS[RUR_BUTTONS] = {"a", "b", "select", "start", "up", "down", "left", "right"};
static const char *const BUTTON_LABELS[RUR_BUTTONS] = {"A", "B", "Select", "Start", "Up", "Down", "Left", "Right"};
static const char *const SHORTCUT_KEYS[RUR_SHORTCUTS] = {"disk",       "menu",       "fast_forward", "screenshot",
                                                         "fullscreen", "state_menu", "rewind"};
static const char *const SHORTCUT_LABELS[RUR_SHORTCUTS] = {
    "Disk (show / swap side)", "Menu", "Fast-forward (hold)", "Screenshot", "Fullscreen", "Save-state menu", "Rewind"};
// Default SDL scancodes for the shortcuts, in the order of SHORTCUT_KEYS.
static const int32_t DEFAULT_SHORTCUT_KEYS[RUR_SHORTCUTS] = {7, 41, 43, 69, 68, 64, 65};
// Default pad codes in the header's encoding: buttons, axes, or 1000 plus a button mask. The zero
// entries leave those shortcuts with no pad input.
static const int32_t DEFAULT_SHORTCUT_PADS[RUR_SHORTCUTS] = {10, 11, 111, 0, 0, 1144, 1272};
static const int32_t DEFAULT_KEYS_P1[RUR_BUTTONS] = {29, 27, 49, 40, 82, 81, 80, 79};
// Player 1 and player 2 share these defaults. Each player reads only the controller assigned to
// it, so two gamepad players get the same layout.
static const int32_t DEFAULT_PADS[RUR_BUTTONS] = {1, 3, 5, 7, 12, 13, 14, 15};

// An index out of range yields an empty string rather than null, so callers can print or compare
// the result without a check.
const char *rur_button_key(int i) { return i >= 0 && i < RUR_BUTTONS ? BUTTON_KEYS[i] : ""; }
const char *rur_button_label(int i) { return i >= 0 && i < RUR_BUTTONS ? BUTTON_LABELS[i] : ""; }
const char *rur_shortcut_key(int i) { return i >= 0 && i < RUR_SHORTCUTS ? SHORTCUT_KEYS[i] : ""; }
const char *rur_shortcut_label(int i) { return i >= 0 && i < RUR_SHORTCUTS ? SHORTCUT_LABELS[i] : ""; }

void rur_bindings_default(RurBindings *b)
{
    // Zeroing leaves both device GUIDs empty, so rur_input_assign lets each player take any free
    // controller.
    memset(b, 0, sizeof *b);
    // Player 1 starts on the keyboard and player 2 on a gamepad.
    b->source[0] = 1;
    b->source[1] = 2;
    b->deadzone[0] = b->deadzone[1] = 30;
    for (int i = 0; i < RUR_BUTTONS; i++) {
        b->buttons[0][i] = {DEFAULT_KEYS_P1[i], DEFAULT_PADS[i]};
        // Player 2 gets no default key (0), only the pad defaults.
        b->buttons[1][i] = {0, DEFAULT_PADS[i]};
    }
    for (int i = 0; i < RUR_SHORTCUTS; i++) b->shortcuts[i] = {DEFAULT_SHORTCUT_KEYS[i], DEFAULT_SHORTCUT_PADS[i]};
}

// A zero size writes nothing. Otherwise snprintf truncates and always terminates.
static void put(char *buffer, size_t size, const char *text)
{
    if (size) snprintf(buffer, size, "%s", text);
}

void rur_key_text(int32_t code, char *buffer, size_t size)
{
    // Code 0 and codes at or past RUR_KEY_COUNT print "None". So do scancodes for which SDL has
    // only an empty name.
    const char *name = code >= 1 && code < RUR_KEY_COUNT ? SDL_GetScancodeName((SDL_Scancode)code) : nullptr;
    put(buffer, size, name && *name ? name : "None");
}

// Returns 1 with code set, or 0 with code left untouched. Leading blanks are skipped here;
// trailing ones are not.
int rur_key_parse(const char *text, int32_t *code)
{
    while (*text == ' ' || *text == '\t') text++;
    // An empty text or "none" (any case) is accepted as unbound, code 0.
    if (!*text || !SDL_strcasecmp(text, "none")) {
        *code = 0;
        return 1;
    }
    SDL_Scancode sc = SDL_GetScancodeFromName(text);
    // Scancodes at or past RUR_KEY_COUNT are refused because snapshot key arrays hold only that
    // many entries.
    if (sc != SDL_SCANCODE_UNKNOWN && (int)sc < RUR_KEY_COUNT) {
        *code = sc;
        return 1;
    }
    // These short spellings are tried only after SDL's own names fail.
    static const struct {
        const char *name;
        int32_t code;
    } ALIASES[] = {{"enter", 40}, {"esc", 41}, {"lshift", 225}, {"rshift", 229}, {"lctrl", 224}, {"rctrl", 228}};
    for (const auto &a : ALIASES)
        if (!SDL_strcasecmp(text, a.name)) {
            *code = a.code;
            return 1;
        }
    return 0;
}

static const char *button_name(int b) { return SDL_GameControllerGetStringForButton((SDL_GameControllerButton)b); }

void rur_pad_text(int32_t code, char *buffer, size_t size)
{
    // Codes 1..99 are button code-1. If SDL has no name for that button, the text is "none".
    if (code >= 1 && code <= 99) {
        const char *n = button_name(code - 1);
        put(buffer, size, n ? n : "none");
    } else if (code >= RUR_PAD_AXIS_BASE && code < RUR_PAD_AXIS_BASE + 2 * SDL_CONTROLLER_AXIS_MAX) {
        const char *n = SDL_GameControllerGetStringForAxis((SDL_GameControllerAxis)((code - RUR_PAD_AXIS_BASE) / 2));
        char t[64];
        snprintf(t, sizeof t, "%s%c", n ? n : "none", (code - RUR_PAD_AXIS_BASE) % 2 ? '+' : '-');
        put(buffer, size, t);
    } else if (code > RUR_PAD_CHORD_BASE && code - RUR_PAD_CHORD_BASE < (1 << RUR_PAD_BUTTONS)) {
        char t[512] = "";
        size_t used = 0;
        for (int b = 0; b < RUR_PAD_BUTTONS; b++) {
            if (!((code - RUR_PAD_CHORD_BASE) >> b & 1)) continue;
            const char *n = button_name(b);
            int w = snprintf(t + used, sizeof t - used, "%s%s", used ? "+" : "", n ? n : "?");
            // Clamping used keeps it inside t after a truncated snprintf, so later writes get only
            // the terminator's room.
            if (w > 0) used = used + (size_t)w < sizeof t ? used + (size_t)w : sizeof t - 1;
        }
        put(buffer, size, t);
    } else {
        put(buffer, size, "none");
    }
}

int rur_pad_parse(const char *text, int32_t *code)
{
    while (*text == ' ' || *text == '\t') text++;
    char t[128];
    size_t n = 0;
    // Text is lowercased and read up to a comma or 127 bytes, whichever comes first.
    while (text[n] && text[n] != ',' && n < sizeof t - 1) {
        t[n] = (char)tolower((unsigned char)text[n]);
        n++;
    }
    while (n && (t[n - 1] == ' ' || t[n - 1] == '\t' || t[n - 1] == '\r' || t[n - 1] == '\n')) n--;
    t[n] = 0;
    if (!n || !strcmp(t, "none")) {
        *code = 0;
        return 1;
    }
    // A trailing sign marks an axis direction. Axis a with '-' gives 100 + 2a, and with '+' gives
    // 100 + 2a + 1.
    if (t[n - 1] == '+' || t[n - 1] == '-') {
        bool positive = t[n - 1] == '+';
        t[n - 1] = 0;
        SDL_GameControllerAxis a = SDL_GameControllerGetAxisFromString(t);
        if (a == SDL_CONTROLLER_AXIS_INVALID || (int)a >= RUR_PAD_AXES) return 0;
        *code = RUR_PAD_AXIS_BASE + 2 * a + (positive ? 1 : 0);
        return 1;
    }
    uint32_t mask = 0;
    // Otherwise the text is one or more button names split at '+'. Each adds its bit, and any
    // unknown name refuses the whole text.
    for (char *p = t; p;) {
        char *plus = strchr(p, '+');
        if (plus) *plus = 0;
        SDL_GameControllerButton b = SDL_GameControllerGetButtonFromString(p);
        if (b == SDL_CONTROLLER_BUTTON_INVALID || (int)b >= RUR_PAD_BUTTONS) return 0;
        mask |= 1u << b;
        p = plus ? plus + 1 : nullptr;
    }
    // A single bit becomes a plain button code, so a chord of one button is never stored. For
    // example, mask 0b100 gives 3, while 0b110 gives 1006. A repeated name such as "a+a" also
    // gives a plain code.
    if ((mask & (mask - 1)) == 0) {
        int b = 0;
        while (!(mask >> b & 1)) b++;
        *code = b + 1;
    } else {
        *code = RUR_PAD_CHORD_BASE + (int32_t)mask;
    }
    return 1;
}

// The short name of one pad input as the menu and the toasts write it (LB,
// L3, BACK, ...); SDL's name for the others.
static void short_pad_text(int32_t code, char *buffer, size_t size)
{
    static const struct {
        int32_t code;
        const char *name;
    } SHORT[] = {{10, "LB"},   {11, "RB"},   {8, "L3"},   {9, "R3"},  {5, "BACK"},
                 {7, "START"}, {6, "GUIDE"}, {111, "RT"}, {109, "LT"}};
    // Inputs with a short name use it; all others fall back to the full SDL text.
    for (const auto &s : SHORT)
        if (s.code == code) return put(buffer, size, s.name);
    rur_pad_text(code, buffer, size);
}

void rur_binding_hint(const RurBinding *pair, char *buffer, size_t size)
{
    char key[64] = "", pad[128] = "";
    if (pair->key) rur_key_text(pair->key, key, sizeof key);
    // A chord is written from the short names of its buttons. For example, bits 4 and 9 give
    // "BACK+LB".
    if (pair->pad > RUR_PAD_CHORD_BASE && pair->pad - RUR_PAD_CHORD_BASE < (1 << RUR_PAD_BUTTONS)) {
        // A chord: each of its buttons by its short name.
        size_t used = 0;
        for (int b = 0; b < RUR_PAD_BUTTONS; b++) {
            if (!((pair->pad - RUR_PAD_CHORD_BASE) >> b & 1)) continue;
            char one[64];
            short_pad_text(b + 1, one, sizeof one);
            int w = snprintf(pad + used, sizeof pad - used, "%s%s", used ? "+" : "", one);
            if (w > 0) used = used + (size_t)w < sizeof pad ? used + (size_t)w : sizeof pad - 1;
        }
    } else if (pair->pad) {
        short_pad_text(pair->pad, pad, sizeof pad);
    }
    char t[256];
    if (key[0] && pad[0]) snprintf(t, sizeof t, "%s / %s", key, pad);
    else snprintf(t, sizeof t, "%s", key[0] ? key : pad[0] ? pad : "DISK");
    // Everything is uppercased, so SDL key and button names also appear in capitals.
    for (char *p = t; *p; p++) *p = (char)toupper((unsigned char)*p);
    put(buffer, size, t);
}

static bool guid_is(const RurInputSnapshot *s, int c, const char *guid)
{
    // A controller with a null GUID never matches a named device.
    return s->guid[c] && !strcmp(s->guid[c], guid);
}

void rur_input_assign(const RurBindings *b, const RurInputSnapshot *s, int32_t idx[2])
{
    idx[0] = idx[1] = -1;
    // The count is capped at RUR_MAX_PADS because taken and the snapshot arrays have that many
    // entries.
    int n = s->pad_count < RUR_MAX_PADS ? s->pad_count : RUR_MAX_PADS;
    if (n <= 0) return;
    bool taken[RUR_MAX_PADS] = {};
    auto take = [&](int p, const char *guid) {
        for (int c = 0; c < n; c++)
            if (!taken[c] && (!guid || guid_is(s, c, guid))) {
                taken[c] = true;
                idx[p] = c;
                return;
            }
    };
    // Named devices are claimed first, player 1 before player 2. Example: with two pads, if player
    // 2's GUID matches pad 0, player 2 gets 0 and a keyboard player 1 then gets pad 1.
    if (b->source[0] == 2 && b->device[0][0]) take(0, b->device[0]);
    if (b->source[1] == 2 && b->device[1][0]) take(1, b->device[1]);
    // A keyboard player 1 also takes the first free controller, so its pad bindings work too. A
    // keyboard player 2 gets no controller.
    if (b->source[0] == 1) take(0, nullptr);
    if (b->source[0] == 2 && idx[0] < 0) take(0, nullptr);
    if (b->source[1] == 2 && idx[1] < 0) take(1, nullptr);
}

static bool key_held(const RurInputSnapshot *s, int32_t key)
{
    // Key 0 and out-of-range codes are never held, which also keeps key_used indexing in bounds.
    return key >= 1 && key < s->key_count && s->keys && s->keys[key];
}

// Whether pad code is active on controller c at the given axis threshold.
static bool pad_active(const RurInputSnapshot *s, int c, int32_t code, int threshold)
{
    uint32_t held = s->buttons[c];
    // Button codes past 32 never read as active because held has only 32 bits.
    if (code >= 1 && code <= 99) return code - 1 < 32 && (held >> (code - 1) & 1);
    if (code >= RUR_PAD_AXIS_BASE && code < RUR_PAD_AXIS_BASE + 2 * RUR_PAD_AXES) {
        int v = s->axes[c][(code - RUR_PAD_AXIS_BASE) / 2];
        return (code - RUR_PAD_AXIS_BASE) % 2 ? v >= threshold : v <= -threshold;
    }
    // A chord is active when all its buttons are held; extra held buttons do not stop it.
    if (code > RUR_PAD_CHORD_BASE) {
        uint32_t mask = (uint32_t)(code - RUR_PAD_CHORD_BASE);
        return (held & mask) == mask;
    }
    return false;
}

static uint32_t pad_mask(int32_t code)
{
    // Returns the buttons a code occupies, so shortcuts can consume them. Axis codes and code 0
    // give no bits.
    if (code >= 1 && code <= 32) return 1u << (code - 1);
    if (code > RUR_PAD_CHORD_BASE) return (uint32_t)(code - RUR_PAD_CHORD_BASE);
    return 0;
}

void rur_input_eval(const RurBindings *b, const RurInputSnapshot *s, RurInputResult *out)
{
    memset(out, 0, sizeof *out);
    int n = s->pad_count < RUR_MAX_PADS ? s->pad_count : RUR_MAX_PADS;
    bool key_used[RUR_KEY_COUNT] = {};
    uint32_t used_buttons[RUR_MAX_PADS] = {};
    int32_t used_axis[RUR_MAX_PADS] = {};

    // Shortcuts are evaluated before the players, so the keys, buttons and axis they use are known
    // before any console button is read.
    for (int i = 0; i < RUR_SHORTCUTS; i++) {
        const RurBinding &sc = b->shortcuts[i];
        if (key_held(s, sc.key)) {
            out->shortcut[i] = 1;
            key_used[sc.key] = true;
        }
        // A shortcut's pad input is checked on every open controller, not only on the ones
        // assigned to players.
        for (int c = 0; c < n; c++) {
            if (!sc.pad || !pad_active(s, c, sc.pad, RUR_SHORTCUT_AXIS_LEVEL)) continue;
            out->shortcut[i] = 1;
            // Only one axis code per controller is recorded, and a later shortcut overwrites an
            // earlier one.
            if (sc.pad >= RUR_PAD_AXIS_BASE && sc.pad < RUR_PAD_CHORD_BASE) used_axis[c] = sc.pad;
            else used_buttons[c] |= pad_mask(sc.pad);
        }
    }

    rur_input_assign(b, s, out->player_pad);

    for (int p = 0; p < 2; p++) {
        // The deadzone is clamped to 5..95 percent and scaled to the axis range. For example, 30
        // gives 30*32767/100 = 9830.
        int dz = b->deadzone[p] < 5 ? 5 : b->deadzone[p] > 95 ? 95 : b->deadzone[p];
        int t = dz * 32767 / 100;
        bool keyboard = b->source[p] == 1;
        int c = out->player_pad[p];
        uint8_t byte = 0;
        for (int i = 0; i < RUR_BUTTONS; i++) {
            const RurBinding &bb = b->buttons[p][i];
            // A key a shortcut consumed does not also press a button. The pad input is tried only
            // when the key did not press it.
            bool on = keyboard && key_held(s, bb.key) && !key_used[bb.key];
            if (!on && c >= 0 && b->source[p] != 0 && bb.pad && pad_active(s, c, bb.pad, t)) {
                // Only the exact axis code a shortcut used is blocked; the other direction or
                // another axis still presses the button.
                if (bb.pad >= RUR_PAD_AXIS_BASE && bb.pad < RUR_PAD_CHORD_BASE) on = bb.pad != used_axis[c];
                else on = (used_buttons[c] & pad_mask(bb.pad)) == 0;
            }
            if (on) byte |= (uint8_t)(0x80 >> i);
        }
        // The first two axes always drive the d-pad bits as well, at the same threshold and
        // regardless of bindings or shortcuts.
        if (c >= 0 && b->source[p] != 0) {
            if (s->axes[c][1] <= -t) byte |= 0x08;
            if (s->axes[c][1] >= t) byte |= 0x04;
            if (s->axes[c][0] <= -t) byte |= 0x02;
            if (s->axes[c][0] >= t) byte |= 0x01;
        }
        // Opposite directions held together are both dropped, so Up+Down or Left+Right never reach
        // the game.
        if ((byte & 0x0C) == 0x0C) byte &= (uint8_t)~0x0C;
        if ((byte & 0x03) == 0x03) byte &= (uint8_t)~0x03;
        out->pad[p] = byte;
    }
}

// The open game controllers.
static SDL_GameController *s_pads[RUR_MAX_PADS];
// Each entry is 40 bytes, the same as RurBindings::device, so a stored GUID text compares whole.
static char s_guid[RUR_MAX_PADS][40];
static int s_pad_count;

void rur_input_close_pads(void)
{
    for (int i = 0; i < s_pad_count; i++)
        if (s_pads[i]) SDL_GameControllerClose(s_pads[i]);
    // After the reset, open_pads fills indexes again from 0.
    memset(s_pads, 0, sizeof s_pads);
    memset(s_guid, 0, sizeof s_guid);
    s_pad_count = 0;
}

void open_pads(void)
{
    rur_input_close_pads();
    int joysticks = SDL_NumJoysticks();
    // The count grows only on a successful open, so s_pads has no gaps. A controller's index can
    // differ from its joystick index.
    for (int j = 0; j < joysticks && s_pad_count < RUR_MAX_PADS; j++) {
        if (!SDL_IsGameController(j)) continue;
        SDL_GameController *gc = SDL_GameControllerOpen(j);
        if (!gc) continue;
        int k = s_pad_count++;
        s_pads[k] = gc;
        SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(j), s_guid[k], sizeof s_guid[k]);
        const char *name = SDL_GameControllerName(gc);
        printf("[rur input] controller %d: %s (%s)\n", k, name ? name : "", s_guid[k]);
        fflush(stdout);
    }
}

int rur_input_pad_count(void) { return s_pad_count; }

int32_t rur_input_pad_instance(int index)
{
    // Returns -1 for an index out of range or an empty slot.
    if (index < 0 || index >= s_pad_count || !s_pads[index]) return -1;
    return SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(s_pads[index]));
}

void read_frame(RurInputSnapshot *snap, uint8_t *keys_out, const int32_t *key_hold)
{
    // The snapshot is zeroed so that button bits can be ORed in below.
    memset(snap, 0, sizeof *snap);
    int count = 0;
    const uint8_t *state = SDL_GetKeyboardState(&count);
    for (int k = 0; k < RUR_KEY_COUNT; k++)
        keys_out[k] = (uint8_t)((state && k < count && state[k]) || (key_hold && key_hold[k] > 0));
    snap->keys = keys_out;
    snap->key_count = RUR_KEY_COUNT;
    snap->pad_count = s_pad_count;
    for (int c = 0; c < s_pad_count; c++) {
        // These pointers point into s_guid and stay valid only until the controllers are closed or
        // reopened.
        snap->guid[c] = s_guid[c];
        for (int b = 0; b < RUR_PAD_BUTTONS; b++)
            if (SDL_GameControllerGetButton(s_pads[c], (SDL_GameControllerButton)b)) snap->buttons[c] |= 1u << b;
        for (int a = 0; a < RUR_PAD_AXES; a++)
            snap->axes[c][a] = SDL_GameControllerGetAxis(s_pads[c], (SDL_GameControllerAxis)a);
    }
}
