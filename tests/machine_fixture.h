// Shared test fixtures for the machine: the PPU alone on an 8 KB CHR-RAM
// cartridge, cleared bus records, synthetic iNES images with their boot,
// and whole-cartridge runs of test programs that report at $6000
// (status $80 running, $81 reset wanted, else the result; signature
// $DE $B0 $61 at $6001; text from $6004). Header only, so each test file
// that includes it compiles just what it uses.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "machine/apu/audio.h"
#include "machine/boards/cart.h"
#include "machine/cpu/cpu.h"
#include "machine/hw.h"
#include "machine/ppu/ppu.h"
#include "machine/run.h"
#include "machine/rur.h"
#include "tests/testroms.h"

// ---------------------------------------------------------------- PPU alone

// Clears the machine records and powers the PPU on over `chr` as 8 x 1 KB
// writable CHR-RAM pages, horizontal mirroring, no board.
inline void fixture_ppu_power_on(uint8_t *chr, uint32_t size)
{
    memset(&hw, 0, sizeof hw);
    hw.tick = 1;
    memset(&hw_region_timing, 0, sizeof hw_region_timing);
    memset(&hw_extra_timing, 0, sizeof hw_extra_timing);
    hw_cart.board = 0;
    hw_cart.chr_mem = chr;
    hw_cart.chr_size = size;
    hw_cart.chr_is_ram = 1;
    hw_cart.chr_ciram = 0;
    hw_cart.ppu_watch = 0;
    hw_cart.pattern_pending = 0;
    hw_cart.hdr_four_screen = 0;
    hw_cart.mirroring = 1;
    for (int i = 0; i < 8; i++) {
        hw_cart.chr_off[i] = (uint32_t)i * 1024;
        hw_cart.chr_writable[i] = 1;
    }
    ppu_power_on();
}

// One PPU dot (both halves), `dots` times.
inline void fixture_ppu_step(long dots = 1)
{
    for (long i = 0; i < dots; i++) {
        ppu_dot();
        ppu_half_dot();
    }
}

// Steps until the PPU stands at (line, dot); a test failure when it never does.
inline void fixture_ppu_run_to(int line, int dot)
{
    for (long i = 0; i < 400000; i++) {
        if (ppu.scanline == line && ppu.dot == dot) return;
        fixture_ppu_step();
    }
    FAIL() << "never reached line " << line << " dot " << dot;
}

// Starts the PPU just before the pre-render line and runs it through one
// frame to line 240, dot 300.
inline void fixture_ppu_render_frame()
{
    ppu.scanline = 260;
    ppu.dot = 340;
    ppu.odd_frame = 0;
    for (long i = 0; i < 200000 && !(ppu.scanline == 240 && ppu.dot == 300); i++) {
        ppu_dot();
        ppu_half_dot();
    }
    ASSERT_EQ(ppu.scanline, 240);
}

inline void fixture_set_sprite(int n, uint8_t y, uint8_t tile, uint8_t attr, uint8_t x)
{
    ppu.OAM[n * 4] = y;
    ppu.OAM[n * 4 + 1] = tile;
    ppu.OAM[n * 4 + 2] = attr;
    ppu.OAM[n * 4 + 3] = x;
}

// ---------------------------------------------------------------- bus

// Clears the machine records the bus decodes through, cartridge included.
inline void fixture_clear_bus()
{
    memset(&hw, 0, sizeof hw);
    hw_quiet_left = 0;
    memset(&hw_region_timing, 0, sizeof hw_region_timing);
    memset(&hw_extra_timing, 0, sizeof hw_extra_timing);
    memset(&hw_cart, 0, sizeof hw_cart);
    hw_isolated = 0;
}

// ---------------------------------------------------------------- cartridge images

// An iNES header and its sizes; `nes2` adds the NES 2.0 fields (submapper,
// high board and size bits, RAM size bytes 10 and 11).
struct fixture_cart {
    int board = 0;
    int sub = 0;
    uint32_t prg = 32 * 1024;
    uint32_t chr = 8 * 1024;
    uint8_t flags6 = 0;   // mirroring, battery
    bool nes2 = true;
    uint8_t ram10 = 0, ram11 = 0;
};

// The 16-byte header followed by prg + chr zero bytes.
inline std::vector<uint8_t> fixture_image(const fixture_cart &c)
{
    std::vector<uint8_t> v(16, 0);
    memcpy(v.data(), "NES\x1A", 4);
    v[4] = (uint8_t)(c.prg / (16 * 1024));
    v[5] = (uint8_t)(c.chr / (8 * 1024));
    v[6] = (uint8_t)((c.board & 15) << 4 | c.flags6);
    v[7] = (uint8_t)(c.board & 0xF0);
    if (c.nes2) {
        v[7] |= 0x08;
        v[8] = (uint8_t)((c.board >> 8) | c.sub << 4);
        v[9] = (uint8_t)((c.prg / (16 * 1024)) >> 8 | ((c.chr / (8 * 1024)) >> 8) << 4);
        v[10] = c.ram10;
        v[11] = c.ram11;
    }
    v.resize(16 + c.prg + c.chr, 0);
    return v;
}

// fixture_image with byte 0 of each 4 KB PRG page holding the page number
// and, with number_chr, every CHR byte holding its 1 KB page number.
inline std::vector<uint8_t> fixture_numbered_image(const fixture_cart &c, bool number_chr = true)
{
    std::vector<uint8_t> v = fixture_image(c);
    for (uint32_t p = 0; p < c.prg; p += 4096) v[16 + p] = (uint8_t)(p >> 12);
    if (number_chr)
        for (uint32_t i = 0; i < c.chr; i++) v[16 + c.prg + i] = (uint8_t)(i >> 10);
    return v;
}

// A NES 2.0 NROM image with 8 KiB of battery-backed PRG RAM whose program
// writes the bytes 0..255 to $6000-$60FF and then waits in a loop: a run
// of a frame or more ends with that battery save.
inline std::vector<uint8_t> fixture_battery_image()
{
    std::vector<uint8_t> v = fixture_image({.prg = 32768, .chr = 8192, .flags6 = 0x02, .ram10 = 0x70});
    const uint8_t code[] = {0x78, 0xA2, 0x00,         // $8000: SEI, LDX #0
                            0x8A, 0x9D, 0x00, 0x60,   // $8003: TXA, STA $6000,X
                            0xE8, 0xD0, 0xF9,         // INX, BNE $8003
                            0x4C, 0x0A, 0x80};        // $800A: JMP $800A
    memcpy(&v[16], code, sizeof code);
    const uint8_t vectors[6] = {0x0A, 0x80, 0x00, 0x80, 0x0A, 0x80};   // NMI, reset, IRQ
    memcpy(&v[16 + 0x7FFA], vectors, sizeof vectors);
    return v;
}

// Loads an image and powers the machine on at alignment 0.
inline void fixture_boot(const std::vector<uint8_t> &image)
{
    ASSERT_EQ(rur_load_ines(image.data(), image.size()), 1);
    rur_power_on(0);
}

// ---------------------------------------------------------------- reporting cartridges

inline uint8_t fixture_peek(uint16_t address)
{
    uint8_t v = 0;
    rur_debug_peek(address, &v);
    return v;
}

// The report text from $6004, up to its terminating zero.
inline std::string fixture_report_text()
{
    std::string text;
    for (uint16_t a = 0x6004; a < 0x7000; a++) {
        uint8_t c = fixture_peek(a);
        if (c == 0) break;
        text += (char)c;
    }
    return text;
}

// A test name from a cartridge path: its file name without the extension,
// other characters than letters and digits made '_'.
inline std::string fixture_cartridge_name(const std::string &path)
{
    std::string name = path.substr(path.rfind('/') + 1);
    name = name.substr(0, name.rfind('.'));
    for (char &c : name)
        if (!isalnum((unsigned char)c)) c = '_';
    return name;
}

enum {
    FIXTURE_PRESS_RESET = 1,   // press reset a little after the cartridge asks ($81)
    FIXTURE_DRAIN_AUDIO = 2,   // read the audio output away after each frame
};

// Runs the loaded, powered-on machine from its power-on until the cartridge
// reports a result; returns the status, or -1 when the frame cap ran out.
inline int fixture_run_to_report(int max_frames, unsigned flags = 0, int *frames_out = nullptr)
{
    rur_run_power_on();
    int reset_wait = -1;
    for (int frame = 0; frame < max_frames; frame++) {
        rur_run_frame();
        if (flags & FIXTURE_DRAIN_AUDIO) {
            int16_t drain[4096];
            while (rur_audio_read(drain, 4096) == 4096) {}
        }
        if (fixture_peek(0x6001) != 0xDE || fixture_peek(0x6002) != 0xB0 || fixture_peek(0x6003) != 0x61) continue;
        uint8_t status = fixture_peek(0x6000);
        if (status == 0x80) continue;
        if (status == 0x81 && (flags & FIXTURE_PRESS_RESET)) {
            if (reset_wait < 0) reset_wait = 10;
            if (--reset_wait == 0) {
                cpu.reset_pending = 1;
                reset_wait = -1;
            }
            continue;
        }
        if (frames_out) *frames_out = frame + 1;
        return status;
    }
    return -1;
}

// Loads a cartridge file, powers on at `align` and runs it to its report:
// the status, -1 when the frame cap ran out, -2 when it would not load.
inline int fixture_run_cartridge(const std::string &path, uint32_t align, int max_frames, unsigned flags = 0,
                                 int *frames_out = nullptr)
{
    std::vector<uint8_t> image = testrom_read(path);
    if (image.empty() || rur_load_ines(image.data(), image.size()) != 1) return -2;
    rur_power_on(align);
    return fixture_run_to_report(max_frames, flags, frames_out);
}
