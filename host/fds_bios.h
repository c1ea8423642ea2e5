// Disk-system BIOS location and check: finds the 8 KiB BIOS among the
// places that may name it (--fds-bios, the window's config.ini, the build),
// checks it by size and CRC-32 against the build's value, the BIOS's
// ".toml" sidecar or the common retail BIOS, keeps a copy for the machine
// when asked, and words the outcome. Also tells whether a file is a disk
// image at all. Prints nothing: callers decide what to show.
#pragma once
#include <cstddef>
#include <cstdint>

struct rur_fds_bios_request {
    const char *command_line_path;   // --fds-bios
    const char *settings_path;       // config.ini [FDS] Bios (window runs)
    const char *build_path;          // game.toml [fds] bios (headless runs)
    uint32_t expected_crc32;         // the build's; 0: none built in
    uint32_t reserved;
};

struct rur_fds_bios_result {
    int32_t status;   // 0 the BIOS, 1 no file or unreadable, 2 not the BIOS
    char path[1024];
    const char *source;   // the place that named the file
    uint64_t size;
    uint32_t crc32;
    uint32_t expected_crc32;
    uint32_t expected_size;
    uint8_t *data;   // 8192 bytes when kept; the caller frees it
    char message[160];
};

// The keys of the BIOS sidecar "<path without extension>.toml".
struct rur_fds_bios_sidecar {
    bool has_crc32, has_size, has_hle_id_check;
    uint32_t crc32;
    uint64_t size;
    uint32_t hle_id_check;
    uint32_t hle_id_pointer;
};

// Reads the sidecar of path (missing file: nothing set). Also the name it reads.
void rur_fds_bios_sidecar_path(const char *path, char *out, size_t size);
void rur_fds_bios_read_sidecar(const char *path, rur_fds_bios_sidecar *out);

uint32_t rur_fds_bios_expected(const char *path, uint32_t build_crc, uint32_t *expected_size);
int rur_fds_bios_check(const char *path, uint32_t build_crc, int keep, rur_fds_bios_result *result);
int rur_fds_bios_locate(const rur_fds_bios_request *request, int keep, rur_fds_bios_result *result);
int rur_fds_image_file(const char *path);
