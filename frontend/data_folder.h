// The data folder beside config.ini: the "Not saved:" texts (its entries
// are rur_data_entry's, host/saves.h).
#pragma once
#include <cstddef>

// "Not saved: PATH is read-only" (the file, or the folder it goes in), or
// "Not saved: cannot write PATH: REASON" for a failed write of path with
// errno `error`.
void rur_sdl_write_problem(const char *path, int error, char *out, size_t size);
