// Where a display that goes away ends a run, and where it does not, as a
// player meets it: an X error on another client's window (the source of a
// drag that closed mid-drag) leaves the game window and the launcher
// running, while their own window destroyed still ends them; the error
// box's processes, whose display goes away, never make the program's end;
// a display lost while the launcher closes still has the launcher's files
// written. The programs run on Xvfb displays of the test's own where a way
// ends the display.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/own_files.h"
#include "tests/window_run.h"

namespace {

// A small X client on libX11. "dnd W STEP..." sends the window W
// drag-and-drop messages naming a source window that no longer exists
// (enter: an XdndEnter whose types are in a property of the source;
// position: an XdndPosition, answered to the source), then, twice, an
// XdndPosition naming a window of its own, and waits for W's XdndStatus to
// each: W's program reads the second after the errors of its answers to
// the first. Exits 0 when answered, 2 when W went away first, 3 after two
// minutes (a guard). "destroy W" destroys W as xdotool windowclose does;
// "kill W" drops W's client as xkill does; 0 once the server did it.
// "find NAME" prints the id of a top-level window of that title (SDL's own
// box, whose title xdotool cannot match), or exits 1 when there is none.
const std::string X_TOOL = std::string(X_CLIENT_START) + R"(import time
x.XCreateSimpleWindow.restype = ctypes.c_ulong
x.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_int] * 2 + [ctypes.c_uint] * 3 + \
    [ctypes.c_ulong] * 2
x.XDestroyWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
if sys.argv[1] == 'find':
    x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_void_p] * 4
    x.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long,
                                     ctypes.c_int, ctypes.c_ulong] + [ctypes.c_void_p] * 5
    root, parent, count = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_uint()
    children = ctypes.POINTER(ctypes.c_ulong)()
    x.XQueryTree(d, x.XDefaultRootWindow(d), ctypes.byref(root), ctypes.byref(parent), ctypes.byref(children),
                 ctypes.byref(count))
    name = x.XInternAtom(d, b'_NET_WM_NAME', 0)
    for i in range(count.value):
        kind, size, n, left = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong()
        text = ctypes.c_char_p()
        if x.XGetWindowProperty(d, children[i], name, 0, 256, 0, 0, ctypes.byref(kind), ctypes.byref(size),
                                ctypes.byref(n), ctypes.byref(left), ctypes.byref(text)) == 0 and \
                text.value == sys.argv[2].encode():
            print(children[i])
            sys.exit(0)
    sys.exit(1)
target = int(sys.argv[2])
if sys.argv[1] in ('destroy', 'kill'):
    (x.XDestroyWindow if sys.argv[1] == 'destroy' else x.XKillClient)(d, target)
    x.XSync(d, 0)
    sys.exit(0)
atom = lambda name: x.XInternAtom(d, name.encode(), 0)
root = x.XDefaultRootWindow(d)
mine = x.XCreateSimpleWindow(d, root, 0, 0, 1, 1, 0, 0, 0)
gone = x.XCreateSimpleWindow(d, root, 0, 0, 1, 1, 0, 0, 0)
x.XDestroyWindow(d, gone)
x.XSelectInput(d, target, 1 << 17)   # StructureNotifyMask: W's end
def dnd(kind, source, flags=0):
    e = Message(type=33, window=target, format=32, message_type=atom(kind))
    e.l[0], e.l[1], e.l[2], e.l[4] = source, flags, (10 << 16) | 10, atom('XdndActionCopy')
    x.XSendEvent(d, target, 0, 0, ctypes.byref(e))
for step in sys.argv[3:]:
    dnd('XdndEnter', gone, (5 << 24) | 1) if step == 'enter' else dnd('XdndPosition', gone)
e = (ctypes.c_long * 24)()
status = atom('XdndStatus')
end = time.time() + 120
for answer in range(2):
    dnd('XdndPosition', mine)
    x.XSync(d, 0)
    answered = False
    while not answered:
        if time.time() > end: sys.exit(3)
        while x.XPending(d) and not answered:
            x.XNextEvent(d, ctypes.byref(e))
            m = ctypes.cast(e, ctypes.POINTER(Message))[0]
            if m.type == 17 and m.window == target: sys.exit(2)   # DestroyNotify
            answered = m.type == 33 and m.message_type == status
        if not answered: select.select([x.XConnectionNumber(d)], [], [], 1)
sys.exit(0)
)";

class DisplayLossLimits : public WindowRun {
protected:
    enum Way { CLOSED, WINDOW_DESTROYED, CLIENT_KILLED, SERVER_ENDS };
    void SetUp() override
    {
        WindowRun::SetUp();
        scratch_write(dir + "/x_tool.py", X_TOOL);
    }
    void TearDown() override
    {
        own_end();
        WindowRun::TearDown();
    }
    // A new Xvfb for the next run; its name (":N"), "" when none starts.
    std::string own_start()
    {
        own_end();
        own_pid = xvfb_start(&own);
        return own_pid > 0 ? own : "";
    }
    void own_end()
    {
        if (own_pid > 0) kill(own_pid, SIGTERM), waitpid(own_pid, nullptr, 0);
        own_pid = 0;
    }
    // Runs the X tool on the display on; its exit status.
    int x_tool(const std::string &on, const std::string &args)
    {
        int status = system(("DISPLAY=" + on + " python3 '" + dir + "/x_tool.py' " + args).c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // How often text holds what.
    static int count(const std::string &text, const std::string &what)
    {
        int n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
        return n;
    }
    pid_t own_pid = 0;
    std::string own;
};

const std::string SETTINGS = "[Display]\nVSync = 0\n";
const std::string WENT_AWAY = "went away (";
const std::string REFUSED = "the X server refused a request (";

// Another client's drag whose source window closed mid-drag makes the
// program's answers fail on that window (its type list read from it, its
// status sent to it): the error is said once and the game window and the
// launcher go on, closed afterwards as ever with the files of a close;
// their own window destroyed after such errors still ends them as a lost
// display (1, one line) with the same files.
TEST_F(DisplayLossLimits, AnErrorOnAnotherClientsWindowEndsNothing)
{
    // The launcher keeps its ROM file beside the program.
    const std::string home = dir + "/program/";
    ASSERT_TRUE(programs_copied(home));
    program = home + "nesostrel";
    const struct {
        const char *name;
        std::vector<std::string> env;
    } programs[] = {{"the game window", {}}, {"the launcher", {"NESOSTREL_NO_LAUNCHER="}}};
    const struct {
        const char *name;
        bool drag;
        Way end;
    } ends[] = {{"closed", false, CLOSED},
                {"a gone source's drag, then closed", true, CLOSED},
                {"a gone source's drag, then its window destroyed", true, WINDOW_DESTROYED}};
    const char *const files[] = {"config.ini", OWN_FILE_LAUNCHER_WINDOW, OWN_FILE_ROM_CFG};
    for (const auto &p : programs) {
        std::string written[3][3];
        for (int e = 0; e < 3; e++) {
            SCOPED_TRACE(std::string(p.name) + ", " + ends[e].name);
            scratch_write(dir + "/config.ini", SETTINGS);
            for (int k = 1; k < 3; k++) unlink((dir + "/" + files[k]).c_str());
            pid_t pid = start({"--no-save"}, p.env);
            const std::string window = kept_window(pid);
            ASSERT_NE(window, "") << scratch_read(dir + "/stderr.txt");
            // Answered: the program read the errors of its answers.
            EXPECT_EQ(ends[e].drag ? x_tool(display, "dnd " + window + " enter position") : 0, 0);
            int lost = ends[e].end == CLOSED ? close_window(pid) : x_tool(display, "destroy " + window);
            EXPECT_EQ(lost, 0);
            PortRun r = finish(pid);
            EXPECT_EQ(r.code, ends[e].end == CLOSED ? 0 : 1) << r.err;
            EXPECT_EQ(count(r.err, REFUSED), ends[e].drag ? 1 : 0) << r.err;
            EXPECT_EQ(count(r.err, WENT_AWAY + "its window was destroyed)"), ends[e].end == CLOSED ? 0 : 1) << r.err;
            EXPECT_EQ(count(r.err, WENT_AWAY), ends[e].end == CLOSED ? 0 : 1) << r.err;
            for (int k = 0; k < 3; k++) written[e][k] = scratch_read(dir + "/" + files[k]);
        }
        EXPECT_NE(written[0][0], SETTINGS) << p.name << ": the settings were not written at the close";
        for (int e = 1; e < 3; e++)
            for (int k = 0; k < 3; k++) EXPECT_EQ(written[e][k], written[0][k]) << p.name << ", " << ends[e].name;
    }
}

// SDL's own error box (no zenity on PATH) runs in children forked from the
// program, which inherit its X handlers: its display gone (the X server
// ends, or its client is dropped, each box it opens again too), the box's
// process ends alone, with its own line; the program's end (its line,
// config.ini written) is never made there, and the program refuses the
// missing ROM with 2 as ever.
TEST_F(DisplayLossLimits, TheErrorBoxsProcessesNeverMakeTheProgramsEnd)
{
    program = std::string(NES_BIN_DIR) + "/nesostrel-interp";
    image = dir + "/missing.nes";
    mkdir((dir + "/no-zenity").c_str(), 0755);
    for (Way way : {SERVER_ENDS, CLIENT_KILLED}) {
        SCOPED_TRACE(way == SERVER_ENDS ? "the X server ends" : "the box's client is dropped");
        scratch_write(dir + "/config.ini", SETTINGS);
        const std::string on = own_start();
        ASSERT_NE(on, "");
        pid_t pid = start({}, {"DISPLAY=" + on, "PATH=" + dir + "/no-zenity"});
        // The box shown (or the program ended without one), and each box
        // the program opens again dropped too, until it ends.
        auto find_box = [&] {
            std::string id;
            const std::string cmd = "DISPLAY=" + on + " python3 '" + dir + "/x_tool.py' find 'Cannot start game'";
            for (int t = 0; t < 3000 && id.empty() && !ended(pid); t++) {
                FILE *f = popen(cmd.c_str(), "r");
                char buf[64] = "";
                if (f && fgets(buf, sizeof buf, f) && atol(buf) > 0) id = std::to_string(atol(buf));
                if (f) pclose(f);
                if (id.empty()) usleep(100000);
            }
            return id;
        };
        std::string box = find_box();
        ASSERT_NE(box, "") << scratch_read(dir + "/stderr.txt");
        if (way == SERVER_ENDS) own_end();
        for (int boxes = 0; way == CLIENT_KILLED && boxes < 8 && !box.empty(); boxes++) {
            EXPECT_EQ(x_tool(on, "kill " + box), 0);
            box = find_box();
        }
        PortRun r = finish(pid);
        EXPECT_EQ(r.code, 2) << r.err;
        EXPECT_EQ(count(r.err, "the run ended as at a close"), 0) << r.err;
        EXPECT_GE(count(r.err, "a child process ("), 1) << r.err;   // the loss reached the box
        EXPECT_EQ(scratch_read(dir + "/config.ini"), SETTINGS);
    }
}

// A display lost while the launcher closes, after its loop and before its
// last write, still has the launcher's files written as its close writes
// them (1, one line). The launcher is held there by its own standard error:
// a pipe the test fills once the launcher is drawn, so that the first line
// the closing launcher writes (its boot-timing marks) waits until the
// display is gone; the pipe is then drained.
TEST_F(DisplayLossLimits, ADisplayLostWhileTheLauncherClosesStillHasItsFilesWritten)
{
    const std::string home = dir + "/program/";
    ASSERT_TRUE(programs_copied(home));
    program = home + "nesostrel";
    const char *const files[] = {"config.ini", OWN_FILE_LAUNCHER_WINDOW, OWN_FILE_ROM_CFG};
    const struct {
        const char *name;
        Way way;
    } ways[] = {{"closed", CLOSED},
                {"its window destroyed", WINDOW_DESTROYED},
                {"its client dropped", CLIENT_KILLED},
                {"the X server ends", SERVER_ENDS}};
    std::string written[4][3];
    for (const auto &w : ways) {
        SCOPED_TRACE(w.name);
        scratch_write(dir + "/config.ini", SETTINGS);
        for (int k = 1; k < 3; k++) unlink((dir + "/" + files[k]).c_str());
        const std::string on = own_start();
        ASSERT_NE(on, "");
        const std::string err = dir + "/stderr.txt";
        unlink(err.c_str());
        ASSERT_EQ(mkfifo(err.c_str(), 0600), 0);
        int in = open(err.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(in, 0);
        ASSERT_GT(fcntl(in, F_SETPIPE_SZ, 4096), 0);
        pid_t pid = start({"--no-save"}, {"NESOSTREL_NO_LAUNCHER=", "QVR_BOOT_TIMING=1", "DISPLAY=" + on});
        // Reads what the program wrote; false once it ended (all of it read).
        std::string text;
        auto take = [&] {
            char buf[4096];
            ssize_t n = read(in, buf, sizeof buf);
            if (n > 0) text.append(buf, (size_t)n);
            else if (n == 0 && ended(pid)) return false;
            else {
                pollfd p = {in, POLLIN, 0};
                poll(&p, 1, 100);
            }
            return true;
        };
        // Drawn: the model is made and the launcher waits for events.
        for (int t = 0; t < 30000 && text.find("tav:first_swap") == std::string::npos && take(); t++) {}
        ASSERT_NE(text.find("tav:first_swap"), std::string::npos) << text;
        const std::string window = kept_window(pid, on);
        ASSERT_NE(window, "");
        int fill = open(err.c_str(), O_WRONLY | O_NONBLOCK);
        ASSERT_GE(fill, 0);
        while (write(fill, "\n", 1) == 1) {}
        close(fill);
        // Closed, the launcher waits at its first line, its loop over.
        ASSERT_EQ(close_window(pid, on), 0);
        bool held = false;
        for (int t = 0; t < 30000 && !held && !ended(pid); t++) {
            unsigned long call = 0, fd = 0;
            FILE *f = fopen(("/proc/" + std::to_string(pid) + "/syscall").c_str(), "r");
            held = f && fscanf(f, "%lu %lx", &call, &fd) == 2 && (call == 1 || call == 20) && fd == 2;
            if (f) fclose(f);
            if (!held) usleep(10000);
        }
        EXPECT_TRUE(held) << "the launcher did not wait on its standard error";
        if (w.way == SERVER_ENDS) own_end();
        if (w.way == WINDOW_DESTROYED || w.way == CLIENT_KILLED) {
            EXPECT_EQ(x_tool(on, (w.way == CLIENT_KILLED ? "kill " : "destroy ") + window), 0);
        }
        for (int t = 0; t < 300000 && take(); t++) {}
        close(in);
        int status = 0;
        int code = wait_exit(pid, 300, &status) && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (code < 0 && kill(pid, SIGKILL) == 0) waitpid(pid, nullptr, 0);
        unlink(err.c_str());
        EXPECT_EQ(code, w.way == CLOSED ? 0 : 1) << text;
        EXPECT_EQ(count(text, WENT_AWAY), w.way == CLOSED ? 0 : 1) << text;
        for (int k = 0; k < 3; k++) written[w.way][k] = scratch_read(dir + "/" + files[k]);
    }
    EXPECT_NE(written[CLOSED][0], SETTINGS) << "the settings were not written at the close";
    for (int k = 1; k < 3; k++) EXPECT_NE(written[CLOSED][k], "") << files[k] << " not written at the close";
    for (const auto &w : ways)
        for (int k = 0; k < 3; k++) EXPECT_EQ(written[w.way][k], written[CLOSED][k]) << w.name << ": " << files[k];
}

}   // namespace
