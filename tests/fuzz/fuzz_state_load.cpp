// libFuzzer target for save-state loading: any byte string is refused or
// loaded, never read beyond its end, and a loaded state runs a frame
// without any access outside the machine's buffers. With NES_STATE_SEEDS
// set, the target first writes real states there as the starting corpus.
#include "machine/ports.h"
#include "machine/run.h"
#include "machine/rur.h"
#include "machine/state/state.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

static std::vector<uint8_t> baseline;

// MMC1 with work RAM and CHR RAM: NMI on, a counting main loop.
static std::vector<uint8_t> fuzz_cart(void)
{
    std::vector<uint8_t> img(16 + 65536, 0);
    std::memcpy(img.data(), "NES\x1a", 4);
    img[4] = 4;      // 64 KiB PRG, CHR RAM
    img[6] = 0x12;   // board 1, battery
    const uint8_t code[] = {0xA9, 0x80, 0x8D, 0x00, 0x20, 0xE6, 0x10, 0xEE,
                            0x00, 0x60, 0x4C, 0x05, 0xC0, 0xE6, 0x11, 0x40};
    uint8_t *last = &img[16 + 0xC000];
    std::memcpy(last, code, sizeof code);
    last[0x3FFA] = 0x0D, last[0x3FFB] = 0xC0;
    last[0x3FFC] = 0x00, last[0x3FFD] = 0xC0;
    last[0x3FFE] = 0x0D, last[0x3FFF] = 0xC0;
    return img;
}

static std::vector<uint8_t> save_now(void)
{
    uint8_t *blob = nullptr;
    size_t size = 0;
    if (!rur_state_save(&blob, &size, nullptr, 0)) std::abort();
    std::vector<uint8_t> out(blob, blob + size);
    std::free(blob);
    return out;
}

static void write_seed(const char *dir, const char *name, const std::vector<uint8_t> &blob)
{
    std::string path = std::string(dir) + "/" + name;
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    std::fwrite(blob.data(), 1, blob.size(), f);
    std::fclose(f);
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    std::vector<uint8_t> cart = fuzz_cart();
    if (!rur_load_ines(cart.data(), cart.size())) std::abort();
    rur_power_on(0);
    rur_run_power_on();
    for (int f = 0; f < 3; f++) rur_run_frame();
    baseline = save_now();
    if (const char *dir = std::getenv("NES_STATE_SEEDS")) {
        write_seed(dir, "ntsc", baseline);
        rur_zapper_attach(2);
        rur_set_zapper(12, 34, 1);
        rur_run_frame();
        write_seed(dir, "zapper", save_now());
        rur_state_load(baseline.data(), baseline.size(), nullptr, 0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    char error[128];
    if (!rur_state_load(data, size, error, sizeof error)) return 0;
    rur_run_frame();
    if (!rur_state_load(baseline.data(), baseline.size(), error, sizeof error)) std::abort();
    return 0;
}
