/* diagnostics.h - the optional per-process diagnostics log.
 *
 * Off by default; switched on by the developer-diagnostics mod feature or the
 * "nesostrel.diagnostics" activation plugin.  While open, standard output and
 * standard error are redirected into it (unless they already go to a file, a
 * pipe or a socket), every note begins "[diagnostics] ", a heartbeat is noted
 * at frame 1 and every 300 frames, and SIGABRT leaves a crash line. */
#pragma once

#include <cstdint>

/* One "[diagnostics] " line with the log open; nothing otherwise. */
void rur_diagnostics_note(const char *format, ...) __attribute__((format(printf, 1, 2)));
/* The text (which carries its own newline) on standard error, and in the log
 * when it is open and standard error does not already go there. */
void rur_diagnostics_error(const char *format, ...) __attribute__((format(printf, 1, 2)));

int rur_diagnostics_active(void);
int rur_diagnostics_enable(void);
void rur_diagnostics_disable(void);
void rur_diagnostics_sync(void);
void rur_diagnostics_startup(void);
/* After every frame: remembers the values, heartbeat at 1 and multiples of 300. */
void rur_diagnostics_frame(uint64_t frame, uint64_t cycles, uint32_t pc);
/* Called by main with host_main's result. */
void rur_diagnostics_exit(int code);
/* A copy of the launcher's mod provider whose feature_enable and commit also
 * write notes (and follow the diagnostics feature); lists the enabled
 * features when the log is open. Null for null; one copy, replaced by each call. */
struct OstrelLauncherCModProvider;
const struct OstrelLauncherCModProvider *rur_diagnostics_provider(const struct OstrelLauncherCModProvider *table);
