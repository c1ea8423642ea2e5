// The door of the program's own files: save_atomic_checked with the
// installed rule as its look before the rename; and the one look at a
// landing that every door of the program asks.
#include "base/own_write.h"
#include "base/save_atomic.h"
#include "base/user_file.h"

#include <cerrno>
#include <climits>
#include <cstdio>

static OwnWriteRule s_rule;

void own_write_install(OwnWriteRule rule) { s_rule = rule; }

int own_write_landing_refused(const SaveAtomicFile *f, const char *path, OwnLandingRule rule, void *user, char *error,
                              size_t size)
{
    OwnLanding at;
    at.folder = f->folder;
    if (!save_atomic_where(f, at.path, sizeof at.path, &at.dev, &at.ino)) {
        snprintf(error, size, "cannot write %s: %s", path, user_file_reason(ENOENT));
        return 1;
    }
    return rule(&at, user, error, size) != 0;
}

namespace {

// One write's question to the rule, and its line when refused.
struct Asked {
    int kind;
    const char *path;
    char line[1200];
    bool refused;
};

int installed_rule(const OwnLanding *at, void *user, char *error, size_t size)
{
    const Asked *a = (const Asked *)user;
    return s_rule(a->kind, a->path, at->path, at->dev, at->ino, at->folder, error, size);
}

int ask_rule(const SaveAtomicFile *f, void *user)
{
    Asked *a = (Asked *)user;
    a->refused = own_write_landing_refused(f, a->path, installed_rule, a, a->line, sizeof a->line) != 0;
    return a->refused;
}

}   // namespace

int own_write_file(const char *path, int kind, const void *data, size_t size, char *error, size_t error_size)
{
    Asked a = {kind, path ? path : "", "", false};
    int why = 0;
    if (!path || !*path) why = ENOENT;
    else if (!s_rule) {
        snprintf(a.line, sizeof a.line, "cannot write %s: no rule of where the program writes is in place", path);
        why = EPERM;
    } else if (user_file_read_only(path)) {
        snprintf(a.line, sizeof a.line, "cannot write %s: the file is read-only", path);
        why = EACCES;
    } else {
        errno = 0;
        if (save_atomic_checked(path, data, size, ask_rule, &a)) return 1;
        why = errno ? errno : EIO;
        if (a.refused) why = EPERM;
    }
    if (!a.line[0]) snprintf(a.line, sizeof a.line, "cannot write %s: %s", a.path, user_file_reason(why));
    if (!error) fprintf(stderr, "%s\n", a.line);
    else if (error_size) snprintf(error, error_size, "%s", a.line);
    errno = why;
    return 0;
}
