// The game window driven as a player drives it, with its control server
// to read its state between the steps: the menu's rows answer the pointer
// moved onto them and clicked (xdotool), a window scale stops at the
// screen's size, a paused menu rests and the window keeps the menu's size;
// shortcut taps shorter than a frame count, and screenshots and save
// states go to the data folder, saying where and why when they cannot.
// These tests time pointer rests and taps against the window's frames, so
// they run alone (the build marks them so), not beside the rest of the
// suite on a loaded machine.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/frontend/control_window.h"

namespace {

// A game window with its control server, for tests that drive it as a
// player and read its state between the steps.
class DrivenWindow : public ControlWindow {
protected:
    // Starts the port with a control server; false when it does not answer.
    bool launch(const std::vector<std::string> &args = {}, const std::vector<std::string> &env = {})
    {
        if (!start_served(args, env)) return false;
        std::string s = c.ask("{\"cmd\":\"state\"}");
        for (int t = 0; t < 1200 && member(s, "frame") < 60; t++) usleep(50000), s = c.ask("{\"cmd\":\"state\"}");
        // The window has the keyboard before any key is sent: the window
        // the run keeps (shown before its control server answers), asked
        // for the focus again while a loaded machine has not given it.
        window = kept_window(pid);
        for (int t = 0; t < 240 && !window.empty(); t++) {
            if (xdotool("windowfocus " + window) == 0) {
                usleep(500000);
                return true;
            }
            usleep(500000);
        }
        return false;
    }
    // Moves the pointer to (x, y) of the window and lets it rest there for
    // the eight pictures that a move draws (what a hand's rest of 400 ms
    // gives at the window's pace), however slowly a loaded machine draws.
    void point(int x, int y)
    {
        ASSERT_EQ(xdotool("mousemove --sync --window " + window + " " + std::to_string(x) + " " + std::to_string(y)),
                  0);
        pictures_after(8);
    }
    long presents() { return member(c.ask("{\"cmd\":\"state\"}"), "presents"); }
    // Waits until the window has drawn `count` pictures after this call,
    // the first of them in an iteration of its loop that began after the
    // call, so with what came before it taken (two minutes at most: a
    // guard, not a pace).
    void pictures_after(long count)
    {
        long want = presents() + 1 + count;
        for (int t = 0; t < 6000 && presents() < want; t++) usleep(20000);
    }
    std::string window;   // the game window's X id, once launched
};

// The menu answers the pointer where it is: with the pointer moved onto a
// row, rested and clicked, that row changes and no other (the window hands
// its pointer events over in the picture's scaled-down coordinates, and
// the desktop's pointer lags on X11). Window scale stops at the largest
// window the 1024 x 768 screen holds. A menu or a save-state browser left
// alone over the paused game is drawn twice a second, not at the game's
// pace, and again when something changes. The window keeps the size the
// menu fits.
TEST_F(DrivenWindow, MenuClicksActOnTheRowPointedAtAndRestWhenIdle)
{
    ASSERT_TRUE(launch()) << scratch_read(dir + "/stderr.txt");
    EXPECT_NE(c.ask("{\"cmd\":\"menu\",\"open\":true}").find("\"open\":true"), std::string::npos);
    const std::string config = dir + "/config.ini";
    // Window 720 x 720: the sections on the left, the rows on the right.
    const struct {
        const char *what;
        int section_x, section_y;   // hovering a section shows its rows
        int x, y;                   // the row (or its button) clicked
        const char *change;
    } clicks[] = {
        {"Integer scaling", 110, 170, 450, 175, "IntegerScale = 1 -> IntegerScale = 0; "},
        {"Linear filter", 110, 170, 450, 255, "LinearFilter = 0 -> LinearFilter = 1; "},
        {"Audio", 98, 222, 450, 175, "Enabled = 1 -> Enabled = 0; "},
        {"Volume -", 98, 222, 577, 249, "Volume = 100 -> Volume = 95; "},
        {"Window scale + at the screen's largest", 105, 118, 620, 249, ""},
        {"Trim side borders", 105, 118, 450, 330, "CropSides = 1 -> CropSides = 0; "},
    };
    std::string before = scratch_read(config);
    for (const auto &k : clicks) {
        point(k.section_x, k.section_y);
        point(k.x, k.y);
        ASSERT_EQ(xdotool("click 1"), 0);
        // The click taken (the change saved in its frame), or the change
        // waited for (two minutes at most).
        pictures_after(2);
        std::string after = scratch_read(config);
        for (int t = 0; t < 6000 && after == before && *k.change; t++) usleep(20000), after = scratch_read(config);
        EXPECT_EQ(changed_lines(before, after), k.change) << k.what;
        before = after;
    }
    std::string video = c.ask("{\"cmd\":\"video\"}");
    EXPECT_NE(video.find("\"drawable\":[768,720]"), std::string::npos) << video;   // 256 x 240, scale 3

    // At rest, every picture is drawn for the rest, twice a second on the
    // window's clock, where the game's pace draws one a frame. Looked at
    // once a picture drawn for the rest says the pictures the last change
    // called for are over, however slowly they were drawn. Rests are half
    // a second apart on the window's own clock (the state reply's
    // clock_ms): those of the span looked at are two a second of it at
    // most, and one more, whatever the machine's pace.
    auto rests = [&](const char *what) {
        long rested = overlay_drawn(c.ask("{\"cmd\":\"state\"}"), "rest");
        for (int t = 0; t < 6000 && overlay_drawn(c.ask("{\"cmd\":\"state\"}"), "rest") <= rested; t++)
            usleep(20000);   // two minutes at most
        std::string before = c.ask("{\"cmd\":\"state\"}");
        usleep(3000000);
        std::string after = c.ask("{\"cmd\":\"state\"}");
        double seconds = (member(after, "clock_ms") - member(before, "clock_ms")) / 1000.0;
        EXPECT_GT(seconds, 0) << what << ": the window's clock stood still\n" << after;
        long pictures = member(after, "presents") - member(before, "presents");
        long at_rest = overlay_drawn(after, "rest") - overlay_drawn(before, "rest");
        EXPECT_EQ(pictures, at_rest) << what << ": pictures drawn for more than the rest\n" << after;
        EXPECT_LE(at_rest, 2.01 * seconds + 1) << what;   // a millisecond's rounding a rest
        return member(after, "presents");
    };
    rests("the paused menu");
    c.ask("{\"cmd\":\"action\",\"name\":\"state_menu\"}");
    EXPECT_NE(wait_state("\"state_panel\":\"states\"").find("\"state_panel\":\"states\""), std::string::npos);
    long rest = rests("the save-state browser");
    c.ask("{\"cmd\":\"key\",\"name\":\"Right\",\"frames\":2}");
    std::string s = wait_state("\"state_slot\":2");
    EXPECT_GT(member(s, "presents"), rest) << "a change is drawn";

    // The window stays large enough for the menu's layout.
    c.ask("{\"cmd\":\"window_size\",\"w\":100,\"h\":100}");
    pictures_after(2);
    for (int t = 0;
         t < 6000 && (video = c.ask("{\"cmd\":\"video\"}")).find("\"drawable\":[240,240]") == std::string::npos; t++)
        usleep(20000);
    EXPECT_NE(video.find("\"drawable\":[240,240]"), std::string::npos) << video;
    PortRun r = quit();
    EXPECT_EQ(r.code, 0) << r.err;
}

// Shortcut taps shorter than a frame count (ten instant F12 taps, ten
// screenshots; one Escape tap opens the menu). Screenshots go to the
// screenshots folder and save states to the saves folder of the data
// folder, and the toast names the file; a folder that cannot take them is
// named with the reason in the toast or the browser's status line.
TEST_F(DrivenWindow, TapsCountAndPicturesAndStatesGoToTheDataFolder)
{
    const std::string shots = dir + "/screenshots", saves = dir + "/saves";
    scratch_write(shots, "not a folder");
    scratch_write(saves, "not a folder");
    ASSERT_TRUE(launch()) << scratch_read(dir + "/stderr.txt");

    c.ask("{\"cmd\":\"action\",\"name\":\"screenshot\",\"frames\":2}");
    std::string s = wait_state("SCREENSHOT NOT SAVED");
    EXPECT_NE(s.find("\"body\":\"Not saved: cannot write " + shots + "/rur_shot_0000.png: Not a directory\""),
              std::string::npos)
        << s;

    ASSERT_EQ(unlink(shots.c_str()), 0);
    ASSERT_EQ(mkdir(shots.c_str(), 0755), 0);
    scratch_write(shots + "/rur_shot_0000.png", "an earlier run's screenshot");
    // Each screenshot appears whole: written into a temporary, then linked
    // under its number, never created empty and written in place.
    ScratchWatch watch(shots);
    // Twelve milliseconds apart (xdotool's pace), each tap's press and
    // release together: seven taps a frame.
    std::string taps = "windowfocus --sync " + window + " key";
    for (int i = 0; i < 10; i++) taps += " F12";
    ASSERT_EQ(xdotool(taps), 0);
    s = wait_state(shots + "/rur_shot_0010.png");
    EXPECT_NE(s.find("\"title\":\"SCREENSHOT SAVED\",\"body\":\"" + shots + "/rur_shot_0010.png\""), std::string::npos)
        << s;
    // Ten more iterations of the window's loop (each state report is
    // answered by one): an eleventh picture of keys it already had would
    // have been taken in them.
    for (int i = 0; i < 10; i++) c.ask("{\"cmd\":\"state\"}");
    std::vector<std::string> events = watch.events();
    for (int i = 1; i <= 11; i++) {
        char name[64];
        snprintf(name, sizeof name, "rur_shot_%04d.png", i);
        EXPECT_EQ(access((shots + "/" + name).c_str(), F_OK), i <= 10 ? 0 : -1) << name;
        if (i <= 10) { EXPECT_EQ(scratch_replaced_whole(events, name), "") << name; }
    }
    EXPECT_EQ(scratch_read(shots + "/rur_shot_0000.png"), "an earlier run's screenshot");
    for (const std::string &name : scratch_names(shots))
        EXPECT_EQ(name.find(".tmp-"), std::string::npos) << "a temporary stayed: " << name;

    ASSERT_EQ(xdotool("windowfocus --sync " + window + " key Escape"), 0);
    EXPECT_NE(wait_state("\"menu_open\":true").find("\"menu_open\":true"), std::string::npos);
    ASSERT_EQ(xdotool("windowfocus --sync " + window + " key Escape"), 0);
    EXPECT_NE(wait_state("\"menu_open\":false").find("\"menu_open\":false"), std::string::npos);

    // A slot save into the blocked saves folder says where and why; once
    // the folder can be made it holds the slot.
    const std::string slot = saves + "/fixture.slot01.cycstate";
    c.ask("{\"cmd\":\"action\",\"name\":\"state_menu\",\"frames\":2}");
    wait_state("\"state_panel\":\"states\"");
    c.ask("{\"cmd\":\"key\",\"name\":\"S\",\"frames\":2}");
    std::string said = "Not saved: cannot write " + slot + ": ";
    for (int t = 0; t < 6000 && scratch_read(dir + "/stdout.txt").find(said) == std::string::npos; t++) usleep(20000);
    EXPECT_NE(scratch_read(dir + "/stdout.txt").find(said), std::string::npos) << scratch_read(dir + "/stdout.txt");
    ASSERT_EQ(unlink(saves.c_str()), 0);
    pictures_after(4);   // S released: the next command presses it again
    c.ask("{\"cmd\":\"key\",\"name\":\"S\",\"frames\":2}");
    for (int t = 0; t < 6000 && access(slot.c_str(), F_OK) != 0; t++) usleep(20000);
    EXPECT_EQ(access(slot.c_str(), F_OK), 0) << scratch_read(dir + "/stdout.txt");
    PortRun r = quit();
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("saved " + shots + "/rur_shot_0001.png\n"), std::string::npos) << r.out;
    std::string info = png_tool("info '" + shots + "/rur_shot_0002.png'");
    EXPECT_EQ(info.substr(0, 8), "256 240 ") << info;   // the console picture itself
}
}   // namespace
