// The 512-entry ARGB palette, synthesised from a model of the NTSC composite
// signal: each colour index becomes twelve samples of a square wave between
// two voltage levels, emphasis attenuates some of them, and the samples are
// demodulated into luma and chroma and converted to RGB. Built once at the
// machine's first power-on; serves NTSC and PAL timing alike.
#include "machine/ppu/ppu.h"
#include <cmath>

uint32_t hw_palette_argb[512];

static const double level_low[4] = {0.350, 0.518, 0.962, 1.550};
static const double level_high[4] = {1.094, 1.506, 1.962, 1.962};

static uint32_t palette_channel(double c)
{
    if (c <= 0) return 0;
    if (c >= 1) return 255;
    return (uint32_t)(c * 255 + 0.5);
}

void hw_palette_init()
{
    const double pi = 3.14159265358979323846;
    for (int i = 0; i < 512; i++) {
        int hue = i & 15;
        int level = (hue == 14 || hue == 15) ? 1 : (i >> 4) & 3;
        double lo = hue == 0 ? level_high[level] : level_low[level];
        double hi = hue >= 13 ? level_low[level] : level_high[level];
        double y = 0, u = 0, v = 0;
        for (int k = 0; k < 12; k++) {
            double s = (hue + k) % 12 < 6 ? hi : lo;
            if (((i & 0x40) && k % 12 < 6) || ((i & 0x80) && (4 + k) % 12 < 6) || ((i & 0x100) && (8 + k) % 12 < 6))
                s = s * 0.746;
            double x = (s - 0.518) / 1.444;
            double angle = (30.0 * k - 15.0) * pi / 180.0;
            y += x;
            u += x * std::cos(angle);
            v += x * -std::sin(angle);
        }
        y = y / 12;
        u = u * (1.0 / 6);
        v = v * (1.0 / 6);
        double r = y + 1.14 * v;
        double g = y - 0.395 * u - 0.581 * v;
        double b = y + 2.032 * u;
        hw_palette_argb[i] = 0xFF000000u | palette_channel(r) << 16 | palette_channel(g) << 8 | palette_channel(b);
    }
}
