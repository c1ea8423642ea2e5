// Dear ImGui without a window or renderer, for tests that draw launcher
// pages in process: a context with the built-in font atlas built, and
// input given as events, each followed by a frame drawn by the caller's
// frame function. Header only.
#pragma once

#include <functional>

#include "imgui.h"

// A new current context of the given display size, no ini file.
inline ImGuiContext *imgui_headless_context(ImVec2 display)
{
    ImGuiContext *ctx = ImGui::CreateContext();
    ImGuiIO &io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = display;
    unsigned char *px;
    int w, h;
    io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
    return ctx;
}

// A left click at `at`: the move, the press and the release, a frame each.
inline void imgui_click(ImVec2 at, const std::function<void()> &frame)
{
    ImGuiIO &io = ImGui::GetIO();
    io.AddMousePosEvent(at.x, at.y);
    frame();
    io.AddMouseButtonEvent(0, true);
    frame();
    io.AddMouseButtonEvent(0, false);
    frame();
}

// A key pressed and released, with Ctrl held when `ctrl`, a frame each.
inline void imgui_key(ImGuiKey k, const std::function<void()> &frame, bool ctrl = false)
{
    ImGuiIO &io = ImGui::GetIO();
    if (ctrl) io.AddKeyEvent(ImGuiMod_Ctrl, true);
    io.AddKeyEvent(k, true);
    frame();
    io.AddKeyEvent(k, false);
    if (ctrl) io.AddKeyEvent(ImGuiMod_Ctrl, false);
    frame();
}
