// Image headers: recognises an iNES / NES 2.0 cartridge header (corrected
// for known dumps whose headers are wrong or incomplete) and a Famicom Disk
// System image (fwNES, raw or QD), for the start-up sequence's identity
// checks and the disk save. It reads the same table of known dumps as the
// machine's loader but touches no machine state.
#include "host/image_info.h"
#include "base/hash.h"
#include "machine/boards/cart.h"

#include <cstring>

static uint16_t rd16(const uint8_t *p) { return (uint16_t)(p[0] | p[1] << 8); }

// CRC-16 of the disk blocks: reflected 0x8408, register starting at 0x8408.
static uint16_t disk_crc16(const uint8_t *data, size_t length)
{
    uint16_t crc = 0x8408;
    for (size_t i = 0; i < length; i++) {
        crc ^= data[i];
        for (int k = 0; k < 8; k++) crc = (crc & 1) ? (uint16_t)((crc >> 1) ^ 0x8408) : (uint16_t)(crc >> 1);
    }
    return crc;
}

// NES 2.0 ROM size: units of 16 KiB (PRG) or 8 KiB (CHR), or the exponent form.
static bool nes2_rom_size(uint8_t lsb, uint8_t msb_nibble, uint32_t unit, uint32_t *out)
{
    if (msb_nibble == 0x0F) {
        if (lsb >= 108) return false;
        uint64_t size = (uint64_t)(2 * (lsb & 3) + 1) << (lsb >> 2);
        if (size > 64ull * 1024 * 1024) return false;
        *out = (uint32_t)size;
        return true;
    }
    *out = ((uint32_t)msb_nibble << 8 | lsb) * unit;
    return true;
}

int nes_cart_image(const uint8_t *data, size_t size, nes_cart_info *info)
{
    if (!data || size < 16 || memcmp(data, "NES\x1A", 4) != 0) return 0;
    const uint8_t *h = data;
    nes_cart_info c;
    memset(&c, 0, sizeof c);
    c.nes2 = (h[7] & 0x0C) == 0x08;
    c.mapper = (uint16_t)((h[7] & 0xF0) | (h[6] >> 4));
    c.four_screen = (h[6] >> 3) & 1;
    c.trainer = (h[6] >> 2) & 1;
    c.data_offset = c.trainer ? 528 : 16;
    c.battery = (h[6] >> 1) & 1;
    c.vertical = h[6] & 1;
    c.console_type = h[7] & 3;

    if (c.nes2) {
        c.mapper |= (uint16_t)((h[8] & 0x0F) << 8);
        c.submapper = h[8] >> 4;
        if (!nes2_rom_size(h[4], h[9] & 0x0F, 16384, &c.prg_size)) return 0;
        if (!nes2_rom_size(h[5], h[9] >> 4, 8192, &c.chr_size)) return 0;
        c.prg_ram = (h[10] & 0x0F) ? 64u << (h[10] & 0x0F) : 0;
        c.prg_nvram = (h[10] >> 4) ? 64u << (h[10] >> 4) : 0;
        c.chr_ram = (h[11] & 0x0F) ? 64u << (h[11] & 0x0F) : 0;
        c.chr_nvram = (h[11] >> 4) ? 64u << (h[11] >> 4) : 0;
        c.timing = h[12] & 3;
    } else {
        c.prg_size = h[4] * 16384u;
        c.chr_size = h[5] * 8192u;
        uint32_t ram = h[8] ? h[8] * 8192u : (uint32_t)nes_ines1_default_wram(c.mapper, c.battery, h[5]);
        if (c.battery) c.prg_nvram = ram;
        else c.prg_ram = ram;
        switch (c.mapper) {
        case BOARD_BANDAI_FCG:
            c.prg_ram = 0;
            c.prg_nvram = c.battery ? 256 : 0;
            break;
        case BOARD_TAITO_X1_005:
        case BOARD_TAITO_X1_005_CHR:
        case BOARD_TAITO_X1_017: {
            uint32_t n = c.mapper == BOARD_TAITO_X1_017 ? 0x1400 : 128;
            if (c.battery) {
                c.prg_nvram = n;
                c.prg_ram = 0;
            } else {
                c.prg_ram = n;
                c.prg_nvram = 0;
            }
            break;
        }
        case BOARD_BANDAI_BA_JUMP2:
            c.prg_ram = 0;
            c.prg_nvram = 8192;
            break;
        case BOARD_BANDAI_DATACH:
            c.prg_ram = 0;
            c.prg_nvram = c.battery ? 128 : 0;
            break;
        case BOARD_BANDAI_LZ93D50_24C01:
            c.prg_ram = 0;
            c.prg_nvram = 128;
            break;
        case BOARD_NAMCO_175_340:
            if (!c.battery) {
                c.prg_ram = 0;
                c.prg_nvram = 0;
            }
            break;
        }
        if (h[5] == 0) c.chr_ram = c.mapper == BOARD_CPROM ? 16384 : c.mapper == BOARD_OEKA_KIDS ? 32768 : 8192;
        if (c.mapper == BOARD_IREM_LROG017) {
            c.chr_ram = 8192;
            c.four_screen = 1;
        }
        if (c.mapper == BOARD_TQROM) c.chr_ram = 8192;
    }

    if (c.prg_size < 4096 || size < c.data_offset) return 0;
    uint64_t remaining = size - c.data_offset;

    if (!c.nes2 && !c.trainer && c.chr_size && (uint64_t)c.prg_size + c.chr_size != remaining) {
        uint32_t crc = ostrelui_crc32_compute(data + 16, size - 16);
        for (uint32_t i = 0; i < nes_known_dump_count; i++) {
            const nes_known_dump &k = nes_known_dumps[i];
            if (k.crc == crc && k.prg_size == c.prg_size && k.chr_size != 0 &&
                (k.board == c.mapper || k.alias == c.mapper) && (uint64_t)k.prg_size + k.chr_size == remaining) {
                c.chr_size = k.chr_size;
                break;
            }
        }
    }
    if (remaining < c.prg_size || remaining - c.prg_size < c.chr_size) return 0;

    uint32_t header_prg_ram = c.prg_ram, header_prg_nvram = c.prg_nvram;
    bool keep =
        !c.nes2 && h[8] != 0 &&
        (c.mapper == BOARD_MMC1 || c.mapper == BOARD_UXROM || c.mapper == BOARD_MMC3 || c.mapper == BOARD_MMC1A);

    bool lookup = !c.nes2 || ((c.mapper == BOARD_CNROM_PROTECT || c.mapper == BOARD_NAMCO_175_340) && c.submapper == 0);
    bool applied = false;
    if (lookup) {
        uint32_t crc = ostrelui_crc32_compute(data + c.data_offset, (size_t)c.prg_size + c.chr_size);
        for (uint32_t i = 0; i < nes_known_dump_count; i++) {
            const nes_known_dump &k = nes_known_dumps[i];
            if (k.crc != crc || (k.alias != c.mapper && k.board != c.mapper)) continue;
            c.mapper = k.board;
            c.submapper = k.submapper;
            if (k.mirroring) c.vertical = k.mirroring == 2;
            c.four_screen = k.four_screen;
            if (k.ram_given) {
                c.prg_ram = k.prg_ram;
                c.prg_nvram = k.prg_nvram;
                c.battery = c.prg_nvram != 0;
            }
            applied = true;
            break;
        }
    }
    if (!applied) {
        if (c.mapper == BOARD_IREM_74HC161 && !c.nes2 && c.submapper == 0 && c.four_screen) {
            c.submapper = 3;
            c.four_screen = 0;
        }
        if ((c.mapper == BOARD_TAITO_X1_005 || c.mapper == BOARD_TAITO_X1_017 || c.mapper == BOARD_TAITO_X1_005_CHR ||
             c.mapper == BOARD_TAITO_X1_017_NES2) &&
            c.prg_ram == 0 && c.prg_nvram == 0)
            c.prg_ram = (c.mapper == BOARD_TAITO_X1_017 || c.mapper == BOARD_TAITO_X1_017_NES2) ? 0x1400 : 128;
        if (c.mapper == BOARD_NAMCO_175_340 && c.submapper == 0) c.submapper = c.battery ? 1 : 2;
    }
    if (keep) {
        c.prg_ram = header_prg_ram;
        c.prg_nvram = header_prg_nvram;
        c.battery = c.prg_nvram != 0;
    }
    *info = c;
    return 1;
}

int nes_fds_image(const uint8_t *data, size_t size, int mode, nes_fds_image_info *info)
{
    memset(info, 0, sizeof *info);
    info->data = data;
    info->size = size;
    info->status = 1;
    if (!data) return 0;

    if (mode != 3 && size >= 16 && memcmp(data, "FDS\x1A", 4) == 0) {
        info->format = 1;
        info->header_size = 16;
        info->side_size = 65500;
        info->side_count = data[4];
        uint64_t need = 16 + (uint64_t)info->side_count * 65500;
        if (size < need) info->flags |= 1;
        if (size > need) info->flags |= 2;
        info->status = info->side_count ? 0 : 2;
        return info->side_count != 0;
    }
    static const char mark[] = "\x01*NINTENDO-HVC*";
    if (size >= 15 && memcmp(data, mark, 15) == 0) {
        bool qd = mode == 3 || (mode == 0 && size >= 59 && data[58] == 2 && disk_crc16(data, 56) == rd16(data + 56));
        info->format = qd ? 3 : 2;
    } else if (mode == 3 && size > 0) {
        info->format = 3;
    } else {
        return 0;
    }
    info->side_size = info->format == 3 ? 65536 : 65500;
    info->side_count = (uint32_t)(size / info->side_size);
    if (size > (uint64_t)info->side_count * info->side_size) info->flags |= 2;
    info->status = info->side_count ? 0 : 2;
    return info->side_count != 0;
}
