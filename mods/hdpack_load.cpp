// The HD pack loader: reads a pack directory's hires.txt line by line into
// the module's tables (images, named conditions, tile replacements with
// their pixel blocks cut, rotated and colour-adjusted in advance, background
// layers), and holds the pack status the capture hooks and the presenter
// read. A bad line is skipped with a message on stderr; only a missing
// hires.txt, a pack with nothing usable or a failed allocation of the
// presenter's pixel array fails the load, which then leaves nothing loaded.
// PNG images come from hdpack_png.cpp.
#include "mods/hdpack.h"
#include "mods/hdpack_record.h"
#include "base/user_file.h"
#include "base/text.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unordered_map>

// A load runs in a fixed order. hdpack_load empties everything through hdpack_unload, opens
// hires.txt, adds two built-in conditions and passes each line to handle_line, which routes it by
// tag to the image, condition, tile or background parser. Only after the last line are background
// opaque maps built, backgrounds sorted by priority and the per-pixel array allocated. Because
// lines are read top-down, a tile or background can only name conditions defined earlier (or the
// built-ins) and images whose <img> line came before it. All parsed data lives in hd_pack and the
// static hash chains below, and hdpack_unload is where both are freed and cleared.
HdPackState hd_pack;
// Condition chains keyed by the djb2 hash of the name masked to 13 bits; the entries are owned
// through hd_pack.conditions.
static HdCondition *s_cond_buckets[8192];
// Tile chains keyed by the low 12 bits of hdpack_tile_key; the tiles themselves are owned through
// hd_pack.tiles.
HdTile *s_buckets[4096];
// Chains of the alias entries register_tile adds for default tiles, keyed under palette
// 0xFFFFFFFF; these entries are owned only here and are freed by walking the chains.
HdTileAlias *s_alias_buckets[4096];
// Cache of cut and adjusted pixel blocks from get_block, keyed by 14 bits; each block owns the
// pixel array that its tiles point into.
static HdBlock *s_block_buckets[16384];
uint8_t hdpack_picture_valid;
// Cap on a pack's decoded bytes, width x height x 4 summed over its images; the default is 1 GiB,
// which sixteen 4096 x 4096 images (64 MiB each) would fill.
uint64_t hdpack_decoded_limit = (uint64_t)1 << 30;

// What each image path text of the pack being loaded gave: the number of the
// first image (or background image) decoded from it, or -1 and the reason it
// failed. A file named again is never decoded again.
struct HdDecoded {
    int index;
    const char *reason;
};
// Images and backgrounds keep separate maps, so a file named by both an <img> and a <background>
// line is decoded once for each; hdpack_unload clears both maps.
static std::unordered_map<std::string, HdDecoded> s_images_by_path, s_backgrounds_by_path;

// HD_LIST_MAX bounds the copy of a condition list, so longer list text is cut; HD_LIST_NAMES is
// how many names of a list are read; HD_OFFSET_MAX is the clamp on background offsets.
enum { HD_PATH_MAX = 768, HD_LIST_MAX = 1024, HD_LIST_NAMES = 16, HD_OFFSET_MAX = 1 << 20 };

// RGBA bytes to premultiplied ARGB words; null when out of memory.
static uint32_t *premultiply(const uint8_t *rgba, int width, int height)
{
    size_t count = (size_t)width * (size_t)height;
    // An empty image still gets a four-byte allocation, so a null return means only out of memory.
    uint32_t *out = (uint32_t *)malloc(count ? count * 4 : 4);
    if (!out) return nullptr;
    for (size_t i = 0; i < count; i++) {
        uint32_t r = rgba[4 * i], g = rgba[4 * i + 1], b = rgba[4 * i + 2], a = rgba[4 * i + 3];
        if (a != 255) {
            // The (a + 1) >> 8 form stands in for division by 255: r = 200 with a = 128 gives 200
            // x 129 >> 8 = 100, and a = 0 gives 0 for every channel.
            r = (r * (a + 1)) >> 8;
            g = (g * (a + 1)) >> 8;
            b = (b * (a + 1)) >> 8;
        }
        out[i] = a << 24 | r << 16 | g << 8 | b;
    }
    return out;
}

// Decodes "directory/path" into premultiplied ARGB; null with *reason set.
// The pack's decoded total stays within hdpack_decoded_limit: an image past
// it is refused with a message naming the pack.
static uint32_t *load_pack_png(const char *path, char *full, int *width, int *height, const char **reason)
{
    // full receives the joined path for the caller's messages, even when decoding fails later.
    int n = snprintf(full, HD_PATH_MAX, "%s/%s", hd_pack.directory, path);
    if (n < 0 || n >= HD_PATH_MAX) {
        *reason = "path too long";
        return nullptr;
    }
    uint8_t *rgba = hdpack_decode_png(full, 4, width, height, reason);
    if (!rgba) return nullptr;
    uint64_t bytes = (uint64_t)*width * (uint64_t)*height * 4;
    // Written as a subtraction from the limit so the sum cannot overflow; the first test also
    // refuses a single image larger than the whole limit.
    if (bytes > hdpack_decoded_limit || hd_pack.decoded_bytes > hdpack_decoded_limit - bytes) {
        hdpack_image_free(rgba);
        fprintf(stderr, "[HDPack] %s: images take more than %llu MiB once decoded; %s is not loaded\n",
                hd_pack.directory, (unsigned long long)(hdpack_decoded_limit >> 20), text_shown(path).c_str());
        *reason = "over the pack's decoded size limit";
        return nullptr;
    }
    uint32_t *pixels = premultiply(rgba, *width, *height);
    hdpack_image_free(rgba);
    if (!pixels) *reason = "out of memory";
    else hd_pack.decoded_bytes += bytes;
    return pixels;
}

// ---------------------------------------------------------------- text helpers

static int hex_digit(int c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

uint32_t hex_u32(const char *text)
{
    uint32_t v = 0;
    // Reads leading hexadecimal digits and stops at the first other character, so "1Fz" gives 0x1F
    // and null or empty text gives 0; past eight digits the unsigned arithmetic keeps only the
    // last eight.
    for (; text && hex_digit((unsigned char)*text) >= 0; text++) v = v * 16 + (uint32_t)hex_digit((unsigned char)*text);
    return v;
}

// Decimal with atoi's reading, saturated to the int range.
static int dec_int(const char *text)
{
    // strtoll accepts leading blanks, a sign and digits, so "12abc" is 12 and text with no number
    // is 0; "99999999999" saturates to 2147483647.
    long long v = strtoll(text, nullptr, 10);
    if (v > 0x7FFFFFFF) return 0x7FFFFFFF;
    if (v < -0x7FFFFFFF - 1) return -0x7FFFFFFF - 1;
    return (int)v;
}

// A decimal fraction b as b x 255, truncated, 0 to HD_BRIGHTNESS_MAX.
static int brightness_value(const char *text)
{
    // For example 0.5 gives 127.5, truncated to 127; the !(v > 0) test also turns NaN and
    // negatives into 0.
    double v = strtod(text, nullptr) * 255.0;
    if (!(v > 0)) return 0;
    if (v >= (double)HD_BRIGHTNESS_MAX) return HD_BRIGHTNESS_MAX;
    return (int)v;
}

uint32_t hdpack_brightness(uint32_t pixel, int brightness)
{
    // 255 is unchanged brightness, so the pixel is returned as it is.
    if (brightness == 255) return pixel;
    uint64_t b = brightness < 0 ? 0 : (uint64_t)brightness;
    // Alpha is kept, and the loop scales blue, green and red at shifts 0, 8 and 16.
    uint32_t out = pixel & 0xFF000000u;
    for (int shift = 0; shift <= 16; shift += 8) {
        uint64_t c = pixel >> shift & 255, x = c * b, v;
        // Approximates c x b / 255 without division: c = 200, b = 128 gives x = 25600 and (25600 +
        // 100 + 1) >> 8 = 100, against an exact 100.39; above 255 the exact quotient is clamped,
        // so b = 510 gives 255.
        if (b < 255) v = (x + (x >> 8) + 1) >> 8;
        else v = x / 255 > 255 ? 255 : x / 255;
        out |= (uint32_t)v << shift;
    }
    return out;
}

int parse_op(const char *text, int *op)
{
    // The index stored in *op follows this order: 0 "==", 1 "!=", 2 ">", 3 "<", 4 "<=", 5 ">=";
    // the text must match exactly, which the trimming in split_fields allows.
    static const char *const ops[6] = {"==", "!=", ">", "<", "<=", ">="};
    for (int i = 0; i < 6; i++)
        if (strcmp(text, ops[i]) == 0) {
            *op = i;
            return 1;
        }
    return 0;
}

// Splits `text` in place at commas into at most `max` trimmed fields.
static int split_fields(char *text, char **fields, int max)
{
    // Always yields at least one field, an empty one for empty text; once max fields are taken,
    // text after the next comma is dropped, so with max 2, "a,b,c" gives "a" and "b".
    int n = 0;
    char *p = text;
    while (n < max) {
        fields[n++] = p;
        char *comma = strchr(p, ',');
        if (!comma) break;
        *comma = 0;
        p = comma + 1;
    }
    for (int i = 0; i < n; i++) text_trim(fields[i], "", TEXT_LINE_BLANKS);
    return n;
}

// A tile text: 32 characters or more are 16 data bytes (index -1), a shorter
// one a tile index, hexadecimal or decimal.
static void parse_tile_text(const char *text, int hex, int32_t *index, uint8_t *data)
{
    // Zeroed first, so a text read as an index leaves all 16 data bytes zero.
    memset(data, 0, 16);
    if (strlen(text) >= 32) {
        for (int i = 0; i < 16; i++) {
            // A character that is not a hex digit counts as 0, and anything after the 32nd
            // character is ignored.
            int hi = hex_digit((unsigned char)text[2 * i]), lo = hex_digit((unsigned char)text[2 * i + 1]);
            data[i] = (uint8_t)((hi < 0 ? 0 : hi) << 4 | (lo < 0 ? 0 : lo));
        }
        *index = -1;
    } else {
        *index = hex ? (int32_t)hex_u32(text) : dec_int(text);
    }
}

static int hdpack_path_safe(const char *path)
{
    // Refuses null or empty paths, paths starting with a slash or backslash, and any path
    // containing a colon.
    if (!path || !*path || path[0] == '/' || path[0] == '\\' || strchr(path, ':')) return 0;
    const char *p = path;
    for (;;) {
        size_t n = strcspn(p, "/\\");
        // Each component between slashes or backslashes must be non-empty and neither "." nor
        // "..", so "a//b", "a/" and "../x" are refused while "img/a.png" passes.
        if (n == 0 || (n == 1 && p[0] == '.') || (n == 2 && p[0] == '.' && p[1] == '.')) return 0;
        if (!p[n]) return 1;
        p += n + 1;
    }
}

static uint32_t rotl2(uint32_t v) { return v << 2 | v >> 30; }

// Growable pointer or record arrays: first allocation `first`, then doubling.
static int grow(void **array, int *cap, int count, int first, size_t element)
{
    // Nothing is allocated while count is below the capacity; otherwise the capacity becomes first
    // or doubles, and on failure the old array and capacity stay valid.
    if (count < *cap) return 1;
    int n = *cap ? *cap * 2 : first;
    void *p = realloc(*array, (size_t)n * element);
    if (!p) return 0;
    *array = p;
    *cap = n;
    return 1;
}

// ---------------------------------------------------------------- conditions

static uint32_t djb2(const char *s)
{
    // Starts from 5381 and takes h x 33 + c per byte, wrapping modulo 2^32.
    uint32_t h = 5381;
    for (; *s; s++) h = h * 33 + (unsigned char)*s;
    return h;
}

static HdCondition *find_condition(const char *name)
{
    // New conditions go at the front of their chain, so a name defined twice resolves to the later
    // definition for lists read after it.
    for (HdCondition *c = s_cond_buckets[djb2(name) & 0x1FFF]; c; c = c->next)
        if (strcmp(c->name, name) == 0) return c;
    return nullptr;
}

static int add_condition(HdCondition *c)
{
    // The pointer array is grown before the copy is allocated, so a failure adds nothing; callers
    // here ignore the return value.
    if (!grow((void **)&hd_pack.conditions, &hd_pack.condition_cap, hd_pack.condition_count, 512,
              sizeof(HdCondition *)))
        return 0;
    HdCondition *copy = (HdCondition *)malloc(sizeof *copy);
    if (!copy) return 0;
    *copy = *c;
    // -1 is the not-yet-evaluated mark that hdpack_invalidate_conditions also writes.
    copy->stamp = -1;
    uint32_t b = djb2(copy->name) & 0x1FFF;
    copy->next = s_cond_buckets[b];
    s_cond_buckets[b] = copy;
    hd_pack.conditions[hd_pack.condition_count++] = copy;
    return 1;
}

// Built-ins carry only a name and a type, with the same mask and tile-index defaults that
// parse_condition gives.
static void builtin_condition(const char *name, int type)
{
    HdCondition c = {};
    snprintf(c.name, sizeof c.name, "%s", name);
    c.type = type;
    c.mask = 0xFF;
    c.tile_index = -1;
    add_condition(&c);
}

static void parse_condition(char *text)
{
    static const struct {
        const char *name;
        int type;
    } types[] = {
        {"memoryCheck", HD_COND_MEMORY},
        {"ppuMemoryCheck", HD_COND_MEMORY},
        {"memoryCheckConstant", HD_COND_MEMORY_CONST},
        {"ppuMemoryCheckConstant", HD_COND_MEMORY_CONST},
        {"frameRange", HD_COND_FRAME_RANGE},
        {"tileAtPosition", HD_COND_TILE_AT},
        {"spriteAtPosition", HD_COND_SPRITE_AT},
        {"tileNearby", HD_COND_TILE_NEARBY},
        {"spriteNearby", HD_COND_SPRITE_NEARBY},
        {"positionCheckX", HD_COND_POS_X},
        {"positionCheckY", HD_COND_POS_Y},
        {"originPositionCheckX", HD_COND_ORIGIN_X},
        {"originPositionCheckY", HD_COND_ORIGIN_Y},
        {"nametableX", HD_COND_NAMETABLE_X},
        {"nametableColumn", HD_COND_NAMETABLE_COLUMN},
    };
    char *f[16];
    // Field 0 is the name, cut to fit c.name, and field 1 is the type.
    int n = split_fields(text, f, 16);
    if (n < 2) return;
    HdCondition c = {};
    snprintf(c.name, sizeof c.name, "%s", f[0]);
    c.type = -1;
    for (const auto &t : types)
        if (strcmp(f[1], t.name) == 0) c.type = t.type;
    // An unknown type here, or too few fields below, drops the line without a message.
    if (c.type < 0) return;
    c.ppu = f[1][0] == 'p';
    c.mask = 0xFF;
    c.tile_index = -1;
    switch (c.type) {
    case HD_COND_MEMORY:
    case HD_COND_MEMORY_CONST:
        // Fields are the address (hex), the operator, the value (hex) and an optional mask (hex),
        // for example "c1,memoryCheckConstant,7F,==,3"; the Constant form keeps only the low byte
        // of the value.
        if (n < 5 || !parse_op(f[3], &c.op)) return;
        c.a = (int32_t)hex_u32(f[2]);
        c.b = (int32_t)(c.type == HD_COND_MEMORY ? hex_u32(f[4]) : hex_u32(f[4]) & 0xFF);
        if (n > 5) c.mask = (uint8_t)hex_u32(f[5]);
        c.per_frame = 1;
        break;
    case HD_COND_FRAME_RANGE:
        if (n < 4) return;
        // Two decimal frame numbers, stored in a and b.
        c.a = dec_int(f[2]);
        c.b = dec_int(f[3]);
        c.per_frame = 1;
        break;
    case HD_COND_TILE_AT:
    case HD_COND_SPRITE_AT:
    case HD_COND_TILE_NEARBY:
    case HD_COND_SPRITE_NEARBY:
        if (n < 6) return;
        // Fields are x and y (decimal), the tile as a hex index or 32 data digits, the palette
        // (hex), then an optional Y or y that sets ignore_palette; only the two At kinds are
        // marked per_frame.
        c.x = dec_int(f[2]);
        c.y = dec_int(f[3]);
        parse_tile_text(f[4], 1, &c.tile_index, c.tile_data);
        c.palette = hex_u32(f[5]);
        if (n > 6) c.ignore_palette = f[6][0] == 'Y' || f[6][0] == 'y';
        c.per_frame = c.type == HD_COND_TILE_AT || c.type == HD_COND_SPRITE_AT;
        break;
    default:   // position and nametable checks
        // Position and nametable checks take an operator followed by a decimal value.
        if (n < 4 || !parse_op(f[2], &c.op)) return;
        c.a = dec_int(f[3]);
        break;
    }
    add_condition(&c);
}

int resolve_cond_list(const char *text, HdCondition ***refs, int **negate, int *count)
{
    *refs = nullptr;
    *negate = nullptr;
    *count = 0;
    // An absent or empty list succeeds with no conditions and null arrays.
    if (!text || !*text) return 1;
    char list[HD_LIST_MAX];
    // Copied because the names are cut in place at each '&'; list text beyond HD_LIST_MAX - 1
    // characters is lost.
    snprintf(list, sizeof list, "%s", text);
    HdCondition *found[HD_LIST_NAMES];
    int neg[HD_LIST_NAMES];
    int n = 0;
    char *p = list;
    // Names after the sixteenth are not read.
    while (p && n < HD_LIST_NAMES) {
        char *amp = strchr(p, '&');
        if (amp) *amp = 0;
        text_trim(p, "", TEXT_LINE_BLANKS);
        // A leading '!' negates that one name, so "a & !b" yields a, then b negated.
        neg[n] = p[0] == '!';
        HdCondition *c = find_condition(p + neg[n]);
        // One unknown name fails the whole list, and the caller then drops the tile or background.
        if (!c) return 0;
        found[n++] = c;
        p = amp ? amp + 1 : nullptr;
    }
    *refs = (HdCondition **)malloc(sizeof(HdCondition *) * n);
    *negate = (int *)malloc(sizeof(int) * n);
    // Both arrays or neither: if one allocation fails, the other is freed and the list fails.
    if (!*refs || !*negate) {
        free(*refs);
        free(*negate);
        *refs = nullptr;
        *negate = nullptr;
        return 0;
    }
    memcpy(*refs, found, sizeof(HdCondition *) * n);
    memcpy(*negate, neg, sizeof(int) * n);
    *count = n;
    return 1;
}

// ---------------------------------------------------------------- blocks and tiles

// A float's value for the block hash, defined for any input.
static uint32_t hash_float(double v)
{
    // Converts only in-range values, because an out-of-range float-to-integer cast is undefined.
    // NaN and values at or below -2^32 give 0, values at or above 2^32 give 0xFFFFFFFF, and
    // in-range negatives wrap, so -1.0 gives 0xFFFFFFFF.
    if (!(v >= 0)) return v < 0 && v > -4294967296.0 ? (uint32_t)(int64_t)v : 0;
    return v < 4294967296.0 ? (uint32_t)v : 0xFFFFFFFFu;
}

static uint8_t adjust_channel(double c, double factor, int offset)
{
    // Rounds half up and clamps: c = 100 with factor 1.5 and offset -20 gives 130.5, so 130.
    double v = c * factor + offset + 0.5;
    if (!(v > 0)) return 0;
    return v >= 255 ? 255 : (uint8_t)(int)v;
}

static int adjust_equal(const HdColorAdjust *a, const HdColorAdjust *b)
{
    if (a->rotation != b->rotation || a->adjust != b->adjust) return 0;
    // With adjustment off the colour fields are not compared, so leftover values cannot split one
    // cache entry into two.
    if (!a->adjust) return 1;
    return a->red == b->red && a->green == b->green && a->blue == b->blue && a->red_offset == b->red_offset &&
           a->green_offset == b->green_offset && a->blue_offset == b->blue_offset;
}

HdBlock *get_block(int image, int x, int y, int width, int height, const HdColorAdjust *adjust)
{
    // The hash only picks a bucket. It leaves out width, height, the blue factor and the green
    // offset, which the full comparison below still checks.
    uint32_t h =
        (uint32_t)image * 0x9E3779B1u ^ (uint32_t)x * 0x9E37u ^ (uint32_t)y * 0x26F5u ^ (uint32_t)adjust->rotation;
    if (adjust->adjust)
        h ^= hash_float(adjust->red * 977.0) ^ (uint32_t)adjust->red_offset << 7 ^ (uint32_t)adjust->blue_offset << 11 ^
             hash_float(adjust->green * 131.0) << 3;
    HdBlock **bucket = &s_block_buckets[h & 0x3FFF];
    // Tiles that cut the same region with the same adjustment share one block and its pixels.
    for (HdBlock *b = *bucket; b; b = b->next)
        if (b->image == image && b->x == x && b->y == y && b->width == width && b->height == height &&
            adjust_equal(&b->adjust, adjust))
            return b;

    HdBlock *b = (HdBlock *)calloc(1, sizeof *b);
    // A width x height copy, freed only through the block chains in hdpack_unload.
    uint32_t *pixels = (uint32_t *)malloc((size_t)width * height * 4);
    if (!b || !pixels) {
        free(b);
        free(pixels);
        return nullptr;
    }
    const HdImage *img = &hd_pack.images[image];
    b->image = image, b->x = x, b->y = y, b->width = width, b->height = height;
    b->adjust = *adjust;
    b->pixels = pixels;
    b->all_transparent = b->invisible = 1;
    // Each destination pixel (i, j) is read from source (r, c); parse_tile has already checked
    // that the source square lies inside the image.
    for (int i = 0; i < height; i++) {
        for (int j = 0; j < width; j++) {
            int r = i, c = j;
            switch (adjust->rotation & 3) {
            // Rotation 1 turns the block a quarter counterclockwise: with width 8, destination (0,
            // 0) reads source row 0, column 7. Rotation 2 is a half turn and 3 a quarter
            // clockwise.
            case 1: r = j, c = width - 1 - i; break;
            case 2: r = height - 1 - i, c = width - 1 - j; break;
            case 3: r = height - 1 - j, c = i; break;
            default: break;
            }
            uint32_t p = img->pixels[(size_t)(y + r) * img->width + (x + c)];
            uint32_t a = p >> 24;
            // Fully transparent pixels are left as they are, which also avoids dividing by an
            // alpha of zero.
            if (adjust->adjust && a) {
                double ch[3] = {(double)(p >> 16 & 255), (double)(p >> 8 & 255), (double)(p & 255)};
                const double f[3] = {adjust->red, adjust->green, adjust->blue};
                const int o[3] = {adjust->red_offset, adjust->green_offset, adjust->blue_offset};
                uint32_t out[3];
                for (int k = 0; k < 3; k++) {
                    if (a == 255) {
                        out[k] = adjust_channel(ch[k], f[k], o[k]);
                    } else {
                        // Pixels are premultiplied, so a translucent one is divided back by a /
                        // 255, adjusted and multiplied again; channel 50 at a = 128 is read as
                        // 99.6 before the factor and offset apply.
                        uint32_t v = adjust_channel(ch[k] * 255.0 / a, f[k], o[k]);
                        out[k] = (v * (a + 1)) >> 8;
                    }
                }
                p = a << 24 | out[0] << 16 | out[1] << 8 | out[2];
            }
            // A block is translucent if any alpha is below 255, all_transparent only if every
            // alpha is 0, and invisible only if every alpha is 0 or 1.
            if (a < 255) b->translucent = 1;
            if (a >= 1) b->all_transparent = 0;
            if (a >= 2) b->invisible = 0;
            pixels[i * width + j] = p;
        }
    }
    b->next = *bucket;
    *bucket = b;
    return b;
}

uint32_t hdpack_tile_key(uint32_t palette, int data_mode, const uint8_t *data, int32_t tile_index)
{
    // Index mode keys by palette XOR index, so palette 0x0F1620 with index 5 gives 0x0F1625; data
    // mode folds the four little-endian words of the 16 bytes into the rotated palette.
    if (!data_mode) return palette ^ (uint32_t)tile_index;
    uint32_t h = rotl2(palette);
    for (int i = 0; i < 4; i++) {
        uint32_t w = (uint32_t)data[4 * i] | (uint32_t)data[4 * i + 1] << 8 | (uint32_t)data[4 * i + 2] << 16 |
                     (uint32_t)data[4 * i + 3] << 24;
        h = rotl2(h + w);
    }
    return h;
}

void register_tile(HdTile *tile, int is_default)
{
    // The caller must already have grown hd_pack.tiles, since this writes at tile_count without a
    // check.
    uint32_t key = hdpack_tile_key(tile->palette, tile->data_mode, tile->data, tile->tile_index);
    tile->next = s_buckets[key & 0xFFF];
    s_buckets[key & 0xFFF] = tile;
    hd_pack.tiles[hd_pack.tile_count++] = tile;
    if (!is_default) return;
    // A default tile also gets an alias under the palette 0xFFFFFFFF key that points back at it;
    // if that allocation fails, the tile stays registered without an alias.
    HdTileAlias *alias = (HdTileAlias *)calloc(1, sizeof *alias);
    if (!alias) return;
    uint32_t akey = hdpack_tile_key(0xFFFFFFFFu, tile->data_mode, tile->data, tile->tile_index);
    alias->palette = 0xFFFFFFFFu;
    memcpy(alias->words, tile->data, 16);
    alias->tile_index = tile->tile_index;
    alias->data_mode = tile->data_mode;
    alias->tile = tile;
    alias->next = s_alias_buckets[akey & 0xFFF];
    s_alias_buckets[akey & 0xFFF] = alias;
}

// "rgb:" extra field: six values "%f/%d/%f/%d/%f/%d", taken only when all parse.
static int parse_rgb(const char *text, HdColorAdjust *adjust)
{
    double f[3];
    long o[3];
    const char *p = text;
    for (int k = 0; k < 3; k++) {
        char *end;
        f[k] = strtod(p, &end);
        // Each factor must be a finite number followed by '/', and each offset an integer within
        // plus or minus 0xFFFFFF, as in "1.2/10/1/0/0.8/-5".
        if (end == p || *end != '/' || !std::isfinite(f[k])) return 0;
        p = end + 1;
        o[k] = strtol(p, &end, 10);
        if (end == p || o[k] > 0xFFFFFF || o[k] < -0xFFFFFF) return 0;
        // No '/' is needed after the third offset, and any text after it is ignored.
        if (k < 2 && *end != '/') return 0;
        p = end + 1;
    }
    // Nothing is written to adjust until every value has passed, so a bad field leaves the tile
    // unadjusted.
    for (int k = 0; k < 3; k++)
        if (std::fabs(f[k]) > 1e6) return 0;
    adjust->adjust = 1;
    adjust->red = (float)f[0], adjust->green = (float)f[1], adjust->blue = (float)f[2];
    adjust->red_offset = (int)o[0], adjust->green_offset = (int)o[1], adjust->blue_offset = (int)o[2];
    return 1;
}

static void parse_tile(char *text, const char *list)
{
    char *f[32];
    int n = split_fields(text, f, 32);
    if (n < 7) return;
    HdTile t = {};
    HdColorAdjust adjust = {};
    int image, x, y, is_default;
    // Below version 100 the fields are tile index, image, three decimal palette bytes, x, y,
    // brightness and the default flag, then optional data bytes.
    if (hd_pack.version < 100) {
        if (n < 9) return;
        t.tile_index = dec_int(f[0]);
        image = dec_int(f[1]);
        // For example 15,22,32 becomes 0x0F1620.
        t.palette = (uint32_t)dec_int(f[2]) * 65536u + (uint32_t)dec_int(f[3]) * 256u + (uint32_t)dec_int(f[4]);
        x = dec_int(f[5]);
        y = dec_int(f[6]);
        t.brightness = brightness_value(f[7]);
        is_default = f[8][0] == 'Y' || f[8][0] == 'y';
        if (n >= 24) {
            // Exactly 24 fields give 15 data bytes from fields 9 to 23; 25 or more give 16 bytes
            // from fields 9 to 24.
            int bytes = n == 24 ? 15 : 16;
            for (int i = 0; i < bytes; i++) t.data[i] = (uint8_t)dec_int(f[9 + i]);
            t.data_mode = 1;
        }
    } else {
        // From version 100 the fields are image, tile (hex from version 103, decimal before),
        // palette (hex), x, y, brightness and the default flag, then optional "rot:" and "rgb:"
        // fields.
        image = dec_int(f[0]);
        parse_tile_text(f[1], hd_pack.version >= 103, &t.tile_index, t.data);
        // Data mode is used only for a 32-digit tile text, the case where parse_tile_text sets the
        // index to -1.
        t.data_mode = t.tile_index < 0 && strlen(f[1]) >= 32;
        t.palette = hex_u32(f[2]);
        x = dec_int(f[3]);
        y = dec_int(f[4]);
        t.brightness = brightness_value(f[5]);
        is_default = f[6][0] == 'Y' || f[6][0] == 'y';
        for (int i = 7; i < n; i++) {
            // Only the low two bits are kept, so "rot:5" is 1 and "rot:-1" is 3.
            if (strncmp(f[i], "rot:", 4) == 0) adjust.rotation = dec_int(f[i] + 4) & 3;
            else if (strncmp(f[i], "rgb:", 4) == 0) parse_rgb(f[i] + 4, &adjust);
        }
    }
    // Every tile block is a square of 8 pixels times the pack scale, which is why <scale> must
    // come before image, tile and background lines.
    int size = 8 * hd_pack.scale;
    if (image < 0 || image >= hd_pack.image_count) {
        fprintf(stderr, "[HDPack] tile references missing img %d\n", image);
        return;
    }
    const HdImage *img = &hd_pack.images[image];
    // Written as x > width - size so that an image narrower than one block fails for every x.
    if (x < 0 || y < 0 || x > img->width - size || y > img->height - size) {
        fprintf(stderr, "[HDPack] tile block out of bounds (img %d, %d,%d %dx%d in %dx%d)\n", image, x, y, size, size,
                img->width, img->height);
        return;
    }
    // Only a failed condition list is counted in skipped_tiles; the two checks above print a
    // message instead.
    if (!resolve_cond_list(list, &t.conds, &t.negate, &t.cond_count)) {
        hd_pack.skipped_tiles++;
        return;
    }
    HdBlock *block = get_block(image, x, y, size, size, &adjust);
    // A tile is allocated only once its block exists.
    HdTile *tile = block ? (HdTile *)malloc(sizeof *tile) : nullptr;
    // Grown here because register_tile writes at tile_count without growing the array. On failure
    // the condition arrays are freed, while the block stays cached until unload.
    if (!tile || !grow((void **)&hd_pack.tiles, &hd_pack.tile_cap, hd_pack.tile_count, 256, sizeof(HdTile *))) {
        free(tile);
        free(t.conds);
        free(t.negate);
        return;
    }
    // The pixels belong to the block, so the tile never frees them.
    t.pixels = block->pixels;
    t.width = t.height = size;
    t.translucent = block->translucent;
    t.all_transparent = block->all_transparent;
    t.invisible = block->invisible;
    *tile = t;
    register_tile(tile, is_default);
}

// ---------------------------------------------------------------- images and backgrounds

static void parse_image(const char *path)
{
    // The path is checked before it is joined to the pack directory.
    if (!hdpack_path_safe(path)) {
        fprintf(stderr, "[HDPack] Unsafe image path rejected\n");
        return;
    }
    char full[HD_PATH_MAX];
    const char *reason = "";
    int w = 0, h = 0;
    uint32_t *pixels = nullptr;
    // Each <img> line that loads, or repeats an already loaded file, takes the next image number.
    auto seen = s_images_by_path.find(path);
    if (seen != s_images_by_path.end() && seen->second.index >= 0) {
        // The same file again: its pixels are shared, not decoded anew.
        HdImage copy = hd_pack.images[seen->second.index];   // by value: growing moves the array
        // Marked shared so that hdpack_unload frees the pixels once, through the first entry.
        copy.shared = 1;
        if (grow((void **)&hd_pack.images, &hd_pack.image_cap, hd_pack.image_count, 8, sizeof(HdImage)))
            hd_pack.images[hd_pack.image_count++] = copy;
        return;
    }
    // A file that failed before is not read again; its first reason is reported, and full is built
    // here because no load filled it.
    if (seen != s_images_by_path.end()) {
        snprintf(full, sizeof full, "%s/%s", hd_pack.directory, path);
        reason = seen->second.reason;
    } else {
        pixels = load_pack_png(path, full, &w, &h, &reason);
    }
    if (!pixels) {
        // The failure is remembered so that a repeat of this path skips the decode.
        s_images_by_path[path] = {-1, reason};
        fprintf(stderr, "[HDPack] PNG load failed: %s (%s)\n", text_shown(full).c_str(), reason);
        return;
    }
    if (!grow((void **)&hd_pack.images, &hd_pack.image_cap, hd_pack.image_count, 8, sizeof(HdImage))) {
        free(pixels);
        // Takes back the bytes load_pack_png counted for these pixels.
        hd_pack.decoded_bytes -= (uint64_t)w * (uint64_t)h * 4;
        return;
    }
    s_images_by_path[path] = {hd_pack.image_count, nullptr};
    hd_pack.images[hd_pack.image_count++] = HdImage{pixels, w, h, 0};
}

static HdBackgroundImage *background_image(const char *path)
{
    auto seen = s_backgrounds_by_path.find(path);
    // A repeated path returns the same object, so several backgrounds can share one image.
    if (seen != s_backgrounds_by_path.end() && seen->second.index >= 0) return hd_pack.bg_images[seen->second.index];
    char full[HD_PATH_MAX];
    const char *reason = "path too long";
    int w = 0, h = 0;
    uint32_t *pixels = nullptr;
    if (seen != s_backgrounds_by_path.end()) reason = seen->second.reason;
    else if (strlen(path) < sizeof(HdBackgroundImage::name)) pixels = load_pack_png(path, full, &w, &h, &reason);
    if (!pixels) {
        s_backgrounds_by_path[path] = {-1, reason};
        // Rebuilt because the cached-failure and path-too-long cases never filled full.
        snprintf(full, sizeof full, "%s/%s", hd_pack.directory, path);
        fprintf(stderr, "[HDPack] background PNG load failed: %s (%s)\n", text_shown(full).c_str(), reason);
        return nullptr;
    }
    HdBackgroundImage *img = (HdBackgroundImage *)calloc(1, sizeof *img);
    if (!img || !grow((void **)&hd_pack.bg_images, &hd_pack.bg_image_cap, hd_pack.bg_image_count, 64,
                      sizeof(HdBackgroundImage *))) {
        free(img);
        free(pixels);
        // The same undo of the decoded total as in parse_image.
        hd_pack.decoded_bytes -= (uint64_t)w * (uint64_t)h * 4;
        return nullptr;
    }
    s_backgrounds_by_path[path] = {hd_pack.bg_image_count, nullptr};
    snprintf(img->name, sizeof img->name, "%s", path);
    img->pixels = pixels;
    img->width = w;
    img->height = h;
    hd_pack.bg_images[hd_pack.bg_image_count++] = img;
    return img;
}

// Bound on the scroll ratios, used together with the offset bound in clamp_offset.
static const float HD_RATIO_MAX = 4096.0f;

static int clamp_offset(int v) { return v < -HD_OFFSET_MAX ? -HD_OFFSET_MAX : v > HD_OFFSET_MAX ? HD_OFFSET_MAX : v; }

static void parse_background(char *text, const char *list)
{
    char *f[16];
    int n = split_fields(text, f, 16);
    // f[0] always exists, because split_fields returns at least one field; an unsafe path is
    // counted as a missing PNG.
    if (!hdpack_path_safe(f[0])) {
        fprintf(stderr, "[HDPack] Unsafe background path rejected\n");
        hd_pack.bg_missing_png++;
        return;
    }
    // The image is decoded before the condition list is checked, so a background dropped for a
    // missing condition still holds its image until unload.
    HdBackgroundImage *img = background_image(f[0]);
    if (!img) {
        hd_pack.bg_missing_png++;
        return;
    }
    HdBackground g = {};
    g.image = img;
    // Absent or empty fields take their defaults.
    auto given = [&](int i) { return i < n && f[i][0]; };
    // Fields are path, brightness, horizontal and vertical ratios, priority, x and y, then flags.
    g.brightness = given(1) ? brightness_value(f[1]) : 255;
    g.h_ratio = given(2) ? strtof(f[2], nullptr) : 0.0f;
    g.v_ratio = given(3) ? strtof(f[3], nullptr) : 0.0f;
    // Ratios and offsets are bounded so that scroll products stay integers.
    g.h_ratio = std::isfinite(g.h_ratio) ? std::fmax(-HD_RATIO_MAX, std::fmin(HD_RATIO_MAX, g.h_ratio)) : 0;
    // Infinite or NaN ratios become 0.
    g.v_ratio = std::isfinite(g.v_ratio) ? std::fmax(-HD_RATIO_MAX, std::fmin(HD_RATIO_MAX, g.v_ratio)) : 0;
    g.priority = given(4) ? dec_int(f[4]) : 10;
    // Priority defaults to 10 and is kept within 0 to 39.
    g.priority = g.priority < 0 ? 0 : g.priority > 39 ? 39 : g.priority;
    g.x = given(5) ? clamp_offset(dec_int(f[5])) : 0;
    g.y = given(6) ? clamp_offset(dec_int(f[6])) : 0;
    g.line = -1;
    for (int i = 7; i < n; i++) {
        // A later Add or Subtract overrides an earlier one, and unknown flags are ignored.
        if (strcmp(f[i], "Add") == 0) g.blend = 1;
        else if (strcmp(f[i], "Subtract") == 0) g.blend = 2;
        else if (strcmp(f[i], "wrap") == 0) g.wrap = 1;
        else if (strncmp(f[i], "line:", 5) == 0) {
            int line = dec_int(f[i] + 5);
            // "line:300" gives 239, and any negative value gives -1, the no-line default.
            g.line = line < 0 ? -1 : line > 239 ? 239 : line;
        }
    }
    if (!resolve_cond_list(list, &g.conds, &g.negate, &g.cond_count)) {
        hd_pack.bg_missing_condition++;
        return;
    }
    if (!grow((void **)&hd_pack.backgrounds, &hd_pack.background_cap, hd_pack.background_count, 256,
              sizeof(HdBackground))) {
        free(g.conds);
        free(g.negate);
        return;
    }
    // Stored by value. bg_sorted is built only after every line has been read, because growing
    // this array can move it.
    hd_pack.backgrounds[hd_pack.background_count++] = g;
}

int bg_priority_cmp(const void *a, const void *b)
{
    // Sorts by ascending priority; the subtraction cannot overflow because priorities stay within
    // 0 to 39. qsort is not stable, so backgrounds of equal priority have no fixed order.
    return (*(HdBackground *const *)a)->priority - (*(HdBackground *const *)b)->priority;
}

// ---------------------------------------------------------------- lines and the load

static int has_tag(const char *line, const char *tag, const char **rest)
{
    size_t n = strlen(tag);
    // A case-sensitive prefix test; rest points just past the tag.
    if (strncmp(line, tag, n) != 0) return 0;
    *rest = line + n;
    return 1;
}

static void handle_line(char *line)
{
    text_trim(line, "", TEXT_LINE_BLANKS);
    const char *list = nullptr;
    // A leading "[list]" supplies the condition list for this line; without a closing ']' the line
    // stays whole and matches no tag.
    if (line[0] == '[') {
        char *close = strchr(line, ']');
        if (close) {
            *close = 0;
            list = line + 1;
            line = close + 1;
            if (!*line) return;
        }
    }
    if (!*line) return;
    const char *rest;
    std::string copy;   // the fields of a line, split in place
    // Copies rest into a writable string for the parsers that split in place, leaving line
    // unchanged; the pointers they receive stay valid until this call returns.
    auto buffer = [&] { return (copy = rest).data(); };
    // Tags are tested in this order, and a line that matches none is ignored.
    if (has_tag(line, "<ver>", &rest)) {
        // The version applies to the tile lines that follow it.
        hd_pack.version = dec_int(rest);
    } else if (has_tag(line, "<scale>", &rest)) {
        // Once an image, tile or background line has been read, the scale is fixed, since tile
        // sizes and cell maps depend on it.
        if (hd_pack.scale_locked) {
            fprintf(stderr, "[HDPack] <scale> after image, tile or background lines ignored\n");
            return;
        }
        int s = dec_int(rest);
        // Clamped to the range 1 to 10.
        hd_pack.scale = s < 1 ? 1 : s > 10 ? 10 : s;
    } else if (has_tag(line, "<img>", &rest)) {
        hd_pack.scale_locked = 1;
        parse_image(rest);
    } else if (has_tag(line, "<condition>", &rest)) {
        parse_condition(buffer());
    } else if (has_tag(line, "<tile>", &rest)) {
        hd_pack.scale_locked = 1;
        parse_tile(buffer(), list);
    } else if (has_tag(line, "<background>", &rest)) {
        hd_pack.scale_locked = 1;
        parse_background(buffer(), list);
    } else if (has_tag(line, "<options>", &rest)) {
        // Option words match anywhere in the rest of the line.
        if (strstr(rest, "disableOriginalTiles")) hd_pack.disable_original_tiles = 1;
        if (strstr(rest, "spriteCells")) hd_pack.sprite_cells = 1;
    } else if (has_tag(line, "<overscan>", &rest)) {
        char *f[5];
        split_fields(buffer(), f, 5);   // read, not used
    }
}

static void build_opaque_map(HdBackgroundImage *img, int scale)
{
    // Cells are squares of scale x scale pixels: a 512 x 480 image at scale 2 has 256 x 240 cells,
    // and pixels past the last whole cell are not examined.
    int across = img->width / scale, down = img->height / scale;
    img->cells_across = across;
    img->cells_down = down;
    if (across < 1 || down < 1) return;
    img->opaque = (uint8_t *)malloc((size_t)across * down);
    // Without a map, cell_size stays 0 from the calloc in background_image, while the cell counts
    // are already set.
    if (!img->opaque) return;
    for (int cy = 0; cy < down; cy++)
        for (int cx = 0; cx < across; cx++) {
            uint8_t full = 1;
            for (int i = 0; i < scale && full; i++)
                for (int j = 0; j < scale; j++)
                    if ((img->pixels[(size_t)(cy * scale + i) * img->width + cx * scale + j] >> 24) != 255) {
                        full = 0;
                        break;
                    }
            // 1 only when every pixel of the cell has alpha 255.
            img->opaque[cy * across + cx] = full;
        }
    img->cell_size = scale;
}

// Why the last load or preparation failed, for the start-up's error box.
static char s_failure[HD_PATH_MAX + 256];

// Returns the shared buffer, which is empty after a successful load.
const char *rur_hdpack_failure(void) { return s_failure; }

// Passing null clears the message.
void hdpack_set_failure(const char *text) { snprintf(s_failure, sizeof s_failure, "%s", text ? text : ""); }

// Returns 0 with the pack active, or -1 with s_failure set and nothing loaded; width is the row
// length of the per-pixel array.
int hdpack_load(const char *directory, int chr_ram, int width)
{
    // Starts from nothing, so a failed load leaves no earlier pack behind.
    hdpack_unload();
    s_failure[0] = 0;
    if (!directory) directory = "";
    hd_pack.chr_ram = chr_ram;
    hd_pack.scale = 1;
    hd_pack.version = 0;
    char path[HD_PATH_MAX] = "";
    FILE *file = nullptr;
    if (strlen(directory) >= sizeof hd_pack.directory) {
        // Never cut: a cut path would name another folder.
        fprintf(stderr, "[HDPack] the pack folder %s is longer than the %zu bytes a pack folder may be\n",
                text_shown(directory).c_str(), sizeof hd_pack.directory - 1);
        snprintf(s_failure, sizeof s_failure, "The HD pack folder is longer than the %zu bytes a pack folder may be.",
                 sizeof hd_pack.directory - 1);
        hdpack_unload();
        return -1;
    }
    snprintf(hd_pack.directory, sizeof hd_pack.directory, "%s", directory);
    snprintf(path, sizeof path, "%s/hires.txt", directory);
    file = user_file_open(path, USER_FILE_HIRES, nullptr, 0);
    if (!file) {
        // Errors other than a missing file are reported with their reason; for a missing file,
        // stat tells a missing folder from a folder without hires.txt.
        if (errno != ENOENT) {
            fprintf(stderr, "[HDPack] cannot read %s: %s\n", path, user_file_reason(errno));
            snprintf(s_failure, sizeof s_failure, "Cannot read %s: %s.", path, user_file_reason(errno));
        } else if (struct stat st; stat(directory, &st) != 0) {
            fprintf(stderr, "[HDPack] the pack folder %s does not exist\n", directory);
            snprintf(s_failure, sizeof s_failure, "The HD pack folder %s does not exist.", directory);
        } else {
            fprintf(stderr, "[HDPack] no hires.txt in %s\n", directory);
            snprintf(s_failure, sizeof s_failure, "The HD pack folder %s has no hires.txt.", directory);
        }
        hdpack_unload();
        return -1;
    }
    // Defined before any line is read, so pack lines can refer to hmirror and vmirror.
    builtin_condition("hmirror", HD_COND_HMIRROR);
    builtin_condition("vmirror", HD_COND_VMIRROR);
    // Whole lines, however long: the tail of a long line (a commented-out
    // one's included) is never read as a line of its own.
    char *line = nullptr;
    size_t capacity = 0;
    while (getline(&line, &capacity, file) > 0) handle_line(line);
    free(line);
    fclose(file);

    // Run after all lines are read, when the scale is final.
    for (int i = 0; i < hd_pack.bg_image_count; i++) build_opaque_map(hd_pack.bg_images[i], hd_pack.scale);
    int nbg = hd_pack.background_count;
    // At least one element is allocated, so null means only out of memory.
    hd_pack.bg_sorted = (HdBackground **)malloc(sizeof(HdBackground *) * (nbg ? nbg : 1));
    hd_pack.bg_active = (HdBackground **)malloc(sizeof(HdBackground *) * (nbg ? nbg : 1));
    if (!hd_pack.bg_sorted || !hd_pack.bg_active) {
        hdpack_unload();
        hdpack_set_failure("Out of memory while loading the HD pack.");
        return -1;
    }
    // Pointers into backgrounds, which no longer grows, so they stay valid.
    for (int i = 0; i < nbg; i++) hd_pack.bg_sorted[i] = &hd_pack.backgrounds[i];
    qsort(hd_pack.bg_sorted, nbg, sizeof(HdBackground *), bg_priority_cmp);

    // Images and conditions alone do not make a usable pack.
    if (!hd_pack.tile_count && !nbg) {
        fprintf(stderr,
                "[HDPack] %s: no usable tiles or backgrounds (skipped %d conditional tiles; %d bg w/ missing PNG, "
                "%d w/ missing condition)\n",
                hd_pack.directory, hd_pack.skipped_tiles, hd_pack.bg_missing_png, hd_pack.bg_missing_condition);
        snprintf(s_failure, sizeof s_failure,
                 "The HD pack %s has no usable tiles or backgrounds: its hires.txt names none whose images and "
                 "conditions load.",
                 hd_pack.directory);
        hdpack_unload();
        return -1;
    }
    // A width below 1 is treated like an allocation failure.
    hd_pack.pixels = width >= 1 ? (HdPixelInfo *)calloc((size_t)width * HD_FRAME_HEIGHT, sizeof(HdPixelInfo)) : nullptr;
    if (!hd_pack.pixels) {
        hdpack_unload();
        hdpack_set_failure("Out of memory while loading the HD pack.");
        return -1;
    }
    // active is set only after everything it gates exists.
    hd_pack.width = width;
    hd_pack.active = 1;
    hdpack_record_start();
    printf("[HDPack] loaded %s: ver=%d scale=%dx imgs=%d tiles=%d (%s match)\n", hd_pack.directory, hd_pack.version,
           hd_pack.scale, hd_pack.image_count, hd_pack.tile_count, chr_ram ? "CHR-RAM content" : "CHR-ROM index");
    printf("[HDPack] conditions=%d backgrounds=%d (%d unique PNGs)%s\n", hd_pack.condition_count, nbg,
           hd_pack.bg_image_count, hd_pack.disable_original_tiles ? "  [disableOriginalTiles]" : "");
    if (hd_pack.skipped_tiles || hd_pack.bg_missing_png || hd_pack.bg_missing_condition)
        printf(
            "[HDPack] note: skipped %d conditional tile(s); dropped %d bg (missing PNG), %d bg (missing condition)\n",
            hd_pack.skipped_tiles, hd_pack.bg_missing_png, hd_pack.bg_missing_condition);
    return 0;
}

void hdpack_unload(void)
{
    // Shared entries point at another entry's pixels and are skipped.
    for (int i = 0; i < hd_pack.image_count; i++)
        if (!hd_pack.images[i].shared) free(hd_pack.images[i].pixels);
    free(hd_pack.images);
    s_images_by_path.clear();
    s_backgrounds_by_path.clear();
    for (int i = 0; i < hd_pack.condition_count; i++) free(hd_pack.conditions[i]);
    free(hd_pack.conditions);
    for (int i = 0; i < hd_pack.tile_count; i++) {
        free(hd_pack.tiles[i]->conds);
        free(hd_pack.tiles[i]->negate);
        free(hd_pack.tiles[i]);
    }
    free(hd_pack.tiles);
    // The alias and block chains own their entries and are emptied by walking them; the reference
    // sets each head to null.
    for (HdTileAlias *&head : s_alias_buckets)
        while (head) {
            HdTileAlias *next = head->next;
            free(head);
            head = next;
        }
    for (HdBlock *&head : s_block_buckets)
        while (head) {
            HdBlock *next = head->next;
            free(head->pixels);
            free(head);
            head = next;
        }
    for (int i = 0; i < hd_pack.bg_image_count; i++) {
        free(hd_pack.bg_images[i]->pixels);
        free(hd_pack.bg_images[i]->opaque);
        free(hd_pack.bg_images[i]);
    }
    free(hd_pack.bg_images);
    for (int i = 0; i < hd_pack.background_count; i++) {
        free(hd_pack.backgrounds[i].conds);
        free(hd_pack.backgrounds[i].negate);
    }
    free(hd_pack.backgrounds);
    free(hd_pack.bg_sorted);
    free(hd_pack.bg_active);
    free(hd_pack.pixels);
    // The condition and tile chains only link entries already freed through the arrays above, so
    // clearing the heads is enough.
    memset(s_cond_buckets, 0, sizeof s_cond_buckets);
    memset(s_buckets, 0, sizeof s_buckets);
    // chr_ram survives the reset, and scale returns to its default of 1.
    int chr_ram = hd_pack.chr_ram;
    memset(&hd_pack, 0, sizeof hd_pack);
    hd_pack.chr_ram = chr_ram;
    hd_pack.scale = 1;
    rur_hdpack_recording = 0;
}

// Always fails; nothing here loads a pack from configuration.
int hdpack_load_from_config(void) { return -1; }

// ---------------------------------------------------------------- accessors

int hdpack_active(void) { return hd_pack.active; }
// Reports the same flag as hdpack_active.
int hdpack_recording(void) { return hd_pack.active; }
int hdpack_scale(void) { return hd_pack.active ? hd_pack.scale : 1; }
int hdpack_sprite_cells(void) { return hd_pack.active && hd_pack.sprite_cells; }
// Null whenever no pack is active.
HdPixelInfo *hdpack_pixels(void) { return hd_pack.active ? hd_pack.pixels : nullptr; }

void hdpack_invalidate_conditions(void)
{
    // Marks every condition unevaluated, as add_condition does for a new one.
    for (int i = 0; i < hd_pack.condition_count; i++) hd_pack.conditions[i]->stamp = -1;
}

void hdpack_frame_begin(void)
{
    // Clears every entry at the start of a frame.
    if (hd_pack.active && hd_pack.pixels)
        memset(hd_pack.pixels, 0, sizeof(HdPixelInfo) * (size_t)hd_pack.width * HD_FRAME_HEIGHT);
}

// The presenter always fills 256 x 240 entries, so widths below 256 are refused.
int hdpack_resize(int width)
{
    // Returns 0 when no pack is active or the width is unchanged, and -1 for a width below
    // HD_FRAME_WIDTH with the pack kept. It also returns -1, with the pack unloaded, when the new
    // array cannot be allocated.
    if (!hd_pack.active) return 0;
    if (width < HD_FRAME_WIDTH) return -1;
    if (width == hd_pack.width) return 0;
    HdPixelInfo *p = (HdPixelInfo *)calloc((size_t)width * HD_FRAME_HEIGHT, sizeof(HdPixelInfo));
    if (!p) {
        fprintf(stderr, "[HDPack] side channel realloc to %dx240 failed; pack unloaded\n", width);
        hdpack_unload();
        return -1;
    }
    // The old contents are not copied; the new array starts zeroed.
    free(hd_pack.pixels);
    hd_pack.pixels = p;
    hd_pack.width = width;
    return 0;
}
