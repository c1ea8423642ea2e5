// Trimming of text by sets of white-space bytes (see text.h).
#include "base/text.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

static bool text_in(const char *set, char c) { return c && strchr(set, c); }

// The part of s[0..length) left once the leading bytes in `lead` and then
// the trailing bytes in `trail` are dropped: its offset in *begin, its
// length returned.
static size_t text_trim_span(const char *s, size_t length, const char *lead, const char *trail, size_t *begin)
{
    size_t b = 0, e = length;
    while (b < e && text_in(lead, s[b])) b++;
    while (e > b && text_in(trail, s[e - 1])) e--;
    *begin = b;
    return e - b;
}

char *text_trim(char *s, const char *lead, const char *trail)
{
    while (text_in(lead, *s)) s++;
    size_t n = strlen(s);
    while (n && text_in(trail, s[n - 1])) s[--n] = 0;
    return s;
}

char *text_trim_to_front(char *s, const char *lead, const char *trail)
{
    text_trim_copy(s, SIZE_MAX, s, lead, trail);
    return s;
}

size_t text_trim_copy(char *dst, size_t capacity, const char *src, const char *lead, const char *trail)
{
    if (!capacity) return 0;
    if (!src) src = "";
    size_t b, n = text_trim_span(src, strlen(src), lead, trail, &b);
    if (n > capacity - 1) n = capacity - 1;
    memmove(dst, src + b, n);
    dst[n] = 0;
    return n;
}

std::string text_trimmed(std::string_view s, const char *lead, const char *trail)
{
    size_t b, n = text_trim_span(s.data(), s.size(), lead, trail, &b);
    return std::string(s.substr(b, n));
}

std::string text_shown(std::string_view text)
{
    static const char hex[] = "0123456789abcdef";
    std::string out;
    const unsigned char *b = (const unsigned char *)text.data();
    size_t n = text.size();
    for (size_t i = 0; i < n;) {
        unsigned c = b[i];
        // The length of a well-formed UTF-8 sequence at i that is not a C1
        // control character (U+0080-U+009F); 0 for a byte shown escaped.
        size_t length = 0;
        if (c >= 0x20 && c < 0x7F) length = 1;
        else if (c >= 0xC2 && c <= 0xF4) {
            size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
            bool ok = i + need <= n;
            for (size_t k = 1; ok && k < need; k++) ok = (b[i + k] & 0xC0) == 0x80;
            if (ok && c == 0xC2 && b[i + 1] < 0xA0) ok = false;    // C1 controls
            if (ok && c == 0xE0 && b[i + 1] < 0xA0) ok = false;    // overlong
            if (ok && c == 0xED && b[i + 1] >= 0xA0) ok = false;   // surrogates
            if (ok && c == 0xF0 && b[i + 1] < 0x90) ok = false;    // overlong
            if (ok && c == 0xF4 && b[i + 1] >= 0x90) ok = false;   // past U+10FFFF
            if (ok) length = need;
        }
        if (length) {
            out.append(text.substr(i, length));
            i += length;
        } else {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
            i++;
        }
    }
    return out;
}

void text_set_error(char *error, size_t size, const char *fmt, ...)
{
    if (!error || size == 0) return;
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(error, size, fmt, ap);
    va_end(ap);
}
