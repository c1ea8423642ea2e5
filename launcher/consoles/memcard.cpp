/* memcard.cpp - the memory-card formatter: the header frame "MC", fifteen
 * free directory entries, twenty empty broken-sector entries, a copy of the
 * header in the directory block's last frame, and 0xFF in the save blocks.
 * Each frame's last byte is the XOR of its first 127 bytes. */
#include "launcher/consoles/memcard.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/own_write.h"

enum { FRAME = 128, BLOCK = 8192 };

static void frame_checksum(uint8_t *frame)
{
    uint8_t x = 0;
    for (int i = 0; i < FRAME - 1; i++) x ^= frame[i];
    frame[FRAME - 1] = x;
}

int ostrelui_memcard_format_file(const char *path)
{
    if (!path || !path[0]) return -1;
    uint8_t *card = (uint8_t *)malloc(OSTRELUI_MEMCARD_BYTES);
    if (!card) return -1;
    memset(card, 0, BLOCK);
    memset(card + BLOCK, 0xFF, (size_t)OSTRELUI_MEMCARD_BYTES - (size_t)BLOCK);
    card[0] = 'M';
    card[1] = 'C';
    frame_checksum(card);
    for (int f = 1; f <= 15; f++) {
        uint8_t *e = card + f * FRAME;
        e[0] = 0xA0;
        e[8] = e[9] = 0xFF;
        frame_checksum(e);
    }
    for (int f = 16; f <= 35; f++) {
        uint8_t *e = card + f * FRAME;
        memset(e, 0xFF, 4);
        e[8] = e[9] = 0xFF;
        frame_checksum(e);
    }
    memcpy(card + 63 * FRAME, card, FRAME);
    int ok = own_write_file(path, OWN_WRITE_FILE, card, OSTRELUI_MEMCARD_BYTES, nullptr, 0);
    free(card);
    return ok ? 0 : -1;
}
