// Input bindings: the vocabulary of console buttons and window shortcuts,
// the numeric key and pad codes with their text forms (config.ini stores the
// texts), the defaults, the short hints shown in toasts, the open game
// controllers, their assignment to players and the evaluation of one input
// snapshot into two controller bytes and the seven shortcut flags.
#pragma once
#include <cstdint>
#include <cstddef>

enum {
    RUR_BUTTONS = 8,
    RUR_SHORTCUTS = 7,
    RUR_MAX_PADS = 8,
    RUR_KEY_COUNT = 512,
    RUR_PAD_BUTTONS = 21,
    RUR_PAD_AXES = 6
};

// Shortcut indexes, in the order of the shortcut table.
enum {
    RUR_SC_DISK,
    RUR_SC_MENU,
    RUR_SC_FAST_FORWARD,
    RUR_SC_SCREENSHOT,
    RUR_SC_FULLSCREEN,
    RUR_SC_STATE_MENU,
    RUR_SC_REWIND
};

// Pad codes: 0 none; 1..99 button + 1; 100 + 2 x axis + (1 for "+"); 1000 + button mask.
enum { RUR_PAD_AXIS_BASE = 100, RUR_PAD_CHORD_BASE = 1000 };

// The travel (of 32767) from which a stick or trigger bound to a shortcut
// holds it: short of it, an axis moves nothing while the game stands still
// behind a menu.
enum { RUR_SHORTCUT_AXIS_LEVEL = 16384 };

struct RurBinding {
    int32_t key;   // SDL scancode, 0 none
    int32_t pad;   // pad code
};

struct RurBindings {
    int32_t source[2];                    // 0 none, 1 keyboard, 2 gamepad
    char device[2][40];                   // controller GUID text per player
    int32_t deadzone[2];                  // percent
    RurBinding buttons[2][RUR_BUTTONS];   // A, B, Select, Start, Up, Down, Left, Right
    RurBinding shortcuts[RUR_SHORTCUTS];
};

struct RurInputSnapshot {
    const uint8_t *keys;   // RUR_KEY_COUNT entries, 1 = held
    int32_t key_count;
    int32_t pad_count;
    uint32_t buttons[RUR_MAX_PADS];   // bit n = button n
    int16_t axes[RUR_MAX_PADS][RUR_PAD_AXES];
    const char *guid[RUR_MAX_PADS];
};

struct RurInputResult {
    uint8_t pad[2];
    uint8_t shortcut[RUR_SHORTCUTS];
    int32_t player_pad[2];   // controller index per player, -1 none
};

const char *rur_button_key(int i);
const char *rur_button_label(int i);
const char *rur_shortcut_key(int i);
const char *rur_shortcut_label(int i);

void rur_bindings_default(RurBindings *b);

void rur_key_text(int32_t code, char *buffer, size_t size);
int rur_key_parse(const char *text, int32_t *code);
void rur_pad_text(int32_t code, char *buffer, size_t size);
int rur_pad_parse(const char *text, int32_t *code);
void rur_binding_hint(const RurBinding *pair, char *buffer, size_t size);

void rur_input_assign(const RurBindings *b, const RurInputSnapshot *s, int32_t indexes[2]);
void rur_input_eval(const RurBindings *b, const RurInputSnapshot *s, RurInputResult *out);

// The open game controllers (SDL must have its game-controller subsystem).
// open_pads closes them all and opens, in joystick order, up to eight.
void open_pads(void);
void rur_input_close_pads(void);
int rur_input_pad_count(void);
int32_t rur_input_pad_instance(int index);   // SDL joystick instance id, -1 none
// Fills a snapshot from SDL's keyboard state (plus keys whose hold counter
// in key_hold, RUR_KEY_COUNT entries or null, is positive) and the open
// controllers. keys_out holds RUR_KEY_COUNT bytes and must outlive the use.
void read_frame(RurInputSnapshot *snap, uint8_t *keys_out, const int32_t *key_hold);
