// libFuzzer target for the package installer's archive reader: the input is
// read as a whole .zazire archive (central directory, names, then every file
// entry of up to 1 MiB decoded and checked against its CRC-32), and the same
// bytes from offset 2 are decoded as a raw DEFLATE stream whose expected size
// is the first two bytes. Every input must be read or refused without any
// access outside the reader's buffers; nothing is written to disk.
#include "mods/mod_install.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<uint8_t> archive(data, data + size);
    std::vector<NESOstrel::ZipEntry> entries;
    std::string error;
    if (NESOstrel::zip_read_entries(archive, entries, &error))
        for (const NESOstrel::ZipEntry &e : entries)
            if (!e.is_directory && e.uncompressed_size <= (1u << 20)) {
                std::vector<uint8_t> out;
                if (NESOstrel::zip_entry_data(archive, e, out, &error) && out.size() != e.uncompressed_size)
                    __builtin_trap();
            }
    if (size >= 2) {
        std::vector<uint8_t> out;
        size_t expected = data[0] | data[1] << 8;
        if (NESOstrel::inflate_deflate(data + 2, size - 2, expected, out) && out.size() != expected) __builtin_trap();
    }
    return 0;
}
