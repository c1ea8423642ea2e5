// Atomic saves and user files: save_atomic never leaves a broken file in
// place of the old one, follows links, refuses devices and keeps the mode of
// the file it replaces, and a writer killed at any moment leaves the old file
// or the new one whole; a name whose temporary would be too long for its
// folder is written through a temporary of a cut name. User files: read only within the cap of their kind,
// as regular files (a FIFO or a device never holds anything up) or, for
// streams the user names, pipes and FIFOs too, text without a byte order
// mark; written atomically but never over a read-only file, with the
// temporaries of killed runs removed; outputs open a FIFO only when it has a
// reader; a path not created yet has a canonical form. The lines read from
// them are trimmed by each reader's own set of white-space bytes. The
// program's own files are written only where the installed rule lets them
// land, and not at all without one.
#include "base/file_identity.h"
#include "base/own_write.h"
#include "base/save_atomic.h"
#include "base/text.h"
#include "base/user_file.h"
#include "tests/scratch_disks.h"
#include "tests/scratch_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <signal.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

int count_entries(const std::string &dir)
{
    int n = 0;
    DIR *d = opendir(dir.c_str());
    while (dirent *e = readdir(d))
        if (e->d_name[0] != '.') n++;
    closedir(d);
    return n;
}

// Opens the save state at path as its loader does and, when note, notes it
// as the loader does once it loaded; 1 when it was opened.
int open_state(const std::string &path, bool note)
{
    FILE *f = user_file_open(path.c_str(), USER_FILE_SAVE_STATE, nullptr, 0);
    UserFileOrigin origin;
    int known = f && user_file_origin(f, path.c_str(), &origin);
    if (f) fclose(f);
    if (known && note) user_file_note_state(&origin);
    return f != nullptr;
}

// A rule of the program's own files that lets every write land, installed
// while it lives: the tests of the writing itself, not of the rule.
int every_landing_allowed(int, const char *, const char *, uint64_t, uint64_t, int, char *, size_t) { return 0; }
struct AnyLanding {
    AnyLanding() { own_write_install(every_landing_allowed); }
    ~AnyLanding() { own_write_install(nullptr); }
};

// The run's own files as the rule of the removal of stale temporaries
// tells them, installed while it lives: the canonical paths given, none
// by default (the tests of the writing itself).
std::vector<std::string> s_run_files;
int listed_run_file(const char *path, uint64_t, uint64_t)
{
    return std::find(s_run_files.begin(), s_run_files.end(), path) != s_run_files.end();
}
struct RunFiles {
    explicit RunFiles(const std::vector<std::string> &own = {})
    {
        s_run_files = own;
        save_atomic_sweep_install(listed_run_file);
    }
    ~RunFiles()
    {
        save_atomic_sweep_install(nullptr);
        s_run_files.clear();
    }
};

}   // namespace

TEST(SaveAtomic, ReplacesAndKeepsOldFileOnFailure)
{
    std::string dir = scratch_dir("atomic");
    std::string path = dir + "/game.sav";
    ASSERT_TRUE(save_atomic_checked(path.c_str(), "first", 5, nullptr, nullptr));
    EXPECT_EQ(scratch_read(path, "<missing>"), "first");
    ASSERT_TRUE(save_atomic_checked(path.c_str(), "second!", 7, nullptr, nullptr));
    EXPECT_EQ(scratch_read(path, "<missing>"), "second!");
    EXPECT_EQ(count_entries(dir), 1);   // no temporary left behind

    // A target that is a directory cannot be renamed over: the temporary goes.
    std::string sub = dir + "/adir";
    mkdir(sub.c_str(), 0755);
    EXPECT_FALSE(save_atomic_checked(sub.c_str(), "x", 1, nullptr, nullptr));
    EXPECT_EQ(count_entries(dir), 2);

    // A missing directory fails without creating anything.
    EXPECT_FALSE(save_atomic_checked((dir + "/missing/game.sav").c_str(), "x", 1, nullptr, nullptr));
    EXPECT_EQ(scratch_read(path, "<missing>"), "second!");
}

// Links are followed: the file a link names is replaced and the link stays a
// link; a target that is no regular file is refused and left alone; a new
// file gets the umask's mode, a replaced one keeps its own.
TEST(SaveAtomic, FollowsLinksRefusesDevicesAndHonoursTheUmask)
{
    std::string dir = scratch_dir("links");
    scratch_write(dir + "/real.sav", "old");
    chmod((dir + "/real.sav").c_str(), 0640);
    ASSERT_EQ(symlink("real.sav", (dir + "/link.sav").c_str()), 0);
    ASSERT_EQ(symlink((dir + "/chain.sav").c_str(), (dir + "/chain2.sav").c_str()), 0);
    ASSERT_EQ(symlink("link.sav", (dir + "/chain.sav").c_str()), 0);
    ASSERT_EQ(symlink("created.sav", (dir + "/dangling.sav").c_str()), 0);
    ASSERT_EQ(mkfifo((dir + "/fifo.sav").c_str(), 0600), 0);
    ASSERT_EQ(symlink("fifo.sav", (dir + "/fifo-link.sav").c_str()), 0);
    mode_t old_mask = umask(027);
    struct Case {
        const char *written;   // path handed to save_atomic_checked
        const char *lands;     // file that must hold the bytes afterwards
        bool ok;
        mode_t mode;   // permissions of the landed file
    } cases[] = {
        {"link.sav", "real.sav", true, 0640},
        {"chain2.sav", "real.sav", true, 0640},
        {"dangling.sav", "created.sav", true, 0640},   // 0666 under umask 027
        {"fresh.sav", "fresh.sav", true, 0640},
        {"fifo-link.sav", nullptr, false, 0},
        {"fifo.sav", nullptr, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.written);
        std::string path = dir + "/" + c.written;
        EXPECT_EQ(save_atomic_checked(path.c_str(), c.written, strlen(c.written), nullptr, nullptr) == 1, c.ok);
        if (!c.lands) continue;
        EXPECT_EQ(scratch_read(dir + "/" + c.lands, "<missing>"), c.written);
        struct stat st;
        ASSERT_EQ(stat((dir + "/" + c.lands).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, c.mode);
        ASSERT_EQ(lstat(path.c_str(), &st), 0);
        EXPECT_EQ(S_ISLNK(st.st_mode), std::string(c.written) != c.lands);
    }
    umask(old_mask);
    struct stat st;
    ASSERT_EQ(lstat((dir + "/fifo.sav").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(count_entries(dir), 9);   // no temporary left behind
}

TEST(SaveAtomic, SkipsLeftoverTemporaryOfSameProcess)
{
    std::string dir = scratch_dir("leftover");
    std::string path = dir + "/game.sav";
    std::string leftover = path + ".tmp-" + std::to_string(getpid()) + "-0";
    scratch_write(leftover, "stale");
    ASSERT_TRUE(save_atomic_checked(path.c_str(), "fresh", 5, nullptr, nullptr));
    EXPECT_EQ(scratch_read(path, "<missing>"), "fresh");
    EXPECT_EQ(scratch_read(leftover, "<missing>"), "stale");
}

// A name beside a file, cut where the whole would pass the folder's limit:
// a prefix of the file's name (never inside a UTF-8 character), then the
// suffix; a name that fits, or a folder with no limit, keeps it whole.
TEST(SaveAtomic, SideNamesAreCutToWhatTheFolderTakes)
{
    const std::string a246(246, 'a'), a247(247, 'a');   // 255 bytes with the 9 of ".tmp-12-0", 256
    struct Case {
        const char *what;
        std::string name;
        long name_max;
        std::string want;   // "" for ENAMETOOLONG
    } cases[] = {
        {"fits", "game.sav", 255, "game.sav.tmp-12-0"},
        {"fits exactly", a246, 255, a246 + ".tmp-12-0"},
        {"one byte over", a247, 255, a246 + ".tmp-12-0"},
        {"no limit", std::string(300, 'a'), 0, std::string(300, 'a') + ".tmp-12-0"},
        {"a two-byte character at the cut", "abcde\xC3\xA9g", 15, "abcde.tmp-12-0"},
        {"a four-byte character at the cut", "abc\xF0\x9F\x8E\xAEg", 15, "abc.tmp-12-0"},
        {"a whole character before the cut", "abcd\xC3\xA9g", 15, "abcd\xC3\xA9.tmp-12-0"},
        {"a Latin-1 byte before the cut", "abcde\xE9gh", 15, "abcde\xE9.tmp-12-0"},
        {"stray continuation bytes", "a\x80\x80\x80\x80\x80\x80", 15, "a\x80\x80.tmp-12-0"},
        {"not a byte of the name fits", "game.sav", 9, ""},
    };
    for (const Case &c : cases) {
        char out[512] = "x";
        errno = 0;
        int ok = save_atomic_side_name(out, sizeof out, c.name.c_str(), ".tmp-12-0", c.name_max);
        EXPECT_EQ(ok, !c.want.empty()) << c.what;
        EXPECT_EQ(std::string(out), c.want) << c.what;
        EXPECT_EQ(errno, ok ? 0 : ENAMETOOLONG) << c.what;
        EXPECT_LE(strlen(out), c.name_max > 0 ? (size_t)c.name_max : sizeof out) << c.what;
    }
    char small[10];
    EXPECT_EQ(save_atomic_side_name(small, sizeof small, "game.sav", ".tmp-12-0", 255), 0);
    EXPECT_EQ(small[0], 0);
}

// A file whose name fits but whose temporary "NAME.tmp-PID-N" would not is
// written through a temporary of the cut name; a cut temporary that a
// killed run left is removed, and only that one: neither one of a process
// that runs, nor one cut elsewhere (another file's), nor another file's
// whole temporary.
TEST(SaveAtomic, LongNamesAreWrittenAndTheirStaleCutTemporariesRemoved)
{
    RunFiles none;
    const std::string dir = scratch_dir("long_names");
    const long most = pathconf(dir.c_str(), _PC_NAME_MAX);
    if (most < 64 || most > 4096) GTEST_SKIP() << "a folder whose names may be " << most << " bytes";
    const std::string name = std::string((size_t)most - 9, 'n') + ".sav", path = dir + "/" + name;
    auto cut = [&](pid_t pid, int n, size_t less) {
        std::string suffix = ".tmp-" + std::to_string(pid) + "-" + std::to_string(n);
        return name.substr(0, (size_t)most - suffix.size() - less) + suffix;
    };
    const pid_t dead = scratch_dead_pid();
    const std::string stale = cut(dead, 0, 0), stale_later = cut(dead, 7, 0);
    const std::vector<std::string> kept = {cut(getppid(), 3, 0), cut(dead, 0, 1),
                                           name.substr(0, 20) + ".tmp-" + std::to_string(dead) + "-0"};
    for (const std::string &n : {stale, stale_later}) scratch_write(dir + "/" + n, "left");
    for (const std::string &n : kept) scratch_write(dir + "/" + n, "left");
    ASSERT_TRUE(save_atomic_checked(path.c_str(), "fresh", 5, nullptr, nullptr)) << strerror(errno);
    EXPECT_EQ(scratch_read(path, "<missing>"), "fresh");
    std::vector<std::string> want = kept;
    want.push_back(name);
    std::sort(want.begin(), want.end());
    EXPECT_EQ(scratch_names(dir), want);

    // The stream form, and the removal asked for at the start.
    scratch_write(dir + "/" + stale, "left");
    EXPECT_EQ(save_atomic_remove_stale(path.c_str()), 1);
    SaveAtomicFile f;
    ASSERT_NE(save_atomic_begin(&f, path.c_str(), 0), nullptr) << strerror(errno);
    fputs("streamed", f.file);
    ASSERT_EQ(save_atomic_commit_checked(&f, nullptr, nullptr), 1) << strerror(errno);
    EXPECT_EQ(scratch_read(path, "<missing>"), "streamed");
    EXPECT_EQ(scratch_names(dir), want);
    ASSERT_EQ(system(("rm -rf '" + dir + "'").c_str()), 0);
}

// The removal of stale temporaries takes only a name the writer builds,
// "NAME.tmp-PID-N" (or its cut form) with the process number and count
// as it prints them, of a process that has ended; never one with a
// leading 0 or a count the writer never reaches, never the file whose
// temporaries are looked for (a name of the folder's whole length that
// ends as a temporary is its own), never a file the run uses under its
// own name, and nothing at all before a rule says which those are.
TEST(SaveAtomic, TheSweepTakesOnlyTheWritersOwnNames)
{
    const std::string dir = scratch_dir("sweep_names"), path = dir + "/h.txt";
    const long most = pathconf(dir.c_str(), _PC_NAME_MAX);
    if (most < 64 || most > 4096) GTEST_SKIP() << "a folder whose names may be " << most << " bytes";
    const std::string dead = std::to_string(scratch_dead_pid());
    const std::string suffix = ".tmp-" + dead + "-0", self = std::string((size_t)most - suffix.size(), 's') + suffix;
    const struct Case {
        std::string name;   // beside path (or, for self, the path looked at itself)
        bool removed;       // by the sweep of path, with no file of the run among them
    } cases[] = {
        {"h.txt.tmp-" + dead + "-0", true},
        {"h.txt.tmp-" + dead + "-99", true},
        {"h.txt.tmp-" + dead + "-100", false},   // a count the writer never reaches
        {"h.txt.tmp-0" + dead + "-0", false},    // a leading 0 the writer never prints
        {"h.txt.tmp-" + dead + "-00", false},
        {"h.txt.tmp-" + dead + "-07", false},
        {"h.txt.tmp--0", false},
        {"h.txt.tmp-" + dead + "-", false},
        {"h.txt.tmp-" + dead + "-1", false},   // the run's own file (its ROM, say)
        {"h.txt.tmp-99999999999-0", false},    // no process number
    };
    const std::string own = dir + "/h.txt.tmp-" + dead + "-1";
    for (const Case &c : cases) scratch_write(dir + "/" + c.name, "the user's");
    {
        // No rule: nothing can be told apart from the run's own files.
        EXPECT_EQ(save_atomic_remove_stale(path.c_str()), 0);
        for (const Case &c : cases) EXPECT_EQ(scratch_read(dir + "/" + c.name, "<missing>"), "the user's") << c.name;
    }
    RunFiles run({own});
    EXPECT_EQ(save_atomic_remove_stale(path.c_str()), 2);
    for (const Case &c : cases) EXPECT_EQ(access((dir + "/" + c.name).c_str(), F_OK) != 0, c.removed) << c.name;
    // A writing sweeps as the removal does, the run's file kept.
    scratch_write(dir + "/h.txt.tmp-" + dead + "-0", "left");
    ASSERT_TRUE(save_atomic_checked(path.c_str(), "hashes", 6, nullptr, nullptr)) << strerror(errno);
    EXPECT_EQ(access((dir + "/h.txt.tmp-" + dead + "-0").c_str(), F_OK), -1);
    EXPECT_EQ(scratch_read(own, "<missing>"), "the user's");
    // A file whose name is its own temporary's (a save of the folder's
    // whole length ending so) is kept when its temporaries are removed,
    // as is one of the run's files named as another's cut temporary.
    scratch_write(dir + "/" + self, "a save");
    EXPECT_EQ(save_atomic_remove_stale((dir + "/" + self).c_str()), 0);
    EXPECT_EQ(scratch_read(dir + "/" + self, "<missing>"), "a save");
    const std::string longer = self.substr(0, (size_t)most - suffix.size()) + "tail.txt";
    s_run_files.push_back(dir + "/" + self);
    EXPECT_EQ(save_atomic_remove_stale((dir + "/" + longer).c_str()), 0);
    EXPECT_EQ(scratch_read(dir + "/" + self, "<missing>"), "a save");
    s_run_files.pop_back();
    EXPECT_EQ(save_atomic_remove_stale((dir + "/" + longer).c_str()), 1);
    ASSERT_EQ(system(("rm -rf '" + dir + "'").c_str()), 0);
}

// A file of `size` bytes that takes no room (a hole), for the caps.
void sparse_file(const std::string &path, off_t size)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(ftruncate(fd, size), 0);
    close(fd);
}

// Everything user_file hands over for path, read whole and as a stream.
std::string read_both(const std::string &path, UserFileKind kind, bool stream, std::string *error)
{
    char *data = nullptr;
    size_t size = 0;
    char why[512] = "";
    int ok = stream ? user_file_read_stream(path.c_str(), kind, &data, &size, why, sizeof why)
                    : user_file_read(path.c_str(), kind, &data, &size, why, sizeof why);
    *error = why;
    if (!ok) return "<refused>";
    std::string whole(data, size);
    EXPECT_EQ(data[size], 0);
    free(data);
    return whole;
}

// What a FILE of user_file_open (or _stream) reads.
std::string open_both(const std::string &path, UserFileKind kind, bool stream, std::string *error)
{
    char why[512] = "";
    FILE *f = stream ? user_file_open_stream(path.c_str(), kind, why, sizeof why)
                     : user_file_open(path.c_str(), kind, why, sizeof why);
    *error = why;
    if (!f) return "<refused>";
    std::string got;
    int c;
    while ((c = fgetc(f)) != EOF) got += (char)c;
    fclose(f);
    return got;
}

// A child that opens path for writing (waiting for its reader as a FIFO's
// writer does), writes text `times` times and ends.
pid_t feed(const std::string &path, const std::string &text, int times = 1)
{
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open(path.c_str(), O_WRONLY);
        for (int i = 0; fd >= 0 && i < times; i++)
            if (write(fd, text.data(), text.size()) != (ssize_t)text.size()) break;
        _exit(0);
    }
    return pid;
}

TEST(UserFile, ReadsRegularFilesWithinTheirCapAndSaysWhyNot)
{
    std::string dir = scratch_dir("user_read");
    scratch_write(dir + "/small.txt", "abcd");
    sparse_file(dir + "/big.txt", (1 << 20) + 1);
    ASSERT_EQ(mkfifo((dir + "/fifo.txt").c_str(), 0600), 0);
    ASSERT_EQ(symlink("/dev/zero", (dir + "/zero.txt").c_str()), 0);
    ASSERT_EQ(symlink("loop.txt", (dir + "/loop.txt").c_str()), 0);
    mkdir((dir + "/folder.txt").c_str(), 0755);
    struct Case {
        const char *name;
        const char *reason;   // after "cannot read PATH: "; null when read
    } cases[] = {
        {"small.txt", nullptr},
        {"big.txt", "larger than the 1 MiB a cheat list may be"},
        {"fifo.txt", "not a regular file"},
        {"zero.txt", "not a regular file"},
        {"folder.txt", "not a regular file"},
        {"loop.txt", "Too many levels of symbolic links"},
        {"missing.txt", "No such file or directory"},
    };
    alarm(30);   // a FIFO that blocks ends the test instead of hanging it
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir + "/" + c.name, error;
        std::string expected = c.reason ? "<refused>" : "abcd";
        EXPECT_EQ(read_both(path, USER_FILE_CHEATS, false, &error), expected);
        if (c.reason) { EXPECT_EQ(error, "cannot read " + path + ": " + c.reason); }
        EXPECT_EQ(open_both(path, USER_FILE_CHEATS, false, &error), expected);
        if (c.reason) { EXPECT_EQ(error, "cannot read " + path + ": " + c.reason); }
    }
    alarm(0);
}

// Each kind's cap fits the largest real files of that kind and is named in
// the refusal; a file is refused on its size before any byte is read.
TEST(UserFile, EachKindHasACapThatFitsItsRealFiles)
{
    std::string dir = scratch_dir("user_caps");
    struct Case {
        UserFileKind kind;
        off_t fits;   // a large real file of the kind
        const char *reason;
    } cases[] = {
        {USER_FILE_HIRES, 40 << 20, "larger than the 256 MiB a pack's hires.txt may be"},
        {USER_FILE_SCRIPT, 18 << 20, "larger than the 256 MiB an input script may be"},
        {USER_FILE_MANIFEST, 64 << 10, "larger than the 16 MiB a mod manifest may be"},
        {USER_FILE_SETTINGS, 64 << 10, "larger than the 16 MiB a settings file may be"},
        {USER_FILE_LOG, 100 << 20, "larger than the 256 MiB a log may be"},
        {USER_FILE_BIOS, 8 << 10, "larger than the 1 MiB a disk-system BIOS may be"},
        {USER_FILE_FONT, 20 << 20, "larger than the 64 MiB a font may be"},
        {USER_FILE_ROM, 6 << 20, "larger than the 64 MiB an NES ROM or disk image may be"},
    };
    std::string path = dir + "/file";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reason);
        char error[512] = "";
        sparse_file(path, c.fits);
        FILE *f = user_file_open(path.c_str(), c.kind, error, sizeof error);
        EXPECT_NE(f, nullptr) << error;
        if (f) fclose(f);
        sparse_file(path, (off_t)user_file_cap(c.kind) + 1);
        EXPECT_EQ(user_file_open(path.c_str(), c.kind, error, sizeof error), nullptr);
        EXPECT_EQ(std::string(error), "cannot read " + path + ": " + c.reason);
        EXPECT_EQ(std::string(user_file_reason(EFBIG)), c.reason);
        // 8 GiB of nothing: refused at once, nothing allocated.
        sparse_file(path, (off_t)8 << 30);
        char *data = nullptr;
        size_t size = 0;
        EXPECT_EQ(user_file_read(path.c_str(), c.kind, &data, &size, error, sizeof error), 0);
        EXPECT_EQ(std::string(error), "cannot read " + path + ": " + c.reason);
    }
}

// Every text reader gets its text without a UTF-8 byte order mark; binary
// files keep their bytes.
TEST(UserFile, TextComesWithoutAByteOrderMark)
{
    std::string dir = scratch_dir("user_bom");
    const std::string bom = "\xEF\xBB\xBF";
    struct Case {
        std::string contents;
        UserFileKind kind;
        std::string expected;
    } cases[] = {
        {bom + "format_version = 1\n", USER_FILE_MANIFEST, "format_version = 1\n"},
        {bom + "[mods]\n", USER_FILE_MOD_STATE, "[mods]\n"},
        {bom + "<ver>106\n", USER_FILE_HIRES, "<ver>106\n"},
        {bom + "0 A\n", USER_FILE_SCRIPT, "0 A\n"},
        {bom, USER_FILE_SETTINGS, ""},
        {"\xEF\xBB", USER_FILE_SETTINGS, "\xEF\xBB"},
        {"x" + bom, USER_FILE_SETTINGS, "x" + bom},
        {bom + "NES", USER_FILE_ROM, bom + "NES"},
    };
    std::string path = dir + "/file";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected);
        scratch_write(path, c.contents);
        std::string error;
        for (bool stream : {false, true}) {
            EXPECT_EQ(read_both(path, c.kind, stream, &error), c.expected) << error;
            EXPECT_EQ(open_both(path, c.kind, stream, &error), c.expected) << error;
        }
    }
}

// A stream the user names (an input script, a cheat list) may be a pipe or
// a FIFO: read to its end within the same cap, its mark left out; a file the
// program opens on its own must still be regular, and a device is no stream.
TEST(UserFile, NamedStreamsMayBePipesAndFifos)
{
    std::string dir = scratch_dir("user_stream");
    std::string fifo = dir + "/script.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    alarm(60);
    std::string error;
    char why[512];
    // The FIFO's writer comes after the reader opens it, or before.
    EXPECT_EQ(user_file_check_stream(fifo.c_str(), USER_FILE_SCRIPT, why, sizeof why), 1) << why;
    pid_t writer = feed(fifo, "\xEF\xBB\xBF"
                              "0 A\n5 -\n");
    EXPECT_EQ(read_both(fifo, USER_FILE_SCRIPT, true, &error), "0 A\n5 -\n") << error;
    waitpid(writer, nullptr, 0);
    writer = feed(fifo, "12 START\n", 2000);
    std::string twice;
    for (int i = 0; i < 2000; i++) twice += "12 START\n";
    EXPECT_EQ(open_both(fifo, USER_FILE_SCRIPT, true, &error), twice) << error;
    waitpid(writer, nullptr, 0);
    // A pipe, as the shell's <(...) and /dev/stdin give it.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::string piped = "/dev/fd/" + std::to_string(fds[0]);
    ASSERT_EQ(write(fds[1], "ON GAME\n", 8), 8);
    close(fds[1]);
    EXPECT_EQ(open_both(piped, USER_FILE_CHEATS, true, &error), "ON GAME\n") << error;
    close(fds[0]);
    // Past the cap: refused with the cap, however long the writer goes on.
    writer = feed(fifo, std::string(4096, 'x'), 300);
    EXPECT_EQ(read_both(fifo, USER_FILE_CHEATS, true, &error), "<refused>");
    EXPECT_EQ(error, "cannot read " + fifo + ": larger than the 1 MiB a cheat list may be");
    kill(writer, SIGKILL);
    waitpid(writer, nullptr, 0);
    // Not a stream of the user's: the FIFO is refused at once.
    EXPECT_EQ(read_both(fifo, USER_FILE_SCRIPT, false, &error), "<refused>");
    EXPECT_EQ(error, "cannot read " + fifo + ": not a regular file");
    // A device is not read to its end, and a missing stream is said.
    for (const char *path : {"/dev/zero", "/dev/null"}) {
        EXPECT_EQ(read_both(path, USER_FILE_SCRIPT, true, &error), "<refused>");
        EXPECT_EQ(error, std::string("cannot read ") + path + ": not a regular file or a pipe");
        EXPECT_EQ(user_file_check_stream(path, USER_FILE_SCRIPT, why, sizeof why), 0);
        EXPECT_EQ(std::string(why), error);
    }
    std::string missing = dir + "/missing.txt";
    EXPECT_EQ(user_file_check_stream(missing.c_str(), USER_FILE_SCRIPT, why, sizeof why), 0);
    EXPECT_EQ(std::string(why), "cannot read " + missing + ": No such file or directory");
    alarm(0);
}

TEST(UserFile, WritesKeepReadOnlyFilesAndRemoveStaleTemporaries)
{
    RunFiles none;
    std::string dir = scratch_dir("user_write");
    std::string path = dir + "/config.ini";
    char error[512] = "";
    AnyLanding rule;
    ASSERT_EQ(own_write_file(path.c_str(), OWN_WRITE_FILE, "one", 3, error, sizeof error), 1) << error;
    EXPECT_EQ(scratch_read(path), "one");

    // A process that has ended left a temporary; a running one (the test's
    // parent, this process) may still be writing its own.
    pid_t gone = fork();
    if (gone == 0) _exit(0);
    ASSERT_GT(gone, 0);
    waitpid(gone, nullptr, 0);
    const std::string stale = path + ".tmp-" + std::to_string(gone) + "-0";
    const std::string live = path + ".tmp-" + std::to_string(getppid()) + "-3";
    const std::string own = path + ".tmp-" + std::to_string(getpid()) + "-1";
    const std::string other = path + ".tmp-notes";
    for (const std::string &p : {stale, live, own, other}) scratch_write(p, "left");
    ASSERT_EQ(own_write_file(path.c_str(), OWN_WRITE_FILE, "two", 3, error, sizeof error), 1) << error;
    EXPECT_EQ(scratch_read(path), "two");
    EXPECT_EQ(access(stale.c_str(), F_OK), -1);
    for (const std::string &p : {live, own, other}) EXPECT_EQ(scratch_read(p), "left") << p;

    // A read-only file is the user's word: kept, with the reason.
    chmod(path.c_str(), 0444);
    EXPECT_EQ(user_file_read_only(path.c_str()), 1);
    EXPECT_EQ(own_write_file(path.c_str(), OWN_WRITE_FILE, "three", 5, error, sizeof error), 0);
    EXPECT_EQ(std::string(error), "cannot write " + path + ": the file is read-only");
    EXPECT_EQ(scratch_read(path), "two");
    chmod(path.c_str(), 0644);
    EXPECT_EQ(user_file_read_only(path.c_str()), 0);
}

// A disk that is full and one mounted read-only: a whole write and a
// stream each fail with the reason the file system gave (not a guessed
// "Permission denied", nor "the file is read-only"), and the file stays as
// it was, with no temporary left beside it.
TEST(UserFile, WritesOnAFullOrReadOnlyDiskSayTheReasonTheyGot)
{
    const std::string disk = scratch_dir("small_disk");
    const std::string path = disk + "/config.ini";
    struct Case {
        ScratchDisk how;
        const char *reason;
    } cases[] = {{SCRATCH_DISK_FULL, "No space left on device"}, {SCRATCH_DISK_READ_ONLY, "Read-only file system"}};
    for (const Case &c : cases) {
        std::string said;
        int ran = scratch_with_own_mounts(
            [&] {
                if (!scratch_small_disk(disk, {{"config.ini", "kept"}}, c.how)) return std::string("no small disk");
                char error[512] = "";
                AnyLanding rule;
                int ok = own_write_file(path.c_str(), OWN_WRITE_FILE, "new text", 8, error, sizeof error);
                std::string out = "write " + std::to_string(ok) + ": " + strerror(errno) + "; " + error + "\n";
                SaveAtomicFile f;
                ok = save_atomic_begin(&f, path.c_str(), 0) != nullptr;
                ok = ok && fputs("new text", f.file) >= 0 && save_atomic_commit_checked(&f, nullptr, nullptr);
                out += "stream " + std::to_string(ok) + ": " + strerror(errno) + "\n";
                out += scratch_read(path);
                for (const std::string &name : scratch_names(disk)) out += " " + name;
                return out;
            },
            &said);
        if (ran == 0) GTEST_SKIP() << "this system allows no mount namespace (root or user namespaces)";
        ASSERT_EQ(ran, 1);
        EXPECT_EQ(said, "write 0: " + std::string(c.reason) + "; cannot write " + path + ": " + c.reason +
                            "\nstream 0: " + c.reason + "\nkept config.ini" +
                            (c.how == SCRATCH_DISK_FULL ? " filler" : ""));
    }
}

// An output's FIFO or device is opened only with a reader on the FIFO,
// never a folder; a regular file, or nothing, found there is left as it
// is for the writer that replaces files.
TEST(UserFile, OutputsOpenAFifoOnlyWithAReader)
{
    std::string dir = scratch_dir("user_output");
    std::string fifo = dir + "/out.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    char error[512] = "";
    int file = -1;
    alarm(30);
    EXPECT_EQ(user_file_open_special(fifo.c_str(), &file, error, sizeof error), nullptr);
    EXPECT_EQ(std::string(error), "cannot write " + fifo + ": no reader on the FIFO");
    EXPECT_EQ(file, 0);
    EXPECT_EQ(user_file_open_special(dir.c_str(), &file, error, sizeof error), nullptr);
    EXPECT_EQ(file, 0);
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    FILE *f = user_file_open_special(fifo.c_str(), &file, error, sizeof error);
    ASSERT_NE(f, nullptr) << error;
    fputs("hash", f);
    fclose(f);
    char got[8] = {};
    EXPECT_EQ(read(reader, got, sizeof got - 1), 4);
    EXPECT_STREQ(got, "hash");
    close(reader);
    alarm(0);
    // A regular file, or none yet, is neither created nor emptied.
    std::string plain = dir + "/log.txt", none = dir + "/none.txt";
    scratch_write(plain, "kept");
    for (const std::string &path : {plain, none}) {
        SCOPED_TRACE(path);
        file = 0;
        errno = 0;
        EXPECT_EQ(user_file_open_special(path.c_str(), &file, error, sizeof error), nullptr);
        EXPECT_EQ(file, 1);
        EXPECT_EQ(errno, EEXIST);
    }
    EXPECT_EQ(scratch_read(plain), "kept");
    EXPECT_EQ(access(none.c_str(), F_OK), -1);
}

// Every regular file read through the module is remembered as read by the
// run, by its identity and by its resolved path, however it was named and
// after a rename replaced it; a file only looked at and one never read are
// not, and a save state is remembered apart, once it loaded: one opened
// that did not load is none.
TEST(UserFile, RemembersTheFilesTheRunRead)
{
    std::string dir = scratch_dir("read_by_run");
    std::string real = std::filesystem::canonical(dir).string();
    for (const char *name :
         {"manifest.toml", "bios.toml", "state.cycstate", "unloaded.cycstate", "looked.txt", "other.txt"})
        scratch_write(dir + "/" + name, "x = 1\n");
    mkdir((dir + "/sub").c_str(), 0755);
    ASSERT_EQ(symlink("../bios.toml", (dir + "/sub/bios.lnk").c_str()), 0);
    auto id = [](const std::string &path) {
        struct stat st = {};
        stat(path.c_str(), &st);
        return std::make_pair((uint64_t)st.st_dev, (uint64_t)st.st_ino);
    };
    auto read_by_run = [&](const std::string &name, bool by_id) {
        std::pair<uint64_t, uint64_t> i = by_id ? id(dir + "/" + name) : std::make_pair(0ul, 0ul);
        const char *what = user_file_read_by_run((real + "/" + name).c_str(), i.first, i.second);
        return std::string(what ? what : "");
    };
    char *data = nullptr;
    size_t size = 0;
    ASSERT_EQ(user_file_read((dir + "/manifest.toml").c_str(), USER_FILE_MANIFEST, &data, &size, nullptr, 0), 1);
    free(data);
    FILE *f = user_file_open((dir + "/sub/bios.lnk").c_str(), USER_FILE_SETTINGS, nullptr, 0);
    ASSERT_NE(f, nullptr);
    fclose(f);
    ASSERT_EQ(open_state(dir + "/state.cycstate", true), 1);
    ASSERT_EQ(open_state(dir + "/unloaded.cycstate", false), 1);
    ASSERT_EQ(user_file_check_stream((dir + "/looked.txt").c_str(), USER_FILE_SCRIPT, nullptr, 0), 1);
    ASSERT_EQ(link((dir + "/manifest.toml").c_str(), (dir + "/hard.toml").c_str()), 0);
    const struct {
        const char *name;
        bool by_id;
        const char *what;
    } cases[] = {
        {"manifest.toml", true, "a mod manifest"},
        {"manifest.toml", false, "a mod manifest"},
        {"hard.toml", true, "a mod manifest"},
        {"bios.toml", false, "a settings file"},
        {"sub/bios.lnk", false, ""},
        {"state.cycstate", true, ""},
        {"unloaded.cycstate", true, ""},
        {"looked.txt", true, ""},
        {"other.txt", true, ""},
    };
    for (const auto &c : cases) EXPECT_EQ(read_by_run(c.name, c.by_id), c.what) << c.name << " " << c.by_id;
    // The save states read are asked for apart: a state may be saved over
    // again, though no other output may replace it.
    for (bool by_id : {true, false}) {
        std::pair<uint64_t, uint64_t> i = by_id ? id(dir + "/state.cycstate") : std::make_pair(0ul, 0ul);
        const char *what = user_file_state_read_by_run((real + "/state.cycstate").c_str(), i.first, i.second);
        EXPECT_STREQ(what, "a save state") << by_id;
        for (const char *name : {"manifest.toml", "unloaded.cycstate"}) {
            i = by_id ? id(dir + "/" + name) : std::make_pair(0ul, 0ul);
            EXPECT_EQ(user_file_state_read_by_run((real + "/" + name).c_str(), i.first, i.second), nullptr) << name;
        }
    }
    // Replaced by a rename (a new file there), still the file the run read.
    ASSERT_EQ(save_atomic_checked((dir + "/bios.toml").c_str(), "y = 2\n", 6, nullptr, nullptr), 1);
    EXPECT_EQ(read_by_run("bios.toml", true), "a settings file");
    EXPECT_EQ(user_file_read_by_run(nullptr, 0, 0), nullptr);
}

// A file the run read is known by its identity only while a path it was
// read at still names it: once that path is replaced by a rename or
// removed, the old file (still reached through a hard link here, as a new
// file given its freed number would be) is no longer the one read, while
// the path itself stays the run's. A file still in place keeps its
// identity through a hard link. The save states read follow the same rule.
TEST(UserFile, AFileReadCountsWhileItsPathStillNamesIt)
{
    std::string dir = scratch_dir("read_identity");
    std::string real = std::filesystem::canonical(dir).string();
    auto id = [&](const std::string &name) {
        struct stat st = {};
        stat((dir + "/" + name).c_str(), &st);
        return std::make_pair((uint64_t)st.st_dev, (uint64_t)st.st_ino);
    };
    auto read_as = [&](const std::string &name, bool state) {
        std::pair<uint64_t, uint64_t> i = id(name);
        std::string path = real + "/" + name;
        const char *what = state ? user_file_state_read_by_run(path.c_str(), i.first, i.second)
                                 : user_file_read_by_run(path.c_str(), i.first, i.second);
        return std::string(what ? what : "");
    };
    for (const char *name : {"kept.ini", "replaced.ini", "removed.ini", "s.state"})
        scratch_write(dir + "/" + name, "x = 1\n");
    for (const char *name : {"kept.ini", "replaced.ini", "removed.ini", "s.state"}) {
        char *data = nullptr;
        size_t size = 0;
        if (strstr(name, ".state")) {
            ASSERT_EQ(open_state(dir + "/" + name, true), 1);
        } else {
            ASSERT_EQ(user_file_read((dir + "/" + name).c_str(), USER_FILE_SETTINGS, &data, &size, nullptr, 0), 1);
            free(data);
        }
        ASSERT_EQ(link((dir + "/" + name).c_str(), (dir + "/" + name + ".old").c_str()), 0);
    }
    ASSERT_EQ(save_atomic_checked((dir + "/replaced.ini").c_str(), "y = 2\n", 6, nullptr, nullptr), 1);
    ASSERT_EQ(save_atomic_checked((dir + "/s.state").c_str(), "new state", 9, nullptr, nullptr), 1);
    ASSERT_EQ(unlink((dir + "/removed.ini").c_str()), 0);
    const struct {
        const char *name;   // asked by its identity, at a path of its own
        bool state;
        const char *what;
    } cases[] = {
        {"kept.ini.old", false, "a settings file"},   // a hard link to a file in place
        {"replaced.ini.old", false, ""},              // the file replaced
        {"removed.ini.old", false, ""},               // the file removed
        {"s.state.old", true, ""},                    // a state saved over
        {"replaced.ini", false, "a settings file"},   // the path read, by its name
        {"s.state", true, "a save state"},
    };
    for (const auto &c : cases) EXPECT_EQ(read_as(c.name, c.state), c.what) << c.name;
    // Read again, the new file at the path is the run's by its identity too.
    char *data = nullptr;
    size_t size = 0;
    ASSERT_EQ(user_file_read((dir + "/replaced.ini").c_str(), USER_FILE_SETTINGS, &data, &size, nullptr, 0), 1);
    free(data);
    ASSERT_EQ(link((dir + "/replaced.ini").c_str(), (dir + "/replaced.ini.new").c_str()), 0);
    EXPECT_EQ(read_as("replaced.ini.new", false), "a settings file");
    EXPECT_EQ(read_as("replaced.ini.old", false), "");
    // The numbers freed, new files may get them (ext4 gives them soon):
    // none of them is a file the run read.
    for (const char *name : {"replaced.ini.old", "removed.ini.old", "s.state.old"})
        ASSERT_EQ(unlink((dir + "/" + name).c_str()), 0);
    for (int k = 0; k < 64; k++) {
        std::string name = "new" + std::to_string(k);
        scratch_write(dir + "/" + name, "n");
        EXPECT_EQ(read_as(name, false), "") << name;
        EXPECT_EQ(read_as(name, true), "") << name;
    }
}

// The mount table's lines are read whole: fields of any length, blanks
// and other bytes written as \ooo decoded; a line without its five first
// fields, or whose ids are no numbers, cannot be read (and is never taken
// for a mount that holds nothing).
TEST(FileIdentity, MountTableLinesAreReadWhole)
{
    std::string blanks;
    for (int k = 0; k < 1400; k++) blanks += "\\040";
    const struct {
        std::string line;
        int read;
        unsigned long long id;
        std::string root, point;
    } cases[] = {
        {"36 35 98:0 /mnt1 /mnt2 rw,noatime master:1 - ext3 /dev/root rw\n", 1, 36, "/mnt1", "/mnt2"},
        {"25 1 8:1 / / rw - ext4 /dev/sda1 rw", 1, 25, "/", "/"},
        {"7 6 0:5 /a\\040b /c\\011d\\134e rw - tmpfs x rw\n", 1, 7, "/a b", "/c\td\\e"},
        {"99 1 8:1 /x" + blanks + " /long" + blanks + "/end rw - ext4 /dev/sda1 rw\n", 1, 99,
         "/x" + std::string(1400, ' '), "/long" + std::string(1400, ' ') + "/end"},
        {"12 1 8:1 / /a\\0 rw\n", 1, 12, "/", "/a\\0"},
        {"", 0, 0, "", ""},
        {"\n", 0, 0, "", ""},
        {"36 35 98:0 /mnt1\n", 0, 0, "", ""},
        {"x 35 98:0 / / rw\n", 0, 0, "", ""},
        {"36 y 98:0 / / rw\n", 0, 0, "", ""},
        {"36 35 98:0 / relative rw\n", 0, 0, "", ""},
        {"36  35 98:0 / / rw\n", 0, 0, "", ""},
        {"99999999999999999999999 1 8:1 / / rw\n", 0, 0, "", ""},
    };
    for (const auto &c : cases) {
        unsigned long long id = 0;
        char *root = nullptr, *point = nullptr;
        EXPECT_EQ(file_identity_mount_fields(c.line.c_str(), &id, &root, &point), c.read) << c.line.substr(0, 60);
        if (c.read) {
            EXPECT_EQ(id, c.id);
            EXPECT_EQ(std::string(root ? root : "?"), c.root);
            EXPECT_EQ(std::string(point ? point : "?"), c.point);
        } else {
            EXPECT_EQ(root, nullptr);
            EXPECT_EQ(point, nullptr);
        }
        free(root);
        free(point);
    }
    // This process's own folders are found in the table.
    int fd = open("/", O_PATH | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    char *inside = nullptr;
    int known = file_identity_mount_path(fd, &inside);
    close(fd);
    EXPECT_NE(known, -1);
    if (known > 0) { EXPECT_EQ(inside[0], '/'); }
    free(inside);
}

// The mount table is opened as user files are, without blocking and only
// as a regular file: a FIFO or /dev/null bound over it (in a mount
// namespace of a child's own) is refused at once and tells nothing (-1:
// not known, as a table without the folder's mount), where opening a FIFO
// would wait for a writer for ever (the alarm ends such a wait, and the
// child with it).
TEST(FileIdentity, AFifoInPlaceOfTheMountTableHoldsNothingUp)
{
    std::string dir = scratch_dir("fifo_mount_table");
    const std::string fifo = dir + "/mountinfo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string &table : {fifo, std::string("/dev/null")}) {
        SCOPED_TRACE(table);
        std::string said;
        int ran = scratch_with_own_mounts(
            [&] {
                std::string own = "/proc/" + std::to_string(getpid()) + "/mountinfo";
                if (mount(table.c_str(), own.c_str(), nullptr, MS_BIND, nullptr) != 0) return std::string("no bind");
                struct stat st;
                if (stat("/proc/self/mountinfo", &st) != 0 || S_ISREG(st.st_mode)) return std::string("not bound");
                int fd = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
                char *inside = nullptr;
                alarm(20);
                int known = file_identity_mount_path(fd, &inside);
                alarm(0);
                close(fd);
                free(inside);
                return std::to_string(known);
            },
            &said);
        if (ran == 0) GTEST_SKIP() << "this system allows no mount namespace (root or user namespaces)";
        EXPECT_EQ(ran, 1) << "the child did not end by itself";
        EXPECT_EQ(said, "-1");
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

// What a path is, decided once for every writing, in a child whose
// standard streams are set here: its own output a file opened for
// appending, its error stream a pipe, its input a file read only. The
// program's own streams by identity whatever path reaches them, a pipe it
// does not hold as one of them, a FIFO, a device, a folder, files; a
// stream is written through its descriptor after the program's own
// buffered lines, never replaced, while a whole-file save refuses it.
TEST(FileIdentity, WhatAPathIsIsDecidedOnce)
{
    std::string dir = scratch_dir("what_a_path_is");
    scratch_write(dir + "/out.txt", "earlier\n");
    scratch_write(dir + "/in.txt", "input\n");
    scratch_write(dir + "/plain.txt", "plain\n");
    ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
    int err[2], other[2];
    ASSERT_EQ(pipe(err), 0);
    ASSERT_EQ(pipe(other), 0);
    const std::string other_path = "/dev/fd/" + std::to_string(other[1]);
    const struct {
        std::string path;
        const char *said;
    } cases[] = {
        {"/dev/stdout", "stream 1"},    {"/proc/self/fd/1", "stream 1"},
        {dir + "/out.txt", "stream 1"}, {"/dev/stderr", "stream 2"},
        {"/dev/fd/2", "stream 2"},      {"/dev/stdin", "file"},
        {other_path, "FIFO"},           {dir + "/fifo", "FIFO"},
        {"/dev/null", "device"},        {dir, "folder"},
        {dir + "/plain.txt", "file"},   {dir + "/new.txt", "file"},
    };
    pid_t child = fork();
    if (child == 0) {
        int out = open((dir + "/out.txt").c_str(), O_WRONLY | O_APPEND);
        int in = open((dir + "/in.txt").c_str(), O_RDONLY);
        if (out < 0 || in < 0 || dup2(out, 1) < 0 || dup2(err[1], 2) < 0 || dup2(in, 0) < 0) _exit(3);
        std::string said;
        for (const auto &c : cases) {
            int fd = -1;
            FileIdentityKind kind = file_identity_kind(c.path.c_str(), &fd);
            const char *names[] = {"file", "stream", "FIFO", "device", "folder"};
            said += std::string(names[kind]) + (fd >= 0 ? " " + std::to_string(fd) : "") + "\n";
        }
        // Written through the descriptor, after the line printed before.
        printf("printed first\n");
        SaveAtomicFile f;
        bool ok = save_atomic_begin(&f, "/dev/stdout", SAVE_ATOMIC_SPECIAL) && fputs("streamed\n", f.file) >= 0;
        printf("printed between\n");
        ok = ok && fputs("streamed again\n", f.file) >= 0 && save_atomic_commit_checked(&f, nullptr, nullptr);
        printf("printed last\n");
        fflush(stdout);
        said += ok ? "written\n" : "not written\n";
        said += save_atomic_checked("/dev/stdout", "x", 1, nullptr, nullptr) || errno != EINVAL ? "replaced\n"
                                                                                                : "refused\n";
        said += save_atomic_begin(&f, "/dev/stdout", 0) || errno != EINVAL ? "begun\n" : "refused\n";
        FILE *report = fopen((dir + "/report.txt").c_str(), "w");
        fputs(said.c_str(), report);
        fclose(report);
        _exit(0);
    }
    close(err[1]);
    close(other[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    close(err[0]);
    close(other[1]);
    std::string want;
    for (const auto &c : cases) want += std::string(c.said) + "\n";
    EXPECT_EQ(scratch_read(dir + "/report.txt"), want + "written\nrefused\nrefused\n");
    EXPECT_EQ(scratch_read(dir + "/out.txt"),
              "earlier\nprinted first\nstreamed\nprinted between\nstreamed again\nprinted last\n");
    EXPECT_EQ(count_entries(dir), 5);   // no temporary left beside out.txt
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

// The links to the file are resolved once, when its writing starts: the
// folder found then is the one written, and the name there is replaced, never
// followed, even when a link on the way or in its place changes meanwhile.
TEST(SaveAtomic, TheFileFoundAtTheStartIsTheOneReplaced)
{
    std::string dir = scratch_dir("found_at_start");
    std::string real = std::filesystem::canonical(dir).string();
    for (const char *folder : {"/one", "/two"}) mkdir((dir + folder).c_str(), 0755);
    scratch_write(dir + "/two/out.txt", "kept two");
    scratch_write(dir + "/victim.txt", "kept victim");
    ASSERT_EQ(symlink("one", (dir + "/where").c_str()), 0);
    ASSERT_EQ(symlink("where/out.txt", (dir + "/out.lnk").c_str()), 0);
    SaveAtomicFile out;
    ASSERT_NE(save_atomic_begin(&out, (dir + "/out.lnk").c_str(), 0), nullptr);
    fputs("written", out.file);
    char where[PATH_MAX];
    uint64_t dev = 1, ino = 1;
    ASSERT_EQ(save_atomic_where(&out, where, sizeof where, &dev, &ino), 1);
    EXPECT_EQ(std::string(where), real + "/one/out.txt");
    EXPECT_EQ(ino, 0u);   // nothing there yet
    // The folder link now leads elsewhere, and a link to another file takes
    // the name in the folder found.
    ASSERT_EQ(unlink((dir + "/where").c_str()), 0);
    ASSERT_EQ(symlink("two", (dir + "/where").c_str()), 0);
    ASSERT_EQ(symlink("../victim.txt", (dir + "/one/out.txt").c_str()), 0);
    ASSERT_EQ(save_atomic_where(&out, where, sizeof where, &dev, &ino), 1);
    EXPECT_EQ(std::string(where), real + "/one/out.txt");
    struct stat st;
    ASSERT_EQ(lstat((dir + "/one/out.txt").c_str(), &st), 0);
    EXPECT_EQ(ino, (uint64_t)st.st_ino);   // the link itself
    ASSERT_EQ(save_atomic_commit_checked(&out, nullptr, nullptr), 1);
    ASSERT_EQ(lstat((dir + "/one/out.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(scratch_read(dir + "/one/out.txt"), "written");
    EXPECT_EQ(scratch_read(dir + "/two/out.txt"), "kept two");
    EXPECT_EQ(scratch_read(dir + "/victim.txt"), "kept victim");
    EXPECT_EQ(count_entries(dir + "/one"), 1);   // no temporary left behind
    save_atomic_cancel(&out);                    // safe after the commit
}

// A FIFO written straight into is told by the FIFO open at its descriptor
// while it is written, whatever its path names meanwhile (another FIFO
// renamed over it).
TEST(SaveAtomic, AFifoWrittenIntoIsToldByItsDescriptor)
{
    std::string dir = scratch_dir("fifo_where");
    const std::string first = dir + "/out.fifo", second = dir + "/other.fifo";
    ASSERT_EQ(mkfifo(first.c_str(), 0644), 0);
    ASSERT_EQ(mkfifo(second.c_str(), 0644), 0);
    int reader = open(first.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    struct stat opened;
    ASSERT_EQ(stat(first.c_str(), &opened), 0);
    SaveAtomicFile out;
    ASSERT_NE(save_atomic_begin(&out, first.c_str(), SAVE_ATOMIC_SPECIAL), nullptr);
    ASSERT_EQ(rename(second.c_str(), first.c_str()), 0);
    char where[PATH_MAX];
    uint64_t dev = 0, ino = 0;
    ASSERT_EQ(save_atomic_where(&out, where, sizeof where, &dev, &ino), 1);
    EXPECT_EQ(ino, (uint64_t)opened.st_ino);
    EXPECT_EQ(dev, (uint64_t)opened.st_dev);
    save_atomic_cancel(&out);
    close(reader);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

// A path whose file may not exist yet: the folder is resolved, the name is
// kept as it stands (a link is not followed), a name of "", "." or ".." is
// resolved with the folder, and a folder that does not resolve is refused.
TEST(UserFile, CanonicalResolvesTheFolderButNotTheName)
{
    std::string dir = scratch_dir("canonical");
    ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0755), 0);
    ASSERT_EQ(symlink("sub", (dir + "/link").c_str()), 0);
    char real[PATH_MAX], here[PATH_MAX], cwd[PATH_MAX];
    ASSERT_NE(realpath(dir.c_str(), real), nullptr);
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    ASSERT_NE(realpath(here, cwd), nullptr);
    const std::string r = real;
    const struct {
        std::string path;
        const char *expected;   // null: refused
    } cases[] = {
        {dir + "/new.txt", "/new.txt"},
        {dir + "/sub/../new.txt", "/new.txt"},
        {dir + "/link/new.txt", "/sub/new.txt"},
        {dir + "/link", "/link"},
        {dir + "/sub/.", "/sub"},
        {dir + "/sub/..", ""},
        {dir + "/sub/", "/sub"},
        {dir + "/missing/new.txt", nullptr},
        {dir + "/missing/.", nullptr},
        {dir + "/missing/", nullptr},
    };
    char out[PATH_MAX * 2];
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        int ok = user_file_canonical(c.path.c_str(), out, sizeof out);
        EXPECT_EQ(ok, c.expected ? 1 : 0);
        if (ok && c.expected) { EXPECT_EQ(std::string(out), r + c.expected); }
    }
    EXPECT_EQ(user_file_canonical("/not-there.txt", out, sizeof out), 1);
    EXPECT_STREQ(out, "/not-there.txt");
    EXPECT_EQ(user_file_canonical("not-there.txt", out, sizeof out), 1);
    EXPECT_EQ(std::string(out), std::string(cwd) + "/not-there.txt");
    EXPECT_EQ(user_file_canonical((dir + "/new.txt").c_str(), out, r.size() + 8), 0);   // one byte short
    EXPECT_EQ(user_file_canonical((dir + "/new.txt").c_str(), out, r.size() + 9), 1);
}

// Each set drops exactly its own bytes: line ends and \v \f stay where only
// blanks are white space, a byte above 0x7f is never white space, the start
// may drop other bytes than the end, and every form gives the same text.
TEST(Text, TrimsByEachSetInEveryForm)
{
    static const struct {
        const char *in, *lead, *trail, *out;
    } rows[] = {
        {"", TEXT_SPACES, TEXT_SPACES, ""},
        {" \t\r\n\v\f", TEXT_SPACES, TEXT_SPACES, ""},
        {" \t\r\n\v\f", TEXT_LINE_BLANKS, TEXT_LINE_BLANKS, "\v\f"},
        {" \t\r\n\v\f", TEXT_BLANKS, TEXT_BLANKS, "\r\n\v\f"},
        {" \t\r\n\v\f", TEXT_BLANKS, TEXT_LINE_BLANKS, "\r\n\v\f"},
        {" \r", TEXT_BLANKS, TEXT_LINE_BLANKS, ""},
        {"\r\n key = v \t\r\n", TEXT_BLANKS, TEXT_LINE_BLANKS, "\r\n key = v"},
        {"\v\f key = v \f\v", TEXT_SPACES, TEXT_SPACES, "key = v"},
        {"\v\f key = v \f\v", TEXT_LINE_BLANKS, TEXT_LINE_BLANKS, "\v\f key = v \f\v"},
        {" \t12345 \t\n", TEXT_BLANKS, TEXT_BLANKS, "12345 \t\n"},
        {" a,b \t\r\n", "", TEXT_LINE_BLANKS, " a,b"},
        {"\xa0 x \xa0", TEXT_SPACES, TEXT_SPACES, "\xa0 x \xa0"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(testing::PrintToString(std::string(r.in)) + " " + testing::PrintToString(std::string(r.lead)) +
                     " " + testing::PrintToString(std::string(r.trail)));
        char buf[64];
        snprintf(buf, sizeof buf, "%s", r.in);
        EXPECT_STREQ(text_trim(buf, r.lead, r.trail), r.out);
        snprintf(buf, sizeof buf, "%s", r.in);
        EXPECT_EQ(text_trim_to_front(buf, r.lead, r.trail), buf);
        EXPECT_STREQ(buf, r.out);
        EXPECT_EQ(text_trimmed(r.in, r.lead, r.trail), r.out);
        EXPECT_EQ(text_trim_copy(buf, sizeof buf, r.in, r.lead, r.trail), strlen(r.out));
        EXPECT_STREQ(buf, r.out);
        char small[3];
        EXPECT_EQ(text_trim_copy(small, sizeof small, r.in, r.lead, r.trail), std::min<size_t>(strlen(r.out), 2));
        EXPECT_EQ(std::string(small), std::string(r.out).substr(0, 2));
    }
    // The defaults are the C locale's white space; a NUL is none.
    char buf[16] = "\f\n x \v\r";
    EXPECT_STREQ(text_trim(buf), "x");
    EXPECT_EQ(text_trimmed(std::string_view(" a\0b \0\n", 7)), std::string("a\0b \0", 5));
    // A null source stores an empty text; no room stores nothing.
    EXPECT_EQ(text_trim_copy(buf, sizeof buf, nullptr), 0u);
    EXPECT_STREQ(buf, "");
    buf[0] = 'k';
    EXPECT_EQ(text_trim_copy(buf, 0, " x "), 0u);
    EXPECT_EQ(buf[0], 'k');
}
// Kills in the middle of saves: a writer that replaces one file over and
// over is killed at a random moment, 300 times. The file is each time
// whole, the old contents or the new (never a part, never gone once it
// was there), and the temporaries the killed writers left are gone after
// the next save.
TEST(SaveAtomic, KillsInTheMiddleOfWritesLeaveOldOrNewWhole)
{
    RunFiles none;
    std::string dir = scratch_dir("kills");
    std::string path = dir + "/state";
    const std::string a(300 * 1024, 'a'), b(200 * 1024, 'b');
    unsigned seed = 12345;
    int whole_a = 0, whole_b = 0;
    AnyLanding rule;
    for (int kill_no = 0; kill_no < 300; kill_no++) {
        pid_t writer = fork();
        ASSERT_GE(writer, 0);
        if (writer == 0) {
            char error[256];
            for (int k = 0;; k++) {
                const std::string &s = k % 2 ? b : a;
                if (!own_write_file(path.c_str(), OWN_WRITE_FILE, s.data(), s.size(), error, sizeof error)) _exit(3);
            }
        }
        usleep(1000 + rand_r(&seed) % 40000);   // a save takes a few milliseconds
        kill(writer, SIGKILL);
        int status = 0;
        waitpid(writer, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer failed: " << status;
        std::string now = scratch_read(path, "missing");
        if (now == "missing" && whole_a + whole_b == 0) continue;   // no save finished yet
        if (now == a) whole_a++;
        else if (now == b) whole_b++;
        else FAIL() << "kill " << kill_no << " left " << now.size() << " bytes";
    }
    EXPECT_GT(whole_a, 0);
    EXPECT_GT(whole_b, 0);
    char error[256] = "";
    ASSERT_EQ(own_write_file(path.c_str(), OWN_WRITE_FILE, "done", 4, error, sizeof error), 1) << error;
    EXPECT_EQ(count_entries(dir), 1);   // the file alone: no temporary left
}

namespace {

// A stand-in for the program's rule: refuses every landing in the folder
// it names, says what it was asked.
std::string s_refused_folder, s_asked;
int refuse_in_folder(int kind, const char *path, const char *written, uint64_t, uint64_t, int, char *error, size_t size)
{
    s_asked = std::to_string(kind) + " " + written;
    if (strncmp(written, s_refused_folder.c_str(), s_refused_folder.size())) return 0;
    snprintf(error, size, "cannot write %s: refused", path);
    return 1;
}

}   // namespace

// The door of the program's own files asks the installed rule where each
// write lands (through a link, where the link leads, a file not made yet
// included) and keeps the file on a refusal, no temporary left; with no
// rule installed nothing is written.
TEST(OwnWrite, WritesOnlyWhereTheInstalledRuleLetsThemLand)
{
    std::string dir = scratch_dir("own_write"), kept = dir + "/kept", free_dir = dir + "/free";
    mkdir(kept.c_str(), 0755);
    mkdir(free_dir.c_str(), 0755);
    char canonical[PATH_MAX];
    ASSERT_TRUE(realpath(kept.c_str(), canonical));
    s_refused_folder = std::string(canonical) + "/";
    scratch_write(kept + "/there", "kept\n");
    ASSERT_EQ(symlink((kept + "/there").c_str(), (dir + "/to_there").c_str()), 0);
    ASSERT_EQ(symlink((kept + "/new").c_str(), (dir + "/to_new").c_str()), 0);
    ASSERT_EQ(symlink((free_dir + "/new").c_str(), (dir + "/to_free").c_str()), 0);
    const struct Case {
        bool rule;
        std::string path, said, lands;   // said: "" when written; lands: the file written or kept
        int errno_said;
    } cases[] = {
        {false, dir + "/plain", "cannot write " + dir + "/plain: no rule of where the program writes is in place",
         dir + "/plain", EPERM},
        {true, dir + "/plain", "", dir + "/plain", 0},
        {true, dir + "/to_there", "cannot write " + dir + "/to_there: refused", kept + "/there", EPERM},
        {true, dir + "/to_new", "cannot write " + dir + "/to_new: refused", kept + "/new", EPERM},
        {true, dir + "/to_free", "", free_dir + "/new", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path + (c.rule ? " with the rule" : " without a rule"));
        own_write_install(c.rule ? refuse_in_folder : nullptr);
        std::string before = scratch_read(c.lands, "<missing>");
        char error[1300] = "";
        errno = 0;
        int ok = own_write_file(c.path.c_str(), OWN_WRITE_FILE, "new\n", 4, error, sizeof error);
        EXPECT_EQ(ok, c.said.empty());
        EXPECT_EQ(error, c.said);
        EXPECT_EQ(ok ? 0 : errno, c.errno_said);
        EXPECT_EQ(scratch_read(c.lands, "<missing>"), c.said.empty() ? "new\n" : before);
        if (c.rule) { EXPECT_NE(s_asked.find(std::to_string(OWN_WRITE_FILE) + " /"), std::string::npos) << s_asked; }
        for (const std::string &name : scratch_names(kept)) EXPECT_EQ(name.find(".tmp-"), std::string::npos) << name;
        unlink((dir + "/plain").c_str());
    }
    own_write_install(nullptr);
}

// A descriptor's link (/proc/self/fd/N, /dev/fd/N) names the file open
// there, whatever its text says: a file that is there by its path, a pipe
// as a FIFO, a deleted file and a socket as kinds no writing takes (each
// with its reason), nothing made from the text "PATH (deleted)"; a plain
// link, to a file or to one not made yet, is followed by its text.
TEST(FileIdentity, ADescriptorsLinkNamesTheFileOpenThere)
{
    std::string dir = scratch_dir("descriptor_links");
    std::string real = std::filesystem::canonical(dir).string();
    int kept = open((dir + "/kept.txt").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    int gone = open((dir + "/gone.txt").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_EQ(unlink((dir + "/gone.txt").c_str()), 0);
    int pipe_ends[2], pair[2];
    ASSERT_EQ(pipe2(pipe_ends, O_CLOEXEC), 0);
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    ASSERT_EQ(symlink("kept.txt", (dir + "/to_kept").c_str()), 0);
    ASSERT_EQ(symlink("new.txt", (dir + "/to_new").c_str()), 0);
    auto fd_path = [](const char *form, int fd) {
        char path[64];
        snprintf(path, sizeof path, form, fd);
        return std::string(path);
    };
    const struct Case {
        std::string path;
        FileIdentityKind kind;
        std::string next;   // what the link leads to; "" when it is refused
        int error;          // the refusal's errno, of the link and of a writing
    } cases[] = {
        {fd_path("/proc/self/fd/%d", kept), FILE_IDENTITY_FILE, real + "/kept.txt", 0},
        {fd_path("/dev/fd/%d", gone), FILE_IDENTITY_DELETED, "", EIDRM},
        {fd_path("/proc/self/fd/%d", gone), FILE_IDENTITY_DELETED, "", EIDRM},
        {fd_path("/dev/fd/%d", pair[0]), FILE_IDENTITY_SOCKET, "", ESOCKTNOSUPPORT},
        {fd_path("/proc/self/fd/%d", pipe_ends[1]), FILE_IDENTITY_FIFO, "", EINVAL},
        {dir + "/to_kept", FILE_IDENTITY_FILE, dir + "/kept.txt", 0},
        {dir + "/to_new", FILE_IDENTITY_FILE, dir + "/new.txt", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        int fd = -1;
        EXPECT_EQ(file_identity_kind(c.path.c_str(), &fd), c.kind);
        char next[PATH_MAX * 2] = "";
        errno = 0;
        EXPECT_EQ(file_identity_link_next(c.path.c_str(), next, sizeof next), c.next.empty() ? 0 : 1);
        if (!c.next.empty()) {
            EXPECT_EQ(std::string(next), c.next);
            continue;
        }
        // The socket's and the pipe's text is no path: EINVAL for the link.
        EXPECT_EQ(errno, c.kind == FILE_IDENTITY_SOCKET ? EINVAL : c.error);
        if (c.kind == FILE_IDENTITY_FIFO) continue;
        EXPECT_EQ(file_identity_unwritable(c.kind), c.error);
        errno = 0;
        EXPECT_EQ(save_atomic_checked(c.path.c_str(), "x", 1, nullptr, nullptr), 0);
        EXPECT_EQ(errno, c.error);
        SaveAtomicFile f;
        errno = 0;
        EXPECT_EQ(save_atomic_begin(&f, c.path.c_str(), SAVE_ATOMIC_SPECIAL), nullptr);
        EXPECT_EQ(errno, c.error);
    }
    EXPECT_STREQ(user_file_reason(EIDRM), "the file open at that descriptor was deleted");
    EXPECT_STREQ(user_file_reason(ESOCKTNOSUPPORT), "a socket; outputs are written to files, FIFOs and devices");
    // Nothing was made from a link's text, nothing written into the
    // deleted file.
    EXPECT_EQ(scratch_names(dir), (std::vector<std::string>{"kept.txt", "to_kept", "to_new"}));
    struct stat st;
    ASSERT_EQ(fstat(gone, &st), 0);
    EXPECT_EQ(st.st_size, 0);
    for (int fd : {kept, gone, pipe_ends[0], pipe_ends[1], pair[0], pair[1]}) close(fd);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}
