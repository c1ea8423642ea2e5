/* ini_kv.h - the one-line INI editor the launcher's binding stores and its
 * settings file write through: set key = value inside one section and keep
 * every other line of the file. The file is replaced through save_atomic,
 * so a failed write leaves the previous file whole. */
#pragma once

#include <cstddef>

/* Sets "key = value" (value null: empty) in [section] of the file at path.
 * A live line of the key is replaced, else a commented-out assignment of it
 * is revived, else the line is added after the section's last non-blank
 * line; a missing section (or file) is appended. CR LF line ends come out
 * as LF. 1 on success; 0 when the file could not be replaced (a line on
 * stderr says why), when it exists but could not be read whole or is
 * read-only (it is kept), or when a part holds a line end (or the section
 * a ']'), which is refused. */
int launcher_ini_kv_write(const char *path, const char *section, const char *key, const char *value);

/* Reads a whole regular file of at most 16 MiB into a NUL-terminated
 * malloc'd buffer; 0 with errno set when it cannot be read (*data null). */
int launcher_read_file(const char *path, char **data, size_t *size);
