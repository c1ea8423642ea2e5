// Image headers: recognises an iNES / NES 2.0 cartridge header (corrected
// for known dumps whose headers are wrong or incomplete) and a Famicom Disk
// System image (fwNES, raw or QD), for the start-up sequence's identity
// checks and the disk save. The cartridge header is read by the machine
// loader's own reading (nes_ines_header_read), which touches no machine
// state, so the identity checked is the one the loader will run.
#include "host/image_info.h"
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

int nes_cart_image(const uint8_t *data, size_t size, nes_cart_info *info)
{
    nes_ines_header h;
    if (!nes_ines_header_read(data, size, nes_known_dumps, nes_known_dump_count, &h)) return 0;
    nes_cart_info c;
    memset(&c, 0, sizeof c);
    c.prg_size = (uint32_t)h.prg;
    c.chr_size = (uint32_t)h.chr;
    c.prg_ram = (uint32_t)h.prg_ram;
    c.prg_nvram = (uint32_t)h.prg_nvram;
    c.chr_ram = (uint32_t)h.chr_ram;
    c.chr_nvram = (uint32_t)h.chr_nvram;
    c.mapper = (uint16_t)h.board;
    c.submapper = h.submapper;
    c.nes2 = h.nes2;
    c.four_screen = h.four_screen;
    c.vertical = h.vertical;
    c.battery = h.battery;
    c.trainer = h.trainer;
    c.timing = h.timing;
    c.console_type = h.console;
    c.data_offset = h.offset;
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
