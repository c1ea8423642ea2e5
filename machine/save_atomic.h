// Atomic replacement of a file: an exclusively created temporary beside it,
// fsync, rename. A symbolic link is followed (the file it names is replaced,
// the link stays); a target that is not a regular file is refused. On
// failure the previous file is untouched and no temporary remains.
#pragma once
#include <cstddef>

// 1 on success, 0 on failure with errno saying why.
int save_atomic(const char *path, const void *data, size_t length);
