// CRC-32, SHA-1 and SHA-256 over a buffer in memory: the one implementation
// that the machine (nes_crc32), the host (disk saves, image headers, PNG
// chunks), the mod runtime (crc32_compute, sha1_hex) and the launcher's ROM
// identification use. One-shot functions except the raw CRC register update,
// on which the incremental CRCs of the host and the mod runtime build.
#pragma once
#include <cstddef>
#include <cstdint>

// CRC-32 of IEEE 802.3 and zlib (reflected polynomial 0xEDB88320, initial
// value and final complement 0xFFFFFFFF); 0 for length 0.
uint32_t ostrelui_crc32_compute(const void *data, size_t length);
// The register step alone: no initial value, no final complement.
uint32_t ostrelui_crc32_update(uint32_t reg, const void *data, size_t length);
// FIPS 180-4 digests, in their standard byte order.
void ostrelui_sha1_compute(const void *data, size_t length, uint8_t out[20]);
void ostrelui_sha256_compute(const void *data, size_t length, uint8_t out[32]);
// 40 lower-case hexadecimal digits and a terminating zero.
void ostrelui_sha1_hex(const uint8_t digest[20], char out[41]);
// Lower-case hexadecimal of any digest: 2 * length digits and a zero.
void ostrelui_hex(const uint8_t *digest, size_t length, char *out);
