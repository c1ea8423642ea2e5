// The 512-entry palette from the composite-signal model: flat levels of the
// grey and black hues, spot colours, and emphasis that only darkens.
#include <gtest/gtest.h>

#include "machine/ppu/ppu.h"

namespace {

struct palette_case {
    int index;
    uint32_t argb;
};

// Flat levels follow from the voltage table alone: x = (level - 0.518) / 1.444
// scaled to 0-255 (hue 0 at levels 1.094, 1.506, 1.962; hues 13-15 at or
// below the black level). The coloured entries follow the demodulation.
const palette_case spot_cases[] = {
    {0x00, 0xFF666666}, {0x10, 0xFFAEAEAE}, {0x20, 0xFFFFFFFF}, {0x30, 0xFFFFFFFF},  {0x0D, 0xFF000000},
    {0x0E, 0xFF000000}, {0x0F, 0xFF000000}, {0x1D, 0xFF000000}, {0x2D, 0xFF4E4E4E},  {0x16, 0xFFC63500},
    {0x21, 0xFF66A1FF}, {0x2A, 0xFF36F633}, {0x12, 0xFF572BFF}, {0x1E0, 0xFFA7A7A7}, {0x5C, 0xFF004B7B},
};

TEST(Palette, SpotValues)
{
    hw_palette_init();
    for (const palette_case &c : spot_cases)
        EXPECT_EQ(hw_palette_argb[c.index], c.argb) << "index " << std::hex << c.index;
}

TEST(Palette, OpaqueAndGreyHuesHaveNoChroma)
{
    hw_palette_init();
    for (int i = 0; i < 512; i++) {
        uint32_t c = hw_palette_argb[i];
        EXPECT_EQ(c >> 24, 0xFFu) << i;
        int hue = i & 15;
        if (i < 64 && (hue == 0 || hue >= 13)) {
            EXPECT_EQ((c >> 16) & 0xFF, c & 0xFF) << i;
            EXPECT_EQ((c >> 8) & 0xFF, c & 0xFF) << i;
        }
    }
}

TEST(Palette, FullEmphasisOnlyDarkens)
{
    // All three emphasis bits attenuate every sample: no channel may grow.
    hw_palette_init();
    for (int i = 0; i < 64; i++) {
        uint32_t plain = hw_palette_argb[i];
        uint32_t dark = hw_palette_argb[i | 0x1C0];
        for (int shift = 0; shift < 24; shift += 8) EXPECT_LE((dark >> shift) & 0xFF, (plain >> shift) & 0xFF) << i;
        if (plain != 0xFF000000u) { EXPECT_NE(dark, plain) << i; }
    }
}

}   // namespace
