// Atomic replacement of a file: an exclusively created temporary beside it,
// fsync, rename. A symbolic link is followed (the file it names is replaced,
// the link stays); a target that is not a regular file is refused. On
// failure the previous file is untouched and no temporary remains. A
// temporary is named "TARGET.tmp-PID-N"; those whose process has ended were
// left by killed runs and are removed first.
#pragma once
#include <cstddef>

// 1 on success, 0 on failure with errno saying why.
int save_atomic(const char *path, const void *data, size_t length);

// Removes the temporaries of save_atomic's pattern beside the file path
// names whose writing process no longer runs. The number removed.
int save_atomic_remove_stale(const char *path);
