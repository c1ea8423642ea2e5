// The cartridge a bench program runs: read whole from the path on its
// command line and loaded, or a one-line message and exit code 2.
#pragma once
#include "machine/rur.h"

#include <cstdio>
#include <vector>

static inline int bench_load_cartridge(const char *path)
{
    FILE *f = fopen(path, "rb");
    if (!f) {
        fprintf(stderr, "cannot read %s\n", path);
        return 2;
    }
    std::vector<uint8_t> image;
    int c;
    while ((c = fgetc(f)) != EOF) image.push_back((uint8_t)c);
    fclose(f);
    if (!rur_load_ines(image.data(), image.size())) {
        fprintf(stderr, "%s is not a cartridge image\n", path);
        return 2;
    }
    return 0;
}
