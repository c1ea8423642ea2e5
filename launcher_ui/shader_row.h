/* shader_row.h - the display card's "Shader" row: a combo of the presets
 * under "assets/shaders" beside the executable, Browse, Folder and Clear.
 *
 * The preset list is process-wide and rebuilt from the disk every time the
 * row is drawn, so presets dropped into the folder show without a restart.
 * The video panel draws the row for descriptors that offer a shader. */
#pragma once

#include <string>
#include <vector>

#include "ui_base/launcher_theme.h"
#include "launcher/launcher_types.h"

struct ShaderPresetEntry {
    std::string label; /* "Crt Crt Easymode" for crt/crt-easymode.glslp */
    std::string path;  /* full path */
};

/* The preset list, sorted by label. */
extern std::vector<ShaderPresetEntry> g_shader_presets;

/* The .glsl and .glslp files under root (recursively, nothing under a name
 * starting with '.' or '_'), labelled and sorted by label; the count. */
int launcher_ui_shader_presets_scan(const std::string &root, std::vector<ShaderPresetEntry> &out);
/* Rebuilds g_shader_presets from the preset root. */
void refresh_shader_presets(void);
/* Whether stored (as the settings keep it) names the preset's file. */
bool shader_path_matches(const std::string &preset_path, const char *stored);
/* The row; nothing for a null model or without offers_shader. */
void draw_shader_row(LauncherModel *model, const LauncherTheme &theme);
