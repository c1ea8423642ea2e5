// Battery saves and save-state files: the default save path follows the
// data directory and stem rules, loading a battery save checks the exact
// region size before anything reaches the machine, and save-state files are
// written whole, long paths included, and read only when they are regular
// files.
#include "host/output_rule.h"
#include "host/saves.h"
#include "host/state_file.h"
#include "machine/rur.h"
#include "machine/hw.h"
#include "machine/run.h"
#include "machine/state/state.h"
#include "machine/state/state_hash.h"
#include "tests/machine_fixture.h"
#include "tests/scratch_files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// A NES 2.0 NROM image with 8 KiB of battery-backed PRG RAM.
std::vector<uint8_t> battery_cart()
{
    return fixture_image({.prg = 16384, .chr = 8192, .flags6 = 0x02, .ram10 = 0x70});
}

}   // namespace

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

// A path that does not resolve is never distinct; the start says why it
// does not, so the reason is in errno: a folder that is not there, links
// that never end, a path longer than a path may be.
TEST(SavePaths, APathThatDoesNotResolveTellsWhy)
{
    std::string dir = scratch_dir("unresolved");
    ASSERT_EQ(symlink("loop", (dir + "/loop").c_str()), 0);
    const struct Row {
        std::string path;
        int resolves, error;
    } rows[] = {
        {dir + "/x.sav", 1, 0},
        {dir + "/missing/x.sav", 0, ENOENT},
        {dir + "/loop", 0, ELOOP},
        {dir + "/" + std::string(PATH_MAX, 'd') + "/x.sav", 0, ENAMETOOLONG},
    };
    EXPECT_TRUE(save_path_resolves(nullptr));
    for (const Row &r : rows) {
        SCOPED_TRACE(r.path.substr(0, 200));
        errno = 0;
        EXPECT_EQ(save_path_resolves(r.path.c_str()), r.resolves);
        if (!r.resolves) { EXPECT_EQ(errno, r.error) << strerror(errno); }
    }
}

// Saves never write the image, by whatever name: a hard link of it is the
// image, and so is a link to a link of it; a link to a file not made yet
// is that file.
TEST(SavePaths, DistinctComparesTheFilesThemselves)
{
    std::string dir = scratch_dir("distinct_files");
    std::string rom = dir + "/game.nes";
    scratch_write(rom, "rom");
    ASSERT_EQ(link(rom.c_str(), (dir + "/hard.nes").c_str()), 0);
    ASSERT_EQ(symlink("hard.nes", (dir + "/soft.sav").c_str()), 0);
    ASSERT_EQ(symlink("new.sav", (dir + "/ahead.sav").c_str()), 0);
    EXPECT_FALSE(save_paths_distinct((dir + "/hard.nes").c_str(), rom.c_str()));
    EXPECT_FALSE(save_paths_distinct((dir + "/soft.sav").c_str(), rom.c_str()));
    EXPECT_FALSE(save_paths_distinct((dir + "/ahead.sav").c_str(), (dir + "/new.sav").c_str()));
    EXPECT_TRUE(save_paths_distinct((dir + "/ahead.sav").c_str(), rom.c_str()));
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
    // The accepted file reached the machine and comes back out unchanged,
    // written once the start-up has told where the program's files are (a
    // run of this test keeps none).
    remove(path.c_str());
    host_output_places_known(1);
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

    // After a refusal at the start the door writes nothing, whatever path
    // comes to it, until the places are forgotten with the run.
    scratch_write(path, "kept");
    host_output_run_refused();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(save_write(path.c_str(), 0, "--save-file"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "--save-file " + path + " is not written: the run was refused at its start\n");
    EXPECT_EQ(scratch_read(path), "kept");
    host_output_places_known(0);
    host_output_places_known(1);
    ASSERT_TRUE(save_write(path.c_str(), 0));
    EXPECT_EQ(scratch_read(path), std::string(8192, 'S'));
}

TEST(StateFile, SavedAndLoadedWhole)
{
    std::vector<uint8_t> img = fixture_image({.prg = 32768, .chr = 8192, .nes2 = false});
    ASSERT_EQ(rur_load_ines(img.data(), img.size()), 1);
    rur_power_on(0);
    rur_run_power_on();
    std::string dir = scratch_dir("state");
    host_output_places_known(1);   // as once the start-up has told the places
    std::string path = dir + "/slot.state";
    char error[128] = "";
    ASSERT_EQ(rur_state_save_file(path.c_str(), error, sizeof error), 1) << error;
    EXPECT_EQ(rur_state_load_file(path.c_str(), error, sizeof error), 1) << error;
    EXPECT_EQ(rur_state_load_file((path + ".none").c_str(), error, sizeof error), 0);
    EXPECT_STREQ(error, "no save state there");
    // A long path is written whole, not cut short.
    std::string long_dir = dir + "/" + std::string(200, 'd');
    for (int i = 0; i < 6; i++) long_dir += "/" + std::string(200, 'a' + i);
    std::error_code ec;
    ASSERT_TRUE(std::filesystem::create_directories(long_dir, ec)) << ec.message();
    std::string long_path = long_dir + "/slot.state";
    ASSERT_EQ(rur_state_save_file(long_path.c_str(), error, sizeof error), 1) << error;
    EXPECT_EQ(rur_state_load_file(long_path.c_str(), error, sizeof error), 1) << error;
    // An unwritable place leaves the old file as it was.
    std::string missing = dir + "/no/such/dir/slot.state";
    EXPECT_EQ(rur_state_save_file(missing.c_str(), error, sizeof error), 0);
    EXPECT_STREQ(error, "cannot write the save state file: No such file or directory");
    std::filesystem::remove_all(dir, ec);
}

// A file that begins as a state of this game but is longer than any state
// of it can be, by a byte, is refused on its size after its header, the
// rest unread, and the machine stays as it was; a file of exactly that
// length is read whole (and refused by the loader for what follows the
// state's end), and a real state still loads.
TEST(StateFile, LongerThanAnyStateIsRefusedUnread)
{
    std::vector<uint8_t> img = fixture_image({.prg = 32768, .chr = 8192, .nes2 = false});
    ASSERT_EQ(rur_load_ines(img.data(), img.size()), 1);
    rur_power_on(0);
    rur_run_power_on();
    rur_run_frame();
    std::string dir = scratch_dir("state_size");
    host_output_places_known(1);   // as once the start-up has told the places
    std::string path = dir + "/real.state", junk = dir + "/junk.state", full = dir + "/full.state";
    char error[200] = "";
    ASSERT_EQ(rur_state_save_file(path.c_str(), error, sizeof error), 1) << error;
    const uint64_t saved_cycles = hw.cycles;
    std::string real = scratch_read(path);
    const uint64_t most = rur_state_size_max();
    ASSERT_GE(most, real.size());
    scratch_write(junk, real.substr(0, 32) + std::string(most + 1 - 32, 'j'));
    scratch_write(full, real + std::string(most - real.size(), 'j'));
    rur_run_frame();
    const uint64_t hw_hash = rur_hw_state_hash(), mem_hash = rur_mem_state_hash();

    uint8_t *data = nullptr;
    size_t size = 0;
    uint64_t read = 0;
    EXPECT_EQ(rur_state_read_file_counted(junk.c_str(), &data, &size, &read, error, sizeof error), 0);
    EXPECT_EQ(read, 32u);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(std::string(error), "longer than any save state of this game can be (" + std::to_string(most + 1) +
                                      " bytes, at most " + std::to_string(most) + ")");
    EXPECT_EQ(rur_state_load_file(junk.c_str(), error, sizeof error), 0);
    EXPECT_EQ(rur_hw_state_hash(), hw_hash);
    EXPECT_EQ(rur_mem_state_hash(), mem_hash);

    ASSERT_EQ(rur_state_read_file_counted(full.c_str(), &data, &size, &read, error, sizeof error), 1) << error;
    EXPECT_EQ(read, most);
    EXPECT_EQ(size, most);
    std::free(data);
    EXPECT_EQ(rur_state_load_file(full.c_str(), error, sizeof error), 0);
    EXPECT_STREQ(error, "trailing bytes after the save state");
    EXPECT_EQ(rur_hw_state_hash(), hw_hash);

    EXPECT_EQ(rur_state_load_file(path.c_str(), error, sizeof error), 1) << error;
    EXPECT_EQ(hw.cycles, saved_cycles);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

// Only regular files are read as save states: a FIFO, a folder and an
// endless device are refused at once (the alarm ends a hang).
TEST(StateFile, OnlyRegularFilesAreRead)
{
    std::string dir = scratch_dir("state_kinds");
    const std::string fifo = dir + "/fifo", loop = dir + "/loop";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(symlink("loop", loop.c_str()), 0);   // there, but it cannot be opened
    const std::string loop_message = "cannot read " + loop + ": Too many levels of symbolic links";
    struct Case {
        std::string path;
        const char *message;
    } cases[] = {
        {fifo, "not a regular file"},           {dir, "not a regular file"},  {"/dev/zero", "not a regular file"},
        {dir + "/none", "no save state there"}, {loop, loop_message.c_str()},
    };
    alarm(20);
    for (const Case &c : cases) {
        char error[128] = "";
        EXPECT_EQ(rur_state_load_file(c.path.c_str(), error, sizeof error), 0) << c.path;
        EXPECT_STREQ(error, c.message) << c.path;
    }
    alarm(0);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}
