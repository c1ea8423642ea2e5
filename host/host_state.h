/* host_state.h - the HOST section of save states.
 *
 * A save state holds the whole machine; the host adds 40 bytes of its own:
 * the disk side it has selected, its frame counter and the disk-action
 * button's pending work.  Start-up installs HOST_STATE with
 * rur_state_set_host; the machine stores what host_state_save returns and
 * hands it back to host_state_load (first to check, then to apply). */
#pragma once

#include <cstddef>
#include <cstdint>

#include "machine/state/state.h"

#define HOST_STATE_SIZE 40

/* Fills the section when buffer is not null and capacity >= 40; always 40. */
size_t host_state_save(uint8_t *buffer, size_t capacity);
/* 0 for a wrong size, version or a negative frame; apply 1 also restores. */
int host_state_load(const uint8_t *data, size_t size, int apply);

/* The host frame a section holds (the frame a run that loads it goes on
 * at): 1, or 0 when the section is refused as host_state_load refuses it. */
int host_state_frame(const uint8_t *data, size_t size, int64_t *frame);

extern const rur_state_host HOST_STATE;

/* The host frame of the headless loop: the index of the frame being run.
 * Owned by the headless loop; a loaded HOST section sets it. */
extern int64_t host_frame;
