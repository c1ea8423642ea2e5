// The package installer's reader of .zazire archives (ZIP files): the
// central directory with its limits and path checks, one entry's bytes
// (stored or deflated, CRC-checked), the bounded DEFLATE decoder, and the
// installation into the catalogue through an exclusive staging folder.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "mods/mod_model.h"

namespace NESOstrel {

struct ZipEntry {
    std::string name;   // backslashes turned into '/', a directory's trailing '/' kept
    uint16_t method = 0;
    uint32_t crc32 = 0, compressed_size = 0, uncompressed_size = 0, local_offset = 0;
    bool is_directory = false;
};

struct DeflateHuffman {
    uint16_t counts[16] = {};
    std::vector<uint16_t> symbols;
};

bool build_huffman(const std::vector<uint8_t> &lengths, DeflateHuffman &code);
bool inflate_deflate(const uint8_t *data, size_t size, size_t expected_size, std::vector<uint8_t> &out);

// The central directory of a whole archive in memory, checked entry by entry.
bool zip_read_entries(const std::vector<uint8_t> &archive, std::vector<ZipEntry> &entries, std::string *error);
// One file entry's bytes, decoded and checked against its CRC-32.
bool zip_entry_data(const std::vector<uint8_t> &archive, const ZipEntry &entry, std::vector<uint8_t> &out,
                    std::string *error);

// Removes the staging folders under root that interrupted installs left:
// those whose process has ended (a running install's is kept). The number
// removed.
int remove_stale_staging(const fs::path &root);

bool install_archive(Runtime &rt, const fs::path &archive, std::string *id, std::string *version, std::string *error);

}   // namespace NESOstrel
