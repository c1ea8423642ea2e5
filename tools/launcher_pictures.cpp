// Draws the launcher's pictures at build time as 32-bit TGA files with
// alpha: the brand marks, the controller picture, the window icon and the
// Transfer Pak card's pictures.
// Usage: launcher_pictures OUTPUT_FOLDER
#include "base/std_streams.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Picture {
    int w, h;
    std::vector<uint8_t> rgba;
    Picture(int width, int height) : w(width), h(height), rgba((size_t)width * height * 4, 0) {}

    void blend(int x, int y, uint32_t rgb, float cover)
    {
        if (x < 0 || y < 0 || x >= w || y >= h || cover <= 0) return;
        if (cover > 1) cover = 1;
        uint8_t *p = &rgba[((size_t)y * w + x) * 4];
        float a = p[3] / 255.0f, out = cover + a * (1 - cover);
        const float src[3] = {float((rgb >> 16) & 255), float((rgb >> 8) & 255), float(rgb & 255)};
        for (int c = 0; c < 3; c++)
            p[c] = (uint8_t)std::lround(out > 0 ? (src[c] * cover + p[c] * a * (1 - cover)) / out : 0);
        p[3] = (uint8_t)std::lround(out * 255);
    }

    // A rounded rectangle with soft edges (4 x 4 samples per pixel).
    void rounded(float x0, float y0, float x1, float y1, float r, uint32_t rgb)
    {
        for (int y = (int)y0; y <= (int)y1; y++)
            for (int x = (int)x0; x <= (int)x1; x++) {
                int inside = 0;
                for (int sy = 0; sy < 4; sy++)
                    for (int sx = 0; sx < 4; sx++) {
                        float px = x + (sx + 0.5f) / 4, py = y + (sy + 0.5f) / 4;
                        float cx = std::fmax(x0 + r, std::fmin(px, x1 - r));
                        float cy = std::fmax(y0 + r, std::fmin(py, y1 - r));
                        inside += px >= x0 && px <= x1 && py >= y0 && py <= y1 &&
                                  (px - cx) * (px - cx) + (py - cy) * (py - cy) <= r * r;
                    }
                blend(x, y, rgb, inside / 16.0f);
            }
    }

    void disc(float cx, float cy, float r, uint32_t rgb) { rounded(cx - r, cy - r, cx + r, cy + r, r, rgb); }

    // Top row first in memory; the file is written bottom-up as TGA wants.
    bool save(const std::string &path) const
    {
        FILE *f = fopen(path.c_str(), "wb");
        if (!f) return false;
        uint8_t header[18] = {
            0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, (uint8_t)w, (uint8_t)(w >> 8), (uint8_t)h, (uint8_t)(h >> 8), 32, 8};
        bool ok = fwrite(header, 1, 18, f) == 18;
        for (int y = h - 1; y >= 0 && ok; y--)
            for (int x = 0; x < w && ok; x++) {
                const uint8_t *p = &rgba[((size_t)y * w + x) * 4];
                uint8_t bgra[4] = {p[2], p[1], p[0], p[3]};
                ok = fwrite(bgra, 1, 4, f) == 4;
            }
        return fclose(f) == 0 && ok;
    }
};

// The controller: a light body, a dark face plate, the cross, Select and
// Start, and the two red buttons.
Picture pad(int w)
{
    float s = w / 320.0f;
    Picture p(w, (int)(140 * s));
    p.rounded(0, 0, 319 * s, 139 * s, 14 * s, 0xC9C9CF);
    p.rounded(12 * s, 34 * s, 307 * s, 127 * s, 8 * s, 0x26262B);
    p.rounded(36 * s, 72 * s, 96 * s, 90 * s, 3 * s, 0x101012);
    p.rounded(57 * s, 51 * s, 75 * s, 111 * s, 3 * s, 0x101012);
    p.rounded(122 * s, 84 * s, 148 * s, 92 * s, 4 * s, 0x6E6E78);
    p.rounded(160 * s, 84 * s, 186 * s, 92 * s, 4 * s, 0x6E6E78);
    p.disc(228 * s, 92 * s, 15 * s, 0xD8302A);
    p.disc(272 * s, 92 * s, 15 * s, 0xD8302A);
    return p;
}

// The brand mark and the icon: a rounded tile with a cartridge slot and
// the accent bar.
Picture mark(int w, uint32_t tile)
{
    float s = w / 64.0f;
    Picture p(w, w);
    p.rounded(2 * s, 2 * s, 61 * s, 61 * s, 12 * s, tile);
    p.rounded(12 * s, 14 * s, 51 * s, 40 * s, 4 * s, 0xECEEF6);
    p.rounded(18 * s, 20 * s, 45 * s, 34 * s, 2 * s, 0x26262B);
    p.rounded(12 * s, 46 * s, 51 * s, 52 * s, 3 * s, 0xE53227);
    return p;
}

// The NES profile's brand mark, wider than tall: the console seen from the
// front, a light body with the dark lid band and cartridge slot, the two
// controller ports and the red power lamp.
Picture console_mark(int w)
{
    float s = w / 208.0f;
    Picture p(w, (int)(64 * s));
    p.rounded(2 * s, 4 * s, 205 * s, 61 * s, 8 * s, 0xC9C9CF);
    p.rounded(2 * s, 4 * s, 205 * s, 24 * s, 8 * s, 0x8E8E96);
    p.rounded(40 * s, 9 * s, 168 * s, 19 * s, 3 * s, 0x26262B);
    p.rounded(10 * s, 30 * s, 197 * s, 33 * s, 1.5f * s, 0x26262B);
    p.rounded(14 * s, 42 * s, 36 * s, 53 * s, 2 * s, 0x26262B);
    p.rounded(42 * s, 42 * s, 64 * s, 53 * s, 2 * s, 0x26262B);
    p.rounded(150 * s, 44 * s, 166 * s, 51 * s, 2 * s, 0x6E6E78);
    p.rounded(172 * s, 44 * s, 188 * s, 51 * s, 2 * s, 0x6E6E78);
    p.disc(82 * s, 47.5f * s, 3.5f * s, 0xE53227);
    return p;
}

// The empty Transfer Pak: a grey body with the cartridge slot on top and
// the plug of the controller below.
Picture transfer_pak(int w)
{
    float s = w / 88.0f;
    Picture p(w, (int)(112 * s));
    p.rounded(8 * s, 96 * s, 80 * s, 111 * s, 3 * s, 0x4A4A52);
    p.rounded(2 * s, 18 * s, 85 * s, 100 * s, 9 * s, 0xB4B4BC);
    p.rounded(10 * s, 2 * s, 77 * s, 30 * s, 5 * s, 0x8E8E96);
    p.rounded(16 * s, 8 * s, 71 * s, 22 * s, 2 * s, 0x26262B);
    p.rounded(14 * s, 44 * s, 73 * s, 88 * s, 5 * s, 0x9A9AA2);
    return p;
}

// A handheld cartridge with its label in the given colour (grey: none).
Picture cartridge(int w, uint32_t label)
{
    float s = w / 28.0f;
    Picture p(w, w);
    p.rounded(4 * s, 1 * s, 24 * s, 27 * s, 2.5f * s, 0x5A5A62);
    p.rounded(6 * s, 4 * s, 22 * s, 16 * s, 1.5f * s, label);
    p.rounded(8 * s, 21 * s, 20 * s, 24 * s, 1 * s, 0x34343A);
    return p;
}

}   // namespace

int main(int argc, char **argv)
{
    if (!std_streams_open()) return 2;
    if (argc != 2) {
        fprintf(stderr, "usage: launcher_pictures OUTPUT_FOLDER\n");
        return 2;
    }
    std::string dir = argv[1];
    // The NES profile asks for pad_nes.tga; pad.tga is the picture of the
    // profiles without one of their own.
    Picture controller = pad(320);
    // brand_nes.tga is the NES profile's brand; brand_mark.tga stands for
    // the profiles that name none.
    bool ok = controller.save(dir + "/pad_nes.tga") && controller.save(dir + "/pad.tga") &&
              mark(64, 0x16181B).save(dir + "/brand_mark.tga") && console_mark(208).save(dir + "/brand_nes.tga") &&
              mark(128, 0x16181B).save(dir + "/icon.tga");
    // The Transfer Pak card's pictures: the pak and the cartridge icons by
    // cartridge type (none, then the four label colours).
    ok = ok && transfer_pak(176).save(dir + "/tpak_empty.tga");
    const struct {
        const char *name;
        uint32_t label;
    } carts[] = {{"cart_empty", 0x8E8E96},
                 {"cart_red", 0xD8302A},
                 {"cart_blue", 0x2F63D8},
                 {"cart_yellow", 0xE8C12E},
                 {"cart_green", 0x3FAE4A}};
    for (const auto &c : carts) ok = ok && cartridge(56, c.label).save(dir + "/" + c.name + ".tga");
    if (!ok) fprintf(stderr, "launcher_pictures: cannot write into %s\n", dir.c_str());
    return ok ? 0 : 1;
}
