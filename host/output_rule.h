// Where an output may be written: never over an input or the program's own
// files. The places it protects, why and with what message are declared
// once (OUTPUT_PLACES in output_rule.cpp, the own files in
// base/own_files.h); the start-up and the window tell where each of their
// places is (host_output_place), and the run's inputs come from the
// start-up's own files (host_runfiles_own_file) and the files the run read
// (user_file_read_by_run). How a file is identified, whatever path, link
// or mount reaches it, is base/file_identity's.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include "base/save_atomic.h"

// The places whose paths the window fills in.
enum HostOutputPlace : int {
    HOST_OUTPUT_SETTINGS_FILE,      // the settings file in use (--config, else the default)
    HOST_OUTPUT_DEFAULT_SETTINGS,   // the data folder's config.ini
    HOST_OUTPUT_STATE_FOLDER,       // the save-state folder
    HOST_OUTPUT_MOD_CATALOGUE,      // --mods-root, else the data folder's
    HOST_OUTPUT_HD_PACK,            // the HD pack in use
    HOST_OUTPUT_IMAGE,              // the image
    HOST_OUTPUT_BIOS,               // the disk system's BIOS
    HOST_OUTPUT_PAD_SCRIPT,         // --virtual-pad
    HOST_OUTPUT_CHEATS,             // the cheats file
    HOST_OUTPUT_DATA_CATALOGUE,     // the data folder's mods
    HOST_OUTPUT_DATA_SAVES,         // the data folder's saves
    HOST_OUTPUT_PLACES
};

// Where a place is now: its path in buffer, 1; 0 when the run has none.
typedef int (*HostOutputWhere)(char *buffer, size_t size);

// Tells where place is; null forgets it.
void host_output_place(HostOutputPlace place, HostOutputWhere where);

// Says that every place has been told (1: the start-up or the window told
// them) or that they are forgotten (0, as at the program's start and after
// the run). While they are not told the rule refuses every output: a path
// cannot be said clear of places it does not know.
void host_output_places_known(int known);

// Records that the run was refused at its start (host_runfiles_refused
// says so; forgetting the places clears it with them, as at the program's
// start and after the run). A refused run writes nothing
// after its refusal: the ends read host_output_run_was_refused and write
// no save or exit dump, and this door refuses every output it is asked
// for, whatever path comes to it later.
void host_output_run_refused(void);
int host_output_run_was_refused(void);

// Tells where the settings file in use lies, as the window read it: its
// path with its links followed when it was read (where none was, where it
// is made). A settings output then replaces the file at that place and no
// other, whatever a link leads to when it is written; the file there may
// have been replaced meanwhile (an editor saves by rename). Null forgets
// it (so do the places forgotten): the settings file is then the file its
// place names now.
void host_output_settings_file(const char *path);

// Whether a table that tells where the places are (rows with a member
// `place`) names every place once, in their order: a place added and not
// told stops the build at the static_assert beside the table.
template <class Row, size_t N>
constexpr bool host_output_places_told(const Row (&rows)[N])
{
    if (N != HOST_OUTPUT_PLACES) return false;
    for (size_t k = 0; k < N; k++)
        if (rows[k].place != (int)k) return false;
    return true;
}

// The kinds of output the rule tells apart.
enum HostOutputKind : int {
    HOST_OUTPUT_PLAIN,    // a picture, a log, a dump
    HOST_OUTPUT_STATE,    // a save state: may replace a save state the run read
    HOST_OUTPUT_SAVE,     // a battery or disk save: writes its own file in the saves folders
    HOST_OUTPUT_LOG,      // a log merged across runs: may replace the log it read back
    HOST_OUTPUT_EXPORT,   // the disk's IPS export: may replace the patch it imported, never lies in the saves folders
    // The settings file: may replace the settings file in use, nothing else.
    HOST_OUTPUT_SETTINGS,
    // The window's quick state, slots and their pictures: lie in the
    // save-state folder, may replace a save state the run read.
    HOST_OUTPUT_SLOT,
    // A file the program keeps (base/own_write.h): replaces the file its
    // name leads to (a link followed), itself, and no other file the rule
    // protects.
    HOST_OUTPUT_OWN,
};

// The message tails of a refusal, shared with the headless run's checks.
#define HOST_OUTPUT_NEVER_REPLACES "; an output never replaces an input"
#define HOST_OUTPUT_NEVER_OWN      "; commands never write the program's own files"

// Two of the run's files that must be different files, each refused in
// its one line (host_output_clash): the saves' fixed words, and any two
// outputs the command line names.
enum HostOutputClash : int {
    HOST_OUTPUT_SAVE_IS_IMAGE,    // a cartridge's save names the image
    HOST_OUTPUT_SAVE_IS_DISK,     // a disk's save, import or export names the image (PATH)
    HOST_OUTPUT_SAVE_IS_EXPORT,   // the disk save names --fds-export-ips' file
    HOST_OUTPUT_SAVES_SHARE,      // the cartridge and Datach saves name one file
    HOST_OUTPUT_OUTPUTS_SHARE,    // two outputs name one file (OPTION PATH, OTHER PATH)
    HOST_OUTPUT_CLASHES
};

// Prints clash's line with the options and paths it names (null where its
// words name none), and gives 2, the run's exit code.
int host_output_clash(HostOutputClash clash, const char *option, const char *path, const char *other,
                      const char *other_path);

// Whether an output of kind may be written at path (a save state the run
// read may be saved over as a state, but no output of another kind
// replaces it). Follows path as opening it would, and every hop that is or
// lies in a protected place refuses it; so does an existing thing that is
// no regular file. 1 with "COMMAND: PATH is the same file as ... / lies in
// ... / is not a regular file" in error when refused; 0 when it may be
// written.
int host_output_refused(const char *command, const char *path, HostOutputKind kind, char *error, size_t size);

// The rule for an output named on the command line (option "--screenshot",
// or a save's name): "OPTION PATH is the same file as ..." with the path of
// a file the command line named after its name. A FIFO, a device and the
// system's folders are the user's to name there (whether they can be
// written is the probe's to say).
int host_output_option_refused(const char *option, const char *path, HostOutputKind kind, char *error, size_t size);

// The one door of an output a user names (an option, a variable, a
// setting, a control-server command): host_output_open, writes to its
// file, host_output_finish (or host_output_whole for data in hand). The
// finish asks the rule where the file lands as it stands just before the
// rename (a link changed meanwhile leads it nowhere it may not go), says
// one line on refusal or failure and gives one result. Filled as
// {name, path, kind} with what follows left as it is unless needed.
struct HostOutput {
    const char *name;   // the option, variable or command that names it
    const char *path;
    HostOutputKind kind;
    // Named by a command while the run goes on: its line is kept in said
    // for the reply, not printed.
    int by_command = 0;
    // The failure line's form, with what and a reason ("cannot write %s:
    // %s" when null), and what it calls the file (the path when null).
    const char *failure = nullptr;
    const char *what = nullptr;
    SaveAtomicFile file = {nullptr, nullptr, nullptr, -1};
    char said[600] = "";   // the line said, when there was one
};

// Starts writing the output (save_atomic_begin's flags). Its stream, or
// null after its line. An output written straight into what it names (the
// program's own stream, a FIFO, a device) asks the rule here, before its
// first byte, of the file open at its descriptor.
FILE *host_output_open(HostOutput *o, int flags);

// Ends the writing: 1 when written (or when nothing was begun); 0 after
// its line ("NAME PATH ..." of the rule on a refusal, the failure line
// when a byte or the rename failed), the file as it was.
int host_output_finish(HostOutput *o);

// Drops a writing that failed (errno saying why): 0 after the failure line.
int host_output_fail(HostOutput *o);

// Drops a writing without a word (a run abandoned).
void host_output_drop(HostOutput *o);

// Writes data whole as the output (synced before the rename), with the
// results of host_output_finish.
int host_output_whole(HostOutput *o, const void *data, size_t length);

// The rule of the removal of stale temporaries (base/save_atomic.h's
// SaveAtomicRunFile), which the host installs before anything is written:
// 1 when the file at the canonical path, (dev, ino) now, is one the run
// reads or writes under its own name, whatever it is called: a file the
// start-up names (the image, an input, a save), a file of the places the
// window tells (the image, the BIOS, the cheats, the settings files...),
// or a file the run read; 0 when it is none of them.
int host_output_run_file(const char *path, uint64_t dev, uint64_t ino);

// The rule of the program's own files (base/own_write.h's OwnWriteRule),
// which the host installs before anything is written: an own file
// (OWN_WRITE_FILE) is asked as HOST_OUTPUT_OWN, a picture as any output
// ("cannot write PATH: it leads to WHAT, ..." naming another file when
// refused).
int host_output_own_refused(int kind, const char *path, const char *written, uint64_t dev, uint64_t ino, int folder,
                            char *error, size_t size);
