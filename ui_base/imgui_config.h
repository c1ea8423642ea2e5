// The project's build configuration of Dear ImGui, included by ImGui itself
// (IMGUI_USER_CONFIG): 32-bit character codes, so that emoji and other
// characters beyond the basic plane reach the font atlas, FreeType
// rasterising, and no ini file or obsolete functions. The toolkit's item
// hooks are compiled in (ui_base/imgui_item_hook.h): they stay silent in
// every interface context that does not ask for them.
#pragma once
#define IMGUI_USE_WCHAR32
#define IMGUI_ENABLE_FREETYPE
#define IMGUI_DISABLE_OBSOLETE_FUNCTIONS
#define IMGUI_ENABLE_TEST_ENGINE
