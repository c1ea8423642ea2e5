// PNG decoding for the HD pack loader and the CHR converter: stb_image
// (PNG only) behind one call that checks the decoded size against
// HD_IMAGE_MAX_BYTES first. stb_image is third-party code and this file holds
// nothing else, so the sanitized builds compile it without the
// undefined-behaviour checks (it copies zero bytes from a null buffer on an
// empty IDAT chunk) while keeping the address checks.
#include "mods/hdpack.h"

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

#include <cerrno>
#include <cstdio>

#include "base/user_file.h"

uint8_t *hdpack_decode_png(const char *path, int channels, int *width, int *height, const char **reason)
{
    // One open file for the size check and the decoding, so the file that
    // passed the check is the one decoded.
    // Only a regular file, opened without blocking on a FIFO.
    FILE *file = user_file_open(path, USER_FILE_PICTURE, nullptr, 0);
    if (!file) {
        *reason = user_file_reason(errno);
        return nullptr;
    }
    int w = 0, h = 0, n = 0;
    uint8_t *pixels = nullptr;
    if (!stbi_info_from_file(file, &w, &h, &n)) {
        *reason = stbi_failure_reason();
    } else if ((uint64_t)w * (uint64_t)h * (uint64_t)channels > HD_IMAGE_MAX_BYTES) {
        *reason = "image too large";
    } else if (!(pixels = stbi_load_from_file(file, &w, &h, &n, channels))) {
        *reason = stbi_failure_reason();
    } else {
        *width = w;
        *height = h;
    }
    fclose(file);
    return pixels;
}

void hdpack_image_free(void *pixels) { stbi_image_free(pixels); }
