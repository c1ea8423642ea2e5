// The settings menu (runtime_ui.h) drawn with Dear ImGui inside the caller's
// frame; see menu_render_imgui.cpp.
#pragma once
#include "frontend/runtime_ui.h"

// Draws the open menu over a darkened display and its toast, or only the
// toast when the menu is closed; nothing without a menu or a current
// Dear ImGui context.
void ostrel_runtime_ui_render_imgui(OstrelRuntimeUi *ui);
