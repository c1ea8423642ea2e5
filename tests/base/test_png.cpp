// PNG writer: pictures decode with an independent decoder (Python's zlib,
// and ImageMagick when installed) to the same RGB values; sizes of the
// stored deflate stream; a refused picture writes nothing and a failed
// write is said.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/hash.h"
#include "base/png.h"

namespace {

std::string temp_path(const char *name)
{
    const char *dir = getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/nesostrel_png_" + std::to_string(getpid()) + "_" + name;
}

// The picture as the program's outputs get it: the writer's stream, here
// one in memory; *ok its result.
std::vector<uint8_t> png_bytes(const uint32_t *px, int w, int h, int *ok)
{
    char *data = nullptr;
    size_t size = 0;
    FILE *f = open_memstream(&data, &size);
    *ok = f ? rur_write_png_stream(f, px, w, h) : -1;
    if (f) fclose(f);
    std::vector<uint8_t> bytes(data, data + size);
    free(data);
    return bytes;
}

// The picture written to path (by the test), through the writer's stream.
int write_png(const std::string &path, const std::vector<uint32_t> &px, int w, int h)
{
    int ok = 0;
    std::vector<uint8_t> bytes = png_bytes(px.data(), w, h, &ok);
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return 0;
    ok = ok == 1 && fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return fclose(f) == 0 && ok;
}

std::vector<uint8_t> read_file(const std::string &path)
{
    std::vector<uint8_t> data;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return data;
    int c;
    while ((c = fgetc(f)) != EOF) data.push_back((uint8_t)c);
    fclose(f);
    return data;
}

// Decodes with Python's zlib: checks every chunk CRC, inflates IDAT, checks
// filter bytes, and writes the raw RGB bytes to out.  Empty string on success.
const char *PY_DECODER = R"PY(
import sys, zlib, struct
data = open(sys.argv[1], 'rb').read()
assert data[:8] == b'\x89PNG\r\n\x1a\n', 'signature'
pos = 8; idat = b''; w = h = None; types = []
while pos < len(data):
    n, = struct.unpack('>I', data[pos:pos+4]); t = data[pos+4:pos+8]; body = data[pos+8:pos+8+n]
    crc, = struct.unpack('>I', data[pos+8+n:pos+12+n])
    assert zlib.crc32(t + body) & 0xffffffff == crc, 'crc of %r' % t
    types.append(t.decode())
    if t == b'IHDR':
        w, h, depth, ctype, comp, filt, inter = struct.unpack('>IIBBBBB', body)
        assert (depth, ctype, comp, filt, inter) == (8, 2, 0, 0, 0), 'ihdr'
    elif t == b'IDAT': idat += body
    pos += 12 + n
assert types == ['IHDR', 'IDAT', 'IEND'], types
raw = zlib.decompress(idat)
assert len(raw) == h * (1 + 3 * w), 'raw size'
out = bytearray()
for y in range(h):
    row = raw[y * (1 + 3 * w):(y + 1) * (1 + 3 * w)]
    assert row[0] == 0, 'filter'
    out += row[1:]
open(sys.argv[2], 'wb').write(out)
)PY";

bool have_python() { return access("/usr/bin/python3", X_OK) == 0; }

std::vector<uint8_t> expected_rgb(const std::vector<uint32_t> &pixels)
{
    std::vector<uint8_t> rgb;
    for (uint32_t p : pixels) {
        rgb.push_back((uint8_t)(p >> 16));
        rgb.push_back((uint8_t)(p >> 8));
        rgb.push_back((uint8_t)p);
    }
    return rgb;
}

std::vector<uint32_t> test_picture(int w, int h)
{
    std::vector<uint32_t> px((size_t)w * h);
    uint32_t x = 0x12345678;
    for (auto &p : px) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        p = x;   // alpha varies too and must be dropped
    }
    return px;
}

}   // namespace

TEST(Png, DecodesWithPythonZlibToSamePixels)
{
    if (!have_python()) GTEST_SKIP() << "no /usr/bin/python3";
    std::string script = temp_path("dec.py");
    FILE *f = fopen(script.c_str(), "w");
    ASSERT_TRUE(f);
    fputs(PY_DECODER, f);
    fclose(f);
    struct Case {
        int w, h;
    } cases[] = {{256, 240}, {1, 1}, {3, 2}, {300, 219}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        std::vector<uint32_t> px = test_picture(c.w, c.h);
        std::string png = temp_path("a.png"), raw = temp_path("a.rgb");
        ASSERT_EQ(write_png(png, px, c.w, c.h), 1);
        std::string cmd = "/usr/bin/python3 " + script + " " + png + " " + raw;
        ASSERT_EQ(system(cmd.c_str()), 0) << "python decoder rejected the file";
        EXPECT_EQ(read_file(raw), expected_rgb(px));
        remove(png.c_str());
        remove(raw.c_str());
    }
    remove(script.c_str());
}

TEST(Png, DecodesWithImageMagick)
{
    const char *convert = access("/usr/bin/convert", X_OK) == 0         ? "/usr/bin/convert"
                          : access("/usr/local/bin/convert", X_OK) == 0 ? "/usr/local/bin/convert"
                                                                        : nullptr;
    if (!convert) GTEST_SKIP() << "ImageMagick is not installed";
    std::vector<uint32_t> px = test_picture(37, 23);
    std::string png = temp_path("m.png"), raw = temp_path("m.rgb");
    ASSERT_EQ(write_png(png, px, 37, 23), 1);
    std::string cmd = std::string(convert) + " " + png + " ppm:- > " + raw + " 2>/dev/null";
    ASSERT_EQ(system(cmd.c_str()), 0);
    std::vector<uint8_t> ppm = read_file(raw);
    const char header[] = "P6\n37 23\n255\n";
    ASSERT_GE(ppm.size(), sizeof header - 1);
    ASSERT_EQ(std::string(ppm.begin(), ppm.begin() + (sizeof header - 1)), std::string(header));
    EXPECT_EQ(std::vector<uint8_t>(ppm.begin() + (sizeof header - 1), ppm.end()), expected_rgb(px));
    remove(png.c_str());
    remove(raw.c_str());
}

TEST(Png, StoredBlockLayoutOfAFramePicture)
{
    std::vector<uint32_t> px(256 * 240, 0xFF102030);
    int ok = 0;
    std::vector<uint8_t> d = png_bytes(px.data(), 256, 240, &ok);
    ASSERT_EQ(ok, 1);
    // signature 8, IHDR 12+13, IDAT header 8, then the zlib stream.
    ASSERT_GT(d.size(), 41u);
    uint32_t idat_len = (uint32_t)d[33] << 24 | d[34] << 16 | d[35] << 8 | d[36];
    EXPECT_EQ(idat_len, 184581u);   // 184,560 raw + 2 header + 3 x 5 block heads + 4 Adler-32
    EXPECT_EQ(d[41], 0x78);
    EXPECT_EQ(d[42], 0x01);
    EXPECT_EQ(d[43], 0);   // first of three blocks is not final
    EXPECT_EQ(d[44] | d[45] << 8, 65535);
    EXPECT_EQ(d.size(), 8u + 25 + 12 + idat_len + 12);
}

// A picture of no size that fits, or without its pixels, writes nothing.
TEST(Png, RefusedPicturesWriteNothing)
{
    std::vector<uint32_t> px(4, 0);
    const struct {
        int w, h;
        bool pixels;
    } cases[] = {{-1, 2, true}, {2, -1, true}, {2, 2, false}, {1 << 30, 1 << 30, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        int ok = -1;
        std::vector<uint8_t> d = png_bytes(c.pixels ? px.data() : nullptr, c.w, c.h, &ok);
        EXPECT_EQ(ok, 0);
        EXPECT_TRUE(d.empty());
    }
    EXPECT_EQ(rur_write_png_stream(nullptr, px.data(), 2, 2), 0);
}

TEST(Png, FailedWritesAreReported)
{
    // /dev/full accepts the open and fails the writes: the result must say so.
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    std::vector<uint32_t> px(256 * 240, 0);
    FILE *f = fopen("/dev/full", "wb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(rur_write_png_stream(f, px.data(), 256, 240), 0);
    fclose(f);
}

TEST(Png, Crc32MatchesTheStandardCheckValue)
{
    // The chunk CRCs are the register run over type and data in pieces.
    const uint8_t check[] = "123456789";
    EXPECT_EQ(ostrelui_crc32_compute(check, 9), 0xCBF43926u);
    for (size_t cut = 0; cut <= 9; cut++)
        EXPECT_EQ(~ostrelui_crc32_update(ostrelui_crc32_update(0xFFFFFFFFu, check, cut), check + cut, 9 - cut),
                  0xCBF43926u)
            << cut;
}
