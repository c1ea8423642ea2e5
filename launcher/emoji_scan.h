/* emoji_scan.h - finds emoji sequences in UTF-8 text: single emoji with
 * their variation selector, skin tone and tag sequence, keycaps, flags of
 * two regional indicators, and sequences joined by U+200D. The colour
 * renderer (launcher_ui/emoji_render.h) draws what this finds, and the
 * interface text conversion (launcher_ui/emoji_text.h) replaces it. */
#pragma once

#include <cstddef>
#include <cstdint>

/* The first emoji cluster at or after byte start: 1 with its byte offset
 * and length, 0 when there is none or a pointer is null. */
int ostrel_emoji_scan(const char *text, size_t length, size_t start, size_t *out_start, size_t *out_length);

/* One UTF-8 code point: its byte length (0 for an empty text) and value;
 * a malformed byte reads as U+FFFD of length 1. Overlong forms pass. */
size_t utf8_decode(const uint8_t *bytes, size_t n, uint32_t *code_point);
