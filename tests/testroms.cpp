/*
 * Resolves a test cartridge path under the NES_TESTROMS folder and reads any file whole into
 * bytes; the caller, normally NES_TESTROM, turns an empty path into a skip or a failure.
 */
#include "tests/testroms.h"

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

std::string testrom_lookup(const char *relative, bool *skip)
{
    const char *dir = std::getenv("NES_TESTROMS");
    *skip = (dir == nullptr || *dir == 0);
    // An unset or empty variable sets *skip and returns "".
    if (*skip) return "";
    std::string path = std::string(dir) + "/" + relative;
    struct stat st;
    // A missing file returns "" with *skip false.
    if (stat(path.c_str(), &st) != 0) return "";
    return path;
}

std::vector<uint8_t> testrom_read(const std::string &path)
{
    std::vector<uint8_t> data;
    FILE *f = std::fopen(path.c_str(), "rb");
    // An unopenable file yields an empty vector, same as an empty file.
    if (!f) return data;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + n);
    std::fclose(f);
    return data;
}
