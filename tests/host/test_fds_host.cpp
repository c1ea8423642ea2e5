// The host's disk-system side on the machine with the stub BIOS: the disk
// action button against a fake drive, scheduled disk events, the disk save
// file (open checks, flush timing, Mesen IPS export and import), the HLE
// switches and their sources, BIOS location and the HOST state fields.
#include "host/cmdline.h"
#include "host/disk_action.h"
#include "host/disk_control.h"
#include "host/disk_hle.h"
#include "host/disk_save.h"
#include "host/fds_bios.h"
#include "host/headless.h"
#include "host/output_rule.h"
#include "host/host_state.h"
#include "host/run_files.h"
#include "host/window_link.h"
#include "host/startup.h"
#include "machine/boards/cart.h"
#include "machine/fds/fds.h"
#include "machine/run.h"
#include "machine/rur.h"
#include "machine/state/state.h"
#include "tests/scratch_files.h"
#include "tests/testroms.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

// The window's toast, as the start-up sequence shows it in a window run.
static std::string shown_toast;
// Registers, before any test runs, a window whose toast writes "title|body" into shown_toast, with
// a null title or body written as empty. The start-up case reads it.
static const bool toast_registered = [] {
    RurHostWindow window = {};
    window.toast = [](const char *title, const char *body) {
        shown_toast = std::string(title ? title : "") + "|" + (body ? body : "");
    };
    rur_host_set_window(&window);
    return true;
}();

namespace {

using Bytes = std::vector<uint8_t>;

// Test images from NES_FDS_DIR: the stub BIOS and a two-sided disk image.
Bytes stub_bios() { return testrom_read(std::string(NES_FDS_DIR) + "/bios.bin"); }
Bytes two_sided() { return testrom_read(std::string(NES_FDS_DIR) + "/two_sided.fds"); }

std::string text(const Bytes &b) { return std::string(b.begin(), b.end()); }
Bytes bytes(const std::string &s) { return Bytes(s.begin(), s.end()); }

// ---------------------------------------------------------------- fake drive

struct FakeDrive {
    // side -1 means the drive is empty. count is the image's number of sides. writing and motor
    // are what the callbacks report. ejects and inserts record what the action did to the drive.
    int side = 0, count = 2, writing = 0, motor = 0, ejects = 0;
    std::vector<int> inserts;
    const char *status = nullptr;
};

// Callbacks in order: side, side count, eject, insert, motor, writing and save status. Each one
// reaches the FakeDrive through the user pointer.
rur_disk_callbacks fake_callbacks(FakeDrive *d)
{
    return {d,
            [](void *u) { return ((FakeDrive *)u)->side; },
            [](void *u) { return ((FakeDrive *)u)->count; },
            [](void *u) {
                FakeDrive *d = (FakeDrive *)u;
                // Ejecting from an empty drive fails with 0 and is not counted.
                if (d->side < 0) return 0;
                d->side = -1;
                d->ejects++;
                return 1;
            },
            [](void *u, int s) {
                FakeDrive *d = (FakeDrive *)u;
                // Insert fails when a side is already in the drive or when s lies outside
                // 0..count-1.
                if (d->side >= 0 || s < 0 || s >= d->count) return 0;
                d->side = s;
                d->inserts.push_back(s);
                return 1;
            },
            [](void *u) { return ((FakeDrive *)u)->motor; },
            [](void *u) { return ((FakeDrive *)u)->writing; },
            [](void *u) { return ((FakeDrive *)u)->status; }};
}

// One step: P press, C choose (arg the side), F frame step, T toast
// (result = visible), W writing = arg, X the disk leaves the drive, I the
// side arg goes in by other means. Then the drive's side and the target.
struct Step {
    char op;
    // Time and frame handed to the action calls. The drive steps ignore them.
    uint64_t ms, frame;
    int arg;
    int result, drive, target;
};

// One scenario. name becomes the test name, and count and start_side set up the fake drive before
// the first step.
struct ActionCase {
    const char *name;
    int count, start_side;
    std::vector<Step> steps;
};

class DiskActionSequence : public ::testing::TestWithParam<ActionCase> {};

TEST_P(DiskActionSequence, ResultsDriveAndTarget)
{
    const ActionCase &c = GetParam();
    FakeDrive d;
    d.count = c.count;
    d.side = c.start_side;
    rur_disk_callbacks cb = fake_callbacks(&d);
    rur_disk_action a;
    // Initialised against the fake drive before any step. In every case the first step shows
    // target -1.
    rur_disk_action_init(&a, &cb);
    int n = 0;
    for (const Step &s : c.steps) {
        int r = 0;
        rur_disk_toast t;
        switch (s.op) {
        case 'P': r = rur_disk_action_press(&a, s.ms, s.frame); break;
        case 'C': r = rur_disk_action_choose(&a, s.ms, s.frame, s.arg); break;
        case 'F': r = rur_disk_action_frame(&a, s.ms, s.frame); break;
        case 'T': r = rur_disk_action_toast(&a, s.ms, &t); break;
        case 'W': d.writing = s.arg; break;
        case 'X': d.side = -1; break;
        case 'I': d.side = s.arg; break;
        }
        EXPECT_EQ(r, s.result) << "step " << n << " (" << s.op << ")";
        EXPECT_EQ(d.side, s.drive) << "step " << n;
        EXPECT_EQ(a.target, s.target) << "step " << n;
        n++;
    }
}

// Codes as the cases use them: 1 shows the toast, or from F completes an eject or insert; 2 ejects
// and aims at the next side; 3 moves the aim on, wrapping 1 to 0 with two sides; 4 aims at a side
// with the drive empty. The side goes in 30 frames after the last press, or after the eject when a
// write held it: 90 to 120, 50 to 80, 10 to 40. The first case's toast closes 3000 ms after the
// insert at 2000. An outside insert drops the target without inserting.
const ActionCase ACTION_CASES[] = {
    {"peek_swap_step_insert",
     2,
     0,
     {{'P', 0, 0, 0, 1, 0, -1},
      {'P', 1000, 60, 0, 2, -1, 1},
      {'P', 1500, 90, 0, 3, -1, 0},
      {'F', 1900, 119, 0, 0, -1, 0},
      {'F', 2000, 120, 0, 1, 0, -1},
      {'T', 4999, 0, 0, 1, 0, -1},
      {'T', 5000, 0, 0, 0, 0, -1}}},
    {"prompt_closes_after_3000_ms",
     2,
     0,
     {{'P', 0, 0, 0, 1, 0, -1},
      {'T', 2999, 0, 0, 1, 0, -1},
      {'P', 3000, 180, 0, 1, 0, -1},
      {'P', 5999, 360, 0, 2, -1, 1},
      {'F', 6000, 389, 0, 0, -1, 1},
      {'F', 6100, 390, 0, 1, 1, -1}}},
    {"one_side_reinserts_it",
     1,
     0,
     {{'P', 0, 0, 0, 1, 0, -1}, {'P', 100, 5, 0, 2, -1, 0}, {'P', 200, 10, 0, 3, -1, 0}, {'F', 600, 40, 0, 1, 0, -1}}},
    {"write_holds_the_eject",
     2,
     0,
     {{'W', 0, 0, 1, 0, 0, -1},
      {'P', 0, 0, 0, 1, 0, -1},
      {'P', 100, 6, 0, 2, 0, 1},
      {'T', 10000, 0, 0, 1, 0, 1},
      {'F', 700, 40, 0, 0, 0, 1},
      {'W', 0, 0, 0, 0, 0, 1},
      {'F', 800, 50, 0, 1, -1, 1},
      {'F', 1200, 79, 0, 0, -1, 1},
      {'F', 1300, 80, 0, 1, 1, -1}}},
    {"disk_leaves_while_waiting",
     2,
     0,
     {{'W', 0, 0, 1, 0, 0, -1},
      {'P', 0, 0, 0, 1, 0, -1},
      {'P', 100, 6, 0, 2, 0, 1},
      {'X', 0, 0, 0, 0, -1, 1},
      {'F', 200, 10, 0, 0, -1, 1},
      {'F', 500, 39, 0, 0, -1, 1},
      {'F', 600, 40, 0, 1, 1, -1}}},
    {"disk_put_in_by_other_means",
     2,
     0,
     {{'P', 0, 0, 0, 1, 0, -1}, {'P', 100, 0, 0, 2, -1, 1}, {'I', 0, 0, 0, 0, 0, 1}, {'F', 600, 30, 0, 0, 0, -1}}},
    {"choose",
     2,
     0,
     {{'C', 0, 0, 0, 1, 0, -1},
      {'C', 0, 0, 2, 0, 0, -1},
      {'C', 0, 0, -1, 0, 0, -1},
      {'C', 10, 3, 1, 2, -1, 1},
      {'C', 20, 4, 0, 3, -1, 0},
      {'F', 30, 34, 0, 1, 0, -1}}},
    {"empty_drive_press_inserts",
     2,
     -1,
     {{'P', 0, 0, 0, 1, -1, -1}, {'P', 100, 0, 0, 4, -1, 0}, {'F', 500, 30, 0, 1, 0, -1}}},
    {"no_disk_image",
     0,
     -1,
     {{'P', 0, 0, 0, 0, -1, -1}, {'P', 10, 0, 0, 0, -1, -1}, {'C', 0, 0, 0, 0, -1, -1}, {'T', 0, 0, 0, 0, -1, -1}}},
};
// Each instance is named after its case, so a failure names the scenario.
INSTANTIATE_TEST_SUITE_P(Cases, DiskActionSequence, ::testing::ValuesIn(ACTION_CASES),
                         [](const ::testing::TestParamInfo<ActionCase> &i) { return std::string(i.param.name); });

TEST(DiskAction, ToastTexts)
{
    // Cases fill the toast by position. A null or empty label reads "DISK AGAIN", and a given
    // label such as "F9" takes its place.
    struct Case {
        rur_disk_toast toast;
        const char *label;
        size_t title_size, body_size;
        const char *title, *body;
    } cases[] = {
        {{1, 0, 0, 0, -1, 1, 2, 1, nullptr}, nullptr, 64, 256, "DISK 1 SIDE A", "MOTOR ON\nDISK AGAIN: DISK 1 SIDE B"},
        {{1, 0, 0, 0, -1, 0, 1, 0, nullptr},
         "",
         64,
         256,
         "DISK 1 SIDE A",
         "MOTOR OFF\nDISK AGAIN: REINSERT DISK 1 SIDE A"},
        {{1, 1, 0, -1, 0, 0, 1, 0, nullptr},
         nullptr,
         64,
         256,
         "SWAPPING TO DISK 1 SIDE A",
         "DRIVE EMPTY\nDISK AGAIN: DISK 1 SIDE A"},
        {{1, 1, 1, 0, 3, 0, 4, 1, "UNSAVED"},
         "F9",
         64,
         256,
         "DISK 1 SIDE A",
         "WAITING FOR THE DISK WRITE\nTHEN SWAPPING TO DISK 2 SIDE B\nSAVE: UNSAVED\nF9 AGAIN: DISK 1 SIDE A"},
        {{1, 0, 0, -1, -1, 0, 2, 0, "SAVED F120"},
         nullptr,
         64,
         256,
         "DRIVE EMPTY",
         "NO DISK IN THE DRIVE\nSAVE: SAVED F120\nDISK AGAIN: DISK 1 SIDE A"},
        {{1, 0, 0, 0, -1, 1, 2, 1, nullptr}, nullptr, 8, 12, "DISK 1 ", "MOTOR ON\nDI"},
    };
    // The last case shows truncation with the terminator counted. Title size 8 keeps 7 characters,
    // "DISK 1 ", and body size 12 keeps 11, "MOTOR ON\nDI".
    for (const Case &c : cases) {
        // Both buffers start as "x" so that a field left unwritten shows up.
        char title[64] = "x", body[256] = "x";
        rur_disk_toast_text(&c.toast, c.label, title, c.title_size, body, c.body_size);
        EXPECT_STREQ(title, c.title);
        EXPECT_STREQ(body, c.body);
    }
    // none has room for one byte, but a body size of 0 must leave even that byte untouched.
    char title[64], none[1] = {'z'};
    rur_disk_toast toast = {1, 0, 0, 2, -1, 3, 4, 0, nullptr};
    rur_disk_toast_text(&toast, nullptr, title, sizeof title, none, 0);
    EXPECT_STREQ(title, "DISK 2 SIDE A");
    EXPECT_EQ(none[0], 'z');   // a body of size 0 is not written

    // Side s is disk s / 2 + 1, side A when s is even and B when odd. Side -1 reads NO DISK.
    struct {
        int side;
        const char *name;
    } names[] = {
        {0, "DISK 1 SIDE A"}, {1, "DISK 1 SIDE B"}, {2, "DISK 2 SIDE A"}, {3, "DISK 2 SIDE B"}, {-1, "NO DISK"}};
    for (const auto &n : names) {
        char b[24];
        rur_disk_side_name(b, sizeof b, n.side);
        EXPECT_STREQ(b, n.name);
    }
}

TEST(DiskAction, ToastNextAndSaveStatus)
{
    FakeDrive d;
    // An empty status string must be reported as no status, a null pointer.
    d.status = "";
    rur_disk_callbacks cb = fake_callbacks(&d);
    rur_disk_action a;
    rur_disk_action_init(&a, &cb);
    rur_disk_toast t;
    // Before any press the toast is closed, yet next already names side 1, the side after the one
    // in the drive.
    EXPECT_EQ(rur_disk_action_toast(&a, 0, &t), 0);   // never opened
    EXPECT_EQ(t.next, 1);
    EXPECT_EQ(t.save_status, nullptr);   // empty text: none
    d.status = "SAVE LOADED";
    d.motor = 1;
    rur_disk_action_press(&a, 0, 0);
    rur_disk_action_press(&a, 10, 0);                      // ejects side 0, aims at 1
    // Far past any timeout, the toast stays open while the swap is pending.
    EXPECT_EQ(rur_disk_action_toast(&a, 100000, &t), 1);   // stays while the swap is pending
    EXPECT_EQ(t.side, -1);
    EXPECT_EQ(t.target, 1);
    EXPECT_EQ(t.next, 0);
    // motor reads 0 with the drive empty, even though the fake drive's motor callback returns 1.
    EXPECT_EQ(t.motor, 0);   // no side in the drive
    EXPECT_STREQ(t.save_status, "SAVE LOADED");
    // Cancelling drops the pending swap, which closes the toast. next then follows from side 0,
    // the side last ejected.
    rur_disk_action_cancel(&a);
    EXPECT_EQ(rur_disk_action_toast(&a, 100000, &t), 0);
    EXPECT_EQ(t.next, 1);   // from the side last ejected
}

// ---------------------------------------------------------------- machine

void load_disk(const Bytes &image, int boot_side = 0)
{
    // Loads the stub BIOS with the image and the chosen boot side, then powers on, so each caller
    // starts from a freshly loaded machine.
    Bytes bios = stub_bios();
    rur_fds_options o;
    rur_fds_default_options(&o);
    o.boot_side = boot_side;
    ASSERT_TRUE(rur_load_fds(bios.data(), bios.size(), image.data(), image.size(), &o));
    rur_power_on(0);
}

Bytes side_stream(uint32_t side)
{
    uint32_t n = 0;
    // Copies the drive stream of one side. A null stream gives an empty vector, so comparisons
    // still work.
    const uint8_t *s = rur_fds_side_stream(side, &n);
    return s ? Bytes(s, s + n) : Bytes();
}

TEST(DiskEvents, SchedulingRefusals)
{
    struct {
        const char *word, *arg;
    } refused[] = {
        {"select", nullptr}, {"select", ""},         {"action", "1A"},   {"insert", "X"},
        {"spin", nullptr},   {"DISK_SPIN", nullptr}, {"Eject", nullptr}, {"eject", "256"},
    };
    // Every form here must be refused without adding an event. These are select with no side or an
    // empty one, action with an argument, the sides "X" and "256", the unknown words, and "Eject"
    // in the wrong case.
    int before = host_disk_event_count();
    for (const auto &r : refused) EXPECT_FALSE(add_disk_event(5, r.word, r.arg)) << r.word;
    EXPECT_EQ(host_disk_event_count(), before);
}

// The events are process-wide and only move forward: one test runs them all.
TEST(DiskEvents, RunInFrameOrderWithTheirLines)
{
    Bytes img = two_sided();
    load_disk(img);
    // Added out of frame order. The list must come out sorted by frame, with the events of one
    // frame in the order given (at 1100: insert, then eject).
    ASSERT_TRUE(add_disk_event(1100, "insert", nullptr));
    ASSERT_TRUE(add_disk_event(1100, "DISK_EJECT", "2B"));
    ASSERT_TRUE(add_disk_event(1099, "select", "B"));
    ASSERT_TRUE(add_disk_event(1050, "eject", nullptr));
    ASSERT_TRUE(add_disk_event(1101, "DISK_SELECT", "1B"));
    ASSERT_TRUE(add_disk_event(1102, "insert", nullptr));
    ASSERT_TRUE(add_disk_event(1103, "eject", nullptr));
    ASSERT_TRUE(add_disk_event(1103, "eject", nullptr));
    ASSERT_TRUE(add_disk_event(1200, "action", nullptr));
    ASSERT_TRUE(add_disk_event(1201, "DISK_ACTION", nullptr));
    const HostDiskEvent *e = host_disk_events();
    int n = host_disk_event_count();
    for (int k = 1; k < n; k++) EXPECT_LE(e[k - 1].frame, e[k].frame);
    // Drops events before frame 1000 that other tests left, since the list is process-wide.
    host_disk_event_skip_before(1000);
    testing::internal::CaptureStdout();
    // Each frame's events run as disk_tick passes that frame. The insert at 1100 has no argument
    // and takes the side selected at 1099 ("B" is side 1). The eject at 1100 ignores its "2B".
    for (int64_t f = 1000; f <= 1210; f++) disk_tick(f);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out,
              "[rur disk] f=1050 eject\n"
              "[rur disk] f=1099 select side 1\n"
              "[rur disk] f=1100 insert side 1\n"   // the selected side
              "[rur disk] f=1100 eject\n"           // its own side plays no part
              "[rur disk] f=1101 select side 1\n"
              "[rur disk] f=1102 insert side 1\n"
              "[rur disk] f=1103 eject\n"
              "[rur disk] f=1103 eject (drive already empty)\n"
              "[rur disk] f=1200 disk action: peek (side -1, target -1)\n"
              "[rur disk] f=1201 disk action: insert (side -1, target 0)\n");
    // 1201 plus the 30 frames the action waits before inserting.
    EXPECT_EQ(rur_host_disk_action()->insert_at, 1231u);
    // A select while a disk is in the drive is refused and keeps the side.
    ASSERT_TRUE(rur_fds_insert(0));
    // Refused because side 0 is in the drive, so the selection stays at 1.
    ASSERT_TRUE(add_disk_event(1300, "select", "1A"));
    testing::internal::CaptureStdout();
    disk_tick(1300);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[rur disk] f=1300 select side 0 (refused: drive not empty or no such side)\n");
    EXPECT_EQ(rur_host_disk_selected(), 1);
    // -1 and 2 are not sides of a two-sided image, and they leave the selection alone.
    rur_host_disk_select(-1);
    rur_host_disk_select(2);
    EXPECT_EQ(rur_host_disk_selected(), 1);
    // Cancelled so that no pending insert reaches later tests.
    rur_disk_action_cancel(rur_host_disk_action());
}

TEST(DiskEvents, WindowReplay)
{
    load_disk(two_sided());
    std::string script = scratch_path("fdshost_", "replay.txt");
    // Two pad steps at 5000, a release at 5002 and a disk event at 5001, given out of order.
    // load_input counts them as 3 steps and 1 disk event.
    scratch_write(script, "5000 A+START\n5000 2:B\n5002 -\n5001 DISK_EJECT\n");
    testing::internal::CaptureStdout();
    ASSERT_TRUE(load_input(script.c_str()));
    uint8_t pads[2] = {9, 9};
    // While replay is inactive, the pads keep their 9 and the call returns 0.
    rur_host_window_replay_active(0);
    EXPECT_EQ(rur_host_window_replay(5000, pads, 2), 0);
    EXPECT_EQ(pads[0], 9);
    rur_host_window_replay_active(1);
    EXPECT_EQ(rur_host_window_replay(5000, pads, 2), 1);
    // A+START on pad 1 reads 0x90, and B on pad 2 reads 0x40.
    EXPECT_EQ(pads[0], 0x90);
    EXPECT_EQ(pads[1], 0x40);
    EXPECT_EQ(rur_host_window_replay(5001, pads, 2), 1);
    // Only one pad is passed, so "-" clears pad 1 while pad 2 keeps 0x40.
    EXPECT_EQ(rur_host_window_replay(5002, pads, 1), 1);
    EXPECT_EQ(pads[0], 0);
    EXPECT_EQ(pads[1], 0x40);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("input: 3 steps, 1 disk events from " + script + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("[rur disk] f=5001 eject\n"), std::string::npos) << out;
    // Replay is turned off and the input freed, so later tests see no script.
    rur_host_window_replay_active(0);
    host_input_free();
    remove(script.c_str());
}

TEST(DiskEvents, ActionButtonPressTimeAndCartridge)
{
    // 601 frames are 10,000.2 ms: the press lands at 10,000.
    EXPECT_EQ((uint64_t)(601 * 1000.0 / 60.0988), 10000u);
    // A minimal iNES cartridge: the 16-byte header, one 16 KiB PRG bank and one 8 KiB CHR bank,
    // all zero.
    std::vector<uint8_t> cart(16 + 16384 + 8192, 0);
    memcpy(cart.data(), "NES\x1A\x01\x01", 6);
    ASSERT_TRUE(rur_load_ines(cart.data(), cart.size()));
    rur_power_on(0);
    // With no disk system loaded, the frame hook returns 0 and the toast reports no sides.
    EXPECT_EQ(rur_host_disk_frame(0, 0), 0);
    rur_disk_toast t;
    EXPECT_EQ(rur_disk_action_toast(rur_host_disk_action(), 0, &t), 0);
    EXPECT_EQ(t.count, 0);
}

// ---------------------------------------------------------------- disk save

class DiskSave : public ::testing::Test {
protected:
    // Built fresh for each test: the image, plus a save path and an IPS patch path in scratch
    // space.
    Bytes image = two_sided();
    std::string save = scratch_path("fdshost_", "game.fdssave");
    std::string patch = scratch_path("fdshost_", "game.ips");
    rur_fds_options options;

    void SetUp() override
    {
        // Removed before and after each test, so a file from another run never counts as a save.
        remove(save.c_str());
        remove(patch.c_str());
        // Saves are written once the start-up has told where the program's
        // files are (a run of these tests keeps none).
        host_output_places_known(1);
        // Default options and a freshly loaded image for every test.
        rur_fds_default_options(&options);
        load_disk(image);
    }
    void TearDown() override
    {
        remove(save.c_str());
        remove(patch.c_str());
    }
    bool open(const char *save_path, const char *import = nullptr, const char *exp = nullptr)
    {
        // Opens the save for the fixture's image with the fixture's options.
        return fds_save_open(save_path, import, exp, image.data(), image.size(), &options);
    }
    // Runs the frame hook from `from` for n frames with the motor as given.
    void frames(int64_t from, int n, bool motor)
    {
        for (int64_t f = from; f < from + n; f++) {
            // The motor is set before each hook call, since the flush timing depends on it.
            hw_cart.fds.motor = motor;
            fds_save_frame(f);
        }
    }
};

// Last of the events' tests, since it leaves them far ahead. A long script in rising or falling frame order costs work in proportion
// to its events, any other order little more (a sorted insertion moved every
// later event on each line: n*n/2), and the events come out in frame order,
// those of one frame as given.
TEST(DiskEvents, LongScriptsAreOrderedWithoutMovingEveryEvent)
{
    const int n = 5000;
    // Four frame orders. Falling and rising step by 2. Falling pairs puts two events on each
    // frame, an insert then an eject. Saw interleaves 100 rising runs, with frame (i % 100) * 1000
    // + i / 100.
    struct Case {
        const char *name;
        int64_t (*frame)(int i);
        // Largest allowed growth of host_disk_event_work per added event.
        uint64_t most;   // work per event at most
    } cases[] = {
        {"falling", [](int i) { return (int64_t)(n - i) * 2; }, 8},
        {"rising", [](int i) { return (int64_t)i * 2; }, 8},
        {"falling pairs", [](int i) { return (int64_t)(n - i / 2) * 2; }, 8},
        {"saw", [](int i) { return (int64_t)(i % 100) * 1000 + i / 100; }, 40},
    };
    // A base far above any earlier frame puts each case's events after those already listed, so
    // they fill the indexes from first on.
    int64_t base = 10000000;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int first = host_disk_event_count();
        uint64_t work = host_disk_event_work();
        for (int i = 0; i < n; i++)
            ASSERT_TRUE(add_disk_event(base + c.frame(i), i % 2 ? "eject" : "insert", i % 2 ? nullptr : "1A"));
        const HostDiskEvent *e = host_disk_events();
        EXPECT_LE(host_disk_event_work() - work, c.most * n);
        for (int k = first + 1; k < first + n; k++) {
            ASSERT_LE(e[k - 1].frame, e[k].frame) << k;
            // Two events of one frame: the insert was given first.
            if (e[k - 1].frame == e[k].frame) { ASSERT_EQ(e[k - 1].kind, 'I') << k; }
        }
        // Drops this case's events up to base + 3n. base then moves 4n on for the next case.
        host_disk_event_skip_before(base + 3 * n);
        base += 4 * n;
    }
}

TEST_F(DiskSave, FlushTiming)
{
    ASSERT_TRUE(open(save.c_str()));
    EXPECT_STREQ(rur_host_disk_save_status(), "NO SAVE YET");
    // Frames with no disk change write nothing.
    frames(1, 500, false);
    EXPECT_EQ(scratch_read(save, "none"), "none");   // nothing written, nothing saved

    // Motor off: saved on the 60th idle frame after the change.
    fds_media_store(1, 10, 0x42);
    // fds_media_store changes side 1. The 59 idle frames from 501 to 559 are not yet enough.
    frames(501, 59, false);
    EXPECT_STREQ(rur_host_disk_save_status(), "UNSAVED");
    EXPECT_EQ(scratch_read(save, "none"), "none");
    testing::internal::CaptureStdout();
    // Frame 560, the 60th idle frame since the change, writes the save.
    frames(560, 1, false);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[rur disk] f=560 saved 1 changed side to " + save + "\n");
    EXPECT_STREQ(rur_host_disk_save_status(), "SAVED F560");

    // Motor running: saved 3600 frames after the change.
    fds_media_store(0, 11, 0x43);
    // With the motor running, frames 1000 to 4599 pass without a second write. Frame 4600 writes
    // it, and the file now holds both changed sides.
    frames(1000, 3600, true);
    std::string first = scratch_read(save);
    testing::internal::CaptureStdout();
    frames(4600, 1, true);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[rur disk] f=4600 saved 2 changed sides to " + save + "\n");
    EXPECT_NE(scratch_read(save), first);

    // An eject right after a write saves at once; the end of the run too.
    hw_cart.fds.motor = 0;
    fds_media_store(0, 12, 0x44);
    // A hook call marks the new change before the eject, which must then write at once.
    fds_save_frame(4700);
    testing::internal::CaptureStdout();
    EXPECT_EQ(rur_host_disk_eject(4700), 1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[rur disk] f=4700 eject side 0\n[rur disk] f=4700 saved 2 changed sides"), std::string::npos)
        << out;
    fds_media_store(1, 12, 0x45);
    testing::internal::CaptureStdout();
    // FDS_FLUSH_END writes the last change even though no idle frames followed it.
    EXPECT_TRUE(fds_save_flush(FDS_FLUSH_END));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("saved 2 changed sides"), std::string::npos);
    // Four writes in this run: frame 560, frame 4600, the eject and the end.
    EXPECT_EQ(fds_save_written(), 4);

    // The next start puts both sides back.
    Bytes s0 = side_stream(0), s1 = side_stream(1);
    // Reloading resets the sides to the image, so side 0 differs until the save is opened again.
    load_disk(image);
    ASSERT_NE(side_stream(0), s0);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(open(save.c_str()));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "fds: disk save " + save + ": 2 changed sides put back\n");
    EXPECT_EQ(side_stream(0), s0);
    EXPECT_EQ(side_stream(1), s1);
    EXPECT_STREQ(rur_host_disk_save_status(), "SAVE LOADED");
    // Opening restarts the write count. Nothing has changed since, so the end flush writes
    // nothing.
    EXPECT_TRUE(fds_save_flush(FDS_FLUSH_END));   // nothing new: nothing written
    EXPECT_EQ(fds_save_written(), 0);
}

TEST_F(DiskSave, FileLayout)
{
    ASSERT_TRUE(open(save.c_str()));
    fds_media_store(1, 7, 0x99);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(fds_save_flush(FDS_FLUSH_EJECT));
    testing::internal::GetCapturedStdout();
    Bytes f = bytes(scratch_read(save));
    Bytes s1 = side_stream(1);
    // A 40-byte header, one 12-byte record head, the side's stream, and a 4-byte CRC at the end:
    // 40 + 12 + n + 4.
    ASSERT_EQ(f.size(), 44 + 12 + s1.size());
    EXPECT_EQ(text(Bytes(f.begin(), f.begin() + 8)), std::string("NOFDSAV\x1A", 8));
    // Little-endian 32-bit value at a byte offset.
    auto u32 = [&](size_t at) {
        return (uint32_t)(f[at] | f[at + 1] << 8 | f[at + 2] << 16 | (uint32_t)f[at + 3] << 24);
    };
    EXPECT_EQ(u32(8), 1u);
    // CRC-32 of the image's side data, the 2 * 65500 bytes after its 16-byte header, so a save
    // matches only its own image.
    EXPECT_EQ(u32(12), nes_crc32(image.data() + 16, 2 * 65500));
    // Total side bytes, then the side count (2) and the side size (65500) as 16-bit values.
    EXPECT_EQ(u32(24), 2u * 65500);
    EXPECT_EQ(f[28] | f[29] << 8, 2);
    EXPECT_EQ(f[30] | f[31] << 8, 65500);
    EXPECT_EQ(f[35], 1);
    EXPECT_EQ(u32(36), 0u);
    // The record head starts at 40 with the side number, here 1. The stream size and stream CRC
    // follow at 44 and 48.
    EXPECT_EQ(f[40], 1);
    EXPECT_EQ(u32(44), s1.size());
    EXPECT_EQ(u32(48), nes_crc32(s1.data(), s1.size()));
    // The last four bytes are a CRC-32 of everything before them.
    EXPECT_EQ(u32(f.size() - 4), nes_crc32(f.data(), f.size() - 4));
}

TEST_F(DiskSave, BadFilesAreRefusedAndLeftAsTheyAre)
{
    ASSERT_TRUE(open(save.c_str()));
    // Both sides are changed, so the good file holds two records.
    fds_media_store(0, 9, 0x77);
    fds_media_store(1, 9, 0x77);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(fds_save_flush(FDS_FLUSH_END));
    testing::internal::GetCapturedStdout();
    const Bytes good = bytes(scratch_read(save));
    // Rewrites the trailing CRC so that each case is judged by its own damage and not refused for
    // the CRC.
    auto fix_crc = [](Bytes &f) {
        uint32_t c = nes_crc32(f.data(), f.size() - 4);
        for (int i = 0; i < 4; i++) f[f.size() - 4 + i] = (uint8_t)(c >> (8 * i));
    };
    // Offset of the second record's side number: the 40-byte header, then the first record's
    // 12-byte head and side 0's stream.
    size_t second = 40 + 12 + side_stream(0).size();
    struct Case {
        const char *name;
        std::function<void(Bytes &)> damage;
        const char *reason;
    } cases[] = {
        {"version 2",
         [&](Bytes &f) {
             f[8] = 2;
             fix_crc(f);
         },
         "written by a newer version"},
        {"version 0",
         [&](Bytes &f) {
             f[8] = 0;
             fix_crc(f);
         },
         "corrupt or truncated"},
        {"bad CRC, version 2",
         [&](Bytes &f) {
             f[8] = 2;
             // A bad CRC takes precedence over the newer version: the file reads as corrupt, not
             // as newer.
             f.back() ^= 1;
         },
         "corrupt or truncated"},
        {"short", [&](Bytes &f) { f.resize(43); }, "corrupt or truncated"},
        {"same side twice",
         [&](Bytes &f) {
             // The second record now claims side 0 as well.
             f[second] = 0;
             fix_crc(f);
         },
         "corrupt or truncated"},
        {"padding",
         [&](Bytes &f) {
             // A nonzero byte in the first record's padding, just after its side number.
             f[41] = 1;
             fix_crc(f);
         },
         "corrupt or truncated"},
        {"other image",
         [&](Bytes &f) {
             // Changes the stored image CRC, so the file belongs to another image.
             f[12] ^= 1;
             fix_crc(f);
         },
         "made for a different disk image"},
    };
    for (const Case &c : cases) {
        Bytes f = good;
        c.damage(f);
        scratch_write(save, text(f));
        // Reloaded so that each case's open starts from the plain image.
        load_disk(image);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(open(save.c_str())) << c.name;
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "disk save " + save + " is " + c.reason +
                      "; not applied, left as it is (move it away to start from the image)\n")
            << c.name;
        // A refused file is never rewritten: its bytes stay as damaged.
        EXPECT_EQ(bytes(scratch_read(save)), f) << c.name;
    }
}

// A file larger than a disk save can be (the format's largest, and no more
// than a save is read) is refused by its size, without reading it: an
// 8 GiB one and one a byte over the limit, both sparse. It stays as it is.
TEST_F(DiskSave, FilesLargerThanADiskSaveCanBeAreRefusedByTheirSize)
{
    // 64 MiB, the limit the message quotes.
    const uint64_t limit = 64ull << 20;
    for (uint64_t size : {(uint64_t)8 << 30, limit + 1}) {
        scratch_write(save, "");
        // truncate makes the file sparse, so even 8 GiB takes no disk space.
        ASSERT_EQ(truncate(save.c_str(), (off_t)size), 0) << strerror(errno);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(open(save.c_str())) << size;
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "disk save " + save + " is larger than a disk save can be (" + std::to_string(size) +
                      " bytes, at most " + std::to_string(limit) +
                      "); not applied, left as it is (move it away to start from the image)\n");
        struct stat st;
        ASSERT_EQ(stat(save.c_str(), &st), 0);
        // The refused file keeps its full size.
        EXPECT_EQ((uint64_t)st.st_size, size);
    }
}

TEST_F(DiskSave, AFifoIsNotRead)
{
    ASSERT_EQ(mkfifo(save.c_str(), 0600), 0);
    testing::internal::CaptureStderr();
    // The open must not wait for a writer. It fails with EINVAL instead.
    EXPECT_FALSE(open(save.c_str()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "cannot read disk save " + save + ": Invalid argument\n");
}

// A save whose link is turned to one of the run's files while the run
// goes on is refused where it lands, said in the rule's one line (once:
// no second line for the same save), and a save that cannot be written is
// said once too; the files stay as they were.
TEST_F(DiskSave, ASaveLeftUnwrittenIsSaidOnce)
{
    std::string dir = scratch_dir("fdshost_once");
    std::string kept = dir + "/kept.bin", link = dir + "/save.lnk";
    scratch_write(kept, "kept\n");
    // kept is registered as one of the run's own files, under the name "the image".
    host_runfiles_own_add("the image", kept.c_str());
    const struct {
        const char *name;
        std::string target, said;
    } cases[] = {
        {"refused", kept,
         "the disk save " + link + " is the same file as the image " + kept + "; an output never replaces an input\n"},
        {"failed", dir + "/missing/save.bin",
         "cannot write disk save " + link + ": No such file or directory; previous file retained\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        unlink(link.c_str());
        // At open the link points at save.bin, relative to the link's own folder.
        ASSERT_EQ(symlink("save.bin", link.c_str()), 0);
        ASSERT_TRUE(open(link.c_str()));
        fds_media_store(1, 7, 0x99);
        unlink(link.c_str());
        // Retargeted after the change, so the flush meets either the run's own file or a path in a
        // missing folder.
        ASSERT_EQ(symlink(c.target.c_str(), link.c_str()), 0);
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        // The flush reports failure, and standard error must hold exactly the one line.
        EXPECT_FALSE(fds_save_flush(FDS_FLUSH_END));
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.said);
        // The run's own file is never overwritten.
        EXPECT_EQ(scratch_read(kept), "kept\n");
        // Reloaded for the next case.
        load_disk(image);
    }
}

TEST_F(DiskSave, MoreThan255SidesAreRefused)
{
    // Side A's raw bytes, without the 16-byte header, repeated 256 times: one side more than a
    // save holds.
    Bytes raw = Bytes(image.begin() + 16, image.begin() + 16 + 65500);
    Bytes big;
    big.reserve(256 * raw.size());
    for (int k = 0; k < 256; k++) big.insert(big.end(), raw.begin(), raw.end());
    testing::internal::CaptureStderr();
    EXPECT_FALSE(fds_save_open(save.c_str(), nullptr, nullptr, big.data(), big.size(), &options));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "disk save " + save +
                                                          ": the image has 256 sides, a disk save holds at most 255; "
                                                          "give --no-save to run it without one\n");
    // Without a save path the same image is accepted, and saving is reported as off.
    EXPECT_TRUE(fds_save_open(nullptr, nullptr, nullptr, big.data(), big.size(), &options));
    EXPECT_STREQ(rur_host_disk_save_status(), "SAVING OFF");
}

// The image with side 1's file data changed, and its drive stream.
Bytes changed_image(const Bytes &image)
{
    Bytes m = image;
    // Skips the 16-byte header and side A, then side B's 56-byte block 1, 2-byte block 2, 16-byte
    // block 3 and block 4's code byte. That lands on the first byte of its first file's data.
    size_t data = 16 + 65500 + 56 + 2 + 16 + 1;
    m[data] = 0xDE;
    m[data + 3] = 0xAD;
    return m;
}

TEST_F(DiskSave, MesenExportThenImportReproducesTheSides)
{
    Bytes modified = changed_image(image);
    nes_fds_source src;
    ASSERT_TRUE(fds_source_parse(modified.data(), modified.size(), 0, &src));
    // Called first with no buffer to get the stream's size, then again to fill it.
    uint64_t n = nes_fds_side_stream(&src, 1, 0, 0, nullptr, 0);
    Bytes stream(n);
    nes_fds_side_stream(&src, 1, 0, 0, stream.data(), n);

    // Export only: no save file, and the patch goes to patch.
    ASSERT_TRUE(open(nullptr, nullptr, patch.c_str()));
    ASSERT_TRUE(rur_fds_set_side_stream(1, stream.data(), (uint32_t)n));
    // The end flush writes the patch from the changed side.
    ASSERT_TRUE(fds_save_flush(FDS_FLUSH_END));
    Bytes p = bytes(scratch_read(patch));
    // The patch turns the image into the modified one, and nothing else.
    size_t size = 0;
    // The same two-call pattern: the size first, then the bytes.
    ASSERT_TRUE(nes_fds_ips_apply(p.data(), p.size(), image.data(), image.size(), nullptr, 0, &size));
    Bytes out(size);
    ASSERT_TRUE(nes_fds_ips_apply(p.data(), p.size(), image.data(), image.size(), out.data(), size, &size));
    EXPECT_EQ(out, modified);

    // Imported into a fresh start, with a disk save that takes it over.
    load_disk(image);
    Bytes s0 = side_stream(0);
    testing::internal::CaptureStdout();
    // Import with a save path. Side 1 comes from the patch and goes into the save at its next
    // write.
    ASSERT_TRUE(open(save.c_str(), patch.c_str()));
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("fds: Mesen save " + patch + ": 1 side from it (written to the disk save at the next save)\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(side_stream(1), stream);
    EXPECT_EQ(side_stream(0), s0);
    EXPECT_STREQ(rur_host_disk_save_status(), "MESEN SAVE LOADED");
    testing::internal::CaptureStdout();
    // Writes the save, which now holds side 1.
    ASSERT_TRUE(fds_save_flush(FDS_FLUSH_END));
    testing::internal::GetCapturedStdout();

    // Given again at the next start, the import does not overwrite the disk save's sides.
    load_disk(image);
    Bytes later = stream;
    later[later.size() / 2] ^= 0xFF;
    testing::internal::CaptureStdout();
    // The save is opened without an import, then side 1 is changed again and flushed, so the save
    // holds later.
    ASSERT_TRUE(open(save.c_str()));
    ASSERT_TRUE(rur_fds_set_side_stream(1, later.data(), (uint32_t)later.size()));
    ASSERT_TRUE(fds_save_flush(FDS_FLUSH_END));
    testing::internal::GetCapturedStdout();
    load_disk(image);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // The same import given again is refused, and side 1 stays as the save left it.
    ASSERT_TRUE(open(save.c_str(), patch.c_str()));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "--fds-import-ips " + patch + ": not applied; the disk save " + save +
                  " already holds this disk's progress (move it away to import)\n");
    EXPECT_EQ(side_stream(1), later);

    // A patch that changes nothing reports 0 sides; a foreign one is refused.
    load_disk(image);
    // "PATCH" then "EOF", with no records between.
    scratch_write(patch, "PATCHEOF");
    testing::internal::CaptureStdout();
    ASSERT_TRUE(open(nullptr, patch.c_str()));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "fds: Mesen save " + patch + ": 0 sides from it\n");
    // One record writing one byte at offset 4, inside the image's 16-byte header.
    scratch_write(patch, std::string("PATCH\x00\x00\x04\x00\x01\x05"
                                     "EOF",
                                     14));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(open(nullptr, patch.c_str()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), patch + " is not a Mesen disk save for this image\n");
}

TEST_F(DiskSave, ExportNeedsWholeSides)
{
    // One extra byte: 16 + 2 * 65500 + 1 = 131017, which is not a whole number of sides.
    image.push_back(0);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(open(nullptr, nullptr, patch.c_str()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "--fds-export-ips / --fds-import-ips: the image is not a whole number of sides (131017 bytes)\n");
}

TEST(Ips, RecordsRunsAndCuts)
{
    // IPS records are a 3-byte offset, a 2-byte size and the data, or size 0 followed by a 2-byte
    // count and one byte for a run. Ten equal bytes alone become a run, while three stay literal.
    // A trailing run of 14 is cut into its own run record. A trailing run of 13, or a tail of 10,
    // stays inside the literal record.
    struct Case {
        const char *name;
        std::vector<uint8_t> changed;   // new bytes from offset 2
        std::string patch;              // records between "PATCH" and "EOF"
    } cases[] = {
        {"ten equal bytes: one run", Bytes(10, 0x55), std::string("\0\0\2\0\0\0\x0A\x55", 8)},
        {"two, then eighteen equal",
         [] {
             Bytes b = {1, 2};
             b.insert(b.end(), 18, 0x55);
             return b;
         }(),
         std::string("\0\0\2\0\2\1\2"
                     "\0\0\4\0\0\0\x12\x55",
                     15)},
        {"twelve, last ten equal",
         [] {
             Bytes b = {1, 2};
             b.insert(b.end(), 10, 0x55);
             return b;
         }(),
         std::string("\0\0\2\0\x0C\1\2", 7) + std::string(10, 0x55)},
        {"three equal: no run", Bytes(3, 0x55), std::string("\0\0\2\0\3\x55\x55\x55", 8)},
        {"two, then thirteen equal: no cut",
         [] {
             Bytes b = {1, 2};
             b.insert(b.end(), 13, 0x55);
             return b;
         }(),
         std::string("\0\0\2\0\x0F\1\2", 7) + std::string(13, 0x55)},
        {"two, then fourteen equal: cut",
         [] {
             Bytes b = {1, 2};
             b.insert(b.end(), 14, 0x55);
             return b;
         }(),
         std::string("\0\0\2\0\2\1\2"
                     "\0\0\4\0\0\0\x0E\x55",
                     15)},
        {"run then other",
         {7, 7, 7, 7, 7, 9},
         std::string("\0\0\2\0\0\0\5\7"
                     "\0\0\7\0\1\x09",
                     14)},
    };
    for (const Case &c : cases) {
        // before is 64 zero bytes, and after gets the case's bytes from offset 2.
        Bytes before(64, 0), after(64, 0);
        std::copy(c.changed.begin(), c.changed.end(), after.begin() + 2);
        // Sized with a null buffer first, then built into p.
        size_t n = nes_fds_ips_build(before.data(), after.data(), after.size(), nullptr, 0);
        Bytes p(n);
        nes_fds_ips_build(before.data(), after.data(), after.size(), p.data(), n);
        EXPECT_EQ(text(p), "PATCH" + c.patch + "EOF") << c.name;
        Bytes out(64);
        size_t size = 0;
        // Applying the built patch to before must give after exactly.
        ASSERT_TRUE(nes_fds_ips_apply(p.data(), p.size(), before.data(), 64, out.data(), 64, &size)) << c.name;
        EXPECT_EQ(out, after) << c.name;
    }
    // A record longer than 65535 bytes is split.
    Bytes before(70000, 0), after(70000);
    // The values 1..251 are never 0 and never equal their neighbour, so every byte is a change and
    // there is no run.
    for (size_t i = 0; i < after.size(); i++) after[i] = (uint8_t)(i % 251 + 1);
    size_t n = nes_fds_ips_build(before.data(), after.data(), after.size(), nullptr, 0);
    // "PATCH", a full 65535-byte record with its 5-byte head, the remaining 4465 bytes with their
    // own head, then "EOF".
    EXPECT_EQ(n, 5 + 5 + 65535 + 5 + (70000 - 65535) + 3);
}

TEST(Ips, NoRecordAtTheOffsetThatReadsEof)
{
    // The offset whose three bytes read "EOF", the patch's end marker.
    const size_t eof = 0x454F46;
    Bytes before(eof + 8, 0), after(eof + 8, 0);
    after[eof] = 0x12;
    after[eof + 1] = 0x34;
    size_t n = nes_fds_ips_build(before.data(), after.data(), after.size(), nullptr, 0);
    Bytes p(n);
    nes_fds_ips_build(before.data(), after.data(), after.size(), p.data(), n);
    // The record starts one byte earlier, at 0x454F45, and carries the unchanged zero before the
    // two new bytes, giving size 3.
    EXPECT_EQ(text(p), std::string("PATCH\x45\x4F\x45\0\3\0\x12\x34"
                                   "EOF",
                                   16));
    size_t size = 0;
    Bytes out(after.size());
    ASSERT_TRUE(nes_fds_ips_apply(p.data(), p.size(), before.data(), before.size(), out.data(), out.size(), &size));
    EXPECT_EQ(out, after);
}

TEST(Ips, ApplyRules)
{
    // Each case's patch is applied to these eight bytes, with room for 64.
    const Bytes src = {1, 2, 3, 4, 5, 6, 7, 8};
    struct Case {
        std::string patch;
        bool ok;
        Bytes out;
    } cases[] = {
        {"PATCHEOF", true, src},
        {std::string("PATCHEOF\0\0\5", 11), true, {1, 2, 3, 4, 5}},   // truncation
        {std::string("PATCHEOF\0\0\x20", 11), true, src},             // larger: nothing
        {std::string("PATCH\0\0\x0A\0\2\xAA\xBB"
                     "EOF",
                     15),
         true,
         {1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0xAA, 0xBB}},
        {std::string("PATCH\0\0\1\0\0\0\3\x11"
                     "EOF",
                     16),
         true,
         {1, 0x11, 0x11, 0x11, 5, 6, 7, 8}},
        {std::string("PATCH\0\0\1\0\5\1\2"
                     "EOF",
                     15),
         false,
         {}},                                                // record past the end
        {std::string("PATCH\0\0\1\0\1\1", 11), false, {}},   // no EOF
        {std::string("PATCX"
                     "EOF",
                     8),
         false,
         {}},
        {"PATCH", false, {}},
    };
    // After EOF, an optional 3-byte size truncates the output, and a size past the end changes
    // nothing. A record past the source's end grows the output and fills the gap with zeros:
    // offset 10 with size 2 gives 12 bytes.
    for (const Case &c : cases) {
        size_t size = 0;
        Bytes out(64);
        bool ok = nes_fds_ips_apply((const uint8_t *)c.patch.data(), c.patch.size(), src.data(), src.size(), out.data(),
                                    out.size(), &size);
        EXPECT_EQ(ok, c.ok) << c.patch.size();
        // Only successful cases compare output, up to the size returned.
        if (ok) { EXPECT_EQ(Bytes(out.begin(), out.begin() + size), c.out); }
    }
    size_t size = 0;
    std::string grow = std::string("PATCH\0\0\x0A\0\2\xAA\xBB"
                                   "EOF",
                                   15);
    // The patch grows the output to 12 bytes, so a 4-byte buffer is too small and the apply fails.
    Bytes small(4);
    EXPECT_FALSE(nes_fds_ips_apply((const uint8_t *)grow.data(), grow.size(), src.data(), src.size(), small.data(),
                                   small.size(), &size));
}

TEST(Ips, SideAreaFromStream)
{
    // 0x80 marks, block codes 1 (56 bytes), 3 (file header giving size 2), 4.
    Bytes s(20, 0);
    Bytes b1(56, 0x11);
    b1[0] = 1;
    s.push_back(0x80);
    s.insert(s.end(), b1.begin(), b1.end());
    // C1 C2 stand where the block's CRC goes, and 0 0 is a gap before the next mark.
    s.insert(s.end(), {0xC1, 0xC2, 0, 0, 0x80, 3});
    Bytes hdr(15, 0);
    hdr[12] = 2;   // bytes 13 and 14 of the block: the file size
    s.insert(s.end(), hdr.begin(), hdr.end());
    s.insert(s.end(), {0xC1, 0xC2, 0x80, 4, 0xAB, 0xCD, 0xC1, 0xC2});
    // The side area receives the blocks back to back, each beginning with its code, without marks,
    // CRCs or gaps.
    Bytes area(65500);
    ASSERT_TRUE(nes_fds_side_area(s.data(), s.size(), area.data()));
    Bytes want(b1);
    want.push_back(3);
    want.insert(want.end(), hdr.begin(), hdr.end());
    want.insert(want.end(), {4, 0xAB, 0xCD});
    EXPECT_EQ(Bytes(area.begin(), area.begin() + want.size()), want);
    // The area after the last block stays zero.
    EXPECT_EQ(area[want.size()], 0);
    // A block reaching past the end of the stream ends the side.
    s.resize(s.size() - 3);
    ASSERT_TRUE(nes_fds_side_area(s.data(), s.size(), area.data()));
    // Dropping 0xCD and both CRC bytes leaves block 4 incomplete, so nothing is written at 56 +
    // 16, where it would begin.
    EXPECT_EQ(area[56 + 16], 0);
}

// ---------------------------------------------------------------- HLE

TEST(DiskHle, ParseWords)
{
    // Words are split by commas, spaces, plus signs and tabs, in any case and with - or _. A later
    // word wins, as in "all no-fast-load". Words before an unknown one still take effect:
    // "fast-load turbo" sets fast-load, then fails at "turbo", offset 10. error points at the
    // unknown word.
    struct Case {
        const char *text;
        bool ok;
        int8_t swap, fast;
        int error_at;
    } cases[] = {
        {"Auto_Swap,FAST-load", true, 1, 1, -1},
        {"auto swap", false, -1, -1, 0},
        {"", true, -1, -1, -1},
        {" ,+\t", true, -1, -1, -1},
        {"all no-fast-load", true, 1, 0, -1},
        {"off+auto-swap", true, 1, 0, -1},
        {"none", true, 0, 0, -1},
        {"on", true, 1, 1, -1},
        {"fast-load turbo", false, -1, 1, 10},
        {"no_auto_swap", true, 0, -1, -1},
    };
    for (const Case &c : cases) {
        // Starts as 7, 7 so that an axis the text never sets must read -1.
        int8_t pair[2] = {7, 7};
        const char *error = "x";
        EXPECT_EQ(nes_fds_hle_parse(c.text, pair, &error), c.ok) << c.text;
        EXPECT_EQ(pair[0], c.swap) << c.text;
        EXPECT_EQ(pair[1], c.fast) << c.text;
        if (c.error_at < 0) EXPECT_EQ(error, nullptr) << c.text;
        else EXPECT_EQ(error, c.text + c.error_at) << c.text;
    }
    int8_t pair[2];
    // A null text parses as empty, and a null error pointer is accepted.
    EXPECT_TRUE(nes_fds_hle_parse(nullptr, pair, nullptr));
}

TEST(DiskHle, Block1)
{
    // 30 zero bytes, then the 0x80 mark and a 56-byte block starting with code 1.
    Bytes s(30, 0);
    s.push_back(0x80);
    s.push_back(0x01);
    s.insert(s.end(), 55, 0x22);
    uint8_t out[56];
    EXPECT_TRUE(nes_fds_hle_block1(s.data(), s.size(), out));
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[55], 0x22);
    // One byte short of the block fails.
    EXPECT_FALSE(nes_fds_hle_block1(s.data(), s.size() - 1, out));
    // Code 2 at the block's start is not block 1.
    s[31] = 0x02;
    EXPECT_FALSE(nes_fds_hle_block1(s.data(), s.size(), out));
}

// The stub BIOS copied beside a sidecar of our own.
struct SidecarBios {
    // Paths of the BIOS copy and of its .toml beside it, both in scratch space under the given
    // name.
    std::string path, toml;
    SidecarBios(const std::string &sidecar, const std::string &name = "stub")
        : path(scratch_path("fdshost_", name + ".rom")), toml(scratch_path("fdshost_", name + ".toml"))
    {
        scratch_write(path, text(stub_bios()));
        scratch_write(toml, sidecar);
    }
    ~SidecarBios()
    {
        // Both files are removed when the helper goes out of scope.
        remove(path.c_str());
        remove(toml.c_str());
    }
};

// The address of the stub BIOS's call of its disk-ID check (JSR $E200).
unsigned stub_check_call()
{
    Bytes b = stub_bios();
    // Looks for 20 00 E2, the 6502 JSR opcode followed by $E200 in little-endian order. The BIOS
    // sits at $E000, so offset i is address $E000 + i.
    for (size_t i = 0; i + 2 < b.size(); i++)
        if (b[i] == 0x20 && b[i + 1] == 0x00 && b[i + 2] == 0xE2) return 0xE000 + (unsigned)i;
    // Returns 0 when the call is not found, and callers assert against that.
    return 0;
}

TEST(DiskHle, AnchorFromTheSidecar)
{
    load_disk(two_sided());
    unsigned call = stub_check_call();
    ASSERT_NE(call, 0u);
    char line[80];
    // The check address as a quoted hex string, and the pointer given bare.
    snprintf(line, sizeof line, "hle_id_check = \"0x%04X\"\nhle_id_pointer=0x1234\n", call);
    // The pointer keeps only its low byte, so 0x1234 gives 0x34. A later hle_id_check of 0 clears
    // the address but leaves the pointer.
    struct Case {
        std::string sidecar;
        unsigned address, pointer;
    } cases[] = {
        {line, call, 0x34},
        {"hle_id_check = 0x1234\n", 0, 0},   // below $E000
        {"hle_id_check = 0xE200\n", 0, 0},   // not a subroutine call
        {"", 0, 0},
        {std::string(line) + "hle_id_check = 0x0\n", 0, 0x34},
    };
    for (const Case &c : cases) {
        SidecarBios bios(c.sidecar);
        HostHleAnchor a = hle_anchor(bios.path.c_str(), 0x12345678);
        EXPECT_EQ(a.address, c.address) << c.sidecar;
        EXPECT_EQ(a.pointer, c.pointer) << c.sidecar;
    }
    // The retail BIOS's anchor holds only with its bytes in place.
    EXPECT_EQ(hle_anchor(nullptr, FDS_RETAIL_BIOS_CRC32).address, 0);
}

TEST(DiskHle, SourcesPriorityAndPlan)
{
    unsigned call = stub_check_call();
    char anchor[64];
    snprintf(anchor, sizeof anchor, "hle_id_check = 0x%04X\n", call);
    SidecarBios with(anchor, "anchored");
    Bytes two = two_sided();
    // The first side only, with the header's side count set to 1.
    Bytes one(two.begin(), two.begin() + 16 + 65500);
    one[4] = 1;
    Bytes unreadable = two;
    // The block code at the start of side B becomes 2.
    unreadable[16 + 65500] = 2;   // side B begins with a file-count block
    const int8_t U = -1;
    // As the cases show, cli wins over settings and env wins over game.toml. Settings count only
    // where nothing else sets the axis, and a toggle comes last. Auto-swap is refused without an
    // anchor, with one side, or with an unreadable side header. Fast-load is refused in none of
    // these cases.
    struct Case {
        const char *name;
        const Bytes *image;
        bool anchored;
        // Each source is a pair: auto-swap, then fast-load.
        int8_t game[2], env[2], cli[2], settings[2];
        int toggle;   // axis to toggle after the start, -1 none
        const char *log, *text;
    } cases[] = {
        {"nothing set", &two, true, {U, U}, {U, U}, {U, U}, {U, U}, -1, "", "HLE OFF"},
        {"cli off beats settings on, toggle turns it on",
         &two,
         true,
         {U, U},
         {U, U},
         {0, 0},
         {1, 1},
         0,
         "fds hle: auto-swap off (cli), fast-load off (cli)\n"
         "fds hle: auto-swap on (toggle), fast-load off (cli)\n",
         "HLE SWAP"},
        {"env over game.toml",
         &two,
         true,
         {1, 1},
         {U, 0},
         {U, U},
         {U, U},
         -1,
         "fds hle: auto-swap on (game.toml), fast-load off (env)\n",
         "HLE SWAP"},
        {"no anchor",
         &two,
         false,
         {U, U},
         {U, U},
         {1, 1},
         {U, U},
         -1,
         "fds hle: auto-swap REFUSED (cli): no disk-ID check anchor is known for this BIOS, fast-load on (cli)\n",
         "HLE FAST (NO SWAP)"},
        {"one side",
         &one,
         true,
         {U, U},
         {U, U},
         {1, U},
         {U, U},
         -1,
         "fds hle: auto-swap REFUSED (cli): the image has one side, fast-load off (default)\n",
         "HLE OFF (NO SWAP)"},
        {"one side, no anchor",
         &one,
         false,
         {U, U},
         {U, U},
         {1, U},
         {U, U},
         -1,
         "fds hle: auto-swap REFUSED (cli): no disk-ID check anchor is known for this BIOS, fast-load off (default)\n",
         "HLE OFF (NO SWAP)"},
        {"unreadable side",
         &unreadable,
         true,
         {U, U},
         {1, U},
         {U, U},
         {U, U},
         -1,
         "fds hle: auto-swap REFUSED (env): a side has no readable disk header, fast-load off (default)\n",
         "HLE OFF (NO SWAP)"},
        {"settings",
         &two,
         true,
         {U, U},
         {U, U},
         {U, U},
         {U, 1},
         1,
         "fds hle: auto-swap off (default), fast-load on (settings)\n"
         "fds hle: auto-swap off (default), fast-load off (toggle)\n",
         "HLE OFF"},
    };
    SidecarBios without("", "plain");
    for (const Case &c : cases) {
        load_disk(*c.image);
        int16_t user;
        // The settings pair is passed as one int16_t made from its two bytes.
        memcpy(&user, c.settings, 2);
        testing::internal::CaptureStdout();
        host_hle_setup(c.game, c.env, c.cli, user, (c.anchored ? with : without).path.c_str(), 0x12345678);
        // A toggle writes a second log line, with the toggled axis marked "(toggle)".
        if (c.toggle >= 0) rur_host_hle_toggle(c.toggle);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.log) << c.name;
        EXPECT_STREQ(rur_host_hle_text(), c.text) << c.name;
        const HostHlePlan *p = rur_host_hle_plan();
        // The machine's HLE setup must match the plan the host reports, check address included.
        EXPECT_EQ(H.setup.auto_swap, p->auto_swap_on) << c.name;
        EXPECT_EQ(H.setup.fast_load, p->fast_load_on) << c.name;
        EXPECT_EQ(H.setup.check_addr, c.anchored ? call : 0) << c.name;
        EXPECT_EQ(p->anchor_known, c.anchored) << c.name;
    }
    // On a cartridge the player's setting is refused.
    const int8_t unset[2] = {U, U};
    testing::internal::CaptureStdout();
    // 0xFFFF packs two -1 bytes, so the settings are unset and setup logs nothing.
    host_hle_setup(unset, unset, unset, (int16_t)0xFFFF, without.path.c_str(), 0);
    // Marks the loaded program as not a disk program, so the following settings change of
    // fast-load is refused.
    rur_host_hle_context()->fds_program = 0;
    rur_host_hle_user_set(1, 1);
    // Axis 2 does not exist and is ignored without a log line.
    rur_host_hle_user_set(2, 1);   // no such axis
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "fds hle: auto-swap off (default), fast-load REFUSED (settings): not a Famicom Disk System program\n");
    EXPECT_STREQ(rur_host_hle_text(), "HLE OFF");
    EXPECT_EQ(rur_host_hle_plan()->anchor_known, 0);
    // An unknown axis toggles nothing, and the call returns the same text.
    EXPECT_STREQ(rur_host_hle_toggle(5), "HLE OFF");
    EXPECT_STREQ(nes_fds_hle_axes[1].settings_key, "FastLoad");
}

// ---------------------------------------------------------------- BIOS

TEST(FdsBios, LocateOrderAndMessages)
{
    const std::string good = scratch_path("fdshost_", "good.rom"), wrong = scratch_path("fdshost_", "wrong.rom"),
                      big = scratch_path("fdshost_", "big.rom"), gone = scratch_path("fdshost_", "gone.rom");
    Bytes bios = stub_bios();
    // A wrong 8 KiB file of 0xEA bytes, and a 16 KiB file holding the BIOS twice.
    Bytes other(8192, 0xEA), twice = bios;
    twice.insert(twice.end(), bios.begin(), bios.end());
    scratch_write(good, text(bios));
    scratch_write(wrong, text(other));
    scratch_write(big, text(twice));
    const uint32_t crc = nes_crc32(bios.data(), bios.size());
    char ok[64], ok_from_build[128];
    snprintf(ok, sizeof ok, "FDS BIOS OK (CRC %08X)", crc);
    snprintf(ok_from_build, sizeof ok_from_build,
             "The selected file is gone; FDS BIOS OK (CRC %08X), from game.toml [fds] bios", crc);
    char wrong_msg[128], big_msg[128];
    snprintf(wrong_msg, sizeof wrong_msg, "Not the FDS BIOS: 8192 bytes, CRC %08X (expected 8192 bytes, CRC %08X)",
             nes_crc32(other.data(), other.size()), crc);
    snprintf(big_msg, sizeof big_msg, "Not the FDS BIOS: 16384 bytes, CRC %08X (expected 8192 bytes, CRC %08X)",
             nes_crc32(twice.data(), twice.size()), crc);
    // A --fds-bios path settles the outcome: a missing one fails even with good files elsewhere,
    // and an empty one counts as unset. A missing settings file falls back to the build's path
    // with a note, but a wrong one does not. Status 0 means found, 1 unreadable or none, 2 the
    // wrong file.
    struct Case {
        const char *cli, *settings, *build;
        int status;
        const char *source;
        std::string message;
    } cases[] = {
        {gone.c_str(), good.c_str(), good.c_str(), 1, "--fds-bios", "Cannot read --fds-bios " + gone},
        {nullptr, gone.c_str(), good.c_str(), 0, "game.toml [fds] bios", ok_from_build},
        {nullptr, gone.c_str(), nullptr, 1, nullptr, "The selected file is gone. No FDS BIOS selected"},
        {nullptr, wrong.c_str(), good.c_str(), 2, "config.ini [FDS] Bios", wrong_msg},
        {big.c_str(), nullptr, nullptr, 2, "--fds-bios", big_msg},
        {nullptr, nullptr, nullptr, 1, nullptr, "No FDS BIOS selected"},
        {"", good.c_str(), nullptr, 0, "config.ini [FDS] Bios", ok},
        {good.c_str(), nullptr, nullptr, 0, "--fds-bios", std::string(ok) + ", from --fds-bios"},
    };
    for (const Case &c : cases) {
        rur_fds_bios_request req = {c.cli, c.settings, c.build, crc, 0};
        rur_fds_bios_result r;
        EXPECT_EQ(rur_fds_bios_locate(&req, 1, &r), c.status) << c.message;
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.message, c.message);
        EXPECT_STREQ(r.source ? r.source : "(null)", c.source ? c.source : "(null)") << c.message;
        // Only a found BIOS returns data, 8192 bytes that the caller frees.
        EXPECT_EQ(r.data != nullptr, c.status == 0) << c.message;
        if (r.data) { EXPECT_EQ(Bytes(r.data, r.data + 8192), bios); }
        free(r.data);
    }
    rur_fds_bios_result r;
    // check judges a file but returns no data.
    EXPECT_EQ(rur_fds_bios_check(good.c_str(), crc, 0, &r), 0);
    EXPECT_EQ(r.data, nullptr);
    EXPECT_EQ(rur_fds_bios_check(nullptr, crc, 0, &r), 1);
    EXPECT_STREQ(r.message, "Cannot read (no file)");
    // A FIFO is never opened: reading it would wait for a writer.
    ASSERT_EQ(mkfifo(gone.c_str(), 0600), 0);
    EXPECT_EQ(rur_fds_bios_check(gone.c_str(), crc, 0, &r), 1);
    rur_fds_bios_request fifo = {gone.c_str(), nullptr, nullptr, crc, 0};
    EXPECT_EQ(rur_fds_bios_locate(&fifo, 0, &r), 1);
    // The image check refuses the FIFO as well.
    EXPECT_EQ(rur_fds_image_file(gone.c_str()), 0);
    remove(gone.c_str());
    for (const std::string &p : {good, wrong, big}) remove(p.c_str());
}

TEST(FdsBios, ExpectedFromTheSidecar)
{
    // Quoted or bare hex is read, along with leading spaces and a size key. Of two crc32 lines the
    // later wins, and a nonzero build value overrides the sidecar. A decimal 12 is not taken,
    // which leaves the retail CRC, and size defaults to 8192.
    struct Case {
        std::string sidecar;
        uint32_t build, crc, size;
    } cases[] = {
        {"crc32 = \"0x1234ABCD\"\n", 0, 0x1234ABCD, 8192},
        {"  crc32=0xabcdef01\nsize = 4096\n", 0, 0xABCDEF01, 4096},
        {"crc32 = 0x11111111\ncrc32 = 0x22222222\n", 0, 0x22222222, 8192},
        {"crc32 = 0x11111111\n", 0x99999999, 0x99999999, 8192},
        {"crc32 = 12\nname = x\n", 0, FDS_RETAIL_BIOS_CRC32, 8192},
    };
    for (const Case &c : cases) {
        SidecarBios bios(c.sidecar);
        uint32_t size = 0;
        EXPECT_EQ(rur_fds_bios_expected(bios.path.c_str(), c.build, &size), c.crc) << c.sidecar;
        EXPECT_EQ(size, c.size) << c.sidecar;
    }
    uint32_t size = 0;
    EXPECT_EQ(rur_fds_bios_expected(nullptr, 0, &size), FDS_RETAIL_BIOS_CRC32);
    char name[128];
    // The extension is replaced only in the last path part: "bios" gains ".toml", and
    // "disksys.rom" becomes "disksys.toml".
    rur_fds_bios_sidecar_path("dir.v2/bios", name, sizeof name);
    EXPECT_STREQ(name, "dir.v2/bios.toml");
    rur_fds_bios_sidecar_path("dir/disksys.rom", name, sizeof name);
    EXPECT_STREQ(name, "dir/disksys.toml");
}

TEST(FdsBios, ImageFile)
{
    std::vector<uint8_t> cart(16 + 16384 + 8192, 0);
    memcpy(cart.data(), "NES\x1A\x01\x01", 6);
    // The same 131072 zero bytes count under .QD but not under .Qd. An iNES file under .qd, an
    // empty .fds, a missing file and a null path do not count.
    struct Case {
        const char *name;
        Bytes data;
        int answer;
    } cases[] = {
        {"cart.qd", cart, 0},         {"zeros.QD", Bytes(131072, 0), 1}, {"zeros.Qd", Bytes(131072, 0), 0},
        {"disk.fds", two_sided(), 1}, {"empty.fds", Bytes(), 0},
    };
    for (const Case &c : cases) {
        std::string path = scratch_path("fdshost_", c.name);
        scratch_write(path, text(c.data));
        EXPECT_EQ(rur_fds_image_file(path.c_str()), c.answer) << c.name;
        remove(path.c_str());
    }
    EXPECT_EQ(rur_fds_image_file(scratch_path("fdshost_", "missing.fds").c_str()), 0);
    EXPECT_EQ(rur_fds_image_file(nullptr), 0);
}

// ---------------------------------------------------------------- start-up

TEST(DiskStartup, WindowRunWithoutASavePathSaysSo)
{
    // The data folder is a file: the saves folder cannot be made in it.
    std::string blocker = scratch_path("fdshost_", "data_file");
    scratch_write(blocker, "x");
    // The sidecar gives the stub's own CRC, so the stub is accepted as the BIOS.
    SidecarBios bios(
        "crc32 = 0x" +
            [] {
                char b[16];
                Bytes s = stub_bios();
                snprintf(b, sizeof b, "%08X", nes_crc32(s.data(), s.size()));
                return std::string(b);
            }() +
            "\n",
        "startup");
    std::string image = scratch_path("fdshost_", "start.fds");
    scratch_write(image, text(two_sided()));
    // The data folder points at a regular file. It is unset after the run so that later tests use
    // the default.
    setenv("NESOSTREL_DATA_DIR", blocker.c_str(), 1);
    static HostRunOptions o;
    host_cmdline_defaults(&o);
    o.image = image.c_str();
    o.fds_bios = bios.path.c_str();
    // A window run, so the start-up shows its toast through the window registered at load.
    o.headless = false;
    static HostStartup st;
    memset(&st, 0, sizeof st);
    shown_toast.clear();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int code = host_startup_run(&o, &st);
    testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    unsetenv("NESOSTREL_DATA_DIR");
    // err is printed on failure to show what the start-up said.
    EXPECT_EQ(code, -1) << err;
    // With no save path, no disk save is opened.
    EXPECT_EQ(st.fds_save, nullptr);
    EXPECT_NE(err.find("cannot create disk save path; disk progress is kept in memory only and lost at exit\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(shown_toast, "DISK SAVE OFF|CANNOT CREATE THE SAVE FOLDER\nPROGRESS IS LOST AT EXIT");
    // Releases what the start-up holds before the scratch files are removed.
    host_startup_release(&st);
    remove(blocker.c_str());
    remove(image.c_str());
}

// ---------------------------------------------------------------- HOST state

TEST(HostStateDisk, PendingSwapTravelsInSaveStates)
{
    load_disk(two_sided());
    rur_run_power_on();
    rur_run_frame();
    // The host section is stored in save states from here until it is set back to null at the end.
    rur_state_set_host(&HOST_STATE);
    rur_disk_action *a = rur_host_disk_action();
    rur_disk_callbacks cb = a->callbacks;
    // Reinitialised with its own callbacks so that no earlier action state carries over.
    rur_disk_action_init(a, &cb);
    testing::internal::CaptureStdout();
    // Frame 10 opens the toast. Frame 12 ejects side 0 and aims at side 1, which is due to go in
    // at 12 + 30 = 42.
    rur_host_disk_press(0, 10);
    rur_host_disk_press(100, 12);   // ejects side 0, aims at side 1
    testing::internal::GetCapturedStdout();
    // Set by hand so that the saved state carries a waiting flag.
    a->waiting = 1;
    ASSERT_EQ(a->target, 1);
    ASSERT_EQ(a->insert_at, 42u);
    uint8_t *blob = nullptr;
    size_t size = 0;
    char error[256];
    ASSERT_TRUE(rur_state_save(&blob, &size, error, sizeof error)) << error;

    // Every field is changed before the load, so the load must restore each one.
    rur_disk_action_cancel(a);
    a->insert_at = 999;
    a->last_side = 1;
    host_disk_state_restore_selected(1);
    ASSERT_TRUE(rur_state_load(blob, size, error, sizeof error)) << error;
    EXPECT_EQ(a->target, 1);
    EXPECT_EQ(a->insert_at, 42u);
    EXPECT_EQ(a->waiting, 1);
    // last_side is 0, the side ejected at frame 12, even though it was set to 1 before the load.
    EXPECT_EQ(a->last_side, 0);
    // The load leaves the selection at 0.
    EXPECT_EQ(rur_host_disk_selected(), 0);
    free(blob);

    // A waiting byte of 7 is restored as 1; apply 0 only checks.
    uint8_t sec[HOST_STATE_SIZE];
    // The raw host section. Byte 32 holds waiting and byte 24 the target, as the changes below use
    // them.
    ASSERT_EQ(host_state_save(sec, sizeof sec), (size_t)HOST_STATE_SIZE);
    sec[32] = 7;
    sec[24] = 0;   // target 0
    // With apply 0 the section is only checked: the call returns 1 and the target is unchanged.
    EXPECT_EQ(host_state_load(sec, sizeof sec, 0), 1);
    EXPECT_EQ(a->target, 1);
    EXPECT_EQ(host_state_load(sec, sizeof sec, 1), 1);
    // With apply 1 the target becomes 0, and a waiting byte of 7 is read as 1.
    EXPECT_EQ(a->target, 0);
    EXPECT_EQ(a->waiting, 1);
    rur_disk_action_cancel(a);
    rur_state_set_host(nullptr);
}

}   // namespace
