// Command line: every option of the table parses as the program documents
// it, with the exact messages and exit code 2 on errors; the usage text.
#include "host/cmdline.h"
#include "host/window_link.h"
#include "machine/run.h"
#include "machine/rur.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

// What one parse produced: the exit code host_cmdline_parse returned and the exact text it wrote
// to stderr, which cases compare byte for byte.
struct ParseResult {
    int code;
    std::string err;
};

// Options shared by every test here: each call to parse() resets them with host_cmdline_defaults
// and refills them, so they hold only the last parse's result.
HostRunOptions opts;

// Builds a real argv for host_cmdline_parse: program name first, one char pointer per argument,
// then a terminating null that argc does not count. The argument strings are copied into the
// static keep list and never released, because parsed options such as image and input_file are
// compared after this returns. Resets opts to defaults first and returns the exit code together
// with everything written to stderr during the parse.
ParseResult parse(std::vector<std::string> args)
{
    // The options point into argv, so every vector stays alive.
    static std::vector<std::vector<std::string>> keep;
    // The program name takes argv[0], so {"game.nes"} reaches the parser as argc 2.
    args.insert(args.begin(), "nesostrel");
    // Moving the outer vector when it grows moves the inner vectors without relocating their
    // strings, so pointers taken from earlier calls stay valid.
    keep.push_back(args);
    std::vector<char *> argv;
    // std::string::data() gives a writable char pointer, matching the char ** the parser takes.
    for (auto &a : keep.back()) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Defaults come before each parse so a value set by one case cannot show up in the next case's
    // checks.
    host_cmdline_defaults(&opts);
    // Capture starts before the parse so every message, including the error line, lands in err
    // rather than the terminal.
    testing::internal::CaptureStderr();
    // The size minus one leaves the null terminator out of argc.
    int code = host_cmdline_parse((int)argv.size() - 1, argv.data(), &opts);
    return {code, testing::internal::GetCapturedStderr()};
}

// One row of the option table: arguments without the program name, the expected exit code, the
// exact expected stderr, and a check that the loop runs only when the parse returned 0.
struct Case {
    std::vector<std::string> args;
    int code;
    const char *err;
    std::function<void(const HostRunOptions &)> check;
};

// Check used by rows that expect an error; those rows are judged by code and message alone.
auto none = [](const HostRunOptions &) {};

}   // namespace

TEST(Cmdline, OptionTable)
{
    // Rows run in order against the same opts and globals; the loop below resets the rur_ globals
    // before each row.
    const Case cases[] = {
        {{},
         0,
         "",
         [](const HostRunOptions &o) {
             // With no arguments nothing names an image; -1 in region, zapper_port and spam_page
             // marks an option not given.
             EXPECT_EQ(o.image, nullptr);
             EXPECT_FALSE(o.headless);
             EXPECT_EQ(o.frames, 600);
             EXPECT_EQ(o.region, -1);
             EXPECT_EQ(o.zapper_port, -1);
             EXPECT_EQ(o.spam_page, -1);
             // Saves are a global switch, not an options field; --no-save turns it to 0 further
             // down.
             EXPECT_EQ(host_saves_enabled, 1);
         }},
        {{"game.nes"},
         0,
         "",
         [](const HostRunOptions &o) {
             // The first bare argument becomes the image, a pointer into argv, so the string
             // comparison depends on parse() keeping argv alive.
             EXPECT_STREQ(o.image, "game.nes");
             EXPECT_FALSE(o.headless);
         }},
        {{"a.nes", "b.nes"}, 2, "unknown argument: b.nes\n", none},
        {{"a.nes", "--bogus"}, 2, "unknown argument: --bogus\n", none},
        // An option given last without its value is named as such.
        {{"a.nes", "--frames"}, 2, "--frames needs a value\n", none},
        {{"a.nes", "--spam", "3"}, 2, "--spam needs two values\n", none},
        {{"a.nes", "--save-state"}, 2, "--save-state needs a value\n", none},
        {{"a.nes", "--headless", "--cheats"}, 2, "--cheats needs a value\n", none},
        // A disk event longer than its field is refused, not cut into
        // another side.
        {{"a.nes", "--fds-event", "5:select=" + std::string(53, '0') + "12"},
         2,
         "--fds-event: longer than the 63 bytes a value may be\n",
         none},
        {{"a.nes", "--fds-event", "5:select=" + std::string(53, '0') + "1"}, 0, "", none},
        // The window's own paths: one it cannot hold whole is refused, not
        // cut into the name of another file.
        {{"a.nes", "--config", std::string(1024, 'c')},
         2,
         "--config: longer than the 1023 bytes a value may be\n",
         none},
        {{"a.nes", "--virtual-pad", std::string(1024, 'v')},
         2,
         "--virtual-pad: longer than the 1023 bytes a value may be\n",
         none},
        {{"a.nes", "--config", std::string(1023, 'c'), "--virtual-pad", std::string(1023, 'v')}, 0, "", none},
        {{"--frames", "10", "--frames", "20", "x.nes"},
         0,
         "",
         [](const HostRunOptions &o) {
             // A repeated option keeps its last value, 20 here, and the image may follow the
             // options.
             EXPECT_EQ(o.frames, 20);
             EXPECT_STREQ(o.image, "x.nes");
         }},
        {{"a.nes", "--spam", "2", "5", "--spam-seed", "0", "--spam-no-dpad"},
         0,
         "",
         [](const HostRunOptions &o) {
             // --spam takes two values, PAGE then ROW, filling spam_page and spam_row.
             EXPECT_EQ(o.spam_page, 2);
             EXPECT_EQ(o.spam_row, 5);
             // A seed of 0 is stored as 1.
             EXPECT_EQ(o.spam_seed, 1u);
             EXPECT_FALSE(o.spam_dpad);
             // Any --spam run is headless even though no headless option was given.
             EXPECT_TRUE(o.headless);
         }},
        {{"a.nes", "--spam", "0", "1", "--acccoin"}, 2, "--spam and --acccoin cannot be used together\n", none},
        {{"a.nes", "--input", "one.txt", "--window-input", "two.txt"},
         0,
         "",
         [](const HostRunOptions &o) {
             // --window-input after --input replaces the file, but the headless flag that --input
             // set stays on.
             EXPECT_STREQ(o.input_file, "two.txt");
             EXPECT_TRUE(o.headless);
         }},
        {{"a.nes", "--window-input", "w.txt"},
         0,
         "",
         [](const HostRunOptions &o) {
             // Given alone, --window-input keeps the run windowed.
             EXPECT_STREQ(o.input_file, "w.txt");
             EXPECT_FALSE(o.headless);
         }},
        {{"a.nes", "--ram-init", "zero"}, 2, "--ram-init: zeros, ones or pattern\n", none},
        {{"a.nes", "--ram-init", "ones"}, 0, "", [](const HostRunOptions &) { EXPECT_EQ(rur_ram_init, 2); }},
        {{"a.nes", "--zapper-port", "01"}, 2, "--zapper-port: 0, 1 or 2\n", none},
        {{"a.nes", "--zapper-port", "3"}, 2, "--zapper-port: 0, 1 or 2\n", none},
        {{"a.nes", "--zapper-port", "2"}, 0, "", [](const HostRunOptions &o) { EXPECT_EQ(o.zapper_port, 2); }},
        {{"a.nes", "--region", "PAL"}, 2, "--region: ntsc or pal\n", none},
        {{"a.nes", "--region", "pal"}, 0, "", [](const HostRunOptions &o) { EXPECT_EQ(o.region, 1); }},
        // Names and words are matched whole, never as a part of a list.
        {{"a.nes", "--region", "ntsc|pal"}, 2, "--region: ntsc or pal\n", none},
        {{"a.nes", "--fds-profile", "mesen|"}, 2, "--fds-profile: mesen, mesen2 or hardware\n", none},
        {{"a.nes", "--zapper-port", ""}, 2, "--zapper-port: 0, 1 or 2\n", none},
        {{"a.nes", "--help|-h"}, 2, "unknown argument: --help|-h\n", none},
        {{"a.nes", "--hel"}, 2, "unknown argument: --hel\n", none},
        {{"a.nes", "--extra-scanlines", "262"},
         0,
         "",
         [](const HostRunOptions &o) { EXPECT_EQ(o.extra_scanlines, 262); }},
        {{"a.nes", "--extra-scanlines", "263"}, 2, "--extra-scanlines: 0..262\n", none},
        {{"a.nes", "--extra-scanlines", "12x"}, 2, "--extra-scanlines: 0..262\n", none},
        {{"a.nes", "--extra-scanlines", "-1"}, 2, "--extra-scanlines: 0..262\n", none},
        {{"a.nes", "--console", "snes"}, 2, "--console: nes, famicom or default\n", none},
        {{"a.nes", "--console", "famicom"},
         0,
         "",
         [](const HostRunOptions &o) {
             // famicom is stored as 2, and console_given records that the option appeared,
             // whatever its value.
             EXPECT_EQ(o.console, 2);
             EXPECT_TRUE(o.console_given);
         }},
        {{"a.nes", "--frame-log-at", "vbl"}, 2, "--frame-log-at: vblank or mesen\n", none},
        {{"a.nes", "--frame-log-frames", "5:4"}, 2, "--frame-log-frames: expected FIRST:LAST\n", none},
        {{"a.nes", "--frame-log-frames", "5:"}, 2, "--frame-log-frames: expected FIRST:LAST\n", none},
        {{"a.nes", "--frame-log-frames", "-1:3"}, 2, "--frame-log-frames: expected FIRST:LAST\n", none},
        {{"a.nes", "--frame-log-frames", "0:0"},
         0,
         "",
         [](const HostRunOptions &o) {
             // A range of one frame, FIRST equal to LAST, is accepted; 5:4 above is refused.
             EXPECT_EQ(o.frame_log_first, 0);
             EXPECT_EQ(o.frame_log_last, 0);
         }},
        {{"a.nes", "--ring-frames", "3:9x"}, 2, "--ring-frames: expected FIRST:LAST\n", none},
        {{"a.nes", "--ring-frames", "3:9"},
         0,
         "",
         [](const HostRunOptions &o) {
             // Both ends of the ring range are stored as given.
             EXPECT_EQ(o.ring_first, 3);
             EXPECT_EQ(o.ring_last, 9);
         }},
        {{"a.nes", "--fds-boot-disk", "1b"},
         0,
         "",
         [](const HostRunOptions &o) { EXPECT_EQ(o.fds_options.boot_side, 1); }},
        {{"a.nes", "--fds-boot-disk", "none"},
         0,
         "",
         [](const HostRunOptions &o) { EXPECT_EQ(o.fds_options.boot_side, -1); }},
        {{"a.nes", "--fds-boot-disk", "256"}, 2, "--fds-boot-disk: none or a side\n", none},
        {{"a.nes", "--fds-event", "abc"},
         2,
         "--fds-event: FRAME:eject, FRAME:insert[=SIDE] or FRAME:select=SIDE\n",
         none},
        {{"a.nes", "--fds-profile", "mesen3"}, 2, "--fds-profile: mesen, mesen2 or hardware\n", none},
        {{"a.nes", "--fds-profile", "hardware", "--fds-crc", "mesen", "--fds-write-at", "mesen", "--fds-crc-check",
          "--fds-write-protect"},
         0,
         "",
         [](const HostRunOptions &o) {
             // hardware is profile 2; the word mesen is 1 for both --fds-crc and --fds-write-at;
             // the two flags store 1.
             EXPECT_EQ(o.fds_options.profile, 2);
             EXPECT_EQ(o.fds_options.crc_form, 1);
             EXPECT_EQ(o.fds_options.write_at, 1);
             EXPECT_EQ(o.fds_options.crc_check, 1);
             EXPECT_EQ(o.fds_options.write_protect, 1);
         }},
        {{"a.nes", "--fds-crc", "none"}, 2, "--fds-crc: computed or mesen\n", none},
        {{"a.nes", "--fds-write-at", "tail"}, 2, "--fds-write-at: head or mesen\n", none},
        {{"a.nes", "--present-size", "0x100"}, 2, "--present-size: WxH\n", none},
        {{"a.nes", "--present-size", "320x240junk"}, 2, "--present-size: WxH\n", none},
        {{"a.nes", "--present-size", "99999999999x240"}, 2, "--present-size: WxH\n", none},
        {{"a.nes", "--present-size", "320x+240"}, 2, "--present-size: WxH\n", none},
        {{"a.nes", "--present-size", "8193x240"}, 2, "--present-size: WxH\n", none},
        {{"a.nes", "--present-size", "320x240"},
         0,
         "",
         [](const HostRunOptions &o) {
             // Present size alone does not make the run headless; 0x100, trailing text, a sign,
             // overflow and 8193 wide are all refused above.
             EXPECT_EQ(o.present_w, 320);
             EXPECT_EQ(o.present_h, 240);
             EXPECT_FALSE(o.headless);
         }},
        {{"a.nes", "--save-state", "10:"}, 2, "--save-state: FRAME:FILE\n", none},
        {{"a.nes", "--save-state", ":a"}, 2, "--save-state: FRAME:FILE\n", none},
        {{"a.nes", "--save-state", "10:a.st", "--save-state", "5:b.st"},
         0,
         "",
         [](const HostRunOptions &o) {
             // ASSERT ends the check here if the count differs, so the two index reads below never
             // run past the list.
             ASSERT_EQ(host_state_save_count, 2);
             // Saves stay in the order given, frame 10 before frame 5, not sorted by frame.
             EXPECT_EQ(host_state_saves[0].frame, 10);
             EXPECT_STREQ(host_state_saves[0].file, "a.st");
             EXPECT_EQ(host_state_saves[1].frame, 5);
             EXPECT_STREQ(host_state_saves[1].file, "b.st");
             EXPECT_TRUE(o.headless);
         }},
        {{"a.nes", "--no-save"},
         0,
         "",
         [](const HostRunOptions &o) {
             // --no-save sets the field and also clears the global host_saves_enabled.
             EXPECT_TRUE(o.no_save);
             EXPECT_EQ(host_saves_enabled, 0);
         }},
        {{"a.nes", "--interp-only"}, 0, "", [](const HostRunOptions &) { EXPECT_EQ(rur_run_native, 0); }},
        {{"a.nes", "--hash-out", "-h.txt"},
         0,
         "",
         [](const HostRunOptions &o) {
             // The value right after an option is taken as its value even when it starts with '-',
             // so "-h.txt" is a file name, not an option.
             EXPECT_STREQ(o.hash_out, "-h.txt");   // a value may begin with '-'
             EXPECT_TRUE(o.headless);
         }},
        {{"a.nes", "--trace-frame", "7",  "--trace-out",     "t", "--state-frame", "3", "--state-out",
          "s",     "--mem-frame",   "4",  "--mem-out",       "m", "--wav-out",     "w", "--ring-out",
          "r",     "--frame-log",   "f",  "--screenshot",    "p", "--shot-every",  "9", "--miss-log",
          "ml",    "--capture-log", "cl", "--ram-view-list", "rv"},
         0,
         "",
         [](const HostRunOptions &o) {
             // Every output option in this row makes the run headless, and each frame number is
             // stored as given.
             EXPECT_EQ(o.trace_frame, 7);
             EXPECT_EQ(o.state_frame, 3);
             EXPECT_EQ(o.mem_frame, 4);
             EXPECT_EQ(o.shot_every, 9);
             EXPECT_STREQ(o.trace_out, "t");
             EXPECT_STREQ(o.ram_view_list, "rv");
             EXPECT_TRUE(o.headless);
         }},
        // The outputs made at one frame, each with the option that gives
        // its frame (-1: not given), --save-state's own in its value.
        {{"a.nes", "--trace-out", "t", "--save-state", "10:a.st", "--mem-frame", "4", "--mem-out", "m", "--state-frame",
          "3", "--hash-out", "h"},
         0,
         "",
         [](const HostRunOptions &o) {
             // One line per output: option, path, the option that gives its frame or "-" when it
             // has none, and the frame. Here --trace-out has no --trace-frame, so it shows -1;
             // --save-state carries frame 10 in its own value; --mem-out gets 4 from --mem-frame.
             // --state-frame without --state-out and --hash-out give no line.
             std::string said;
             for (const HostCmdFrameOutput &f : host_cmdline_frame_outputs(&o))
                 said += std::string(f.option) + " " + f.path + " " + (f.frame_option ? f.frame_option : "-") + " " +
                         std::to_string(f.frame) + "\n";
             EXPECT_EQ(said, "--trace-out t --trace-frame -1\n--save-state a.st - 10\n--mem-out m --mem-frame 4\n");
         }},
        {{"a.nes",       "--tcp", "4370",          "--hidden", "--exit-after",    "5",
          "--config",    "c.ini", "--virtual-pad", "v",        "--uncapped",      "--pause-unfocused",
          "--scale",     "3",     "--align",       "2",        "--cheats",        "c.txt",
          "--mods-root", "m",     "--present-out", "po",       "--present-every", "4",
          "--fds-hle",   "all",   "--fds-bios",    "b"},
         0,
         "",
         [](const HostRunOptions &o) {
             // Every option in this row is a window option.
             EXPECT_FALSE(o.headless);   // window options do not make a run headless
             EXPECT_EQ(o.scale, 3);
             EXPECT_EQ(o.align, 2);
             EXPECT_EQ(o.present_every, 4);
             // The --fds-hle text is kept as given, "all" here.
             EXPECT_STREQ(o.fds_hle, "all");
         }},
        {{"a.nes", "--barcode", "4901234567894", "--barcode-frame", "30", "--barcode-module-cycles", "500",
          "--datach-save-file", "d.sav", "--save-file", "c.sav"},
         0,
         "",
         [](const HostRunOptions &o) {
             // Barcode options make the run headless; the cycle count is unsigned, hence 500u.
             EXPECT_TRUE(o.headless);
             EXPECT_EQ(o.barcode_frame, 30);
             EXPECT_EQ(o.barcode_module_cycles, 500u);
             EXPECT_STREQ(o.datach_save_file, "d.sav");
         }},
        {{"a.nes", "--realtime"}, 0, "", [](const HostRunOptions &o) { EXPECT_TRUE(o.headless && o.realtime); }},
        {{"a.nes", "--load-state", "s.st"}, 0, "", [](const HostRunOptions &o) { EXPECT_TRUE(o.headless); }},
        {{"a.nes", "--zapper-input", "z.txt"}, 0, "", [](const HostRunOptions &o) { EXPECT_TRUE(o.headless); }},
    };
    // Each row runs as its own parse, and SCOPED_TRACE puts its arguments into any failure
    // message.
    for (const Case &c : cases) {
        std::string name;
        for (auto &a : c.args) name += a + " ";
        SCOPED_TRACE(name);
        // The parser writes these globals (--interp-only clears rur_run_native, --ram-init ones
        // sets rur_ram_init to 2), so they are reset before each row.
        rur_run_native = 1;
        rur_ram_init = 0;
        ParseResult r = parse(c.args);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.err, c.err);
        // Checks read opts, which still holds this row's parse.
        if (r.code == 0) c.check(opts);
    }
    // Reset again after the loop so later tests start from the same global values.
    rur_run_native = 1;
    rur_ram_init = 0;
}

TEST(Cmdline, ParseSide)
{
    // Text forms a disk side may take. A disk number with A or B gives (disk - 1) * 2 plus 0 or 1,
    // so "9B" is 8 * 2 + 1 = 17; a letter alone is disk 1; a bare number is the side itself, up to
    // 255. Disk 0, a third letter, a sign, trailing text, empty text and null give -1.
    const struct {
        const char *text;
        int side;
    } cases[] = {
        {"1A", 0},   {"1B", 1}, {"2a", 2},     {"9B", 17}, {"A", 0},   {"b", 1},    {"0", 0},   {"255", 255},
        {"256", -1}, {"", -1},  {nullptr, -1}, {"1C", -1}, {"0A", -1}, {"1AB", -1}, {"-1", -1}, {"3x", -1},
    };
    // Null text is printed as "(null)" so a failing row can still be named.
    for (auto &c : cases) EXPECT_EQ(parse_side(c.text), c.side) << (c.text ? c.text : "(null)");
}

TEST(Cmdline, ParseRangeStoresBothNumbers)
{
    // Starting from 99 shows that the parser writes both numbers even when it returns false.
    int64_t a = 99, b = 99;
    // 5:4 is refused, yet both numbers are stored, which is what the test name promises.
    EXPECT_FALSE(parse_range("5:4", &a, &b));
    EXPECT_EQ(a, 5);
    EXPECT_EQ(b, 4);
    EXPECT_TRUE(parse_range("2:7", &a, &b));
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 7);
    // A missing FIRST or a dash instead of the colon is refused; the stored values are not checked
    // for these.
    EXPECT_FALSE(parse_range(":7", &a, &b));
    EXPECT_FALSE(parse_range("2-7", &a, &b));
}

// The usage's first 22 lines stay as they have always been, byte for byte;
// options added since are named in the lines after them.
TEST(Cmdline, UsageText)
{
    // open_memstream collects the usage text in a growing malloc'd buffer that stays valid after
    // fclose and is released with free.
    char *buf = nullptr;
    size_t len = 0;
    FILE *f = open_memstream(&buf, &len);
    // "prog" is passed as the program name, which the text prints after "usage: ".
    host_cmdline_usage(f, "prog");
    fclose(f);
    const std::string usage(buf, len);
    free(buf);
    const std::string first_lines =
        "usage: prog <rom.nes | disk.fds> [--interp-only] [--align N] [--scale N]\n"
        "       [--save-file FILE] (raw battery RAM/EEPROM, loaded and atomically saved)\n"
        "       [--datach-save-file FILE] (shared internal EEPROM)\n"
        "       [--barcode DIGITS --barcode-frame N --barcode-module-cycles N]\n"
        "       headless: [--frames N] [--acccoin] [--hash-out FILE]\n"
        "       [--spam PAGE ROW] [--spam-seed N] [--spam-no-dpad] [--input FILE]\n"
        "       [--trace-frame N --trace-out FILE] [--state-frame N --state-out FILE]\n"
        "       [--miss-log FILE] [--capture-log FILE] [--ram-view-list FILE]\n"
        "       [--screenshot FILE [--shot-every N]] [--wav-out FILE]\n"
        "       [--console nes|famicom|default]\n"
        "       [--frame-log FILE [--frame-log-frames A:B]] [--ring-out FILE [--ring-frames A:B]]\n"
        "       FDS: [--fds-bios FILE] [--fds-boot-disk none|SIDE] [--fds-event F:ACTION]\n"
        "            [--fds-profile mesen|mesen2|hardware] [--fds-crc computed|mesen]\n"
        "            [--fds-crc-check] [--fds-write-protect] [--fds-write-at head|mesen]\n"
        "            [--save-file FILE | --no-save] [--fds-import-ips FILE] [--fds-export-ips FILE]\n"
        "            [--fds-hle auto-swap,fast-load|all|off] [--realtime]\n"
        "       [--save-state F:FILE] [--load-state FILE] [--mods-root DIR]\n"
        "       [--region ntsc|pal] (game default, or NES 2.0 header)\n"
        "       [--extra-scanlines N] MMC1/MMC3 CPU budget enhancement, 0..262 (0: stock)\n"
        "       [--zapper-port N] [--zapper-input FILE] FRAME X Y TRIGGER schedule\n"
        "       window: [--pause-unfocused] [--tcp PORT] [--config FILE]\n"
        "       [--present-out FILE [--present-every N] [--present-size WxH]]\n";
    // ASSERT stops the test if the fixed first lines differ, so the remainder is compared only
    // against an unchanged start.
    ASSERT_EQ(usage.substr(0, first_lines.size()), first_lines);
    // Everything after the first 22 lines must match exactly, so adding a usage line means adding
    // it here too.
    EXPECT_EQ(usage.substr(first_lines.size()),
              "       [--cheats FILE] Game Genie cheat file\n"
              "       [--virtual-pad FILE] FRAME inputs of a virtual game controller\n"
              "       [--mem-frame N --mem-out FILE]\n"
              "       Files to read (--input, --zapper-input, --cheats, --fds-import-ips, --virtual-pad)\n"
              "       may be pipes or FIFOs. Before the first frame the run stops when an input cannot\n"
              "       be read, when an output cannot be opened, or when a number (N, F, PAGE...) is not\n"
              "       a whole decimal number in its option's range. It stops there too when an output\n"
              "       would never be made: --trace-out, --state-out or --mem-out without its frame option,\n"
              "       that frame or a --save-state's frame not run (a run runs frames 0 to N - 1 of\n"
              "       --frames N, from the loaded state's frame with --load-state), a --frame-log-frames\n"
              "       range holding none of them, or --fds-export-ips for a cartridge.\n"
              "       A window run's outputs (--present-out, --fds-export-ips) are refused there alike.\n");
}

// Numbers: a whole decimal number in the option's range, else the option's
// message and exit code 2 (never a silent 0, a cut-off prefix or a wrap).
TEST(Cmdline, Numbers)
{
    // The shared message of the unsigned 32-bit options; 4294967296 and longer digit strings must
    // give it rather than wrap.
    const std::string frames_msg = "--frames: a whole number 0..4294967295\n";
    // One number case: the arguments after "a.nes", the expected message, and the field and value
    // checked after an accepted parse.
    struct NumberCase {
        std::vector<std::string> args;
        const char *err;   // "" when accepted
        // Pointer to the int64_t field to read back, or nullptr when only the message and exit
        // code are checked.
        int64_t HostRunOptions::*field;
        int64_t value;
    } cases[] = {
        {{"--frames", "0"}, "", &HostRunOptions::frames, 0},
        {{"--frames", "4294967295"}, "", &HostRunOptions::frames, 4294967295LL},
        {{"--frames", "abc"}, frames_msg.c_str(), nullptr, 0},
        {{"--frames", ""}, frames_msg.c_str(), nullptr, 0},
        {{"--frames", "-5"}, frames_msg.c_str(), nullptr, 0},
        {{"--frames", "30x"}, frames_msg.c_str(), nullptr, 0},
        {{"--frames", "4294967296"}, frames_msg.c_str(), nullptr, 0},
        {{"--frames", "99999999999999999999999"}, frames_msg.c_str(), nullptr, 0},
        {{"--frames", " 7"}, frames_msg.c_str(), nullptr, 0},
        {{"--trace-frame", "12"}, "", &HostRunOptions::trace_frame, 12},
        {{"--trace-frame", "-1"}, "--trace-frame: a whole number 0..4294967295\n", nullptr, 0},
        {{"--shot-every", "1e3"}, "--shot-every: a whole number 0..4294967295\n", nullptr, 0},
        {{"--state-frame", "0x10"}, "--state-frame: a whole number 0..4294967295\n", nullptr, 0},
        {{"--mem-frame", "3"}, "", &HostRunOptions::mem_frame, 3},
        {{"--present-every", "x"}, "--present-every: a whole number 0..4294967295\n", nullptr, 0},
        // A negative barcode frame is left to the start-up's barcode message.
        {{"--barcode-frame", "-2"}, "", &HostRunOptions::barcode_frame, -2},
        {{"--barcode-frame", "2y"}, "--barcode-frame: a whole number up to 4294967295\n", nullptr, 0},
        {{"--barcode-module-cycles", "4294967296"},
         "--barcode-module-cycles: a whole number 0..4294967295\n",
         nullptr,
         0},
        {{"--align", "abc"}, "--align: a whole number 0..3, or 0..4 with PAL timing\n", nullptr, 0},
        {{"--scale", "11"}, "--scale: a whole number 0..10\n", nullptr, 0},
        {{"--spam-seed", "-1"}, "--spam-seed: a whole number 0..4294967295\n", nullptr, 0},
        {{"--spam", "1", "x"}, "--spam: a whole number -1..255 (PAGE), 0..255 (ROW)\n", nullptr, 0},
        // Window options: no port and no frame limit is taken from a loose number.
        {{"--tcp", "4370"}, "", nullptr, 0},
        {{"--tcp", "65535"}, "", nullptr, 0},
        {{"--tcp", "abc"}, "--tcp: a whole number 1..65535\n", nullptr, 0},
        {{"--tcp", "0"}, "--tcp: a whole number 1..65535\n", nullptr, 0},
        {{"--tcp", "-1"}, "--tcp: a whole number 1..65535\n", nullptr, 0},
        {{"--tcp", "65536"}, "--tcp: a whole number 1..65535\n", nullptr, 0},
        {{"--exit-after", "0"}, "", nullptr, 0},
        {{"--exit-after", "xyz"}, "--exit-after: a whole number 0..4294967295\n", nullptr, 0},
        {{"--exit-after", "-1"}, "--exit-after: a whole number 0..4294967295\n", nullptr, 0},
        {{"--exit-after", "5s"}, "--exit-after: a whole number 0..4294967295\n", nullptr, 0},
    };
    // Each case is parsed after a leading "a.nes", so the number option is never taken for the
    // image.
    for (const NumberCase &c : cases) {
        std::vector<std::string> args = {"a.nes"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // Every case has at least two arguments, so c.args[1] is the value under test.
        SCOPED_TRACE(c.args[0] + " '" + c.args[1] + "'");
        ParseResult r = parse(args);
        EXPECT_EQ(r.err, c.err);
        // An empty expected message means the value is accepted with code 0; any message means
        // code 2.
        EXPECT_EQ(r.code, *c.err ? 2 : 0);
        // The field is read through the member pointer from the shared opts.
        if (c.field) { EXPECT_EQ(opts.*c.field, c.value); }
    }
    // -1 passes the parser as a number even though its message names 0..3 or 0..4.
    ParseResult r = parse({"a.nes", "--align", "-1"});   // a number: the start-up checks its range
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(opts.align, -1);
}

// Window options go to the window by name, with their value ("" without
// one), also in a headless run; each has its own window option.
TEST(Cmdline, WindowOptionsAreForwardedWithTheirValues)
{
    // Static because a lambda that converts to a plain function pointer cannot capture anything.
    static std::vector<std::string> seen;
    // Zero-initialized so every callback other than option is null.
    RurHostWindow w = {};
    // Records each forwarded option as "name=value", with an empty value for flags.
    w.option = [](const char *name, const char *value) { seen.push_back(std::string(name) + "=" + value); };
    rur_host_set_window(&w);
    // --frames makes this run headless, yet the window options are still forwarded.
    ParseResult r =
        parse({"a.nes", "--frames", "1", "--tcp", "4370", "--hidden", "--exit-after", "5", "--config", "c.ini",
               "--virtual-pad", "v", "--uncapped", "--pause-unfocused", "--mods-root", "m", "--scale", "2"});
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(opts.headless);
    // Forwarded in the order given; --frames and --scale do not appear, so neither goes to the
    // window.
    const std::vector<std::string> expected = {"--tcp=4370",      "--hidden=",   "--exit-after=5",     "--config=c.ini",
                                               "--virtual-pad=v", "--uncapped=", "--pause-unfocused=", "--mods-root=m"};
    ASSERT_EQ(seen, expected);
    std::vector<int> ids;
    // The part of each entry before '=' is the option name, mapped to its window option id.
    for (const std::string &s : seen) ids.push_back(host_cmdline_window_option(s.substr(0, s.find('=')).c_str()));
    std::sort(ids.begin(), ids.end());
    // One forwarded option for each window option: a new one is given above.
    ASSERT_EQ(ids.size(), (size_t)HOST_WIN_NONE);
    for (int i = 0; i < HOST_WIN_NONE; i++) EXPECT_EQ(ids[(size_t)i], i);
    // --scale is parsed by the host, not the window, so it maps to no window option, just like an
    // unknown name.
    EXPECT_EQ(host_cmdline_window_option("--scale"), HOST_WIN_NONE);
    EXPECT_EQ(host_cmdline_window_option("--nothing"), HOST_WIN_NONE);
}
