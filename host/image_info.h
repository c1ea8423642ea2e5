// Image headers: what a cartridge or disk image is, before the machine loads
// it. The start-up sequence uses these records for the identity checks and
// the disk save uses the disk recognition; nothing here touches the machine.
#pragma once
#include <cstdint>
#include <cstddef>

struct nes_cart_info {
    uint32_t prg_size;    // PRG ROM bytes
    uint32_t chr_size;    // CHR ROM bytes (0: CHR RAM)
    uint32_t prg_ram;     // volatile PRG RAM bytes
    uint32_t prg_nvram;   // battery-backed PRG RAM bytes
    uint32_t chr_ram;     // volatile CHR RAM bytes
    uint32_t chr_nvram;   // battery-backed CHR RAM bytes
    uint16_t mapper;
    uint8_t submapper;
    uint8_t nes2;
    uint8_t four_screen;
    uint8_t vertical;
    uint8_t battery;
    uint8_t trainer;
    uint8_t timing;   // 0 NTSC, 1 PAL, 2 multi-region, 3 Dendy
    uint8_t console_type;
    uint64_t data_offset;   // where PRG ROM starts: 16, or 528 with a trainer
};

struct nes_fds_image_info {
    const uint8_t *data;
    uint64_t size;
    uint64_t header_size;   // 16 for fwNES, else 0
    uint32_t side_size;     // 65,500 (fwNES, raw) or 65,536 (QD)
    uint32_t side_count;
    uint32_t flags;    // bit 0 short, bit 1 bytes beyond the last side
    uint32_t format;   // 1 fwNES, 2 raw, 3 QD
    uint32_t status;   // 0 usable, 1 no data, 2 no complete side
};

// 1 when data holds a usable iNES / NES 2.0 image; fills info.
int nes_cart_image(const uint8_t *data, size_t size, nes_cart_info *info);

// 1 when at least one disk side was found. Mode 3: the file is named .qd.
int nes_fds_image(const uint8_t *data, size_t size, int mode, nes_fds_image_info *info);
