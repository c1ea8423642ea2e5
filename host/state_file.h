// State files: every save-state file the program reads or writes and the
// files beside them. The quick state is the one file per game that quick
// save and quick load use; the twelve slots are the numbered files the
// save-state browser keeps beside it, each with a thumbnail file; headless
// runs and the control server save and load files the user names. All of
// them are written by state_file_write alone (save_atomic: a temporary
// beside the file, fsync, rename; the temporaries of killed runs removed).
#pragma once
#include <cstddef>
#include <cstdint>

// The one writer of state files: replaces the file at path with the bytes
// through save_atomic. 1 on success; 0 with errno set (ENOENT for an empty
// path), the old file untouched.
int state_file_write(const char *path, const void *bytes, size_t size);

// Saves the machine (rur_state_save) into the file at path; 0 with "cannot
// write the save state file" when it cannot be written.
int rur_state_save_file(const char *path, char *error, size_t error_size);
// Reads a save-state file whole into a heap buffer (freed by the caller):
// only a regular file within the cap of a save state (base/user_file). 0 with a message
// ("no save state there", "not a regular file", ...) otherwise.
int rur_state_read_file(const char *path, uint8_t **data, size_t *size, char *error, size_t error_size);
// Reads a save-state file and loads it: rur_state_load's result, 0 when it
// cannot be read.
int rur_state_load_file(const char *path, char *error, size_t error_size);
