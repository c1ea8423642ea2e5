// The built-in table of known dumps, searched by the iNES loader to repair
// damaged or old headers.  Records are grouped by board in the order 210, 48,
// 207, 185, 152, 154, 78, 16, 159, 157, 21, 23, 25, 1, 155, 2, 4; no CRC value
// occurs twice.  Rows come from public dump data; this build carries none, so
// every image runs with the board its header names and the loader's own
// defaults.
#include "machine/boards/cart.h"

const nes_known_dump nes_known_dumps[] = {
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},   // end marker, not a row
};
const uint32_t nes_known_dump_count = 0;
