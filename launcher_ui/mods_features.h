/* mods_features.h - the Features tab of the mods page: every listed feature
 * grouped and sorted with its switch, "Disable all", and the selected
 * feature's origin, camera note, files, validation messages and options.
 * The option widgets also serve the package-level options of the Installed
 * packages tab (launcher_ui/mods_page.cpp). */
#pragma once

#include <cstddef>

#include <functional>
#include <string>

#include "ui_base/launcher_theme.h"
#include "launcher/launcher_types.h"
#include "mods/mod_provider.h"

/* The choice labels of an option: choice i into out, 1 when there is one. */
typedef std::function<int(int index, OstrelLauncherCModChoice *out)> ModChoiceGetter;

void draw_mod_features(LauncherModel *model, const LauncherTheme &theme);
/* Text in a colour, wrapped at the right edge of the panel it is drawn in. */
void mod_wrapped_text(const LauncherColor &color, const char *fmt, ...);
/* Puts the next item, width wide, on the line of the last item (spacing
 * after it; < 0: the style's) when it fits there whole, and says so; else
 * the item starts the next line. */
bool mod_same_line_if_room(float width, float spacing = -1);
/* The width of a button with this label. */
float mod_button_width(const char *label);
/* The text from text to end with each of its lines longer than width (in
 * the current font) broken at a word, or within a word longer than that. */
std::string mod_wrap_lines(const char *text, const char *end, float width);
/* A button whose label, where the button would run past the panel's right
 * edge, is broken into lines that fit it; its id comes from the label's
 * "###" key or else the whole label, whether broken or not. True when
 * pressed. */
bool mod_fitted_button(const char *label);
/* One option edited by its type into value (128 bytes, filled with the
 * option's value first); true when the player changed it. Read-only
 * options are drawn disabled and never report a change. */
bool launcher_ui_draw_mod_option_widget(const OstrelLauncherCModOption *option, char *value, size_t capacity,
                                        const ModChoiceGetter &choices);
bool draw_mod_text_option(const OstrelLauncherCModOption *option, char *value, size_t capacity);
bool draw_mod_integer_option(const OstrelLauncherCModOption *option, char *value, size_t capacity);
void draw_mod_feature_option(LauncherModel *model, const OstrelLauncherCModFeature *feature,
                             const OstrelLauncherCModOption *option);
void draw_mod_feature_diagnostics(const OstrelLauncherCModProvider *provider, const LauncherTheme &theme,
                                  const OstrelLauncherCModFeature *feature);
/* Asks, one picker after another, for the feature's required files that
 * have no path yet, from resource first_index on. */
void prompt_missing_mod_resources(LauncherModel *model, const char *package_id, const char *feature_id,
                                  int first_index);
void pick_mod_feature_resource(LauncherModel *model, const char *package_id, const char *feature_id,
                               const OstrelLauncherCModResource *resource,
                               std::function<void(const char *path, bool accepted)> done);
