// Start-up sequence and identity checks: from parsed options to a powered-on
// machine with its session started (read and recognise the image, load it,
// prove it is the image this build was translated from, load the saves,
// set console, region and alignment, power on), and the final saves that
// every run writes once the machine was powered on.
#pragma once
#include <cstdint>
#include <cstddef>
#include "host/image_info.h"
#include "host/output_rule.h"

struct HostRunOptions;

struct HostStartup {
    const char *argv0;   // for the usage text
    uint8_t *image;      // the whole image file, kept for the run
    size_t image_size;
    nes_cart_info info;        // cartridge facts (filled for a disk image too)
    nes_fds_image_info disk;   // disk recognition
    bool is_fds;
    int region;
    const char *cart_save;        // cartridge save path or null
    const char *datach_save;      // Datach save path or null
    const char *fds_save;         // disk save path or null
    const char *cart_save_name;   // how messages name the cartridge save ("--save-file")
    char cart_save_buf[1024];
    char fds_save_buf[1024];
    bool powered_on;   // after this, every exit writes the saves
    bool saves_written;
};

// Build values read at start; tests may point them at other values.
struct HostBuildIdentity {
    const char *program_name;   // null: identity checks off
    uint32_t cart_hash;
    uint32_t prg_hash;
};

// FNV-1a over the fifteen header words, with nes2 and timing of the variant.
uint32_t host_startup_header_digest(const nes_cart_info *info, uint8_t nes2, uint8_t timing);

// The identity checks of a loaded cartridge. 0 on a pass, 2 after the
// message. An allowed PRG mismatch switches translated code off.
int host_startup_identity(const nes_cart_info *info, int region, const HostBuildIdentity *id, uint32_t actual_prg_hash,
                          bool window);

// What is wrong with the image at path for a game start, in a sentence
// for the player (missing, unreadable, not a file, not an NES image, or
// another game's cartridge): 1 with the sentence in why, 0 when it may start.
int host_startup_image_problem(const char *path, char *why, size_t size);

// Runs the start-up sequence. -1: the machine runs (headless loop or
// window next); otherwise the exit code to return, after which a run
// refused (a code above 0) writes no output, exit dump or save.
int host_startup_run(HostRunOptions *o, HostStartup *s);

// Flushes the disk save and writes the battery saves (cartridge, then
// Datach unless the cartridge save failed). 1 when everything succeeded.
int host_startup_final_saves(HostStartup *s);

// Frees the image and forgets the run's places (host/output_rule.h).
void host_startup_release(HostStartup *s);

// Where the start-up tells the rule that place is (host/output_rule.h): the
// data folder's entries and the command line's paths, shared with the
// window, which tells its own on top; null for a place it does not tell.
HostOutputWhere host_startup_place(HostOutputPlace place);
