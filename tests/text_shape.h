// A small matcher for the shape of a text line, for tests that check
// formats: literal characters, and
//   %h  one hexadecimal digit (0-9, A-F)
//   %d  one decimal digit
//   %b  0 or 1
//   %n  one or more decimal digits; their value is appended to *numbers
// The whole text must match the whole shape.
#pragma once
#include <string>
#include <vector>

inline bool text_shape(const std::string &text, const char *shape, std::vector<long long> *numbers = nullptr)
{
    size_t i = 0;
    for (const char *p = shape; *p; p++) {
        if (*p != '%') {
            if (i >= text.size() || text[i] != *p) return false;
            i++;
            continue;
        }
        char k = *++p;
        if (k == 'n') {
            size_t start = i;
            long long v = 0;
            while (i < text.size() && text[i] >= '0' && text[i] <= '9') v = v * 10 + (text[i++] - '0');
            if (i == start) return false;
            if (numbers) numbers->push_back(v);
            continue;
        }
        if (i >= text.size()) return false;
        char c = text[i++];
        bool ok = k == 'h'   ? (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')
                  : k == 'd' ? c >= '0' && c <= '9'
                  : k == 'b' ? c == '0' || c == '1'
                             : false;
        if (!ok) return false;
    }
    return i == text.size();
}
