// Where a headless run may write, through the real programs (the port and
// the interpreter): every output option over each place the program keeps
// and each file the run reads is refused with its one line and exit code 2,
// the file kept byte for byte, while new files in the working folder, and
// through links to files not made yet, are written. A link turned to an
// input while the run waits on its --input FIFO, or while its frames run,
// leads no output over that input.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/hash.h"
#include "host/cmdline.h"
#include "tests/scratch_disks.h"
#include "tests/scratch_files.h"
#include "tests/testroms.h"

namespace fs = std::filesystem;

namespace {

// A program and the image it runs: the port its own cartridge, the
// interpreter the same with a battery (its --save-file is an output too).
struct Program {
    const char *name;
    bool battery;
    std::string path() const { return std::string(NES_BIN_DIR) + "/" + name; }
};
const Program PROGRAMS[] = {{"nesostrel", false}, {"nesostrel-interp", true}};

// Every output option: how it is given for a file X, and the name it is
// said by.
struct Option {
    const char *form;   // printf form with one %s
    const char *said;
    bool battery;   // only for a cartridge with a battery
};
const Option OPTIONS[] = {
    {"--screenshot %s", "--screenshot", false},
    {"--present-out %s", "--present-out", false},
    {"--ring-out %s", "--ring-out", false},
    {"--save-state 0:%s", "--save-state", false},
    {"--hash-out %s", "--hash-out", false},
    {"--wav-out %s", "--wav-out", false},
    {"--state-frame 0 --state-out %s", "--state-out", false},
    {"--mem-frame 0 --mem-out %s", "--mem-out", false},
    {"--trace-frame 0 --trace-out %s", "--trace-out", false},
    {"--frame-log %s", "--frame-log", false},
    {"--miss-log %s", "--miss-log", false},
    {"--capture-log %s", "--capture-log", false},
    {"--ram-view-list %s", "--ram-view-list", false},
    {"--save-file %s", "--save-file", true},
};

std::string form(const char *f, const std::string &path)
{
    char text[600];
    snprintf(text, sizeof text, f, path.c_str());
    return text;
}

// The inputs every run reads, the run's places and the files it keeps.
const char *const INPUTS = "--mods-root M --load-state loaded.st --cheats codes.txt --input script.txt";

std::string manifest(const std::string &id, const std::string &crc, const std::string &body)
{
    return "format_version = 1\nid = \"" + id + "\"\nversion = \"1\"\nname = \"" + id +
           "\"\n[[target]]\ngame_id = \"velmorra\"\nrom_crc32 = \"" + crc + "\"\n" + body;
}

// The shell call of p on image in dir, its environment set (env: more
// NAME=VALUE words), the arguments to follow.
std::string call(const Program &p, const std::string &dir, const std::string &image = "game.nes",
                 const std::string &env = "")
{
    return "env -u NESOSTREL_STATE_DIR -u NESOSTREL_BUNDLED_MODS -u NESOSTREL_SAVE_NAME NESOSTREL_DATA_DIR='" + dir +
           "/data' NESOSTREL_ALLOW_PRG_MISMATCH=1 " + env + (env.empty() ? "" : " ") + "timeout -s KILL 120 '" +
           p.path() + "' " + image;
}

// The shell command of a run of p in dir, its standard streams to files
// named after tag.
std::string command(const Program &p, const std::string &dir, const std::string &args, const std::string &tag)
{
    return "cd '" + dir + "' && " + call(p, dir) + " " + args + " >'out-" + tag + ".txt' 2>'err-" + tag + ".txt'";
}

// A folder holding a program's image, its inputs, a mod catalogue with an
// HD pack (M), a data folder (config.ini, keybinds.ini, a slot in its
// saves, a package of its own catalogue), the links the rows go through,
// and a save state the program wrote, with the catalogue as the program
// keeps it; "" when the program could not write them.
std::string prepare(const Program &p)
{
    std::string dir = scratch_dir(std::string("places_") + p.name);
    std::string image = scratch_read(std::string(NES_BIN_DIR) + "/../generated/fixture.nes");
    EXPECT_GT(image.size(), 16u);
    if (p.battery) image[6] |= 2;
    scratch_write(dir + "/game.nes", image);
    char crc[9];
    snprintf(crc, sizeof crc, "%08x", ostrelui_crc32_compute(image.data() + 16, image.size() - 16));
    const std::string pack = "M/packages/hd/1/pack";
    fs::create_directories(dir + "/" + pack);
    for (const char *name : {"hires.txt", "tiles.png", "bg.png"})
        fs::copy_file(tests_source_path("fixture/hdpack/") + name, dir + "/" + pack + "/" + name);
    scratch_write(dir + "/M/packages/hd/1/manifest.toml",
                  manifest("hd", crc,
                           "[[feature]]\nid = \"pack\"\nname = \"Pack\"\n[[hd_pack]]\nfeature = \"pack\"\n"
                           "directory = \"pack\"\n"));
    scratch_write(dir + "/M/state.toml", "format_version = 1\n\n[[package]]\nid = \"hd\"\nversion = \"1\"\n\n"
                                         "[[feature]]\npackage_id = \"hd\"\nid = \"pack\"\nenabled = true\n");
    fs::create_directories(dir + "/data/saves");
    fs::create_directories(dir + "/data/mods/packages/x/1");
    scratch_write(dir + "/data/config.ini", "[Display]\nVSync = 0\n");
    scratch_write(dir + "/data/keybinds.ini", "[Keys]\n");
    scratch_write(dir + "/data/saves/game.slot01.cycstate", "another run's slot\n");
    scratch_write(dir + "/data/mods/packages/x/1/manifest.toml", manifest("x", crc, ""));
    scratch_write(dir + "/script.txt", "0 A\n1 -\n");
    scratch_write(dir + "/codes.txt", "");
    mkdir((dir + "/sub").c_str(), 0755);
    mkdir((dir + "/made").c_str(), 0755);
    EXPECT_EQ(symlink("game.nes", (dir + "/img.lnk").c_str()), 0);
    EXPECT_EQ(symlink("script.txt", (dir + "/script.lnk").c_str()), 0);
    EXPECT_EQ(symlink("M", (dir + "/mlink").c_str()), 0);
    // A chain of 39 links to the image.
    for (int k = 0; k < 39; k++) {
        std::string to = k == 38 ? "game.nes" : "chain" + std::to_string(k + 1);
        EXPECT_EQ(symlink(to.c_str(), (dir + "/chain" + std::to_string(k)).c_str()), 0);
    }
    std::string setup = command(p, dir, "--frames 1 --no-save --mods-root M --save-state 0:loaded.st", "setup");
    EXPECT_EQ(system(setup.c_str()), 0) << scratch_read(dir + "/err-setup.txt");
    return access((dir + "/loaded.st").c_str(), F_OK) == 0 ? dir : "";
}

struct Outcome {
    int code;
    std::string err;
};

// Runs the commands, four at a time; their exit codes and standard errors.
std::vector<Outcome> run_all(const std::string &dir, const std::vector<std::string> &commands)
{
    std::vector<Outcome> outcomes(commands.size(), {-1, ""});
    std::vector<std::pair<pid_t, size_t>> running;
    auto reap = [&] {
        int status = 0;
        pid_t done = wait(&status);
        for (size_t k = 0; k < running.size(); k++)
            if (running[k].first == done) {
                outcomes[running[k].second].code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                running.erase(running.begin() + (long)k);
                break;
            }
    };
    for (size_t k = 0; k < commands.size(); k++) {
        if (running.size() == 4) reap();
        pid_t child = fork();
        if (child == 0) {
            execl("/bin/sh", "sh", "-c", commands[k].c_str(), (char *)nullptr);
            _exit(127);
        }
        running.push_back({child, k});
    }
    while (!running.empty()) reap();
    for (size_t k = 0; k < commands.size(); k++)
        outcomes[k].err = scratch_read(dir + "/err-" + std::to_string(k) + ".txt");
    return outcomes;
}

// The files a run keeps, with their bytes now.
std::vector<std::pair<std::string, std::string>> kept_files(const std::string &dir)
{
    std::vector<std::pair<std::string, std::string>> files;
    for (const char *name :
         {"game.nes", "loaded.st", "codes.txt", "script.txt", "M/state.toml", "M/packages/hd/1/manifest.toml",
          "M/packages/hd/1/pack/hires.txt", "M/packages/hd/1/pack/tiles.png", "data/config.ini", "data/keybinds.ini",
          "data/saves/game.slot01.cycstate", "data/mods/packages/x/1/manifest.toml"})
        files.push_back({name, scratch_read(dir + "/" + name, "<missing>")});
    return files;
}

}   // namespace

// One table: each output option (the battery save where the cartridge has
// one) over each place and file the run reads, by whatever path reaches it,
// on both programs.
TEST(OutputPlaces, EveryOutputOfAHeadlessRunAsksTheRule)
{
    for (const Program &p : PROGRAMS) {
        SCOPED_TRACE(p.name);
        if (access(p.path().c_str(), X_OK) != 0) GTEST_SKIP() << p.name << " is not built";
        std::string dir = prepare(p);
        ASSERT_FALSE(dir.empty());
        const auto before = kept_files(dir);
        const std::string settings = "is the same file as the settings file " + dir + "/data/config.ini";
        const std::string catalogue = "lies in the mod catalogue";
        const struct Row {
            std::string path, said;
        } rows[] = {
            {"game.nes", "is the same file as the image game.nes"},
            {"img.lnk", "is the same file as the image game.nes"},
            {"chain0", "is the same file as the image game.nes"},
            {"loaded.st", "is the same file as --load-state loaded.st"},
            {"./codes.txt", "is the same file as --cheats codes.txt"},
            {"script.lnk", "is the same file as --input script.txt"},
            {"M/packages/hd/1/manifest.toml", catalogue},
            {"M//state.toml", catalogue},
            {"mlink/packages/hd/1/pack/hires.txt", catalogue},
            {"sub/../M/packages/hd/1/pack/tiles.png", catalogue},
            {"data/config.ini", settings},
            {"data/saves/../keybinds.ini", "is the same file as the settings file keybinds.ini"},
            {"data/saves/game.slot01.cycstate", "lies in the save-state folder"},
            {dir + "/data/mods/packages/x/1/manifest.toml", "lies in the data folder's mod catalogue"},
        };
        // Each option over two rows, each row under two options (the rule
        // is one for all, and a run costs a program's start); the battery
        // save, which the start-up asks apart, over every row.
        std::vector<std::string> commands, wanted;
        const size_t count = sizeof rows / sizeof rows[0];
        size_t index = 0;
        for (const Option &o : OPTIONS) {
            if (o.battery && !p.battery) continue;
            for (size_t j = 0; j < count; j++) {
                if (!o.battery && j != (2 * index) % count && j != (2 * index + 1) % count) continue;
                const Row &r = rows[j];
                bool state = !strcmp(o.said, "--save-state"), save = !strcmp(o.said, "--save-file");
                // A state may be saved over the state the run loaded; a
                // battery save lies in the saves folder and is said apart
                // from the image.
                if ((state && r.path == "loaded.st") || (save && r.path == "data/saves/game.slot01.cycstate")) continue;
                std::string image = r.said.find("the image") != std::string::npos ? r.said : "";
                commands.push_back(
                    command(p, dir, std::string(INPUTS) + (save ? "" : " --no-save") + " " + form(o.form, r.path),
                            std::to_string(commands.size())));
                wanted.push_back(save && !image.empty() ? "save files must be different from the ROM image\n"
                                                        : std::string(o.said) + " " + r.path + " " + r.said +
                                                              (r.said.rfind("lies", 0) == 0
                                                                   ? "; commands never write the program's own files\n"
                                                                   : "; an output never replaces an input\n"));
            }
            index++;
        }
        std::vector<Outcome> outcomes = run_all(dir, commands);
        for (size_t k = 0; k < commands.size(); k++) {
            EXPECT_EQ(outcomes[k].code, 2) << commands[k];
            EXPECT_EQ(outcomes[k].err, wanted[k]) << commands[k];
        }
        EXPECT_TRUE(kept_files(dir) == before) << "a refused run changed a file";

        // New files in the working folder are written, and so are the files
        // that links to files not made yet name; the links stay links.
        std::string args = std::string("--frames 2 --mods-root M --cheats codes.txt --input script.txt") +
                           (p.battery ? "" : " --no-save");
        std::vector<std::string> made;
        for (const Option &o : OPTIONS) {
            if (o.battery && !p.battery) continue;
            std::string name = std::string("new") + o.said;
            bool linked = made.size() % 2;
            if (linked) { ASSERT_EQ(symlink(("made/" + name).c_str(), (dir + "/" + name).c_str()), 0); }
            args += " " + form(o.form, name);
            made.push_back(linked ? "made/" + name : name);
        }
        // A second run replaces them, and merges the logs it reads back.
        for (int round = 0; round < 2; round++) {
            std::vector<Outcome> written = run_all(dir, {command(p, dir, args, "0")});
            EXPECT_EQ(written[0].code, 0) << "round " << round << ": " << written[0].err;
        }
        for (const std::string &m : made) {
            struct stat st;
            EXPECT_TRUE(stat((dir + "/" + m).c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) << m;
        }
        EXPECT_TRUE(kept_files(dir) == before) << "a run that wrote its outputs changed a file it read";

        // The program's own standard output, a file here, is the command
        // line's to name: the hash lines land in it, after the lines the
        // run printed before them.
        std::vector<Outcome> streamed =
            run_all(dir, {command(p, dir, "--frames 2 --no-save --hash-out /dev/stdout", "0")});
        EXPECT_EQ(streamed[0].code, 0) << streamed[0].err;
        EXPECT_NE(scratch_read(dir + "/out-0.txt").find("\n0 trace="), std::string::npos)
            << scratch_read(dir + "/out-0.txt");
    }
}

// An output's link turned to an input while the run waits for its --input
// FIFO: the image, the loaded state, a manifest of the catalogue; the run
// says so and stops, each input and the file first named kept. Then while
// the frames run (paced to real time, long after the links are turned):
// the outputs written at the end follow their links then and are refused
// where they land, each said, the run ending with exit code 2; the exit
// dump's among them, turned to the program's own input that the shell
// opened on a slot, asked by what its descriptor holds before a byte.
TEST(OutputPlaces, ALinkTurnedWhileTheRunGoesOnLeadsNoOutputOverAnInput)
{
    for (const Program &p : PROGRAMS) {
        SCOPED_TRACE(p.name);
        if (access(p.path().c_str(), X_OK) != 0) GTEST_SKIP() << p.name << " is not built";
        std::string dir = prepare(p);
        ASSERT_FALSE(dir.empty());
        ASSERT_EQ(mkfifo((dir + "/in.fifo").c_str(), 0600), 0);
        const auto before = kept_files(dir);
        const std::string never = "; an output never replaces an input\n";
        const std::pair<std::string, std::string> targets[] = {
            {"game.nes", "is the same file as the image game.nes" + never},
            {"loaded.st", "is the same file as --load-state loaded.st" + never},
            {"M/packages/hd/1/manifest.toml", "is the same file as a mod manifest the run read" + never},
        };
        for (const auto &t : targets) {
            SCOPED_TRACE(t.first);
            scratch_write(dir + "/mine.png", "mine\n");
            unlink((dir + "/out.png").c_str());
            ASSERT_EQ(symlink("mine.png", (dir + "/out.png").c_str()), 0);
            std::string run = command(p, dir,
                                      "--frames 4 --no-save --mods-root M --load-state loaded.st --input in.fifo "
                                      "--screenshot out.png",
                                      "fifo");
            pid_t child = fork();
            if (child == 0) {
                execl("/bin/sh", "sh", "-c", run.c_str(), (char *)nullptr);
                _exit(127);
            }
            // Once the run reads the FIFO (past its first checks), the link
            // is turned, then the script written.
            int fd = -1, status = 0;
            while ((fd = open((dir + "/in.fifo").c_str(), O_WRONLY | O_NONBLOCK)) < 0 &&
                   waitpid(child, &status, WNOHANG) == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            ASSERT_GE(fd, 0) << scratch_read(dir + "/err-fifo.txt");
            unlink((dir + "/out.png").c_str());
            ASSERT_EQ(symlink(t.first.c_str(), (dir + "/out.png").c_str()), 0);
            ASSERT_EQ(write(fd, "0 A\n", 4), 4);
            close(fd);
            ASSERT_EQ(waitpid(child, &status, 0), child);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
            EXPECT_EQ(scratch_read(dir + "/err-fifo.txt"), "--screenshot out.png " + t.second);
            EXPECT_TRUE(kept_files(dir) == before) << "an input was replaced";
            EXPECT_EQ(scratch_read(dir + "/mine.png"), "mine\n");
        }

        // While the frames run: each late output named through a link of
        // its own (an option, or the variable of the exit dump), turned
        // once the run has begun its hash lines.
        const std::pair<std::string, std::string> late[] = {
            {"--screenshot", "game.nes"},
            {"--ring-out", "loaded.st"},
            {"--present-out", "M/state.toml"},
            {"--ram-view-list", "script.txt"},
            {"--miss-log", "data/config.ini"},
            {"--capture-log", "codes.txt"},
            {"NESOSTREL_RUR_RING_DUMP", "/dev/stdin"},
        };
        std::string args = "--frames 240 --realtime --no-save --mods-root M --load-state loaded.st --input script.txt "
                           "--cheats codes.txt "
                           "--hash-out hashes.txt";
        std::string env;
        for (size_t k = 0; k < sizeof late / sizeof late[0]; k++) {
            std::string link = "late" + std::to_string(k);
            scratch_write(dir + "/mine" + std::to_string(k), "mine\n");
            ASSERT_EQ(symlink(("mine" + std::to_string(k)).c_str(), (dir + "/" + link).c_str()), 0);
            if (late[k].first.rfind("--", 0) == 0) args += " " + late[k].first + " " + link;
            else env += late[k].first + "=" + link;
        }
        std::string run = "cd '" + dir + "' && " + call(p, dir, "game.nes", env) + " " + args +
                          " >out-late.txt 2>err-late.txt 0<>data/saves/game.slot01.cycstate";
        pid_t child = fork();
        if (child == 0) {
            execl("/bin/sh", "sh", "-c", run.c_str(), (char *)nullptr);
            _exit(127);
        }
        // The hash lines' temporary is made first of the outputs, before the
        // others are opened or probed; bytes in it are frames run, which
        // come once every output was prepared.
        bool begun = false;
        for (int tries = 0; tries < 60000 && !begun; tries++) {
            for (const std::string &name : scratch_names(dir))
                begun |= name.rfind("hashes.txt.tmp-", 0) == 0 && !scratch_read(dir + "/" + name).empty();
            if (!begun) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_TRUE(begun);
        for (size_t k = 0; k < sizeof late / sizeof late[0]; k++) {
            std::string link = dir + "/late" + std::to_string(k);
            unlink(link.c_str());
            ASSERT_EQ(symlink(late[k].second.c_str(), link.c_str()), 0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
        std::string err = scratch_read(dir + "/err-late.txt");
        for (size_t k = 0; k < sizeof late / sizeof late[0]; k++)
            EXPECT_NE(err.find(" late" + std::to_string(k) + " "), std::string::npos) << err;
        EXPECT_TRUE(kept_files(dir) == before) << "an input was replaced";
        for (size_t k = 0; k < sizeof late / sizeof late[0]; k++)
            EXPECT_EQ(scratch_read(dir + "/mine" + std::to_string(k)), "mine\n");
    }
}

// This table of output options is the option table's: each output row
// there (its kind in the row) is here, and each option here is an output
// row there (the saves, which the start-up asks, and the disk's export
// aside). Then, through both programs, each output named with another in
// one file is refused: the two-outputs check sees every output row.
TEST(OutputPlaces, TheOptionTableSaysEveryOutputAndItsKind)
{
    // Outputs asked elsewhere: a disk image's alone (the disk tests), a
    // Datach cartridge's save (the start-up's, beside --save-file) and the
    // window's settings file (the window tests).
    const char *const disk_only[] = {"--fds-export-ips", "--datach-save-file", "--config"};
    std::vector<std::string> rows;
    for (int n = 0; host_cmdline_output_option(n); n++) rows.push_back(host_cmdline_output_option(n));
    for (const std::string &row : rows) {
        bool here = std::find(std::begin(disk_only), std::end(disk_only), row) != std::end(disk_only);
        for (const Option &o : OPTIONS) here |= row == o.said;
        EXPECT_TRUE(here) << row << " writes an output and is not in this test's table";
    }
    // The rows that write are those that say their kind (the build holds
    // them to it).
    for (const Option &o : OPTIONS)
        EXPECT_NE(std::find(rows.begin(), rows.end(), o.said), rows.end())
            << o.said << " says no output kind in the option table";
    for (const Program &p : PROGRAMS) {
        SCOPED_TRACE(p.name);
        if (access(p.path().c_str(), X_OK) != 0) GTEST_SKIP() << p.name << " is not built";
        std::string dir = prepare(p);
        ASSERT_FALSE(dir.empty());
        std::vector<std::string> commands;
        for (const Option &o : OPTIONS) {
            if (o.battery) continue;
            const char *other = strcmp(o.said, "--hash-out") ? "--hash-out" : "--ring-out";
            commands.push_back(command(p, dir,
                                       "--frames 1 --no-save " + form(o.form, "both.out") + " " + other + " both.out",
                                       std::to_string(commands.size())));
        }
        std::vector<Outcome> outcomes = run_all(dir, commands);
        for (size_t k = 0; k < commands.size(); k++) {
            EXPECT_EQ(outcomes[k].code, 2) << commands[k];
            EXPECT_NE(outcomes[k].err.find("; two outputs never share a file\n"), std::string::npos)
                << commands[k] << ": " << outcomes[k].err;
        }
        EXPECT_NE(access((dir + "/both.out").c_str(), F_OK), 0) << "a refused run wrote both.out";
    }
}

// What the command line may name besides a file, on both programs: the
// program's own standard output, however it is reached, takes the hash
// lines through the descriptor the program holds, between the lines the
// run prints before and after them (appended where the shell appends,
// through a pipe too), never replaced by a rename; a stream that is the
// state the run loaded stays refused, and so does one the shell opened on
// a slot, asked by its descriptor before a byte of the exit dump; /dev/tty
// without a controlling terminal says so; an output that is no lines (a
// picture, a frame log, a WAV) named as the program's own stream is
// refused before the run starts, while /dev/null stays a device when it is
// the program's input too; numbered pictures beside a stream's, a FIFO's
// or a device's name are refused before the run starts, none made.
TEST(OutputPlaces, TheProgramsOwnStreamsAreWrittenThroughTheirDescriptors)
{
    for (const Program &p : PROGRAMS) {
        SCOPED_TRACE(p.name);
        if (access(p.path().c_str(), X_OK) != 0) GTEST_SKIP() << p.name << " is not built";
        std::string dir = prepare(p);
        ASSERT_FALSE(dir.empty());
        ASSERT_EQ(mkfifo((dir + "/pics.fifo").c_str(), 0600), 0);
        bool devices = mknod((dir + "/null.dev").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
        const std::string numbered = "; the numbered pictures of ", only = " are made only beside a file\n";
        const std::string own = " is the program's own stream; ",
                          picture = "a picture is written only to a file, a FIFO or a device\n";
        const struct Row {
            std::string setup, wrap, args, into, before;   // before: the file's first bytes, kept
            int code;
            std::string err;
        } rows[] = {
            {"printf 'earlier\\n' >log.txt &&", "", "--hash-out /dev/stdout", ">>log.txt", "earlier\n", 0, ""},
            {"", "", "--hash-out /dev/stdout", ">log.txt", "", 0, ""},
            {"", "", "--hash-out /dev/stdout", "| cat >log.txt", "", 0, ""},
            {"", "", "--hash-out /proc/self/fd/1", "| cat >log.txt", "", 0, ""},
            {"", "", "--hash-out /dev/fd/1", "| cat >log.txt", "", 0, ""},
            {"", "", "--load-state loaded.st --hash-out /dev/stdout", ">>loaded.st", "", 2,
             "--hash-out /dev/stdout is the same file as --load-state loaded.st; an output never replaces an input\n"},
            {"", "", "--wav-out /dev/stdout", ">log.txt", "", 2,
             "--wav-out /dev/stdout is the program's own stream; a WAV is written only to a file (its header is "
             "finished last)\n"},
            {"", "", "--miss-log /proc/self/fd/1", "| cat >log.txt", "", 2,
             "--miss-log /proc/self/fd/1 is the program's own stream; --miss-log is written only to a file\n"},
            {"", "setsid -w", "--hash-out /dev/tty", ">log.txt </dev/null", "", 2,
             "cannot write /dev/tty: the program has no controlling terminal\n"},
            {"", "", "--present-out /dev/stdout --present-every 1", ">log.txt", "", 2,
             "--present-out /dev/stdout is the program's own stream" + numbered + "--present-every" + only},
            {"", "", "--screenshot /proc/self/fd/1 --shot-every 1", "| cat >log.txt", "", 2,
             "--screenshot /proc/self/fd/1 is the program's own stream" + numbered + "--shot-every" + only},
            {"", "", "--screenshot pics.fifo --shot-every 1", ">log.txt", "", 2,
             "--screenshot pics.fifo is a FIFO" + numbered + "--shot-every" + only},
            {"", "", "--present-out null.dev --present-every 1", ">log.txt", "", 2,
             "--present-out null.dev is a device" + numbered + "--present-every" + only},
            {"", "", "--screenshot /dev/stdout", ">log.txt", "", 2, "--screenshot /dev/stdout" + own + picture},
            {"", "", "--present-out /proc/self/fd/1", "| cat >log.txt", "", 2,
             "--present-out /proc/self/fd/1" + own + picture},
            {"", "", "--frame-log /dev/fd/1", "| cat >log.txt", "", 2,
             "--frame-log /dev/fd/1" + own + "a frame log is written only to a file, a FIFO or a device\n"},
            {"", "", "--hash-out /dev/stdout --wav-out /dev/null", "0<>/dev/null >log.txt", "", 0, ""},
            {"", "NESOSTREL_RUR_RING_DUMP=/dev/stdin", "", "0<>data/saves/game.slot01.cycstate >log.txt", "", 2,
             "NESOSTREL_RUR_RING_DUMP /dev/stdin lies in the save-state folder; commands never write the program's "
             "own files\n"},
        };
        const auto kept = kept_files(dir);
        const std::string state = scratch_read(dir + "/loaded.st");
        for (const Row &r : rows) {
            SCOPED_TRACE(r.args + " " + r.into);
            if (r.args.find("null.dev") != std::string::npos && !devices) {
                std::cout << "[  SKIPPED ] " << r.args << ": making a device needs root (mknod)\n";
                continue;
            }
            // /dev/stdout made a numbered picture there; the numbered
            // pictures here are looked for beside the program's folder.
            for (const char *made : {"/dev/stdout_00000.png", "/dev/stdout_00001.png"}) unlink(made);
            unlink((dir + "/log.txt").c_str());
            std::string shell = "cd '" + dir + "' && " + r.setup + " { " + r.wrap + " " + call(p, dir) +
                                " --frames 2 --no-save " + r.args + " 2>err.txt; echo $? >code.txt; } " + r.into;
            int status = system(shell.c_str());
            EXPECT_TRUE(WIFEXITED(status)) << shell;
            EXPECT_EQ(scratch_read(dir + "/code.txt"), std::to_string(r.code) + "\n") << shell;
            EXPECT_EQ(scratch_read(dir + "/err.txt"), r.err) << shell;
            std::string log = scratch_read(dir + "/log.txt");
            if (r.code == 0) {
                // The lines the run printed, the hash lines, its summary, in
                // their order after what the file held.
                EXPECT_EQ(log.rfind(r.before, 0), 0u) << log;
                size_t at = r.before.size();
                for (const char *line : {"ppu: implementation", "\n0 trace=", "\n1 trace=", "\nmode="}) {
                    size_t next = log.find(line, at);
                    EXPECT_NE(next, std::string::npos) << line << " in\n" << log;
                    at = next == std::string::npos ? at : next;
                }
            }
            for (const std::string &name : scratch_names(dir))
                EXPECT_EQ(name.find("_0000"), std::string::npos) << "a numbered picture beside a stream: " << name;
            for (const char *made : {"/dev/stdout_00000.png", "/dev/stdout_00001.png"})
                EXPECT_NE(access(made, F_OK), 0) << made;
            EXPECT_EQ(scratch_read(dir + "/loaded.st"), state);
            EXPECT_TRUE(kept_files(dir) == kept) << "a file the run keeps was changed";
        }
    }
}

// The disk's IPS export is an export, not the run's save: over this disk's
// slot, its thumbnail, another game's slot (the data folder's saves) and a
// slot in a NESOSTREL_STATE_DIR folder it is refused with its one line,
// each kept; over the disk image it is said apart from the image as the
// saves are, and in a folder that is not there it is said so, as the
// saves and the import are; the patch it imported it replaces. The port
// runs no disk: its cartridge's run refuses the export over a slot as
// well.
TEST(OutputPlaces, TheDisksExportIsNoSave)
{
    for (const Program &p : PROGRAMS) {
        SCOPED_TRACE(p.name);
        if (access(p.path().c_str(), X_OK) != 0) GTEST_SKIP() << p.name << " is not built";
        std::string dir = prepare(p);
        ASSERT_FALSE(dir.empty());
        const std::string fds = std::string(NES_BIN_DIR) + "/../generated/fds/";
        const std::string bios = scratch_read(fds + "bios.bin");
        scratch_write(dir + "/disk.fds", scratch_read(fds + "two_sided.fds"));
        scratch_write(dir + "/bios.bin", bios);
        char sidecar[64];
        snprintf(sidecar, sizeof sidecar, "crc32 = \"0x%08X\"\n",
                 ostrelui_crc32_compute((const uint8_t *)bios.data(), bios.size()));
        scratch_write(dir + "/bios.toml", sidecar);
        // A held for one frame: the disk is written, and exported at the end.
        scratch_write(dir + "/disk.txt", "5 A\n6 -\n");
        fs::create_directories(dir + "/states");
        const struct Row {
            std::string image, env, path, err;
        } rows[] = {
            {"disk.fds", "", "data/saves/disk.slot01.cycstate", " lies in the save-state folder"},
            {"disk.fds", "", "data/saves/disk.slot01.png", " lies in the save-state folder"},
            {"disk.fds", "", "data/saves/game.slot01.cycstate", " lies in the save-state folder"},
            {"disk.fds", "NESOSTREL_STATE_DIR=states", "states/disk.slot02.cycstate", " lies in the save-state folder"},
            {"disk.fds", "NESOSTREL_STATE_DIR=states", "data/saves/disk.slot01.cycstate",
             " lies in the data folder's saves"},
            {"game.nes", "", "data/saves/game.slot01.cycstate", " lies in the save-state folder"},
        };
        const std::string own = "; commands never write the program's own files\n";
        const bool disks = !strcmp(p.name, "nesostrel-interp");
        for (const Row &r : rows) {
            if (r.image == "disk.fds" && !disks) continue;
            SCOPED_TRACE(r.path + " " + r.env);
            for (const char *slot :
                 {"data/saves/disk.slot01.cycstate", "data/saves/disk.slot01.png", "states/disk.slot02.cycstate"})
                scratch_write(dir + "/" + slot, std::string(slot) + " kept\n");
            const auto before = kept_files(dir);
            std::string shell = "cd '" + dir + "' && " + call(p, dir, r.image, r.env) +
                                " --fds-bios bios.bin --frames 20 --no-save --input disk.txt --fds-export-ips " +
                                r.path + " >out.txt 2>err.txt";
            int status = system(shell.c_str());
            EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 2) << shell;
            EXPECT_EQ(scratch_read(dir + "/err.txt"), "--fds-export-ips " + r.path + r.err + own);
            for (const char *slot :
                 {"data/saves/disk.slot01.cycstate", "data/saves/disk.slot01.png", "states/disk.slot02.cycstate"})
                EXPECT_EQ(scratch_read(dir + "/" + slot), std::string(slot) + " kept\n");
            EXPECT_TRUE(kept_files(dir) == before) << "a refused run changed a file";
        }
        if (!disks) continue;
        // Over the image: the saves' sentence. Over the patch it imported
        // (one that changes nothing): replaced by the disk's own.
        std::string run = "cd '" + dir + "' && " + call(p, dir, "disk.fds") +
                          " --fds-bios bios.bin --frames 20 --no-save --input disk.txt ";
        const std::string image = scratch_read(dir + "/disk.fds");
        int status = system((run + "--fds-export-ips disk.fds >out.txt 2>err.txt").c_str());
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 2);
        EXPECT_EQ(scratch_read(dir + "/err.txt"), "disk.fds is the disk image; saves never write the image\n");
        EXPECT_EQ(scratch_read(dir + "/disk.fds"), image);
        // A path in a folder that is not there, under a file, or on a
        // file system mounted read-only (ro/) is no image: said as its
        // writing (the import: its reading) says it, in one form.
        const struct Unresolved {
            std::string args, err;
            bool read_only;
        } unresolved[] = {
            {"--fds-export-ips none/x.ips", "cannot write none/x.ips: No such file or directory\n", false},
            {"--fds-export-ips disk.fds/x.ips", "cannot write disk.fds/x.ips: Not a directory\n", false},
            {"--fds-export-ips ro/x.ips", "cannot write ro/x.ips: Read-only file system\n", true},
            {"--save-file none/s.fdssave", "cannot write save none/s.fdssave: No such file or directory\n", false},
            {"--save-file disk.fds/s.fdssave", "cannot write save disk.fds/s.fdssave: Not a directory\n", false},
            {"--save-file ro/s.fdssave", "cannot write save ro/s.fdssave: Read-only file system\n", true},
            {"--save-state 2:ro/s.st", "--save-state ro/s.st: Read-only file system\n", true},
            {"--fds-import-ips none/x.ips", "--fds-import-ips: cannot read none/x.ips: No such file or directory\n",
             false},
        };
        const std::string saved =
            "cd '" + dir + "' && " + call(p, dir, "disk.fds") + " --fds-bios bios.bin --frames 20 --input disk.txt ";
        fs::create_directories(dir + "/ro");
        for (const Unresolved &u : unresolved) {
            SCOPED_TRACE(u.args);
            const auto before = kept_files(dir);
            const std::string shell = saved + u.args + " >out.txt 2>err.txt";
            std::string said;
            if (!u.read_only) {
                status = system(shell.c_str());
                said =
                    std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + " " + scratch_read(dir + "/err.txt");
            } else {
                auto in_read_only = [&] {
                    if (!scratch_small_disk(dir + "/ro", {}, SCRATCH_DISK_READ_ONLY))
                        return std::string("no small disk");
                    int code = system(shell.c_str());
                    return std::to_string(WIFEXITED(code) ? WEXITSTATUS(code) : -1) + " " +
                           scratch_read(dir + "/err.txt");
                };
                int ran = scratch_with_own_mounts(in_read_only, &said);
                if (ran == 0) {
                    std::cout << "no mount namespace here: " << u.args << " not run\n";
                    continue;
                }
                ASSERT_EQ(ran, 1);
            }
            EXPECT_EQ(said, "2 " + u.err);
            EXPECT_FALSE(fs::exists(dir + "/none"));
            EXPECT_TRUE(kept_files(dir) == before) << "a refused run changed a file";
        }
        scratch_write(dir + "/patch.ips", "PATCH" + std::string("\0\0\x10\0\x01", 5) + image[16] + "EOF");
        status = system((run + "--fds-import-ips patch.ips --fds-export-ips patch.ips >out.txt 2>err.txt").c_str());
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0) << scratch_read(dir + "/err.txt");
        EXPECT_EQ(scratch_read(dir + "/patch.ips"), "PATCHEOF");
    }
}

// A mount table that cannot be read as one (/dev/null or a FIFO bound over
// the program's own, in a mount namespace of its own) tells nothing: an
// output through a bind of a package of the catalogue is refused, saying
// the table does not tell, on both programs; the manifest is kept.
TEST(OutputPlaces, AMountTableThatCannotBeReadTellsNothing)
{
    for (const Program &p : PROGRAMS) {
        SCOPED_TRACE(p.name);
        if (access(p.path().c_str(), X_OK) != 0) GTEST_SKIP() << p.name << " is not built";
        std::string dir = fs::canonical(prepare(p)).string();
        ASSERT_FALSE(dir.empty());
        ASSERT_EQ(mkfifo((dir + "/mountinfo.fifo").c_str(), 0600), 0);
        mkdir((dir + "/bound").c_str(), 0755);
        const auto before = kept_files(dir);
        for (const std::string &table : {std::string("/dev/null"), dir + "/mountinfo.fifo"}) {
            SCOPED_TRACE(table);
            pid_t child = fork();
            if (child == 0) {
                // The package bound at bound/, the table put over the
                // program's own, then the program in this very process.
                std::string own = "/proc/" + std::to_string(getpid()) + "/mountinfo";
                if (!scratch_own_mounts()) _exit(125);
                if (mount((dir + "/M/packages/hd/1").c_str(), (dir + "/bound").c_str(), nullptr, MS_BIND, nullptr) ||
                    mount(table.c_str(), own.c_str(), nullptr, MS_BIND, nullptr))
                    _exit(126);
                int out = open((dir + "/out-mount.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                int err = open((dir + "/err-mount.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 || chdir(dir.c_str()) != 0) _exit(126);
                setenv("NESOSTREL_DATA_DIR", (dir + "/data").c_str(), 1);
                setenv("NESOSTREL_ALLOW_PRG_MISMATCH", "1", 1);
                for (const char *name : {"NESOSTREL_STATE_DIR", "NESOSTREL_BUNDLED_MODS", "NESOSTREL_SAVE_NAME"})
                    unsetenv(name);
                alarm(120);
                std::string program = p.path();
                execl(program.c_str(), program.c_str(), "game.nes", "--frames", "1", "--no-save", "--mods-root", "M",
                      "--screenshot", "bound/manifest.toml", (char *)nullptr);
                _exit(127);
            }
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            if (code == 125) GTEST_SKIP() << "this system allows no mount namespace (root or user namespaces)";
            ASSERT_NE(code, 126) << "the package or the table could not be bound";
            EXPECT_EQ(code, 2) << scratch_read(dir + "/err-mount.txt");
            EXPECT_EQ(scratch_read(dir + "/err-mount.txt"),
                      "--screenshot bound/manifest.toml: the system's mount table does not tell whether its folder "
                      "lies in one of the program's; commands never write the program's own files\n");
            EXPECT_TRUE(kept_files(dir) == before) << "the manifest was replaced";
        }
    }
}

// The catalogue's state.toml, a file of the program's own, as a link: one
// that leads to a file of the data folder (there or not made yet), to a
// file the run reads or into the data folder's saves is refused where it
// lands, said once, the run going on with the mods selected and the file
// kept or not made; one that leads to a file of the user's is written
// there, on both programs.
TEST(OutputPlaces, TheCataloguesStateFileLandsOnNoOtherFileOfTheProgram)
{
    const struct Row {
        const char *what;
        const char *to;      // where mr/state.toml leads, from the run's folder
        const char *there;   // its bytes before the run, null when not made
        const char *args;    // more of the command line
        const char *said;    // the refusal's end, "" when written
    } rows[] = {
        {"the data folder's keybinds.ini not made yet", "data/keybinds.ini", nullptr, "",
         "it leads to the settings file keybinds.ini, which is not its to replace"},
        {"the data folder's keybinds.ini", "data/keybinds.ini", "# my keys\n", "",
         "it leads to the settings file keybinds.ini, which is not its to replace"},
        {"the data folder's config.ini", "data/config.ini", "# my settings\n", "", "it leads to the settings file"},
        {"the cheats file the run reads", "codes.txt", "", "--cheats codes.txt", "it leads to"},
        {"a file not made yet in the data folder's saves", "data/saves/state.toml", nullptr, "",
         "it leads into the save-state folder, where it may not write"},
        {"a file of the user's not made yet", "mine/state.toml", nullptr, "", ""},
    };
    std::string image = scratch_read(std::string(NES_BIN_DIR) + "/../generated/fixture.nes");
    ASSERT_GT(image.size(), 16u);
    for (const Program &p : PROGRAMS) {
        SCOPED_TRACE(p.name);
        if (access(p.path().c_str(), X_OK) != 0) GTEST_SKIP() << p.name << " is not built";
        std::string dir = scratch_dir(std::string("state_toml_") + p.name);
        std::vector<std::string> commands;
        for (size_t k = 0; k < sizeof rows / sizeof rows[0]; k++) {
            const Row &r = rows[k];
            std::string run = dir + "/" + std::to_string(k);
            for (const char *folder : {"/mr", "/data/saves", "/mine"}) fs::create_directories(run + folder);
            scratch_write(run + "/game.nes", image);
            if (r.there) scratch_write(run + "/" + r.to, r.there);
            EXPECT_EQ(symlink((run + "/" + r.to).c_str(), (run + "/mr/state.toml").c_str()), 0);
            commands.push_back("cd '" + run + "' && " + call(p, run) + " --frames 3 --no-save --mods-root mr " +
                               r.args + " >'../out-" + std::to_string(k) + ".txt' 2>'../err-" + std::to_string(k) +
                               ".txt'");
        }
        std::vector<Outcome> outcomes = run_all(dir, commands);
        for (size_t k = 0; k < commands.size(); k++) {
            const Row &r = rows[k];
            SCOPED_TRACE(r.what);
            std::string landed = dir + "/" + std::to_string(k) + "/" + r.to;
            EXPECT_EQ(outcomes[k].code, 0) << outcomes[k].err;
            if (!r.said[0]) {
                EXPECT_EQ(scratch_read(landed, "<missing>"), "format_version = 1\n");
                EXPECT_EQ(outcomes[k].err.find("[Mods]"), std::string::npos) << outcomes[k].err;
                continue;
            }
            EXPECT_EQ(scratch_read(landed, "<missing>"), r.there ? r.there : "<missing>");
            std::string line = "[Mods] the mod choices are not saved (cannot write mr/state.toml: ";
            size_t at = outcomes[k].err.find(line);
            EXPECT_NE(at, std::string::npos) << outcomes[k].err;
            EXPECT_EQ(outcomes[k].err.find(line, at + 1), std::string::npos) << "said once: " << outcomes[k].err;
            if (at != std::string::npos) {
                EXPECT_EQ(outcomes[k].err.compare(at + line.size(), strlen(r.said), r.said), 0) << outcomes[k].err;
            }
        }
    }
}
