// The virtual game controller: an SDL virtual joystick of game-controller
// type (6 axes, 21 buttons) named "NESOstrel virtual controller". A
// --virtual-pad script gives it steps ("frame input..." lines, applied when
// the window frame reaches them, in file order); the TCP pad command presses
// its buttons and pushes its axes for a number of loop iterations. SDL reports it as an ordinary
// game controller, so the window opens it with the others and the bindings
// evaluate it. A script that is a pipe or a FIFO is read on a thread of its
// own, so that the window never waits for its writer.
#include "frontend/virtual_pad.h"
#include "frontend/bindings.h"
#include "base/text.h"
#include "base/user_file.h"

#include <SDL.h>

#include <sys/stat.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>
#include <thread>

struct VpadStep {
    int64_t frame;
    uint32_t mask;
    int16_t axes[RUR_PAD_AXES];
};

static VpadStep *s_steps;
static int s_count, s_capacity, s_next;
static SDL_Joystick *s_joystick;
static SDL_JoystickID s_instance = -1;
static int32_t s_hold[RUR_PAD_BUTTONS];
static int32_t s_axis_hold[RUR_PAD_AXES];

// An axis at rest: a game controller's triggers rest at the bottom of the
// joystick range (SDL reads that as released), sticks in the middle.
static int16_t axis_rest(int axis)
{
    return axis == SDL_CONTROLLER_AXIS_TRIGGERLEFT || axis == SDL_CONTROLLER_AXIS_TRIGGERRIGHT ? -32768 : 0;
}

static void forget_steps(void)
{
    free(s_steps);
    s_steps = nullptr;
    s_count = s_capacity = s_next = 0;
}

static int add_step(const VpadStep &step)
{
    if (s_count == s_capacity) {
        int capacity = s_capacity ? s_capacity * 2 : 32;
        VpadStep *grown = (VpadStep *)realloc(s_steps, (size_t)capacity * sizeof *grown);
        if (!grown) return 0;
        s_steps = grown;
        s_capacity = capacity;
    }
    s_steps[s_count++] = step;
    return 1;
}

int vpad_attach(void)
{
    if (s_joystick) return 1;
    SDL_VirtualJoystickDesc desc;
    SDL_zero(desc);
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = RUR_PAD_AXES;
    desc.nbuttons = RUR_PAD_BUTTONS;
    desc.name = "NESOstrel virtual controller";
    int index = SDL_JoystickAttachVirtualEx(&desc);
    SDL_Joystick *joystick = index >= 0 ? SDL_JoystickOpen(index) : nullptr;
    if (!joystick) {
        fprintf(stderr, "virtual controller: %s\n", SDL_GetError());
        if (index >= 0) SDL_JoystickDetachVirtual(index);
        return 0;
    }
    s_joystick = joystick;
    s_instance = SDL_JoystickInstanceID(joystick);
    memset(s_hold, 0, sizeof s_hold);
    memset(s_axis_hold, 0, sizeof s_axis_hold);
    printf("[rur input] virtual controller attached (%d steps)\n", s_count);
    fflush(stdout);
    return 1;
}

// The steps of a script's text; 0 with the unknown input said.
static int parse_script(const char *path, const char *text)
{
    forget_steps();
    std::string line;
    for (const char *at = text; *at;) {
        const char *end = strchr(at, '\n');
        size_t n = end ? (size_t)(end - at) : strlen(at);
        line.assign(at, n);
        at += n + (end ? 1 : 0);
        char *p = &line[0];
        while (*p == ' ' || *p == '\t') p++;
        if (!*p || *p == '\r' || *p == '#') continue;
        if (!isdigit((unsigned char)*p)) continue;
        VpadStep step{};
        step.frame = strtoll(p, &p, 10);
        char *save = nullptr;
        for (char *token = strtok_r(p, " \t\r", &save); token && strcmp(token, "-") != 0;
             token = strtok_r(nullptr, " \t\r", &save)) {
            int32_t code = 0;
            if (!rur_pad_parse(token, &code)) {
                fprintf(stderr, "%s: unknown controller input %s\n", path, text_shown(token).c_str());
                forget_steps();
                return 0;
            }
            if (code >= 1 && code <= RUR_PAD_BUTTONS) {
                step.mask |= 1u << (code - 1);
            } else if (code >= RUR_PAD_AXIS_BASE && code < RUR_PAD_AXIS_BASE + 2 * RUR_PAD_AXES) {
                int axis = (code - RUR_PAD_AXIS_BASE) / 2;
                step.axes[axis] = (code - RUR_PAD_AXIS_BASE) % 2 ? 32767 : -32768;
            } else if (code > RUR_PAD_CHORD_BASE) {
                step.mask |= (uint32_t)(code - RUR_PAD_CHORD_BASE);
            }
        }
        if (!add_step(step)) break;
    }
    return 1;
}

// A pipe's or FIFO's script being read on its own thread. The thread keeps
// its share until it ends: a window that closes before the writer comes
// leaves it waiting, and the process ends with it.
struct VpadReader {
    std::atomic<int> done{0};
    int ok = 0;
    char *data = nullptr;
    size_t size = 0;
    char error[1200] = "";
    std::string path;
    ~VpadReader() { free(data); }
};
static std::shared_ptr<VpadReader> s_reader;
// A script read and checked, its controller still to attach.
static uint8_t s_script_ready;

int vpad_open_script(const char *path)
{
    forget_steps();
    s_reader.reset();
    s_script_ready = 0;
    if (!path || !*path) return 1;
    char error[1200];
    if (!user_file_check_stream(path, USER_FILE_SCRIPT, error, sizeof error)) {
        fprintf(stderr, "--virtual-pad: %s\n", error);
        return 0;
    }
    struct stat st;
    if (stat(path, &st) == 0 && S_ISREG(st.st_mode)) {
        char *data = nullptr;
        size_t size = 0;
        if (!user_file_read_stream(path, USER_FILE_SCRIPT, &data, &size, error, sizeof error)) {
            fprintf(stderr, "--virtual-pad: %s\n", error);
            return 0;
        }
        int ok = parse_script(path, data);
        free(data);
        s_script_ready = (uint8_t)ok;
        return ok;
    }
    std::shared_ptr<VpadReader> reader = std::make_shared<VpadReader>();
    reader->path = path;
    try {
        std::thread([reader] {
            reader->ok = user_file_read_stream(reader->path.c_str(), USER_FILE_SCRIPT, &reader->data, &reader->size,
                                               reader->error, sizeof reader->error);
            reader->done.store(1, std::memory_order_release);
        }).detach();
    } catch (const std::system_error &e) {
        fprintf(stderr, "--virtual-pad: cannot read %s: %s\n", path, e.what());
        return 0;
    }
    s_reader = reader;
    return 1;
}

void vpad_poll_script(void)
{
    if (s_reader && s_reader->done.load(std::memory_order_acquire)) {
        std::shared_ptr<VpadReader> reader = std::move(s_reader);
        if (!reader->ok) fprintf(stderr, "--virtual-pad: %s\n", reader->error);
        else s_script_ready = (uint8_t)parse_script(reader->path.c_str(), reader->data);
    }
    if (s_script_ready) {
        s_script_ready = 0;
        vpad_attach();
    }
}

void vpad_step(int64_t frame)
{
    if (!s_joystick) return;
    bool applied = false;
    while (s_next < s_count && s_steps[s_next].frame <= frame) {
        const VpadStep &s = s_steps[s_next++];
        for (int b = 0; b < RUR_PAD_BUTTONS; b++) SDL_JoystickSetVirtualButton(s_joystick, b, (s.mask >> b) & 1);
        for (int a = 0; a < RUR_PAD_AXES; a++) SDL_JoystickSetVirtualAxis(s_joystick, a, s.axes[a]);
        applied = true;
    }
    if (applied) {
        printf("[rur input] f=%ld virtual controller step %d\n", (long)frame, s_next);
        fflush(stdout);
    }
}

void vpad_press(uint32_t mask, int32_t frames)
{
    if (!s_joystick) return;
    for (int b = 0; b < RUR_PAD_BUTTONS; b++)
        if (mask >> b & 1) {
            SDL_JoystickSetVirtualButton(s_joystick, b, 1);
            s_hold[b] = frames;
        }
}

void vpad_push_axis(int axis, int16_t value, int32_t frames)
{
    if (!s_joystick || axis < 0 || axis >= RUR_PAD_AXES) return;
    SDL_JoystickSetVirtualAxis(s_joystick, axis, value);
    s_axis_hold[axis] = frames;
}

void vpad_tick(void)
{
    if (!s_joystick) return;
    for (int b = 0; b < RUR_PAD_BUTTONS; b++)
        if (s_hold[b] > 0 && --s_hold[b] == 0) SDL_JoystickSetVirtualButton(s_joystick, b, 0);
    for (int a = 0; a < RUR_PAD_AXES; a++)
        if (s_axis_hold[a] > 0 && --s_axis_hold[a] == 0) SDL_JoystickSetVirtualAxis(s_joystick, a, axis_rest(a));
}

void vpad_detach(void)
{
    if (s_joystick) {
        SDL_JoystickClose(s_joystick);
        for (int i = 0; i < SDL_NumJoysticks(); i++)
            if (SDL_JoystickIsVirtual(i) && SDL_JoystickGetDeviceInstanceID(i) == s_instance) {
                SDL_JoystickDetachVirtual(i);
                break;
            }
    }
    s_joystick = nullptr;
    s_instance = -1;
    s_reader.reset();
    s_script_ready = 0;
    forget_steps();
}
