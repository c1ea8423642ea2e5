/* imgui_item_hook.cpp - Dear ImGui's item hooks, passed to the one function
 * set here; the toolkit's other hooks (labels, log) do nothing. */
#include "ui_base/imgui_item_hook.h"

#include "imgui_internal.h"

static UiItemHook s_hook;

void ui_item_hook_set(UiItemHook hook) { s_hook = hook; }

void ImGuiTestEngineHook_ItemAdd(ImGuiContext *ctx, ImGuiID id, const ImRect &bb, const ImGuiLastItemData *item)
{
    if (s_hook) s_hook(ctx, id, bb, item);
}

void ImGuiTestEngineHook_ItemInfo(ImGuiContext *, ImGuiID, const char *, ImGuiItemStatusFlags) {}

void ImGuiTestEngineHook_Log(ImGuiContext *, const char *, ...) {}

const char *ImGuiTestEngine_FindItemDebugLabel(ImGuiContext *, ImGuiID) { return nullptr; }
