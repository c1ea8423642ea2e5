// HD pack module: the capture hooks against the real PPU rendering a frame,
// the save-state records and their refusals, the hires.txt loader with its
// messages, and the CHR/PNG converter's decoding. Test images are written
// by Python's zlib, an encoder independent of the program's.
#include "machine/boards/cart.h"
#include "machine/hw.h"
#include "machine/ppu/ppu.h"
#include "machine/state/state.h"
#include "machine/state/state_hash.h"
#include "machine/state/state_hooks.h"
#include "mods/hdpack.h"
#include "mods/hdpack_record.h"
#include "tests/machine_fixture.h"
#include "tests/scratch_files.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------- PNG files through Python's zlib

// mkpng.py OUT W H RAW [DECLARED_W DECLARED_H]: RGBA bytes to an RGBA PNG
// (zlib level 9, filter 0); the optional pair is written into IHDR instead.
const char *PY_ENCODER = R"PY(
import sys, zlib, struct
out, w, h, raw = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), open(sys.argv[4], 'rb').read()
dw, dh = (int(sys.argv[5]), int(sys.argv[6])) if len(sys.argv) > 6 else (w, h)
lines = b''.join(b'\x00' + raw[y * 4 * w:(y + 1) * 4 * w] for y in range(h))
def chunk(t, b): return struct.pack('>I', len(b)) + t + b + struct.pack('>I', zlib.crc32(t + b) & 0xffffffff)
open(out, 'wb').write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', dw, dh, 8, 6, 0, 0, 0))
                      + chunk(b'IDAT', zlib.compress(lines, 9)) + chunk(b'IEND', b''))
)PY";

// Writes the text to a scratch file named from the "hdpack_" prefix and the given name, and
// returns that path whether or not the file could be opened.
std::string script(const char *name, const char *text)
{
    std::string path = scratch_path("hdpack_", name);
    FILE *f = fopen(path.c_str(), "w");
    if (f) {
        fputs(text, f);
        fclose(f);
    }
    return path;
}

// Writes an RGBA image (0xAARRGGBB words) as a PNG through Python.
void write_png(const std::string &path, int w, int h, const std::vector<uint32_t> &argb, int declared_w = 0,
               int declared_h = 0)
{
    // Static, so the encoder script is written on the first call and every later call in the
    // process reuses that file.
    static std::string encoder = script("enc.py", PY_ENCODER);
    std::string raw_path = path + ".raw", raw;
    // Each 0xAARRGGBB word becomes four bytes in the order red, green, blue, alpha, which is the
    // RGBA row layout the script reads. For example, 0x80FF4020 gives FF 40 20 80.
    for (uint32_t p : argb) raw += {(char)(p >> 16), (char)(p >> 8), (char)p, (char)(p >> 24)};
    scratch_write(raw_path, raw);
    // The command is "python3 script OUT W H RAW". The declared pair is appended only when
    // declared_w is nonzero, and the IHDR then states that size while the pixel data stays W by H.
    std::string cmd =
        "/usr/bin/python3 " + encoder + " " + path + " " + std::to_string(w) + " " + std::to_string(h) + " " + raw_path;
    if (declared_w) cmd += " " + std::to_string(declared_w) + " " + std::to_string(declared_h);
    // The script must exit with status 0. Only after that is the raw input file removed.
    ASSERT_EQ(system(cmd.c_str()), 0);
    remove(raw_path.c_str());
}

// A pattern image: pixel (x, y) = opaque colour with red x, green y, blue 7.
std::vector<uint32_t> pattern(int w, int h)
{
    // One word per pixel, row-major, with w times h entries.
    std::vector<uint32_t> px((size_t)w * h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) px[(size_t)y * w + x] = 0xFF000000u | x << 16 | y << 8 | 7;
    return px;
}

// ---------------------------------------------------------------- capture on the PPU

uint8_t chr[8192];

// Builds a PPU on a pseudo-random CHR-RAM bank with known nametables and palettes, all rendering
// enabled and HD capture recording. Case loops call SetUp again so that every case starts from
// this same picture.
class HdCapture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fixed seed for the xorshift generator, so each run fills CHR with the same bytes.
        uint32_t x = 0x2545F491;
        for (uint8_t &b : chr) {
            // The xorshift32 steps (13, 17, 5). They make tiles that differ from one another, so a
            // wrong tile fetch shows up as different pattern data.
            x ^= x << 13, x ^= x >> 17, x ^= x << 5;
            b = (uint8_t)x;
        }
        // Clears the machine records and maps the array as eight writable 1 KB CHR pages with
        // horizontal mirroring.
        fixture_ppu_power_on(chr, sizeof chr);
        // Nametable byte = nametable column (0-63), attributes varied.
        for (int page = 0; page < 4; page++)
            for (int i = 0; i < 1024; i++)
                ppu.CIRAM[page * 1024 + i] = i < 960 ? (uint8_t)((page & 1) * 32 + (i & 31)) : (uint8_t)(i * 57);
        // All OAM bytes at 0xFF put every sprite's Y at 255, below the 240 visible lines. No
        // sprite appears unless a test places one.
        memset(ppu.OAM, 0xFF, sizeof ppu.OAM);
        // Because 11 is odd, (i × 11 + 3) mod 64 gives 32 different colours. A pixel drawn through
        // the wrong palette entry therefore shows a different value.
        for (int i = 0; i < 32; i++) ppu.palette[i] = (uint8_t)((i * 11 + 3) & 0x3F);
        // Background and sprites are both shown and evaluated, including in the leftmost 8
        // columns.
        ppu.show_bg = ppu.show_spr = ppu.instant_bg = ppu.instant_spr = 1;
        ppu.eval_bg = ppu.eval_spr = 1;
        ppu.show_bg8 = ppu.show_spr8 = 1;
        ppu.render_count = 5;
        // 0x1E sets PPUMASK bits 1 to 4, the standard show-left-8 and show-background and
        // show-sprites bits, which agrees with the flags set above.
        ppu.w2001_value = 0x1E;
        // The capture is cleared before recording starts, so the first frame's records are not
        // mixed with an earlier test's capture.
        hdpack_capture_reset();
        // Starts recording, so the hooks fill the per-pixel records as the PPU renders.
        hdpack_record_start();
    }
    // Puts back the process-wide switches these tests change: recording, pack activity,
    // spriteCells and PAL timing. Tests that run later then see NTSC with no pack.
    void TearDown() override
    {
        rur_hdpack_recording = 0;
        hd_pack.active = hd_pack.sprite_cells = 0;
        hw_region_timing.pal = 0;
    }
};

// Reads one 2-bit pixel value from a 16-byte NES tile. Byte `row` is plane 0, byte `8 + row` is
// plane 1, and bit 7 is the leftmost column. For example, if data[row] is 0x80 and data[8 + row]
// is 0x80, column 0 gives 3.
int pattern_value(const uint8_t *data, int row, int column)
{
    return (data[row] >> (7 - column) & 1) | (data[8 + row] >> (7 - column) & 1) << 1;
}

// One rendering setup for a frame. coarse_x goes into the PPU's t register, chr_rom turns CHR-RAM
// off, and pal selects PAL timing.
struct frame_case {
    const char *what;
    uint8_t fine_x, coarse_x, show_bg8, chr_rom, pal, emphasis, greyscale;
};

// Each case changes one dimension of the frame: scrolling, the hidden left column, emphasis with
// greyscale, or the PAL red/green swap.
const frame_case frame_cases[] = {
    {"CHR RAM, no scroll", 0, 0, 1, 0, 0, 0, 0},
    {"CHR ROM indexes, fine and coarse scroll", 5, 3, 1, 1, 0, 0, 0},
    {"left column hidden", 2, 30, 0, 1, 0, 0, 0},
    {"NTSC emphasis and greyscale", 0, 0, 1, 0, 0, 5, 1},
    {"PAL exchanges the red and green emphasis bits", 7, 0, 1, 0, 1, 1, 0},
};

// Every background pixel of a rendered frame: the record's tile, row and
// column give the value the PPU drew, through the recorded palette to the
// colour in the frame, and the emphasis byte matches the frame's bits.
TEST_F(HdCapture, RecordsOfARenderedFrameMatchThePicture)
{
    // SCOPED_TRACE labels any failure with the case name. The following SetUp call resets the PPU
    // and the capture before the case's own settings are applied.
    for (const frame_case &c : frame_cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        hw_cart.chr_is_ram = c.chr_rom ? 0 : 1;
        ppu.show_bg8 = c.show_bg8;
        ppu.fine_x = c.fine_x;
        // The coarse X scroll goes into t, which the PPU copies into v during the pre-render line.
        // The frame therefore starts scrolled by coarse_x tiles.
        ppu.t = c.coarse_x;
        ppu.emphasis = c.emphasis;
        ppu.greyscale = c.greyscale;
        hw_region_timing.pal = c.pal;
        fixture_ppu_render_frame();
        // Counts the pixels checked through the background path. At least 240 × 248 are expected,
        // because only the leftmost 8 columns can be skipped.
        int checked = 0;
        for (int y = 0; y < 240; y++)
            for (int x = 0; x < 256; x++) {
                // Records are stored row-major with 256 entries per line, the same layout as
                // hw_frame_index.
                const HdPixelRecord &r = recorded[y * 256 + x];
                uint16_t shown = hw_frame_index[y * 256 + x];
                // The record keeps emphasis in its top three bits, and the frame index keeps it
                // above the 6-bit colour. Both must agree pixel for pixel.
                ASSERT_EQ(r.emphasis >> 5, shown >> 6) << x << "," << y;
                // Bit 0 of the record's emphasis byte carries greyscale.
                ASSERT_EQ(r.emphasis & 1, c.greyscale);
                // With show_bg8 at 0, the left 8 columns carry no background. Such a pixel has no
                // BG flag and an all-ones CHR index.
                if (x < 8 && !c.show_bg8) {
                    ASSERT_EQ(r.flags & HD_PIXEL_BG, 0) << x << "," << y;
                    ASSERT_EQ(r.bg_chr, 0xFFFFFFFFu);
                    continue;
                }
                ASSERT_EQ(r.flags, HD_PIXEL_BG) << x << "," << y;
                // A CHR index is recorded only for CHR ROM. With CHR-RAM it stays all ones,
                // because a tile there can only be matched by its data.
                ASSERT_EQ(r.bg_chr, c.chr_rom ? r.nt_column : 0xFFFFFFFFu);
                // The nametable byte equals the nametable column, and tiles are 16 bytes each. The
                // tile data must therefore be that column's 16 bytes of CHR.
                ASSERT_EQ(memcmp(r.bg_data, chr + r.nt_column * 16, 16), 0) << x << "," << y;
                ASSERT_EQ(r.bg_row, y & 7);
                // With fine_x 5, coarse_x 3 and x 10, the column is 15 & 7 = 7 and the nametable
                // column is 15 / 8 + 3 = 4. The value wraps at 64, across the two horizontal
                // nametables.
                ASSERT_EQ(r.bg_column, (x + c.fine_x) & 7);
                ASSERT_EQ(r.nt_column, ((x + c.fine_x) / 8 + c.coarse_x) & 63);
                int v = pattern_value(r.bg_data, r.bg_row, r.bg_column);
                ASSERT_EQ(r.bg_value, v);
                // Value 0 shows the backdrop. Values 1 to 3 index the three recorded palette
                // entries.
                uint8_t colour = v ? r.bg_palette[v - 1] : r.backdrop;
                // Greyscale keeps only the 0x30 bits of the colour, so the expected colour is
                // masked the same way.
                ASSERT_EQ(shown & 0x3F, c.greyscale ? colour & 0x30 : colour) << x << "," << y;
                checked++;
            }
        // Catches a frame that stopped early or skipped whole lines, which would pass the
        // per-pixel checks.
        EXPECT_GE(checked, 240 * 248);
    }
}

// Sprites: a sprite in front records its tile, the flips and the counter
// as column where its pixel shows; spriteCells also records its transparent
// cells with value 0; a sprite behind an opaque background is not recorded.
TEST_F(HdCapture, SpriteCells)
{
    // The attribute bits follow the NES OAM layout: 0x80 vertical flip, 0x40 horizontal flip, 0x20
    // behind the background, low two bits the palette. `cells` turns on the spriteCells option.
    struct sprite_case {
        const char *what;
        uint8_t attr;
        int cells;
    } cases[] = {
        {"in front, flipped both ways", 0xC1, 0},
        {"in front with spriteCells", 0x02, 1},
        {"behind an opaque background", 0x22, 0},
        {"behind an opaque background with spriteCells", 0x22, 1},
    };
    for (const sprite_case &c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        // Both planes are 0xFF, so tile 0x10 has value 3 in every pixel. The background under the
        // sprite is then always opaque.
        memset(chr + 0x10 * 16, 0xFF, 16);   // background tiles: value 3 everywhere
        for (int i = 0; i < 960; i++) ppu.CIRAM[i] = ppu.CIRAM[1024 + i] = 0x10;
        hd_pack.active = 1;
        hd_pack.sprite_cells = c.cells;
        fixture_set_sprite(0, 49, 0x21, c.attr, 100);   // lines 50-57, columns 100-107
        fixture_ppu_render_frame();
        int recorded_cells = 0;
        for (int y = 50; y < 58; y++)
            for (int x = 100; x < 108; x++) {
                const HdPixelRecord &r = recorded[y * 256 + x];
                const uint8_t *tile = chr + 0x21 * 16;
                // The tile row is mirrored for a vertical flip and the column for a horizontal
                // flip. The record's own column stays the unflipped counter col.
                int col = x - 100, row = c.attr & 0x80 ? 7 - (y - 50) : y - 50;
                int v = pattern_value(tile, row, c.attr & 0x40 ? 7 - col : col);
                // A sprite behind an opaque background is not recorded at all. A transparent
                // sprite pixel is recorded only with spriteCells. Either way the pixel keeps just
                // the background record.
                if ((c.attr & 0x20) || (v == 0 && !c.cells)) {
                    ASSERT_EQ(r.flags, HD_PIXEL_BG) << x << "," << y;
                    ASSERT_EQ(r.spr_chr, 0xFFFFFFFFu);
                    continue;
                }
                recorded_cells++;
                // The BG flag stays set next to the sprite flags, because the opaque background
                // underneath is recorded as well.
                ASSERT_EQ(r.flags, HD_PIXEL_BG | HD_PIXEL_SPRITE | (c.attr & 0x40 ? HD_PIXEL_HFLIP : 0) |
                                       (c.attr & 0x80 ? HD_PIXEL_VFLIP : 0))
                    << x << "," << y;
                ASSERT_EQ(memcmp(r.spr_data, tile, 16), 0);
                ASSERT_EQ(r.spr_row, row);
                ASSERT_EQ(r.spr_column, col);
                ASSERT_EQ(r.spr_value, v);
                // Sprite palettes start at palette entry 0x11, four entries per palette number.
                // Entries 1 to 3 of the sprite's palette are expected.
                for (int i = 0; i < 3; i++) ASSERT_EQ(r.spr_palette[i], ppu.palette[0x11 + 4 * (c.attr & 3) + i]);
                // Only an opaque sprite pixel reaches the frame, with its colour taken from
                // palette entry value − 1.
                if (v) { ASSERT_EQ(hw_frame_index[y * 256 + x] & 0x3F, r.spr_palette[v - 1]); }
            }
        // With spriteCells and the sprite in front, all 64 cells are recorded, transparent ones
        // included.
        if (c.cells && !(c.attr & 0x20)) { EXPECT_EQ(recorded_cells, 64); }
    }
}

// Direct hook calls: the CHR index through the 1 KB windows and the byte the
// PPU actually read overriding the tile data; a blank pixel; out-of-range
// output and slots ignored; no pack, no change.
TEST_F(HdCapture, FetchIndexesWindowsAndKeepsTheReadByte)
{
    // CHR ROM with the 1 KB windows reversed (window i at (7 − i) KB). An index computed from the
    // wrong window would point at another page.
    hw_cart.chr_is_ram = 0;
    for (int i = 0; i < 8; i++) hw_cart.chr_off[i] = (uint32_t)(7 - i) * 1024;
    // Bit 10 selects the second horizontal nametable and coarse X is 5, so the expected nametable
    // column is 32 + 5 = 37.
    ppu.v = 0x0400 | 5;
    // Address 0x0123 is in window 0, at tile 0x12, row 3. The last argument 0 marks the low-plane
    // fetch.
    rur_hdpack_bg_fetch(0x0123, 0xAB, 0);   // window 0 -> offset 7 KB, tile 0x12, row 3
    // Adding 8 gives the same row's high plane, flagged by the last argument 1.
    rur_hdpack_bg_fetch(0x012B, 0xCD, 1);
    const HdTileCapture &t = hd_capture.fetch;
    // The index is the window's offset plus the address within the window, divided by 16: (7168 +
    // 0x120) / 16.
    EXPECT_EQ(t.chr_index, (7u * 1024 + 0x120) / 16);
    EXPECT_EQ(t.row, 3);
    EXPECT_EQ(t.nt_column, 37);
    // The two bytes handed to the hook replace the tile's row-3 plane bytes. Every other tile byte
    // comes from CHR through the window.
    EXPECT_EQ(t.data[3], 0xAB);
    EXPECT_EQ(t.data[11], 0xCD);
    EXPECT_EQ(t.data[0], chr[7 * 1024 + 0x120]);
    EXPECT_EQ(t.data[15], chr[7 * 1024 + 0x12F]);

    // Reports a blank pixel with backdrop colour 0x2A, then clocks the capture before it is output
    // at (10, 20).
    rur_hdpack_blank(0x2A);
    for (int i = 0; i < 3; i++) rur_hdpack_clock();
    rur_hdpack_output(10, 20);
    EXPECT_EQ(recorded[20 * 256 + 10].backdrop, 0x2A);
    EXPECT_EQ(recorded[20 * 256 + 10].flags, 0);
    // A blank pixel stores backdrop only: no flags and a zero CHR index, not the all-ones value of
    // a hidden column.
    EXPECT_EQ(recorded[20 * 256 + 10].bg_chr, 0u);

    // With recording off, the fetch, sprite and output hooks must leave every byte of the capture
    // state as it was.
    rur_hdpack_recording = 0;
    HdCaptureState before = hd_capture;
    rur_hdpack_bg_fetch(0x0555, 0x11, 0);
    rur_hdpack_sprite_fetch(9, 0x0555, 0x11, 0);
    rur_hdpack_output(10, 20);
    EXPECT_EQ(memcmp(&before, &hd_capture, sizeof before), 0);
    rur_hdpack_recording = 1;
    rur_hdpack_output(256, 0);
    rur_hdpack_output(0, 240);
    rur_hdpack_sprite_shift(-1);
}

// ---------------------------------------------------------------- packs on disk

class HdPackDir : public ::testing::Test {
protected:
    // The scratch pack folder. It stays empty when SetUp skips, which is what TearDown's check
    // relies on.
    std::string dir;
    void SetUp() override
    {
        // Test images can only be written through Python, so the whole fixture is skipped without
        // it.
        if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/python3";
        dir = scratch_path("hdpack_", "pack");
        mkdir(dir.c_str(), 0755);
        // a.png is a 32 × 16 pattern image, so most hires lines in these tests have two rows of
        // four 8 × 8 blocks to cut.
        write_png(dir + "/a.png", 32, 16, pattern(32, 16));
    }
    void TearDown() override
    {
        // Unloading first clears the pack's process-wide state before its folder is deleted.
        hdpack_unload();
        if (!dir.empty()) system(("rm -rf '" + dir + "'").c_str());
    }
    // Loads `hires` and returns the result with stdout and stderr.
    int load(const std::string &hires, std::string *out = nullptr, std::string *err = nullptr, int chr_ram = 0)
    {
        scratch_write(dir + "/hires.txt", hires);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        int r = hdpack_load(dir.c_str(), chr_ram, 256);
        std::string o = testing::internal::GetCapturedStdout(), e = testing::internal::GetCapturedStderr();
        if (out) *out = o;
        if (err) *err = e;
        return r;
    }
};

// A plain tile line, appended after the long lines so that the count shows whether the long line's
// tail was read.
const char TILE[] = "<tile>0,1,0F010203,0,0,1,N\n";

// One hires.txt and what loading it must give. A result of 0 means loaded and −1 means refused.
// The counts come from the pack records afterwards.
struct load_case {
    const char *what;
    const char *hires;
    int result;
    const char *stderr_has;   // substring ("" for none expected; nullptr: not checked)
    int scale, images, tiles, conditions;
};

// Packs with no condition line still report 2 conditions. A tile block is 8 pixels times the
// scale, so at scale 2 a block at x 17 needs columns 17 to 32 of a 32-wide image and fails, while
// x 16 fits exactly.
const load_case load_cases[] = {
    {"scale 0 clamps to 1", "<ver>106\n<scale>0\n<img>a.png\n<tile>0,1,0F010203,0,0,1,N\n", 0, "", 1, 1, 1, 2},
    {"scale 25 clamps to 10", "<ver>106\n<scale>25\n<img>a.png\n<background>a.png\n", 0, "", 10, 1, 0, 2},
    {"two dots", "<ver>106\n<img>../a.png\n<img>a.png\n<tile>0,1,0,0,0,1,N\n", 0,
     "[HDPack] Unsafe image path rejected\n", 1, 1, 1, 2},
    {"two slashes", "<ver>106\n<img>x//a.png\n<img>a.png\n<tile>0,1,0,0,0,1,N\n", 0,
     "[HDPack] Unsafe image path rejected\n", 1, 1, 1, 2},
    {"drive colon", "<ver>106\n<img>c:a.png\n<img>a.png\n<tile>0,1,0,0,0,1,N\n", 0,
     "[HDPack] Unsafe image path rejected\n", 1, 1, 1, 2},
    {"leading slash", "<ver>106\n<img>/a.png\n<img>a.png\n<tile>0,1,0,0,0,1,N\n", 0,
     "[HDPack] Unsafe image path rejected\n", 1, 1, 1, 2},
    {"leading backslash", "<ver>106\n<img>\\a.png\n<img>a.png\n<tile>0,1,0,0,0,1,N\n", 0,
     "[HDPack] Unsafe image path rejected\n", 1, 1, 1, 2},
    {"unsafe background", "<ver>106\n<img>a.png\n<background>sub/../a.png\n<tile>0,1,0,0,0,1,N\n", 0,
     "[HDPack] Unsafe background path rejected\n", 1, 1, 1, 2},
    {"missing image: the next takes its number", "<ver>106\n<img>gone.png\n<img>a.png\n<tile>0,1,0,0,0,1,N\n", 0,
     "[HDPack] PNG load failed: ", 1, 1, 1, 2},
    {"tile image number missing", "<ver>106\n<img>a.png\n<tile>1,1,0,0,0,1,N\n<tile>0,1,0,0,0,1,N\n", 0,
     "[HDPack] tile references missing img 1\n", 1, 1, 1, 2},
    {"block one pixel past the edge", "<ver>106\n<scale>2\n<img>a.png\n<tile>0,1,0,17,0,1,N\n<tile>0,1,0,16,0,1,N\n", 0,
     "[HDPack] tile block out of bounds (img 0, 17,0 16x16 in 32x16)\n", 2, 1, 1, 2},
    {"negative position", "<ver>106\n<img>a.png\n<tile>0,1,0,-1,0,1,N\n<tile>0,1,0,0,0,1,N\n", 0,
     "[HDPack] tile block out of bounds (img 0, -1,0 8x8 in 32x16)\n", 1, 1, 1, 2},
    {"equals-then-greater is no operator",
     "<ver>106\n<img>a.png\n<condition>c,positionCheckX,=>,5\n<condition>d,positionCheckX,>=,5\n<tile>0,1,0,0,0,1,N\n",
     0, "", 1, 1, 1, 3},
    {"a scale after tile lines is ignored", "<ver>106\n<img>a.png\n<tile>0,1,0,0,0,1,N\n<scale>4\n", 0,
     "[HDPack] <scale> after image, tile or background lines ignored\n", 1, 1, 1, 2},
    {"nothing usable", "<ver>106\n<img>a.png\n[nope]<tile>0,1,0,0,0,1,N\n<background>gone.png\n", -1,
     "[HDPack] DIR: no usable tiles or backgrounds (skipped 1 conditional tiles; 1 bg w/ missing PNG, 0 w/ missing "
     "condition)\n",
     1, 0, 0, 0},
};

TEST_F(HdPackDir, LoaderTable)
{
    // Each case reloads the same folder. The load helper overwrites hires.txt, so the cases do not
    // depend on each other.
    for (const load_case &c : load_cases) {
        SCOPED_TRACE(c.what);
        std::string err;
        ASSERT_EQ(load(c.hires, nullptr, &err), c.result);
        std::string want = c.stderr_has;
        // "DIR" in an expected message stands for the scratch folder, whose path is only known at
        // run time.
        size_t at = want.find("DIR");
        if (at != std::string::npos) want.replace(at, 3, dir);
        // An empty expectation demands no stderr output at all. Otherwise the message only has to
        // appear somewhere in it.
        if (want.empty()) {
            EXPECT_EQ(err, "");
        } else {
            EXPECT_NE(err.find(want), std::string::npos) << err;
        }
        // Activity and recording follow the load result, and a refused pack leaves the counts at
        // the values listed in the case.
        EXPECT_EQ(hdpack_active(), c.result == 0);
        EXPECT_EQ(rur_hdpack_recording, c.result == 0);
        EXPECT_EQ(hdpack_scale(), c.scale);
        EXPECT_EQ(hd_pack.image_count, c.images);
        EXPECT_EQ(hd_pack.tile_count, c.tiles);
        EXPECT_EQ(hd_pack.condition_count, c.conditions);
    }
    // A line is read whole, however long: its tail past 2,047 characters
    // is never a line of its own (a commented-out line's included).
    const struct {
        // One long line: its head text is padded with spaces to 2,047 characters. The tiles field
        // gives how many tiles the whole pack must count.
        const char *what;
        std::string head;
        int tiles;
    } long_lines[] = {
        {"a tile line", "<tile>0,1,0,0,0,1,N,", 2},
        {"a commented-out line", "# <tile>0,1,0,0,0,1,N,", 1},
        {"a line of no tag", "<note>", 1},
    };
    for (const auto &c : long_lines) {
        SCOPED_TRACE(c.what);
        std::string line = c.head;
        // After padding, the "<tile>0,2…" text starts at the 2,048th character of the same line.
        // It counts as a tile only if the head makes the whole line a tile line.
        line.resize(2047, ' ');
        // The tile-line head gives 2 tiles: the long line itself plus TILE. The commented and
        // untagged heads leave only TILE.
        ASSERT_EQ(load("<ver>106\n<img>a.png\n" + line + "<tile>0,2,0,0,0,1,N\n" + TILE), 0);
        EXPECT_EQ(hd_pack.tile_count, c.tiles);
    }
}

TEST_F(HdPackDir, SummaryLinesAndMissingFile)
{
    std::string out, err;
    // Version 105 at scale 2 with CHR-RAM. The [c&!undefined] tile names an undefined condition
    // and is skipped. The [zz] background is dropped for its missing condition, and the other
    // background is kept.
    ASSERT_EQ(load("<ver>105\n<scale>2\n<img>a.png\n<condition>c,frameRange,2,1\n<options>disableOriginalTiles\n"
                   "[c]<tile>0,1,0,0,0,1,N\n[c&!undefined]<tile>0,2,0,0,0,1,N\n<background>a.png,1,0,0,25\n"
                   "[zz]<background>a.png\n",
                   &out, &err, 1),
              0);
    // Loading prints a summary on stdout: folder, version, scale, counts and match mode, then
    // conditions, backgrounds and options. A note line is added for anything skipped or dropped.
    EXPECT_EQ(out, "[HDPack] loaded " + dir +
                       ": ver=105 scale=2x imgs=1 tiles=1 (CHR-RAM content match)\n"
                       "[HDPack] conditions=3 backgrounds=1 (1 unique PNGs)  [disableOriginalTiles]\n"
                       "[HDPack] note: skipped 1 conditional tile(s); dropped 0 bg (missing PNG), 1 bg (missing "
                       "condition)\n");
    EXPECT_EQ(err, "");
    // A loaded pack allocates the per-pixel information array at the width passed to the loader.
    ASSERT_NE(hdpack_pixels(), nullptr);
    EXPECT_EQ(hd_pack.width, 256);

    // chr_ram 0 selects matching by CHR-ROM index. With no options and nothing skipped, only the
    // two summary lines are printed.
    ASSERT_EQ(load("<ver>106\n<img>a.png\n<tile>0,1,0,0,0,1,N\n", &out), 0);
    EXPECT_EQ(out, "[HDPack] loaded " + dir +
                       ": ver=106 scale=1x imgs=1 tiles=1 (CHR-ROM index match)\n"
                       "[HDPack] conditions=2 backgrounds=0 (0 unique PNGs)\n");

    // Folders it cannot load, each named with its own reason: one longer
    // than the pack's folder field with the limit, not as a folder without
    // hires.txt.
    std::string missing = dir + "/nothing";
    // The folder path comes out at 601 bytes, past the 511-byte limit, so the path is refused for
    // its length before any lookup.
    std::string too_long = dir + "/" + std::string(600 - dir.size(), 'x');
    std::string longest = dir;
    while (longest.size() < 511) longest += "/" + std::string(std::min<size_t>(200, 511 - longest.size() - 1), 'y');
    const struct {
        std::string folder, err;
    } refused[] = {
        {missing, "[HDPack] the pack folder " + missing + " does not exist\n"},
        {dir + "/a.png", "[HDPack] cannot read " + dir + "/a.png/hires.txt: Not a directory\n"},
        {too_long, "[HDPack] the pack folder " + too_long + " is longer than the 511 bytes a pack folder may be\n"},
        {longest, "[HDPack] the pack folder " + longest + " does not exist\n"},
    };
    // Each refusal returns −1 with exactly one message and leaves no pack, no pixel array and no
    // tiles.
    for (const auto &c : refused) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(hdpack_load(c.folder.c_str(), 0, 256), -1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
        EXPECT_EQ(hdpack_active(), 0);
        EXPECT_EQ(hdpack_pixels(), nullptr);
        EXPECT_EQ(hd_pack.tile_count, 0);
    }
}

// Accessors follow the pack; the pixel-information array resizes only to
// widths the presenter can fill.
TEST_F(HdPackDir, AccessorsAndResize)
{
    // With no pack loaded, resizing succeeds without doing anything.
    EXPECT_EQ(hdpack_resize(300), 0);   // no pack: nothing to do
    ASSERT_EQ(load("<ver>106\n<scale>2\n<img>a.png\n<condition>c,frameRange,2,1\n<options>spriteCells\n"
                   "<tile>0,1,0,0,0,1,N\n"),
              0);
    EXPECT_EQ(hdpack_recording(), 1);
    EXPECT_EQ(hdpack_scale(), 2);
    EXPECT_EQ(hdpack_sprite_cells(), 1);
    // Index 2 is the condition from the file, after the two present in every pack. Invalidating
    // sets every condition's stamp to −1.
    hd_pack.conditions[2]->stamp = 7;
    hdpack_invalidate_conditions();
    EXPECT_EQ(hd_pack.conditions[2]->stamp, -1);
    // The frame's start clears the pixel information that the previous frame left.
    hdpack_pixels()[100].bg_tile = 5;
    hdpack_frame_begin();
    EXPECT_EQ(hdpack_pixels()[100].bg_tile, 0u);
    // Widths below 256 are refused. 256 and wider are accepted, and the width is stored.
    EXPECT_EQ(hdpack_resize(0), -1);
    EXPECT_EQ(hdpack_resize(255), -1);
    EXPECT_EQ(hdpack_resize(256), 0);
    EXPECT_EQ(hdpack_resize(320), 0);
    EXPECT_EQ(hd_pack.width, 320);
    // Writing the last entry of a 320 × 240 array shows the array was actually reallocated at the
    // new width.
    hdpack_pixels()[320 * 240 - 1].bg_tile = 1;   // the whole array is there
    // Unloading puts the accessors back to their defaults: scale 1, no spriteCells, no pixel
    // array, not recording.
    hdpack_unload();
    EXPECT_EQ(hdpack_scale(), 1);
    EXPECT_EQ(hdpack_sprite_cells(), 0);
    EXPECT_EQ(hdpack_pixels(), nullptr);
    EXPECT_EQ(rur_hdpack_recording, 0);
}

// Tile indexes: decimal up to version 102, hexadecimal from 103; 32 hex
// digits or more match by data.
TEST_F(HdPackDir, TileFieldsByVersion)
{
    // One tile field read under one version. Versions up to 102 read decimal, so "1f" stops at 1.
    // From 103 the field is hex. A 32-digit field holds the tile's 16 data bytes, matched by
    // content with index −1.
    struct {
        int version;
        const char *tile;
        int data_mode;
        int32_t index;
    } cases[] = {
        {100, "1f", 0, 1},
        {102, "31", 0, 31},
        {103, "1f", 0, 31},
        {106, "ff", 0, 255},
        {106, "00112233445566778899AABBCCDDEEFF", 1, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.version) + " " + c.tile);
        ASSERT_EQ(load("<ver>" + std::to_string(c.version) + "\n<img>a.png\n<tile>0," + c.tile + ",0,0,0,1,N\n"), 0);
        const HdTile *t = hd_pack.tiles[0];
        EXPECT_EQ(t->data_mode, c.data_mode);
        EXPECT_EQ(t->tile_index, c.index);
        // The last byte of the 32-digit field, FF, becomes data[15].
        if (c.data_mode) { EXPECT_EQ(t->data[15], 0xFF); }
    }
    // Before version 100: index, image, three decimal colours, position,
    // brightness, default flag, then pattern bytes.
    std::string bytes;
    // Pattern bytes 0, 16, …, 240, so data[15] ends up as 240.
    for (int i = 0; i < 16; i++) bytes += "," + std::to_string(i * 16);
    // Index 7, image 0, colours 1, 2 and 3, position (8, 0), brightness 1, default Y, then the 16
    // bytes.
    ASSERT_EQ(load("<img>a.png\n<tile>7,0,1,2,3,8,0,1,Y" + bytes + "\n"), 0);
    const HdTile *t = hd_pack.tiles[0];
    // The three colours are packed into one word, one byte each: 0x010203.
    EXPECT_EQ(t->palette, 0x010203u);
    EXPECT_EQ(t->data_mode, 1);
    EXPECT_EQ(t->data[15], 240);
    // The block's first pixel is pattern pixel (8, 0): red 8, green 0, blue 7.
    EXPECT_EQ(t->pixels[0], 0xFF080007u);
}

// Conditions: names are cut to 63 characters; lists name them exactly.
TEST_F(HdPackDir, ConditionNamesAtTheirLimit)
{
    // Exactly the 63-character limit, and one character past it.
    std::string n63(63, 'k'), n64 = n63 + "k";
    struct {
        std::string define, list;
        int tiles;
    } cases[] = {
        {n63, n63, 1},
        {n64, n64, 0},
        {n64, n63, 1},
        {n63, "!" + n63 + " &hmirror", 1},
        {n63, n63 + "& hmirror", 0},   // only trailing whitespace is removed
    };
    // A definition longer than 63 characters is cut, so a list naming all 64 characters matches
    // nothing and the tile is skipped. The background line keeps the pack loadable when that
    // happens.
    for (const auto &c : cases) {
        ASSERT_EQ(load("<ver>106\n<img>a.png\n<condition>" + c.define + ",positionCheckY,<,9\n[" + c.list +
                       "]<tile>0,1,0,0,0,1,N\n<background>a.png\n"),
                  0);
        EXPECT_EQ(hd_pack.tile_count, c.tiles) << c.list;
        // Whatever the defined length, the stored name is 63 characters.
        EXPECT_EQ(strlen(hd_pack.conditions[2]->name), 63u);
    }
    // "!" negates a condition. The space before "&" is trailing whitespace of the first name and
    // is dropped, so the second name, hmirror, resolves.
    ASSERT_EQ(load("<ver>106\n<img>a.png\n<condition>" + n63 + ",positionCheckY,<,9\n[!" + n63 +
                   " &hmirror]<tile>0,1,0,0,0,1,N\n"),
              0);
    const HdTile *t = hd_pack.tiles[0];
    // Two conditions in list order, the first negated and the second the built-in
    // horizontal-mirror test.
    ASSERT_EQ(t->cond_count, 2);
    EXPECT_EQ(t->negate[0], 1);
    EXPECT_EQ(t->negate[1], 0);
    EXPECT_EQ(t->conds[1]->type, HD_COND_HMIRROR);
}

// Blocks: cut with rotation, premultiplied, colour-adjusted, shared between
// tiles cutting the same region; brightness clamps.
TEST_F(HdPackDir, BlocksRotationColourAndBrightness)
{
    // The default pattern image, except for one half-transparent pixel at the top left.
    std::vector<uint32_t> px = pattern(32, 16);
    px[0] = 0x80FF4020;   // half-transparent top-left pixel
    write_png(dir + "/a.png", 32, 16, px);
    // Tiles 1 and 2 cut the same block. Tile 3 is rotated. Tile 4 has a huge brightness and colour
    // adjustments. The background has a huge brightness, and tile 5 a negative one.
    ASSERT_EQ(load("<ver>106\n<img>a.png\n"
                   "<tile>0,1,0,0,0,1,N\n<tile>0,2,0,0,0,0.5,N\n<tile>0,3,0,8,0,1,N,rot:1\n"
                   "<tile>0,4,0,8,0,1e30,N,rgb:2/1/0.5/0/1/-300\n<background>a.png,1e30\n<tile>0,5,0,8,0,-3,N\n"),
              0);
    ASSERT_EQ(hd_pack.tile_count, 5);
    HdTile **t = hd_pack.tiles;
    // Premultiplied by alpha + 1 = 129 and shifted right by 8: FF gives 80, 40 gives 20, 20 gives
    // 10. Alpha is kept.
    EXPECT_EQ(t[0]->pixels[0], 0x80802010u);   // (c x 129) >> 8
    EXPECT_TRUE(t[0]->translucent);
    EXPECT_EQ(t[0]->pixels, t[1]->pixels);   // same cut, shared block
    // Brightness 0.5 is stored as 127 on the 255 scale.
    EXPECT_EQ(t[1]->brightness, 127);
    // For rot:1, block pixel (row i, column j) is source pixel (x = 8 + 7 − i, y = j). For
    // example, row 0, column 0 comes from (15, 0).
    for (int i = 0; i < 8; i++)
        for (int j = 0; j < 8; j++) ASSERT_EQ(t[2]->pixels[i * 8 + j], px[(size_t)j * 32 + 8 + 7 - i]) << i << "," << j;
    EXPECT_FALSE(t[2]->translucent);
    // A brightness of 1e30 clamps to the maximum instead of overflowing the integer.
    EXPECT_EQ(t[3]->brightness, HD_BRIGHTNESS_MAX);
    // Blue is 1 × 7 − 300, which clamps to 0.
    EXPECT_EQ(t[3]->pixels[8 * 1 + 2], 0xFF150100u);   // x 10, y 1: red 2*10+1, green 0.5*1 rounds to 1, blue 0
    EXPECT_EQ(hd_pack.backgrounds[0].brightness, HD_BRIGHTNESS_MAX);
    // A negative brightness clamps to 0.
    EXPECT_EQ(t[4]->brightness, 0);
}

// Background fields: defaults, clamps and options; images shared by path,
// opaque-cell maps at the pack's scale, order by priority.
TEST_F(HdPackDir, BackgroundFields)
{
    // The pattern image again, with pixel 5 of row 0 made transparent.
    std::vector<uint32_t> px = pattern(32, 16);
    // At scale 2 each cell is 2 × 2 pixels, so pixel 5 of row 0 falls in cell 2 of the first row.
    px[5] = 0x00000000;   // cell (2, 0) at scale 2 is not opaque
    write_png(dir + "/a.png", 32, 16, px);
    ASSERT_EQ(load("<ver>106\n<scale>2\n<background>a.png,0.5,0.25,1e30,50,-3,4,Subtract,line:300,wrap\n"
                   "<background>a.png\n<background>a.png,,,,-5,,,Add,line:-2,Wrap\n"),
              0);
    ASSERT_EQ(hd_pack.background_count, 3);
    struct {
        int brightness;
        float h, v;
        int priority, x, y, blend, line, wrap;
    } want[] = {
        {127, 0.25f, 4096.0f, 39, -3, 4, 2, 239, 1},
        {255, 0, 0, 10, 0, 0, 0, -1, 0},
        {255, 0, 0, 0, 0, 0, 1, -1, 0},
    };
    for (int i = 0; i < 3; i++) {
        const HdBackground &g = hd_pack.backgrounds[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(g.brightness, want[i].brightness);
        EXPECT_EQ(g.h_ratio, want[i].h);
        EXPECT_EQ(g.v_ratio, want[i].v);
        EXPECT_EQ(g.priority, want[i].priority);
        EXPECT_EQ(g.x, want[i].x);
        EXPECT_EQ(g.y, want[i].y);
        EXPECT_EQ(g.blend, want[i].blend);
        EXPECT_EQ(g.line, want[i].line);
        EXPECT_EQ(g.wrap, want[i].wrap);
        EXPECT_EQ(g.image, hd_pack.bg_images[0]);
    }
    // All three lines name a.png, so one decoded image is shared.
    EXPECT_EQ(hd_pack.bg_image_count, 1);
    // Sorted by ascending priority: the third background (0) comes first and the first (39) comes
    // last.
    EXPECT_EQ(hd_pack.bg_sorted[0], &hd_pack.backgrounds[2]);
    EXPECT_EQ(hd_pack.bg_sorted[2], &hd_pack.backgrounds[0]);
    const HdBackgroundImage *img = hd_pack.bg_images[0];
    // The cell grid is 32 / 2 across and 16 / 2 down at the pack's scale. Only cell 2 is not fully
    // opaque.
    ASSERT_EQ(img->cells_across, 16);
    ASSERT_EQ(img->cells_down, 8);
    EXPECT_EQ(img->cell_size, 2);
    for (int c = 0; c < 16 * 8; c++) EXPECT_EQ(img->opaque[c], c != 2) << c;
}

// Each colour channel is multiplied by brightness / 255 and saturates at 0xFF. Alpha is never
// scaled.
TEST(HdBrightness, ScalesChannelsAndKeepsAlpha)
{
    struct {
        uint32_t pixel;
        int brightness;
        uint32_t want;
    } cases[] = {
        {0x80406080u, 255, 0x80406080u},
        {0xFF808080u, 128, 0xFF404040u},   // (x + (x >> 8) + 1) >> 8, x = 128 x 128
        {0xFF808080u, 0, 0xFF000000u},
        {0xFF102030u, 510, 0xFF204060u},
        {0xFF01FF00u, HD_BRIGHTNESS_MAX, 0xFFFFFF00u},
        {0x40010101u, 0x7FFFFFFF, 0x40FFFFFFu},   // no overflow past the clamp either
    };
    // A brightness of 510 doubles each channel (0x10 becomes 0x20). The maximum brightness pushes
    // every nonzero channel to 0xFF.
    for (const auto &c : cases) EXPECT_EQ(hdpack_brightness(c.pixel, c.brightness), c.want) << c.brightness;
}

// Default tiles answer palette-independent lookups; the later one first.
TEST_F(HdPackDir, DefaultTileAliases)
{
    // Two default tiles with the same index 9 but different palettes.
    ASSERT_EQ(load("<ver>106\n<img>a.png\n<tile>0,9,0F010203,0,0,1,Y\n<tile>0,9,0F040506,8,0,1,Y\n"), 0);
    // The all-ones palette forms the palette-independent key. Buckets are selected by the key's
    // low 12 bits.
    uint32_t key = hdpack_tile_key(0xFFFFFFFFu, 0, nullptr, 9);
    // The alias chain is in reverse load order, so the later default tile answers first.
    const HdTileAlias *a = s_alias_buckets[key & 0xFFF];
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->tile, hd_pack.tiles[1]);
    EXPECT_EQ(a->next->tile, hd_pack.tiles[0]);
    // The lookup keyed by the first tile's own palette still finds that tile in the main buckets.
    const HdTile *b = s_buckets[hdpack_tile_key(0x0F010203u, 0, nullptr, 9) & 0xFFF];
    EXPECT_EQ(b, hd_pack.tiles[0]);
}

// A PNG declaring an enormous size is refused before it is decoded.
TEST_F(HdPackDir, OversizedImageRefusedBeforeDecoding)
{
    // The IHDR claims 5000 × 5000, which is 5000 × 5000 × 4 = 100,000,000 bytes once decoded,
    // while only 8 × 8 pixels are stored.
    write_png(dir + "/big.png", 8, 8, pattern(8, 8), 5000, 5000);   // 100 MB decoded
    std::string err;
    // Loading still succeeds on the next image line. The refused image takes no number, so a.png
    // is image 0.
    ASSERT_EQ(load("<ver>106\n<img>big.png\n<img>a.png\n<tile>0,1,0,0,0,1,N\n", nullptr, &err), 0);
    EXPECT_EQ(err, "[HDPack] PNG load failed: " + dir + "/big.png (image too large)\n");
    EXPECT_EQ(hd_pack.image_count, 1);
}

// Each image file is decoded once, however many lines name it, and the
// pack's decoded images stay within hdpack_decoded_limit: an image past it
// is not loaded, with a message naming the pack.
TEST_F(HdPackDir, ImagesDecodedOnceWithinTheLimit)
{
    // Three 512 × 512 images, each 1 MiB (512 × 512 × 4 bytes) when decoded.
    for (const char *name : {"b", "c", "d"}) write_png(dir + "/" + name + ".png", 512, 512, pattern(512, 512));
    std::string hires = "<ver>106\n";
    for (int i = 0; i < 40; i++) hires += "<img>b.png\n";
    // The tile takes the last 8 × 8 block (504, 504) of the 40th image line, all of which name
    // b.png.
    ASSERT_EQ(load(hires + "<tile>39,1,0F010203,504,504,1,N\n"), 0);
    ASSERT_EQ(hd_pack.image_count, 40);
    for (int i = 1; i < 40; i++) EXPECT_EQ(hd_pack.images[i].pixels, hd_pack.images[0].pixels) << i;
    // The decoded size is counted once per file, not once per line.
    EXPECT_EQ(hd_pack.decoded_bytes, 512u * 512 * 4);
    EXPECT_EQ(hd_pack.tile_count, 1);

    // Sets a 2 MiB limit for this scope and puts back the 1 GiB limit when the scope ends, even
    // when an assertion leaves the test early.
    struct Limit {
        Limit() { hdpack_decoded_limit = 2 << 20; }
        ~Limit() { hdpack_decoded_limit = (uint64_t)1 << 30; }
    } two_mib;
    std::string err;
    // b and c fill the 2 MiB. d is refused. The second b reuses b's pixels and becomes image 2,
    // which the tile uses. The background's d is also refused.
    ASSERT_EQ(load("<ver>106\n<img>b.png\n<img>c.png\n<img>d.png\n<img>b.png\n<background>d.png\n"
                   "<tile>2,1,0F010203,0,0,1,N\n",
                   nullptr, &err),
              0);
    EXPECT_EQ(hd_pack.image_count, 3);
    EXPECT_EQ(hd_pack.images[2].pixels, hd_pack.images[0].pixels);
    EXPECT_EQ(hd_pack.decoded_bytes, 2u << 20);
    // The over-limit message is printed once for the image line and once for the background line
    // that names d.png.
    const std::string over = "[HDPack] " + dir + ": images take more than 2 MiB once decoded; d.png is not loaded\n";
    EXPECT_EQ(err, over + "[HDPack] PNG load failed: " + dir + "/d.png (over the pack's decoded size limit)\n" + over +
                       "[HDPack] background PNG load failed: " + dir + "/d.png (over the pack's decoded size limit)\n");
    EXPECT_EQ(hd_pack.background_count, 0);
}

// An empty IDAT chunk ahead of the image data is legal PNG: the picture
// decodes as written.
TEST_F(HdPackDir, EmptyImageDataChunkDecodes)
{
    // An 8 × 4 pattern PNG written by Python.
    std::string path = dir + "/split.png";
    write_png(path, 8, 4, pattern(8, 4));
    std::string bytes = scratch_read(path);
    ASSERT_GT(bytes.size(), 33u);
    // Offset 33 is just past the 8-byte signature and the 25-byte IHDR chunk. The inserted 12
    // bytes form a zero-length chunk.
    bytes.insert(33, std::string("\0\0\0\0IDAT\x35\xAF\x06\x1E", 12));   // after the signature and IHDR
    scratch_write(path, bytes);
    int w = 0, h = 0;
    const char *reason = "";
    // Requests 4 channels. On failure the decoder points reason at its message, which the next
    // assertion prints.
    uint8_t *rgba = hdpack_decode_png(path.c_str(), 4, &w, &h, &reason);
    ASSERT_NE(rgba, nullptr) << reason;
    ASSERT_EQ(w * h, 32);
    std::vector<uint32_t> want = pattern(8, 4);
    for (int i = 0; i < 32; i++)
        EXPECT_EQ(0xFF000000u | rgba[4 * i] << 16 | rgba[4 * i + 1] << 8 | rgba[4 * i + 2], want[i]) << i;
    hdpack_image_free(rgba);
}

// ---------------------------------------------------------------- save-state records

std::vector<uint8_t> small_cart()
{
    // An iNES 1.0 image with 32 KB of PRG and 8 KB of CHR, so the PRG ends at CPU address $FFFF.
    std::vector<uint8_t> img = fixture_image({.prg = 32768, .chr = 8192, .nes2 = false});
    const uint8_t code[] = {0xA9, 0x80, 0x8D, 0x00, 0x20, 0xA9, 0x1E, 0x8D,
                            0x01, 0x20, 0xE6, 0x10, 0x4C, 0x0A, 0x80, 0x40};
    memcpy(&img[16], code, sizeof code);
    // The last six PRG bytes are the NMI, reset and IRQ vectors as little-endian words. NMI and
    // IRQ point to $800F, reset to $8000.
    uint8_t *vectors = &img[16 + 0x7FFA];
    vectors[0] = 0x0F, vectors[1] = 0x80;
    vectors[2] = 0x00, vectors[3] = 0x80;
    vectors[4] = 0x0F, vectors[5] = 0x80;
    // Filled with i × 7 so the CHR tiles are not blank.
    for (int i = 0; i < 8192; i++) img[16 + 32768 + i] = (uint8_t)(i * 7);
    return img;
}

std::vector<uint8_t> save_state()
{
    uint8_t *blob = nullptr;
    size_t size = 0;
    // Saves with no extra data. The blob is then copied into a vector and released with free.
    EXPECT_EQ(rur_state_save(&blob, &size, nullptr, 0), 1);
    std::vector<uint8_t> v(blob, blob + size);
    free(blob);
    return v;
}

// The record of one part as the registry's get callback writes it.
std::vector<uint8_t> record(unsigned part)
{
    // Hooks are found by their registered id "rur.hdpack." followed by the part number.
    std::string id = "rur.hdpack." + std::to_string(part);
    for (int i = 0; i < nes_mod_savestate_hook_count(); i++)
        if (id == nes_mod_savestate_hook_id_at(i)) {
            // A 1 MiB buffer, cut to the length the get callback returns.
            std::vector<uint8_t> buf(1 << 20);
            uint32_t n = nes_mod_savestate_hook_get_at(i)(buf.data(), (uint32_t)buf.size());
            buf.resize(n);
            return buf;
        }
    // An id that is not registered fails the test and yields an empty record.
    ADD_FAILURE() << id << " not registered";
    return {};
}

// Returns the part's validator result, or −1 when no hook has that id.
int validate(unsigned part, const std::vector<uint8_t> &rec)
{
    std::string id = "rur.hdpack." + std::to_string(part);
    for (int i = 0; i < nes_mod_savestate_hook_count(); i++)
        if (id == nes_mod_savestate_hook_id_at(i))
            return nes_mod_savestate_hook_validate_at(i)(rec.data(), (uint32_t)rec.size());
    return -1;
}

uint32_t u32_at(const std::vector<uint8_t> &v, size_t at)
{
    // A little-endian read. The top byte is cast before shifting so that a value of 0x80 or more
    // does not shift into an int's sign bit.
    return v[at] | v[at + 1] << 8 | v[at + 2] << 16 | (uint32_t)v[at + 3] << 24;
}

// Adds a booted and running cartridge to the pack folder, so save states hold the HD pack records
// next to the machine state.
class HdStates : public HdPackDir {
protected:
    void SetUp() override
    {
        HdPackDir::SetUp();
        if (IsSkipped()) return;
        if (hw_cart.chr_mem == chr) hw_cart.chr_mem = nullptr;   // the PPU fixture's buffer is not the loader's
        // Loads the small cartridge, powers it on at alignment 0, then starts the run loop.
        fixture_boot(small_cart());
        rur_run_power_on();
        // Clears the capture and zeroes the pack identity, so records saved without a pack carry
        // only zeros there.
        hdpack_capture_reset();
        memset(hdpack_identity, 0, sizeof hdpack_identity);
    }
    void run_frames(int n)
    {
        for (int i = 0; i < n; i++) rur_run_frame();
    }
};

// Two frames run with no pack. Each of the five parts still has a registered record.
TEST_F(HdStates, FiveEmptyRecordsWithoutAPack)
{
    run_frames(2);
    for (unsigned part = 0; part < 5; part++) {
        // A record without a pack is 36 bytes: a 16-byte header holding kind 3, active 0, scale 1
        // and the part number, followed by 20 zero bytes. The validator accepts it.
        std::vector<uint8_t> r = record(part);
        ASSERT_EQ(r.size(), 36u) << part;
        EXPECT_EQ(u32_at(r, 0), 3u);
        EXPECT_EQ(u32_at(r, 4), 0u);
        EXPECT_EQ(u32_at(r, 8), 1u);
        EXPECT_EQ(u32_at(r, 12), part);
        EXPECT_EQ(std::vector<uint8_t>(r.begin() + 16, r.end()), std::vector<uint8_t>(20, 0));
        EXPECT_EQ(validate(part, r), 1);
    }
}

TEST_F(HdStates, StatesWithAndWithoutAPackRefuseEachOther)
{
    // The same scale-2 pack is loaded, and the identity is set to a recognisable value so that
    // records carry it.
    ASSERT_EQ(load("<ver>106\n<scale>2\n<img>a.png\n<tile>0,1,0,0,0,1,N\n"), 0);
    memset(hdpack_identity, 0x5A, sizeof hdpack_identity);
    run_frames(3);
    std::vector<uint8_t> with_pack = save_state();
    std::vector<uint8_t> part0 = record(0), part4 = record(4);
    ASSERT_EQ(part0.size(), 860196u);
    ASSERT_EQ(part4.size(), 868u);
    // The records are as long as the registry holds a state file to.
    for (int i = 0; i < nes_mod_savestate_hook_count(); i++) {
        std::string id = nes_mod_savestate_hook_id_at(i);
        if (id.rfind("rur.hdpack.", 0) == 0) {
            EXPECT_EQ(nes_mod_savestate_hook_max_at(i), id == "rur.hdpack.4" ? part4.size() : part0.size()) << id;
        }
    }
    // Even with these records, the whole state stays within the size reported as the largest a
    // state can be.
    EXPECT_LE(with_pack.size(), rur_state_size_max());
    // Kind 2 is a record of captured data, and the scale field reads 2 from the pack.
    EXPECT_EQ(u32_at(part0, 0), 2u);
    EXPECT_EQ(u32_at(part0, 8), 2u);
    // Keeps a copy of the capture as saved, to compare after the state is loaded back.
    std::vector<HdPixelRecord> saved(recorded, recorded + HD_FRAME_PIXELS);
    EXPECT_NE(saved[100 * 256 + 100].bg_chr, 0u);   // the frames were captured

    // The same pack restores the capture.
    run_frames(1);
    // Sets the valid flag and wipes the capture, so the load must both restore the records and
    // clear the flag.
    hdpack_picture_valid = 1;
    memset(recorded, 0, sizeof recorded);
    char error[160] = "";
    ASSERT_EQ(rur_state_load(with_pack.data(), with_pack.size(), error, sizeof error), 1) << error;
    EXPECT_EQ(memcmp(saved.data(), recorded, sizeof recorded), 0);
    EXPECT_EQ(hdpack_picture_valid, 0);

    // Without the pack the state is refused and nothing changes.
    hdpack_unload();
    memset(hdpack_identity, 0, sizeof hdpack_identity);
    hdpack_capture_reset();
    std::vector<uint8_t> without_pack = save_state();
    // Hashes taken before the refused load. Equal hashes afterwards show the load changed nothing.
    uint64_t hw_hash = rur_hw_state_hash(), mem_hash = rur_mem_state_hash();
    EXPECT_EQ(rur_state_load(with_pack.data(), with_pack.size(), error, sizeof error), 0);
    EXPECT_STREQ(error, "mod state 'rur.hdpack.0' is incompatible; nothing loaded");
    EXPECT_EQ(rur_hw_state_hash(), hw_hash);
    EXPECT_EQ(rur_mem_state_hash(), mem_hash);

    // And the reverse: a state without a pack while one is loaded.
    ASSERT_EQ(load("<ver>106\n<scale>2\n<img>a.png\n<tile>0,1,0,0,0,1,N\n"), 0);
    // The pack is loaded again with its identity, and the earlier state without a pack must now be
    // refused.
    memset(hdpack_identity, 0x5A, sizeof hdpack_identity);
    EXPECT_EQ(rur_state_load(without_pack.data(), without_pack.size(), error, sizeof error), 0);
    EXPECT_STREQ(error, "mod state 'rur.hdpack.0' is incompatible; nothing loaded");
    EXPECT_EQ(rur_hw_state_hash(), hw_hash);

    // Another identity or scale is refused too.
    hdpack_identity[19] ^= 1;
    // Changing one identity byte is enough for part 0's validator to refuse. Restoring the byte
    // makes it accept again.
    EXPECT_EQ(validate(0, part0), 0);
    hdpack_identity[19] ^= 1;
    EXPECT_EQ(validate(0, part0), 1);
    EXPECT_EQ(validate(4, part4), 1);
}

// Damaged records: each is refused by its validator.
TEST_F(HdStates, ValidatorRefusals)
{
    // A nonzero capture makes parts 0 and 4 full records even without a pack. Part 1 stays the
    // empty 36-byte form.
    run_frames(1);
    recorded[5].backdrop = 1;   // parts 0 and 4 not all zero: kind 2 without a pack
    hd_capture.current.backdrop = 1;
    std::vector<uint8_t> p0 = record(0), p4 = record(4), empty = record(1);
    ASSERT_EQ(p0.size(), 860196u);
    ASSERT_EQ(p4.size(), 868u);
    ASSERT_EQ(validate(0, p0), 1);
    ASSERT_EQ(validate(4, p4), 1);
    // Each case writes one byte into a record that was valid, at an offset naming the field
    // described by `what`.
    struct {
        const char *what;
        unsigned part;
        std::vector<uint8_t> rec;
        size_t at;
        uint8_t value;
    } cases[] = {
        {"part field names another part", 0, p0, 12, 1}, {"a pixel's flags byte is 16", 0, p0, 36 + 3 * 56 + 51, 16},
        {"a pixel's colour is 64", 0, p0, 36 + 40, 64},  {"kind 4", 0, p0, 0, 4},
        {"scale 2 without a pack", 1, empty, 8, 2},      {"active without a pack", 1, empty, 4, 1},
        {"a sprite counter of 9", 4, p4, 36 + 600, 9},   {"a background slot column of 8", 4, p4, 36 + 24 + 21, 8},
    };
    // Each case holds its own copy of the record, so every change starts from a valid record.
    for (auto &c : cases) {
        c.rec[c.at] = c.value;
        EXPECT_EQ(validate(c.part, c.rec), 0) << c.what;
    }
    // A record one byte short is refused, and so is an empty record where one is required.
    EXPECT_EQ(validate(0, std::vector<uint8_t>(p0.begin(), p0.end() - 1)), 0);
    EXPECT_EQ(validate(2, std::vector<uint8_t>()), 0);   // missing record

    // A kind-3 record is refused while a pack is active.
    ASSERT_EQ(load("<ver>106\n<img>a.png\n<tile>0,1,0,0,0,1,N\n"), 0);
    EXPECT_EQ(validate(1, empty), 0);
}

// ---------------------------------------------------------------- CHR/PNG converter

struct sheet_case {
    // Tile count and sheet size in pixels, both multiples of 8.
    int tiles, width, height;
};

// Sheets of 3, 5, 15, 17 and 32 tiles, laid out as grey pictures (tiles
// left to right, then down; written by Python's zlib), decode back to the
// tiles.
TEST_F(HdPackDir, ChrSheetsDecodeBackToTheirTiles)
{
    // Single rows of 3, 5 and 15 tiles, a single column of 17, and 16 per row for 32.
    const sheet_case cases[] = {{3, 24, 8}, {5, 40, 8}, {15, 120, 8}, {17, 8, 136}, {32, 128, 16}};
    for (const sheet_case &c : cases) {
        SCOPED_TRACE(c.tiles);
        std::vector<uint8_t> data((size_t)c.tiles * 16);
        // Varied bytes, so the planes of every tile differ.
        for (size_t i = 0; i < data.size(); i++) data[i] = (uint8_t)(i * 29 + (i >> 4));
        std::vector<uint32_t> px((size_t)c.width * c.height, 0xFF000000u);
        // Tile t sits at column t % per_row and row t / per_row. Its grey is 0x55 × value in each
        // channel, giving 00, 55, AA or FF.
        int per_row = c.width / 8;
        for (int t = 0; t < c.tiles; t++)
            for (int r = 0; r < 8; r++)
                for (int col = 0; col < 8; col++) {
                    int x = t % per_row * 8 + col, y = t / per_row * 8 + r;
                    px[(size_t)y * c.width + x] |= 0x55u * pattern_value(&data[(size_t)t * 16], r, col) * 0x010101u;
                }
        std::string png = dir + "/sheet.png";
        write_png(png, c.width, c.height, px);
        uint8_t *back = nullptr;
        int size = 0;
        // Decoding returns 0 and a buffer of tiles × 16 bytes. The buffer is released with free.
        ASSERT_EQ(chr_decode_png(png.c_str(), &back, &size), 0);
        ASSERT_EQ(size, (int)data.size());
        EXPECT_EQ(memcmp(back, data.data(), data.size()), 0);
        free(back);
    }
}

TEST_F(HdPackDir, ChrDecodingQuantisesAndChecksDimensions)
{
    // An all-white 16 × 8 sheet is two tiles in which every pixel has value 3, so all 32 bytes are
    // 0xFF.
    std::vector<uint32_t> white(16 * 8, 0xFFFFFFFF);
    write_png(dir + "/white.png", 16, 8, white);
    uint8_t *data = nullptr;
    int size = 0;
    ASSERT_EQ(chr_decode_png((dir + "/white.png").c_str(), &data, &size), 0);
    ASSERT_EQ(size, 32);
    for (int i = 0; i < 32; i++) EXPECT_EQ(data[i], 0xFF);
    free(data);

    std::vector<uint32_t> greys(8 * 8, 0xFF000000);
    // 42 decodes to 0 and 43 to 1, so the boundary between those two values lies between them. 128
    // gives 2 and 213 gives 3.
    const int levels[4] = {42, 43, 128, 213};
    for (int c = 0; c < 4; c++) greys[c] = 0xFF000000u | levels[c] * 0x010101u;
    write_png(dir + "/greys.png", 8, 8, greys);
    ASSERT_EQ(chr_decode_png((dir + "/greys.png").c_str(), &data, &size), 0);
    for (int c = 0; c < 4; c++) EXPECT_EQ(pattern_value(data, 0, c), c) << levels[c];
    free(data);

    // Width 12 is not a multiple of 8, so decoding returns −1 and prints a message naming the size
    // and the file.
    write_png(dir + "/odd.png", 12, 8, std::vector<uint32_t>(12 * 8, 0xFF000000));
    testing::internal::CaptureStderr();
    EXPECT_EQ(chr_decode_png((dir + "/odd.png").c_str(), &data, &size), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[ChrCodec] PNG dimensions 12x8 must be multiples of 8: " + dir + "/odd.png\n");
}

}   // namespace
