/* launcher_views_consoles.cpp - what the PlayStation profile changes in
 * the views the frame lays out itself: its hotkeys panel sits in the
 * settings page's right column, under the audio card, and its host
 * shortcuts take a pad column only while player 1's gamepad is connected,
 * single buttons firing with Select held. */
#include "launcher_ui/consoles/launcher_views_consoles.h"

#include <SDL.h>

#include <cstring>

#include "imgui.h"
#include "launcher_ui/launcher_run_window.h"

static const char *T(const char *text) { return launcher_i18n_text(text); }

static ImVec4 col(const LauncherColor &c) { return ImVec4(c.r, c.g, c.b, c.a); }

static bool psx(const LauncherModel *m) { return m->profile && m->profile->id && !strcmp(m->profile->id, "psx"); }

static void muted(const LauncherTheme &th, const char *text)
{
    ImGui::PushStyleColor(ImGuiCol_Text, col(th.text_muted));
    ImGui::TextWrapped("%s", text);
    ImGui::PopStyleColor();
}

/* Whether player 1's gamepad is connected (by instance or GUID). */
static bool player1_pad_connected(const LauncherModel *m)
{
    int count = SDL_NumJoysticks();
    for (int i = 0; i < count; ++i) {
        if (!SDL_IsGameController(i)) continue;
        char guid[40];
        SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(i), guid, sizeof guid);
        if (SDL_JoystickGetDeviceInstanceID(i) == m->pad_index[0] ||
            (m->settings.GuidP1[0] && !strcmp(guid, m->settings.GuidP1)))
            return true;
    }
    return false;
}

bool launcher_ui_views_hotkeys_beside_audio(const LauncherModel *m) { return psx(m); }

bool launcher_ui_views_assist_pad_column(const LauncherModel *m)
{
    return !psx(m) || (m->settings.SourceP1 == 2 && player1_pad_connected(m));
}

bool launcher_ui_views_assist_select_held(const LauncherModel *m, int value)
{
    return psx(m) && value >= 1 && value <= 999;
}

void launcher_ui_views_assist_pad_notes(const LauncherModel *m, const LauncherTheme &th, int count, bool pad_column)
{
    if (!psx(m)) return;
    if (pad_column) {
        for (int i = 0; i < count; ++i)
            if (m->settings.ShortcutPads[i] >= 1 && m->settings.ShortcutPads[i] <= 999) {
                muted(th, T("Single-button shortcuts fire with Select held; capture two buttons together "
                            "for a chord without Select."));
                break;
            }
    } else {
        muted(th,
              T(m->settings.SourceP1 == 2 ? "Controller shortcuts hidden: Player 1's gamepad is not connected."
                                          : "Controller shortcuts hidden: set Player 1's input source to a gamepad."));
    }
}
