/* imgui_item_hook.h - a look at every widget Dear ImGui lays out. The
 * toolkit calls its item hooks (compiled in by imgui_config.h) for each
 * widget, after its keyboard and gamepad navigation has scored it, while
 * the context's TestEngineHookItems is set; the one function given here is
 * then called with the widget's id and its navigation rectangle (absolute),
 * the window being the context's current one. */
#pragma once

#include "imgui.h"

struct ImGuiLastItemData;
struct ImRect;

typedef void (*UiItemHook)(ImGuiContext *ctx, ImGuiID id, const ImRect &nav_rect, const ImGuiLastItemData *item);

/* The function the hooks call (null: none). A context calls it only while
 * its TestEngineHookItems is set. */
void ui_item_hook_set(UiItemHook hook);
