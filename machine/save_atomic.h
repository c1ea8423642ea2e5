// Atomic replacement of a file: an exclusively created temporary beside it,
// fsync, rename. On failure the previous file is untouched and no temporary
// remains.
#pragma once
#include <cstddef>

// 1 on success, 0 on failure.
int save_atomic(const char *path, const void *data, size_t length);
