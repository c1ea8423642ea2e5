// The window program as a player meets it, for tests: an Xvfb display that
// the test suite starts itself on a free display number, the program (the
// port with the fixture cartridge unless a test chooses another) started in
// a scratch folder with SDL's dummy audio driver and software OpenGL, its
// exit code and output, xdotool on the display, a PNG decoder on Python's
// zlib, the lines a settings file changed, the window a program keeps, and
// copies of both programs in a folder of their own. Header only; include it
// once per test program.
#pragma once
#include <gtest/gtest.h>

#include "tests/testroms.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/scratch_disks.h"
#include "tests/scratch_files.h"

namespace {

const std::string PORT = std::string(NES_BIN_DIR) + "/nesostrel";
const std::string CART = std::string(NES_BIN_DIR) + "/../generated/fixture.nes";

// The start of the tests' X clients, Python through libX11 itself
// (ctypes): x, the library, with the calls they share declared; Message,
// a client message event (XClientMessageEvent, padded to an XEvent); d,
// the display of $DISPLAY (exit status 1 without one). A client adds its
// own lines after it.
const char X_CLIENT_START[] = R"(import ctypes, select, sys
x = ctypes.CDLL('libX11.so.6')
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
x.XFlush.argtypes = [ctypes.c_void_p]
x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
x.XPending.argtypes = [ctypes.c_void_p]
x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
x.XConnectionNumber.argtypes = [ctypes.c_void_p]
x.XKillClient.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
class Message(ctypes.Structure):
    _fields_ = [('type', ctypes.c_int), ('serial', ctypes.c_ulong), ('send_event', ctypes.c_int),
                ('display', ctypes.c_void_p), ('window', ctypes.c_ulong), ('message_type', ctypes.c_ulong),
                ('format', ctypes.c_int), ('l', ctypes.c_long * 5), ('pad', ctypes.c_long * 12)]
d = x.XOpenDisplay(None)
if not d: sys.exit(1)
)";

// Decodes PNG files with zlib: "info F..." prints width, height and the
// number of distinct colours of each file; "count R G B F" the number of
// pixels of that colour; "scaled W H CROP SCALE" prints the number of window
// pixels that differ from the headless picture cropped and scaled;
// "fitted F G" prints how many of G's bright pixels (text, lit buttons)
// differ in F where G scaled whole into F's size and centred puts them,
// and how many there are.
const char PNG_TOOL[] = R"(import struct, sys, zlib
def load(path):
    d = open(path, 'rb').read()
    assert d[:8] == b'\x89PNG\r\n\x1a\n'
    i, idat = 8, b''
    while i < len(d):
        n, t = struct.unpack('>I4s', d[i:i + 8])
        c = d[i + 8:i + 8 + n]
        i += 12 + n
        if t == b'IHDR':
            w, h, depth, ctype = struct.unpack('>IIBB', c[:10])
            assert depth == 8 and ctype in (2, 6)
        elif t == b'IDAT':
            idat += c
    bpp = 3 if ctype == 2 else 4
    raw, stride, rows, prev = zlib.decompress(idat), w * bpp, [], bytearray(w * bpp)
    for y in range(h):
        f, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride if f else 0):
            a = line[x - bpp] if x >= bpp else 0
            b, c = prev[x], prev[x - bpp] if x >= bpp else 0
            p = a + b - c
            pr = a if abs(p - a) <= abs(p - b) and abs(p - a) <= abs(p - c) else b if abs(p - b) <= abs(p - c) else c
            line[x] = (line[x] + [0, a, b, (a + b) // 2, pr][f]) & 255
        rows.append(bytes(line))
        prev = line
    return w, h, bpp, rows
def pixels(row, bpp):
    return [row[i:i + 3] for i in range(0, len(row), bpp)]
if sys.argv[1] == 'info':
    for path in sys.argv[2:]:
        w, h, bpp, rows = load(path)
        print(w, h, len(set(p for r in rows for p in pixels(r, bpp))))
elif sys.argv[1] == 'count':
    want = bytes(int(v) for v in sys.argv[2:5])
    w, h, bpp, rows = load(sys.argv[5])
    print(sum(p == want for r in rows for p in pixels(r, bpp)))
elif sys.argv[1] == 'fitted':
    w, h, wbpp, win = load(sys.argv[2])
    sw, sh, sbpp, src = load(sys.argv[3])
    fit = min(w / sw, h / sh)
    x0, y0 = (w - sw * fit) / 2, (h - sh * fit) / 2
    bad = bright = 0
    for sy in range(sh):
        y = int(y0 + (sy + 0.5) * fit)
        for sx in range(sw):
            want = src[sy][sx * sbpp:sx * sbpp + 3]
            if max(want) < 160:
                continue
            x = int(x0 + (sx + 0.5) * fit)
            got = win[y][x * wbpp:x * wbpp + 3]
            bright += 1
            bad += max(abs(a - b) for a, b in zip(got, want)) > 64
    print(bad, bright)
else:
    w, h, wbpp, win = load(sys.argv[2])
    _, _, sbpp, src = load(sys.argv[3])
    crop, scale = int(sys.argv[4]), int(sys.argv[5])
    bad = 0
    for y in range(h):
        s = pixels(src[y // scale], sbpp)
        want = [s[x // scale + crop] for x in range(w)]
        bad += sum(a != b for a, b in zip(pixels(win[y], wbpp), want))
    print(bad)
)";

// The settings file's lines that differ between two of its texts.
inline std::string changed_lines(const std::string &before, const std::string &after)
{
    std::vector<std::string> a, b;
    for (const std::string *text : {&before, &after}) {
        std::vector<std::string> &lines = text == &before ? a : b;
        for (size_t at = 0, nl; at < text->size(); at = nl + 1) {
            nl = text->find('\n', at);
            if (nl == std::string::npos) nl = text->size();
            lines.push_back(text->substr(at, nl - at));
        }
    }
    std::string out;
    for (size_t i = 0; i < a.size() || i < b.size(); i++) {
        std::string x = i < a.size() ? a[i] : "", y = i < b.size() ? b[i] : "";
        if (x != y) out += x + " -> " + y + "; ";
    }
    return out;
}

// Copies both window programs (and a link to their assets) into the folder
// home, for a run whose launcher writes its files beside the program: the
// build's own folder, where other tests' programs read them, stays as it
// is. Fails the test when a program is not built.
inline bool programs_copied(const std::string &home)
{
    namespace fs = std::filesystem;
    const std::string bin = NES_BIN_DIR;
    fs::create_directories(home);
    for (const char *name : {"nesostrel", "nesostrel-interp"}) {
        if (access((bin + "/" + name).c_str(), X_OK) != 0) {
            ADD_FAILURE() << name << " is not built";
            return false;
        }
        fs::copy_file(bin + "/" + name, home + name);
        fs::permissions(home + name, fs::perms::owner_all);
    }
    return symlink((bin + "/assets").c_str(), (home + "assets").c_str()) == 0;
}

struct PortRun {
    int code = -1;
    std::string out, err;
};

// Starts an Xvfb display (with the options more, such as an extension
// left out): its pid, with display set to ":N"; 0 when none starts. Xvfb
// picks a free display number itself and writes it to the pipe once it
// takes connections (-displayfd): no number is guessed and nothing is
// polled. A pipe that ends without a number: no Xvfb.
inline pid_t xvfb_start(std::string *display, const std::vector<std::string> &more = {})
{
    int ready[2];
    if (pipe(ready) != 0) return 0;
    pid_t pid = fork();
    if (pid == 0) {
        close(ready[0]);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        std::string fd = std::to_string(ready[1]);
        // -r: no key repeats. A loaded machine can hold xdotool between
        // a key's press and its release past the repeat delay, and a
        // repeated Tab moves the focus one widget too far.
        std::vector<const char *> argv = {"Xvfb",        "-displayfd", fd.c_str(), "-screen", "0",
                                          "1024x768x24", "-nolisten",  "tcp",      "-r"};
        for (const std::string &option : more) argv.push_back(option.c_str());
        argv.push_back(nullptr);
        execvp("Xvfb", const_cast<char *const *>(argv.data()));
        _exit(127);
    }
    close(ready[1]);
    std::string number;
    char c;
    while (pid > 0 && read(ready[0], &c, 1) == 1 && c != '\n') number += c;
    close(ready[0]);
    if (pid > 0 && !number.empty()) {
        *display = ":" + number;
        return pid;
    }
    if (pid > 0) kill(pid, SIGTERM), waitpid(pid, nullptr, 0);
    return 0;
}

class WindowRun : public testing::Test {
protected:
    static void SetUpTestSuite() { xvfb = xvfb_start(&display); }
    static void TearDownTestSuite()
    {
        if (xvfb > 0) {
            kill(xvfb, SIGTERM);
            waitpid(xvfb, nullptr, 0);
        }
        xvfb = 0;
    }
    void SetUp() override
    {
        ASSERT_GT(xvfb, 0) << "cannot start Xvfb (Debian package xvfb)";
        ASSERT_EQ(access(program.c_str(), X_OK), 0) << program;
        ASSERT_EQ(access(image.c_str(), R_OK), 0) << image;
        dir = scratch_path("window_", testing::UnitTest::GetInstance()->current_test_info()->name());
        mkdir(dir.c_str(), 0755);
        scratch_write(dir + "/png_tool.py", PNG_TOOL);
    }
    void TearDown() override
    {
        std::string cmd = "rm -rf '" + dir + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
    }

    // Starts the port in dir with the window's environment (plus env, which
    // may clear a variable with "NAME=").
    pid_t start(const std::vector<std::string> &args, const std::vector<std::string> &env = {})
    {
        std::string out = dir + "/stdout.txt", err = dir + "/stderr.txt";
        pid_t pid = fork();
        if (pid == 0) {
            if (chdir(dir.c_str()) != 0) _exit(126);
            if (in_child) in_child();
            setenv("DISPLAY", display.c_str(), 1);
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
            setenv("NESOSTREL_NO_LAUNCHER", "1", 1);
            setenv("NESOSTREL_DATA_DIR", dir.c_str(), 1);
            // The system's D-Bus library, which SDL's video start loads,
            // keeps allocations to the end; test_frontend checks the front
            // end's own code for leaks.
            setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
            for (const std::string &e : env) {
                size_t eq = e.find('=');
                if (eq + 1 == e.size()) unsetenv(e.substr(0, eq).c_str());
                else setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
            }
            if (!freopen(out.c_str(), "w", stdout) || !freopen(err.c_str(), "w", stderr)) _exit(126);
            std::vector<char *> argv = {const_cast<char *>(program.c_str())};
            if (!image.empty()) argv.push_back(const_cast<char *>(image.c_str()));
            for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        return pid;
    }

    // Waits for the port to end (a port that hangs is killed after five
    // minutes, a guard for ctest's time limit, never a pace); its code and
    // output.
    PortRun finish(pid_t pid)
    {
        PortRun r;
        int status = 0;
        if (pid > 0 && wait_exit(pid, 300, &status)) r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        else if (pid > 0 && kill(pid, SIGKILL) == 0) waitpid(pid, nullptr, 0);
        r.out = scratch_read(dir + "/stdout.txt");
        r.err = scratch_read(dir + "/stderr.txt");
        return r;
    }

    // Whether the child pid has ended (it is left to be waited for).
    static bool ended(pid_t pid)
    {
        siginfo_t info = {};
        return waitid(P_PID, (id_t)pid, &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == pid;
    }

    // Waits for the child pid to end, woken by its end (a pidfd); false
    // when it is still running after `guard` seconds.
    static bool wait_exit(pid_t pid, int guard, int *status)
    {
        int fd = (int)syscall(SYS_pidfd_open, pid, 0);
        for (int t = 0; t < guard * 10; t++) {
            if (waitpid(pid, status, WNOHANG) == pid) {
                if (fd >= 0) close(fd);
                return true;
            }
            pollfd p = {fd, POLLIN, 0};
            if (fd < 0 || poll(&p, 1, 100) < 0) usleep(100000);
        }
        if (fd >= 0) close(fd);
        return false;
    }

    PortRun port(const std::vector<std::string> &args, const std::vector<std::string> &env = {})
    {
        return finish(start(args, env));
    }

    // Runs xdotool on the test's display; its exit status. A call that waits
    // for a window or its focus (--sync) and never sees it is ended after
    // three minutes and fails, instead of holding the test until ctest ends
    // it. With `why`, a failed call's status and what xdotool wrote to its
    // error output, for the failure message.
    int xdotool(const std::string &args, std::string *why = nullptr)
    {
        std::string err = dir + "/xdotool_stderr.txt";
        std::string cmd = "DISPLAY=" + display + " timeout 180 xdotool " + args + " >/dev/null 2>" +
                          (why ? "'" + err + "'" : std::string("&1"));
        int status = system(cmd.c_str());
        if (why) {
            *why = "xdotool " + args + ": ";
            if (status == -1) *why += "cannot run the shell";
            else if (WIFEXITED(status) && WEXITSTATUS(status) == 124) *why += "still running after 180 s";
            else if (WIFEXITED(status)) *why += "exit status " + std::to_string(WEXITSTATUS(status));
            else *why += "ended by signal " + std::to_string(WTERMSIG(status));
            *why += "; " + scratch_read(err);
        }
        return status;
    }

    // The window the program pid keeps on the display (the suite's, or the
    // one named on): of the top-level windows of its process (_NET_WM_PID)
    // that are mapped when asked, the one shown last; asked again at each
    // window shown on the display (the client wakes on the root's events)
    // while the program runs, for three minutes at most (a guard). Its id,
    // "" when none shows. A window that went away when asked is none of
    // them, whatever a search before had found; asked once the run
    // answers on its control port (which starts after its window shows)
    // it is the window the run keeps.
    std::string kept_window(pid_t pid, const std::string &on = "")
    {
        const std::string tool = std::string(X_CLIENT_START) + R"(import os, time
x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_void_p] * 4
x.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long,
                                 ctypes.c_int, ctypes.c_ulong] + [ctypes.c_void_p] * 5
x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_void_p]
class Attributes(ctypes.Structure):   # XWindowAttributes
    _fields_ = [(n, ctypes.c_int) for n in ('x', 'y', 'width', 'height', 'border', 'depth')] + \
        [('visual', ctypes.c_void_p), ('root', ctypes.c_ulong)] + \
        [(n, ctypes.c_int) for n in ('cls', 'bit_gravity', 'win_gravity', 'backing_store')] + \
        [('planes', ctypes.c_ulong), ('pixel', ctypes.c_ulong), ('save_under', ctypes.c_int),
         ('colormap', ctypes.c_ulong), ('installed', ctypes.c_int), ('map_state', ctypes.c_int),
         ('all_masks', ctypes.c_long), ('own_mask', ctypes.c_long), ('kept_mask', ctypes.c_long),
         ('override', ctypes.c_int), ('screen', ctypes.c_void_p)]
# A window that goes away while it is asked about answers with an error.
ignore = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda d, e: 0)
x.XSetErrorHandler(ignore)
pid, root = int(sys.argv[1]), x.XDefaultRootWindow(d)
x.XSelectInput(d, root, 1 << 19)   # SubstructureNotifyMask: the windows shown from now on
pid_atom = x.XInternAtom(d, b'_NET_WM_PID', 0)
def pid_of(w):
    kind, size, n, left = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong()
    value = ctypes.POINTER(ctypes.c_ulong)()
    if x.XGetWindowProperty(d, w, pid_atom, 0, 1, 0, 6, ctypes.byref(kind), ctypes.byref(size), ctypes.byref(n),
                            ctypes.byref(left), ctypes.byref(value)) != 0 or not n.value: return 0
    return value[0]
def kept():
    parent, count = ctypes.c_ulong(), ctypes.c_uint()
    children = ctypes.POINTER(ctypes.c_ulong)()
    if not x.XQueryTree(d, root, ctypes.byref(ctypes.c_ulong()), ctypes.byref(parent), ctypes.byref(children),
                        ctypes.byref(count)): return 0
    shown = []
    for i in range(count.value):   # bottom to top: the last shown last
        a = Attributes()
        if x.XGetWindowAttributes(d, children[i], ctypes.byref(a)) and a.map_state == 2 and \
                pid_of(children[i]) == pid: shown.append(children[i])
    return shown[-1] if shown else 0
def running():
    try: return open('/proc/%d/stat' % pid).read().rsplit(')', 1)[1].split()[0] != 'Z'
    except OSError: return False
end, e = time.time() + 180, (ctypes.c_long * 24)()
while time.time() < end and running():
    w = kept()
    if w:
        print(w)
        sys.exit(0)
    select.select([x.XConnectionNumber(d)], [], [], 1)
    while x.XPending(d): x.XNextEvent(d, ctypes.byref(e))
sys.exit(1)
)";
        scratch_write(dir + "/kept_window.py", tool);
        std::string cmd = "DISPLAY=" + (on.empty() ? display : on) + " timeout 200 python3 '" + dir +
                          "/kept_window.py' " + std::to_string(pid) + " 2>/dev/null";
        FILE *p = popen(cmd.c_str(), "r");
        char buf[64] = "";
        long id = p && fgets(buf, sizeof buf, p) ? atol(buf) : 0;
        if (p) pclose(p);
        return id > 0 ? std::to_string(id) : "";
    }

    // Closes the window of the program pid as a player's close button
    // does (WM_DELETE_WINDOW, through libX11): 0 once asked, after the
    // window showed on the display (the suite's, or the one named on).
    int close_window(pid_t pid, const std::string &on = "")
    {
        const std::string display = on.empty() ? WindowRun::display : on;
        const std::string tool =
            std::string(X_CLIENT_START) + R"(e = Message(type=33, window=int(sys.argv[1]), format=32)
e.message_type = x.XInternAtom(d, b'WM_PROTOCOLS', 0)
e.l[0] = x.XInternAtom(d, b'WM_DELETE_WINDOW', 0)
sys.exit(0 if x.XSendEvent(d, e.window, 0, 0, ctypes.byref(e)) and x.XFlush(d) else 1)
)";
        scratch_write(dir + "/close_window.py", tool);
        const std::string id = kept_window(pid, on);
        if (id.empty()) return -1;
        return system(("DISPLAY=" + display + " python3 '" + dir + "/close_window.py' " + id).c_str());
    }

    // Gives each named keysym that the display's keyboard lacks a keycode
    // of its own, for as long as the display runs: xdotool then types it
    // with that keycode. For a keysym it finds on no key, xdotool binds a
    // spare keycode to it around each press and release, and a client that
    // reads the key event after the binding is undone (a loaded machine)
    // takes no character. 0 once bound.
    int bind_keysyms(const std::vector<std::string> &names)
    {
        const std::string tool = std::string(X_CLIENT_START) + R"(x.XStringToKeysym.restype = ctypes.c_ulong
x.XStringToKeysym.argtypes = [ctypes.c_char_p]
x.XDisplayKeycodes.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int)]
x.XGetKeyboardMapping.restype = ctypes.POINTER(ctypes.c_ulong)
x.XGetKeyboardMapping.argtypes = [ctypes.c_void_p, ctypes.c_ubyte, ctypes.c_int, ctypes.POINTER(ctypes.c_int)]
x.XChangeKeyboardMapping.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.POINTER(ctypes.c_ulong),
                                     ctypes.c_int]
lo, hi, per = ctypes.c_int(), ctypes.c_int(), ctypes.c_int()
x.XDisplayKeycodes(d, ctypes.byref(lo), ctypes.byref(hi))
m = x.XGetKeyboardMapping(d, lo.value, hi.value - lo.value + 1, ctypes.byref(per))
keys = {k: [m[(k - lo.value) * per.value + i] for i in range(per.value)] for k in range(lo.value, hi.value + 1)}
free = [k for k in sorted(keys, reverse=True) if not any(keys[k])]
for name in sys.argv[1:]:
    sym = x.XStringToKeysym(name.encode())
    if not sym: sys.exit(1)
    if any(sym in syms for syms in keys.values()): continue
    if not free: sys.exit(1)
    code = free.pop(0)
    keys[code] = [sym]
    x.XChangeKeyboardMapping(d, code, 1, (ctypes.c_ulong * 1)(sym), 1)
x.XSync(d, 0)
)";
        scratch_write(dir + "/bind_keysyms.py", tool);
        std::string cmd = "DISPLAY=" + display + " python3 '" + dir + "/bind_keysyms.py'";
        for (const std::string &n : names) cmd += " '" + n + "'";
        return system(cmd.c_str());
    }

    std::string png_tool(const std::string &args)
    {
        std::string cmd = "python3 '" + dir + "/png_tool.py' " + args;
        std::string text;
        FILE *p = popen(cmd.c_str(), "r");
        if (!p) return text;
        char buf[256];
        while (fgets(buf, sizeof buf, p)) text += buf;
        pclose(p);
        return text;
    }

    // Whether a child process may have mounts of its own here (as root, or
    // in a user namespace).
    static bool own_mounts_allowed()
    {
        std::string probe;
        return scratch_with_own_mounts([] { return std::string(); }, &probe) != 0;
    }

    // Makes config.ini in the folder disk, holding text, one the program
    // cannot write from its next start on: how is a ScratchDisk (a small
    // disk over the folder, in a mount namespace of the program's own), or
    // -1 for a file without write permission.
    void unwritable_config(const std::string &disk, const std::string &text, int how)
    {
        in_child = [disk, text, how] {
            if (how >= 0 &&
                (!scratch_own_mounts() || !scratch_small_disk(disk, {{"config.ini", text}}, (ScratchDisk)how)))
                _exit(125);
        };
        if (how < 0) scratch_write(disk + "/config.ini", text), chmod((disk + "/config.ini").c_str(), 0444);
    }

    inline static pid_t xvfb;
    inline static std::string display;
    std::string dir;
    std::string program = PORT, image = CART;   // what start runs (no image when empty)
    std::function<void()> in_child;             // run in the program's process before it starts
};

}   // namespace
