// The rule of where an output may be written, in one table of places (the
// program's files and folders, by the paths the window gives) and the
// program's own files (base/own_files.h), with the run's own inputs and
// the files it read. A path is refused when it is, or lies in, one of
// them by name or by identity, through whatever links, ".." or mounts
// reach it.
#include "host/output_rule.h"
#include "host/run_files.h"
#include "base/file_identity.h"
#include "base/own_files.h"
#include "base/own_write.h"
#include "base/save_atomic.h"
#include "base/user_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <vector>

static HostOutputWhere s_where[HOST_OUTPUT_PLACES];
static bool s_known;
// The run was refused at its start: nothing is written from then on.
static bool s_run_refused;
// Where the settings file the window read lies (its links followed when
// read), or is made.
static struct {
    bool told;
    char path[PATH_MAX];
} s_settings;

void host_output_place(HostOutputPlace place, HostOutputWhere where)
{
    if (place >= 0 && place < HOST_OUTPUT_PLACES) s_where[place] = where;
}

namespace {

// A folder the own files are looked for in: its canonical path and its
// identity (ino 0 when it cannot be told).
struct OwnFolder {
    char path[PATH_MAX];
    uint64_t dev, ino;
};

// The own files beside the program, found once when the places are first
// told (the program does not move): its folder and each file's canonical
// path. Which file is there is asked at each landing (the program replaces
// its own files, and a replaced file's identity may go to another).
struct BesideProgram {
    bool found, some;
    OwnFolder folder;
    struct {
        char path[PATH_MAX * 2];
    } files[OWN_FILE_COUNT];
};
BesideProgram s_program;

// path's last component (after the last '/') replaced by name.
void beside(const char *path, const char *name, char *buffer, size_t size)
{
    const char *slash = strrchr(path, '/');
    snprintf(buffer, size, "%.*s%s", slash ? (int)(slash + 1 - path) : 0, path, name);
}

// The folder of the file path (of a path ending in '/': that folder), in f.
bool own_folder(const char *path, OwnFolder *f)
{
    char at[PATH_MAX * 2];
    struct stat st;
    beside(path, ".", at, sizeof at);
    f->dev = f->ino = 0;
    if (!user_file_canonical(at, f->path, sizeof f->path)) return false;
    if (stat(f->path, &st) == 0 && S_ISDIR(st.st_mode)) f->dev = (uint64_t)st.st_dev, f->ino = (uint64_t)st.st_ino;
    return true;
}

// The canonical path of own file o in folder f: its name joined, a name
// with folders resolved but for its last part.
bool own_path(const OwnFolder &f, const OwnFile &o, char *out, size_t size)
{
    const char *between = strcmp(f.path, "/") ? "/" : "";
    if (!strchr(o.name, '/')) return snprintf(out, size, "%s%s%s", f.path, between, o.name) < (int)size;
    char at[PATH_MAX * 2];
    return snprintf(at, sizeof at, "%s%s%s", f.path, between, o.name) < (int)sizeof at &&
           user_file_canonical(at, out, size);
}

void find_beside_program()
{
    char program[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", program, sizeof program - 1);
    s_program.found = true;
    if (n <= 0 || (size_t)n >= sizeof program - 1) return;
    program[n] = 0;
    if (!own_folder(program, &s_program.folder)) return;
    s_program.some = true;
    for (size_t k = 0; k < OWN_FILE_COUNT; k++) {
        auto &f = s_program.files[k];
        if (strchr(OWN_FILES[k].name, '/') || !own_path(s_program.folder, OWN_FILES[k], f.path, sizeof f.path))
            f.path[0] = 0;
    }
}

}   // namespace

void host_output_places_known(int known)
{
    s_known = known != 0;
    if (s_known && !s_program.found) find_beside_program();
    if (s_known) return;
    host_output_settings_file(nullptr);
    s_run_refused = false;
}

void host_output_run_refused(void) { s_run_refused = true; }

int host_output_run_was_refused(void) { return s_run_refused; }

void host_output_settings_file(const char *path)
{
    s_settings.told =
        path && snprintf(s_settings.path, sizeof s_settings.path, "%s", path) < (int)sizeof s_settings.path;
}

namespace {

// A place no output is written to: a file, or a folder that protects all
// beneath it. Its path is the run's (place), or fixed.
struct Place {
    const char *what;
    bool folder;
    int place;           // a HostOutputPlace, or -1 for fixed
    const char *fixed;   // the fixed path
};

// The places no output is written to, in the order they are asked: the
// files and folders the program keeps and writes. The run's inputs and
// saves that the start-up names (host_runfiles_own_file), the files beside
// the settings file (OUTPUT_SETTINGS_FOLDER_FILES) and every file the run
// has read (user_file_read_by_run) join them after the first group; the
// data folder's own folders, protected whatever the run uses instead
// (--mods-root, NESOSTREL_STATE_DIR), come last, so that a file of the run
// lying there is named as that file.
constexpr Place OUTPUT_PLACES[] = {
    {"the settings file", false, HOST_OUTPUT_SETTINGS_FILE, nullptr},
    {"the save-state folder", true, HOST_OUTPUT_STATE_FOLDER, nullptr},
    {"the mod catalogue", true, HOST_OUTPUT_MOD_CATALOGUE, nullptr},
    {"the HD pack in use", true, HOST_OUTPUT_HD_PACK, nullptr},
    {"the image", false, HOST_OUTPUT_IMAGE, nullptr},
    {"the FDS BIOS", false, HOST_OUTPUT_BIOS, nullptr},
    {"--virtual-pad", false, HOST_OUTPUT_PAD_SCRIPT, nullptr},
    {"the cheats file", false, HOST_OUTPUT_CHEATS, nullptr},
    {"/proc", true, -1, "/proc"},
    {"/dev", true, -1, "/dev"},
    {"/sys", true, -1, "/sys"},
};
constexpr Place OUTPUT_DATA_FOLDERS[] = {
    {"the data folder's mod catalogue", true, HOST_OUTPUT_DATA_CATALOGUE, nullptr},
    {"the data folder's saves", true, HOST_OUTPUT_DATA_SAVES, nullptr},
};

// Every place has its row: the default settings file in the files beside
// the settings file, each other in one of the tables above.
constexpr bool every_place_has_a_row()
{
    for (int place = 0; place < HOST_OUTPUT_PLACES; place++) {
        int rows = place == HOST_OUTPUT_DEFAULT_SETTINGS;
        for (const Place &p : OUTPUT_PLACES) rows += p.place == place;
        for (const Place &p : OUTPUT_DATA_FOLDERS) rows += p.place == place;
        if (rows != 1) return false;
    }
    return true;
}
static_assert(every_place_has_a_row(), "each HostOutputPlace has one row in the rule's tables");

// What is asked: the kind of output, and whether it was named on the
// command line (special files and the system's folders are its own to
// name; a file the command line named is said with its path).
struct Ask {
    HostOutputKind kind;
    bool option;
    bool in_state_folder = false;   // the path lies in the save-state folder (asked for the window's states)
    // An own file (HOST_OUTPUT_OWN): its canonical path, which is itself
    // and no other file, and where its name leads (links followed), a
    // landing that is the own file the run read as such.
    const char *self = nullptr, *leads = nullptr;
};

// Whether an output of ask's kind passes over place p: a save lies in the
// folders of saves, the window's own states in the save-state folder
// (the data folder's saves when they are it), the settings file is the
// settings file, the command line names the system's folders.
bool passes(const Place &p, const Ask &ask)
{
    if (ask.option && p.fixed) return true;
    if (ask.kind == HOST_OUTPUT_SETTINGS) return p.place == HOST_OUTPUT_SETTINGS_FILE;
    if (ask.kind == HOST_OUTPUT_SLOT)
        return p.place == HOST_OUTPUT_STATE_FOLDER || (p.place == HOST_OUTPUT_DATA_SAVES && ask.in_state_folder);
    return ask.kind == HOST_OUTPUT_SAVE && (p.place == HOST_OUTPUT_STATE_FOLDER || p.place == HOST_OUTPUT_DATA_SAVES);
}

// path's canonical form, where the folders it names may not be made yet:
// the part that exists resolved, the rest joined as written.
bool canonical_ahead(const char *path, char *out, size_t size)
{
    std::string head = path, tail;
    char real[PATH_MAX];
    while (!realpath(head.c_str(), real)) {
        size_t slash = head.find_last_of('/');
        if (errno != ENOENT || head == "." || head == "/") return false;
        tail = (slash == std::string::npos ? "/" + head : head.substr(slash)) + tail;
        head = slash == std::string::npos ? "." : slash ? head.substr(0, slash) : "/";
    }
    return snprintf(out, size, "%s%s", strcmp(real, "/") ? real : "", tail.c_str()) < (int)size;
}

// Whether the canonical path is or lies in the save-state folder, by its
// name, or is a folder on the way to it (made for it).
bool in_state_folder(const char *path)
{
    char at[PATH_MAX], folder[PATH_MAX * 2];
    HostOutputWhere w = s_where[HOST_OUTPUT_STATE_FOLDER];
    if (!w || !w(at, sizeof at) || !at[0] || !canonical_ahead(at, folder, sizeof folder)) return false;
    size_t n = strlen(folder), p = strlen(path);
    return (!strncmp(path, folder, n) && (path[n] == '/' || !path[n] || !strcmp(folder, "/"))) ||
           (p < n && !strncmp(folder, path, p) && folder[p] == '/');
}

// Where p is now, in b; 0 when the run has none.
int where(const Place &p, char *b, size_t n)
{
    if (p.fixed) return snprintf(b, n, "%s", p.fixed) < (int)n;
    HostOutputWhere w = s_where[p.place];
    return w && w(b, n) && b[0];
}

// The answer when the mount table does not tell whether a folder lies in
// a protected one.
const char NOT_KNOWN[] = "";

// Which folder of places the folder open at dir is or lies in, by
// identity (file_identity_folder_holding). Null when none; NOT_KNOWN when
// the mount table does not tell.
const char *folder_holding(int dir, const Place *places, size_t count, const Ask &ask)
{
    std::vector<FileIdentityFolder> ids;
    std::vector<const char *> whats;
    std::vector<std::vector<char>> paths;
    struct stat st;
    for (size_t i = 0; i < count; i++) {
        std::vector<char> w(PATH_MAX);
        if (!places[i].folder || passes(places[i], ask) || !where(places[i], w.data(), w.size()) ||
            stat(w.data(), &st) != 0 || !S_ISDIR(st.st_mode))
            continue;
        ids.push_back({(uint64_t)st.st_dev, (uint64_t)st.st_ino, nullptr});
        whats.push_back(places[i].what);
        paths.push_back(std::move(w));
    }
    for (size_t i = 0; i < ids.size(); i++) ids[i].path = paths[i].data();
    int found = file_identity_folder_holding(dir, ids.data(), ids.size());
    if (found == FILE_IDENTITY_NOT_KNOWN) return NOT_KNOWN;
    return found >= 0 ? whats[(size_t)found] : nullptr;
}

// What is found: the place or file, whether it is a folder, and the path
// the run named it by (for a command line's message), or null.
struct Found {
    const char *what;
    bool folder;
    char given[PATH_MAX];
};

// What place of places the canonical path, whose folder is open at dir,
// lies in or is, or null. dev and ino identify an existing file (a hard
// link), else ino is 0.
const char *place_among(const Place *places, size_t count, const char *path, uint64_t dev, uint64_t ino, int dir,
                        const Ask &ask, Found *found)
{
    char place[PATH_MAX * 2], at[PATH_MAX];
    for (size_t i = 0; i < count; i++) {
        const Place &p = places[i];
        if (passes(p, ask) || !where(p, at, sizeof at) || !user_file_canonical(at, place, sizeof place)) continue;
        if (!p.folder && ask.self && !strcmp(place, ask.self)) continue;   // the own file itself
        size_t n = strlen(place);
        bool is = !strcmp(path, place) || (!p.folder && file_identity_is(place, dev, ino));
        bool in = p.folder && !strncmp(path, place, n) && (path[n] == '/' || !strcmp(place, "/"));
        if (is || in) {
            found->folder = p.folder;
            snprintf(found->given, sizeof found->given, "%s", p.folder ? "" : at);
            return p.what;
        }
    }
    const char *what = dir >= 0 ? folder_holding(dir, places, count, ask) : nullptr;
    if (what) found->folder = true;
    return what;
}

// The answer when a settings output would land elsewhere than where the
// settings file the window read lies.
const char NOT_THE_SETTINGS_READ[] = "another file than the settings file";

// Whether the canonical path (dev and ino when it exists) is the settings
// file in use: the file at the place where the file the window read lies
// (whatever file is there now: an editor may have replaced it), or is
// made; until the window tells it, the file its place names now.
bool settings_in_use(const char *path, uint64_t dev, uint64_t ino)
{
    char at[PATH_MAX], place[PATH_MAX * 2];
    if (s_settings.told) return user_file_resolved(path, place, sizeof place) && !strcmp(place, s_settings.path);
    HostOutputWhere w = s_where[HOST_OUTPUT_SETTINGS_FILE];
    if (!w || !w(at, sizeof at) || !at[0] || !user_file_canonical(at, place, sizeof place)) return false;
    return !strcmp(path, place) || (ino && file_identity_is(place, dev, ino));
}

// Where the own files are looked for: beside a settings file, beside the
// program (found once), in the working folder (also a name with folders).
enum OwnFolderKind { OWN_BESIDE_SETTINGS, OWN_BESIDE_PROGRAM, OWN_IN_WORKING_FOLDER };

// The own file (base/own_files.h) in folder that the canonical path (dev
// and ino when it exists; its folder's identity at, ino 0 when unknown) is,
// by name, by identity (of the file there now) or by its name in the same
// folder reached another way; null when none is. The own file the ask
// names (self) is none of them, nor is the same own file where its name
// leads (a link into a folder of the user's that is also one looked in),
// and neither is the settings file in use for the settings kind.
const char *own_file_in(const OwnFolder &folder, OwnFolderKind kind, const char *path, uint64_t dev, uint64_t ino,
                        const OwnFolder &at, const Ask &ask, bool own_settings)
{
    bool program = kind == OWN_BESIDE_PROGRAM;
    const char *name = strrchr(path, '/') ? strrchr(path, '/') + 1 : path;
    // The own file's own name, when path is where that name leads.
    const char *leads_from = ask.self && ask.leads && !strcmp(path, ask.leads) ? strrchr(ask.self, '/') : nullptr;
    char place[PATH_MAX * 2];
    for (size_t k = 0; k < OWN_FILE_COUNT; k++) {
        const OwnFile &f = OWN_FILES[k];
        if (own_settings && !strcmp(f.name, OWN_FILE_SETTINGS)) continue;
        const char *own_name = strrchr(f.name, '/') ? strrchr(f.name, '/') + 1 : f.name;
        if (leads_from && !strcmp(leads_from + 1, own_name)) continue;
        if (program) {
            if (!s_program.files[k].path[0]) continue;
            snprintf(place, sizeof place, "%s", s_program.files[k].path);
        } else if ((own_name != f.name && kind != OWN_IN_WORKING_FOLDER) || !own_path(folder, f, place, sizeof place))
            continue;
        if (ask.self && !strcmp(place, ask.self)) continue;
        if (!strcmp(path, place)) return f.what;
        if (file_identity_is(place, dev, ino)) return f.what;
        // The same name in the same folder reached another way.
        if (!at.ino || strcmp(name, own_name)) continue;
        if (own_name == f.name) {
            if (folder.ino && folder.dev == at.dev && folder.ino == at.ino) return f.what;
        } else {
            OwnFolder in;
            if (own_folder(place, &in) && in.ino && in.dev == at.dev && in.ino == at.ino) return f.what;
        }
    }
    return nullptr;
}

// The program's own file that the canonical path (its folder open at dir)
// is, by name or identity, or null: an own file (base/own_files.h) beside
// the settings file, a standard stream, a file the start-up names, a file
// the run read. The settings file in use is the settings kind's own, as
// config.ini and as a settings file the run read; every other place is
// not. The own files are looked for beside the settings file in use and
// the data folder's, beside the program (found once) and in the working
// folder, a name with folders in the working folder alone.
const char *protected_file(const char *path, uint64_t dev, uint64_t ino, int dir, const Ask &ask, Found *found)
{
    bool own_settings = ask.kind == HOST_OUTPUT_SETTINGS && settings_in_use(path, dev, ino);
    // Told which file it is, the settings kind lands on no other (said as such below).
    bool settings_told = ask.kind == HOST_OUTPUT_SETTINGS && s_settings.told;
    char in_use[PATH_MAX], data[PATH_MAX];
    struct stat st;
    OwnFolder at = {"", 0, 0}, folder;
    if (dir >= 0 && fstat(dir, &st) == 0) at.dev = (uint64_t)st.st_dev, at.ino = (uint64_t)st.st_ino;
    HostOutputWhere use = s_where[HOST_OUTPUT_SETTINGS_FILE], def = s_where[HOST_OUTPUT_DEFAULT_SETTINGS];
    const char *settings[] = {use && use(in_use, sizeof in_use) && in_use[0] ? in_use : nullptr,
                              def && def(data, sizeof data) && data[0] ? data : nullptr};
    const char *what = nullptr;
    // A folder looked in once: the settings file in use beside the data
    // folder's, or the data folder in the program's (as by default).
    char seen[2][PATH_MAX] = {"", ""};
    auto looked = [&](const char *p) { return !strcmp(seen[0], p) || !strcmp(seen[1], p); };
    for (size_t k = 0; k < 2; k++)
        if (!what && settings[k] && own_folder(settings[k], &folder) && !looked(folder.path)) {
            snprintf(seen[k], sizeof seen[k], "%s", folder.path);
            what = own_file_in(folder, OWN_BESIDE_SETTINGS, path, dev, ino, at, ask, own_settings || settings_told);
        }
    if (!what && s_program.some && !looked(s_program.folder.path))
        what =
            own_file_in(s_program.folder, OWN_BESIDE_PROGRAM, path, dev, ino, at, ask, own_settings || settings_told);
    if (!what && own_folder("./", &folder))
        what = own_file_in(folder, OWN_IN_WORKING_FOLDER, path, dev, ino, at, ask, own_settings || settings_told);
    if (what) return what;
    if (settings_told && !own_settings) return NOT_THE_SETTINGS_READ;
    // The program's own streams, where they are files, for a command; the
    // command line may name them (--hash-out /dev/stdout > hashes.txt).
    for (int fd = 0; fd <= 2 && !ask.option; fd++)
        if (ino && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (uint64_t)st.st_dev == dev &&
            (uint64_t)st.st_ino == ino)
            return fd ? "the program's output" : "the program's input";
    const char *given = nullptr;
    if (const char *own = host_runfiles_own_file(path, ask.kind, &given)) {
        snprintf(found->given, sizeof found->given, "%s", given ? given : "");
        return own;
    }
    // An own file where its name leads is the file the run read as it.
    const char *kind =
        ask.leads && !strcmp(path, ask.leads) ? nullptr : user_file_read_by_run(path, ino ? dev : 0, ino);
    // A save replaces the save it read, an export the patch it imported, a
    // merged log the log it read back, the settings file itself.
    bool save_or_export = ask.kind == HOST_OUTPUT_SAVE || ask.kind == HOST_OUTPUT_EXPORT;
    if (kind && ((save_or_export && !strcmp(kind, user_file_kind_what(USER_FILE_SAVE))) ||
                 (ask.kind == HOST_OUTPUT_LOG && !strcmp(kind, user_file_kind_what(USER_FILE_LOG))) ||
                 (own_settings && !strcmp(kind, user_file_kind_what(USER_FILE_SETTINGS)))))
        kind = nullptr;
    if (!kind && ask.kind != HOST_OUTPUT_STATE && ask.kind != HOST_OUTPUT_SLOT)
        kind = user_file_state_read_by_run(path, ino ? dev : 0, ino);
    if (kind) {
        static thread_local char text[120];
        snprintf(text, sizeof text, "%s the run read", kind);
        return text;
    }
    return nullptr;
}

// What protected place the canonical path lies in or is, or null. dir is
// the folder open where the file lands, or -1 to open path's.
const char *protected_place(const char *path, uint64_t dev, uint64_t ino, int dir, const Ask &asked, Found *found)
{
    Ask ask = asked;
    ask.in_state_folder = ask.kind == HOST_OUTPUT_SLOT && in_state_folder(path);
    found->folder = false;
    found->given[0] = 0;
    int opened = -1;
    if (dir < 0) {
        char up[PATH_MAX * 2];
        const char *slash = strrchr(path, '/');
        snprintf(up, sizeof up, "%.*s", slash ? (int)(slash == path ? 1 : slash - path) : 1, slash ? path : ".");
        dir = opened = open(up, O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    const size_t places = sizeof OUTPUT_PLACES / sizeof OUTPUT_PLACES[0];
    const size_t data = sizeof OUTPUT_DATA_FOLDERS / sizeof OUTPUT_DATA_FOLDERS[0];
    const char *what = place_among(OUTPUT_PLACES, places, path, dev, ino, dir, ask, found);
    if (!what) what = protected_file(path, dev, ino, dir, ask, found);
    if (!what) what = place_among(OUTPUT_DATA_FOLDERS, data, path, dev, ino, dir, ask, found);
    if (opened >= 0) close(opened);
    return what;
}

struct Walk {
    Ask ask;
    Found found;
};

const char *ask_hop(const char *hop, uint64_t dev, uint64_t ino, void *user)
{
    Walk *w = (Walk *)user;
    if (w->ask.self && !strcmp(hop, w->ask.self)) return nullptr;   // an own file's own name
    return protected_place(hop, dev, ino, -1, w->ask, &w->found);
}

// The facts a refusal of either door says, each in one wording: the places
// are not told yet; the mount table does not tell where a folder lies.
#define OUTPUT_NOT_TOLD      "the program does not know yet where its own files are"
#define OUTPUT_RUN_REFUSED   "the run was refused at its start"
#define OUTPUT_MOUNTS_UNTOLD "the system's mount table does not tell whether its folder lies in one of the program's"

// The refusal of path, which lies in the protected place own (a folder) or
// is the same file as it: "COMMAND: PATH ..." for a command,
// "OPTION PATH ..." naming a file the command line named with its path.
void refusal(const Ask &ask, const char *command, const char *path, const char *own, const Found &found, char *error,
             size_t size)
{
    const char *between = ask.option ? " " : ": ";
    if (own == NOT_KNOWN)
        snprintf(error, size, "%s%s%.200s: " OUTPUT_MOUNTS_UNTOLD HOST_OUTPUT_NEVER_OWN, command, between, path);
    else if (found.folder)
        snprintf(error, size, "%s%s%.200s lies in %s" HOST_OUTPUT_NEVER_OWN, command, between, path, own);
    else if (own == NOT_THE_SETTINGS_READ)
        snprintf(error, size,
                 "%s%s%.200s now leads to another file than the settings file the run read; settings are written "
                 "only over the file they were read from",
                 command, between, path);
    else
        snprintf(error, size, "%s%s%.200s is the same file as %s%s%.200s" HOST_OUTPUT_NEVER_REPLACES, command, between,
                 path, own, ask.option && found.given[0] ? " " : "", ask.option ? found.given : "");
}

// The refusal of every output while the places are not told, or once the
// run was refused at its start: 1 with its line in error; else 0.
int unknown(const Ask &ask, const char *command, const char *path, char *error, size_t size)
{
    if (s_run_refused) {
        snprintf(error, size, "%s%s%.200s is not written: " OUTPUT_RUN_REFUSED, command, ask.option ? " " : ": ", path);
        return 1;
    }
    if (s_known) return 0;
    snprintf(error, size, "%s%s%.200s is not written: " OUTPUT_NOT_TOLD, command, ask.option ? " " : ": ", path);
    return 1;
}

// An own file (HOST_OUTPUT_OWN) replaces the file its name leads to,
// itself: the ask of path with self and leads filled in their buffers.
// Another kind's ask as it is.
Ask own_ask(const Ask &asked, const char *path, char *self, char *leads, size_t size)
{
    Ask ask = asked;
    if (ask.kind != HOST_OUTPUT_OWN) return ask;
    if (user_file_canonical(path, self, size)) ask.self = self;
    if (user_file_resolved(path, leads, size)) ask.leads = leads;
    return ask;
}

// The refusal of a path that names a descriptor the program was not
// started with (file_identity_own_descriptor): one it opened itself (its
// stop pipe, a file it writes) or one not open now, which it may open
// later; said as which: 1 with its line in error; 0 when it names none.
int own_descriptor(const Ask &ask, const char *command, const char *path, char *error, size_t size)
{
    int fd = file_identity_own_descriptor(path);
    if (fd < 0) return 0;
    bool is_open = fcntl(fd, F_GETFD) >= 0 || errno != EBADF;
    snprintf(error, size,
             "%s%s%.200s is descriptor %d, which %s; an output is written only to a descriptor the program was "
             "started with",
             command, ask.option ? " " : ": ", path, fd, is_open ? "the program opened itself" : "is not open");
    return 1;
}

int refused(const Ask &asked, const char *command, const char *path, char *error, size_t size)
{
    if (unknown(asked, command, path, error, size)) return 1;
    char self[PATH_MAX * 2], leads[PATH_MAX * 2];
    Ask ask = own_ask(asked, path, self, leads, sizeof self);
    Walk w = {ask, {}};
    if (const char *own = file_identity_walk(path, ask_hop, &w)) {
        refusal(ask, command, path, own, w.found, error, size);
        return 1;
    }
    if (own_descriptor(ask, command, path, error, size)) return 1;
    // A FIFO would hold the game up, a device never ends, a folder cannot
    // be written.
    struct stat st;
    if (!ask.option && stat(path, &st) == 0 && !S_ISREG(st.st_mode)) {
        snprintf(error, size, "%s: %.200s is not a regular file", command, path);
        return 1;
    }
    return 0;
}

// What protected place the landing written (dev, ino, its folder open at
// folder) of path is or lies in, or null.
const char *landing_place(const Ask &asked, const char *path, const char *written, uint64_t dev, uint64_t ino,
                          int folder, Found *found)
{
    char self[PATH_MAX * 2], leads[PATH_MAX * 2];
    Ask ask = own_ask(asked, path, self, leads, sizeof self);
    // An own file landing on its own name replaces that name alone.
    if (ask.self && !strcmp(ask.self, written)) return nullptr;
    return protected_place(written, dev, ino, folder, ask, found);
}

int refused_at(const Ask &ask, const char *command, const char *path, const char *written, uint64_t dev, uint64_t ino,
               int folder, char *error, size_t size)
{
    if (unknown(ask, command, path, error, size)) return 1;
    Found found;
    const char *own = landing_place(ask, path, written, dev, ino, folder, &found);
    if (!own) return 0;
    refusal(ask, command, path, own, found, error, size);
    return 1;
}

// The look before a rename of a command line's output.
struct Landing {
    const char *option, *path;
    HostOutputKind kind;
    bool command_line;   // named on the command line, else by a command
    char *error;
    size_t size;
    bool refused;
};

int landing_rule(const OwnLanding *at, void *user, char *error, size_t size)
{
    const Landing *l = (const Landing *)user;
    return refused_at({l->kind, l->command_line}, l->option, l->path, at->path, at->dev, at->ino, at->folder, error,
                      size);
}

int landing_refused(const SaveAtomicFile *f, void *user)
{
    Landing *l = (Landing *)user;
    l->refused = own_write_landing_refused(f, l->path, landing_rule, l, l->error, l->size) != 0;
    return l->refused;
}

// The line of a writing that was refused (the rule's, already in said)
// or failed (errno saying why), said where o says it; 0.
int say(HostOutput *o, bool refused)
{
    int why = errno ? errno : EIO;
    if (!refused)
        snprintf(o->said, sizeof o->said, o->failure ? o->failure : "cannot write %s: %s", o->what ? o->what : o->path,
                 user_file_reason(why));
    if (!o->by_command) fprintf(stderr, "%s\n", o->said);
    errno = why;
    return 0;
}

}   // namespace

// The lines of the clashes, in HostOutputClash's order.
static const char *const OUTPUT_CLASHES[] = {
    "save files must be different from the ROM image",
    "%s is the disk image; saves never write the image",
    "the disk save and --fds-export-ips must be different files",
    "cartridge and Datach saves must use different files",
    "%s %s is the same file as %s %s; two outputs never share a file",
};
static_assert(sizeof OUTPUT_CLASHES / sizeof OUTPUT_CLASHES[0] == HOST_OUTPUT_CLASHES, "one line for each clash");

int host_output_clash(HostOutputClash clash, const char *option, const char *path, const char *other,
                      const char *other_path)
{
    const char *line = OUTPUT_CLASHES[clash];
    if (clash == HOST_OUTPUT_SAVE_IS_DISK) fprintf(stderr, line, path);
    else if (clash == HOST_OUTPUT_OUTPUTS_SHARE) fprintf(stderr, line, option, path, other, other_path);
    else fputs(line, stderr);
    fputc('\n', stderr);
    return 2;
}

int host_output_refused(const char *command, const char *path, HostOutputKind kind, char *error, size_t size)
{
    return refused({kind, false}, command, path, error, size);
}

int host_output_option_refused(const char *option, const char *path, HostOutputKind kind, char *error, size_t size)
{
    return refused({kind, true}, option, path, error, size);
}

FILE *host_output_open(HostOutput *o, int flags)
{
    o->said[0] = 0;
    o->file = {nullptr, nullptr, nullptr, -1};
    if (unknown({o->kind, !o->by_command}, o->name, o->path, o->said, sizeof o->said) ||
        own_descriptor({o->kind, !o->by_command}, o->name, o->path, o->said, sizeof o->said)) {
        say(o, true);
        return nullptr;
    }
    FILE *f = save_atomic_begin(&o->file, o->path, flags);
    if (!f) {
        say(o, false);
        return nullptr;
    }
    // Written straight into what was opened (the program's own stream, a
    // FIFO, a device): no rename comes to ask before, so the rule is asked
    // now, before the first byte, of the file open there (the program's
    // input opened on a slot is that slot, whatever path named it).
    Landing l = {o->name, o->path, o->kind, !o->by_command, o->said, sizeof o->said, false};
    if (!o->file.temp && landing_refused(&o->file, &l)) {
        save_atomic_cancel(&o->file);
        errno = EPERM;
        say(o, true);
        return nullptr;
    }
    return f;
}

int host_output_finish(HostOutput *o)
{
    if (!o->file.file) return 1;
    Landing l = {o->name, o->path, o->kind, !o->by_command, o->said, sizeof o->said, false};
    errno = 0;
    return save_atomic_commit_checked(&o->file, landing_refused, &l) ? 1 : say(o, l.refused);
}

int host_output_fail(HostOutput *o)
{
    int why = errno;
    save_atomic_cancel(&o->file);
    errno = why;
    return say(o, false);
}

void host_output_drop(HostOutput *o) { save_atomic_cancel(&o->file); }

int host_output_whole(HostOutput *o, const void *data, size_t length)
{
    o->said[0] = 0;
    o->file = {nullptr, nullptr, nullptr, -1};
    if (unknown({o->kind, !o->by_command}, o->name, o->path, o->said, sizeof o->said) ||
        own_descriptor({o->kind, !o->by_command}, o->name, o->path, o->said, sizeof o->said))
        return say(o, true);
    Landing l = {o->name, o->path, o->kind, !o->by_command, o->said, sizeof o->said, false};
    errno = 0;
    return save_atomic_checked(o->path, data, length, landing_refused, &l) ? 1 : say(o, l.refused);
}

int host_output_run_file(const char *path, uint64_t dev, uint64_t ino)
{
    // Any kind of own file: none is registered as an own file's.
    if (host_runfiles_own_file(path, HOST_OUTPUT_OWN, nullptr)) return 1;
    if (user_file_read_by_run(path, dev, ino) || user_file_state_read_by_run(path, dev, ino)) return 1;
    char at[PATH_MAX], place[PATH_MAX * 2];
    for (const Place &p : OUTPUT_PLACES)
        if (!p.folder && where(p, at, sizeof at) && user_file_canonical(at, place, sizeof place) &&
            (!strcmp(place, path) || file_identity_is(place, dev, ino)))
            return 1;
    HostOutputWhere def = s_where[HOST_OUTPUT_DEFAULT_SETTINGS];
    return def && def(at, sizeof at) && at[0] && user_file_canonical(at, place, sizeof place) &&
           (!strcmp(place, path) || file_identity_is(place, dev, ino));
}

int host_output_own_refused(int kind, const char *path, const char *written, uint64_t dev, uint64_t ino, int folder,
                            char *error, size_t size)
{
    // Closed until the start-up has told the places, as every output is.
    if (!s_known) {
        snprintf(error, size, "cannot write %.200s: " OUTPUT_NOT_TOLD, path);
        return 1;
    }
    Found found;
    const char *what = landing_place({kind == OWN_WRITE_FILE ? HOST_OUTPUT_OWN : HOST_OUTPUT_PLAIN, false}, path,
                                     written, dev, ino, folder, &found);
    if (!what) return 0;
    if (what == NOT_KNOWN) snprintf(error, size, "cannot write %.200s: " OUTPUT_MOUNTS_UNTOLD, path);
    else if (found.folder)
        snprintf(error, size, "cannot write %.200s: it leads into %s, where it may not write", path, what);
    else snprintf(error, size, "cannot write %.200s: it leads to %s, which is not its to replace", path, what);
    return 1;
}
