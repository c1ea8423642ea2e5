// Names of newer Dear ImGui releases that the front end and the launcher
// use, on top of the 1.90.1 the build compiles: the "Borders" spelling of
// the bordered-child flag, the navigation-cursor and text-link colour slots,
// a text link that opens a web address, the shell-open hook, an
// indeterminate progress bar, the always-visible navigation cursor switch
// and texture ids as integers. Each falls back to what 1.90.1 has.
#pragma once
#include <imgui.h>
#include <imgui_internal.h>
#include <SDL.h>
#include <cstdint>

#if IMGUI_VERSION_NUM < 19100
// 1.90 spells the flag without the plural.
constexpr ImGuiChildFlags ImGuiChildFlags_Borders = ImGuiChildFlags_Border;
// The navigation cursor was the navigation highlight.
constexpr ImGuiCol ImGuiCol_NavCursor = ImGuiCol_NavHighlight;
// No text-link slot: links take the hovered-button colour.
constexpr ImGuiCol ImGuiCol_TextLink = ImGuiCol_ButtonHovered;

// Opens a web address or a file with the desktop's handler; the hook a
// newer release keeps in its platform IO.
inline void imgui_shim_shell_open(const char *path)
{
    if (path && *path) SDL_OpenURL(path);
}

namespace ImGui {
// A clickable text in the link colour that opens url (label when null).
inline bool TextLinkOpenURL(const char *label, const char *url = nullptr)
{
    PushStyleColor(ImGuiCol_Text, GetStyleColorVec4(ImGuiCol_TextLink));
    TextUnformatted(label);
    PopStyleColor();
    bool clicked = IsItemClicked(ImGuiMouseButton_Left);
    if (IsItemHovered()) SetMouseCursor(ImGuiMouseCursor_Hand);
    if (clicked) imgui_shim_shell_open(url ? url : label);
    return clicked;
}
}   // namespace ImGui
#endif

// A progress bar; a negative fraction draws a block sweeping back and forth
// (the indeterminate bar of newer releases), driven by time.
inline void imgui_shim_progress_bar(float fraction, const ImVec2 &size, const char *overlay = nullptr)
{
    if (fraction >= 0) {
        ImGui::ProgressBar(fraction, size, overlay);
        return;
    }
    ImGui::ProgressBar(0.0f, size, "");
    ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    float w = b.x - a.x, block = w * 0.25f;
    float t = (float)ImGui::GetTime() * 0.8f;
    float phase = t - (float)(int)t;
    float x = a.x + (w - block) * (phase < 0.5f ? phase * 2 : 2 - phase * 2);
    ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(x, a.y), ImVec2(x + block, b.y),
                                              ImGui::GetColorU32(ImGuiCol_PlotHistogram),
                                              ImGui::GetStyle().FrameRounding);
    if (overlay && *overlay) {
        ImVec2 ts = ImGui::CalcTextSize(overlay);
        ImGui::GetWindowDrawList()->AddText(ImVec2(a.x + (w - ts.x) / 2, a.y + (b.y - a.y - ts.y) / 2),
                                            ImGui::GetColorU32(ImGuiCol_Text), overlay);
    }
}

// Keeps the navigation cursor shown even after mouse use (newer releases'
// ConfigNavCursorVisibleAlways); 1.90.1 hides it on mouse moves, so the
// caller asks for it again each frame.
inline void imgui_shim_nav_cursor_always(bool on)
{
    if (!on) return;
    ImGuiContext *g = ImGui::GetCurrentContext();
    if (g) g->NavDisableHighlight = false;
}

// Texture ids as integers (newer releases define ImTextureID as ImU64).
inline ImTextureID imgui_shim_texture_id(uint64_t id) { return (ImTextureID)(uintptr_t)id; }
inline uint64_t imgui_shim_texture_int(ImTextureID id) { return (uint64_t)(uintptr_t)id; }
