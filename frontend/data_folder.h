// The data folder beside config.ini: entry paths and the "Not saved:" texts.
#pragma once
#include <cstddef>

// "Not saved: PATH is read-only" (the file, or the folder it goes in), or
// "Not saved: cannot write PATH: REASON" for a failed write of path with
// errno `error`.
void rur_sdl_write_problem(const char *path, int error, char *out, size_t size);
// The data folder's entry `name` (beside config.ini's default place).
void rur_sdl_data_path(const char *name, char *buffer, size_t size);
