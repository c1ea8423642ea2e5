/* emoji_scan.cpp - the emoji scanner: code point classes (regional
 * indicators, keycap bases, skin tones, tags, the emoji-presentation and
 * text-default sets), one emoji element at a time, and clusters of elements
 * joined by U+200D. Pure functions over bytes; no state. */
#include "launcher/emoji_scan.h"

namespace {

// Inclusive bounds of one run of code points; the tables below are searched entry by entry, so
// their order does not matter.
struct Range {
    uint32_t lo, hi;
};

/* Code points that are emoji by themselves (whole blocks included). */
const Range kPresentation[] = {
    {0x231A, 0x231B},   {0x23E9, 0x23EC},   {0x23F0, 0x23F0},   {0x23F3, 0x23F3},   {0x25FD, 0x25FE},
    {0x2614, 0x2615},   {0x2648, 0x2653},   {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},
    {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x26CE, 0x26CE},   {0x26D4, 0x26D4},
    {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},   {0x26FA, 0x26FA},   {0x26FD, 0x26FD},
    {0x2705, 0x2705},   {0x270A, 0x270B},   {0x2728, 0x2728},   {0x274C, 0x274C},   {0x274E, 0x274E},
    {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},   {0x27B0, 0x27B0},   {0x27BF, 0x27BF},
    {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},   {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF},
    {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F201, 0x1F201}, {0x1F21A, 0x1F21A}, {0x1F22F, 0x1F22F},
    {0x1F232, 0x1F236}, {0x1F238, 0x1F23A}, {0x1F250, 0x1F251}, {0x1F300, 0x1F64F}, {0x1F680, 0x1F6FF},
    {0x1F7E0, 0x1F7EB}, {0x1F900, 0x1F9FF}, {0x1FA70, 0x1FAFF},
};

/* Code points drawn as text unless U+FE0F follows. */
const Range kTextDefault[] = {
    {0x00A9, 0x00A9},   {0x00AE, 0x00AE},   {0x203C, 0x203C},   {0x2049, 0x2049},   {0x2122, 0x2122}, {0x2139, 0x2139},
    {0x2194, 0x2199},   {0x21A9, 0x21AA},   {0x2328, 0x2328},   {0x23CF, 0x23CF},   {0x23ED, 0x23EF}, {0x23F1, 0x23F2},
    {0x23F8, 0x23FA},   {0x24C2, 0x24C2},   {0x25AA, 0x25AB},   {0x25B6, 0x25B6},   {0x25C0, 0x25C0}, {0x25FB, 0x25FC},
    {0x2600, 0x2604},   {0x260E, 0x260E},   {0x2611, 0x2611},   {0x2618, 0x2618},   {0x261D, 0x261D}, {0x2620, 0x2620},
    {0x2622, 0x2623},   {0x2626, 0x2626},   {0x262A, 0x262A},   {0x262E, 0x262F},   {0x2638, 0x263A}, {0x2640, 0x2640},
    {0x2642, 0x2642},   {0x265F, 0x2660},   {0x2663, 0x2663},   {0x2665, 0x2666},   {0x2668, 0x2668}, {0x267B, 0x267B},
    {0x267E, 0x267E},   {0x2692, 0x2692},   {0x2694, 0x2697},   {0x2699, 0x2699},   {0x269B, 0x269C}, {0x26A0, 0x26A0},
    {0x26A2, 0x26A7},   {0x26B0, 0x26B1},   {0x26C8, 0x26CD},   {0x26CF, 0x26CF},   {0x26D1, 0x26D1}, {0x26D3, 0x26D3},
    {0x26E9, 0x26E9},   {0x26EB, 0x26F1},   {0x26F4, 0x26F4},   {0x26F7, 0x26F9},   {0x2702, 0x2704}, {0x2708, 0x2709},
    {0x270C, 0x270D},   {0x270F, 0x270F},   {0x2712, 0x2712},   {0x2714, 0x2714},   {0x2716, 0x2716}, {0x271D, 0x271D},
    {0x2721, 0x2721},   {0x2733, 0x2734},   {0x2744, 0x2744},   {0x2747, 0x2747},   {0x2763, 0x2764}, {0x27A1, 0x27A1},
    {0x2934, 0x2935},   {0x2B05, 0x2B07},   {0x3030, 0x3030},   {0x303D, 0x303D},   {0x3297, 0x3297}, {0x3299, 0x3299},
    {0x1F170, 0x1F171}, {0x1F17E, 0x1F17F}, {0x1F202, 0x1F202}, {0x1F237, 0x1F237},
};

// Linear search that returns on the first range holding cp, with both ends inclusive; each lookup
// costs up to one pass over the table.
template <size_t N>
bool in_set(const Range (&set)[N], uint32_t cp)
{
    for (const Range &r : set)
        if (cp >= r.lo && cp <= r.hi) return true;
    return false;
}

bool is_regional(uint32_t cp) { return cp >= 0x1F1E6 && cp <= 0x1F1FF; }
bool is_skin_tone(uint32_t cp) { return cp >= 0x1F3FB && cp <= 0x1F3FF; }
// Keycap bases are ASCII, so they must be tested before the cut below 0xA9 that turns away plain
// text.
bool is_keycap_base(uint32_t cp) { return cp == '#' || cp == '*' || (cp >= '0' && cp <= '9'); }
bool is_emoji_presentation(uint32_t cp) { return in_set(kPresentation, cp); }

}   // namespace

static bool is_emoji_text_default(uint32_t cp) { return in_set(kTextDefault, cp); }

// Returns the bytes used and stores the code point; it returns 0 only when n is 0. A bad lead
// byte, a sequence cut short by n, or a bad continuation byte gives U+FFFD and length 1, so
// callers always move forward. Example: E2 9C 85 sets len 3 and v 2, then 0x9C, then 0x2705.
size_t utf8_decode(const uint8_t *b, size_t n, uint32_t *cp)
{
    *cp = 0;
    if (n == 0) return 0;
    if (b[0] < 0x80) {
        *cp = b[0];
        return 1;
    }
    size_t len = 0;
    uint32_t v = 0;
    if ((b[0] & 0xE0) == 0xC0) len = 2, v = b[0] & 0x1F;
    else if ((b[0] & 0xF0) == 0xE0) len = 3, v = b[0] & 0x0F;
    else if ((b[0] & 0xF8) == 0xF0) len = 4, v = b[0] & 0x07;
    if (len == 0 || len > n) {
        *cp = 0xFFFD;
        return 1;
    }
    for (size_t i = 1; i < len; ++i) {
        if ((b[i] & 0xC0) != 0x80) {
            *cp = 0xFFFD;
            return 1;
        }
        v = (v << 6) | (b[i] & 0x3F);
    }
    *cp = v;
    return len;
}

/* Byte length of one emoji element at b, or 0. */
static size_t scan_element(const uint8_t *b, size_t n)
{
    uint32_t cp, next;
    size_t p = utf8_decode(b, n, &cp);
    if (p == 0) return 0;
    // Two regional indicators in a row make one pair element; a lone indicator still counts as an
    // element of its own length.
    if (is_regional(cp)) {
        size_t l = utf8_decode(b + p, n - p, &next);
        return l && is_regional(next) ? p + l : p;
    }
    // A keycap needs U+20E3, with an optional U+FE0F before it. For example, '1' FE0F 20E3 gives
    // 1+3+3 = 7 bytes, while a bare '1' gives 0 and stays text.
    if (is_keycap_base(cp)) {
        size_t l = utf8_decode(b + p, n - p, &next);
        if (l && next == 0xFE0F) p += l, l = utf8_decode(b + p, n - p, &next);
        return l && next == 0x20E3 ? p + l : 0;
    }
    if (cp < 0xA9) return 0; /* below both emoji tables: plain text */
    bool presentation = is_emoji_presentation(cp);
    size_t l = utf8_decode(b + p, n - p, &next);
    if (!presentation) {
        // A text-default code point counts only when U+FE0F follows it. For example, C2 A9 EF B8
        // 8F gives 5 bytes, and a skin tone after it adds 4 more.
        if (!is_emoji_text_default(cp) || !l || next != 0xFE0F) return 0;
        p += l;
        l = utf8_decode(b + p, n - p, &next);
        return l && is_skin_tone(next) ? p + l : p;
    }
    if (l && next == 0xFE0F) p += l, l = utf8_decode(b + p, n - p, &next);
    // A skin tone is appended only to a base that is not itself a skin tone, so two tones in a row
    // stay two elements.
    if (l && is_skin_tone(next) && !is_skin_tone(cp)) p += l, l = utf8_decode(b + p, n - p, &next);
    // Tag characters from U+E0020 to U+E007E are consumed into q. p moves past them only when
    // U+E007F ends the run; otherwise the element keeps the base's length and the tags stay
    // outside it.
    if (l && next >= 0xE0020 && next <= 0xE007E) {
        /* A tag sequence counts only when the cancel tag closes it. */
        size_t q = p + l;
        for (;;) {
            size_t t = utf8_decode(b + q, n - q, &next);
            if (t && next >= 0xE0020 && next <= 0xE007E) {
                q += t;
                continue;
            }
            if (t && next == 0xE007F) p = q + t;
            break;
        }
    }
    return p;
}

// Finds the first emoji cluster that begins at or after start. On a hit it returns 1 with the
// cluster's byte offset and byte length; it returns 0 when none is found, when start is at or past
// length, or when any pointer is null.
int ostrel_emoji_scan(const char *text, size_t length, size_t start, size_t *out_start, size_t *out_length)
{
    if (!text || !out_start || !out_length) return 0;
    const uint8_t *b = (const uint8_t *)text;
    size_t p = start;
    while (p < length) {
        size_t e = scan_element(b + p, length - p);
        if (e == 0) {
            uint32_t cp;
            size_t l = utf8_decode(b + p, length - p, &cp);
            // Moves past a non-emoji character by its decoded length, or by 1 for ASCII and for
            // bytes decoded as U+FFFD. As a result, a valid multi-byte character is never entered
            // in the middle.
            p += l < 2 ? 1 : l;
            continue;
        }
        size_t end = p + e;
        // Elements joined by U+200D merge into one cluster. A joiner with no element after it, for
        // example at the end of the text, ends the cluster and is left out of it.
        while (end < length) {
            uint32_t cp;
            size_t j = utf8_decode(b + end, length - end, &cp);
            if (cp != 0x200D) break;
            size_t next = scan_element(b + end + j, length - end - j);
            if (next == 0) break;
            end += j + next;
        }
        *out_start = p;
        *out_length = end - p;
        return 1;
    }
    // Reached when the bytes from start to length hold no emoji element.
    return 0;
}
