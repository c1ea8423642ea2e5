/* launcher_pickers.h - the desktop's file, save, folder and warning dialogs
 * for the launcher, and the picker self-test.
 *
 * The dialogs are the desktop's own dialog programs (zenity, else kdialog),
 * started with an argument vector and never through a shell; titles and
 * texts lose their control characters first. Without either program the
 * native pickers are not available and every dialog counts as cancelled, so
 * the built-in browser takes over. */
#pragma once

#include <cstddef>

/* What the launcher's window does while a dialog is open: the dialog is
 * its own program, and the wait for its answer keeps the window answering
 * the window manager. pump(user, first) is called once before the dialog
 * starts (first 1) and after every wake-up of the wait: it takes the
 * window's events and returns 1 when the launcher was asked to close, which
 * ends the dialog (nothing chosen; SIGTERM, then SIGKILL to its process
 * group after a short grace, the pump still called meanwhile). The wait
 * sleeps on the dialog's pipe and end, the stop signals and fd (the
 * window's display connection, readable when events come); with fd -1 it
 * wakes every fallback_ms instead. No pump (null): the wait hears the
 * dialog and the stop signals alone. */
struct LauncherPickerPump {
    int (*pump)(void *user, int first);
    void *user;
    int fd;
    int fallback_ms;
};
void launcher_picker_set_pump(LauncherPickerPump pump);

/* 1 when a dialog program was found on PATH, else 0. */
int launcher_native_file_picker_available(void);
int launcher_pick_rom(char *buffer, size_t size);
int launcher_try_pick_file(const char *title, const char *const *patterns, int pattern_count,
                           const char *filter_description, char *buffer, size_t size);
int launcher_pick_file(const char *title, const char *const *patterns, int pattern_count,
                       const char *filter_description, char *buffer, size_t size);
int launcher_try_pick_save_file(const char *title, const char *const *patterns, int pattern_count,
                                const char *filter_description, char *buffer, size_t size);
int launcher_pick_save_file(const char *title, const char *const *patterns, int pattern_count,
                            const char *filter_description, char *buffer, size_t size);
int launcher_try_pick_folder(const char *title, char *buffer, size_t size);
int launcher_pick_folder(const char *title, char *buffer, size_t size);
/* 1 when the file's extension is accepted by one of the patterns. */
int launcher_picker_pattern_accepts(const char *path, const char *const *patterns, int pattern_count);
/* The refusal shown for a file the patterns do not accept: it names the
 * patterns' extensions (".nes, .fds, .qd"), and the cue sheet where the
 * patterns take one. */
void launcher_picker_refusal(const char *const *patterns, int pattern_count, char *out, size_t size);
/* Runs when OSTREL_UI_PICKER_SELFTEST is set (not "", "0" or "false"):
 * prints its "[picker-selftest] " lines on stdout and returns 1. */
int launcher_file_picker_selftest(void);
