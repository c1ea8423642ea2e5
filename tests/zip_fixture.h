// The tests' own ZIP writer: stored (uncompressed) entries with any name,
// including the names other tools refuse to write, for the mod archive
// tests. Header only.
#pragma once

#include <cstdint>

#include <string>
#include <utility>
#include <vector>

#include "base/hash.h"
#include "mods/mod_runtime.h"

// A whole archive of the given (name, data) entries; break_crc stores each
// entry's checksum off by one bit.
inline std::string zip_of(const std::vector<std::pair<std::string, std::string>> &files, bool break_crc = false)
{
    auto le = [](std::string &s, uint32_t v, int n) {
        for (int i = 0; i < n; i++) s += (char)(v >> (8 * i));
    };
    std::string body, directory;
    for (const auto &[name, data] : files) {
        uint32_t crc = ostrelui_crc32_compute((const uint8_t *)data.data(), data.size()) ^ (break_crc ? 1u : 0u);
        uint32_t offset = (uint32_t)body.size();
        le(body, 0x04034b50, 4), le(body, 20, 2), le(body, 0, 2), le(body, 0, 2), le(body, 0, 4);
        le(body, crc, 4), le(body, (uint32_t)data.size(), 4), le(body, (uint32_t)data.size(), 4);
        le(body, (uint32_t)name.size(), 2), le(body, 0, 2);
        body += name + data;
        le(directory, 0x02014b50, 4), le(directory, 20, 2), le(directory, 20, 2), le(directory, 0, 2);
        le(directory, 0, 2), le(directory, 0, 4), le(directory, crc, 4), le(directory, (uint32_t)data.size(), 4);
        le(directory, (uint32_t)data.size(), 4), le(directory, (uint32_t)name.size(), 2), le(directory, 0, 2);
        le(directory, 0, 2), le(directory, 0, 2), le(directory, 0, 2), le(directory, 0, 4), le(directory, offset, 4);
        directory += name;
    }
    std::string end;
    le(end, 0x06054b50, 4), le(end, 0, 4), le(end, (uint32_t)files.size(), 2), le(end, (uint32_t)files.size(), 2);
    le(end, (uint32_t)directory.size(), 4), le(end, (uint32_t)body.size(), 4), le(end, 0, 2);
    return body + directory + end;
}
