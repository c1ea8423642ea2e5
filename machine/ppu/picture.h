// Picture accessors and rasterisers for presenters that redraw the game
// picture themselves: per-line scroll and control values from the last
// frame's line records, reads of OAM, pattern data, nametables and palette,
// and rasterisers for one tile and for the sprite layer. None of them
// changes machine state.
#pragma once
#include <cstdint>

// Line accessors (line clamped to 0-239).
int rur_render_line_scroll_x(int line);
int rur_render_line_scroll_y(int line);
int rur_render_line_bg_table(int line);
int rur_render_line_sprite_table(int line);
int rur_render_line_sprite16(int line);
int rur_render_line_mask(int line);

// Memory readers.
const uint8_t *rur_render_oam(void);
uint8_t rur_render_chr(uint32_t address);
uint8_t rur_render_nametable(uint32_t address);
uint8_t rur_render_palette(int index);
uint32_t rur_render_color(int index);

// Tile flags: bit 0 mirror horizontally, bit 1 vertically, bit 2 draw only
// where mask[pixel] is 0.
#define RUR_TILE_HFLIP  1
#define RUR_TILE_VFLIP  2
#define RUR_TILE_MASKED 4

void rur_render_tile(uint32_t *canvas, int width, int height, int x, int y, uint32_t pattern_address, int palette_group,
                     int flags, const uint8_t *mask, uint8_t *written);

// Sprite filter: called with the OAM entry, its X, its first line and the
// canvas column (which it may change); 0 skips the sprite.
typedef int (*rur_render_sprite_filter_fn)(int entry, int x, int y, int *sx, void *user);
void rur_render_sprites(uint32_t *canvas, int width, int height, int x_offset, const uint8_t *bg_mask,
                        rur_render_sprite_filter_fn filter, void *user);
