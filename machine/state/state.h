// Save states: the whole machine as one "CYCSTATE" blob (header, tagged
// chunks, "END "), for rewind, the quick state, the save-state browser's
// slots and the headless harness (host/state_file keeps them in files).
// Loading checks everything before it changes anything.
#pragma once
#include <cstddef>
#include <cstdint>

// The host's section of a save state. save(null, 0) reports the size; a
// second call with a buffer of that size must report it again. load returns
// non-zero when it accepts the data (apply 0 while checking, 1 to apply).
struct rur_state_host {
    size_t (*save)(uint8_t *buffer, size_t capacity);
    int (*load)(const uint8_t *data, size_t size, int apply);
};

#define RUR_STATE_HOOK_MAX_BYTES 1048576u

int rur_state_save(uint8_t **blob, size_t *size, char *error, size_t error_size);
// 1 when the machine now holds the saved state; 0 when refused (machine
// untouched); 2 when the machine was loaded but the host section or a mod's
// section did not take its data (the message names it).
int rur_state_load(const uint8_t *blob, size_t size, char *error, size_t error_size);
// Runs every check of rur_state_load and changes nothing: 1 when the blob
// would load, 0 with the refusal message.
int rur_state_check(const uint8_t *blob, size_t size, char *error, size_t error_size);
// The host's section of a blob that rur_state_check accepted (the bytes
// the host's save wrote), its length in *length; null when it has none.
const uint8_t *rur_state_host_section(const uint8_t *blob, size_t size, size_t *length);
// The bytes of the header every save state begins with.
#define RUR_STATE_HEADER_BYTES 32u
// Runs the checks of the header alone (the first RUR_STATE_HEADER_BYTES
// bytes), for a reader that refuses what cannot be a state of this program
// before it reads the rest: 1 when a blob beginning with head may load, 0
// with rur_state_load's refusal message.
int rur_state_check_header(const uint8_t *head, size_t size, char *error, size_t error_size);
// The longest save state this machine can save or load as it is now set
// up: every section the machine, the loaded cartridge, the host and the
// registered hooks can write, each at its largest. A longer blob is no state
// of this machine, whatever its header says: a reader refuses it before
// reading past the header.
uint64_t rur_state_size_max(void);
const rur_state_host *rur_state_set_host(const rur_state_host *host);
