// Battery saves and save paths: the default location of save files, the
// check that a save is not the image itself, loading and writing the
// machine's save regions (written through save_atomic).
#pragma once
#include <cstddef>
#include <cstdint>
#include "base/save_atomic.h"

// The data folder's own folders: the mod catalogue, the saves (and, without
// NESOSTREL_STATE_DIR, the save states), the window's screenshots.
#define RUR_DATA_MODS        "mods"
#define RUR_DATA_SAVES       "saves"
#define RUR_DATA_SCREENSHOTS "screenshots"

// The longest data folder, in bytes: config.ini, the saves folder and the
// files in them are named in 1,024-byte paths.
enum { RUR_DATA_DIR_MAX = 1000 };

// The data folder: NESOSTREL_DATA_DIR, else the executable's folder, else
// ".", into out (size bytes). 1; 0 with out empty and errno ENAMETOOLONG
// when it is longer than RUR_DATA_DIR_MAX or than out holds: a cut folder
// would be another one.
int rur_data_dir(char *out, size_t size);
// Makes the data folder with the folders above it that are missing (0755),
// before anything is written there. 1; 0 with the folder that could not be
// made in out (1,024 bytes) and errno saying why (ENAMETOOLONG: the data
// folder is too long).
int rur_data_dir_make(char *out);
// An entry of the data folder, "<data folder>/<name>", into out: 1; 0 with
// out empty when the folder or the whole path does not fit.
int rur_data_entry(const char *name, char *out, size_t size);

// NESOSTREL_SAVE_NAME when it is set and not empty (the stem of save and
// state files in place of the image's name), else null.
const char *host_save_name(void);

// Writes "<saves dir>/<stem>.<ext>" into out (1,024 bytes) and creates the
// saves directory, and the data folder above it when it is missing. 0 when
// a directory cannot be made (out then holds it, errno the reason) or the data folder or the name is too long
// (ENAMETOOLONG).
int default_save_path(const char *image_path, const char *extension, char *out);

// 1 when either path is null, or both resolve and name different files
// (by identity where they exist, else by the file a writing would make).
// A path that does not resolve could be the other: never distinct.
int save_paths_distinct(const char *a, const char *b);

// 1 when path is null or resolves (user_file_resolved); else 0, errno the
// reason (a folder that does not exist, links that do not end): the start
// refuses such a path for that reason before save_paths_distinct would
// take it for the other file.
int save_path_resolves(const char *path);

// Loads save region `region` from path (null: nothing, success).
int save_load(const char *path, unsigned region);

// Writes save region `region` to path through save_atomic (null: success),
// asking the output rule just before the rename (host/output_rule.h): what
// names the save in its messages ("--save-file"). A refusal or failure is
// said on standard error.
int save_write(const char *path, unsigned region, const char *what = "the battery save");
