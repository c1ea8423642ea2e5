// The window's control server as its clients meet it: the real window
// program on an Xvfb display, driven over 127.0.0.1 by a socket client in
// the test, with Python's json module judging every reply, Python's
// http.client playing a web page that posts to the port, Python's zlib
// decoding the screenshots and ss listing the listener. In process: the
// server's text helpers (HTTP lines, quoting, member reading) and the
// quick-state file names, saves, loads and toasts.
#include "base/hash.h"
#include "frontend/quick_state.h"
#include "frontend/tcp_server.h"
#include "frontend/window_services.h"
#include "host/output_rule.h"
#include "machine/ring.h"
#include "machine/rur.h"
#include "machine/run.h"
#include "tests/control_client.h"
#include "tests/window_run.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <filesystem>
#include <thread>

namespace {

// ------------------------------------------------------------ text helpers

TEST(ControlText, HttpLinesAreRecognised)
{
    const struct {
        const char *line;
        int http;
    } cases[] = {
        {"POST / HTTP/1.1", 1},
        {"GET /x?cmd=quit HTTP/1.0", 1},
        {"Host: 127.0.0.1:4370", 1},
        {"origin: http://example.invalid", 1},
        {"HOST:x", 1},
        {"ping", 0},
        {"{\"cmd\":\"ping\",\"id\":1}", 0},
        {"HTTP/1.1", 0},
        {"{\"cmd\":\"key\",\"name\":\"HTTP/1.1\"}", 0},
        {"Hostname: x", 0},
        {"", 0},
        // By the start of the request line alone, as a line cut short keeps it.
        {"POST /aaaaaaaaaaaaaaaaaaaa", 1},
        {"GET /", 1},
        {"OPTIONS * HTTP/1.1", 1},
        {"DELETE http://x/ HTTP", 1},
        {"GET", 0},
        {"GET ", 0},
        {"Get /", 0},
        {"GO /", 0},
        {"ping /", 0},
    };
    for (const auto &c : cases) EXPECT_EQ(rur_tcp_http_line(c.line), c.http) << c.line;
}

TEST(ControlText, QuotingEscapesAndStopsInsideTheBuffer)
{
    const struct {
        const char *text;
        size_t size;
        const char *want;
    } cases[] = {
        {"plain", 64, "\"plain\""},
        {"a\"b\\c\nd\te", 64, "\"a\\\"b\\\\c\\nd\\u0009e\""},
        {"", 64, "\"\""},
        {nullptr, 64, "\"\""},
        {"abc", 8, "\"\""},
        {"abc", 2, ""},
        {"abcdefghij", 12, "\"abcd\""},   // eight bytes stay free for an escape
    };
    for (const auto &c : cases) {
        char buffer[64];
        memset(buffer, '#', sizeof buffer);
        rur_tcp_quote(c.text, buffer, c.size);
        EXPECT_STREQ(buffer, c.want) << (c.text ? c.text : "(null)") << " in " << c.size;
    }
}

TEST(ControlText, MembersAreFoundByNameWithTheirTypes)
{
    const char *line = "{\"cmd\":\"id\", \"path\" : \"a\\\"b\\nc\", \"id\":\"0x1F\",\"n\":-12,\"t\":true,\"f\":0}";
    char text[32];
    long v = 99;
    uint8_t flag = 7;
    ASSERT_EQ(rur_tcp_str(line, "cmd", text, sizeof text), 1);
    EXPECT_STREQ(text, "id");
    ASSERT_EQ(rur_tcp_str(line, "path", text, sizeof text), 1);
    EXPECT_STREQ(text, "a\"b\nc");
    ASSERT_EQ(rur_tcp_long(line, "id", &v), 1);   // its first occurrence is a value
    EXPECT_EQ(v, 31);
    ASSERT_EQ(rur_tcp_long(line, "n", &v), 1);
    EXPECT_EQ(v, -12);
    ASSERT_EQ(rur_tcp_bool(line, "t", &flag), 1);
    EXPECT_EQ(flag, 1);
    ASSERT_EQ(rur_tcp_bool(line, "f", &flag), 1);
    EXPECT_EQ(flag, 0);
    v = 5;
    EXPECT_EQ(rur_tcp_long(line, "path", &v), 0);   // not a number
    EXPECT_EQ(rur_tcp_long(line, "missing", &v), 0);
    EXPECT_EQ(v, 5);
    EXPECT_EQ(rur_tcp_str(line, "n", text, sizeof text), 0);
    ASSERT_EQ(rur_tcp_str(line, "path", text, 3), 1);   // cut to size - 1
    EXPECT_STREQ(text, "a\"");
}

// The strict readers: a member of the wrong form is told apart from a
// missing one, so that no command takes it as its default.
TEST(ControlText, StrictMembersRefuseWhatIsNotTheirKind)
{
    const struct {
        const char *line;
        int result;
        long value;
    } numbers[] = {
        {"{\"n\":12}", 1, 12},
        {"{\"n\" : -3 , \"m\":1}", 1, -3},
        {"{\"n\":\"0x10\"}", 1, 16},
        {"{\"n\":[4]}", -1, 99},
        {"{\"m\":1}", 0, 99},
        {"{\"n\":\"abc\"}", -1, 99},
        {"{\"n\":12abc}", -1, 99},
        {"{\"n\":1.5}", -1, 99},
        {"{\"n\":\"12\"x}", -1, 99},
        {"{\"n\":true}", -1, 99},
        {"{\"n\":9223372036854775807}", -1, 99},
        {"{\"n\":99999999999999999999}", -1, 99},
        {"{\"n\":101}", -1, 99},
        {"{\"n\":-101}", -1, 99},
        {"{\"n\":100}", 1, 100},
        {"{\"n\":\"\"}", -1, 99},
    };
    for (const auto &c : numbers) {
        long v = 99;
        EXPECT_EQ(rur_tcp_number(c.line, "n", -100, 100, &v), c.result) << c.line;
        EXPECT_EQ(v, c.value) << c.line;
    }
    const struct {
        const char *line;
        int result;
        uint8_t flag;
    } switches[] = {
        {"{\"b\":true}", 1, 1},   {"{\"b\":false}", 1, 0},     {"{\"b\":1}", 1, 1},
        {"{\"b\": 0 }", 1, 0},    {"{\"b\":\"yes\"}", -1, 7},  {"{\"b\":10}", -1, 7},
        {"{\"b\":truex}", -1, 7}, {"{\"b\":\"true\"}", -1, 7}, {"{\"c\":true}", 0, 7},
    };
    for (const auto &c : switches) {
        uint8_t flag = 7;
        EXPECT_EQ(rur_tcp_switch(c.line, "b", &flag), c.result) << c.line;
        EXPECT_EQ(flag, c.flag) << c.line;
        EXPECT_EQ(rur_tcp_bool(c.line, "b", &flag), c.result == 1 ? 1 : 0) << c.line;   // wrong form: missing
    }
    const struct {
        const char *line;
        int result;
        const char *text;
    } texts[] = {
        {"{\"t\":\"abc\"}", 1, "abc"},         {"{\"t\":\"a\\\"b\"}", 1, "a\"b"},     {"{\"t\":\"\"}", 1, ""},
        {"{\"t\":\"abcdefg\"}", 1, "abcdefg"}, {"{\"t\":\"abcdefgh\"}", -1, nullptr}, {"{\"t\":5}", -1, nullptr},
        {"{\"t\":\"open", -1, nullptr},        {"{\"u\":\"x\"}", 0, nullptr},
    };
    for (const auto &c : texts) {
        char buffer[8] = "#";
        EXPECT_EQ(rur_tcp_text(c.line, "t", buffer, sizeof buffer), c.result) << c.line;
        if (c.text) { EXPECT_STREQ(buffer, c.text) << c.line; }
        EXPECT_LT(strlen(buffer), sizeof buffer) << c.line;
    }
}

// ------------------------------------------------------------ quick state

// The quick state sees a window of the fixture's: its frame counter, image
// and the toasts it shows.
class QuickState : public testing::Test {
protected:
    static inline int64_t frame;
    static inline char image[1024];
    static inline uint8_t fds;
    static inline std::string toast_title, toast_body;
    static void show(const char *title, const char *body)
    {
        toast_title = title;
        toast_body = body;
    }
    // The window as it stands now, given to the quick state.
    static void give_window()
    {
        RurLoopHost host = {};
        host.image_path = image;
        host.is_fds = fds;
        host.frame = &frame;
        host.toast = show;
        host.clear_audio = [] {};
        rur_quick_state_init(&host);
    }
    void SetUp() override
    {
        dir = scratch_path("quick_", testing::UnitTest::GetInstance()->current_test_info()->name());
        mkdir(dir.c_str(), 0755);
        setenv("NESOSTREL_STATE_DIR", (dir + "/states").c_str(), 1);
        unsetenv("NESOSTREL_SAVE_NAME");
        // NROM: a loop that counts frames in $00 from its NMI.
        std::vector<uint8_t> v(16 + 32768 + 8192, 0);
        memcpy(v.data(), "NES\x1A\x02\x01", 6);
        const uint8_t code[] = {0xA9, 0x80, 0x8D, 0x00, 0x20, 0x4C, 0x05, 0x80,   // $8000: NMI on, loop
                                0xE6, 0x00, 0x40};                                // $8008: INC $00, RTI
        memcpy(&v[16], code, sizeof code);
        const uint8_t vectors[6] = {0x08, 0x80, 0x00, 0x80, 0x08, 0x80};
        memcpy(&v[16 + 0x7FFA], vectors, 6);
        ASSERT_EQ(rur_load_ines(v.data(), v.size()), 1);
        rur_power_on(0);
        rur_run_power_on();
        fds = 0;
        snprintf(image, sizeof image, "games/Velmorra.nes");
        give_window();
        // The window's places are known once it runs.
        host_output_places_known(1);
    }
    void TearDown() override
    {
        host_output_places_known(0);
        unsetenv("NESOSTREL_STATE_DIR");
        std::string cmd = "rm -rf '" + dir + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
    }
    std::string dir;
};

TEST_F(QuickState, PathsFollowTheImageNameAndKind)
{
    const struct {
        const char *image;
        int fds;
        const char *save_name;
        const char *file;
    } cases[] = {
        {"games/Velmorra.nes", 0, nullptr, "Velmorra.cycstate"},
        {"disks/x.fds", 1, nullptr, "x.state"},
        {".hidden", 0, nullptr, ".hidden.cycstate"},
        {"a.b.c.nes", 0, nullptr, "a.b.c.cycstate"},
        {"C:\\roms\\win.nes", 0, nullptr, "win.cycstate"},
        {"", 0, nullptr, "game.cycstate"},
        {"games/Velmorra.nes", 0, "slot", "slot.cycstate"},
        {"games/Velmorra.nes", 0, "", "Velmorra.cycstate"},
    };
    for (const auto &c : cases) {
        snprintf(image, sizeof image, "%s", c.image);
        fds = (uint8_t)c.fds;
        give_window();
        if (c.save_name) setenv("NESOSTREL_SAVE_NAME", c.save_name, 1);
        else unsetenv("NESOSTREL_SAVE_NAME");
        char path[RUR_STATE_PATH];
        state_slot(path);
        EXPECT_EQ(std::string(path), dir + "/states/" + c.file) << c.image;
    }
    struct stat st;
    EXPECT_EQ(stat((dir + "/states").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    unsetenv("NESOSTREL_SAVE_NAME");
}

// A state folder or a game name too long for the state's path is refused
// with the limit named and nothing written; one that fits is never cut
// into another folder (the folders here are long through "./" over and
// over, so that they name the real ones).
TEST_F(QuickState, LongFoldersAndNamesAreRefusedNeverCut)
{
    auto dots = [](size_t n) {
        std::string d;
        while (d.size() < n) d += "./";
        return d;
    };
    mkdir((dir + "/data").c_str(), 0755);
    const char *data_before = getenv("NESOSTREL_DATA_DIR");
    std::string keep_data = data_before ? data_before : "";
    const struct {
        std::string state_dir, data_dir, save_name;
        std::string file;   // where the state lands, "" when refused
        const char *why;    // the limit passed, when refused
    } cases[] = {
        {dir + "/" + dots(700) + "states", "", "", dir + "/states/Velmorra.cycstate", ""},
        {"", dir + "/" + dots(900) + "data", "", dir + "/data/saves/Velmorra.cycstate", ""},
        {dir + "/" + dots(1200) + "states", "", "", "",
         "its path would be longer than the 1199 bytes a state path may be"},
        {dir + "/states", "", std::string(600, 'n'), "",
         "its name (NESOSTREL_SAVE_NAME) is longer than the 511 bytes a game's name may be"},
        {dir + "/" + dots(1183 - dir.size()) + "states", "", "", "",
         "its path would be longer than the 1199 bytes a state path may be"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file.empty() ? "refused" : c.file);
        if (c.state_dir.empty()) unsetenv("NESOSTREL_STATE_DIR");
        else setenv("NESOSTREL_STATE_DIR", c.state_dir.c_str(), 1);
        if (!c.data_dir.empty()) setenv("NESOSTREL_DATA_DIR", c.data_dir.c_str(), 1);
        if (!c.save_name.empty()) setenv("NESOSTREL_SAVE_NAME", c.save_name.c_str(), 1);
        testing::internal::CaptureStdout();
        int saved = save_state_slot();
        testing::internal::GetCapturedStdout();
        if (c.file.empty()) {
            EXPECT_EQ(saved, 0);
            EXPECT_EQ(toast_title, "STATE NOT SAVED");
            EXPECT_EQ(toast_body, c.why);
        } else {
            EXPECT_EQ(saved, 1) << toast_body;
            EXPECT_EQ(access(c.file.c_str(), R_OK), 0);
        }
        std::string found = "find '" + dir + "' -name '*state' -type f";
        std::string expected = c.file.empty() ? "" : "'" + c.file + "'";
        EXPECT_EQ(system(("test \"$(" + found + ")\" = " + (expected.empty() ? "''" : expected)).c_str()), 0)
            << "a state was written elsewhere";
        unlink(c.file.c_str());
        unsetenv("NESOSTREL_SAVE_NAME");
        if (data_before) setenv("NESOSTREL_DATA_DIR", keep_data.c_str(), 1);
        else unsetenv("NESOSTREL_DATA_DIR");
    }
}

// The quick state is the window's own state: one that is a link into a
// protected place (the settings file in use, the image) is refused with
// the rule's line in the "STATE NOT SAVED" toast, and the file it leads to
// is kept; a quick state that is a file of its own is saved. Its folder is
// asked before it is made: one a link leads into the mod catalogue is
// refused and never made.
TEST_F(QuickState, ALinkIntoAProtectedPlaceIsRefused)
{
    static std::string config, game;
    config = dir + "/config.ini", game = dir + "/game.nes";
    scratch_write(config, "[Display]\nWindowScale = 2\n");
    scratch_write(game, "NES\x1A not changed");
    host_output_place(HOST_OUTPUT_SETTINGS_FILE,
                      [](char *b, size_t n) -> int { return snprintf(b, n, "%s", config.c_str()) < (int)n; });
    host_output_place(HOST_OUTPUT_IMAGE,
                      [](char *b, size_t n) -> int { return snprintf(b, n, "%s", game.c_str()) < (int)n; });
    const std::string quick = dir + "/states/Velmorra.cycstate";
    mkdir((dir + "/states").c_str(), 0755);
    const struct {
        std::string target, said;   // where the link leads ("" for none); the toast's body
    } cases[] = {
        {config,
         "the quick state: " + quick + " is the same file as the settings file; an output never replaces an input"},
        {game, "the quick state: " + quick + " is the same file as the image; an output never replaces an input"},
        {"", ""},
    };
    for (const auto &c : cases) {
        unlink(quick.c_str());
        ASSERT_TRUE(c.target.empty() || symlink(c.target.c_str(), quick.c_str()) == 0);
        testing::internal::CaptureStdout();
        int saved = save_state_slot();
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(saved, c.target.empty()) << c.target;
        EXPECT_EQ(toast_title, c.target.empty() ? "STATE SAVED" : "STATE NOT SAVED") << c.target;
        EXPECT_EQ(toast_body, c.said);
    }
    EXPECT_EQ(scratch_read(config), "[Display]\nWindowScale = 2\n");
    EXPECT_EQ(scratch_read(game), "NES\x1A not changed");

    // A state folder not made yet, which a link leads into the mod
    // catalogue: asked before it is made, refused, and never made.
    static std::string mods;
    mods = dir + "/mods";
    mkdir(mods.c_str(), 0755);
    ASSERT_EQ(symlink("mods", (dir + "/into").c_str()), 0);
    host_output_place(HOST_OUTPUT_MOD_CATALOGUE,
                      [](char *b, size_t n) -> int { return snprintf(b, n, "%s", mods.c_str()) < (int)n; });
    setenv("NESOSTREL_STATE_DIR", (dir + "/into/states").c_str(), 1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(save_state_slot(), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(toast_title, "STATE NOT SAVED");
    EXPECT_EQ(toast_body, "the quick state: " + dir +
                              "/into/states lies in the mod catalogue; commands never write the program's own files");
    EXPECT_EQ(access((mods + "/states").c_str(), F_OK), -1) << "a folder was made in the catalogue";
    host_output_place(HOST_OUTPUT_MOD_CATALOGUE, nullptr);
    host_output_place(HOST_OUTPUT_SETTINGS_FILE, nullptr);
    host_output_place(HOST_OUTPUT_IMAGE, nullptr);
}

TEST_F(QuickState, SaveAndLoadRestoreTheFrameWithToasts)
{
    for (int i = 0; i < 5; i++) rur_run_frame();
    frame = rur_ring_frame;
    int64_t saved_frame = frame;
    uint8_t saved_count = rur_cpu_ram()[0];
    testing::internal::CaptureStdout();
    ASSERT_EQ(save_state_slot(), 1);
    EXPECT_EQ(toast_title, "STATE SAVED");
    EXPECT_EQ(toast_body, "");
    EXPECT_EQ(access((dir + "/states/Velmorra.cycstate").c_str(), R_OK), 0);
    for (int i = 0; i < 7; i++) rur_run_frame();
    frame = rur_ring_frame;
    ASSERT_NE(rur_cpu_ram()[0], saved_count);
    ASSERT_EQ(load_state_slot(), 1);
    EXPECT_EQ(toast_title, "STATE LOADED");
    EXPECT_EQ(frame, saved_frame);
    EXPECT_EQ(rur_cpu_ram()[0], saved_count);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "[rur state] f=" + std::to_string(saved_frame) +
                       " STATE SAVED\n[rur state] f=" + std::to_string(saved_frame) + " STATE LOADED\n");

    // Failures carry the save-state service's message and change nothing.
    snprintf(image, sizeof image, "other.nes");
    testing::internal::CaptureStdout();
    EXPECT_EQ(load_state_slot(), 0);
    EXPECT_EQ(toast_title, "STATE NOT LOADED");
    EXPECT_EQ(toast_body, "no save state there");
    EXPECT_EQ(frame, saved_frame);
    scratch_write(dir + "/file", "not a folder");
    setenv("NESOSTREL_STATE_DIR", (dir + "/file/states").c_str(), 1);
    EXPECT_EQ(save_state_slot(), 0);
    EXPECT_EQ(toast_title, "STATE NOT SAVED");
    EXPECT_NE(toast_body, "");
    out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("[rur state] f=" + std::to_string(saved_frame) + " STATE NOT LOADED: no save state there\n", 0),
              0u)
        << out;
}

// ------------------------------------------------------------ the real window

// A line client: connects with retries, sends, reads reply lines.
std::string command_output(const std::string &cmd)
{
    std::string text;
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) return text;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
    pclose(p);
    return text;
}

// Each input line is a Python expression, a tab and a reply: prints the
// expression's value over the reply parsed by json.loads (as d), one line
// each; "INVALID" when the reply is not one whole JSON object.
const char JSON_TOOL[] = R"(import json, sys
for line in sys.stdin.read().split('\n')[:-1]:
    expr, text = line.split('\t', 1)
    try:
        d = json.loads(text)
        assert isinstance(d, dict)
        print(str(eval(expr)).replace('\n', ' '))
    except Exception:
        print('INVALID')
)";

// Posts an HTTP request whose body holds two commands that write files.
const char HTTP_TOOL[] = R"(import http.client, sys
port, body = int(sys.argv[1]), sys.argv[2]
c = http.client.HTTPConnection('127.0.0.1', port, timeout=20)
try:
    c.request('POST', '/', body=body, headers={'Content-Type': 'text/plain', 'Origin': 'http://example.invalid'})
    print('status', c.getresponse().status)
except Exception as e:
    print('closed', type(e).__name__)
)";

// Width and height of a PNG decoded with zlib (every row checked).
const char PNG_SIZE_TOOL[] = R"(import struct, sys, zlib
d = open(sys.argv[1], 'rb').read()
assert d[:8] == b'\x89PNG\r\n\x1a\n'
i, idat = 8, b''
while i < len(d):
    n, t = struct.unpack('>I4s', d[i:i + 8])
    c = d[i + 8:i + 8 + n]
    assert zlib.crc32(t + c) == struct.unpack('>I', d[i + 8 + n:i + 12 + n])[0]
    if t == b'IHDR':
        w, h, depth, ctype = struct.unpack('>IIBB', c[:10])
    elif t == b'IDAT':
        idat += c
    i += 12 + n
raw = zlib.decompress(idat)
assert len(raw) == h * (1 + w * (4 if ctype == 6 else 3))
print(w, h, end='')
)";

const char BUSY_WAIT[] =
    "{\"id\":0,\"ok\":false,\"err\":\"busy: another client is connected; this connection waits its turn\"}";
const char BUSY_FULL[] =
    "{\"id\":0,\"ok\":false,\"err\":\"busy: another client is connected and others wait; try again later\"}";

class ControlServer : public WindowRun {
protected:
    void SetUp() override
    {
        WindowRun::SetUp();
        scratch_write(dir + "/json_tool.py", JSON_TOOL);
        scratch_write(dir + "/http_tool.py", HTTP_TOOL);
        scratch_write(dir + "/png_size.py", PNG_SIZE_TOOL);
        port_number = free_port();
        ASSERT_GT(port_number, 0);
    }
    void TearDown() override
    {
        if (!checks.empty()) json_verify();
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        WindowRun::TearDown();
    }
    // Starts the program with the server on port_number and connects.
    void launch(ControlClient &c, std::vector<std::string> args, const std::vector<std::string> &env = {})
    {
        args.insert(args.begin(), {"--tcp", std::to_string(port_number)});
        pid = start(args, env);
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(c.open(port_number)) << scratch_read(dir + "/stderr.txt");
    }
    // Quits through the server; the exit code and output.
    PortRun quit(ControlClient &c)
    {
        EXPECT_EQ(c.ask("{\"cmd\":\"quit\",\"id\":77}"), "{\"id\":77,\"ok\":true}");
        PortRun r = finish(pid);
        pid = -1;
        return r;
    }
    // Expects the value of expr over the reply (judged by Python's json
    // module, all of a test's checks in one run at its end).
    void json(const std::string &reply, const std::string &expr, const std::string &want)
    {
        checks.push_back({expr + "\t" + reply, want});
    }
    void json_verify()
    {
        std::string input;
        for (const auto &c : checks) input += c.first + "\n";
        scratch_write(dir + "/replies.txt", input);
        std::string out = command_output("python3 '" + dir + "/json_tool.py' < '" + dir + "/replies.txt'");
        size_t at = 0;
        for (const auto &c : checks) {
            size_t nl = out.find('\n', at);
            std::string got = nl == std::string::npos ? "" : out.substr(at, nl - at);
            at = nl == std::string::npos ? out.size() : nl + 1;
            EXPECT_EQ(got, c.second) << c.first;
        }
        checks.clear();
    }
    std::vector<std::pair<std::string, std::string>> checks;
    // The member after name in a reply, as text up to the next comma or brace.
    static std::string member(const std::string &reply, const std::string &name)
    {
        size_t at = reply.find("\"" + name + "\":");
        if (at == std::string::npos) return "";
        at += name.size() + 3;
        std::string v = reply.substr(at, reply.find_first_of(",}", at) - at);
        return v.size() >= 2 && v[0] == '"' ? v.substr(1, v.size() - 2) : v;
    }
    long frame(ControlClient &c) { return atol(member(c.ask("ping"), "frame").c_str()); }
    // Pings until the window frame reaches target (at most two minutes).
    long wait_frame(ControlClient &c, long target)
    {
        long f = -1;
        for (int t = 0; t < 1200 && f < target; t++) {
            f = frame(c);
            if (f < target) usleep(100000);
        }
        return f;
    }
    std::string ram(ControlClient &c, int addr)
    {
        return member(c.ask("{\"cmd\":\"read_ram\",\"addr\":" + std::to_string(addr) + "}"), "hex");
    }
    // Whether seen() holds before the window frame reaches limit (at most ten
    // seconds): a press through the virtual controller reaches the game a
    // few frames late while a loaded machine hands SDL's device over.
    template <class Seen>
    bool seen_before(ControlClient &c, long limit, Seen seen)
    {
        for (int t = 0; t < 500 && !seen() && frame(c) < limit; t++) usleep(20000);
        return seen();
    }
    // SDL drops controller presses while none of the program's windows has
    // the keyboard focus, which a display without a window manager gives
    // and takes as the pointer and other clients please; a player's window
    // has it. Runs that press the virtual controller take SDL's own switch
    // for presses without focus, so that they test the road from the pad to
    // the game, not the display's focus.
    const std::vector<std::string> pad_env = {"SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS=1"};
    int port_number = 0;
    pid_t pid = -1;
};

// With an HD pack (the fixture's own, scale 2) the state report and the
// picture screenshot take the pack's 512 x 480 picture.
TEST_F(ControlServer, HdPackPictureInStateAndScreenshot)
{
    scratch_write(dir + "/config.ini", "[Display]\nHdPackDir = " + tests_source_path("fixture/hdpack") + "\n");
    ControlClient c;
    launch(c, {"--no-save"});
    ASSERT_GE(wait_frame(c, 30), 30);
    json(c.ask("{\"cmd\":\"state\"}"), "d['picture']", "[512, 480]");
    json(c.ask("{\"cmd\":\"screenshot\",\"path\":\"hd.png\"}"), "d['size']", "[512, 480]");
    json(c.ask("{\"cmd\":\"mod_stats\"}"), "d['ok']", "True");
    // A state with the pack's records, some ten times a plain one, loads.
    std::string saved = c.ask("{\"cmd\":\"save_state\",\"path\":\"hd.state\",\"id\":2}");
    EXPECT_EQ(saved.rfind("{\"id\":2,\"ok\":true", 0), 0u) << saved;
    EXPECT_GT(scratch_read(dir + "/hd.state").size(), 3000000u);
    EXPECT_EQ(c.ask("{\"cmd\":\"load_state\",\"path\":\"hd.state\",\"id\":3}"),
              "{\"id\":3,\"ok\":true,\"frame\":" + member(saved, "frame") + "}");
    PortRun r = quit(c);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(command_output("python3 '" + dir + "/png_size.py' '" + dir + "/hd.png'"), "512 480");
}

TEST_F(ControlServer, RequestsFramingAndRefusals)
{
    ControlClient c;
    launch(c, {"--no-save"});
    EXPECT_EQ(c.ask("ping").rfind("{\"id\":0,\"ok\":true,\"frame\":", 0), 0u);
    std::string help = c.ask("{\"cmd\":\"help\",\"id\":2}");
    json(help, "' '.join(x['name'] for x in d['commands'])",
         "ping zapper state key pad action disk menu hle screenshot read_ram ring_dump save_state load_state "
         "video window_size mod_stats quit help");
    json(help, "d['commands'][0]['summary'] + '|' + d['commands'][-1]['summary']",
         "liveness; the frame counter|list the commands");
    // Each summary word for word, and the state report's members in their
    // order; what the window adds for its tests comes after them.
    json(help, "'|'.join(x['summary'] for x in d['commands'])",
         "liveness; the frame counter|aim x/y, trigger, mouse true; optional window_x/window_y|"
         "frame, menu, drive, toast, HLE, disk save, bindings, build|"
         "hold an SDL key through the bindings: name, frames|"
         "hold virtual game controller buttons: buttons (a+start), frames|"
         "hold an action: name (a..right, disk, menu, ...), player, frames|"
         "the drive: do press|choose|eject|insert, side|"
         "the runtime menu: open true|false, nav up|down|left|right|accept|back|toggle|"
         "an HLE axis as the menu sets it: axis, value on|off|default|"
         "layer picture (the game) | ui (what the window presents), path|CPU address space bytes: addr, len|"
         "the always-on event ring to a file: path, first, last|write a save state (rur_state): path|"
         "load a save state: path|the presented width: mode stock|16:9|21:9|32:9|fit (optional)|"
         "resize the window (Fit follows its drawable): w, h|hook sites, isolated calls, compositor counts|"
         "close the window (the disk save is written first)|list the commands");
    const std::string report = c.ask("{\"cmd\":\"state\",\"id\":9}");
    json(report, "' '.join(list(d)[:25])",
         "id ok frame menu_open fds side sides motor writing toast hle disk_save disk_binding picture dev_ui "
         "ostrel_ui native vsync_requested vsync_active pads state_panel state_slot rewind_count rewind_frame "
         "rewind_enabled");
    json(report, "' '.join(list(d['toast']))", "visible title body");
    json(report, "sorted(set(['presents', 'overlay_draws', 'fast']) - set(list(d)[25:]))", "[]");

    // $FFFF: the last byte of the first 256 KiB, whose last bank the board
    // fixes at $C000 after power-on.
    std::string cart = scratch_read(image);
    char last[3];
    snprintf(last, sizeof last, "%02X", (unsigned char)cart[16 + 256 * 1024 - 1]);
    const struct {
        const char *request, *reply;
    } exchanges[] = {
        {"{\"cmd\":\"nope\",\"id\":4}", "{\"id\":4,\"ok\":false,\"err\":\"unknown command (try help)\"}"},
        {"{\"cmd\":\"id\",\"id\":3}", "{\"id\":3,\"ok\":false,\"err\":\"unknown command (try help)\"}"},
        {"{\"cmd\":\"read_ram\",\"addr\":65535,\"len\":2,\"id\":5}",
         "{\"id\":5,\"ok\":false,\"err\":\"read_ram: addr, len (<= 4096)\"}"},
        {"{\"cmd\":\"read_ram\",\"addr\":\"0xFFFF\",\"len\":1,\"id\":\"6\"}", nullptr},
        {"{\"cmd\":\"read_ram\",\"addr\":0,\"len\":4097}",
         "{\"id\":0,\"ok\":false,\"err\":\"read_ram: addr, len (<= 4096)\"}"},
        {"{\"cmd\":\"action\",\"name\":\"a\",\"player\":3}",
         "{\"id\":0,\"ok\":false,\"err\":\"action: a shortcut (disk, menu, fast_forward, screenshot, fullscreen) or a "
         "button (a ... right)\"}"},
        {"{\"cmd\":\"action\",\"name\":\"A\"}",
         "{\"id\":0,\"ok\":false,\"err\":\"action: a shortcut (disk, menu, fast_forward, screenshot, fullscreen) or a "
         "button (a ... right)\"}"},
        {"{\"cmd\":\"menu\",\"nav\":\"sideways\"}",
         "{\"id\":0,\"ok\":false,\"err\":\"menu: nav is toggle, back, up, down, left, right or accept\"}"},
        {"{\"cmd\":\"disk\",\"do\":\"eject\"}", "{\"id\":0,\"ok\":false,\"err\":\"disk: not a disk program\"}"},
        {"{\"cmd\":\"zapper\",\"x\":5}", "{\"id\":0,\"ok\":false,\"err\":\"no Zapper attached\"}"},
        {"{\"cmd\":\"key\",\"name\":\"NoSuchKey\"}", "{\"id\":0,\"ok\":false,\"err\":\"key: name must be an SDL key "
                                                     "name (\\\"D\\\", \\\"Return\\\", \\\"Escape\\\", "
                                                     "\\\"F1\\\")\"}"},
        {"{\"cmd\":\"pad\",\"buttons\":\"leftx+\"}", "{\"id\":0,\"ok\":false,\"err\":\"pad: unknown button names\"}"},
        {"{\"cmd\":\"video\",\"mode\":\"5:4\"}",
         "{\"id\":0,\"ok\":false,\"err\":\"video: mode is stock, 16:9, 21:9, 32:9 or fit\"}"},
        {"{\"cmd\":\"window_size\",\"w\":63,\"h\":100}", "{\"id\":0,\"ok\":false,\"err\":\"window_size: w, h\"}"},
        // No larger than the test's 1024 x 768 screen.
        {"{\"cmd\":\"window_size\",\"w\":8192,\"h\":8192}",
         "{\"id\":0,\"ok\":false,\"err\":\"window_size: at most 1024x768, the size of the screen\"}"},
        {"{\"cmd\":\"window_size\",\"w\":1000,\"h\":769}",
         "{\"id\":0,\"ok\":false,\"err\":\"window_size: at most 1024x768, the size of the screen\"}"},
        // Lines that are no request are answered with what is wrong.
        {"", "{\"id\":0,\"ok\":false,\"err\":\"empty line: one request per line, "
             "{\\\"cmd\\\":\\\"ping\\\",\\\"id\\\":1} or "
             "ping\"}"},
        {" \t\r", "{\"id\":0,\"ok\":false,\"err\":\"empty line: one request per line, "
                  "{\\\"cmd\\\":\\\"ping\\\",\\\"id\\\":1} or "
                  "ping\"}"},
        {"{bad json", "{\"id\":0,\"ok\":false,\"err\":\"not a JSON object: the object is not closed\"}"},
        {"{\"cmd\":\"ping\",\"id\":8",
         "{\"id\":8,\"ok\":false,\"err\":\"not a JSON object: the object is not closed\"}"},
        {"{\"cmd\":\"ping\",\"x\":\"open}",
         "{\"id\":0,\"ok\":false,\"err\":\"not a JSON object: a string is not closed\"}"},
        {"{\"cmd\":\"ping\"}}", "{\"id\":0,\"ok\":false,\"err\":\"not a JSON object: text after the object's closing "
                                "brace\"}"},
        {"{\"cmd\":\"ping\",\"x\":[1}", "{\"id\":0,\"ok\":false,\"err\":\"not a JSON object: a closing brace or "
                                        "bracket that opens nothing\"}"},
        {"{\"id\":9}",
         "{\"id\":9,\"ok\":false,\"err\":\"no \\\"cmd\\\" member: a request is {\\\"cmd\\\":\\\"name\\\", "
         "...}\"}"},
        {"{\"cmd\":5,\"id\":10}", "{\"id\":10,\"ok\":false,\"err\":\"cmd is the command's name as a string\"}"},
        {"{\"cmd\":\"screenshot\",\"layer\":\"both\",\"path\":\"x.png\"}",
         "{\"id\":0,\"ok\":false,\"err\":\"screenshot: layer is picture (the game alone) or ui (what the window "
         "presents)\"}"},
        {"{\"cmd\":\"screenshot\"}", "{\"id\":0,\"ok\":false,\"err\":\"screenshot: path\"}"},
        {"{\"cmd\":\"save_state\"}", "{\"id\":0,\"ok\":false,\"err\":\"save_state: path\"}"},
        {"{\"cmd\":\"load_state\",\"path\":\"missing.state\"}",
         "{\"id\":0,\"ok\":false,\"err\":\"no save state there\"}"},
        {"{\"cmd\":\"ring_dump\"}", "{\"id\":0,\"ok\":false,\"err\":\"ring_dump: path [first, last]\"}"},
        {"{\"cmd\":\"hle\",\"axis\":\"warp\",\"value\":\"on\"}",
         "{\"id\":0,\"ok\":false,\"err\":\"hle: unknown axis\"}"},
        {"{\"cmd\":\"hle\",\"axis\":\"fast-load\"}",
         "{\"id\":0,\"ok\":false,\"err\":\"hle: axis (auto-swap, fast-load, ...) and value (on, off, default)\"}"},
    };
    for (const auto &e : exchanges) {
        std::string reply = c.ask(e.request);
        if (e.reply) EXPECT_EQ(reply, e.reply) << e.request;
        else EXPECT_EQ(reply, "{\"id\":6,\"ok\":true,\"hex\":\"" + std::string(last) + "\"}");
    }

    // CR LF, two requests in one packet, a line of 9000 characters (refused
    // whole, under the id it gave; the connection goes on).
    c.send_text("{\"cmd\":\"ping\",\"id\":21}\r\n");
    EXPECT_EQ(c.line().rfind("{\"id\":21,\"ok\":true,\"frame\":", 0), 0u);
    c.send_text("{\"cmd\":\"ping\",\"id\":22}\n{\"cmd\":\"nope\",\"id\":23}\n");
    EXPECT_EQ(c.line().rfind("{\"id\":22,\"ok\":true", 0), 0u);
    EXPECT_EQ(c.line(), "{\"id\":23,\"ok\":false,\"err\":\"unknown command (try help)\"}");
    EXPECT_EQ(c.ask("{\"cmd\":\"ping\",\"id\":24,\"junk\":\"" + std::string(9000, 'x') + "\"}"),
              "{\"id\":24,\"ok\":false,\"err\":\"line too long (at most 8191 bytes); not run\"}");
    EXPECT_EQ(c.ask("{\"cmd\":\"ping\",\"id\":25}").rfind("{\"id\":25,\"ok\":true,\"frame\":", 0), 0u);

    // Video modes as written by people, and a report without a mode.
    const struct {
        const char *mode, *name;
    } modes[] = {{"16x9", "16:9"},    {"21-9", "21:9"}, {"32_9", "32:9"},
                 {"ADAPTIVE", "fit"}, {"4:3", "stock"}, {nullptr, "stock"}};
    for (const auto &m : modes) {
        std::string request =
            m.mode ? "{\"cmd\":\"video\",\"mode\":\"" + std::string(m.mode) + "\"}" : "{\"cmd\":\"video\"}";
        json(c.ask(request), "d['mode']", m.name);
    }

    // The hle command works on cartridges and stores the choice.
    json(c.ask("{\"cmd\":\"hle\",\"axis\":\"auto-swap\",\"value\":\"off\"}"), "d['ok']", "True");
    EXPECT_NE(scratch_read(dir + "/config.ini").find("\nAutoSwap = off\n"), std::string::npos);

    wait_frame(c, frame(c) + 3);   // the stock width is presented
    std::string state = c.ask("{\"cmd\":\"state\",\"id\":31}");
    json(state, "(d['id'], d['fds'], d['side'], d['picture'], d['dev_ui'], d['ostrel_ui'], d['pads'])",
         "(31, False, -1, [256, 240], False, True, [])");
    json(c.ask("{\"cmd\":\"mod_stats\"}"), "sorted(d)",
         "['armed', 'call_cycles', 'call_failures', 'calls', 'composed', 'fired', 'handled', 'hook_sites', 'id', "
         "'mismatched', 'native', 'ok', 'pillarboxed', 'scopes']");

    // The listener is on the loopback address only.
    std::string listening = command_output("ss -ltnH");
    std::string p = ":" + std::to_string(port_number) + " ";
    size_t at = listening.find(p);
    ASSERT_NE(at, std::string::npos) << listening;
    EXPECT_EQ(listening.find(p, at + 1), std::string::npos) << listening;
    EXPECT_EQ(listening.compare(listening.rfind(' ', at) + 1, at - listening.rfind(' ', at) - 1, "127.0.0.1"), 0)
        << listening;

    PortRun r = quit(c);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("[rur tcp] listening on 127.0.0.1:" + std::to_string(port_number) + "\n"), std::string::npos);
}

TEST_F(ControlServer, OneClientAtATimeAndMisbehavingClients)
{
    ControlClient a;
    launch(a, {"--no-save"});
    ASSERT_NE(a.ask("{\"cmd\":\"ping\",\"id\":1}"), "");

    // A second client is told that the server is busy and waits its turn.
    ControlClient b;
    ASSERT_TRUE(b.open(port_number, 5));
    b.send_text("{\"cmd\":\"ping\",\"id\":2}\n");
    EXPECT_EQ(b.line(), BUSY_WAIT);
    // Nothing more for the waiting client once the window's loop has
    // answered two more lines of the served one (iterations that had its
    // line to hand).
    EXPECT_EQ(a.ask("{\"cmd\":\"ping\",\"id\":3}").rfind("{\"id\":3,", 0), 0u);
    EXPECT_EQ(a.ask("{\"cmd\":\"ping\",\"id\":4}").rfind("{\"id\":4,", 0), 0u);
    char byte;
    EXPECT_TRUE(b.pending.empty() && recv(b.fd, &byte, 1, MSG_DONTWAIT) < 0) << b.pending;
    a.drop();
    EXPECT_EQ(b.line().rfind("{\"id\":2,\"ok\":true", 0), 0u);
    b.drop();

    // Clients that leave before their replies: the game goes on.
    for (int i = 0; i < 10; i++) {
        ControlClient gone;
        ASSERT_TRUE(gone.open(port_number, 5));
        gone.send_text("{\"cmd\":\"read_ram\",\"len\":4096}\n{\"cmd\":\"help\"}\n{\"cmd\":\"state\"}\n");
        gone.drop(true);
    }

    // A client that never reads is dropped once its replies pile up.
    ControlClient silent;
    ASSERT_TRUE(silent.open(port_number, 5));
    std::string burst;
    for (int i = 0; i < 100; i++) burst += "{\"cmd\":\"read_ram\",\"len\":4096}\n";
    for (int i = 0; i < 20; i++) silent.send_text(burst);

    // A web page posting commands: the client is closed at the request line.
    std::string body = "{\"cmd\":\"save_state\",\"path\":\"" + dir +
                       "/web.state\"}\n{\"cmd\":\"screenshot\",\"path\":\"" + dir + "/web.png\"}\n";
    std::string http =
        command_output("python3 '" + dir + "/http_tool.py' " + std::to_string(port_number) + " '" + body + "'");
    EXPECT_EQ(http.rfind("closed ", 0), 0u) << http;

    // The last client may wait while the server still works through the
    // silent one's requests.
    ControlClient after;
    ASSERT_TRUE(after.open(port_number, 5));
    std::string reply = after.ask("{\"cmd\":\"ping\",\"id\":9}");
    if (reply == BUSY_WAIT) reply = after.line(60000);
    EXPECT_EQ(reply.rfind("{\"id\":9,\"ok\":true", 0), 0u) << reply;
    EXPECT_NE(access((dir + "/web.state").c_str(), F_OK), 0);
    EXPECT_NE(access((dir + "/web.png").c_str(), F_OK), 0);
    PortRun r = quit(after);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("[rur tcp] client dropped: it does not read its replies\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("[rur tcp] an HTTP request came to the control port; client closed\n"), std::string::npos)
        << r.err;
}

TEST_F(ControlServer, InputGoesThroughThePlayersRoads)
{
    scratch_write(dir + "/config.ini", "[Display]\nVSync = 1\n");
    ControlClient c;
    launch(c, {"--no-save"}, pad_env);
    auto shots = [&] {
        int n = 0;
        while (access((dir + "/screenshots/rur_shot_000" + std::to_string(n) + ".png").c_str(), F_OK) == 0) n++;
        return n;
    };
    // Escape, the menu's key, held for two iterations is one press; held for
    // one, its down and up come in the same iteration and the shortcut never
    // sees it. The paused window still answers, so a few pings let it settle.
    auto settle = [&] {
        for (int i = 0; i < 10; i++) {
            c.ask("ping");
            usleep(30000);
        }
    };
    const struct {
        int frames;
        const char *open;
    } presses[] = {{2, "true"}, {1, "true"}, {2, "false"}, {1, "false"}};
    for (const auto &p : presses) {
        EXPECT_EQ(c.ask("{\"cmd\":\"key\",\"name\":\"Escape\",\"frames\":" + std::to_string(p.frames) + "}"),
                  "{\"id\":0,\"ok\":true}");
        settle();
        EXPECT_EQ(member(c.ask("{\"cmd\":\"menu\"}"), "open"), p.open) << p.frames;
    }
    // The menu command, and the window's picture with the menu over it.
    EXPECT_EQ(c.ask("{\"cmd\":\"menu\",\"open\":true,\"nav\":\"down\"}"), "{\"id\":0,\"ok\":true,\"open\":true}");
    std::string shot = c.ask("{\"cmd\":\"screenshot\",\"layer\":\"ui\",\"path\":\"" + dir + "/menu.png\"}");
    json(shot, "d['size']", "[720, 720]");
    EXPECT_EQ(command_output("python3 '" + dir + "/png_size.py' '" + dir + "/menu.png'"), "720 720");
    EXPECT_EQ(c.ask("{\"cmd\":\"menu\",\"open\":false}"), "{\"id\":0,\"ok\":true,\"open\":false}");

    long f = frame(c);
    EXPECT_EQ(c.ask("{\"cmd\":\"action\",\"name\":\"screenshot\",\"frames\":5}"), "{\"id\":0,\"ok\":true}");
    wait_frame(c, f + 10);
    EXPECT_EQ(shots(), 1);   // one rising edge
    // A hold of one iteration is one press too.
    f = frame(c);
    EXPECT_EQ(c.ask("{\"cmd\":\"action\",\"name\":\"screenshot\",\"frames\":1}"), "{\"id\":0,\"ok\":true}");
    wait_frame(c, f + 10);
    EXPECT_EQ(shots(), 2);

    // A held button reaches the game's controller byte at $10, then lets go.
    EXPECT_EQ(c.ask("{\"cmd\":\"action\",\"name\":\"a\",\"player\":1,\"frames\":120}"), "{\"id\":0,\"ok\":true}");
    f = frame(c);
    wait_frame(c, f + 3);
    EXPECT_EQ(ram(c, 0x10), "80");
    wait_frame(c, f + 130);
    EXPECT_EQ(ram(c, 0x10), "00");

    // Fast-forward holds: vertical sync is off while it is held.
    if (scratch_read(dir + "/stderr.txt").find("vsync available") != std::string::npos) {
        EXPECT_EQ(member(c.ask("{\"cmd\":\"state\"}"), "vsync_active"), "true");
        EXPECT_EQ(c.ask("{\"cmd\":\"action\",\"name\":\"fast_forward\",\"frames\":300}"), "{\"id\":0,\"ok\":true}");
        f = frame(c);
        wait_frame(c, f + 5);
        EXPECT_EQ(member(c.ask("{\"cmd\":\"state\"}"), "vsync_active"), "false");
        wait_frame(c, f + 310);
        EXPECT_EQ(member(c.ask("{\"cmd\":\"state\"}"), "vsync_active"), "true");
    }

    // The virtual controller: A and Start as one chord, seen in state's pads.
    EXPECT_EQ(c.ask("{\"cmd\":\"pad\",\"buttons\":\"a+start\",\"frames\":120}"), "{\"id\":0,\"ok\":true}");
    f = frame(c);
    wait_frame(c, f + 3);
    EXPECT_TRUE(seen_before(c, f + 100, [&] { return ram(c, 0x10) == "90"; }));
    EXPECT_NE(c.ask("{\"cmd\":\"state\"}").find("\"pads\":[{\"guid\":\""), std::string::npos);
    EXPECT_TRUE(seen_before(c, f + 100, [&] { return member(c.ask("{\"cmd\":\"state\"}"), "buttons") == "65"; }));
    wait_frame(c, f + 130);
    EXPECT_TRUE(seen_before(c, 1L << 40, [&] { return ram(c, 0x10) == "00"; }));
    json(c.ask("{\"cmd\":\"state\"}"), "[p['buttons'] for p in d['pads']]", "[0]");
    PortRun r = quit(c);
    EXPECT_EQ(r.code, 0) << r.err;
    size_t opened = 0, closed = 0;
    for (size_t at = 0; (at = r.out.find(" menu open\n", at)) != std::string::npos; at++) opened++;
    for (size_t at = 0; (at = r.out.find(" menu closed\n", at)) != std::string::npos; at++) closed++;
    EXPECT_EQ(opened, 1u) << r.out;
    EXPECT_EQ(closed, 1u) << r.out;
}

TEST_F(ControlServer, VirtualPadScriptAndZapperPointing)
{
    scratch_write(dir + "/pad.txt", "# a script\n\n  60 a start\n240 -\n420 leftx-\n");
    ControlClient c;
    launch(c, {"--no-save", "--virtual-pad", "pad.txt", "--zapper-port", "2"}, pad_env);
    wait_frame(c, 62);
    EXPECT_TRUE(seen_before(c, 240, [&] { return ram(c, 0x10) == "90"; }));
    EXPECT_TRUE(seen_before(c, 240, [&] { return member(c.ask("{\"cmd\":\"state\"}"), "buttons") == "65"; }));
    wait_frame(c, 242);
    EXPECT_TRUE(seen_before(c, 420, [&] { return ram(c, 0x10) == "00"; }));
    wait_frame(c, 422);
    EXPECT_TRUE(seen_before(c, 1L << 40, [&] { return ram(c, 0x10) == "02"; }));

    // Window positions to the console's picture at several window sizes
    // (crop 8 each side, integer scaling, letterbox outside the picture).
    const struct {
        int w, h, wx, wy;
        const char *aim;
    } points[] = {
        {0, 0, 300, 300, "[108, 100]"},    {0, 0, 10, 710, "[11, 236]"},     {480, 480, 200, 100, "[108, 50]"},
        {960, 480, 440, 100, "[108, 50]"}, {960, 480, 100, 100, "[-1, -1]"}, {960, 480, 719, 479, "[247, 239]"},
    };
    for (const auto &p : points) {
        if (p.w) {
            ASSERT_EQ(
                c.ask("{\"cmd\":\"window_size\",\"w\":" + std::to_string(p.w) + ",\"h\":" + std::to_string(p.h) + "}"),
                "{\"id\":0,\"ok\":true}");
            std::string want = "\"drawable\":[" + std::to_string(p.w) + "," + std::to_string(p.h) + "]", got;
            for (int t = 0; t < 100 && got.find(want) == std::string::npos; t++) {
                wait_frame(c, frame(c) + 1);
                got = c.ask("{\"cmd\":\"video\"}");
            }
            ASSERT_NE(got.find(want), std::string::npos) << got;
        }
        std::string reply = c.ask("{\"cmd\":\"zapper\",\"window_x\":" + std::to_string(p.wx) +
                                  ",\"window_y\":" + std::to_string(p.wy) + "}");
        json(reply, "(d['port'], d['aim'], d['mouse'])", "(2, " + std::string(p.aim) + ", False)");
    }
    json(c.ask("{\"cmd\":\"zapper\",\"x\":7,\"y\":9,\"trigger\":true}"), "(d['aim'], d['trigger'])", "([7, 9], True)");
    json(c.ask("{\"cmd\":\"zapper\",\"mouse\":true}"), "d['mouse']", "True");
    PortRun r = quit(c);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("[rur input] virtual controller attached (3 steps)\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("[rur input] f=60 virtual controller step 1\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("[rur input] f=420 virtual controller step 3\n"), std::string::npos) << r.out;

    // A script with an unknown input stops the start, as the headless run's
    // input scripts do; the input is named with its control bytes shown as
    // \xNN.
    scratch_write(dir + "/bad.txt", "10 a\n20 b bo\x1b[2Jgus\n");
    r = port({"--no-save", "--exit-after", "3", "--virtual-pad", "bad.txt"});
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_NE(r.err.find("bad.txt: unknown controller input bo\\x1b[2Jgus\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("virtual controller attached"), std::string::npos) << r.out;
    r = port({"--no-save", "--exit-after", "3", "--virtual-pad", "missing.txt"});
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_EQ(r.err, "--virtual-pad: cannot read missing.txt: No such file or directory\n");
}

TEST_F(ControlServer, StatesPicturesRingAndQuitWithTheBatterySave)
{
    // The fixture with its battery bit set, on the interpreter build.
    std::string cart = scratch_read(image);
    cart[6] |= 2;
    scratch_write(dir + "/battery.nes", cart);
    program = std::string(NES_BIN_DIR) + "/nesostrel-interp";
    image = dir + "/battery.nes";
    // Temporaries that killed runs left beside the quick state, the slots,
    // a slot's picture and the battery save go at the start; one of a
    // process that still runs stays.
    mkdir((dir + "/states").c_str(), 0755);
    mkdir((dir + "/saves").c_str(), 0755);
    const std::string dead = std::to_string(scratch_dead_pid()), live = std::to_string(getpid());
    const std::string stale[] = {
        "/states/battery.cycstate.tmp-" + dead + "-0", "/states/battery.slot01.cycstate.tmp-" + dead + "-0",
        "/states/battery.slot03.cycstate.thumb.tmp-" + dead + "-2", "/saves/battery.sav.tmp-" + dead + "-0"};
    const std::string running = "/states/battery.slot02.cycstate.tmp-" + live + "-0";
    for (const std::string &t : stale) scratch_write(dir + t, "half a save");
    scratch_write(dir + running, "being written");
    ControlClient c;
    launch(c, {}, {"NESOSTREL_ALLOW_PRG_MISMATCH=1", "NESOSTREL_STATE_DIR=" + dir + "/states"});
    wait_frame(c, 20);
    for (const std::string &t : stale) EXPECT_EQ(access((dir + t).c_str(), F_OK), -1) << t;
    EXPECT_EQ(scratch_read(dir + running), "being written");

    // Save, run on, load: the frame and the game's own frame count return.
    c.send_text("{\"cmd\":\"save_state\",\"path\":\"" + dir +
                "/s.state\",\"id\":1}\n{\"cmd\":\"read_ram\",\"addr\":17}\n");
    long saved = atol(member(c.line(), "frame").c_str());
    std::string count = member(c.line(), "hex");
    ASSERT_GE(saved, 20);
    wait_frame(c, saved + 30);
    EXPECT_NE(ram(c, 17), count);
    c.send_text("{\"cmd\":\"load_state\",\"path\":\"" + dir +
                "/s.state\",\"id\":2}\n{\"cmd\":\"read_ram\",\"addr\":17}\n");
    EXPECT_EQ(c.line(), "{\"id\":2,\"ok\":true,\"frame\":" + std::to_string(saved) + "}");
    EXPECT_EQ(member(c.line(), "hex"), count);

    // Pictures: the game alone now, what the window shows at the next present.
    // Each replaces the file of an earlier one only whole, by a rename.
    for (const char *name : {"/p.png", "/u.png", "/ring.txt"}) scratch_write(dir + name, "an earlier file");
    ScratchWatch watch(dir);
    std::string shot = c.ask("{\"cmd\":\"screenshot\",\"path\":\"" + dir + "/p.png\"}");
    json(shot, "(d['path'], d['size'])", "('" + dir + "/p.png', [256, 240])");
    EXPECT_EQ(command_output("python3 '" + dir + "/png_size.py' '" + dir + "/p.png'"), "256 240");
    shot = c.ask("{\"cmd\":\"screenshot\",\"layer\":\"ui\",\"path\":\"" + dir + "/u.png\",\"id\":5}");
    json(shot, "(d['id'], d['size'])", "(5, [720, 720])");
    EXPECT_EQ(command_output("python3 '" + dir + "/png_size.py' '" + dir + "/u.png'"), "720 720");
    EXPECT_EQ(c.ask("{\"cmd\":\"screenshot\",\"path\":\"" + dir + "/no/such/dir/p.png\"}"),
              "{\"id\":0,\"ok\":false,\"err\":\"cannot write the file: No such file or directory\"}");

    EXPECT_EQ(c.ask("{\"cmd\":\"ring_dump\",\"path\":\"" + dir + "/ring.txt\",\"first\":0,\"last\":-1}"),
              "{\"id\":0,\"ok\":true}");
    EXPECT_EQ(scratch_read(dir + "/ring.txt").rfind("# rur event ring: ", 0), 0u);
    std::vector<std::string> events = watch.events();
    for (const char *name : {"p.png", "u.png", "ring.txt"}) EXPECT_EQ(scratch_replaced_whole(events, name), "") << name;

    // Lines sent together run on the frames their costs give, on any
    // machine: a reading beside a state save runs on its frame; a second
    // save (its line ended by CR LF) waits, and the lines after it, until
    // the bytes of the first are paid off at RUR_TCP_POLL_FILE_BYTES a poll
    // (a poll an iteration, a frame each).
    auto paid_off = [](const std::string &file, long more = 0) {
        struct stat st;
        const long rate = RUR_TCP_POLL_FILE_BYTES;
        return stat(file.c_str(), &st) == 0 ? (st.st_size + more + rate - 1) / rate : -1L;
    };
    wait_frame(c, frame(c) + 300);   // what came before is paid off
    c.send_text("{\"cmd\":\"save_state\",\"path\":\"a.state\",\"id\":11}\n{\"cmd\":\"read_ram\",\"addr\":17}\n"
                "{\"cmd\":\"ping\",\"id\":12}\n{\"cmd\":\"save_state\",\"path\":\"b.state\",\"id\":13}\r\n"
                "{\"cmd\":\"ping\",\"id\":14}\n");
    std::string replies[5];
    for (std::string &l : replies) l = c.line();
    long fa = atol(member(replies[0], "frame").c_str());
    EXPECT_EQ(replies[0].rfind("{\"id\":11,\"ok\":true", 0), 0u) << replies[0];
    EXPECT_EQ(member(replies[1], "hex").size(), 2u) << replies[1];
    EXPECT_EQ(replies[2], "{\"id\":12,\"ok\":true,\"frame\":" + std::to_string(fa) + "}");
    EXPECT_GT(paid_off(dir + "/a.state"), 1);
    EXPECT_EQ(replies[3], "{\"id\":13,\"ok\":true,\"frame\":" + std::to_string(fa + paid_off(dir + "/a.state")) + "}");
    EXPECT_EQ(replies[4], "{\"id\":14,\"ok\":true,\"frame\":" + std::to_string(fa + paid_off(dir + "/a.state")) + "}");

    // Pictures of the window, sent together: each is answered before the
    // lines after it run, the second once the first is paid off (its file
    // and the pixels read back from the renderer).
    wait_frame(c, frame(c) + 40);
    c.send_text(
        "{\"cmd\":\"screenshot\",\"layer\":\"ui\",\"path\":\"u1.png\",\"id\":21}\n{\"cmd\":\"ping\",\"id\":22}\n"
        "{\"cmd\":\"screenshot\",\"layer\":\"ui\",\"path\":\"u2.png\",\"id\":23}\n{\"cmd\":\"ping\",\"id\":24}\n");
    for (int i = 0; i < 4; i++) replies[i] = c.line(60000);
    json(replies[0], "(d['id'], d['size'])", "(21, [720, 720])");
    json(replies[2], "(d['id'], d['size'])", "(23, [720, 720])");
    long f22 = atol(member(replies[1], "frame").c_str()), f24 = atol(member(replies[3], "frame").c_str());
    EXPECT_EQ(replies[1].rfind("{\"id\":22,\"ok\":true", 0), 0u) << replies[1];
    EXPECT_GT(paid_off(dir + "/u1.png"), 1);
    EXPECT_EQ(f24 - f22, paid_off(dir + "/u1.png", 720 * 720 * 4)) << replies[3];

    PortRun r = quit(c);
    EXPECT_EQ(r.code, 0) << r.err;
    struct stat st;
    ASSERT_EQ(stat((dir + "/saves/battery.sav").c_str(), &st), 0) << r.err;
    EXPECT_GT(st.st_size, 0);
}

// The served client gives its place up to one that waits once it has
// completed no line for the idle time (one second here), whether it sends
// nothing or a byte now and then; with nobody waiting it keeps it.
TEST_F(ControlServer, IdleClientsGiveWayToWaitingOnes)
{
    const std::string dropped =
        "{\"id\":0,\"ok\":false,\"err\":\"dropped: no complete line for 1 s while another client waits\"}";
    ControlClient a;
    launch(a, {"--no-save"}, {"NESOSTREL_RUR_TCP_IDLE=1"});
    usleep(2500000);
    EXPECT_EQ(a.ask("{\"cmd\":\"ping\",\"id\":1}").rfind("{\"id\":1,\"ok\":true", 0), 0u);

    // Silent while another waits: dropped, and the other served.
    ControlClient b;
    ASSERT_TRUE(b.open(port_number, 5));
    b.send_text("{\"cmd\":\"ping\",\"id\":2}\n");
    EXPECT_EQ(b.line(), BUSY_WAIT);
    EXPECT_EQ(b.line(60000).rfind("{\"id\":2,\"ok\":true", 0), 0u);
    EXPECT_EQ(a.line(60000), dropped);
    EXPECT_EQ(a.line(60000), "");   // and closed
    char byte;
    EXPECT_EQ(recv(a.fd, &byte, 1, MSG_DONTWAIT), 0);

    // A byte every tenth of a second, never a whole line: dropped too.
    ControlClient d;
    ASSERT_TRUE(d.open(port_number, 5));
    d.send_text("{\"cmd\":\"ping\",\"id\":3}\n");
    EXPECT_EQ(d.line(), BUSY_WAIT);
    std::string served;
    for (int i = 0; i < 600 && served.empty(); i++) {
        b.send_text(i == 0 ? "{\"cmd\":" : " ");
        served = d.line(100);
    }
    EXPECT_EQ(served.rfind("{\"id\":3,\"ok\":true", 0), 0u) << served;
    EXPECT_EQ(b.line(60000), dropped);
    PortRun r = quit(d);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("[rur tcp] client dropped: no complete line for 1 s while another waits\n"), std::string::npos)
        << r.err;
}

// Numbers and words in a form their command does not take are refused with
// the command's message and change nothing; so are loose window options.
TEST_F(ControlServer, MembersOfTheWrongFormAreRefused)
{
    const struct {
        const char *option, *value, *message;
    } options[] = {
        {"--tcp", "abc", "--tcp: a whole number 1..65535\n"},
        {"--tcp", "0", "--tcp: a whole number 1..65535\n"},
        {"--tcp", "-1", "--tcp: a whole number 1..65535\n"},
        {"--tcp", "65536", "--tcp: a whole number 1..65535\n"},
        {"--tcp", "80x", "--tcp: a whole number 1..65535\n"},
        {"--exit-after", "xyz", "--exit-after: a whole number 0..4294967295\n"},
        {"--exit-after", "-1", "--exit-after: a whole number 0..4294967295\n"},
        {"--scale", "2x", "--scale: a whole number 0..10\n"},
        {"--present-size", "320x240junk", "--present-size: WxH\n"},
        {"--present-size", "99999999999x240", "--present-size: WxH\n"},
    };
    for (const auto &o : options) {
        PortRun r = port({"--no-save", o.option, o.value});
        EXPECT_EQ(r.code, 2) << o.option << " " << o.value;
        EXPECT_EQ(r.err, o.message) << o.option << " " << o.value;
    }
    // The environment's port is not an option: the game plays, and says why
    // no server listens.
    PortRun env = port({"--no-save", "--exit-after", "2"}, {"NESOSTREL_RUR_TCP=43x"});
    EXPECT_EQ(env.code, 0) << env.err;
    EXPECT_NE(env.err.find("NESOSTREL_RUR_TCP: a whole number 1..65535; no control server from it\n"),
              std::string::npos)
        << env.err;
    EXPECT_EQ(env.err.find("[rur tcp] listening"), std::string::npos) << env.err;

    ControlClient c;
    launch(c, {"--no-save", "--zapper-port", "2"});
    wait_frame(c, 10);
    json(c.ask("{\"cmd\":\"video\",\"mode\":\"16:9\"}"), "d['mode']", "16:9");
    json(c.ask("{\"cmd\":\"zapper\",\"x\":7,\"y\":9}"), "d['aim']", "[7, 9]");
    const std::string ram_usage = "read_ram: addr, len (<= 4096)";
    const std::string video_usage = "video: mode is stock, 16:9, 21:9, 32:9 or fit";
    const std::string zapper_usage = "zapper: x, y, window_x, window_y are whole numbers; trigger, mouse true or false";
    const std::string ring_usage = "ring_dump: path [first, last]";
    const std::string axis_usage = "pad: axis is leftx, lefty, rightx, righty, lefttrigger or righttrigger, with a "
                                   "value as the controller reads it (-32768..32767, a trigger 0..32767)";
    const std::string action_usage =
        "action: a shortcut (disk, menu, fast_forward, screenshot, fullscreen) or a button (a ... right)";
    const std::string id_usage = "ping: id is a whole number from -2147483648 to 2147483647";
    const struct {
        std::string request, err;
    } refusals[] = {
        {"{\"cmd\":\"read_ram\",\"addr\":9223372036854775807}", ram_usage},
        {"{\"cmd\":\"read_ram\",\"addr\":9223372036854775807,\"len\":4096}", ram_usage},
        {"{\"cmd\":\"read_ram\",\"addr\":-1}", ram_usage},
        {"{\"cmd\":\"read_ram\",\"addr\":4294967296}", ram_usage},
        {"{\"cmd\":\"read_ram\",\"len\":\"abc\"}", ram_usage},
        {"{\"cmd\":\"read_ram\",\"addr\":16,\"len\":1.5}", ram_usage},
        {"{\"cmd\":\"ping\",\"id\":\"abc\"}", id_usage},
        {"{\"cmd\":\"ping\",\"id\":4294967297}", id_usage},
        {"{\"cmd\":\"ping\",\"id\":12x}", id_usage},
        {"{\"cmd\":\"video\",\"mode\":5}", video_usage},
        {"{\"cmd\":\"video\",\"mode\":\"16:9xxxxxxxxxxxxxxxxxxxx\"}", video_usage},
        {"{\"cmd\":\"video\",\"mode\":\"\"}", video_usage},
        {"{\"cmd\":\"menu\",\"open\":\"yes\"}", "menu: open is true or false"},
        {"{\"cmd\":\"menu\",\"open\":10}", "menu: open is true or false"},
        {"{\"cmd\":\"menu\",\"nav\":7}", "menu: nav is toggle, back, up, down, left, right or accept"},
        {"{\"cmd\":\"key\",\"name\":\"D\",\"frames\":\"x\"}",
         "key: frames is a whole number of loop iterations (1..36000)"},
        {"{\"cmd\":\"pad\",\"buttons\":\"a\",\"frames\":1.5}",
         "pad: frames is a whole number of loop iterations (1..36000)"},
        {"{\"cmd\":\"pad\",\"buttons\":\"a,start\"}", "pad: unknown button names"},
        {"{\"cmd\":\"pad\",\"buttons\":\"a+leftx\"}", "pad: unknown button names"},
        {"{\"cmd\":\"pad\",\"axis\":\"leftz\",\"value\":5}", axis_usage},
        {"{\"cmd\":\"pad\",\"axis\":\"-lefty\",\"value\":5}", axis_usage},
        {"{\"cmd\":\"pad\",\"axis\":\"lefty\"}", axis_usage},
        {"{\"cmd\":\"pad\",\"axis\":\"lefty\",\"value\":32768}", axis_usage},
        {"{\"cmd\":\"pad\",\"axis\":\"righttrigger\",\"value\":-1}", axis_usage},
        {"{\"cmd\":\"action\",\"name\":\"a\",\"player\":\"1x\"}", action_usage},
        {"{\"cmd\":\"action\",\"name\":\"screenshot\",\"player\":4294967297}", ""},   // no player
        {"{\"cmd\":\"action\",\"name\":\"a\",\"player\":4294967297}", action_usage},
        {"{\"cmd\":\"ring_dump\",\"path\":\"r.txt\",\"first\":4294967296}", ring_usage},
        {"{\"cmd\":\"ring_dump\",\"path\":\"r.txt\",\"last\":\"end\"}", ring_usage},
        {"{\"cmd\":\"zapper\",\"x\":4294967303}", zapper_usage},
        {"{\"cmd\":\"zapper\",\"window_x\":4294967396,\"window_y\":100}", zapper_usage},
        {"{\"cmd\":\"zapper\",\"x\":1,\"trigger\":\"yes\"}", zapper_usage},
        {"{\"cmd\":\"window_size\",\"w\":\"640x\",\"h\":480}", "window_size: w, h"},
    };
    for (const auto &r : refusals) {
        std::string reply = c.ask(r.request);
        if (r.err.empty()) EXPECT_EQ(reply, "{\"id\":0,\"ok\":true}") << r.request;
        else EXPECT_EQ(reply, "{\"id\":0,\"ok\":false,\"err\":\"" + r.err + "\"}") << r.request;
    }
    // The refusals changed nothing; ids at the ends of their range are taken.
    json(c.ask("{\"cmd\":\"video\"}"), "d['mode']", "16:9");
    json(c.ask("{\"cmd\":\"zapper\"}"), "(d['aim'], d['trigger'])", "([7, 9], False)");
    json(c.ask("{\"cmd\":\"menu\"}"), "d['open']", "False");
    EXPECT_EQ(access((dir + "/r.txt").c_str(), F_OK), -1);
    EXPECT_EQ(c.ask("{\"cmd\":\"ping\",\"id\":-2147483648}").rfind("{\"id\":-2147483648,\"ok\":true", 0), 0u);
    EXPECT_EQ(
        c.ask("{\"cmd\":\"read_ram\",\"addr\":65535,\"id\":\"2147483647\"}").rfind("{\"id\":2147483647,\"ok\":true", 0),
        0u);
    PortRun r = quit(c);
    EXPECT_EQ(r.code, 0) << r.err;
}

// The right trigger of the virtual controller is fast-forward's default
// binding: held through pad, it switches vertical sync off until it is let
// go (where the driver cannot switch it, the window says its frame pacing
// is lifted).
TEST_F(ControlServer, PadPressesTheTriggers)
{
    scratch_write(dir + "/config.ini", "[Display]\nVSync = 1\n");
    ControlClient c;
    launch(c, {"--no-save"}, pad_env);
    wait_frame(c, 10);
    bool vsync = scratch_read(dir + "/stderr.txt").find("vsync available") != std::string::npos;
    // A press reaches the game within a few frames; a loaded machine may
    // take longer to hand the virtual pad's state over, so look for up to
    // ten seconds.
    auto soon = [&](auto seen) { return seen_before(c, 1L << 40, seen); };
    auto state_is = [&](const char *name, const char *want) {
        return soon([&] { return member(c.ask("{\"cmd\":\"state\"}"), name) == want; });
    };
    EXPECT_EQ(member(c.ask("{\"cmd\":\"state\"}"), "fast"), "false");
    if (vsync) { EXPECT_EQ(member(c.ask("{\"cmd\":\"state\"}"), "vsync_active"), "true"); }
    EXPECT_EQ(c.ask("{\"cmd\":\"pad\",\"buttons\":\"righttrigger\",\"frames\":36000}"), "{\"id\":0,\"ok\":true}");
    wait_frame(c, frame(c) + 3);
    EXPECT_TRUE(state_is("fast", "true"));
    if (vsync) { EXPECT_TRUE(state_is("vsync_active", "false")); }
    // A press of one iteration lets the trigger go.
    EXPECT_EQ(c.ask("{\"cmd\":\"pad\",\"buttons\":\"righttrigger+\",\"frames\":1}"), "{\"id\":0,\"ok\":true}");
    wait_frame(c, frame(c) + 3);
    EXPECT_TRUE(state_is("fast", "false"));
    if (vsync) { EXPECT_TRUE(state_is("vsync_active", "true")); }
    // The left trigger takes part in chords.
    EXPECT_EQ(c.ask("{\"cmd\":\"pad\",\"buttons\":\"a+lefttrigger\",\"frames\":600}"), "{\"id\":0,\"ok\":true}");
    wait_frame(c, frame(c) + 3);
    EXPECT_TRUE(soon([&] { return ram(c, 0x10) == "80"; }));
    PortRun r = quit(c);
    EXPECT_EQ(r.code, 0) << r.err;
}

// Commands write regular files only, opened without blocking, and never
// one of the run's own files, however the path reaches it.
TEST_F(ControlServer, FilesAreRegularAndNeverTheRunsOwn)
{
    std::string cart = scratch_read(image);
    cart[6] |= 2;   // a battery: the run keeps a save file
    scratch_write(dir + "/game.nes", cart);
    program = std::string(NES_BIN_DIR) + "/nesostrel-interp";
    image = dir + "/game.nes";
    // The places the program owns or reads: the state folder with a slot
    // and its thumbnail, the mod catalogue, the HD pack in use, the
    // launcher's files beside config.ini.
    ASSERT_EQ(system(("cp -r '" + tests_source_path("fixture/hdpack") + "' '" + dir + "/pack'").c_str()), 0);
    scratch_write(dir + "/config.ini", "[Display]\nVSync = 0\nHdPackDir = " + dir + "/pack\n");
    mkdir((dir + "/states").c_str(), 0755);
    mkdir((dir + "/mods").c_str(), 0755);
    const std::vector<std::string> kept = {"states/game.slot01.cycstate",
                                           "states/game.slot01.cycstate.thumb",
                                           "mods/state.toml",
                                           "launcher-window.ini",
                                           "rom.cfg",
                                           "pack/hires.txt"};
    std::vector<std::string> contents;
    for (const std::string &k : kept) {
        if (k.rfind("pack/", 0) != 0) scratch_write(dir + "/" + k, "kept " + k + "\n");
        contents.push_back(scratch_read(dir + "/" + k));
    }
    ASSERT_EQ(symlink("states/new.cycstate", (dir + "/slot.lnk").c_str()), 0);
    ASSERT_EQ(symlink("/proc/self/fd/2", (dir + "/err.lnk").c_str()), 0);
    ASSERT_EQ(symlink("game.nes", (dir + "/link.nes").c_str()), 0);
    ASSERT_EQ(link((dir + "/game.nes").c_str(), (dir + "/hard.nes").c_str()), 0);
    ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
    mkdir((dir + "/sub").c_str(), 0755);
    std::string up = "../" + dir.substr(dir.rfind('/') + 1) + "/";
    ControlClient c;
    launch(c, {}, {"NESOSTREL_ALLOW_PRG_MISMATCH=1", "NESOSTREL_STATE_DIR=" + dir + "/states"});
    wait_frame(c, 10);
    std::string settings = scratch_read(dir + "/config.ini");

    const std::string own = " is the same file as ", never = "; an output never replaces an input";
    const std::string in = " lies in ", there = "; commands never write the program's own files";
    const struct {
        std::string request, err;
    } refusals[] = {
        {"{\"cmd\":\"screenshot\",\"path\":\"game.nes\"}", "screenshot: game.nes" + own + "the image" + never},
        {"{\"cmd\":\"screenshot\",\"layer\":\"ui\",\"path\":\"link.nes\"}",
         "screenshot: link.nes" + own + "the image" + never},
        {"{\"cmd\":\"save_state\",\"path\":\"hard.nes\"}", "save_state: hard.nes" + own + "the image" + never},
        {"{\"cmd\":\"ring_dump\",\"path\":\"" + up + "game.nes\"}",
         "ring_dump: " + up + "game.nes" + own + "the image" + never},
        {"{\"cmd\":\"save_state\",\"path\":\"sub/../config.ini\"}",
         "save_state: sub/../config.ini" + own + "the settings file" + never},
        {"{\"cmd\":\"screenshot\",\"path\":\"" + dir + "/saves/game.sav\"}",
         "screenshot: " + dir + "/saves/game.sav" + own + "the battery save" + never},
        {"{\"cmd\":\"ring_dump\",\"path\":\"keybinds.ini\"}",
         "ring_dump: keybinds.ini" + own + "the settings file keybinds.ini" + never},
        {"{\"cmd\":\"screenshot\",\"path\":\"states/game.slot01.cycstate\"}",
         "screenshot: states/game.slot01.cycstate" + in + "the save-state folder" + there},
        {"{\"cmd\":\"save_state\",\"path\":\"" + dir + "/states/game.slot01.cycstate.thumb\"}",
         "save_state: " + dir + "/states/game.slot01.cycstate.thumb" + in + "the save-state folder" + there},
        {"{\"cmd\":\"screenshot\",\"layer\":\"ui\",\"path\":\"slot.lnk\"}",
         "screenshot: slot.lnk" + in + "the save-state folder" + there},
        {"{\"cmd\":\"ring_dump\",\"path\":\"mods/state.toml\"}",
         "ring_dump: mods/state.toml" + in + "the mod catalogue" + there},
        {"{\"cmd\":\"screenshot\",\"path\":\"sub/../pack/hires.txt\"}",
         "screenshot: sub/../pack/hires.txt" + in + "the HD pack in use" + there},
        {"{\"cmd\":\"screenshot\",\"path\":\"launcher-window.ini\"}",
         "screenshot: launcher-window.ini" + own + "the launcher's window file" + never},
        {"{\"cmd\":\"save_state\",\"path\":\"rom.cfg\"}",
         "save_state: rom.cfg" + own + "the launcher's ROM file" + never},
        {"{\"cmd\":\"ring_dump\",\"path\":\"cheats.txt\"}", "ring_dump: cheats.txt" + own + "the cheats file" + never},
        {"{\"cmd\":\"ring_dump\",\"path\":\"/proc/self/fd/1\"}", "ring_dump: /proc/self/fd/1" + in + "/proc" + there},
        {"{\"cmd\":\"save_state\",\"path\":\"err.lnk\"}", "save_state: err.lnk" + own + "the program's output" + never},
        {"{\"cmd\":\"screenshot\",\"path\":\"stdout.txt\"}",
         "screenshot: stdout.txt" + own + "the program's output" + never},
        {"{\"cmd\":\"screenshot\",\"path\":\"fifo\"}", "screenshot: fifo is not a regular file"},
        {"{\"cmd\":\"screenshot\",\"layer\":\"ui\",\"path\":\"fifo\"}", "screenshot: fifo is not a regular file"},
        {"{\"cmd\":\"save_state\",\"path\":\"fifo\"}", "save_state: fifo is not a regular file"},
        {"{\"cmd\":\"ring_dump\",\"path\":\"fifo\"}", "ring_dump: fifo is not a regular file"},
        {"{\"cmd\":\"ring_dump\",\"path\":\"/dev/null\"}", "ring_dump: /dev/null" + in + "/dev" + there},
        {"{\"cmd\":\"screenshot\",\"path\":\"sub\"}", "screenshot: sub is not a regular file"},
        {"{\"cmd\":\"screenshot\",\"path\":\"" + std::string(1100, 'p') + "\"}",
         "screenshot: path is longer than the 1023 bytes a path may be"},
    };
    long f0 = frame(c);
    for (const auto &r : refusals)
        EXPECT_EQ(c.ask(r.request), "{\"id\":0,\"ok\":false,\"err\":\"" + r.err + "\"}") << r.request;
    // Nothing waited on the FIFO, which no one reads (an open that waits
    // for a reader never returns): each of its requests had its refusal
    // for a reply, and the game ran on.
    EXPECT_GT(wait_frame(c, f0 + 5), f0);
    EXPECT_EQ(scratch_read(dir + "/game.nes"), cart);
    EXPECT_EQ(scratch_read(dir + "/config.ini"), settings);
    for (size_t k = 0; k < kept.size(); k++) EXPECT_EQ(scratch_read(dir + "/" + kept[k]), contents[k]) << kept[k];
    EXPECT_NE(access((dir + "/states/new.cycstate").c_str(), F_OK), 0);
    EXPECT_NE(scratch_read(dir + "/stdout.txt").find("[rur tcp] listening"), std::string::npos);
    struct stat st;
    ASSERT_EQ(lstat((dir + "/link.nes").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_NE(access((dir + "/" + std::string(1100, 'p').substr(0, 200)).c_str(), F_OK), 0);

    // Paths through ../ that name no file of the run are written as asked;
    // an existing file is replaced from its start.
    scratch_write(dir + "/ring.txt", std::string(100000, 'z'));
    json(c.ask("{\"cmd\":\"screenshot\",\"path\":\"sub/../" + up + "shot.png\"}"), "d['size']", "[512, 480]");
    EXPECT_EQ(command_output("python3 '" + dir + "/png_size.py' '" + dir + "/shot.png'"), "512 480");
    EXPECT_EQ(c.ask("{\"cmd\":\"ring_dump\",\"path\":\"" + up + "ring.txt\"}"), "{\"id\":0,\"ok\":true}");
    std::string ring = scratch_read(dir + "/ring.txt");
    EXPECT_EQ(ring.rfind("# rur event ring: ", 0), 0u);
    EXPECT_EQ(ring.find('z'), std::string::npos);
    PortRun r = quit(c);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(scratch_read(dir + "/game.nes"), cart);

    // A reader that goes away never kills the program: a headless run
    // whose output pipe is closed ends as usual.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);
    pid_t child = fork();
    if (child == 0) {
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        execl(PORT.c_str(), PORT.c_str(), CART.c_str(), "--frames", "3", (char *)nullptr);
        _exit(127);
    }
    close(fds[1]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_FALSE(WIFSIGNALED(status)) << "signal " << WTERMSIG(status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// Files the run read are never replaced, wherever they lie: the catalogue
// of --mods-root (its state.toml and the package manifests), the packages
// NESOSTREL_BUNDLED_MODS names, the ".toml" beside the disk system's BIOS,
// reached by their names, a link or a hard link. Each stays as it was.
TEST_F(ControlServer, FilesTheRunReadAreNeverReplaced)
{
    const std::string manifest = "format_version = 1\nid = \"m\"\nversion = \"1\"\nname = \"m\"\n[[target]]\n"
                                 "game_id = \"velmorra\"\nrom_crc32 = \"00000000\"\n";
    // The test's stub BIOS, which its ".toml" declares as the one to take.
    const std::string fds = std::string(NES_BIN_DIR) + "/../generated/fds/", bios = scratch_read(fds + "bios.bin");
    char bios_crc[9];
    snprintf(bios_crc, sizeof bios_crc, "%08X", ostrelui_crc32_compute(bios.data(), bios.size()));
    const std::string in = " lies in ", there = "; commands never write the program's own files";
    const std::string own = " is the same file as ", never = "; an output never replaces an input";
    const struct Run {
        const char *name;
        std::string program, image, config;   // config.ini, when the run has one
        std::vector<std::string> args, env;
        std::vector<std::pair<std::string, std::string>> files;      // written before the start, kept after
        std::vector<std::pair<std::string, std::string>> refusals;   // request, error
    } runs[] = {
        {"mods",
         PORT,
         CART,
         "",
         {"--no-save", "--mods-root", "cat"},
         {"NESOSTREL_ALLOW_PRG_MISMATCH=1", "NESOSTREL_BUNDLED_MODS=bundled"},
         {{"cat/state.toml", "format_version = 1\n\n[[package]]\nid = \"m\"\nversion = \"1\"\n"},
          {"cat/packages/m/1/manifest.toml", manifest},
          {"bundled/packages/m/2/manifest.toml", manifest}},
         {{"{\"cmd\":\"ring_dump\",\"path\":\"cat/state.toml\"}",
           "ring_dump: cat/state.toml" + in + "the mod catalogue" + there},
          {"{\"cmd\":\"screenshot\",\"path\":\"cat/packages/m/1/manifest.toml\"}",
           "screenshot: cat/packages/m/1/manifest.toml" + in + "the mod catalogue" + there},
          {"{\"cmd\":\"save_state\",\"path\":\"bundled/packages/m/2/manifest.toml\"}",
           "save_state: bundled/packages/m/2/manifest.toml" + own + "a mod manifest the run read" + never},
          {"{\"cmd\":\"screenshot\",\"layer\":\"ui\",\"path\":\"manifest.lnk\"}",
           "screenshot: manifest.lnk" + own + "a mod manifest the run read" + never},
          {"{\"cmd\":\"ring_dump\",\"path\":\"manifest.hard\"}",
           "ring_dump: manifest.hard" + own + "a mod manifest the run read" + never}}},
        {"fds",
         std::string(NES_BIN_DIR) + "/nesostrel-interp",
         fds + "two_sided.fds",
         "[FDS]\nBios = " + dir + "/bios/disksys.rom\n",
         {"--no-save"},
         {},
         {{"bios/disksys.rom", bios}, {"bios/disksys.toml", "crc32 = 0x" + std::string(bios_crc) + "\nsize = 8192\n"}},
         {{"{\"cmd\":\"ring_dump\",\"path\":\"bios/disksys.toml\"}",
           "ring_dump: bios/disksys.toml" + own + "a settings file the run read" + never},
          {"{\"cmd\":\"save_state\",\"path\":\"bios/../bios/disksys.toml\"}",
           "save_state: bios/../bios/disksys.toml" + own + "a settings file the run read" + never},
          {"{\"cmd\":\"screenshot\",\"path\":\"bios/disksys.rom\"}",
           "screenshot: bios/disksys.rom" + own + "the FDS BIOS" + never}}},
    };
    for (const Run &run : runs) {
        SCOPED_TRACE(run.name);
        for (const auto &f : run.files) {
            std::filesystem::create_directories(std::filesystem::path(dir + "/" + f.first).parent_path());
            scratch_write(dir + "/" + f.first, f.second);
        }
        if (!run.config.empty()) scratch_write(dir + "/config.ini", run.config);
        if (!strcmp(run.name, "mods")) {
            ASSERT_EQ(symlink("bundled/packages/m/2/manifest.toml", (dir + "/manifest.lnk").c_str()), 0);
            ASSERT_EQ(link((dir + "/bundled/packages/m/2/manifest.toml").c_str(), (dir + "/manifest.hard").c_str()), 0);
        }
        program = run.program;
        image = run.image;
        ControlClient c;
        launch(c, run.args, run.env);
        ASSERT_GE(wait_frame(c, 10), 10) << scratch_read(dir + "/stderr.txt");
        for (const auto &r : run.refusals)
            EXPECT_EQ(c.ask(r.first), "{\"id\":0,\"ok\":false,\"err\":\"" + r.second + "\"}") << r.first;
        PortRun end = quit(c);
        EXPECT_EQ(end.code, 0) << end.err;
        for (const auto &f : run.files)
            EXPECT_TRUE(scratch_read(dir + "/" + f.first) == f.second) << f.first << " changed";
    }
}

// The data folder's own folders stay the program's whatever the run uses
// instead: with --mods-root and NESOSTREL_STATE_DIR elsewhere, the mods
// folder beside config.ini (its state.toml, a package's manifest, a new
// file) and its saves are refused to every command, and each file stays as
// it was. A save state the run loaded is a file it read: no picture or dump
// replaces it, though a state may.
TEST_F(ControlServer, TheDataFoldersFilesAndTheLoadedStateAreKept)
{
    const std::string in = " lies in ", there = "; commands never write the program's own files";
    const std::string own = " is the same file as ", never = "; an output never replaces an input";
    const std::vector<std::pair<std::string, std::string>> files = {
        {"mods/state.toml", "format_version = 1\n\n[[package]]\nid = \"hd\"\nversion = \"1.0\"\n"},
        {"mods/packages/hd/1.0/manifest.toml", "format_version = 1\nid = \"hd\"\nversion = \"1.0\"\n"},
        {"saves/other.cycstate", "another game's state\n"}};
    for (const auto &f : files) {
        std::filesystem::create_directories(std::filesystem::path(dir + "/" + f.first).parent_path());
        scratch_write(dir + "/" + f.first, f.second);
    }
    mkdir((dir + "/cat").c_str(), 0755);
    mkdir((dir + "/states").c_str(), 0755);
    ControlClient c;
    launch(c, {"--no-save", "--mods-root", "cat"},
           {"NESOSTREL_ALLOW_PRG_MISMATCH=1", "NESOSTREL_STATE_DIR=" + dir + "/states"});
    ASSERT_GE(wait_frame(c, 10), 10) << scratch_read(dir + "/stderr.txt");
    const std::string manifest = "mods/packages/hd/1.0/manifest.toml";
    const std::string catalogue = in + "the data folder's mod catalogue" + there;
    const std::string loaded = own + "a save state the run read" + never;
    const std::vector<std::pair<std::string, std::string>> refusals = {
        {"{\"cmd\":\"screenshot\",\"path\":\"mods/state.toml\"}", "screenshot: mods/state.toml" + catalogue},
        {"{\"cmd\":\"save_state\",\"path\":\"mods/state.toml\"}", "save_state: mods/state.toml" + catalogue},
        {"{\"cmd\":\"ring_dump\",\"path\":\"mods/state.toml\"}", "ring_dump: mods/state.toml" + catalogue},
        {"{\"cmd\":\"screenshot\",\"layer\":\"ui\",\"path\":\"" + manifest + "\"}",
         "screenshot: " + manifest + catalogue},
        {"{\"cmd\":\"save_state\",\"path\":\"" + dir + "/" + manifest + "\"}",
         "save_state: " + dir + "/" + manifest + catalogue},
        {"{\"cmd\":\"ring_dump\",\"path\":\"cat/../" + manifest + "\"}", "ring_dump: cat/../" + manifest + catalogue},
        {"{\"cmd\":\"screenshot\",\"path\":\"mods/new.png\"}", "screenshot: mods/new.png" + catalogue},
        {"{\"cmd\":\"save_state\",\"path\":\"saves/other.cycstate\"}",
         "save_state: saves/other.cycstate" + in + "the data folder's saves" + there},
    };
    for (const auto &r : refusals)
        EXPECT_EQ(c.ask(r.first), "{\"id\":0,\"ok\":false,\"err\":\"" + r.second + "\"}") << r.first;

    const std::string saved = "{\"cmd\":\"save_state\",\"path\":\"loaded.state\"}";
    EXPECT_EQ(c.ask(saved).rfind("{\"id\":0,\"ok\":true", 0), 0u);
    const std::string state = scratch_read(dir + "/loaded.state");
    EXPECT_EQ(c.ask("{\"cmd\":\"load_state\",\"path\":\"loaded.state\"}").rfind("{\"id\":0,\"ok\":true", 0), 0u);
    const std::vector<std::pair<std::string, std::string>> outputs = {
        {"{\"cmd\":\"screenshot\",\"path\":\"loaded.state\"}", "screenshot: loaded.state" + loaded},
        {"{\"cmd\":\"screenshot\",\"layer\":\"ui\",\"path\":\"loaded.state\"}", "screenshot: loaded.state" + loaded},
        {"{\"cmd\":\"ring_dump\",\"path\":\"" + dir + "/loaded.state\"}",
         "ring_dump: " + dir + "/loaded.state" + loaded},
    };
    for (const auto &r : outputs)
        EXPECT_EQ(c.ask(r.first), "{\"id\":0,\"ok\":false,\"err\":\"" + r.second + "\"}") << r.first;
    EXPECT_TRUE(scratch_read(dir + "/loaded.state") == state) << "the loaded state was replaced";
    // A state is saved over it, as over any state; it stays a state the
    // run read.
    EXPECT_EQ(c.ask(saved).rfind("{\"id\":0,\"ok\":true", 0), 0u);
    EXPECT_EQ(c.ask("{\"cmd\":\"ring_dump\",\"path\":\"loaded.state\"}"),
              "{\"id\":0,\"ok\":false,\"err\":\"ring_dump: loaded.state" + loaded + "\"}");
    PortRun end = quit(c);
    EXPECT_EQ(end.code, 0) << end.err;
    for (const auto &f : files) EXPECT_TRUE(scratch_read(dir + "/" + f.first) == f.second) << f.first << " changed";
    EXPECT_NE(access((dir + "/mods/new.png").c_str(), F_OK), 0);
}

// Only a file that loaded is a save state the run read: the run's own
// picture, junk and a state with a byte after it are refused by load_state
// and then written over as any file of the client's (a picture of either
// layer over each, read back as one), while the state that loaded stays
// refused to every output but a state.
TEST_F(ControlServer, FilesThatDidNotLoadAreNoStatesTheRunRead)
{
    ControlClient c;
    launch(c, {"--no-save"});
    ASSERT_GE(wait_frame(c, 10), 10) << scratch_read(dir + "/stderr.txt");
    const std::string ok = "{\"id\":0,\"ok\":true";
    ASSERT_EQ(c.ask("{\"cmd\":\"screenshot\",\"path\":\"shot.png\"}").rfind(ok, 0), 0u);
    ASSERT_EQ(c.ask("{\"cmd\":\"save_state\",\"path\":\"s.state\"}").rfind(ok, 0), 0u);
    scratch_write(dir + "/junk.state", std::string(4096, 'j'));
    scratch_write(dir + "/trailing.state", scratch_read(dir + "/s.state") + "j");
    const struct {
        const char *file, *refusal, *layer;
    } cases[] = {
        {"shot.png", "not a save state", "picture"},
        {"junk.state", "not a save state", "ui"},
        {"trailing.state", "trailing bytes after the save state", "picture"},
    };
    for (const auto &k : cases) {
        const std::string file = k.file;
        EXPECT_EQ(c.ask("{\"cmd\":\"load_state\",\"path\":\"" + file + "\"}"),
                  "{\"id\":0,\"ok\":false,\"err\":\"" + std::string(k.refusal) + "\"}");
        std::string shot =
            "{\"cmd\":\"screenshot\",\"layer\":\"" + std::string(k.layer) + "\",\"path\":\"" + file + "\"}";
        EXPECT_EQ(c.ask(shot).rfind(ok, 0), 0u) << shot;
        std::string size = command_output("python3 '" + dir + "/png_size.py' '" + dir + "/" + file + "'");
        if (!strcmp(k.layer, "picture")) EXPECT_EQ(size, "256 240") << file;
        else EXPECT_NE(size, "") << file;   // the window's size
    }
    ASSERT_EQ(c.ask("{\"cmd\":\"load_state\",\"path\":\"s.state\"}").rfind(ok, 0), 0u);
    EXPECT_EQ(c.ask("{\"cmd\":\"screenshot\",\"path\":\"s.state\"}"),
              "{\"id\":0,\"ok\":false,\"err\":\"screenshot: s.state is the same file as a save state the run read; "
              "an output never replaces an input\"}");
    PortRun end = quit(c);
    EXPECT_EQ(end.code, 0) << end.err;
}

// When config.ini cannot keep an hle choice the reply says so, with the
// file and the reason, as the menu says it: a config.ini the user made
// read-only, and a full disk (a small one in a mount namespace of the
// program's own). The choice holds for the run all the same; the read-only
// file stays as it was and its run ends with 0, and the full disk fails
// the run at its end with 2, as before.
TEST_F(ControlServer, HleSaysWhenConfigIniKeepsNothing)
{
    if (!own_mounts_allowed()) GTEST_SKIP() << "this system allows no mount namespace (root or user namespaces)";
    const std::string disk = dir + "/disk", config = disk + "/config.ini";
    const std::string text = "[Display]\nWindowScale = 2\n";
    const std::string held = " (the setting holds for this run)";
    const struct {
        const char *name;
        int how;   // a ScratchDisk, or -1: a file with no write permission
        int code;
        std::string why;
    } cases[] = {
        {"read-only file", -1, 0, "Not saved: " + config + " is read-only"},
        {"full disk", SCRATCH_DISK_FULL, 2, "Not saved: cannot write " + config + ": No space left on device"},
    };
    mkdir(disk.c_str(), 0755);
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        unwritable_config(disk, text, k.how);
        ControlClient c;
        launch(c, {"--config", config, "--no-save"});
        in_child = nullptr;
        for (const char *request : {"{\"cmd\":\"hle\",\"axis\":\"auto-swap\",\"value\":\"on\"}",
                                    "{\"cmd\":\"hle\",\"axis\":\"fast-load\",\"value\":\"off\"}"})
            EXPECT_EQ(c.ask(request), "{\"id\":0,\"ok\":false,\"err\":\"hle: " + k.why + held + "\"}") << request;
        PortRun end = quit(c);
        EXPECT_EQ(end.code, k.code) << end.err;
    }
    EXPECT_EQ(scratch_read(config), text);   // the read-only file, as the user left it
}

// A client's loops in one folder: a state saved over the last one, loaded,
// then a picture and a dump beside it; and a setting changed (which
// rewrites config.ini) before each picture and dump. Each round replaces
// the files the run read, whose numbers the file system hands to the next
// new files: those are no files the run read, and every command answers
// ok. The state and config.ini stay protected by their names.
TEST_F(ControlServer, LoopsOfWritesInOneFolderAreNeverRefused)
{
    scratch_write(dir + "/config.ini", "[Display]\nVSync = 0\n");
    ControlClient c;
    launch(c, {"--no-save"});
    ASSERT_GE(wait_frame(c, 10), 10) << scratch_read(dir + "/stderr.txt");
    const char *const states[] = {"{\"cmd\":\"save_state\",\"path\":\"s.state\"}",
                                  "{\"cmd\":\"load_state\",\"path\":\"s.state\"}",
                                  "{\"cmd\":\"screenshot\",\"path\":\"p.png\"}",
                                  "{\"cmd\":\"ring_dump\",\"path\":\"r.txt\",\"first\":0,\"last\":0}"};
    const char *const settings_loop[] = {"{\"cmd\":\"hle\",\"axis\":\"auto-swap\",\"value\":\"on\"}",
                                         "{\"cmd\":\"screenshot\",\"path\":\"q.png\"}",
                                         "{\"cmd\":\"hle\",\"axis\":\"auto-swap\",\"value\":\"off\"}",
                                         "{\"cmd\":\"ring_dump\",\"path\":\"q.txt\",\"first\":0,\"last\":0}"};
    int refused = 0;
    for (const auto &loop : {states, settings_loop})
        for (int round = 0; round < 25; round++)
            for (int k = 0; k < 4; k++) {
                std::string reply = c.ask(loop[k]);
                if (reply.rfind("{\"id\":0,\"ok\":true", 0) != 0 && refused++ < 5)
                    ADD_FAILURE() << "round " << round << ": " << loop[k] << " -> " << reply;
            }
    EXPECT_EQ(refused, 0);
    // Rewritten with the setting the loop changed (its inode number tells
    // nothing: the file system may hand the old one to the new file).
    const std::string written = scratch_read(dir + "/config.ini");
    EXPECT_NE(written.find("AutoSwap"), std::string::npos) << "config.ini was not rewritten:\n" << written;
    const std::string own = " is the same file as ", never = "; an output never replaces an input";
    EXPECT_EQ(c.ask("{\"cmd\":\"screenshot\",\"path\":\"s.state\"}"),
              "{\"id\":0,\"ok\":false,\"err\":\"screenshot: s.state" + own + "a save state the run read" + never +
                  "\"}");
    EXPECT_EQ(c.ask("{\"cmd\":\"ring_dump\",\"path\":\"config.ini\"}"),
              "{\"id\":0,\"ok\":false,\"err\":\"ring_dump: config.ini" + own + "the settings file" + never + "\"}");
    PortRun end = quit(c);
    EXPECT_EQ(end.code, 0) << end.err;
    EXPECT_EQ(command_output("python3 '" + dir + "/png_size.py' '" + dir + "/p.png'"), "256 240");
}

// The state folder is protected whether or not the quick state's path fits
// in it: with a game name longer than a state's name may be, or a state
// folder too long for a slot's path, another game's slot there is refused
// to every command and kept, while the working folder is written as asked.
TEST_F(ControlServer, TheStateFolderIsKeptWhenNoSlotPathFits)
{
    std::string dots;
    while (dir.size() + 1 + dots.size() + 6 < 1190) dots += "./";
    const struct {
        const char *name;
        std::vector<std::string> env;
    } runs[] = {
        {"long name", {"NESOSTREL_SAVE_NAME=" + std::string(520, 'n'), "NESOSTREL_STATE_DIR=" + dir + "/states"}},
        {"long folder", {"NESOSTREL_STATE_DIR=" + dir + "/" + dots + "states"}},
    };
    const std::string slot = "states/othergame.slot02.cycstate", kept = "another game's slot\n";
    const std::string in = " lies in the save-state folder; commands never write the program's own files";
    mkdir((dir + "/states").c_str(), 0755);
    for (const auto &run : runs) {
        SCOPED_TRACE(run.name);
        scratch_write(dir + "/" + slot, kept);
        ControlClient c;
        launch(c, {"--no-save"}, run.env);
        ASSERT_GE(wait_frame(c, 10), 10) << scratch_read(dir + "/stderr.txt");
        unlink((dir + "/p.png").c_str());
        EXPECT_EQ(c.ask("{\"cmd\":\"screenshot\",\"path\":\"p.png\"}").rfind("{\"id\":0,\"ok\":true", 0), 0u);
        EXPECT_EQ(command_output("python3 '" + dir + "/png_size.py' '" + dir + "/p.png'"), "256 240");
        for (const std::string cmd : {"screenshot", "ring_dump", "save_state"})
            EXPECT_EQ(c.ask("{\"cmd\":\"" + cmd + "\",\"path\":\"" + slot + "\"}"),
                      "{\"id\":0,\"ok\":false,\"err\":\"" + cmd + ": " + slot + in + "\"}");
        EXPECT_EQ(c.ask("{\"cmd\":\"ring_dump\",\"path\":\"states/new.txt\"}"),
                  "{\"id\":0,\"ok\":false,\"err\":\"ring_dump: states/new.txt" + in + "\"}");
        PortRun end = quit(c);
        EXPECT_EQ(end.code, 0) << end.err;
        EXPECT_TRUE(scratch_read(dir + "/" + slot) == kept) << "the slot was replaced";
        EXPECT_EQ(scratch_names(dir + "/states"), std::vector<std::string>{"othergame.slot02.cycstate"});
    }
}

// Folders bound to other paths after the start (a mount namespace of the
// run's own) are the same folders: a slot, --mods-root's state.toml, the
// data folder's catalogue (bound whole or a folder of it) and the files
// beside config.ini are refused through the bound path, a new file there
// too; a bound folder of the test's own is written as asked.
TEST_F(ControlServer, BindMountsLeadNoWriteIntoTheRunsFolders)
{
    if (system("unshare -m --propagation private true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "a mount namespace of its own needs root (unshare -m)";
    const std::string in = " lies in ", there = "; commands never write the program's own files";
    const std::string own = " is the same file as ", never = "; an output never replaces an input";
    const std::vector<std::pair<std::string, std::string>> files = {
        {"states/game.slot01.cycstate", "kept slot\n"},
        {"cat/state.toml", "format_version = 1\n"},
        {"mods/state.toml", "format_version = 1\n"},
        {"mods/packages/hd/1.0/manifest.toml", "format_version = 1\n"},
        {"rom.cfg", "kept rom.cfg\n"}};
    for (const auto &f : files) {
        std::filesystem::create_directories(std::filesystem::path(dir + "/" + f.first).parent_path());
        scratch_write(dir + "/" + f.first, f.second);
    }
    for (const char *d : {"free", "b-states", "b-cat", "b-mods", "b-data", "b-packages", "b-free"})
        mkdir((dir + "/" + d).c_str(), 0755);
    // The program in a mount namespace of its own, where the test binds
    // folders once it runs.
    scratch_write(dir + "/ns.sh", "#!/bin/sh\nexec unshare -m --propagation private \"$NS_PROGRAM\" \"$@\"\n");
    chmod((dir + "/ns.sh").c_str(), 0755);
    program = dir + "/ns.sh";
    ControlClient c;
    launch(c, {"--no-save", "--mods-root", "cat"},
           {"NS_PROGRAM=" + PORT, "NESOSTREL_ALLOW_PRG_MISMATCH=1", "NESOSTREL_STATE_DIR=" + dir + "/states"});
    ASSERT_GE(wait_frame(c, 10), 10) << scratch_read(dir + "/stderr.txt");
    for (const char *bind :
         {"states b-states", "cat b-cat", "mods b-mods", ". b-data", "mods/packages b-packages", "free b-free"}) {
        std::string from = bind, to = from.substr(from.find(' ') + 1);
        from = from.substr(0, from.find(' '));
        std::string cmd = "nsenter -t " + std::to_string(pid) + " -m mount --bind '" + dir + "/" + from + "' '" + dir +
                          "/" + to + "'";
        ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
    }
    const std::vector<std::pair<std::string, std::string>> refusals = {
        {"{\"cmd\":\"screenshot\",\"path\":\"b-states/game.slot01.cycstate\"}",
         "screenshot: b-states/game.slot01.cycstate" + in + "the save-state folder" + there},
        {"{\"cmd\":\"save_state\",\"path\":\"b-states/new.cycstate\"}",
         "save_state: b-states/new.cycstate" + in + "the save-state folder" + there},
        {"{\"cmd\":\"ring_dump\",\"path\":\"b-data/states/game.slot01.cycstate\"}",
         "ring_dump: b-data/states/game.slot01.cycstate" + in + "the save-state folder" + there},
        {"{\"cmd\":\"save_state\",\"path\":\"b-cat/state.toml\"}",
         "save_state: b-cat/state.toml" + in + "the mod catalogue" + there},
        {"{\"cmd\":\"screenshot\",\"layer\":\"ui\",\"path\":\"b-cat/state.toml\"}",
         "screenshot: b-cat/state.toml" + in + "the mod catalogue" + there},
        {"{\"cmd\":\"ring_dump\",\"path\":\"b-mods/state.toml\"}",
         "ring_dump: b-mods/state.toml" + in + "the data folder's mod catalogue" + there},
        {"{\"cmd\":\"screenshot\",\"path\":\"b-packages/hd/1.0/manifest.toml\"}",
         "screenshot: b-packages/hd/1.0/manifest.toml" + in + "the data folder's mod catalogue" + there},
        {"{\"cmd\":\"save_state\",\"path\":\"b-packages/hd/new.state\"}",
         "save_state: b-packages/hd/new.state" + in + "the data folder's mod catalogue" + there},
        {"{\"cmd\":\"screenshot\",\"path\":\"b-data/rom.cfg\"}",
         "screenshot: b-data/rom.cfg" + own + "the launcher's ROM file" + never},
        {"{\"cmd\":\"ring_dump\",\"path\":\"b-data/launcher-window.ini\"}",
         "ring_dump: b-data/launcher-window.ini" + own + "the launcher's window file" + never},
    };
    for (const auto &r : refusals)
        EXPECT_EQ(c.ask(r.first), "{\"id\":0,\"ok\":false,\"err\":\"" + r.second + "\"}") << r.first;
    EXPECT_EQ(c.ask("{\"cmd\":\"ring_dump\",\"path\":\"b-free/ring.txt\"}"), "{\"id\":0,\"ok\":true}");
    EXPECT_EQ(scratch_read(dir + "/free/ring.txt").rfind("# rur event ring: ", 0), 0u);
    PortRun end = quit(c);
    EXPECT_EQ(end.code, 0) << end.err;
    for (const auto &f : files) EXPECT_TRUE(scratch_read(dir + "/" + f.first) == f.second) << f.first << " changed";
    EXPECT_EQ(scratch_names(dir + "/states"), std::vector<std::string>{"game.slot01.cycstate"});
    EXPECT_NE(access((dir + "/launcher-window.ini").c_str(), F_OK), 0);
}

// A mount point of some 1,400 bytes, most of them blanks (four bytes each
// in the mount table), is read whole: with --mods-root elsewhere, a folder
// of the data folder's catalogue bound
// there after the start and reached through a short link is refused to
// every command and kept, and a folder of the test's own bound at another
// such point is written as asked.
TEST_F(ControlServer, LongMountPointsAreReadWhole)
{
    if (system("unshare -m --propagation private true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "a mount namespace of its own needs root (unshare -m)";
    if (pathconf(dir.c_str(), _PC_NAME_MAX) < 222) GTEST_SKIP() << "the scratch folder takes no 222-byte names";
    const std::string manifest = "mods/packages/hd/1.0/manifest.toml", kept = "format_version = 1\n";
    std::filesystem::create_directories(dir + "/mods/packages/hd/1.0");
    scratch_write(dir + "/" + manifest, kept);
    mkdir((dir + "/free").c_str(), 0755);
    std::string blanks = "b" + std::string(220, ' ') + "b", deep[2] = {dir + "/long", dir + "/other"};
    for (std::string &d : deep) {
        for (int k = 0; k < 6; k++) d += "/" + blanks;
        std::filesystem::create_directories(d);
    }
    ASSERT_GT(deep[0].size(), 1300u);
    ASSERT_EQ(symlink(deep[0].c_str(), (dir + "/short").c_str()), 0);
    ASSERT_EQ(symlink(deep[1].c_str(), (dir + "/mine").c_str()), 0);
    mkdir((dir + "/cat").c_str(), 0755);
    scratch_write(dir + "/ns.sh", "#!/bin/sh\nexec unshare -m --propagation private \"$NS_PROGRAM\" \"$@\"\n");
    chmod((dir + "/ns.sh").c_str(), 0755);
    program = dir + "/ns.sh";
    ControlClient c;
    launch(c, {"--no-save", "--mods-root", "cat"}, {"NS_PROGRAM=" + PORT, "NESOSTREL_ALLOW_PRG_MISMATCH=1"});
    ASSERT_GE(wait_frame(c, 10), 10) << scratch_read(dir + "/stderr.txt");
    const std::pair<std::string, std::string> binds[] = {{dir + "/mods/packages", deep[0]}, {dir + "/free", deep[1]}};
    for (const auto &b : binds) {
        std::string cmd = "nsenter -t " + std::to_string(pid) + " -m mount --bind '" + b.first + "' '" + b.second + "'";
        ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
    }
    const std::string in = " lies in the data folder's mod catalogue; commands never write the program's own files";
    for (const std::string cmd : {"screenshot", "ring_dump", "save_state"})
        EXPECT_EQ(c.ask("{\"cmd\":\"" + cmd + "\",\"path\":\"short/hd/1.0/manifest.toml\"}"),
                  "{\"id\":0,\"ok\":false,\"err\":\"" + cmd + ": short/hd/1.0/manifest.toml" + in + "\"}");
    EXPECT_EQ(c.ask("{\"cmd\":\"ring_dump\",\"path\":\"mine/ring.txt\"}"), "{\"id\":0,\"ok\":true}");
    EXPECT_EQ(scratch_read(dir + "/free/ring.txt").rfind("# rur event ring: ", 0), 0u);
    PortRun end = quit(c);
    EXPECT_EQ(end.code, 0) << end.err;
    EXPECT_TRUE(scratch_read(dir + "/" + manifest) == kept) << "the manifest was replaced";
    EXPECT_EQ(scratch_names(dir + "/mods/packages/hd/1.0"), std::vector<std::string>{"manifest.toml"});
}

// A link that keeps changing while commands write through it: one moment
// it names a file of the test's, the next a save-state slot. The file that
// is finally replaced is the one checked, so every write either goes to
// the test's file or is refused, and the slot stays as it was.
TEST_F(ControlServer, ALinkChangedDuringAWriteNeverLeadsItIntoTheRunsFiles)
{
    program = std::string(NES_BIN_DIR) + "/nesostrel-interp";
    mkdir((dir + "/states").c_str(), 0755);
    const std::string slot = dir + "/states/game.slot01.cycstate", kept = "kept slot\n";
    scratch_write(slot, kept);
    scratch_write(dir + "/mine.out", "");
    ControlClient c;
    launch(c, {"--no-save"}, {"NESOSTREL_ALLOW_PRG_MISMATCH=1", "NESOSTREL_STATE_DIR=" + dir + "/states"});
    wait_frame(c, 10);

    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        const std::string link = dir + "/race.out", next = dir + "/race.next";
        for (int i = 0; !stop; i++) {
            unlink(next.c_str());
            if (symlink(i % 2 ? "states/game.slot01.cycstate" : "mine.out", next.c_str()) == 0)
                rename(next.c_str(), link.c_str());
        }
    });
    const std::string refused = "lies in the save-state folder; commands never write the program's own files";
    const char *const requests[] = {"{\"cmd\":\"ring_dump\",\"path\":\"race.out\",\"first\":0,\"last\":0}",
                                    "{\"cmd\":\"save_state\",\"path\":\"race.out\"}",
                                    "{\"cmd\":\"screenshot\",\"path\":\"race.out\"}",
                                    "{\"cmd\":\"ring_dump\",\"path\":\"race.out\",\"first\":0,\"last\":0}"};
    int written = 0, refusals = 0;
    for (int i = 0; i < 200; i++) {
        std::string reply = c.ask(requests[i % 4]);
        if (reply.find("\"ok\":true") != std::string::npos) written++;
        else if (reply.find(refused) != std::string::npos) refusals++;
        else ADD_FAILURE() << reply;
    }
    stop = true;
    swapper.join();
    EXPECT_EQ(written + refusals, 200);
    EXPECT_TRUE(scratch_read(slot) == kept) << "the slot was replaced";
    EXPECT_EQ(scratch_names(dir + "/states"), std::vector<std::string>{"game.slot01.cycstate"});
    PortRun r = quit(c);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(scratch_read(slot) == kept) << "the slot was replaced";
}

// A load_state of a file that is no save state is refused on its first
// bytes: the server is charged with those alone, so the next command that
// moves files runs at the next poll, not after the whole file's worth of
// frames (8 MiB at RUR_TCP_POLL_FILE_BYTES a frame would be 128).
TEST_F(ControlServer, JunkStatesAreRefusedWithoutPayingForTheirSize)
{
    program = std::string(NES_BIN_DIR) + "/nesostrel-interp";
    scratch_write(dir + "/junk.state", std::string(8 << 20, 'j'));
    scratch_write(dir + "/empty.state", "");
    ControlClient c;
    launch(c, {"--no-save"}, {"NESOSTREL_ALLOW_PRG_MISMATCH=1"});
    wait_frame(c, 10);
    wait_frame(c, frame(c) + 40);   // what came before is paid off
    c.send_text("{\"cmd\":\"load_state\",\"path\":\"junk.state\",\"id\":1}\n{\"cmd\":\"ping\",\"id\":2}\n"
                "{\"cmd\":\"save_state\",\"path\":\"s.state\",\"id\":3}\n");
    std::string replies[3];
    for (std::string &l : replies) l = c.line();
    EXPECT_EQ(replies[0], "{\"id\":1,\"ok\":false,\"err\":\"not a save state\"}");
    long pinged = atol(member(replies[1], "frame").c_str()), saved = atol(member(replies[2], "frame").c_str());
    EXPECT_EQ(replies[2].rfind("{\"id\":3,\"ok\":true", 0), 0u) << replies[2];
    EXPECT_LE(saved - pinged, 1) << replies[1] << " " << replies[2];
    // The refusals of the reading itself stay as they were.
    EXPECT_EQ(c.ask("{\"cmd\":\"load_state\",\"path\":\"empty.state\"}"),
              "{\"id\":0,\"ok\":false,\"err\":\"the save state file is empty\"}");
    EXPECT_EQ(c.ask("{\"cmd\":\"load_state\",\"path\":\"none.state\"}"),
              "{\"id\":0,\"ok\":false,\"err\":\"no save state there\"}");
    EXPECT_EQ(c.ask("{\"cmd\":\"load_state\",\"path\":\"s.state\",\"id\":4}"),
              "{\"id\":4,\"ok\":true,\"frame\":" + std::to_string(saved) + "}");
    // A real state's header before junk longer than any state of the game
    // can be: refused on its size, unread, and the save after it held back
    // by nothing but the header.
    std::string head = scratch_read(dir + "/s.state").substr(0, 32);
    scratch_write(dir + "/long.state", head + std::string(8 << 20, 'j'));
    wait_frame(c, frame(c) + 40);
    c.send_text("{\"cmd\":\"load_state\",\"path\":\"long.state\",\"id\":5}\n{\"cmd\":\"ping\",\"id\":6}\n"
                "{\"cmd\":\"save_state\",\"path\":\"t.state\",\"id\":7}\n");
    for (std::string &l : replies) l = c.line();
    EXPECT_EQ(replies[0].rfind("{\"id\":5,\"ok\":false,\"err\":\"longer than any save state of this game can be "
                               "(8388640 bytes, at most ",
                               0),
              0u)
        << replies[0];
    pinged = atol(member(replies[1], "frame").c_str()), saved = atol(member(replies[2], "frame").c_str());
    EXPECT_EQ(replies[2].rfind("{\"id\":7,\"ok\":true", 0), 0u) << replies[2];
    EXPECT_LE(saved - pinged, 1) << replies[1] << " " << replies[2];
    PortRun r = quit(c);
    EXPECT_EQ(r.code, 0) << r.err;
}

// Lines past the buffer, HTTP request lines of any length, pipelined floods
// and clients that queue up: nothing runs that should not, and the game
// keeps its pace.
TEST_F(ControlServer, CutLinesFloodsAndWaitingClients)
{
    ControlClient c;
    launch(c, {"--no-save"});
    wait_frame(c, 10);

    // A cut line is answered under its id and never runs.
    EXPECT_EQ(
        c.ask("{\"cmd\":\"save_state\",\"id\":7,\"path\":\"cut.state\",\"pad\":\"" + std::string(9000, 'x') + "\"}"),
        "{\"id\":7,\"ok\":false,\"err\":\"line too long (at most 8191 bytes); not run\"}");
    EXPECT_EQ(c.ask("{\"cmd\":\"ping\",\"pad\":\"" + std::string(8200, 'x') + "\",\"id\":12345}"),
              "{\"id\":0,\"ok\":false,\"err\":\"line too long (at most 8191 bytes); not run\"}");
    EXPECT_NE(access((dir + "/cut.state").c_str(), F_OK), 0);

    // Clients that wait are told so; past the waiting places one is sent away.
    std::vector<ControlClient> waiting(RUR_TCP_WAITING + 1);
    for (int i = 0; i <= RUR_TCP_WAITING; i++) {
        ASSERT_TRUE(waiting[i].open(port_number, 5));
        EXPECT_EQ(waiting[i].line(), i < RUR_TCP_WAITING ? BUSY_WAIT : BUSY_FULL) << i;
    }
    EXPECT_EQ(waiting[RUR_TCP_WAITING].line(60000), "");   // and closed
    char byte;
    EXPECT_EQ(recv(waiting[RUR_TCP_WAITING].fd, &byte, 1, MSG_DONTWAIT), 0);
    for (ControlClient &w : waiting) w.drop();

    // A pipelined flood read as it comes: every request answered in order,
    // on the frames their costs give (RUR_TCP_POLL_LINES lines a frame at
    // most, each line costing one or more), so no frame is held up by it,
    // on the game's own clock.
    const int count = 9000;
    std::string flood;
    for (int i = 0; i < count; i++) {
        std::string id = ",\"id\":" + std::to_string(i) + "}\n";
        flood += i % 3 == 0   ? "{\"cmd\":\"ping\"" + id
                 : i % 3 == 1 ? "{\"cmd\":\"state\"" + id
                              : "{\"cmd\":\"read_ram\",\"len\":256" + id;
    }
    std::vector<long> pings;   // the frame of every third request's reply, a ping's
    int answered = 0;
    std::thread reader([&] {
        for (; answered < count; answered++) {
            std::string l = c.line(60000);
            if (l.rfind("{\"id\":" + std::to_string(answered) + ",\"ok\":true", 0) != 0) break;
            if (answered % 3 == 0) pings.push_back(atol(member(l, "frame").c_str()));
        }
    });
    c.send_text(flood);
    reader.join();
    EXPECT_EQ(answered, count);
    ASSERT_GE(pings.size(), 2u);
    // The lines after the first ping, up to the last: those of the first
    // ping's frame, then RUR_TCP_POLL_LINES a frame at most.
    long lines = 3 * (long)(pings.size() - 1);
    EXPECT_GE(pings.back() - pings.front(), (lines - RUR_TCP_POLL_LINES) / RUR_TCP_POLL_LINES)
        << "frames " << pings.front() << " to " << pings.back() << " for " << lines << " lines";

    // An HTTP request line longer than the buffer is still one: the client
    // is closed and its body never runs.
    ControlClient web;
    c.drop();
    ASSERT_TRUE(web.open(port_number, 5));
    web.send_text("POST /" + std::string(9000, 'a') +
                  " HTTP/1.1\r\nContent-Type: text/plain\r\n\r\n"
                  "{\"cmd\":\"screenshot\",\"path\":\"web.png\"}\n{\"cmd\":\"quit\"}\n");
    // Told to wait at most (the last client's leaving not yet taken), then
    // closed unanswered.
    std::string first = web.line(60000);
    EXPECT_EQ(first == BUSY_WAIT ? web.line(60000) : first, "");
    EXPECT_EQ(recv(web.fd, &byte, 1, MSG_DONTWAIT), 0);
    EXPECT_NE(access((dir + "/web.png").c_str(), F_OK), 0);
    ControlClient after;
    ASSERT_TRUE(after.open(port_number, 5));
    EXPECT_EQ(after.ask("{\"cmd\":\"ping\",\"id\":9}").rfind("{\"id\":9,\"ok\":true", 0), 0u);
    PortRun r = quit(after);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("[rur tcp] an HTTP request came to the control port; client closed\n"), std::string::npos)
        << r.err;
}

}   // namespace
