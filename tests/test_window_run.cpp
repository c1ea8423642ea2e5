// The game window as a player meets it: the port runs on an Xvfb display
// that the test starts itself, with SDL's dummy audio driver and software
// OpenGL. Its periodic captures have the window's output size and show the
// console picture cropped and scaled (decoded by Python's zlib and compared
// with the headless screenshot of the same frame); F12 held down saves one
// numbered screenshot per press (keys sent by xdotool); --uncapped needs a
// frame limit and prints its benchmark line; the pre-launch step creates a
// missing config.ini with the Zapper keys of keybinds.ini and leaves an
// unreadable one alone.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/scratch_files.h"

namespace {

const std::string PORT = std::string(NES_BIN_DIR) + "/nesostrel";
const std::string CART = std::string(NES_BIN_DIR) + "/../generated/fixture.nes";

// Decodes PNG files with zlib: "info F..." prints width, height and the
// number of distinct colours of each file; "scaled W H CROP SCALE" prints the number of window
// pixels that differ from the headless picture cropped and scaled.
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

struct PortRun {
    int code = -1;
    std::string out, err;
};

class WindowRun : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // A free display: no socket and no lock file yet, and Xvfb stays up.
        for (int n = 90 + getpid() % 100; n < 400 && xvfb <= 0; n++) {
            std::string sock = "/tmp/.X11-unix/X" + std::to_string(n), lock = "/tmp/.X" + std::to_string(n) + "-lock";
            if (access(sock.c_str(), F_OK) == 0 || access(lock.c_str(), F_OK) == 0) continue;
            display = ":" + std::to_string(n);
            pid_t pid = fork();
            if (pid == 0) {
                int null = open("/dev/null", O_WRONLY);
                dup2(null, 1);
                dup2(null, 2);
                execlp("Xvfb", "Xvfb", display.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                       (char *)nullptr);
                _exit(127);
            }
            for (int wait = 0; wait < 200; wait++) {
                int status;
                if (waitpid(pid, &status, WNOHANG) == pid) {
                    pid = -1;
                    break;
                }
                if (access(sock.c_str(), F_OK) == 0) break;
                usleep(50000);
            }
            if (pid > 0 && access(sock.c_str(), F_OK) == 0) xvfb = pid;
            else if (pid > 0) kill(pid, SIGTERM), waitpid(pid, nullptr, 0);
        }
    }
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
        ASSERT_EQ(access(PORT.c_str(), X_OK), 0) << PORT;
        ASSERT_EQ(access(CART.c_str(), R_OK), 0) << CART;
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
            std::vector<char *> argv = {const_cast<char *>(PORT.c_str()), const_cast<char *>(CART.c_str())};
            for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        return pid;
    }

    // Waits for the port (killed after two minutes); its code and output.
    PortRun finish(pid_t pid)
    {
        PortRun r;
        int status = 0;
        for (int t = 0; t < 1200 && pid > 0; t++) {
            if (waitpid(pid, &status, WNOHANG) == pid) {
                r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                break;
            }
            usleep(100000);
        }
        if (r.code == -1 && pid > 0 && kill(pid, SIGKILL) == 0) waitpid(pid, nullptr, 0);
        r.out = scratch_read(dir + "/stdout.txt");
        r.err = scratch_read(dir + "/stderr.txt");
        return r;
    }

    PortRun port(const std::vector<std::string> &args, const std::vector<std::string> &env = {})
    {
        return finish(start(args, env));
    }

    // Runs xdotool on the test's display; its exit status.
    int xdotool(const std::string &args)
    {
        std::string cmd = "DISPLAY=" + display + " xdotool " + args + " >/dev/null 2>&1";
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

    static pid_t xvfb;
    static std::string display;
    std::string dir;
};

pid_t WindowRun::xvfb;
std::string WindowRun::display;

TEST_F(WindowRun, CapturesHaveTheWindowSizeAndShowTheCroppedPicture)
{
    PortRun r = port({"--exit-after", "300", "--present-out", "shot.png", "--present-every", "100", "--no-save"});
    ASSERT_EQ(r.code, 0) << r.err;
    const char *names[3] = {"shot_00001.png", "shot_00101.png", "shot_00201.png"};
    std::string info = png_tool("info '" + dir + "/" + names[0] + "' '" + dir + "/" + names[1] + "' '" + dir + "/" +
                                names[2] + "'");
    const char *line = info.c_str();
    for (const char *name : names) {
        bool drawn = strcmp(name, "shot_00001.png") != 0;   // the first frame is still black
        int w = 0, h = 0, colours = 0, used = 0;
        ASSERT_EQ(sscanf(line, "%d %d %d\n%n", &w, &h, &colours, &used), 3) << name << ": " << info;
        line += used;
        EXPECT_EQ(w, 720) << name;   // 240 columns after the crop, times 3
        EXPECT_EQ(h, 720) << name;
        EXPECT_GE(colours, drawn ? 2 : 1) << name;
    }
    // The same frame headless: the window shows it with 8 columns cut on
    // each side and every pixel scaled 3 times.
    PortRun h = port({"--frames", "201", "--screenshot", "headless.png", "--no-save"});
    ASSERT_EQ(h.code, 0) << h.err;
    EXPECT_EQ(png_tool("scaled '" + dir + "/shot_00201.png' '" + dir + "/headless.png' 8 3"), "0\n");
}

TEST_F(WindowRun, ScreenshotKeyActsOncePerPressAndKeepsEarlierShots)
{
    scratch_write(dir + "/rur_shot_0000.png", "an earlier run's screenshot");
    pid_t pid = start({"--exit-after", "600", "--no-save"});
    // Wait for the window, give it the keyboard, press F12 twice (held
    // for many frames each time).
    ASSERT_EQ(xdotool("search --sync --onlyvisible --name . windowfocus --sync"), 0);
    for (int press = 0; press < 2; press++) {
        ASSERT_EQ(xdotool("keydown F12 sleep 0.5 keyup F12 sleep 0.5"), 0);
    }
    PortRun r = finish(pid);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("saved rur_shot_0001.png\nsaved rur_shot_0002.png\n"), std::string::npos) << r.out;
    EXPECT_EQ(access((dir + "/rur_shot_0003.png").c_str(), F_OK), -1);
    EXPECT_EQ(scratch_read(dir + "/rur_shot_0000.png"), "an earlier run's screenshot");
    std::string info = png_tool("info '" + dir + "/rur_shot_0002.png'");
    EXPECT_EQ(info.substr(0, 8), "256 240 ") << info;   // the console picture itself
}

TEST_F(WindowRun, UncappedNeedsAFrameLimitAndReportsItsBenchmark)
{
    // Without a display SDL could not start; the check comes first.
    for (const char *limit : {"", "0"}) {
        std::vector<std::string> args = {"--uncapped", "--no-save"};
        if (*limit) args.insert(args.end(), {"--exit-after", limit});
        PortRun r = port(args, {"DISPLAY="});
        EXPECT_EQ(r.code, 2) << limit;
        EXPECT_EQ(r.err, "--uncapped requires a positive --exit-after frame limit\n") << limit;
    }
    PortRun r = port({"--uncapped", "--exit-after", "600", "--no-save"});
    ASSERT_EQ(r.code, 0) << r.err;
    size_t at = r.out.find("window benchmark: ppu=");
    ASSERT_NE(at, std::string::npos) << r.out;
    std::string line = r.out.substr(at, r.out.find('\n', at) - at);
    EXPECT_NE(line.find(" frames=600 seconds="), std::string::npos) << line;
    EXPECT_NE(line.find(" audio_device=1 audio_enabled=1 produced_samples="), std::string::npos) << line;
    unsigned long long produced = 0, queued = 0;
    ASSERT_EQ(sscanf(line.c_str() + line.find("produced_samples="), "produced_samples=%llu queued_samples=%llu",
                     &produced, &queued), 2) << line;
    EXPECT_GT(produced, 600ull * 700);   // about 800 samples a frame at 48 kHz
}

TEST_F(WindowRun, PrelaunchCreatesAMissingConfigWithTheZapperKeysOfKeybinds)
{
    scratch_write(dir + "/keybinds.ini", "[zapper]\nmouse = 0\n[Display]\nWindowScale = 5\n");
    // --uncapped without a limit ends right after the pre-launch step.
    PortRun r = port({"--uncapped", "--no-save"});
    ASSERT_EQ(r.code, 2) << r.err;
    std::string config = scratch_read(dir + "/config.ini");
    EXPECT_NE(config.find("\n[Zapper]\nMouse = 0\nCrosshair = 1\n"), std::string::npos) << config;
    EXPECT_NE(config.find("\nWindowScale = 3\n"), std::string::npos) << config;   // only the Zapper keys
}

TEST_F(WindowRun, AnUnreadableConfigIsLeftAlone)
{
    ASSERT_EQ(symlink("config.ini", (dir + "/config.ini").c_str()), 0);
    PortRun r = port({"--exit-after", "3", "--no-save"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("cannot read the settings file " + dir + "/config.ini"), std::string::npos) << r.err;
    char target[64] = {};
    EXPECT_GT(readlink((dir + "/config.ini").c_str(), target, sizeof target - 1), 0);
    EXPECT_STREQ(target, "config.ini");
}

}  // namespace
