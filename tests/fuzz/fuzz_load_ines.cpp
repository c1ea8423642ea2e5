// libFuzzer target for the cartridge image loader: any byte string is either
// refused or installed, never read beyond its end, and an installed
// cartridge can be banked and read through every window without leaving its
// buffers.  Writes of the input's own bytes to the board registers exercise
// the apply routines of whatever board the header names.
#include "machine/boards/cart.h"
#include "machine/rur.h"

#include <cstddef>
#include <cstdint>

static void read_everything(void)
{
    uint8_t v;
    for (uint32_t a = 0x6000; a < 0x10000; a += 61) {
        rur_debug_peek((uint16_t)a, &v);
        v = 0;
        hw_cart_cpu_read((uint16_t)a, &v);
        if (a >= 0x8000) (void)hw_cart_window_byte((uint16_t)a);
    }
    for (uint32_t a = 0; a < 0x2000; a += 37) (void)hw_cart_chr_read((uint16_t)a);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!rur_load_ines(data, size)) return 0;
    read_everything();
    // Register writes taken from the image's tail, as (address, value) pairs.
    size_t n = size < 64 ? size : 64;
    const uint8_t *tail = data + size - n;
    for (size_t i = 0; i + 2 < n; i += 3) {
        uint16_t addr = (uint16_t)(0x4020 + ((tail[i] << 8 | tail[i + 1]) % 0xBFE0));
        hw_cart_cpu_write(addr, tail[i + 2]);
        hw_cart_ppu_addr_watched((uint16_t)((tail[i] << 6) & 0x3FFF));
        hw_cart_cpu_clock();
    }
    read_everything();
    return 0;
}
