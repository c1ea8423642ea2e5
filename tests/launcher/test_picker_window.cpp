// The launcher of the real program while a desktop file dialog is open (a
// stand-in zenity on PATH that never answers): it keeps answering the
// window manager, whose ping (_NET_WM_PING) a small X client sends, and
// draws itself again when uncovered; the window manager's close
// (WM_DELETE_WINDOW) closes it as it closes without a dialog, its files
// written the same, and ends the dialog with it.
#include "tests/window_run.h"

namespace {

// An X client of the window manager's messages, through libX11 itself:
// "ping WINDOW SECONDS" prints "answered" when the window's program answers
// the ping within SECONDS, else "silent"; "uncover WINDOW" covers the
// screen with a window of its own and takes it away, and prints "drawn" once
// the window's corner shows anything but black again, else "black";
// "close WINDOW" asks the window to close; "grab WINDOW FILE" writes what
// the window shows to FILE (PNG) and prints its width and height.
const std::string X_CLIENT = std::string(X_CLIENT_START) + R"(class Event(ctypes.Union):
    _fields_ = [('type', ctypes.c_int), ('xclient', Message), ('pad', ctypes.c_long * 24)]
class Image(ctypes.Structure):
    _fields_ = [('width', ctypes.c_int), ('height', ctypes.c_int), ('xoffset', ctypes.c_int),
                ('format', ctypes.c_int), ('data', ctypes.c_void_p), ('byte_order', ctypes.c_int),
                ('bitmap_unit', ctypes.c_int), ('bitmap_bit_order', ctypes.c_int), ('bitmap_pad', ctypes.c_int),
                ('depth', ctypes.c_int), ('bytes_per_line', ctypes.c_int), ('bits_per_pixel', ctypes.c_int)]
x.XGetImage.restype = ctypes.POINTER(Image)
x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                        ctypes.c_ulong, ctypes.c_int]
CLIENT_MESSAGE, SUBSTRUCTURE_NOTIFY = 33, 1 << 19
root, window = x.XDefaultRootWindow(d), int(sys.argv[2])
protocols = x.XInternAtom(d, b'WM_PROTOCOLS', 0)
what = x.XInternAtom(d, b'_NET_WM_PING' if sys.argv[1] == 'ping' else b'WM_DELETE_WINDOW', 0)
x.XSelectInput(d, root, SUBSTRUCTURE_NOTIFY)
e = Event()
e.xclient.type, e.xclient.window, e.xclient.message_type, e.xclient.format = CLIENT_MESSAGE, window, protocols, 32
e.xclient.l[0], e.xclient.l[1], e.xclient.l[2] = what, 0, window
if sys.argv[1] in ('ping', 'close'):
    x.XSendEvent(d, window, 0, 0, ctypes.byref(e))
    x.XFlush(d)
if sys.argv[1] == 'uncover':
    x.XCreateSimpleWindow.restype = ctypes.c_ulong
    x.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                      ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
    x.XMapWindow.argtypes = x.XDestroyWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    # A black window over the whole screen, mapped and taken away: the
    # launcher's window is uncovered and must draw itself again.
    cover = x.XCreateSimpleWindow(d, root, 0, 0, 4096, 4096, 0, 0, 0)
    x.XMapWindow(d, cover)
    x.XSync(d, 0)
    x.XDestroyWindow(d, cover)
    x.XSync(d, 0)
    drawn = False
    for _ in range(200):   # a guard of 40 seconds, never a pace
        image = x.XGetImage(d, window, 0, 0, 64, 64, 0xffffffff, 2)
        if image:
            i = image.contents
            drawn = any(ctypes.string_at(i.data, i.bytes_per_line * i.height))
        if drawn:
            break
        select.select([], [], [], 0.2)
    print('drawn' if drawn else 'black')
elif sys.argv[1] == 'grab':
    class Attributes(ctypes.Structure):
        _fields_ = [('x', ctypes.c_int), ('y', ctypes.c_int), ('width', ctypes.c_int), ('height', ctypes.c_int),
                    ('pad', ctypes.c_long * 32)]
    x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_void_p]
    import struct, zlib
    a = Attributes()
    x.XGetWindowAttributes(d, window, ctypes.byref(a))
    i = x.XGetImage(d, window, 0, 0, a.width, a.height, 0xffffffff, 2).contents
    data = ctypes.string_at(i.data, i.bytes_per_line * i.height)
    rows = b''.join(b'\0' + b''.join(data[y * i.bytes_per_line + 4 * k:y * i.bytes_per_line + 4 * k + 3][::-1]
                                      for k in range(i.width)) for y in range(i.height))
    def chunk(t, c):
        return struct.pack('>I', len(c)) + t + c + struct.pack('>I', zlib.crc32(t + c))
    with open(sys.argv[3], 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', i.width, i.height, 8, 2, 0, 0, 0)) +
                chunk(b'IDAT', zlib.compress(rows)) + chunk(b'IEND', b''))
    print(i.width, i.height)
elif sys.argv[1] == 'ping':
    answered, fd = False, x.XConnectionNumber(d)
    while not answered:
        if not x.XPending(d) and not select.select([fd], [], [], float(sys.argv[3]))[0]:
            break
        while x.XPending(d) and not answered:
            x.XNextEvent(d, ctypes.byref(e))
            m = e.xclient
            answered = e.type == CLIENT_MESSAGE and m.message_type == protocols and m.l[0] == what and m.l[2] == window
    print('answered' if answered else 'silent')
)";

// Whether process pid has ended (gone, or a zombie not yet reaped).
bool process_gone(pid_t pid)
{
    std::string stat = scratch_read("/proc/" + std::to_string(pid) + "/stat");
    size_t paren = stat.rfind(')');
    return paren == std::string::npos || stat.compare(paren + 1, 3, " Z ") == 0;
}

// The first line X_CLIENT (written as DIR/x_client.py) says to args on
// display, without its newline; "" when it says nothing within 90 seconds.
std::string x_client_said(const std::string &display, const std::string &dir, const std::string &args)
{
    std::string cmd = "DISPLAY=" + display + " timeout 90 python3 '" + dir + "/x_client.py' " + args;
    FILE *p = popen(cmd.c_str(), "r");
    char said[64] = "";
    if (p && !fgets(said, sizeof said, p)) said[0] = 0;
    if (p) pclose(p);
    said[strcspn(said, "\n")] = 0;
    return said;
}

}   // namespace

TEST_F(WindowRun, TheLauncherAnswersTheWindowManagerWhileAFilePickerIsOpen)
{
    const std::string bin = dir + "/bin", dialog = dir + "/dialog.pid";
    mkdir(bin.c_str(), 0755);
    scratch_write(bin + "/zenity", "#!/bin/sh\necho $$ > '" + dialog + ".part'\n/bin/mv '" + dialog + ".part' '" +
                                       dialog + "'\nexec /bin/sleep 600\n");
    chmod((bin + "/zenity").c_str(), 0755);
    scratch_write(dir + "/x_client.py", X_CLIENT);
    auto x_client = [&](const std::string &args) { return x_client_said(display, dir, args); };
    // The files the launcher leaves in its folder (the test's own aside).
    auto written = [&] {
        std::string names;
        for (const std::string &name : scratch_names(dir))
            if (name != "bin" && name != "x_client.py" && name != "png_tool.py" && name != "dialog.pid" &&
                name != "stdout.txt" && name != "stderr.txt" && name != "xdotool_stderr.txt" && name != "ready.png")
                names += name + " (" + std::to_string(scratch_read(dir + "/" + name).size()) + ") ";
        return names;
    };
    const struct {
        const char *what;
        bool picker;
    } rows[] = {{"without a dialog", false}, {"with the file dialog open", true}};
    std::string control;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        for (const std::string &name : scratch_names(dir))
            if (name != "bin" && name != "x_client.py" && name != "png_tool.py") unlink((dir + "/" + name).c_str());
        // "Browse For ROM" clicked where the launcher draws it; the script
        // then waits, and the window manager's close ends the run.
        scratch_write(dir + "/launcher-window.ini", "logical_width=900\nlogical_height=700\n");
        std::string script =
            std::string("QVR_SCRIPT=wait:30;shot:ready.png;") + (row.picker ? "click:224,498;" : "") + "wait:999999";
        pid_t pid = start({}, {"NESOSTREL_NO_LAUNCHER=", "PATH=" + bin + ":/usr/bin:/bin", script});
        ASSERT_GT(pid, 0);
        std::string find =
            "DISPLAY=" + display +
            " timeout 120 xdotool search --sync --onlyvisible --name ' - Launcher' 2>/dev/null | head -1";
        FILE *p = popen(find.c_str(), "r");
        char id[32] = "";
        bool found = p && fgets(id, sizeof id, p);
        if (p) pclose(p);
        id[strcspn(id, "\n")] = 0;
        if (!found) kill(pid, SIGKILL);
        ASSERT_TRUE(found) << "no launcher window\n" << scratch_read(dir + "/stderr.txt");
        // The cue: the launcher's loop runs its script (a guard of three
        // minutes, never a pace).
        for (int t = 0; t < 1800 && !ended(pid) && access((dir + "/ready.png").c_str(), F_OK) != 0; t++) usleep(100000);
        pid_t picker = 0;
        if (row.picker) {
            // The cue: the dialog has started (a guard of three minutes, never a pace).
            for (int t = 0; t < 1800 && !ended(pid) && access(dialog.c_str(), F_OK) != 0; t++) usleep(100000);
            picker = (pid_t)atoi(scratch_read(dialog).c_str());
            if (picker <= 0) kill(pid, SIGKILL);
            ASSERT_GT(picker, 0) << "the dialog never started\n" << scratch_read(dir + "/stderr.txt");
        }
        // A window manager calls a window not responding after a few
        // seconds; the ping is judged by its cause instead, the answer
        // coming while the dialog is open, held to a guard of 30 s that
        // only a launcher that does not answer until the dialog ends (it
        // never does) passes.
        EXPECT_EQ(x_client("ping " + std::string(id) + " 30"), "answered");
        EXPECT_EQ(x_client("uncover " + std::string(id)), "drawn");
        x_client("close " + std::string(id));
        PortRun r = finish(pid);
        EXPECT_EQ(r.code, 0) << "the launcher closes as its close button closes it\n" << r.err;
        if (picker > 0) {
            bool gone = false;
            for (int t = 0; t < 600 && !(gone = process_gone(picker)); t++) usleep(100000);
            EXPECT_TRUE(gone) << "the dialog is left running";
            if (!gone) kill(picker, SIGKILL);
        }
        std::string files = written();
        EXPECT_NE(files.find("launcher-window.ini"), std::string::npos) << files;
        if (!row.picker) control = files;
        else EXPECT_EQ(files, control) << "the files of a close without a dialog";
    }
}

namespace {

// The launcher with the ROM picker open: a stand-in zenity on PATH, the
// launcher's window at 900x700, "Browse For ROM" clicked by its script.
class PickerWindow : public WindowRun {
protected:
    struct Open {
        pid_t pid = 0;        // the program
        std::string window;   // its window's id
        pid_t dialog = 0;     // the stand-in, once it wrote its pid down
    };

    // Starts the launcher; the stand-in runs `before`, writes its pid to
    // dialog.pid and runs `after`. Fails the test (the program killed)
    // when the window or the dialog never shows.
    Open open_picker(const std::string &before, const std::string &after)
    {
        Open o;
        const std::string bin = dir + "/bin", pid_file = dir + "/dialog.pid";
        mkdir(bin.c_str(), 0755);
        scratch_write(bin + "/zenity", "#!/bin/sh\n" + before + "echo $$ > '" + pid_file + ".part'\n/bin/mv '" +
                                           pid_file + ".part' '" + pid_file + "'\n" + after);
        chmod((bin + "/zenity").c_str(), 0755);
        scratch_write(dir + "/x_client.py", X_CLIENT);
        scratch_write(dir + "/launcher-window.ini", "logical_width=900\nlogical_height=700\n");
        o.pid = start({}, {"NESOSTREL_NO_LAUNCHER=", "PATH=" + bin + ":/usr/bin:/bin",
                           "QVR_SCRIPT=wait:30;shot:ready.png;click:224,498;wait:999999"});
        EXPECT_GT(o.pid, 0);
        std::string find =
            "DISPLAY=" + display +
            " timeout 120 xdotool search --sync --onlyvisible --name ' - Launcher' 2>/dev/null | head -1";
        FILE *p = popen(find.c_str(), "r");
        char id[32] = "";
        if (p && !fgets(id, sizeof id, p)) id[0] = 0;
        if (p) pclose(p);
        id[strcspn(id, "\n")] = 0;
        o.window = id;
        // The cue: the dialog has written its pid (a guard of three
        // minutes, never a pace).
        for (int t = 0; t < 1800 && !o.window.empty() && !ended(o.pid) && access(pid_file.c_str(), F_OK) != 0; t++)
            usleep(100000);
        o.dialog = (pid_t)atoi(scratch_read(pid_file).c_str());
        if (o.window.empty() || o.dialog <= 0) {
            kill(o.pid, SIGKILL);
            ADD_FAILURE() << "no launcher window or no dialog\n" << scratch_read(dir + "/stderr.txt");
            o.pid = 0;
        }
        return o;
    }

    std::string x_client(const std::string &args) { return x_client_said(display, dir, args); }
};

// The state letter of process pid ('T' stopped), 0 when it is gone.
char process_state(pid_t pid)
{
    std::string stat = scratch_read("/proc/" + std::to_string(pid) + "/stat");
    size_t paren = stat.rfind(')');
    return paren == std::string::npos || paren + 2 >= stat.size() ? 0 : stat[paren + 2];
}

}   // namespace

// A dialog that does not end when asked (it ignores SIGTERM, it is
// stopped, or it closed its output and lingers) holds nothing up: the
// launcher keeps answering the window manager while it is open, and one
// window-manager close or one SIGTERM closes the launcher as its close
// button does, its files written, the dialog killed after a short grace.
// Judged by the launcher's end and files; the guard of a minute only ends
// a launcher that hangs behind the dialog.
TEST_F(PickerWindow, ADialogThatDoesNotEndHoldsNothingUp)
{
    const struct {
        const char *what;
        const char *before, *after;   // the stand-in's lines around its pid's
        char state;                   // the dialog's state to wait for, 0: any
    } dialogs[] = {
        {"ignores SIGTERM", "trap '' TERM\n", "exec /bin/sleep 600\n", 0},
        {"stopped", "", "kill -STOP $$\nexec /bin/sleep 600\n", 'T'},
        {"closed its output and lingers", "exec >&-\n", "exec /bin/sleep 600\n", 0},
    };
    for (const auto &d : dialogs) {
        for (bool by_signal : {false, true}) {
            SCOPED_TRACE(std::string("a dialog that ") + d.what + (by_signal ? ", one SIGTERM" : ", closed"));
            for (const std::string &name : scratch_names(dir))
                if (name != "png_tool.py") unlink((dir + "/" + name).c_str());
            Open o = open_picker(d.before, d.after);
            if (!o.pid) return;
            for (int t = 0; t < 1800 && d.state && process_state(o.dialog) != d.state; t++) usleep(100000);
            EXPECT_EQ(x_client("ping " + o.window + " 30"), "answered");
            if (by_signal) kill(o.pid, SIGTERM);
            else x_client("close " + o.window);
            int status = 0;
            bool over = wait_exit(o.pid, 60, &status);
            EXPECT_TRUE(over) << "the launcher hangs behind the dialog";
            if (!over) kill(o.pid, SIGKILL), waitpid(o.pid, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
            std::string err = scratch_read(dir + "/stderr.txt");
            if (by_signal) { EXPECT_NE(err.find("stopped by SIGTERM\n"), std::string::npos) << err; }
            EXPECT_EQ(access((dir + "/launcher-window.ini").c_str(), F_OK), 0) << err;
            EXPECT_EQ(access((dir + "/rom.cfg").c_str(), F_OK), 0) << err;
            bool gone = false;
            for (int t = 0; t < 600 && !(gone = process_gone(o.dialog)); t++) usleep(100000);
            EXPECT_TRUE(gone) << "the dialog is left running";
            if (!gone) kill(o.dialog, SIGKILL), kill(o.dialog, SIGCONT);
        }
    }
}

// A resize made while the ROM picker is open is kept: the picture drawn
// again fits the whole launcher into the new size, and the window
// manager's close writes the new size to launcher-window.ini.
TEST_F(PickerWindow, AResizeWhileAPickerIsOpenIsKept)
{
    const struct {
        int width, height;
    } sizes[] = {{800, 600}, {1000, 740}};
    for (const auto &size : sizes) {
        std::string wh = std::to_string(size.width) + " " + std::to_string(size.height);
        SCOPED_TRACE("resized to " + wh);
        for (const std::string &name : scratch_names(dir))
            if (name != "png_tool.py") unlink((dir + "/" + name).c_str());
        Open o = open_picker("", "exec /bin/sleep 600\n");
        if (!o.pid) return;
        // Moved to the screen's corner first: the whole window is on the
        // screen to be read back.
        std::string why;
        EXPECT_EQ(xdotool("windowmove " + o.window + " 0 0", &why), 0) << why;
        EXPECT_EQ(xdotool("windowsize " + o.window + " " + wh, &why), 0) << why;
        // Answered after the resize, which came first: the launcher has taken it.
        EXPECT_EQ(x_client("ping " + o.window + " 30"), "answered");
        EXPECT_EQ(x_client("uncover " + o.window), "drawn");
        EXPECT_EQ(x_client("grab " + o.window + " '" + dir + "/redrawn.png'"), wh);
        // The launcher's picture before the click (ready.png, 900x700) fitted
        // into the window: its text and buttons where they belong, header
        // and PLAY included (the text smoothed by the scaling, the Browse
        // button lit by the click: a few differ).
        int bad = -1, bright = 0;
        sscanf(png_tool("fitted '" + dir + "/redrawn.png' '" + dir + "/ready.png'").c_str(), "%d %d", &bad, &bright);
        EXPECT_GT(bright, 10000);
        EXPECT_TRUE(bad >= 0 && bad * 4 < bright) << bad << " of " << bright << " bright pixels differ";
        x_client("close " + o.window);
        PortRun r = finish(o.pid);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(scratch_read(dir + "/launcher-window.ini"),
                  "# Launcher dimensions in logical UI units.\nlogical_width=" + std::to_string(size.width) +
                      "\nlogical_height=" + std::to_string(size.height) + "\n");
        bool gone = false;
        for (int t = 0; t < 600 && !(gone = process_gone(o.dialog)); t++) usleep(100000);
        EXPECT_TRUE(gone) << "the dialog is left running";
        if (!gone) kill(o.dialog, SIGKILL);
    }
}
