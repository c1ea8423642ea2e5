/* font_atlas.h - building a Dear ImGui font atlas that always builds: the
 * launcher's and the game menu's fonts come from files beside the program,
 * and a file that opens but is no font (cut short, zeros, random bytes)
 * would leave an atlas without fonts and every frame drawing from none.
 * Also the characters both interfaces give their text font. */
#pragma once

#include <imgui.h>

/* Builds `atlas` with `build` (null: the atlas's own Build), which is given
 * the atlas, the font to draw with and the size in pixels and returns
 * non-zero when the atlas was built. When it cannot be built, one line on
 * standard error says so, the atlas is cleared and holds Dear ImGui's
 * built-in font alone (configured as `fallback`, null for its defaults),
 * and that is built the same way. The font to draw with: `font` (the atlas's
 * first when null) or the built-in one; null only when even that fails. */
ImFont *launcher_font_atlas_build(ImFontAtlas *atlas, ImFont *font, const ImFontConfig *fallback,
                                  int (*build)(ImFontAtlas *atlas, ImFont *font, float size));

/* The one line on standard error saying the fonts cannot be built and the
 * built-in font stands in (also for a font file that opens empty). */
void launcher_font_atlas_report_damaged(void);

/* The characters of the interfaces' text font, a list of ranges for
 * Dear ImGui: what a keyboard types (Basic Latin, Latin-1 Supplement and
 * Latin Extended-A, the euro sign) and the dashes, quotes and ellipsis of
 * general punctuation. */
extern const ImWchar launcher_font_atlas_text_ranges[];
