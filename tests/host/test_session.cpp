// Session layer: game options from a game build's extras table (the
// command line's "needs a value", the start's "invalid value", the options
// list), the logical input seats, and the mod catalogue end to end through
// the program: a catalogue made here is opened, its selected feature
// switches the diagnostics log on, the selection is written at start, a bad
// package is skipped, and an image that is not the catalogue's target stops
// the start; state.toml as players leave it (by hand, read-only, another
// program's), an HD pack that lost its files, interrupted installs.
#include "host/cmdline.h"
#include "host/diagnostics.h"
#include "host/session.h"
#include "mods/mod_provider.h"
#include "mods/mod_runtime.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/scratch_files.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> applied;
bool reject_flag;

bool set_option(void *, const char *name, const char *value)
{
    applied.push_back(std::string(name) + "=" + (value ? value : "(none)"));
    if (value && std::string(value) == "bad") return false;
    return !(reject_flag && std::string(name) == "--flag");
}

void input(void *, uint8_t *pads) { pads[1] ^= 0xFF; }

const rur_host_extras_option options[] = {
    {"--speed", 1, "game speed"},
    {"--flag", 0, nullptr},
};

rur_host_extras_table table()
{
    rur_host_extras_table t{};
    t.options = options;
    t.option_count = 2;
    t.set_option = set_option;
    t.input = input;
    return t;
}

// An NROM image that loops at $C000.
std::string loop_image()
{
    std::string prg(16384, '\xEA');
    prg.replace(0, 4, "\x4C\x00\xC0\x40", 4);
    prg.replace(0x3FFA, 6, "\x03\xC0\x00\xC0\x03\xC0", 6);
    return std::string("NES\x1a\x01\x01", 6) + std::string(10, '\0') + prg + std::string(8192, '\0');
}

// The CRC-32 text of an image after its header, as mod manifests name
// their target ROM.
std::string image_crc(const std::string &image)
{
    char text[9];
    snprintf(text, sizeof text, "%08x", crc32_compute((const uint8_t *)image.data() + 16, image.size() - 16));
    return text;
}

struct Parsed {
    int code;
    std::string err;
};

Parsed parse(std::vector<std::string> args)
{
    static std::vector<std::vector<std::string>> keep;   // options point into argv
    args.insert(args.begin(), "nesostrel");
    keep.push_back(args);
    std::vector<char *> argv;
    for (auto &a : keep.back()) argv.push_back(a.data());
    argv.push_back(nullptr);
    HostRunOptions o;
    host_cmdline_defaults(&o);
    testing::internal::CaptureStderr();
    int code = host_cmdline_parse((int)argv.size() - 1, argv.data(), &o);
    return {code, testing::internal::GetCapturedStderr()};
}

}   // namespace

// This program is a game build with extras: it registers its table at start.
static const bool extras_registered = [] {
    static rur_host_extras_table t = table();
    rur_session_set_extras(&t);
    return true;
}();

TEST(Session, GameOptionsOnTheCommandLineAndAtStart)
{
    testing::internal::CaptureStdout();
    rur_session_print_options(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "       game options:\n         --speed VALUE  game speed\n         --flag  \n");

    Parsed missing = parse({"game.nes", "--speed"});
    EXPECT_EQ(missing.code, 2);
    EXPECT_EQ(missing.err, "--speed needs a value\n");
    EXPECT_EQ(parse({"--unknown"}).err, "unknown argument: --unknown\n");

    ASSERT_EQ(parse({"game.nes", "--speed", "fast", "--flag"}).code, 0);
    ASSERT_TRUE(rur_session_start());
    EXPECT_EQ(applied, (std::vector<std::string>{"--speed=fast", "--flag=(none)"}));

    // A refused option stops the start and stays pending, in command-line order.
    struct Case {
        std::vector<std::string> args;
        bool reject;
        const char *message;
    };
    const Case cases[] = {
        {{"game.nes", "--flag"}, true, "--flag: invalid value\n"},
        {{"game.nes", "--speed", "bad"}, false, "--speed: invalid value bad\n"},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(parse(c.args).code, 0);
        reject_flag = c.reject;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(rur_session_start());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    }
}

TEST(Session, InputSeats)
{
    const uint8_t bytes[6] = {1, 2, 3, 4, 5, 6};
    rur_session_logical_input(bytes, 6);
    EXPECT_EQ(nes_input_seat(0), 0);
    EXPECT_EQ(nes_input_seat(5), 0);
    for (int seat = 1; seat <= 4; seat++) EXPECT_EQ(nes_input_seat(seat), seat);
    rur_session_logical_input(nullptr, 2);
    EXPECT_EQ(nes_input_seat(1), 0);

    uint8_t pads[2] = {0x80, 0x0F};
    rur_session_input(pads);
    EXPECT_EQ(nes_input_seat(1), 0x80);
    EXPECT_EQ(nes_input_seat(2), 0x0F) << "seats hold the bytes from before the game's input callback";
    EXPECT_EQ(pads[1], 0xF0);
}

TEST(Session, ModCatalogueThroughTheProgram)
{
    const std::string program = std::string(NES_BIN_DIR) + "/nesostrel-interp";
    if (access(program.c_str(), X_OK) != 0) GTEST_SKIP() << "nesostrel-interp is not built";
    fs::path dir = scratch_path("session_", "mods");
    fs::remove_all(dir);
    fs::create_directories(dir / "diagnostics");

    const std::string image = loop_image(), crc = image_crc(image);
    std::string rom = (dir / "loop.nes").string();
    scratch_write(rom, image);

    // The interpreter for any cartridge has no game ROM of its own: its
    // catalogue targets the image it runs.
    fs::path catalogue = dir / "catalogue";
    auto package = [&](const fs::path &root, const std::string &id, const std::string &target,
                       const std::string &body) {
        fs::create_directories(root / "packages" / id / "1");
        scratch_write((root / "packages" / id / "1" / "manifest.toml").string(),
                      "format_version = 1\nid = \"" + id + "\"\nversion = \"1\"\nname = \"" + id +
                          "\"\n[[target]]\ngame_id = \"velmorra\"\nrom_crc32 = \"" + target + "\"\n" + body);
    };
    const std::string diagnostics =
        "[[feature]]\nid = \"diagnostics\"\nname = \"Diagnostics log\"\ndefault_enabled = true\n"
        "[[plugin]]\nid = \"nesostrel.diagnostics\"\nfeature = \"diagnostics\"\n"
        "[[feature]]\nid = \"quiet\"\nname = \"Quiet\"\n";
    package(catalogue, "nesostrel.developer.diagnostics", crc, diagnostics);
    package(catalogue, "broken", crc, "[[feature]]\nid = \"f\"\n");

    auto run = [&](const fs::path &root, std::string *err) {
        std::string errfile = (dir / "stderr.txt").string();
        std::string cmd = "env -u NESOSTREL_BUNDLED_MODS -u NESOSTREL_ALLOW_PRG_MISMATCH NESOSTREL_DIAGNOSTICS_DIR=" +
                          (dir / "diagnostics").string() + " " + program + " " + rom + " --mods-root " + root.string() +
                          " --frames 2 --no-save >/dev/null 2>" + errfile;
        int status = system(cmd.c_str());
        *err = scratch_read(errfile);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    auto log_text = [&]() {
        std::string all;
        for (const auto &entry : fs::directory_iterator(dir / "diagnostics"))
            all += scratch_read(entry.path().string());
        fs::remove_all(dir / "diagnostics");
        fs::create_directories(dir / "diagnostics");
        return all;
    };

    std::string err;
    ASSERT_EQ(run(catalogue, &err), 0) << err;
    std::string log = log_text();
    EXPECT_NE(log.find("[diagnostics] mod catalog ready game=velmorra target_crc32=" + crc + "\n"), std::string::npos)
        << log;
    EXPECT_NE(log.find("[diagnostics] starting selected mod plugins\n"), std::string::npos) << log;
    EXPECT_NE(err.find("[Mods] package skipped: " + (catalogue / "packages/broken/1/manifest.toml").string() +
                       ": manifest has an invalid or duplicate feature\n"),
              std::string::npos)
        << err;
    std::string state = scratch_read((catalogue / "state.toml").string());
    EXPECT_NE(state.find("id = \"diagnostics\"\nenabled = true\n"), std::string::npos) << state;
    EXPECT_NE(state.find("id = \"quiet\"\nenabled = false\n"), std::string::npos) << state;

    // An empty catalogue, or one whose folder is not there, has nothing to
    // refuse; a folder that is not there is said (a mistyped name would
    // otherwise pass unseen).
    fs::create_directories(dir / "empty");
    for (const fs::path &root : {dir / "empty", dir / "none"}) {
        EXPECT_EQ(run(root, &err), 0) << root << ": " << err;
        EXPECT_EQ(err, root == dir / "empty" ? ""
                                             : "the mod catalogue folder " + root.string() +
                                                   " (--mods-root) does not exist; no mods are used\n")
            << root;
        log_text();
    }

    // A catalogue made for another ROM: its feature does not support this
    // one, and the start says so.
    fs::path other = dir / "other";
    package(other, "nesostrel.developer.diagnostics", "0badc0de", diagnostics);
    EXPECT_EQ(run(other, &err), 2);
    log = log_text();
    EXPECT_NE(err.find("This feature does not support the selected stock ROM."), std::string::npos) << err;
    EXPECT_NE((err + log).find("mods: Resolve the highlighted mod conflicts before Play.\n"), std::string::npos)
        << err << log;
    EXPECT_EQ((err + log).find("does not match this mod catalog target"), std::string::npos) << err << log;
    fs::remove_all(dir);
}

// A catalogue folder that takes no new files, with or without a writable
// state.toml in it: the selection is played, and the start says the
// choices are not saved, naming the file and the reason.
TEST(Session, ModChoicesThatCannotBeSavedArePlayed)
{
    const std::string program = std::string(NES_BIN_DIR) + "/nesostrel-interp";
    if (access(program.c_str(), X_OK) != 0) GTEST_SKIP() << "nesostrel-interp is not built";
    fs::path dir = scratch_path("session_", "unsaved");
    fs::remove_all(dir);
    fs::create_directories(dir / "diagnostics");
    fs::permissions(dir / "diagnostics", fs::perms::all);
    const std::string image = loop_image();
    std::string rom = (dir / "loop.nes").string();
    scratch_write(rom, image);
    fs::path catalogue = dir / "catalogue", state = catalogue / "state.toml";
    fs::create_directories(catalogue / "packages/diag/1");
    scratch_write((catalogue / "packages/diag/1/manifest.toml").string(),
                  "format_version = 1\nid = \"diag\"\nversion = \"1\"\nname = \"diag\"\n[[target]]\n"
                  "game_id = \"velmorra\"\nrom_crc32 = \"" +
                      image_crc(image) +
                      "\"\n[[feature]]\nid = \"diagnostics\"\nname = \"Log\"\ndefault_enabled = true\n"
                      "[[plugin]]\nid = \"nesostrel.diagnostics\"\nfeature = \"diagnostics\"\n");
    // The folder refuses new files: for the superuser, whom permissions do
    // not stop, the program runs as nobody in a folder that is not theirs.
    std::string as = "";
    if (geteuid() == 0) {
        as = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
        if (system((as + program + " --help >/dev/null 2>&1").c_str()) != 0)
            GTEST_SKIP() << "the program cannot run as nobody here";
    } else {
        fs::permissions(catalogue, fs::perms::owner_read | fs::perms::owner_exec);
    }
    auto run = [&](std::string *err) {
        std::string errfile = (dir / "stderr.txt").string();
        std::string cmd = "env -u NESOSTREL_BUNDLED_MODS -u NESOSTREL_ALLOW_PRG_MISMATCH NESOSTREL_DIAGNOSTICS_DIR=" +
                          (dir / "diagnostics").string() + " " + as + program + " " + rom + " --mods-root " +
                          catalogue.string() + " --frames 2 --no-save >/dev/null 2>" + errfile;
        int status = system(cmd.c_str());
        *err = scratch_read(errfile);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    auto logged = [&]() {
        bool any = !fs::is_empty(dir / "diagnostics");
        for (const auto &entry : fs::directory_iterator(dir / "diagnostics")) fs::remove_all(entry.path());
        return any;
    };
    const std::string told = "[Mods] the mod choices are not saved (cannot write " + state.string() +
                             ": Permission denied); the mods selected are used\n";
    std::string err;
    for (bool writable_state : {false, true}) {
        SCOPED_TRACE(writable_state ? "with a writable state.toml" : "without a state.toml");
        if (writable_state) {
            fs::permissions(catalogue, fs::perms(0755));
            scratch_write(state.string(), "format_version = 1\n");
            fs::permissions(state, fs::perms::all);
            if (geteuid() != 0) fs::permissions(catalogue, fs::perms::owner_read | fs::perms::owner_exec);
        }
        EXPECT_EQ(run(&err), 0) << err;
        EXPECT_EQ(err, told);
        EXPECT_TRUE(logged()) << "the selection was not played";
        EXPECT_EQ(scratch_read(state.string(), "<none>"), writable_state ? "format_version = 1\n" : "<none>");
    }
    fs::permissions(catalogue, fs::perms::owner_all);
    fs::remove_all(dir);
}

// The player's state.toml through the program: one written by hand (or
// saved with a byte-order mark) is read whatever its first line; one that
// is no mod state stops the start with what to do and is kept; a
// read-only one is played as it is, said once; a feature whose HD pack
// lost its hires.txt stops the start with the reason and keeps the
// player's choice, which the start takes again once the file is back.
// Staging folders of interrupted installs go at the start, those of a
// running process stay.
TEST(Session, ModStateThroughTheProgram)
{
    const std::string program = std::string(NES_BIN_DIR) + "/nesostrel-interp";
    if (access(program.c_str(), X_OK) != 0) GTEST_SKIP() << "nesostrel-interp is not built";
    fs::path dir = scratch_path("session_", "state");
    fs::remove_all(dir);
    fs::create_directories(dir / "diagnostics");
    const std::string image = loop_image();
    std::string rom = (dir / "loop.nes").string();
    scratch_write(rom, image);
    fs::path catalogue = dir / "catalogue", state = catalogue / "state.toml";
    auto package = [&](const std::string &id, const std::string &body) {
        fs::create_directories(catalogue / "packages" / id / "1");
        scratch_write((catalogue / "packages" / id / "1" / "manifest.toml").string(),
                      "format_version = 1\nid = \"" + id + "\"\nversion = \"1\"\nname = \"" + id +
                          "\"\n[[target]]\ngame_id = \"velmorra\"\nrom_crc32 = \"" + image_crc(image) + "\"\n" + body);
    };
    // The diagnostics feature, on by default, shows whether the selection
    // was read: switched off in state.toml, the run writes no log.
    package("nesostrel.developer.diagnostics",
            "[[feature]]\nid = \"diagnostics\"\nname = \"Diagnostics log\"\ndefault_enabled = true\n"
            "[[plugin]]\nid = \"nesostrel.diagnostics\"\nfeature = \"diagnostics\"\n");
    auto run = [&](std::string *err, const std::string &more = "", std::string *out = nullptr) {
        std::string errfile = (dir / "stderr.txt").string(), outfile = (dir / "stdout.txt").string();
        std::string cmd = "env -u NESOSTREL_BUNDLED_MODS NESOSTREL_ALLOW_PRG_MISMATCH=1 NESOSTREL_DIAGNOSTICS_DIR=" +
                          (dir / "diagnostics").string() + " " + program + " " + rom + " --mods-root " +
                          catalogue.string() + " --frames 2 --no-save" + more + " >" + outfile + " 2>" + errfile;
        int status = system(cmd.c_str());
        *err = scratch_read(errfile);
        if (out) *out = scratch_read(outfile);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    auto logged = [&]() {
        bool any = !fs::is_empty(dir / "diagnostics");
        fs::remove_all(dir / "diagnostics");
        fs::create_directories(dir / "diagnostics");
        return any;
    };
    const std::string off = "[[package]]\nid = \"nesostrel.developer.diagnostics\"\nversion = \"1\"\n"
                            "[[feature]]\npackage_id = \"nesostrel.developer.diagnostics\"\nid = \"diagnostics\"\n"
                            "enabled = false\n";
    const struct {
        const char *name;
        std::string text;
    } readable[] = {
        {"written by hand", "# my mods\n" + off},
        {"with a byte-order mark", "\xEF\xBB\xBF"
                                   "format_version = 1\n" +
                                       off},
        {"of another version", "format_version = 7\n" + off},
    };
    std::string err;
    for (const auto &c : readable) {
        scratch_write(state.string(), c.text);
        EXPECT_EQ(run(&err), 0) << c.name << ": " << err;
        EXPECT_FALSE(logged()) << c.name << ": the selection was not read";
        EXPECT_NE(scratch_read(state.string()).find("id = \"diagnostics\"\nenabled = false\n"), std::string::npos)
            << c.name;
    }

    // Not a mod state: not text, or not one line the reader knows.
    for (const std::string &foreign : {std::string("PK\x03\x04\0\0binary", 13), std::string("[server]\nport = 80\n")}) {
        scratch_write(state.string(), foreign);
        EXPECT_EQ(run(&err), 2);
        EXPECT_NE(err.find(state.string() + " is not a mod state file"), std::string::npos) << err;
        EXPECT_NE(err.find("move or delete " + state.string()), std::string::npos) << err;
        EXPECT_EQ(scratch_read(state.string()), foreign);
        logged();
    }

    // Read-only: played as it is, kept, said once.
    scratch_write(state.string(), "format_version = 1\n" + off);
    ASSERT_EQ(chmod(state.c_str(), 0444), 0);
    EXPECT_EQ(run(&err), 0) << err;
    EXPECT_FALSE(logged());
    const std::string told = "[Mods] " + state.string() +
                             " is read-only: the mods it selects are used, and changes "
                             "are not saved\n";
    size_t at = err.find(told);
    EXPECT_NE(at, std::string::npos) << err;
    EXPECT_EQ(err.find(told, at + 1), std::string::npos) << err;
    EXPECT_EQ(scratch_read(state.string()), "format_version = 1\n" + off);
    ASSERT_EQ(chmod(state.c_str(), 0644), 0);

    // An HD pack whose hires.txt is gone: the start stops with the reason,
    // the player's choice stays, and is played once the file is back.
    package("hd",
            "[[feature]]\nid = \"pack\"\nname = \"Pack\"\n[[hd_pack]]\nfeature = \"pack\"\ndirectory = \"pack\"\n");
    fs::create_directories(catalogue / "packages/hd/1/pack");
    const std::string chosen = "format_version = 1\n" + off +
                               "\n[[package]]\nid = \"hd\"\nversion = \"1\"\n"
                               "\n[[feature]]\npackage_id = \"hd\"\nid = \"pack\"\nenabled = true\n";
    scratch_write(state.string(), chosen);
    EXPECT_EQ(run(&err), 2);
    EXPECT_NE(err.find("hires.txt"), std::string::npos) << err;
    EXPECT_EQ(scratch_read(state.string()), chosen);
    EXPECT_EQ(run(&err), 2) << "a second start does not forget the choice either";
    // The fixture cartridge's small pack (tests/fixture/hdpack) serves.
    fs::path fixture = fs::path(__FILE__).parent_path().parent_path() / "fixture/hdpack";
    if (fixture.is_relative()) fixture = fs::path(NES_BIN_DIR) / ".." / fixture;
    for (const char *name : {"hires.txt", "tiles.png", "bg.png"})
        fs::copy_file(fixture / name, catalogue / "packages/hd/1/pack" / name);
    EXPECT_EQ(run(&err), 0) << err;
    EXPECT_NE(scratch_read(state.string()).find("id = \"pack\"\nenabled = true\n"), std::string::npos)
        << scratch_read(state.string());
    logged();

    // The presentation screenshot takes the pack's picture; the summary
    // keeps its line of the video's width and mode and names the pack's
    // picture and its size on the next; with the pack off, that line alone.
    const std::string shot = (dir / "present.png").string();
    auto png_size = [&] {
        std::string png = scratch_read(shot);
        if (png.size() < 24) return std::string("no picture");
        auto word = [&](size_t at) {
            return std::to_string((uint8_t)png[at] << 24 | (uint8_t)png[at + 1] << 16 | (uint8_t)png[at + 2] << 8 |
                                  (uint8_t)png[at + 3]);
        };
        return word(16) + "x" + word(20);
    };
    std::string out;
    EXPECT_EQ(run(&err, " --present-out " + shot, &out), 0) << err;
    EXPECT_EQ(png_size(), "512x480");
    EXPECT_NE(out.find("\npresent: width 256 (stock), "), std::string::npos) << out;
    EXPECT_NE(out.find(" native\npresent: the HD pack's picture 512x480\n"), std::string::npos) << out;
    scratch_write(state.string(), "format_version = 1\n" + off +
                                      "\n[[package]]\nid = \"hd\"\nversion = \"1\"\n"
                                      "\n[[feature]]\npackage_id = \"hd\"\nid = \"pack\"\nenabled = false\n");
    EXPECT_EQ(run(&err, " --present-out " + shot, &out), 0) << err;
    EXPECT_EQ(png_size(), "256x240");
    EXPECT_NE(out.find("\npresent: width 256 (stock), "), std::string::npos) << out;
    EXPECT_EQ(out.find("\npresent: the"), std::string::npos) << out;
    logged();

    // Staging folders: an ended process's go, a running one's stay.
    fs::path dead = catalogue / (".staging-" + std::to_string(scratch_dead_pid()) + "-12345");
    fs::path live = catalogue / (".staging-" + std::to_string(getpid()) + "-67890");
    for (const fs::path &p : {dead, live}) {
        fs::create_directories(p / "assets");
        scratch_write((p / "assets/big.bin").string(), std::string(4096, 'x'));
    }
    // An earlier build's, without a process id: gone when a day old.
    fs::path old_build = catalogue / ".staging-1234567", recent = catalogue / ".staging-7654321";
    for (const fs::path &p : {old_build, recent}) fs::create_directories(p / "assets");
    fs::last_write_time(old_build, fs::file_time_type::clock::now() - std::chrono::hours(48));
    EXPECT_EQ(run(&err), 0) << err;
    EXPECT_FALSE(fs::exists(dead));
    EXPECT_TRUE(fs::exists(live / "assets/big.bin"));
    EXPECT_FALSE(fs::exists(old_build));
    EXPECT_TRUE(fs::exists(recent));
    fs::remove_all(dir);
}

TEST(Session, DiagnosticsWrapperOfTheModProvider)
{
    fs::path dir = scratch_path("session_", "wrapper");
    fs::remove_all(dir);
    fs::create_directories(dir / "catalogue/packages/nesostrel.developer.diagnostics/1");
    scratch_write((dir / "catalogue/packages/nesostrel.developer.diagnostics/1/manifest.toml").string(),
                  "format_version = 1\nid = \"nesostrel.developer.diagnostics\"\nversion = \"1\"\nname = \"D\"\n"
                  "[[target]]\ngame_id = \"velmorra\"\nrom_crc32 = \"00000000\"\n"
                  "[[feature]]\nid = \"diagnostics\"\nname = \"Log\"\ndefault_enabled = true\n");
    setenv("NESOSTREL_DIAGNOSTICS_DIR", (dir / "log").c_str(), 1);
    ASSERT_EQ(nes_mod_runtime_initialize_c((dir / "catalogue").c_str(), "velmorra", "00000000"), 1);
    const OstrelLauncherCModProvider *real = nes_mod_runtime_launcher_provider_c();
    ASSERT_NE(real, nullptr);
    EXPECT_EQ(rur_diagnostics_provider(nullptr), nullptr);
    const OstrelLauncherCModProvider *wrapped = rur_diagnostics_provider(real);
    ASSERT_NE(wrapped, real);
    EXPECT_EQ(wrapped->package_count, real->package_count);

    rur_diagnostics_sync();   // the selected diagnostics feature opens the log
    ASSERT_TRUE(rur_diagnostics_active());
    EXPECT_EQ(wrapped->feature_enable(nullptr, "nesostrel.developer.diagnostics", "diagnostics", 1), 1);
    std::string missing = (dir / "missing.nes").string();
    EXPECT_EQ(wrapped->commit(nullptr, missing.c_str()), 0);
    rur_diagnostics_disable();
    unsetenv("NESOSTREL_DIAGNOSTICS_DIR");

    std::string log;
    for (const auto &entry : fs::directory_iterator(dir / "log")) log += scratch_read(entry.path().string());
    const std::string notes[] = {
        "[diagnostics] launcher feature package=nesostrel.developer.diagnostics feature=diagnostics enabled=1 "
        "result=1\n",
        "[diagnostics] PLAY: committing selected mods and verifying ROM\n"
        "[diagnostics] enabled mod package=nesostrel.developer.diagnostics version=1 feature=diagnostics\n"
        "[diagnostics] PLAY commit result=0 error=cannot open " +
            missing + "\n",
    };
    for (const std::string &note : notes) EXPECT_NE(log.find(note), std::string::npos) << note << log;
    nes_mod_runtime_initialize_c((dir / "none").c_str(), "", "");
    fs::remove_all(dir);
}
