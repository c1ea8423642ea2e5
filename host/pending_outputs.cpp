/* pending_outputs.cpp - weak stand-ins for functions and globals of units
 * that are not built yet; their real definitions replace these at link time. */
#include <stddef.h>
#include <stdint.h>

#include "host/host_state.h"

__attribute__((weak)) int nes_mod_feature_selected(const char *, const char *) { return 0; }
__attribute__((weak)) int nes_mod_register_activation_plugin(const char *, void (*)(void)) { return 0; }
__attribute__((weak)) const rur_state_host *rur_state_set_host(const rur_state_host *host) { return host; }
__attribute__((weak)) int64_t host_frame = 0;
__attribute__((weak)) const uint32_t *rur_hdpack_mod_present(int *, int *) { return nullptr; }
__attribute__((weak)) int rur_host_disk_selected(void) { return 0; }
