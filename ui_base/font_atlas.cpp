/* font_atlas.cpp - a font atlas that falls back to Dear ImGui's built-in
 * font when the fonts given cannot be built, and the characters of the
 * interfaces' text font (see font_atlas.h). */
#include "ui_base/font_atlas.h"

#include <imgui.h>

#include <cstdio>

const ImWchar launcher_font_atlas_text_ranges[] = {0x0020, 0x017F, 0x2010, 0x2027, 0x20AC, 0x20AC, 0};

void launcher_font_atlas_report_damaged(void)
{
    fprintf(stderr, "[fonts] the fonts in assets/fonts cannot be built (a damaged file?); the built-in font "
                    "stands in\n");
}

static bool build_atlas(ImFontAtlas *atlas, ImFont *font, float size,
                        int (*build)(ImFontAtlas *atlas, ImFont *font, float size))
{
    return build ? build(atlas, font, size) != 0 : atlas->Build();
}

ImFont *launcher_font_atlas_build(ImFontAtlas *atlas, ImFont *font, const ImFontConfig *fallback,
                                  int (*build)(ImFontAtlas *atlas, ImFont *font, float size))
{
    float size = fallback ? fallback->SizePixels : 0.0f;
    if (build_atlas(atlas, font, size, build)) return font ? font : atlas->Fonts.empty() ? nullptr : atlas->Fonts[0];
    launcher_font_atlas_report_damaged();
    atlas->Clear();
    ImFontConfig config = fallback ? *fallback : ImFontConfig();
    if (!fallback) {
        config.OversampleH = config.OversampleV = 1;   // as AddFontDefault() has it
        config.PixelSnapH = true;
    }
    config.MergeMode = false;
    ImFont *builtin = atlas->AddFontDefault(&config);
    return build_atlas(atlas, builtin, size, build) ? builtin : nullptr;
}
