// The HD pack module: the capture records the PPU's hooks build for every
// pixel (hdpack_record.cpp), the pack loaded from a directory with hires.txt
// and PNG images (hdpack_load.cpp), and the save-state records that carry
// the capture (hdpack_state.cpp). One pack per process, all state at module
// level; functions return 0 for success and -1 for failure unless told.
#pragma once
#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------- capture

// One tile as the PPU fetched it (24 bytes).
struct HdTileCapture {
    uint32_t chr_index;   // CHR byte offset / 16; 0xFFFFFFFF for CHR RAM
    uint8_t data[16];     // rows 0-7 low plane, then rows 0-7 high plane
    uint8_t row;          // fetched row 0-7
    uint8_t column;       // background slots: pixel column in the tile
    uint8_t valid;        // 1 when the record holds a fetched tile
    uint8_t nt_column;    // background: (v bit 10) * 32 + coarse X
};

// What lies under one pixel of the frame (56 bytes).
struct HdPixelRecord {
    uint32_t bg_chr;   // 0xFFFFFFFF: no background tile (or CHR RAM)
    uint32_t spr_chr;
    uint8_t bg_data[16];
    uint8_t spr_data[16];
    uint8_t backdrop;   // palette entry 0; for a blank pixel the colour shown
    uint8_t bg_palette[3];
    uint8_t spr_palette[3];
    uint8_t bg_column, bg_row;
    uint8_t spr_column, spr_row;
    uint8_t flags;      // HD_PIXEL_*
    uint8_t emphasis;   // bit 0 greyscale, bits 5-7 emphasis
    uint8_t bg_value, spr_value;
    uint8_t nt_column;
};

enum { HD_PIXEL_BG = 1, HD_PIXEL_SPRITE = 2, HD_PIXEL_HFLIP = 4, HD_PIXEL_VFLIP = 8 };

// The capture pipeline (832 bytes).
struct HdCaptureState {
    HdTileCapture fetch;
    HdTileCapture bg_slots[16];   // slot 0 newest; pixel from slot 15 - fine_x
    HdTileCapture sprites[8];
    uint8_t sprite_shifted[8];   // pixels shifted out per slot, 0-8
    HdPixelRecord current;
    HdPixelRecord stage[3];   // stage[2] is what the next output stores
};

static_assert(sizeof(HdTileCapture) == 24, "HdTileCapture layout");
static_assert(sizeof(HdPixelRecord) == 56, "HdPixelRecord layout");
static_assert(offsetof(HdPixelRecord, backdrop) == 40, "HdPixelRecord layout");
static_assert(offsetof(HdPixelRecord, nt_column) == 55, "HdPixelRecord layout");
static_assert(sizeof(HdCaptureState) == 832, "HdCaptureState layout");
static_assert(offsetof(HdCaptureState, current) == 608, "HdCaptureState layout");

enum { HD_FRAME_WIDTH = 256, HD_FRAME_HEIGHT = 240, HD_FRAME_PIXELS = 256 * 240 };

extern HdPixelRecord recorded[HD_FRAME_PIXELS];   // row-major, y * 256 + x
extern HdCaptureState hd_capture;
// Bit n set: save record n (quarters 0-3 of `recorded`, 4 the pipeline) was
// last seen all zero. Every capture hook clears it; whoever else writes the
// records clears it too.
extern uint8_t hd_capture_zero_parts;

// Zeroes `recorded` and the capture pipeline (game start).
void hdpack_capture_reset(void);

// ---------------------------------------------------------------- pack tables

struct HdImage {
    uint32_t *pixels;   // premultiplied ARGB, row-major
    int width, height;
    int shared;   // the pixels belong to an earlier image of the same file
};

enum {
    HD_COND_MEMORY = 0,
    HD_COND_MEMORY_CONST,
    HD_COND_FRAME_RANGE,
    HD_COND_TILE_AT,
    HD_COND_SPRITE_AT,
    HD_COND_TILE_NEARBY,
    HD_COND_SPRITE_NEARBY,
    HD_COND_POS_X,
    HD_COND_POS_Y,
    HD_COND_ORIGIN_X,
    HD_COND_ORIGIN_Y,
    HD_COND_NAMETABLE_X,
    HD_COND_NAMETABLE_COLUMN,
    HD_COND_HMIRROR,
    HD_COND_VMIRROR
};
enum { HD_OP_EQ = 0, HD_OP_NE, HD_OP_GT, HD_OP_LT, HD_OP_LE, HD_OP_GE };

struct HdCondition {
    char name[64];
    int type;
    int op;
    int32_t a, b;   // addresses, divisor/threshold, or compared value
    uint8_t mask;
    uint8_t ppu;   // type name begins with "p"
    uint8_t ignore_palette;
    uint8_t per_frame;
    int x, y;
    int32_t tile_index;   // -1: match tile_data
    uint8_t tile_data[16];
    uint32_t palette;
    int64_t stamp;   // -1 or frame + 1 of the cached result
    int result;
    HdCondition *next;   // bucket list
};

struct HdColorAdjust {
    int rotation;   // 0-3
    int adjust;
    float red, green, blue;
    int red_offset, green_offset, blue_offset;
};

struct HdBlock {
    int image, x, y, width, height;
    HdColorAdjust adjust;
    uint32_t *pixels;
    uint8_t translucent, all_transparent, invisible;
    HdBlock *next;
};

struct HdTile {
    uint32_t palette;
    uint8_t data[16];
    int32_t tile_index;
    uint8_t data_mode;   // 1 match by data, 0 by index
    uint8_t translucent, all_transparent, invisible;
    const uint32_t *pixels;   // the block's, (8 x scale) square
    int width, height;
    int brightness;   // 255 unchanged; at most HD_BRIGHTNESS_MAX
    HdCondition **conds;
    int *negate;
    int cond_count;
    HdTile *next;   // bucket list
};

struct HdTileAlias {
    uint32_t palette;   // 0xFFFFFFFF
    uint32_t words[4];
    int32_t tile_index;
    uint8_t data_mode;
    HdTile *tile;
    HdTileAlias *next;
};

struct HdBackgroundImage {
    char name[256];
    uint32_t *pixels;
    int width, height;
    uint8_t *opaque;   // one byte per scale x scale cell
    int cells_across, cells_down, cell_size;
};

struct HdBackground {
    HdBackgroundImage *image;
    int brightness;
    float h_ratio, v_ratio;
    int priority;   // 0-39
    int x, y;       // offsets in NES pixels
    int blend;      // 0 normal, 1 add, 2 subtract
    HdCondition **conds;
    int *negate;
    int cond_count;
    int scroll_x, scroll_y;
    int line;   // -1 unset, else 0-239
    uint8_t wrap;
};

// Presenter's per-pixel information, filled from `recorded` each frame.
struct HdPixelInfo {
    uint32_t bg_tile;
    const uint8_t *bg_data;
    uint8_t bg_palette[4];   // backdrop, colours 1-3
    uint8_t bg_column, bg_row;
    uint8_t bg_present;
    uint8_t nt_column;
    uint32_t bg_colour;
    uint32_t backdrop_colour;
    uint32_t spr_tile;
    const uint8_t *spr_data;
    uint8_t spr_palette[3];
    uint8_t spr_column, spr_row;
    uint8_t hflip, vflip;
    uint8_t spr_present;
    uint8_t transparent_cell;
    uint32_t top_colour;
};

// Brightness is kept as b x 255; past 255 x 255 every lit channel is
// already saturated, so larger values are clamped there.
enum { HD_BRIGHTNESS_MAX = 255 * 255, HD_IMAGE_MAX_BYTES = 64 << 20 };

// The most bytes a pack's decoded images and background images may take
// together (each file counted once); an image past it is not loaded.
// 1 GiB unless changed before a load.
extern uint64_t hdpack_decoded_limit;

struct HdPackState {
    int active;
    int scale;
    int version;
    int chr_ram;
    int disable_original_tiles, sprite_cells;
    char directory[512];
    HdImage *images;
    int image_count, image_cap;
    HdCondition **conditions;
    int condition_count, condition_cap;
    HdTile **tiles;
    int tile_count, tile_cap;
    HdBackgroundImage **bg_images;
    int bg_image_count, bg_image_cap;
    HdBackground *backgrounds;
    int background_count, background_cap;
    HdBackground **bg_sorted;   // by ascending priority
    HdBackground **bg_active;   // per frame, filled by the presenter
    int bg_active_count;
    int skipped_tiles, bg_missing_png, bg_missing_condition;
    uint64_t decoded_bytes;   // pixels of the images and background images, each file once
    int scale_locked;         // an image, tile or background line was read
    HdPixelInfo *pixels;
    int width;
};

extern HdPackState hd_pack;
// The tile tables by key, which the presenter reads; shared by the loader
// and the presenter, unlike the file statics their names resemble.
extern HdTile *s_buckets[4096];
extern HdTileAlias *s_alias_buckets[4096];
extern uint8_t hdpack_identity[20];    // kept at game start; in every save record
extern uint8_t hdpack_picture_valid;   // presenter's cached picture; cleared on restore

int hdpack_load(const char *directory, int chr_ram, int width);
void hdpack_unload(void);
int hdpack_load_from_config(void);

int hdpack_active(void);
int hdpack_recording(void);
int hdpack_scale(void);
int hdpack_sprite_cells(void);
HdPixelInfo *hdpack_pixels(void);
void hdpack_invalidate_conditions(void);
void hdpack_frame_begin(void);
int hdpack_resize(int width);

// Loader helpers, shared with the presenter.
int resolve_cond_list(const char *text, HdCondition ***refs, int **negate, int *count);
int parse_op(const char *text, int *op);
uint32_t hex_u32(const char *text);
HdBlock *get_block(int image, int x, int y, int width, int height, const HdColorAdjust *adjust);
void register_tile(HdTile *tile, int is_default);
int bg_priority_cmp(const void *a, const void *b);
uint32_t hdpack_tile_key(uint32_t palette, int data_mode, const uint8_t *data, int32_t tile_index);
// Brightness b (b x 255 as stored in tiles and backgrounds) applied to a
// premultiplied pixel: 255 leaves it, below 255 scales down, above 255
// scales up with saturation; alpha stays. Products are taken in 64 bits.
uint32_t hdpack_brightness(uint32_t pixel, int brightness);

// Decodes a PNG file into 8-bit channels (4 RGBA or 3 RGB), refusing images
// whose decoded size passes HD_IMAGE_MAX_BYTES; null with *reason set on
// failure. Free the result with hdpack_image_free.
uint8_t *hdpack_decode_png(const char *path, int channels, int *width, int *height, const char **reason);
void hdpack_image_free(void *pixels);

// ---------------------------------------------------------------- presenter

// The presenter's state (hdpack_present.cpp). Bands and the two switches are
// read once per process (-1 / 0 until then) and may be set before the first
// picture to choose them.
struct HdPresenter {
    uint32_t *buffer;            // (256 x scale) x (240 x scale) ARGB, grows only
    size_t capacity;             // in pixels
    uint64_t generation;         // render generation of the cached picture
    int first20, first30;        // layer indexes into hd_pack.bg_active
    int top_band;                // rows drawn without the layers below priority 20
    int bands;                   // 0 until first computed, then 1-16
    int debug, hide_originals;   // -1 until first read
};
extern HdPresenter hd_presenter;

const uint32_t *rur_hdpack_present(const uint32_t *source, int *width, int *height);
const uint32_t *rur_hdpack_mod_present(int *width, int *height);
void hdpack_upscale(const uint32_t *source, int width, uint32_t *output);
void upscale_rows(const uint32_t *source, int width, uint32_t *output, int first_row, int end_row);
const HdTile *match_layer(int layer, uint32_t tile_index, const uint8_t *tile_data, int colour0, int colour1,
                          int colour2, int colour3, int x, int y, const HdPixelInfo *info);
int cond_eval(HdCondition *c, int x, int y, const HdPixelInfo *info, int layer);
int cond_cmp(int a, int op, int b);
uint8_t read_cpu_mem(uint32_t address);
// The band count a NESOSTREL_HDPACK_THREADS text gives (null or empty: the
// online processors), clamped to 1-16.
int hdpack_threads_from(const char *text);

// ---------------------------------------------------------------- plugin glue

// Game start (hdpack_plugin.cpp): loads the committed pack (or the folder
// chosen with rur_hdpack_set_folder when none is committed) and locks the HD
// pack; 1 when the game may start, 0 when it may not.
int rur_hdpack_mod_prepare(void);
// Why the last rur_hdpack_mod_prepare (or hdpack_load) failed: one or more
// sentences for the player, "" when none failed.
const char *rur_hdpack_failure(void);
void hdpack_set_failure(const char *text);
// The same steps for a given record (null: no committed pack).
struct ZazIreHdPackInfo;
int hdpack_prepare_from(const ZazIreHdPackInfo *info);
// A pack folder chosen outside the mod catalogue (the window's HdPackDir
// setting); null or empty clears it. Used only when no pack is committed.
void rur_hdpack_set_folder(const char *directory);

// ---------------------------------------------------------------- CHR/PNG converter

int chr_decode_png(const char *path, uint8_t **data, int *size);
