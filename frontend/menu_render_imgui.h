// The settings menu (runtime_ui.h) drawn with Dear ImGui inside the caller's
// frame; see menu_render_imgui.cpp.
#pragma once
#include "frontend/runtime_ui.h"

struct ImFont;

// Draws the open menu over a darkened display and its toast, or only the
// toast when the menu is closed; nothing without a menu or a current
// Dear ImGui context.
void ostrel_runtime_ui_render_imgui(OstrelRuntimeUi *ui);

// 1 while the page waits on the pointer: a section it crossed on its way
// toward the page switches only once it rests there, so the overlay keeps
// being drawn meanwhile.
int ostrel_runtime_ui_imgui_waiting(void);

// The font the menu and its panels use on a display whose smaller side is
// m: the largest loaded font no taller than m / 18, else the smallest one
// (null without a current Dear ImGui context).
ImFont *ostrel_runtime_ui_imgui_font(float m);
