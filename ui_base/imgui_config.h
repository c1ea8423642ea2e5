// The project's build configuration of Dear ImGui, included by ImGui itself
// (IMGUI_USER_CONFIG): 32-bit character codes, so that emoji and other
// characters beyond the basic plane reach the font atlas, FreeType
// rasterising, and no ini file or obsolete functions.
#pragma once
#define IMGUI_USE_WCHAR32
#define IMGUI_ENABLE_FREETYPE
#define IMGUI_DISABLE_OBSOLETE_FUNCTIONS
