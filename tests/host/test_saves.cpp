// Battery saves: save_atomic never leaves a broken file in place of the old
// one, the default save path follows the data directory and stem rules, and
// loading checks the exact region size before anything reaches the machine.
// User files: read only as regular files within a cap (a FIFO or a device
// never holds anything up), written atomically but never over a read-only
// file, with the temporaries of killed runs removed; outputs open a FIFO
// only when it has a reader. The lines read from them are trimmed by each
// reader's own set of white-space bytes.
#include "host/saves.h"
#include "machine/rur.h"
#include "base/text.h"
#include "base/user_file.h"
#include "tests/machine_fixture.h"
#include "tests/scratch_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <signal.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// A fresh folder: one left by an earlier run under the same process id is
// emptied first, so entry counts see only this run's files.
std::string scratch_dir(const char *name)
{
    std::string dir = testing::TempDir() + "saves_" + name + "_" + std::to_string(getpid());
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    mkdir(dir.c_str(), 0755);
    return dir;
}

int count_entries(const std::string &dir)
{
    int n = 0;
    DIR *d = opendir(dir.c_str());
    while (dirent *e = readdir(d))
        if (e->d_name[0] != '.') n++;
    closedir(d);
    return n;
}

// A NES 2.0 NROM image with 8 KiB of battery-backed PRG RAM.
std::vector<uint8_t> battery_cart()
{
    return fixture_image({.prg = 16384, .chr = 8192, .flags6 = 0x02, .ram10 = 0x70});
}

}   // namespace

TEST(SaveAtomic, ReplacesAndKeepsOldFileOnFailure)
{
    std::string dir = scratch_dir("atomic");
    std::string path = dir + "/game.sav";
    ASSERT_TRUE(save_atomic(path.c_str(), "first", 5));
    EXPECT_EQ(scratch_read(path, "<missing>"), "first");
    ASSERT_TRUE(save_atomic(path.c_str(), "second!", 7));
    EXPECT_EQ(scratch_read(path, "<missing>"), "second!");
    EXPECT_EQ(count_entries(dir), 1);   // no temporary left behind

    // A target that is a directory cannot be renamed over: the temporary goes.
    std::string sub = dir + "/adir";
    mkdir(sub.c_str(), 0755);
    EXPECT_FALSE(save_atomic(sub.c_str(), "x", 1));
    EXPECT_EQ(count_entries(dir), 2);

    // A missing directory fails without creating anything.
    EXPECT_FALSE(save_atomic((dir + "/missing/game.sav").c_str(), "x", 1));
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
        const char *written;   // path handed to save_atomic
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
        EXPECT_EQ(save_atomic(path.c_str(), c.written, strlen(c.written)) == 1, c.ok);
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
    ASSERT_TRUE(save_atomic(path.c_str(), "fresh", 5));
    EXPECT_EQ(scratch_read(path, "<missing>"), "fresh");
    EXPECT_EQ(scratch_read(leftover, "<missing>"), "stale");
}

TEST(UserFile, ReadsRegularFilesWithinTheirCapAndSaysWhyNot)
{
    std::string dir = scratch_dir("user_read");
    scratch_write(dir + "/small.ini", "abcd");
    scratch_write(dir + "/big.ini", "abcde");
    ASSERT_EQ(mkfifo((dir + "/fifo.ini").c_str(), 0600), 0);
    ASSERT_EQ(symlink("/dev/zero", (dir + "/zero.ini").c_str()), 0);
    mkdir((dir + "/folder.ini").c_str(), 0755);
    struct Case {
        const char *name;
        int ok;
        const char *reason;   // after "cannot read PATH: "
    } cases[] = {
        {"small.ini", 1, nullptr},
        {"big.ini", 0, "too large"},
        {"fifo.ini", 0, "not a regular file"},
        {"zero.ini", 0, "not a regular file"},
        {"folder.ini", 0, "not a regular file"},
        {"missing.ini", 0, "No such file or directory"},
    };
    alarm(30);   // a FIFO that blocks ends the test instead of hanging it
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir + "/" + c.name;
        char *data = nullptr;
        size_t size = 0;
        char error[512] = "";
        ASSERT_EQ(user_file_read(path.c_str(), 4, &data, &size, error, sizeof error), c.ok);
        if (c.ok) {
            EXPECT_EQ(std::string(data, size), "abcd");
            EXPECT_EQ(data[size], 0);
            free(data);
            continue;
        }
        EXPECT_EQ(data, nullptr);
        EXPECT_EQ(std::string(error), "cannot read " + path + ": " + c.reason);
        FILE *f = user_file_open(path.c_str(), 4, error, sizeof error);
        EXPECT_EQ(f, nullptr);
        if (f) fclose(f);
        EXPECT_EQ(std::string(error), "cannot read " + path + ": " + c.reason);
    }
    alarm(0);
}

TEST(UserFile, WritesKeepReadOnlyFilesAndRemoveStaleTemporaries)
{
    std::string dir = scratch_dir("user_write");
    std::string path = dir + "/config.ini";
    char error[512] = "";
    ASSERT_EQ(user_file_write(path.c_str(), "one", 3, error, sizeof error), 1) << error;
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
    ASSERT_EQ(user_file_write(path.c_str(), "two", 3, error, sizeof error), 1) << error;
    EXPECT_EQ(scratch_read(path), "two");
    EXPECT_EQ(access(stale.c_str(), F_OK), -1);
    for (const std::string &p : {live, own, other}) EXPECT_EQ(scratch_read(p), "left") << p;

    // A read-only file is the user's word: kept, with the reason.
    chmod(path.c_str(), 0444);
    EXPECT_EQ(user_file_read_only(path.c_str()), 1);
    EXPECT_EQ(user_file_write(path.c_str(), "three", 5, error, sizeof error), 0);
    EXPECT_EQ(std::string(error), "cannot write " + path + ": the file is read-only");
    EXPECT_EQ(scratch_read(path), "two");
    chmod(path.c_str(), 0644);
    EXPECT_EQ(user_file_read_only(path.c_str()), 0);
}

TEST(UserFile, OutputsOpenAFifoOnlyWithAReader)
{
    std::string dir = scratch_dir("user_output");
    std::string fifo = dir + "/out.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    char error[512] = "";
    alarm(30);
    EXPECT_EQ(user_file_open_output(fifo.c_str(), "w", error, sizeof error), nullptr);
    EXPECT_EQ(std::string(error), "cannot write " + fifo + ": no reader on the FIFO");
    EXPECT_EQ(user_file_open_output(dir.c_str(), "w", error, sizeof error), nullptr);
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    FILE *f = user_file_open_output(fifo.c_str(), "w", error, sizeof error);
    ASSERT_NE(f, nullptr) << error;
    fputs("hash", f);
    fclose(f);
    char got[8] = {};
    EXPECT_EQ(read(reader, got, sizeof got - 1), 4);
    EXPECT_STREQ(got, "hash");
    close(reader);
    alarm(0);
    // A regular output is created, then truncated or appended to by mode.
    std::string plain = dir + "/log.txt";
    for (const char *mode : {"w", "a", "w"}) {
        f = user_file_open_output(plain.c_str(), mode, error, sizeof error);
        ASSERT_NE(f, nullptr) << error;
        fputs(mode, f);
        fclose(f);
    }
    EXPECT_EQ(scratch_read(plain), "w");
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

TEST(SavePaths, DefaultPathFollowsDataDirAndStem)
{
    std::string dir = scratch_dir("data");
    setenv("NESOSTREL_DATA_DIR", dir.c_str(), 1);
    unsetenv("NESOSTREL_SAVE_NAME");
    const struct {
        const char *image;
        const char *ext;
        const char *file;
    } cases[] = {
        {"/roms/Velmorra (E).nes", "sav", "/saves/Velmorra (E).sav"},
        {"roms.d/game", "sav", "/saves/game.sav"},
        {"C:\\roms\\disk.fds", "fdssave", "/saves/disk.fdssave"},
        {"a.b.c.nes", "sav", "/saves/a.b.c.sav"},
    };
    char out[1024];
    for (auto &c : cases) {
        ASSERT_TRUE(default_save_path(c.image, c.ext, out)) << c.image;
        EXPECT_EQ(std::string(out), dir + c.file) << c.image;
    }
    struct stat st;
    EXPECT_EQ(stat((dir + "/saves").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));

    setenv("NESOSTREL_SAVE_NAME", "slot", 1);
    ASSERT_TRUE(default_save_path("/roms/game.nes", "sav", out));
    EXPECT_EQ(std::string(out), dir + "/saves/slot.sav");
    unsetenv("NESOSTREL_SAVE_NAME");

    std::string blocked = dir + "/file";
    scratch_write(blocked, "");
    setenv("NESOSTREL_DATA_DIR", blocked.c_str(), 1);   // saves dir cannot be made
    EXPECT_FALSE(default_save_path("/roms/game.nes", "sav", out));
    unsetenv("NESOSTREL_DATA_DIR");
}

TEST(SavePaths, DistinctResolvesBothSides)
{
    std::string dir = scratch_dir("distinct");
    std::string rom = dir + "/game.nes";
    scratch_write(rom, "rom");
    EXPECT_TRUE(save_paths_distinct(nullptr, rom.c_str()));
    EXPECT_TRUE(save_paths_distinct((dir + "/game.sav").c_str(), rom.c_str()));
    EXPECT_FALSE(save_paths_distinct((dir + "/./game.nes").c_str(), rom.c_str()));
    EXPECT_FALSE(save_paths_distinct((dir + "/missing/x.sav").c_str(), rom.c_str()));
}

TEST(BatterySave, LoadChecksSizeAndWriteRoundTrips)
{
    std::vector<uint8_t> img = battery_cart();
    ASSERT_TRUE(rur_load_ines(img.data(), img.size()));
    uint64_t size = rur_nvram_size(0);
    ASSERT_EQ(size, 8192u);
    std::string dir = scratch_dir("battery");
    std::string path = dir + "/game.sav";

    EXPECT_TRUE(save_load(nullptr, 0));
    EXPECT_TRUE(save_load(path.c_str(), 0));   // missing: fine, nothing loaded

    const struct {
        size_t bytes;
        bool ok;
    } sizes[] = {{8191, false}, {8193, false}, {0, false}, {8192, true}};
    for (auto &c : sizes) {
        scratch_write(path, std::string(c.bytes, 'S'));
        testing::internal::CaptureStderr();
        bool ok = save_load(path.c_str(), 0);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(ok, c.ok) << c.bytes;
        EXPECT_EQ(err, c.ok ? "" : "invalid save " + path + ": expected exactly 8192 bytes\n") << c.bytes;
    }
    // The accepted file reached the machine and comes back out unchanged.
    remove(path.c_str());
    ASSERT_TRUE(save_write(path.c_str(), 0));
    EXPECT_EQ(scratch_read(path, "<missing>"), std::string(8192, 'S'));

    testing::internal::CaptureStderr();
    EXPECT_FALSE(save_load(path.c_str(), 1));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "save region 1 has no nonvolatile storage\n");

    testing::internal::CaptureStderr();   // a folder is named as such, not as a wrong size
    EXPECT_FALSE(save_load(dir.c_str(), 0));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "cannot read save " + dir + ": not a regular file\n");

    // "previous file retained" only when there was a previous file.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(save_write((dir + "/missing/game.sav").c_str(), 0));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "cannot write save " + dir + "/missing/game.sav: No such file or directory\n");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(save_write(dir.c_str(), 0));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "cannot write save " + dir + ": Is a directory\n");
}

// Kills in the middle of saves: a writer that replaces one file over and
// over is killed at a random moment, 300 times. The file is each time
// whole, the old contents or the new (never a part, never gone once it
// was there), and the temporaries the killed writers left are gone after
// the next save.
TEST(SaveAtomic, KillsInTheMiddleOfWritesLeaveOldOrNewWhole)
{
    std::string dir = scratch_dir("kills");
    std::string path = dir + "/state";
    const std::string a(300 * 1024, 'a'), b(200 * 1024, 'b');
    unsigned seed = 12345;
    int whole_a = 0, whole_b = 0;
    for (int kill_no = 0; kill_no < 300; kill_no++) {
        pid_t writer = fork();
        ASSERT_GE(writer, 0);
        if (writer == 0) {
            char error[256];
            for (int k = 0;; k++) {
                const std::string &s = k % 2 ? b : a;
                if (!user_file_write(path.c_str(), s.data(), s.size(), error, sizeof error)) _exit(3);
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
    ASSERT_EQ(user_file_write(path.c_str(), "done", 4, error, sizeof error), 1) << error;
    EXPECT_EQ(count_entries(dir), 1);   // the file alone: no temporary left
}
