/* launcher_keys.cpp - the window's key events on their way to Dear ImGui:
 * a held key ends where the modifiers it went down with change. */
#include "launcher_ui/launcher_keys.h"

#include "imgui_impl_sdl2.h"

namespace {

/* A key held since its press, as Dear ImGui was told of it. */
struct HeldKey {
    SDL_Keysym keysym; /* sym 0: a free slot */
    Uint32 window;
    bool ended; /* Dear ImGui was told it was let go */
};

/* Keys held at once, beyond which a key is handed on as it comes. */
constexpr int kHeldKeys = 8;
HeldKey s_held[kHeldKeys];

/* The modifiers that change what a key does. */
constexpr Uint16 kChordMods = KMOD_CTRL | KMOD_SHIFT | KMOD_ALT | KMOD_GUI;

bool is_modifier(SDL_Keycode sym)
{
    switch (sym) {
    case SDLK_LCTRL:
    case SDLK_RCTRL:
    case SDLK_LSHIFT:
    case SDLK_RSHIFT:
    case SDLK_LALT:
    case SDLK_RALT:
    case SDLK_LGUI:
    case SDLK_RGUI: return true;
    default: return false;
    }
}

HeldKey *held_of(SDL_Keycode sym)
{
    for (HeldKey &h : s_held)
        if (h.keysym.sym == sym) return &h;
    return nullptr;
}

}   // namespace

void launcher_ui_keys_feed(const SDL_Event *ev)
{
    if (ev->type != SDL_KEYDOWN && ev->type != SDL_KEYUP) {
        ImGui_ImplSDL2_ProcessEvent(ev);
        return;
    }
    Uint16 mods = ev->key.keysym.mod & kChordMods;
    for (HeldKey &h : s_held) {
        if (!h.keysym.sym || h.ended || (h.keysym.mod & kChordMods) == mods) continue;
        SDL_Event up;
        SDL_zero(up);
        up.type = SDL_KEYUP;
        up.key.windowID = h.window;
        up.key.state = SDL_RELEASED;
        up.key.keysym = h.keysym;
        ImGui_ImplSDL2_ProcessEvent(&up);
        h.ended = true;
    }
    HeldKey *self = held_of(ev->key.keysym.sym);
    if (ev->type == SDL_KEYUP) {
        if (self) *self = HeldKey{};
    } else if (ev->key.repeat) {
        if (self && self->ended) return; /* the desktop's repeat of a key that ended */
    } else if (!is_modifier(ev->key.keysym.sym)) {
        if (!self) self = held_of(0);
        if (self) *self = HeldKey{ev->key.keysym, ev->key.windowID, false};
    }
    ImGui_ImplSDL2_ProcessEvent(ev);
}

void launcher_ui_keys_reset(void)
{
    for (HeldKey &h : s_held) h = HeldKey{};
}
