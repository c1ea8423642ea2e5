// The HD pack presenter: turns the finished frame into a picture `scale`
// times larger. Once per rendered frame it fills the pixel information from
// the capture (`recorded`), picks the backgrounds whose conditions pass and
// their scroll, evaluates the per-frame conditions once, and then draws every
// NES pixel as a scale x scale block: backgrounds below priority 20, the
// replacement of the background tile (or the game's colour), backgrounds
// 20-29, the replacement of the sprite tile (or the game's colour),
// backgrounds from 30. Rows are split into bands; all but the first run on
// worker threads kept from frame to frame. The workers only read the pack
// tables, the pixel information and the per-frame results computed before
// they are woken, and write disjoint rows; the lock only hands out the bands.
#include "mods/hdpack.h"

#include "machine/boards/cart.h"
#include "machine/hw.h"
#include "machine/ppu/picture.h"
#include "machine/ppu/ppu.h"
#include "machine/ring.h"
#include "machine/rur.h"
#include "machine/ppu/video.h"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

// Upscales each finished NES frame with the loaded HD pack. rur_hdpack_present rebuilds the
// picture only when the render generation changes or the picture was marked invalid. It first
// fills hd_pack.pixels from the recorded per-pixel capture, then calls hdpack_upscale.
// hdpack_upscale picks this frame's backgrounds, splits them at priorities 20 and 30, evaluates
// the per-frame conditions and hands the rows to upscale_rows, either on this thread or through
// draw_bands. Each tile replacement is found by match_layer in the s_buckets hash chains, with
// s_alias_buckets as the last resort. hd_presenter keeps the output buffer, its capacity and the
// last generation drawn across frames; debug, hide_originals and the band count are read from the
// environment on first use.
HdPresenter hd_presenter = {nullptr, 0, 0, 0, 0, 0, 0, -1, -1};

// Caps both the worker count from hdpack_threads_from and the size of pool.bands, so no band index
// can run past the array.
enum { HD_BANDS_MAX = 16 };

// ---------------------------------------------------------------- conditions

int cond_cmp(int a, int op, int b)
{
    // An unknown operator compares as false, so a condition with a bad op never passes.
    switch (op) {
    case HD_OP_EQ: return a == b;
    case HD_OP_NE: return a != b;
    case HD_OP_GT: return a > b;
    case HD_OP_LT: return a < b;
    case HD_OP_LE: return a <= b;
    case HD_OP_GE: return a >= b;
    default: return 0;
    }
}

// Bits 13-15 pick an 8 KiB window of the CPU map. For example 0x0800 has top 0 and reads ram[0],
// the 2 KiB mirror. 0x6005 has top 3 and reads PRG RAM at (wram_off + 5), wrapped by prg_ram_total
// and then by the array size. Every other address reads as 0.
uint8_t read_cpu_mem(uint32_t address)
{
    uint32_t top = (address >> 13) & 7;
    if (top == 0) return hw.ram[address & 0x7FF];
    if (top == 3 && hw_cart.prg_ram_total)
        return hw_cart
            .prg_ram[((hw_cart.wram_off + (address & 0x1FFF)) % hw_cart.prg_ram_total) % sizeof hw_cart.prg_ram];
    return 0;
}

// The palette key of a layer as the tile lookup forms it.
static inline uint32_t palette_key(int layer, int c0, int c1, int c2, int c3)
{
    // Packs below version 100 key on the three colours only. Later ones put the backdrop in the
    // top byte for backgrounds and 0xFF for sprites. Example: colours 0x0F,0x16,0x27,0x30 give
    // 0x0F162730 as background and 0xFF162730 as sprite.
    uint32_t low = (uint32_t)c1 << 16 | (uint32_t)c2 << 8 | (uint32_t)c3;
    if (hd_pack.version < 100) return low;
    return (layer ? 0xFF000000u : (uint32_t)c0 << 24) | low;
}

static uint32_t info_key(const HdPixelInfo *p, int layer)
{
    // A sprite palette has three entries, passed as colours 1-3, so its key matches the one
    // match_layer forms for layer 1.
    if (layer) return palette_key(1, 0, p->spr_palette[0], p->spr_palette[1], p->spr_palette[2]);
    return palette_key(0, p->bg_palette[0], p->bg_palette[1], p->bg_palette[2], p->bg_palette[3]);
}

static int tile_matches(const HdCondition *c, int index, int layer)
{
    const HdPixelInfo *p = &hd_pack.pixels[index];
    // A pixel without that layer fails. The palette must match unless ignored. A tile number of
    // zero or more compares the tile number; otherwise the 16 data bytes are compared, and a pixel
    // with null data fails.
    if (!(layer ? p->spr_present : p->bg_present)) return 0;
    if (!c->ignore_palette && c->palette != info_key(p, layer)) return 0;
    if (c->tile_index >= 0) return (uint32_t)c->tile_index == (layer ? p->spr_tile : p->bg_tile);
    const uint8_t *data = layer ? p->spr_data : p->bg_data;
    return data && memcmp(data, c->tile_data, 16) == 0;
}

int cond_eval(HdCondition *c, int x, int y, const HdPixelInfo *info, int layer)
{
    // A per-frame condition stores its result under this stamp. Once hdpack_upscale has evaluated
    // it, band threads only take the cached-result branch and never write it.
    int64_t stamp = (int64_t)(uint32_t)(rur_ring_frame + 1);
    if (c->per_frame && c->stamp == stamp) return c->result;
    int width = hd_pack.width, r = 0;
    switch (c->type) {
    case HD_COND_MEMORY:
        r = !c->ppu && cond_cmp(read_cpu_mem((uint32_t)c->a) & c->mask, c->op, read_cpu_mem((uint32_t)c->b) & c->mask);
        break;
    case HD_COND_MEMORY_CONST: r = !c->ppu && cond_cmp(read_cpu_mem((uint32_t)c->a) & c->mask, c->op, c->b); break;
    // True from frame b onward in each cycle of a frames. For example a=60, b=30 passes frames
    // 30-59 of every 60. An a of 0 is always false, which avoids a modulo by zero.
    case HD_COND_FRAME_RANGE: r = c->a != 0 && rur_ring_frame % (uint32_t)c->a >= (uint32_t)c->b; break;
    case HD_COND_TILE_AT:
    case HD_COND_SPRITE_AT:
        // The unsigned cast rejects a negative y as well as one past row 239.
        if (c->x >= 0 && c->x < width && (unsigned)c->y <= 239)
            r = tile_matches(c, c->y * width + c->x, c->type == HD_COND_SPRITE_AT);
        break;
    case HD_COND_TILE_NEARBY:
    case HD_COND_SPRITE_NEARBY: {
        // For a flipped sprite the offset is mirrored, so it follows the sprite's orientation.
        // With c->x = 8 and hflip, the pixel tested is x - 8.
        int sx = 1, sy = 1;
        if (c->type == HD_COND_SPRITE_NEARBY && info) {
            if (info->hflip) sx = -1;
            if (info->vflip) sy = -1;
        }
        int px = x + sx * c->x, py = y + sy * c->y;
        if (px >= 0 && px < width && py >= 0 && py <= 239)
            r = tile_matches(c, py * width + px, c->type == HD_COND_SPRITE_NEARBY);
        break;
    }
    case HD_COND_POS_X: r = cond_cmp(x, c->op, c->a); break;
    case HD_COND_POS_Y: r = cond_cmp(y, c->op, c->a); break;
    // bg_column is the pixel's column inside its tile, so x - bg_column is the screen x of the
    // tile's left edge.
    case HD_COND_ORIGIN_X: r = info && cond_cmp(x - info->bg_column, c->op, c->a); break;
    case HD_COND_ORIGIN_Y: r = info && cond_cmp(y - info->bg_row, c->op, c->a); break;
    case HD_COND_NAMETABLE_X: r = info && !layer && cond_cmp(info->nt_column, c->op, c->a); break;
    case HD_COND_NAMETABLE_COLUMN: r = info && !layer && cond_cmp(info->nt_column & 31, c->op, c->a); break;
    // Mirroring conditions hold only on the sprite layer and need pixel information.
    case HD_COND_HMIRROR: r = info && layer == 1 && info->hflip; break;
    case HD_COND_VMIRROR: r = info && layer == 1 && info->vflip; break;
    default: break;
    }
    if (c->per_frame) {
        c->result = r;
        c->stamp = stamp;
    }
    return r;
}

static int conds_pass(HdCondition *const *conds, const int *negate, int count, int x, int y, const HdPixelInfo *info,
                      int layer)
{
    // Each condition must be true unless its negate flag is set, and false if it is. An empty list
    // passes.
    for (int i = 0; i < count; i++)
        if (!cond_eval(conds[i], x, y, info, layer) == !negate[i]) return 0;
    return 1;
}

// ---------------------------------------------------------------- tile lookup

const HdTile *match_layer(int layer, uint32_t tile_index, const uint8_t *tile_data, int colour0, int colour1,
                          int colour2, int colour3, int x, int y, const HdPixelInfo *info)
{
    // With CHR RAM, tiles are identified by their 16 data bytes, because tile numbers do not name
    // fixed graphics there. Otherwise the tile number is used. Null data hashes and compares as
    // zeros.
    uint32_t palette = palette_key(layer, colour0, colour1, colour2, colour3);
    int data_mode = hd_pack.chr_ram ? 1 : 0;
    static const uint8_t none[16] = {};
    if (!tile_data) tile_data = none;
    uint32_t key = hdpack_tile_key(palette, data_mode, tile_data, (int32_t)tile_index);
    const HdTile *fallback = nullptr;
    // Buckets are the low 12 bits of the key. The first conditional tile whose conditions pass
    // wins at once. The first tile without conditions is only the fallback, so chain order decides
    // priority among conditional tiles.
    for (const HdTile *t = s_buckets[key & 0xFFF]; t; t = t->next) {
        if (t->data_mode != data_mode || t->palette != palette) continue;
        if (data_mode ? memcmp(t->data, tile_data, 16) != 0 : (uint32_t)t->tile_index != tile_index) continue;
        if (!t->cond_count) {
            if (!fallback) fallback = t;
        } else if (conds_pass(t->conds, t->negate, t->cond_count, x, y, info, layer)) {
            return t;
        }
    }
    if (fallback) return fallback;
    // Aliases are keyed with palette 0xFFFFFFFF and matched without a palette, so they apply to
    // any colours of that tile.
    uint32_t akey = hdpack_tile_key(0xFFFFFFFFu, data_mode, tile_data, (int32_t)tile_index);
    for (const HdTileAlias *a = s_alias_buckets[akey & 0xFFF]; a; a = a->next) {
        if (a->data_mode != data_mode) continue;
        if (data_mode ? memcmp(a->words, tile_data, 16) == 0 : (uint32_t)a->tile_index == tile_index) return a->tile;
    }
    return nullptr;
}

// ---------------------------------------------------------------- drawing

static inline uint32_t over(uint32_t src, uint32_t dst)
{
    // src is added unscaled, so its colour channels are treated as already multiplied by alpha. (d
    // + (d>>8) + 1) >> 8 approximates d / 255; for d = 255*255 it gives 255. The result is always
    // opaque.
    uint32_t a = src >> 24, inv = 255 - a, out = 0xFF000000u;
    for (int shift = 0; shift <= 16; shift += 8) {
        uint32_t d = (dst >> shift & 255) * inv;
        uint32_t v = (src >> shift & 255) + ((d + (d >> 8) + 1) >> 8);
        out |= (v > 255 ? 255 : v) << shift;
    }
    return out;
}

static inline void fill_block(uint32_t *out, int pitch, int scale, uint32_t colour)
{
    for (int i = 0; i < scale; i++, out += pitch)
        for (int j = 0; j < scale; j++) out[j] = colour;
}

static void blit_over(uint32_t *out, int pitch, const HdTile *tile, int column, int row, int hflip, int vflip,
                      int scale)
{
    // blit_over copies the block for NES pixel (column, row) of the tile. Each NES pixel is scale
    // x scale source pixels in a tile image tw wide.
    if (tile->invisible) return;
    int tw = tile->width;
    int col = hflip ? 7 - column : column;
    const uint32_t *base = tile->pixels + (size_t)row * scale * tw + (size_t)col * scale;
    // An opaque, unmirrored tile at full brightness is copied row by row, including its alpha.
    // vflip only reverses the row order inside the block.
    if (!tile->translucent && !hflip && tile->brightness == 255) {
        for (int i = 0; i < scale; i++)
            memcpy(out + (size_t)i * pitch, base + (size_t)(vflip ? scale - 1 - i : i) * tw, (size_t)scale * 4);
        return;
    }
    // Otherwise each pixel gets its brightness applied. Alpha 0 leaves the layer below, 255
    // replaces it, and anything between is composited with over.
    for (int i = 0; i < scale; i++) {
        const uint32_t *src = base + (size_t)(vflip ? scale - 1 - i : i) * tw;
        uint32_t *dst = out + (size_t)i * pitch;
        for (int j = 0; j < scale; j++) {
            uint32_t p = hdpack_brightness(src[hflip ? scale - 1 - j : j], tile->brightness);
            uint32_t a = p >> 24;
            if (a == 255) dst[j] = p;
            else if (a) dst[j] = over(p, dst[j]);
        }
    }
}

// The opaque cell of background g under NES pixel (l, k), or null.
static inline const uint8_t *opaque_cell(const HdBackground *g, int l, int k, int scale, int *cx_out, int *cy_out)
{
    const HdBackgroundImage *img = g->image;
    // A cell is usable only when the image has an opacity map with cells of this scale and normal
    // blending. A wrapped image also needs its cells to span exactly its width.
    if (!img->opaque || img->cell_size != scale || g->blend != 0) return nullptr;
    if (g->wrap && img->cells_across * scale != img->width) return nullptr;
    int cx = g->x + l + g->scroll_x, cy = g->y + k + g->scroll_y;
    // Only the horizontal position wraps; a row outside the image gives no cell.
    if (g->wrap) {
        cx %= img->cells_across;
        if (cx < 0) cx += img->cells_across;
    }
    if (cx < 0 || cx >= img->cells_across || cy < 0 || cy >= img->cells_down) return nullptr;
    const uint8_t *cell = &img->opaque[(size_t)cy * img->cells_across + cx];
    if (!*cell) return nullptr;
    *cx_out = cx;
    *cy_out = cy;
    return cell;
}

static void blend_bg_block(uint32_t *out, int pitch, const HdBackground *g, int l, int k, int scale)
{
    const HdBackgroundImage *img = g->image;
    int cx, cy;
    // At full brightness, an opaque cell under the pixel is copied directly from the image.
    if (g->brightness == 255 && opaque_cell(g, l, k, scale, &cx, &cy)) {
        const uint32_t *src = img->pixels + (size_t)cy * scale * img->width + (size_t)cx * scale;
        for (int i = 0; i < scale; i++)
            memcpy(out + (size_t)i * pitch, src + (size_t)i * img->width, (size_t)scale * 4);
        return;
    }
    int width = img->width;
    if (width <= 0) return;
    // x0 is in image pixels. For example scale 4, l = 10 and no scroll or offset give x0 = 40.
    int x0 = scale * (l + g->scroll_x + g->x);
    if (g->wrap) {
        x0 %= width;
        if (x0 < 0) x0 += width;
    } else if (x0 >= width || x0 + scale <= 0) {
        return;
    }
    int row0 = (k + g->scroll_y + g->y) * scale;
    for (int i = 0; i < scale; i++) {
        int iy = row0 + i;
        if (iy < 0 || iy >= img->height) continue;
        const uint32_t *src = img->pixels + (size_t)iy * width;
        uint32_t *dst = out + (size_t)i * pitch;
        for (int j = 0; j < scale; j++) {
            int x = x0 + j;
            // Past the right edge, a wrapping image continues from its left edge once; a
            // non-wrapping one stops the row.
            if (x >= width) {
                if (!g->wrap) break;
                x -= width;
                if (x >= width) break;
            }
            if (x < 0) continue;
            uint32_t p = hdpack_brightness(src[x], g->brightness);
            uint32_t a = p >> 24;
            if (!a) continue;
            uint32_t o = dst[j];
            // Blend 2 subtracts the image from the block and blend 1 adds it, each clamped to
            // 0-255. Both skip fully transparent pixels and ignore partial alpha.
            if (g->blend == 2 || g->blend == 1) {
                uint32_t v = 0xFF000000u;
                for (int shift = 0; shift <= 16; shift += 8) {
                    int oc = (int)(o >> shift & 255), sc = (int)(p >> shift & 255);
                    int c = g->blend == 2 ? (oc - sc < 0 ? 0 : oc - sc) : (oc + sc > 255 ? 255 : oc + sc);
                    v |= (uint32_t)c << shift;
                }
                dst[j] = v;
            } else {
                dst[j] = a == 255 ? p : over(p, o);
            }
        }
    }
}

void upscale_rows(const uint32_t *source, int width, uint32_t *output, int first_row, int end_row)
{
    // The output is width*scale pixels across. NES pixel (l, k) owns the block starting at row
    // k*scale, column l*scale.
    const int scale = hd_pack.scale, pitch = width * scale;
    HdBackground *const *active = hd_pack.bg_active;
    const int count = hd_pack.bg_active_count, first20 = hd_presenter.first20, first30 = hd_presenter.first30;
    const int top = hd_presenter.top_band;
    const int debug = hd_presenter.debug > 0, hide = hd_presenter.hide_originals > 0;
    const int keep_bg = !hd_pack.disable_original_tiles && !hide;
    for (int k = first_row; k < end_row; k++) {
        for (int l = 0; l < width; l++) {
            const HdPixelInfo *p = &hd_pack.pixels[k * width + l];
            uint32_t *block = output + (size_t)k * scale * pitch + (size_t)l * scale;
            int start = 0, covered = 0;
            // Searching from the last background below priority 20, an opaque cell under this
            // pixel hides everything before it. Drawing starts there, and the base fill is
            // skipped. Rows above top_band skip these backgrounds entirely.
            if (k >= top && first20 > 0) {
                int cx, cy;
                for (int g = first20 - 1; g >= 0; g--)
                    if (opaque_cell(active[g], l, k, scale, &cx, &cy)) {
                        start = g;
                        covered = 1;
                        break;
                    }
            }
            // With a background tile the block starts at the backdrop colour; without one it
            // starts at the game's pixel, read with a 256-pixel stride.
            if (!covered) fill_block(block, pitch, scale, p->bg_present ? p->backdrop_colour : source[k * 256 + l]);
            if (k >= top)
                for (int g = start; g < first20; g++) blend_bg_block(block, pitch, active[g], l, k, scale);
            if (p->bg_present) {
                const HdTile *t = match_layer(0, p->bg_tile, p->bg_data, p->bg_palette[0], p->bg_palette[1],
                                              p->bg_palette[2], p->bg_palette[3], l, k, p);
                // With no usable replacement, debug marks the block magenta. Otherwise the game's
                // background colour is drawn unless originals are disabled or hidden, in which
                // case the layers below show.
                if (t && !t->all_transparent) blit_over(block, pitch, t, p->bg_column, p->bg_row, 0, 0, scale);
                else if (debug) fill_block(block, pitch, scale, 0xFFFF00FFu);
                else if (keep_bg) fill_block(block, pitch, scale, p->bg_colour);
            }
            for (int g = first20; g < first30; g++) blend_bg_block(block, pitch, active[g], l, k, scale);
            if (p->spr_present) {
                const HdTile *t = match_layer(1, p->spr_tile, p->spr_data, 0, p->spr_palette[0], p->spr_palette[1],
                                              p->spr_palette[2], l, k, p);
                if (t && !t->all_transparent)
                    blit_over(block, pitch, t, p->spr_column, p->spr_row, p->hflip, p->vflip, scale);
                else if (!p->transparent_cell) {
                    if (debug) fill_block(block, pitch, scale, 0xFF00FFFFu);
                    else if (!hide) fill_block(block, pitch, scale, p->top_colour);
                }
            }
            for (int g = first30; g < count; g++) blend_bg_block(block, pitch, active[g], l, k, scale);
        }
    }
}

// ---------------------------------------------------------------- one frame

int hdpack_threads_from(const char *text)
{
    long n;
    if (text && *text) {
        // Text that is not a number parses as 0, which the clamp turns into 1. "32" becomes 16.
        n = strtol(text, nullptr, 10);
    } else {
        // The processors this process may run on, not the machine's count.
        cpu_set_t set;
        n = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : sysconf(_SC_NPROCESSORS_ONLN);
    }
    return n < 1 ? 1 : n > HD_BANDS_MAX ? HD_BANDS_MAX : (int)n;
}

// Any value, even an empty one, turns the switch on.
static int switch_on(const char *name) { return getenv(name) ? 1 : 0; }

// Rows a priority-30 background covers with opaque pixels from the top.
static int covered_rows(const HdBackground *g, int width, int scale)
{
    const HdBackgroundImage *img = g->image;
    int rows = 0;
    // A row counts when at least one sampled pixel is fully opaque. One image pixel is sampled per
    // NES column, at the block's top-left. Counting stops at the first row outside the image or
    // without such a pixel.
    for (int k = 0; k < HD_FRAME_HEIGHT; k++, rows++) {
        int iy = (g->scroll_y + g->y + k) * scale;
        if (iy < 0 || iy >= img->height) break;
        const uint32_t *line = img->pixels + (size_t)iy * img->width;
        int opaque = 0;
        for (int c = 0; c < width && !opaque; c++) {
            int ix = (g->x + c) * scale;
            if (ix >= 0 && ix < img->width && (line[ix] >> 24) == 255) opaque = 1;
        }
        if (!opaque) break;
    }
    return rows;
}

// A band covers rows first up to but not including end.
struct HdBand {
    const uint32_t *source;
    uint32_t *output;
    int width, first, end;
};

// The band workers: started once, on the first frame that wants them, and
// then kept waiting for the next frame (starting a thread costs about as much
// as drawing a band). A frame publishes its bands under the lock, bumps the
// generation and wakes the workers; worker i draws band i when the frame has
// one for it and reports back; the caller draws band 0, and any band no
// worker could be started for, and waits for the reports.
static struct {
    pthread_mutex_t lock;
    pthread_cond_t wake, done;
    HdBand bands[HD_BANDS_MAX];
    int started;   // workers running: worker i serves band i, 1 <= i <= started
    int served;    // bands 1..served of the current frame go to workers
    int pending;   // of those, how many have not reported yet
    // Raised once per frame; each worker compares it with the last value it saw.
    unsigned generation;
} pool = {PTHREAD_MUTEX_INITIALIZER, PTHREAD_COND_INITIALIZER, PTHREAD_COND_INITIALIZER, {}, 0, 0, 0, 0};

static void *band_worker(void *arg)
{
    // seen and generation both start at 0, so a new worker waits for the next published frame.
    int index = (int)(intptr_t)arg;
    unsigned seen = 0;
    pthread_mutex_lock(&pool.lock);
    for (;;) {
        while (pool.generation == seen) pthread_cond_wait(&pool.wake, &pool.lock);
        seen = pool.generation;
        // A worker with no band this frame goes back to waiting without releasing the lock.
        if (index > pool.served) continue;
        // The band is copied under the lock, then drawn unlocked. This is why drawing runs in
        // parallel.
        HdBand band = pool.bands[index];
        pthread_mutex_unlock(&pool.lock);
        upscale_rows(band.source, band.width, band.output, band.first, band.end);
        pthread_mutex_lock(&pool.lock);
        // The last worker to report wakes the caller. The loop never ends, and the threads are
        // detached.
        if (--pool.pending == 0) pthread_cond_signal(&pool.done);
    }
    return nullptr;
}

static void draw_bands(const uint32_t *source, int width, uint32_t *output, int n)
{
    pthread_mutex_lock(&pool.lock);
    // Workers are created until n - 1 exist. A failed create stops here, and the caller draws the
    // bands left without a worker.
    while (pool.started < n - 1) {
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
        pthread_t thread;
        int ok = pthread_create(&thread, &attr, band_worker, (void *)(intptr_t)(pool.started + 1)) == 0;
        pthread_attr_destroy(&attr);
        if (!ok) break;
        pool.started++;
    }
    for (int i = 0; i < n; i++)
        pool.bands[i] = HdBand{source, output, width, HD_FRAME_HEIGHT * i / n, HD_FRAME_HEIGHT * (i + 1) / n};
    // Only bands with a running worker are served. pending counts exactly those reports.
    int served = n - 1 < pool.started ? n - 1 : pool.started;
    pool.served = served;
    pool.pending = served;
    pool.generation++;
    // With no served band, no worker is woken and pending is already 0.
    if (served) pthread_cond_broadcast(&pool.wake);
    pthread_mutex_unlock(&pool.lock);
    // Bands 0 and past `served` are this thread's; no worker reads them.
    for (int i = 0; i < n; i++)
        if (i == 0 || i > served) upscale_rows(source, width, output, pool.bands[i].first, pool.bands[i].end);
    // The wait keeps the caller from returning, and the buffer from being read, before every
    // worker band is drawn.
    pthread_mutex_lock(&pool.lock);
    while (pool.pending) pthread_cond_wait(&pool.done, &pool.lock);
    pthread_mutex_unlock(&pool.lock);
}

void hdpack_upscale(const uint32_t *source, int width, uint32_t *output)
{
    if (!hd_pack.active) return;
    HdPresenter &P = hd_presenter;
    if (P.debug < 0) P.debug = switch_on("NESOSTREL_HDPACK_DEBUG");
    if (P.hide_originals < 0) P.hide_originals = switch_on("NESOSTREL_HDPACK_HIDE_ORIGINALS");
    const int scale = hd_pack.scale;

    // Backgrounds whose conditions pass, with this frame's scroll.
    hd_pack.bg_active_count = 0;
    if (hd_pack.background_count) {
        uint8_t control = rur_frame_lines()[239 * PPU_LINE_RECORD + 3];
        int scroll_x = (control & 1) * 256 + (rur_render_line_scroll_x(239) & 0xFF);
        int scroll_y = (control >> 1 & 1) * 240 + rur_render_line_scroll_y(0) % 240;
        for (int i = 0; i < hd_pack.background_count; i++) {
            HdBackground *g = hd_pack.bg_sorted[i];
            // Background conditions are evaluated with no pixel: position 0,0, no info, background
            // layer.
            if (!conds_pass(g->conds, g->negate, g->cond_count, 0, 0, nullptr, 0)) continue;
            g->scroll_x = (int)(g->h_ratio * (float)scroll_x);
            g->scroll_y = (int)(g->v_ratio * (float)scroll_y);
            // A background tied to a line takes its x scroll from the pixel at the middle of that
            // line instead. For example, column 3 in nametable column 40 with width 256 gives (3 +
            // 320 - 128) & 0x1FF = 195, times h_ratio.
            if (g->line >= 0) {
                const HdPixelInfo *p = &hd_pack.pixels[g->line * width + width / 2];
                g->scroll_x = p->bg_present
                                  ? (int)(g->h_ratio * (float)((p->bg_column + p->nt_column * 8 - width / 2) & 0x1FF))
                                  : 0;
            }
            hd_pack.bg_active[hd_pack.bg_active_count++] = g;
        }
    }
    int count = hd_pack.bg_active_count;
    P.first20 = P.first30 = count;
    // Scanning downward leaves first20 and first30 at the lowest index with priority 20 or more
    // and 30 or more. Both are count when there is none.
    for (int i = count - 1; i >= 0; i--) {
        if (hd_pack.bg_active[i]->priority >= 20) P.first20 = i;
        if (hd_pack.bg_active[i]->priority >= 30) P.first30 = i;
    }
    P.top_band = 0;
    // A priority-30 background that covers the whole height is ignored here. top_band is the
    // largest partial cover, capped at 119.
    for (int i = P.first30; i < count; i++) {
        int rows = covered_rows(hd_pack.bg_active[i], width, scale);
        if (rows >= HD_FRAME_HEIGHT) continue;
        if (rows > P.top_band) P.top_band = rows;
    }
    if (P.top_band > 119) P.top_band = 119;

    // Per-frame conditions once, before any band thread reads them.
    for (int i = 0; i < hd_pack.condition_count; i++)
        if (hd_pack.conditions[i]->per_frame) cond_eval(hd_pack.conditions[i], 0, 0, nullptr, 0);

    // The thread setting is read once. An empty or unset variable falls back to the processor
    // count.
    if (P.bands <= 0) P.bands = hdpack_threads_from(getenv("NESOSTREL_HDPACK_THREADS"));
    int n = P.bands > HD_BANDS_MAX ? HD_BANDS_MAX : P.bands;
    if (n <= 1) {
        upscale_rows(source, width, output, 0, HD_FRAME_HEIGHT);
        return;
    }
    draw_bands(source, width, output, n);
}

// ---------------------------------------------------------------- entries

static uint32_t colour_of(const HdPixelRecord *r, uint8_t colour)
{
    // Bit 0 of emphasis masks the colour to its grey column. Bits 5-7 pick one of eight 64-entry
    // palettes.
    uint32_t mask = (r->emphasis & 1) ? 0x30 : 0x3F;
    return hw_palette_argb[((r->emphasis >> 5) & 7) * 64 + (colour & mask)];
}

static void fill_pixel_info(const uint32_t *source)
{
    HdPixelInfo *info = hd_pack.pixels;
    for (int i = 0; i < HD_FRAME_PIXELS; i++) {
        const HdPixelRecord *r = &recorded[i];
        HdPixelInfo *p = &info[i];
        // Each pixel is cleared first, so fields not set below read as zero.
        memset(p, 0, sizeof *p);
        p->bg_tile = r->bg_chr;
        p->bg_data = r->bg_data;
        p->bg_palette[0] = r->backdrop;
        memcpy(p->bg_palette + 1, r->bg_palette, 3);
        p->bg_column = r->bg_column;
        p->bg_row = r->bg_row;
        p->bg_present = r->flags & HD_PIXEL_BG;
        p->nt_column = r->nt_column;
        p->backdrop_colour = colour_of(r, r->backdrop);
        uint8_t bg_value = r->bg_value & 3, spr_value = r->spr_value & 3;
        // Background value 0 is the backdrop; values 1-3 index the three recorded palette colours.
        p->bg_colour = bg_value ? colour_of(r, r->bg_palette[bg_value - 1]) : p->backdrop_colour;
        p->spr_tile = r->spr_chr;
        p->spr_data = r->spr_data;
        memcpy(p->spr_palette, r->spr_palette, 3);
        p->spr_column = r->spr_column;
        p->spr_row = r->spr_row;
        p->hflip = (r->flags & HD_PIXEL_HFLIP) ? 1 : 0;
        p->vflip = (r->flags & HD_PIXEL_VFLIP) ? 1 : 0;
        p->spr_present = (r->flags & HD_PIXEL_SPRITE) ? 1 : 0;
        p->transparent_cell = p->spr_present && spr_value == 0;
        // Without an opaque sprite pixel, top_colour is the game's finished pixel.
        p->top_colour = spr_value ? colour_of(r, r->spr_palette[spr_value - 1]) : source[i];
    }
}

const uint32_t *rur_hdpack_present(const uint32_t *source, int *width, int *height)
{
    *width = HD_FRAME_WIDTH;
    *height = HD_FRAME_HEIGHT;
    // Width and height are already set to the unscaled size, so returning the source here stays
    // consistent.
    if (!hd_pack.active || !hd_pack.pixels || hd_pack.width != HD_FRAME_WIDTH) return source;
    HdPresenter &P = hd_presenter;
    const int scale = hd_pack.scale;
    uint64_t generation = rur_render_generation();
    // The picture is rebuilt only for a new render generation or after it was marked invalid;
    // otherwise the cached buffer is returned.
    if (!hdpack_picture_valid || P.generation != generation) {
        hdpack_invalidate_conditions();
        size_t need = (size_t)scale * scale * HD_FRAME_PIXELS;
        if (P.capacity < need) {
            uint32_t *grown = (uint32_t *)realloc(P.buffer, need * 4);
            // If growing fails, the old buffer stays owned, and the unscaled source is returned
            // with the unscaled size.
            if (!grown) return source;
            P.buffer = grown;
            P.capacity = need;
        }
        fill_pixel_info(source);
        hdpack_upscale(source, HD_FRAME_WIDTH, P.buffer);
        P.generation = generation;
        hdpack_picture_valid = 1;
    }
    *width = HD_FRAME_WIDTH * scale;
    *height = HD_FRAME_HEIGHT * scale;
    return P.buffer;
}

const uint32_t *rur_hdpack_mod_present(int *width, int *height)
{
    // Without an active pack the caller gets null and keeps its own frame.
    if (!hd_pack.active) return nullptr;
    return rur_hdpack_present(rur_frame_argb(), width, height);
}
