// libFuzzer target for the HD pack loader: the input is a pack directory
// flattened into one byte string, hires.txt first and then up to three
// files "1.png", "2.png", "3.png", the parts separated by "\n--\n". Every
// input must load or be refused without any access outside the loader's
// buffers, and the pack must unload cleanly. With NES_HDPACK_SEEDS set, the
// target first writes a few packs with small PNG sheets there as the
// starting corpus.
#include "base/png.h"
#include "mods/hdpack.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

static std::string pack_dir;
static const char separator[] = "\n--\n";

static void write_file(const std::string &path, const void *data, size_t size)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
}

// A grey PNG sheet of `tiles` tiles (16 a row, as CHR sheets are laid
// out), made by the program's PNG writer in memory.
static std::string sheet(int tiles)
{
    std::vector<uint8_t> chr((size_t)tiles * 16);
    for (size_t i = 0; i < chr.size(); i++) chr[i] = (uint8_t)(i * 37 + (i >> 4));
    int per_row = tiles < 16 ? tiles : 16, width = per_row * 8, height = (tiles + per_row - 1) / per_row * 8;
    std::vector<uint32_t> px((size_t)width * height, 0xFF000000u);
    for (int t = 0; t < tiles; t++)
        for (int r = 0; r < 8; r++)
            for (int c = 0; c < 8; c++) {
                const uint8_t *tile = &chr[(size_t)t * 16];
                uint32_t v = (tile[r] >> (7 - c) & 1) | (tile[8 + r] >> (7 - c) & 1) << 1;
                px[(size_t)(t / per_row * 8 + r) * width + t % per_row * 8 + c] |= 0x55u * v * 0x010101u;
            }
    char *data = nullptr;
    size_t size = 0;
    FILE *f = open_memstream(&data, &size);
    if (!f || !rur_write_png_stream(f, px.data(), width, height)) std::abort();
    std::fclose(f);
    std::string png(data, size);
    std::free(data);
    return png;
}

static void write_seeds(const char *dir)
{
    std::string png32 = sheet(32), png4 = sheet(4);   // 128 x 16, 32 x 8
    const struct {
        const char *name;
        std::string text;
    } seeds[] = {
        {"tiles", "<ver>106\n<scale>2\n<img>1.png\n<tile>0,1f,0F010203,0,0,1,Y,rot:1\n"
                  "<tile>0,00112233445566778899AABBCCDDEEFF,FF010203,16,0,0.5,N,rgb:1.5/2/1/0/0.5/-3\n" +
                      std::string(separator) + png32},
        {"conditions", "<ver>103\n<img>1.png\n<img>2.png\n<condition>a,memoryCheckConstant,10,==,5,F0\n"
                       "<condition>b,tileNearby,-8,0,1f,0F010203,Y\n<condition>c,positionCheckX,>=,100\n"
                       "[a&!b]<tile>1,2,0F010203,8,0,1,N\n[c&hmirror]<tile>0,3,0,0,0,1,N\n"
                       "<options>disableOriginalTiles,spriteCells\n" +
                           std::string(separator) + png32 + separator + png4},
        {"backgrounds", "<ver>105\n<scale>1\n<img>1.png\n<background>1.png,1,0.5,0,25,0,0,Add,line:120,wrap\n"
                        "[nope]<background>2.png\n<background>../x.png\n<overscan>0,0,8,8\n<tile>3,0,1,2,3,0,0,1,N\n" +
                            std::string(separator) + png4 + separator + png32},
    };
    for (const auto &s : seeds) write_file(std::string(dir) + "/" + s.name, s.text.data(), s.text.size());
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Files are rewritten for every input: memory-backed /dev/shm when there is one.
    const char *tmp = std::getenv("TMPDIR");
    if (access("/dev/shm", W_OK) == 0) tmp = "/dev/shm";
    pack_dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/fuzz_hdpack_" + std::to_string(getpid());
    std::string cmd = "mkdir -p '" + pack_dir + "'";
    if (std::system(cmd.c_str()) != 0) std::abort();
    std::atexit([] { std::system(("rm -rf '" + pack_dir + "'").c_str()); });
    if (const char *dir = std::getenv("NES_HDPACK_SEEDS")) write_seeds(dir);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string input((const char *)data, size);
    size_t at = 0;
    for (int part = 0; part < 4; part++) {
        std::string path = pack_dir + (part ? "/" + std::to_string(part) + ".png" : std::string("/hires.txt"));
        if (at > input.size()) {
            unlink(path.c_str());
            continue;
        }
        size_t end = input.find(separator, at);
        if (end == std::string::npos || part == 3) end = input.size();
        write_file(path, input.data() + at, end - at);
        at = end + sizeof separator - 1;
    }
    if (hdpack_load(pack_dir.c_str(), (int)(size & 1), 256) == 0) {
        if (!hdpack_active() || !hdpack_pixels()) std::abort();
        hdpack_invalidate_conditions();
        hdpack_resize(320);
    }
    hdpack_unload();
    return 0;
}
