// Save states beyond the quick state: the snapshot ring's store, eviction
// and drops as a table; rewind and the save-state browser in process over a
// stand-in host whose images carry their frame number (counts, resume,
// budget, slot and thumbnail files, the picture scaler, a failed write);
// and the real window program under Xvfb driven over its control server,
// saving, replacing and loading a slot and rewinding as a player would.
#include "machine/state/snapshot_ring.h"
#include "frontend/state_ui.h"
#include "base/hash.h"
#include "host/output_rule.h"
#include "tests/imgui_text.h"
#include "imgui_impl_sdlrenderer2.h"
#include "base/png.h"
#include "tests/frontend/control_window.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

// ------------------------------------------------------------ snapshot ring

uint8_t *image_of(uint32_t tick)
{
    uint8_t *p = (uint8_t *)malloc(4);
    memcpy(p, &tick, 4);
    return p;
}

TEST(SnapshotRing, CapacityIsLimited)
{
    const struct {
        uint32_t n, capacity;
    } cases[] = {{0, 40}, {1, 1}, {512, 512}, {600, 512}, {100000, 512}};
    for (const auto &c : cases) {
        obe_snap_ring *r = obe_snap_ring_create(c.n);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(obe_snap_ring_depth(r), c.capacity) << c.n;
        EXPECT_EQ(obe_snap_ring_count(r), 0u);
        obe_snap_ring_destroy(r);
    }
}

// Operations on a fresh ring: 's' stores tick, 'a' drops after tick, 'x'
// drops tick. Expected: the tick of each slot (-1 free), the cursor, the
// oldest and newest tick and the last operation's result.
struct RingCase {
    const char *name;
    uint32_t capacity;
    std::vector<std::pair<char, uint32_t>> ops;
    std::vector<int64_t> slots;
    uint32_t cursor, oldest, newest, result;
};

TEST(SnapshotRing, StoresEvictsAndDrops)
{
    const RingCase cases[] = {
        {"fills in order", 3, {{'s', 10}, {'s', 11}}, {10, 11, -1}, 2, 10, 11, 1},
        {"the smallest tick is evicted", 3, {{'s', 10}, {'s', 11}, {'s', 12}, {'s', 13}}, {13, 11, 12}, 1, 11, 13, 1},
        {"a present tick is replaced in place",
         3,
         {{'s', 10}, {'s', 11}, {'s', 12}, {'s', 13}, {'s', 11}},
         {13, 11, 12},
         1,
         11,
         13,
         1},
        {"ticks compare unsigned",
         2,
         {{'s', 5}, {'s', 4294967295u}, {'s', 7}},
         {
             7,
             4294967295,
         },
         1,
         7,
         4294967295u,
         1},
        {"evicted in any order", 3, {{'s', 30}, {'s', 10}, {'s', 20}, {'s', 40}}, {30, 40, 20}, 2, 20, 40, 1},
        {"drop after",
         5,
         {{'s', 10}, {'s', 11}, {'s', 12}, {'s', 13}, {'s', 14}, {'a', 12}},
         {10, 11, 12, -1, -1},
         0,
         10,
         12,
         2},
        {"drop after nothing newer", 3, {{'s', 10}, {'s', 11}, {'a', 11}}, {10, 11, -1}, 2, 10, 11, 0},
        {"a dropped tick leaves a hole the cursor finds later",
         4,
         {{'s', 1}, {'s', 2}, {'s', 3}, {'x', 2}, {'s', 4}},
         {1, -1, 3, 4},
         0,
         1,
         4,
         1},
        {"the hole is filled once the search reaches it",
         4,
         {{'s', 1}, {'s', 2}, {'s', 3}, {'x', 2}, {'s', 4}, {'s', 5}},
         {1, 5, 3, 4},
         2,
         1,
         5,
         1},
        {"dropping an absent tick", 2, {{'s', 1}, {'x', 9}}, {1, -1}, 1, 1, 1, 0},
        {"only tick 0", 2, {{'s', 0}}, {0, -1}, 1, 0, 0, 1},
        {"empty", 2, {}, {-1, -1}, 0, 0, 0, 0},
    };
    for (const auto &c : cases) {
        obe_snap_ring *r = obe_snap_ring_create(c.capacity);
        uint32_t result = 0;
        for (const auto &op : c.ops) {
            if (op.first == 's') result = (uint32_t)obe_snap_ring_store(r, op.second, image_of(op.second), 4);
            if (op.first == 'a') result = obe_snap_ring_drop_after(r, op.second);
            if (op.first == 'x') result = (uint32_t)obe_snap_ring_drop_tick(r, op.second);
        }
        uint32_t used = 0;
        for (uint32_t i = 0; i < c.capacity; i++) {
            const obe_snap_slot &s = r->slots[i];
            EXPECT_EQ(s.used ? (int64_t)s.tick : -1, c.slots[i]) << c.name << ", slot " << i;
            if (!s.used) {
                EXPECT_EQ(s.data, nullptr) << c.name;
                EXPECT_EQ(s.size, 0u) << c.name;
                continue;
            }
            used++;
            uint64_t size = 0;
            const uint8_t *p = obe_snap_ring_peek(r, s.tick, &size);
            ASSERT_NE(p, nullptr) << c.name;
            uint32_t inside;
            memcpy(&inside, p, 4);
            EXPECT_EQ(inside, s.tick) << c.name << ": the image stored last under the tick";
            EXPECT_EQ(size, 4u);
            EXPECT_TRUE(obe_snap_ring_has(r, s.tick));
        }
        EXPECT_EQ(obe_snap_ring_count(r), used) << c.name;
        EXPECT_EQ(r->cursor, c.cursor) << c.name;
        EXPECT_EQ(obe_snap_ring_oldest_tick(r), c.oldest) << c.name;
        EXPECT_EQ(obe_snap_ring_newest_tick(r), c.newest) << c.name;
        EXPECT_EQ(result, c.result) << c.name;
        obe_snap_ring_destroy(r);
    }
}

int saved_ticks, loaded_tick = -1;
int save_tick(void *, uint32_t tick, uint8_t **data, uint64_t *size)
{
    saved_ticks++;
    if (tick == 99) return 0;   // the producer fails
    *data = image_of(tick);
    *size = 4;
    return 1;
}
int load_tick(void *, uint32_t tick, const uint8_t *data, uint64_t size)
{
    uint32_t inside;
    memcpy(&inside, data, 4);
    loaded_tick = (int)inside;
    return size == 4 && inside == tick ? 7 : 0;
}

TEST(SnapshotRing, RefusalsCallbacksAndNullRings)
{
    obe_snap_ring *r = obe_snap_ring_create(2);
    uint8_t *kept = image_of(1);
    EXPECT_EQ(obe_snap_ring_store(r, 1, kept, 0), 0);   // the caller keeps the buffer
    EXPECT_EQ(obe_snap_ring_store(r, 1, nullptr, 4), 0);
    EXPECT_EQ(obe_snap_ring_count(r), 0u);
    free(kept);
    uint64_t size = 9;
    EXPECT_EQ(obe_snap_ring_peek(r, 3, &size), nullptr);
    EXPECT_EQ(size, 0u);

    const obe_snap_callbacks cb = {nullptr, save_tick, load_tick};
    EXPECT_EQ(obe_snap_ring_save(r, 5, &cb), 1);
    EXPECT_EQ(obe_snap_ring_save(r, 99, &cb), 0);
    EXPECT_EQ(saved_ticks, 2);
    EXPECT_EQ(obe_snap_ring_load(r, 5, &cb), 7);   // the consumer's result
    EXPECT_EQ(loaded_tick, 5);
    EXPECT_EQ(obe_snap_ring_load(r, 6, &cb), 0);
    EXPECT_EQ(obe_snap_ring_save(r, 5, nullptr), 0);
    EXPECT_EQ(obe_snap_ring_load(r, 5, nullptr), 0);
    EXPECT_EQ(obe_snap_ring_clear(r), r);
    EXPECT_EQ(obe_snap_ring_count(r), 0u);
    EXPECT_EQ(r->cursor, 0u);
    EXPECT_EQ(obe_snap_ring_depth(r), 2u);
    obe_snap_ring_destroy(r);

    uint8_t *mine = image_of(1);
    EXPECT_EQ(obe_snap_ring_store(nullptr, 1, mine, 4), 0);
    free(mine);
    EXPECT_EQ(obe_snap_ring_depth(nullptr), 0u);
    EXPECT_EQ(obe_snap_ring_count(nullptr), 0u);
    EXPECT_EQ(obe_snap_ring_has(nullptr, 1), 0);
    EXPECT_EQ(obe_snap_ring_peek(nullptr, 1, nullptr), nullptr);
    EXPECT_EQ(obe_snap_ring_drop_tick(nullptr, 1), 0);
    EXPECT_EQ(obe_snap_ring_drop_after(nullptr, 1), 0u);
    EXPECT_EQ(obe_snap_ring_oldest_tick(nullptr), 0u);
    EXPECT_EQ(obe_snap_ring_newest_tick(nullptr), 0u);
    EXPECT_EQ(obe_snap_ring_clear(nullptr), nullptr);
    obe_snap_ring_destroy(nullptr);
}

// ------------------------------------------------------------ in process

// The stand-in host: a frame counter, images of image_size bytes that begin
// with the frame they were taken at, and a restore that sets the counter
// back to the image's frame, as the window's restore does.
int64_t host_frame;
size_t image_size = 64;
int noise = 0;   // nonzero: past its first 64 bytes an image is noise that does not pack
int exact = 0;   // nonzero: the restore takes only an image as its frame's capture made it
int64_t restored_frame = -1;
int available = 1;

// Noise: one pool, each frame's image taken from its own offset, so that
// neither an image nor its difference from the next one packs.
const uint8_t *noise_pool(void)
{
    static std::vector<uint8_t> pool;
    if (pool.empty()) {
        pool.resize((64u << 20) + (1u << 20));
        uint64_t x = 0x9E3779B97F4A7C15ull;
        for (size_t i = 0; i + 8 <= pool.size(); i += 8) {
            x ^= x << 13, x ^= x >> 7, x ^= x << 17;
            memcpy(&pool[i], &x, 8);
        }
    }
    return pool.data();
}
void fill_image(uint8_t *data, size_t size, int64_t frame)
{
    memcpy(data, &frame, 8);
    memset(data + 8, 0x5A, size - 8);
    data[size - 1] = (uint8_t)frame;
    if (noise && size > 64) memcpy(data + 64, noise_pool() + (frame % 4096) * 251, size - 64);
}
int host_save(uint8_t **data, size_t *size, char *, size_t)
{
    *data = (uint8_t *)malloc(image_size);
    if (!*data) return 0;
    fill_image(*data, image_size, host_frame);
    *size = image_size;
    return 1;
}
int host_restore(const uint8_t *data, size_t size, char *error, size_t error_size)
{
    int64_t frame = -1;
    if (size >= 8) memcpy(&frame, data, 8);
    std::vector<uint8_t> expected(size >= 8 ? size : 8);
    if (exact) fill_image(expected.data(), expected.size(), frame);
    if (size < 8 || (exact && memcmp(expected.data(), data, size) != 0)) {
        snprintf(error, error_size, size < 8 ? "not an image" : "not the image of frame %ld", (long)frame);
        return 0;
    }
    memcpy(&restored_frame, data, 8);
    host_frame = restored_frame;
    return 1;
}
uint64_t host_frames(void) { return (uint64_t)host_frame; }
int host_available(void) { return available; }

class StatesInProcess : public testing::Test {
protected:
    void SetUp() override
    {
        dir = scratch_path("states_", testing::UnitTest::GetInstance()->current_test_info()->name());
        mkdir(dir.c_str(), 0755);
        state_path = dir + "/game.state";
        host_frame = 0;
        image_size = 64;
        noise = 0;
        exact = 0;
        restored_frame = -1;
        available = 1;
        rur_state_ui_m.slot_selection = 0;
        RurUiHost h{};
        h.frames_done = host_frames;
        h.state_path = state_path.c_str();
        h.state_save = host_save;
        h.state_restore = host_restore;
        h.states_available = host_available;
        h.frame_seconds = 1.0 / 60;
        rur_state_ui_configure(1, 100, 4);
        rur_state_ui_init(nullptr, &h);
        // The window's places are known once it runs.
        host_output_places_known(1);
    }
    void TearDown() override
    {
        host_output_places_known(0);
        rur_state_ui_shutdown();
        std::string cmd = "rm -rf '" + dir + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
    }
    // Runs frames up to and including last, as the window does.
    void run_to(int64_t last)
    {
        while (host_frame < last) rur_state_ui_frame(++host_frame);
    }
    std::string status()
    {
        char buffer[320];
        rur_state_ui_status(buffer, sizeof buffer);
        return buffer;
    }
    long member(const std::string &name)
    {
        std::string s = status();
        size_t at = s.find("\"" + name + "\":");
        return at == std::string::npos ? -999 : atol(s.c_str() + at + name.size() + 3);
    }
    void key(SDL_Scancode sc, int times = 1)
    {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.scancode = sc;
        for (int i = 0; i < times; i++) rur_state_ui_event(&e);
    }
    std::string dir, state_path;
};

TEST_F(StatesInProcess, RewindCountFollowsDepthAndInterval)
{
    const struct {
        int enabled, depth, interval;
        int64_t frames;
        long count;
    } cases[] = {
        {1, 100, 4, 40, 10},
        {1, 100, 4, 400, 100},
        {1, 100, 4, 1000, 100},
        {1, 10, 4, 20, 5},
        {1, 0, 0, 12, 4},                 // depth 4, interval 1
        {1, 1000, 1000, 60 * 250, 240},   // depth 240, interval 60
        {1, 1000, 1000, 60 * 100, 100},
        {5, 6, 3, 12, 4},   // any nonzero enables
        {0, 100, 4, 40, 0},
    };
    for (const auto &c : cases) {
        rur_state_ui_configure(c.enabled, c.depth, c.interval);
        host_frame = 0;
        rur_state_ui_reset();
        run_to(c.frames);
        EXPECT_EQ(member("rewind_count"), c.count) << c.depth << "/" << c.interval << " after " << c.frames;
        EXPECT_EQ(obe_snap_ring_count(rur_state_ui_m.ring), (uint32_t)c.count);
        EXPECT_NE(status().find(c.enabled ? "\"rewind_enabled\":true" : "\"rewind_enabled\":false"), std::string::npos);
    }
}

TEST_F(StatesInProcess, GoingBackRestoresThatFrameAndDropsNewerEntries)
{
    const int steps[] = {0, 3, 9};
    for (int k : steps) {
        rur_state_ui_configure(1, 10, 4);   // a change forgets the history
        host_frame = 0;
        run_to(100);   // captures at 1, 5, ... 97: the last ten kept
        ASSERT_EQ(member("rewind_count"), 10);
        EXPECT_EQ(member("rewind_frame"), -1);   // only while the rewind panel is open
        ASSERT_EQ(rur_state_ui_open(1), 1);
        EXPECT_NE(status().find("\"state_panel\":\"rewind\""), std::string::npos);
        EXPECT_EQ(member("rewind_frame"), 97);
        key(SDL_SCANCODE_LEFT, k);
        EXPECT_EQ(member("rewind_frame"), 97 - 4 * k);
        run_to(110);   // nothing is captured while a panel is open
        EXPECT_EQ(member("rewind_count"), 10);
        key(SDL_SCANCODE_RETURN);
        EXPECT_EQ(restored_frame, 97 - 4 * k) << k;
        EXPECT_EQ(rur_state_ui_is_open(), 0);
        EXPECT_EQ(member("rewind_count"), 10 - k);
        EXPECT_EQ(obe_snap_ring_count(rur_state_ui_m.ring), (uint32_t)(10 - k));
        EXPECT_EQ(obe_snap_ring_newest_tick(rur_state_ui_m.ring), (uint32_t)(97 - 4 * k));
        EXPECT_STREQ(rur_state_ui_m.status, "Resumed from rewind");
        // The next capture comes an interval after the restored frame.
        run_to(host_frame + 3);
        EXPECT_EQ(member("rewind_count"), 10 - k);
        run_to(host_frame + 1);
        EXPECT_EQ(member("rewind_count"), 11 - k > 10 ? 10 : 11 - k);
        EXPECT_EQ(obe_snap_ring_newest_tick(rur_state_ui_m.ring), (uint32_t)(101 - 4 * k));
    }
}

TEST_F(StatesInProcess, LargeStatesStopAtTheMemoryBudget)
{
    // Images of noise are held whole; images alike from moment to moment
    // (as a game's are) are held as packed differences, and far more of
    // them fit under the limit than their whole size would let.
    const struct {
        size_t size;
        int noise;
        int64_t captures;
        long count;
        bool capped;
        const char *message;
    } cases[] = {
        {50u << 20, 1, 3, 2, true, ""},
        {20u << 20, 1, 10, 6, true, ""},
        {20u << 20, 0, 10, 10, false, ""},
        {2u << 20, 0, 120, 100, false, ""},
        {(64u << 20) + 1, 0, 2, 0, false, "Rewind snapshot exceeds the memory limit"},
    };
    for (const auto &c : cases) {
        rur_state_ui_reset();
        rur_state_ui_m.status[0] = 0;
        image_size = c.size;
        noise = c.noise;
        exact = 1;
        rur_state_ui_configure(1, 100, 1);
        host_frame = 0;
        run_to(c.captures);
        EXPECT_EQ(member("rewind_count"), c.count) << c.size;
        EXPECT_EQ(obe_snap_ring_count(rur_state_ui_m.ring), (uint32_t)c.count);
        EXPECT_LE(rur_state_ui_m.history_bytes, 128u << 20);
        EXPECT_NE(status().find(c.capped ? "\"rewind_capped\":true" : "\"rewind_capped\":false"), std::string::npos)
            << c.size;
        if (c.count) {
            EXPECT_EQ(obe_snap_ring_oldest_tick(rur_state_ui_m.ring), (uint32_t)(c.captures - c.count + 1));
            // The oldest moment comes back as it was taken.
            ASSERT_EQ(rur_state_ui_open(1), 1);
            for (long k = 0; k < c.count; k++) key(SDL_SCANCODE_LEFT);
            EXPECT_EQ(member("rewind_frame"), c.captures - c.count + 1);
            key(SDL_SCANCODE_RETURN);
            EXPECT_EQ(restored_frame, c.captures - c.count + 1) << c.size;
            EXPECT_STREQ(rur_state_ui_m.status, "Resumed from rewind");
        }
        EXPECT_STREQ(rur_state_ui_m.status, c.count ? "Resumed from rewind" : c.message);
        rur_state_ui_reset();
    }
    noise = exact = 0;
    // The frame counter going back, and states becoming unusable, forget it.
    image_size = 64;
    run_to(10);
    host_frame = 3;
    run_to(4);
    EXPECT_EQ(member("rewind_count"), 1);
    available = 0;
    run_to(8);
    EXPECT_EQ(member("rewind_count"), 0);
    EXPECT_EQ(rur_state_ui_open(1), 0);
    EXPECT_STREQ(rur_state_ui_m.status, "Save states and rewind are unavailable during online play");
}

std::vector<uint8_t> file_bytes(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

uint32_t thumb_pixel(const std::vector<uint8_t> &t, int x, int y)
{
    const uint8_t *p = &t[20 + 4 * (y * 192 + x)];
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

TEST_F(StatesInProcess, SlotFilesCarryTheScaledPictureAndTheDigest)
{
    const struct {
        int w, h;
        int left, width, top, height;
    } cases[] = {
        {256, 240, 38, 115, 0, 108}, {1, 1, 42, 108, 0, 108},     {1920, 1080, 0, 192, 0, 108},
        {100, 10, 0, 192, 44, 19},   {240, 256, 45, 101, 0, 108},
    };
    const uint32_t BACKGROUND = 0xFF111722u, COLOUR = 0x00C08040u;   // alpha made opaque
    int slot = 0;
    for (const auto &c : cases) {
        std::vector<uint32_t> picture((size_t)c.w * c.h, COLOUR);
        picture[0] = 0x00FFFFFFu;   // the top-left source pixel lands top-left
        rur_state_ui_picture(picture.data(), c.w, c.h);
        ASSERT_EQ(rur_state_ui_open(0), 1);
        rur_state_ui_m.slot_selection = slot;
        host_frame += 10;
        key(SDL_SCANCODE_S);
        EXPECT_STREQ(rur_state_ui_m.status, "State saved");
        char name[64];
        snprintf(name, sizeof name, "/game.slot%02d.state", slot + 1);
        std::vector<uint8_t> image = file_bytes(dir + name), thumb = file_bytes(dir + name + ".thumb");
        ASSERT_EQ(image.size(), 64u);
        ASSERT_EQ(thumb.size(), 82964u);
        uint8_t digest[20];
        ostrelui_sha1_compute(image.data(), image.size(), digest);
        EXPECT_EQ(memcmp(digest, thumb.data(), 20), 0);
        for (int y = 0; y < 108; y++)
            for (int x = 0; x < 192; x++) {
                bool inside = x >= c.left && x < c.left + c.width && y >= c.top && y < c.top + c.height;
                // Nearest neighbour: the pixels whose source is the top-left one are white.
                bool origin = inside && (unsigned)c.w * (unsigned)(x - c.left) / (unsigned)c.width == 0 &&
                              (unsigned)c.h * (unsigned)(y - c.top) / (unsigned)c.height == 0;
                uint32_t want = !inside ? BACKGROUND : origin ? 0xFFFFFFFFu : 0xFF000000u | COLOUR;
                ASSERT_EQ(thumb_pixel(thumb, x, y), want) << c.w << "x" << c.h << " at " << x << "," << y;
            }
        EXPECT_TRUE(rur_state_ui_m.slots[slot].thumb.has_picture);
        rur_state_ui_close();
        slot++;
    }
    // No ".tmp" file stays beside the slots.
    DIR *d = opendir(dir.c_str());
    for (dirent *e; (e = readdir(d));) EXPECT_EQ(strstr(e->d_name, "tmp"), nullptr) << e->d_name;
    closedir(d);
}

TEST_F(StatesInProcess, BrowserSelectionReplacedFilesAndLoading)
{
    rur_state_ui_open(0);
    key(SDL_SCANCODE_DOWN, 2);   // four columns
    EXPECT_EQ(member("state_slot"), 9);
    key(SDL_SCANCODE_RIGHT, 5);
    EXPECT_EQ(member("state_slot"), 12);
    key(SDL_SCANCODE_UP);
    EXPECT_EQ(member("state_slot"), 8);
    key(SDL_SCANCODE_DOWN);
    key(SDL_SCANCODE_S);   // no picture yet: no thumbnail
    EXPECT_EQ(access((dir + "/game.slot12.state").c_str(), F_OK), 0);
    EXPECT_NE(access((dir + "/game.slot12.state.thumb").c_str(), F_OK), 0);
    EXPECT_TRUE(rur_state_ui_m.slots[11].exists);
    EXPECT_NE(rur_state_ui_m.slots[11].time[0], 0);
    EXPECT_FALSE(rur_state_ui_m.slots[11].thumb.has_picture);

    // A slot saved with a picture, then replaced by another image.
    uint32_t px = 0xFF00FF00u;
    rur_state_ui_picture(&px, 1, 1);
    host_frame = 300;
    key(SDL_SCANCODE_S);
    EXPECT_TRUE(rur_state_ui_m.slots[11].thumb.has_picture);
    key(SDL_SCANCODE_ESCAPE);
    EXPECT_STREQ(rur_state_ui_m.status, "Closed without loading a state");
    EXPECT_NE(status().find("\"state_panel\":\"closed\",\"state_slot\":12,"), std::string::npos);
    std::vector<uint8_t> other(64, 1);
    int64_t other_frame = 777;
    memcpy(other.data(), &other_frame, 8);
    scratch_write(dir + "/game.slot12.state", std::string(other.begin(), other.end()));
    rur_state_ui_open(0);
    EXPECT_FALSE(rur_state_ui_m.slots[11].thumb.has_picture);   // the placeholder

    // Loading restores the slot's image, forgets rewind and closes.
    run_to(310);   // nothing captured while open
    rur_state_ui_close();
    run_to(320);
    EXPECT_GT(member("rewind_count"), 0);
    rur_state_ui_open(0);
    key(SDL_SCANCODE_RETURN);
    EXPECT_EQ(restored_frame, 777);
    EXPECT_STREQ(rur_state_ui_m.status, "State loaded");
    EXPECT_EQ(rur_state_ui_is_open(), 0);
    EXPECT_EQ(member("rewind_count"), 0);

    // An empty slot does not load and leaves the panel open; a refused image
    // gives the host's message.
    rur_state_ui_open(0);
    key(SDL_SCANCODE_LEFT);
    key(SDL_SCANCODE_RETURN);
    EXPECT_STREQ(rur_state_ui_m.status, "No readable state in this slot");
    scratch_write(dir + "/game.slot11.state", "abc");
    key(SDL_SCANCODE_RETURN);
    EXPECT_STREQ(rur_state_ui_m.status, "not an image");
    EXPECT_EQ(rur_state_ui_is_open(), 1);
    // Opening the other panel switches; opening the same one closes it.
    EXPECT_EQ(rur_state_ui_open(1), 1);
    EXPECT_NE(status().find("\"state_panel\":\"rewind\""), std::string::npos);
    EXPECT_EQ(rur_state_ui_open(1), 1);
    EXPECT_EQ(rur_state_ui_is_open(), 0);
    EXPECT_STREQ(rur_state_ui_m.status, "Closed without loading a state");
}

TEST_F(StatesInProcess, AFailedWriteKeepsTheOldSlotAndLeavesNoTemporaryFile)
{
    rur_state_ui_open(0);
    key(SDL_SCANCODE_S);
    std::vector<uint8_t> before = file_bytes(dir + "/game.slot01.state");
    ASSERT_EQ(before.size(), 64u);
    // A file-size limit makes the write fail after the temporary file exists.
    struct rlimit old;
    getrlimit(RLIMIT_FSIZE, &old);
    void (*previous)(int) = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = {1000, old.rlim_max};
    image_size = 5000;
    host_frame = 50;
    setrlimit(RLIMIT_FSIZE, &small);
    key(SDL_SCANCODE_S);
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, previous);
    EXPECT_EQ(std::string(rur_state_ui_m.status), "Not saved: cannot write " + dir + "/game.slot01.state: too large");
    EXPECT_EQ(file_bytes(dir + "/game.slot01.state"), before);
    DIR *d = opendir(dir.c_str());
    for (dirent *e; (e = readdir(d));) EXPECT_EQ(strstr(e->d_name, "tmp"), nullptr) << e->d_name;
    closedir(d);
}

// Without a quick state path (a game name longer than a state's name may
// be) the browser's Save says why there is no file, and writes nothing.
TEST_F(StatesInProcess, ASlotWithoutAPathSaysWhy)
{
    rur_state_ui_shutdown();
    RurUiHost h{};
    h.frames_done = host_frames;
    h.state_path = "";
    h.state_save = host_save;
    h.state_restore = host_restore;
    h.states_available = host_available;
    h.frame_seconds = 1.0 / 60;
    rur_state_ui_init(nullptr, &h);
    setenv("NESOSTREL_SAVE_NAME", std::string(520, 'n').c_str(), 1);
    rur_state_ui_open(0);
    key(SDL_SCANCODE_S);
    unsetenv("NESOSTREL_SAVE_NAME");
    EXPECT_EQ(std::string(rur_state_ui_m.status), "Not saved: the save-state slot has no file: its name "
                                                  "(NESOSTREL_SAVE_NAME) is longer than the 511 bytes a game's "
                                                  "name may be");
    EXPECT_EQ(scratch_names(dir), std::vector<std::string>{});
}

// The rectangles of the pictures a frame draws (every draw command of a
// texture other than the font's), in drawing order.
std::vector<ImRect> drawn_pictures(const ImDrawData *dd)
{
    std::vector<ImRect> out;
    for (int l = 0; l < dd->CmdListsCount; l++) {
        const ImDrawList *list = dd->CmdLists[l];
        for (const ImDrawCmd &cmd : list->CmdBuffer) {
            if (cmd.UserCallback || cmd.TextureId == ImGui::GetIO().Fonts->TexID || !cmd.ElemCount) continue;
            ImRect r(FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX);
            for (unsigned i = 0; i < cmd.ElemCount; i++)
                r.Add(list->VtxBuffer[cmd.VtxOffset + list->IdxBuffer[cmd.IdxOffset + i]].pos);
            out.push_back(r);
        }
    }
    return out;
}

// The browser with every slot saved and the rewind strip, drawn in the
// window's fonts (Lato when the build has it, and the built-in font) at
// every size the menu fits, from the smallest window up: every text shows
// whole, none on another, a slot's date apart from the next row's title,
// and the strip's ages all different (four frames apart are 0.07 s). The
// rewind view's pictures lie inside the window, the strip's all one size,
// the selected moment's picture above them larger than they are. Each
// size's rewind view is kept as a picture beside the test's output.
TEST_F(StatesInProcess, BrowserAndRewindTextsShowWholeAndApart)
{
    for (int i = 1; i <= 12; i++) {
        char name[64];
        snprintf(name, sizeof name, "/game.slot%02d.state", i);
        scratch_write(dir + name, "a state");
    }
    // Twenty entries, each with a picture.
    std::vector<uint32_t> game(256 * 240, 0xFF2860B0u);
    rur_state_ui_picture(game.data(), 256, 240);
    run_to(80);
    // A software renderer makes the pictures' textures and draws the frames.
    SDL_Surface *surface = SDL_CreateRGBSurfaceWithFormat(0, 1280, 960, 32, SDL_PIXELFORMAT_ARGB8888);
    ASSERT_NE(surface, nullptr) << SDL_GetError();
    SDL_Renderer *renderer = SDL_CreateSoftwareRenderer(surface);
    ASSERT_NE(renderer, nullptr) << SDL_GetError();
    rur_state_ui_m.renderer = renderer;
    ImGuiContext *ctx = ImGui::CreateContext();
    ImGuiIO &io = ImGui::GetIO();
    io.IniFilename = nullptr;
    std::string lato = std::string(NES_BIN_DIR) + "/assets/fonts/LatoLatin-Regular.ttf";
    if (access(lato.c_str(), R_OK) == 0) io.Fonts->AddFontFromFileTTF(lato.c_str(), 20.0f);
    io.Fonts->AddFontDefault();
    unsigned char *px;
    int aw, ah;
    io.Fonts->GetTexDataAsRGBA32(&px, &aw, &ah);
    ASSERT_TRUE(ImGui_ImplSDLRenderer2_Init(renderer));
    auto draw = [](ImVec2 display) {
        for (int f = 0; f < 3; f++) {
            ImGui::GetIO().DisplaySize = display;
            ImGui::GetIO().DeltaTime = 1.0f / 60;
            ImGui_ImplSDLRenderer2_NewFrame();
            ImGui::NewFrame();
            rur_state_ui_render();
            ImGui::Render();
        }
        return drawn_runs(ImGui::GetDrawData());
    };
    const std::vector<std::string> browser = {"Save states", "Enter / A: load",
                                              "S / X: save", "Escape / B: close",
                                              "Slot 01",     rur_state_ui_m.slots[0].time,
                                              "Save slot",   "Load slot",
                                              "Close",       "Save-state browser opened"};
    const std::vector<std::string> rewind = {"Rewind",
                                             "Left / Right: choose a moment",
                                             "Enter / A: resume",
                                             "Escape / B: cancel",
                                             "seconds ago",
                                             "History",
                                             "Resume here",
                                             "Close",
                                             "Rewind opened"};
    for (ImVec2 display : {ImVec2(240, 240), ImVec2(320, 240), ImVec2(500, 400), ImVec2(720, 720), ImVec2(1280, 720),
                           ImVec2(1024, 960)}) {
        std::string at = std::to_string((int)display.x) + "x" + std::to_string((int)display.y);
        ASSERT_EQ(rur_state_ui_open(0), 1);
        std::vector<DrawnRun> runs = draw(display);
        for (const std::string &text : browser) EXPECT_EQ(drawn_check(runs, text), "") << at << ": " << text;
        EXPECT_EQ(drawn_collisions(runs), "") << at;
        EXPECT_EQ(drawn_crowded(runs, 4), "") << at;

        ASSERT_EQ(rur_state_ui_open(1), 1);   // switches to rewind, the newest entry
        key(SDL_SCANCODE_LEFT, 5);
        runs = draw(display);
        for (const std::string &text : rewind) EXPECT_EQ(drawn_check(runs, text), "") << at << ": " << text;
        // The ages, each its own text (two that stand close read as one run).
        std::vector<std::string> ages;
        for (const DrawnRun &r : runs) {
            std::istringstream words(r.text);
            std::string w, mark;
            while (words >> w) {
                if (w == ">") {
                    mark = "> ";
                    continue;
                }
                if (w.size() > 1 && w.back() == 's' && isdigit((unsigned char)w[0])) {
                    ages.push_back(mark + w);
                    EXPECT_EQ(drawn_check(runs, mark + w), "") << at << ": " << mark + w;
                }
                mark.clear();
            }
        }
        // Five moments where they fit, fewer on a small window.
        if (display.x >= 500) { EXPECT_EQ(ages.size(), 5u) << at; }
        EXPECT_GE(ages.size(), 1u) << at;
        for (size_t i = 0; i < ages.size(); i++)
            for (size_t j = i + 1; j < ages.size(); j++)
                EXPECT_NE(ages[i].substr(ages[i][0] == '>' ? 2 : 0), ages[j].substr(ages[j][0] == '>' ? 2 : 0)) << at;
        EXPECT_EQ(drawn_collisions(runs), "") << at;
        std::vector<ImRect> pictures = drawn_pictures(ImGui::GetDrawData());
        ImGuiWindow *panel = ImGui::FindWindowByName("Rewind");
        ASSERT_NE(panel, nullptr);
        std::string sizes;
        for (const ImRect &p : pictures) {
            sizes += std::to_string((int)p.GetWidth()) + "x" + std::to_string((int)p.GetHeight()) + " ";
            EXPECT_TRUE(panel->InnerClipRect.Contains(p) && ImRect(ImVec2(0, 0), display).Contains(p))
                << at << ": a picture from " << p.Min.x << "," << p.Min.y << " to " << p.Max.x << "," << p.Max.y;
        }
        size_t strip = pictures.size() > ages.size() ? 1 : 0;
        EXPECT_EQ(pictures.size() - strip, ages.size()) << at << ": " << sizes;
        for (size_t i = strip; i < pictures.size(); i++) {
            EXPECT_NEAR(pictures[i].GetWidth(), pictures[strip].GetWidth(), 0.5f) << at << ": " << sizes;
            EXPECT_NEAR(pictures[i].GetHeight(), pictures[strip].GetHeight(), 0.5f) << at << ": " << sizes;
        }
        if (strip && pictures.size() > 1) {
            EXPECT_GT(pictures[0].GetWidth(), pictures[1].GetWidth() + 0.5f) << at << ": " << sizes;
        }
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        ImGui_ImplSDLRenderer2_RenderDrawData(ImGui::GetDrawData());
        std::vector<uint32_t> shot((size_t)display.x * (size_t)display.y);
        SDL_Rect area = {0, 0, (int)display.x, (int)display.y};
        ASSERT_EQ(SDL_RenderReadPixels(renderer, &area, SDL_PIXELFORMAT_ARGB8888, shot.data(), 4 * area.w), 0);
        std::string kept = testing::TempDir() + "state_ui_rewind_" + at + ".png";
        FILE *picture = fopen(kept.c_str(), "wb");
        EXPECT_EQ(picture && rur_write_png_stream(picture, shot.data(), area.w, area.h), 1) << kept;
        if (picture) fclose(picture);
        // When the memory limit has dropped moments the depth would keep,
        // the view says how far back the history reaches.
        rur_state_ui_m.history_capped = 1;
        runs = draw(display);
        std::string said;   // the wrapped lines joined
        for (const DrawnRun &r : runs) said += r.text + " ";
        EXPECT_NE(said.find("The 128 MiB memory limit keeps 20 of the 100 moments chosen: rewind reaches 1.3 seconds "
                            "back."),
                  std::string::npos)
            << at << ": " << said;
        EXPECT_EQ(drawn_collisions(runs), "") << at;
        rur_state_ui_m.history_capped = 0;
        rur_state_ui_close();
    }
    ImGui_ImplSDLRenderer2_Shutdown();
    ImGui::DestroyContext(ctx);
    rur_state_ui_shutdown();   // the pictures' textures go before their renderer
    SDL_DestroyRenderer(renderer);
    SDL_FreeSurface(surface);
}

// ------------------------------------------------------------ the window

class StatesWindow : public ControlWindow {
protected:
    // One key press: held for one iteration, so the next press is a new one.
    std::string key(const char *name)
    {
        return c.ask(std::string("{\"cmd\":\"key\",\"name\":\"") + name + "\",\"frames\":1}");
    }
    long placeholder_pixels(const std::string &name)
    {
        std::string path = dir + "/" + name;
        std::string r = c.ask("{\"cmd\":\"screenshot\",\"layer\":\"ui\",\"path\":\"" + path + "\"}");
        EXPECT_NE(r.find("\"ok\":true"), std::string::npos) << r;
        return atol(png_tool("count 38 41 46 '" + path + "'").c_str());   // the theme's card colour
    }
    // Opens the save-state browser, saves the selected slot with S and
    // waits (half a minute at most) for the line that ends in " said":
    // what the run printed meanwhile.
    std::string saved_by_key(const std::string &said)
    {
        c.ask("{\"cmd\":\"action\",\"name\":\"state_menu\"}");
        EXPECT_NE(wait_state("\"state_panel\":\"states\"").find("\"state_panel\":\"states\""), std::string::npos);
        size_t from = scratch_read(dir + "/stdout.txt").size();
        key("S");
        std::string out;
        for (int t = 0; t < 300 && out.find(" " + said + "\n") == std::string::npos; t++)
            usleep(100000), out = scratch_read(dir + "/stdout.txt").substr(from);
        return out;
    }
};

TEST_F(StatesWindow, SlotsAndRewindOverTheControlServer)
{
    ASSERT_TRUE(start_served({"--scale", "2"}, {"NESOSTREL_STATE_DIR=" + dir + "/states", "NESOSTREL_SAVE_NAME=run"}))
        << scratch_read(dir + "/stderr.txt");
    std::string s = c.ask("{\"cmd\":\"state\"}");
    for (int t = 0; t < 1200 && member(s, "frame") < 120; t++) usleep(50000), s = c.ask("{\"cmd\":\"state\"}");
    long f = member(s, "frame");
    EXPECT_NE(s.find("\"state_panel\":\"closed\",\"state_slot\":1,"), std::string::npos) << s;
    EXPECT_EQ(member(s, "rewind_count"), std::min(100L, (f + 3) / 4)) << s;   // captures at frames 1, 5, 9 ...
    EXPECT_EQ(member(s, "rewind_frame"), -1);

    // Open the browser and save slot 1.
    EXPECT_NE(c.ask("{\"cmd\":\"action\",\"name\":\"state_menu\"}").find("\"ok\":true"), std::string::npos);
    s = wait_state("\"state_panel\":\"states\"");
    ASSERT_NE(s.find("\"state_panel\":\"states\""), std::string::npos) << s;
    EXPECT_NE(s.find("\"menu_open\":true"), std::string::npos);
    long placeholders_empty = placeholder_pixels("empty.png");
    key("S");
    std::string slot = dir + "/states/run.slot01.cycstate";
    for (int t = 0; t < 300 && scratch_read(dir + "/stdout.txt").find("State saved") == std::string::npos; t++)
        usleep(100000);
    std::vector<uint8_t> image = file_bytes(slot), thumb = file_bytes(slot + ".thumb");
    ASSERT_GT(image.size(), 0u);
    ASSERT_EQ(thumb.size(), 82964u);
    uint8_t digest[20];
    ostrelui_sha1_compute(image.data(), image.size(), digest);
    EXPECT_EQ(memcmp(digest, thumb.data(), 20), 0);
    // The 256 x 240 picture at columns 38 to 152, the background beside it.
    for (int y = 0; y < 108; y += 7) {
        EXPECT_EQ(thumb_pixel(thumb, 37, y), 0xFF111722u);
        EXPECT_EQ(thumb_pixel(thumb, 153, y), 0xFF111722u);
    }
    long placeholders_saved = placeholder_pixels("saved.png");
    EXPECT_GT(placeholders_empty - placeholders_saved, 5000) << "slot 1 shows its picture";
    key("Escape");
    s = wait_state("\"state_panel\":\"closed\"");
    EXPECT_NE(s.find("\"state_panel\":\"closed\""), std::string::npos) << s;

    // Another image over the slot file: the stale thumbnail is not shown.
    // The control server never writes the state folder; the test puts the
    // image there.
    std::string r = c.ask("{\"cmd\":\"save_state\",\"path\":\"" + dir + "/other.cycstate\"}");
    long saved_frame = member(r, "frame");
    ASSERT_GT(saved_frame, 0) << r;
    scratch_write(slot, scratch_read(dir + "/other.cycstate"));
    c.ask("{\"cmd\":\"action\",\"name\":\"state_menu\"}");
    wait_state("\"state_panel\":\"states\"");
    long placeholders_replaced = placeholder_pixels("replaced.png");
    EXPECT_NEAR(placeholders_replaced, placeholders_empty, 200) << "slot 1 shows the placeholder again";

    // Loading slot 1 goes back to the frame of its image, closes and says so.
    key("Return");
    std::string toast = wait_state("\"title\":\"STATE LOADED\"");
    EXPECT_NE(toast.find("\"toast\":{\"visible\":true,\"title\":\"STATE LOADED\",\"body\":\"Slot 01\"}"),
              std::string::npos)
        << toast;
    s = wait_state("\"state_panel\":\"closed\"");
    std::string out = scratch_read(dir + "/stdout.txt");
    EXPECT_NE(out.find("[rur states] f=" + std::to_string(saved_frame) + " State loaded"), std::string::npos) << out;
    // The history starts again from the loaded frame.
    EXPECT_EQ(member(s, "rewind_count"), (member(s, "frame") - saved_frame + 3) / 4) << s;

    // Rewind: two steps back from the newest entry, then resume.
    for (int t = 0; t < 600 && member(s, "rewind_count") < 8; t++) usleep(50000), s = c.ask("{\"cmd\":\"state\"}");
    c.ask("{\"cmd\":\"action\",\"name\":\"rewind\"}");
    s = wait_state("\"state_panel\":\"rewind\"");
    long count = member(s, "rewind_count"), newest = member(s, "rewind_frame");
    ASSERT_GE(count, 8) << s;
    key("Left");
    wait_state("\"rewind_frame\":" + std::to_string(newest - 4));
    key("Left");
    s = wait_state("\"rewind_frame\":" + std::to_string(newest - 8));
    EXPECT_EQ(member(s, "rewind_frame"), newest - 8) << s;
    c.ask("{\"cmd\":\"screenshot\",\"layer\":\"ui\",\"path\":\"" + dir + "/rewind.png\"}");
    key("Return");
    toast = wait_state("\"body\":\"Resumed from rewind\"");
    EXPECT_NE(toast.find("\"title\":\"STATE LOADED\",\"body\":\"Resumed from rewind\""), std::string::npos) << toast;
    s = wait_state("\"state_panel\":\"closed\"");
    out = scratch_read(dir + "/stdout.txt");
    EXPECT_NE(out.find("[rur states] f=" + std::to_string(newest - 8) + " Resumed from rewind"), std::string::npos)
        << out;
    // The two entries after the resumed frame are gone; the game goes on
    // capturing every fourth frame while the answer comes back, the more
    // the busier the machine.
    long since = member(s, "frame") - (newest - 8);
    EXPECT_LE(member(s, "rewind_count"), count - 2 + (since + 3) / 4) << s;

    // A screenshot (the F12 shortcut) names its file in a toast.
    c.ask("{\"cmd\":\"action\",\"name\":\"screenshot\"}");
    toast = wait_state("\"title\":\"SCREENSHOT SAVED\"");
    const std::string shot = dir + "/screenshots/rur_shot_0000.png";   // in the data folder
    EXPECT_NE(toast.find("\"title\":\"SCREENSHOT SAVED\",\"body\":\"" + shot + "\""), std::string::npos) << toast;
    EXPECT_EQ(access(shot.c_str(), R_OK), 0);

    EXPECT_NE(c.ask("{\"cmd\":\"quit\"}").find("\"ok\":true"), std::string::npos);
    PortRun run = finish(pid);
    pid = -1;
    EXPECT_EQ(run.code, 0) << run.err;
}

// The browser's Save writes a slot and its picture only where the window's
// own states may lie: a slot that is a link to the settings file or into
// the data folder's saves (not the state folder here), or a picture that
// is a link to the image, is refused with "State not saved" and the
// reason, in the panel and in a toast, and neither file is written nor the
// link replaced; without the links the slot is saved as before.
TEST_F(StatesWindow, SlotLinksIntoProtectedPlacesAreRefused)
{
    const std::string config = "[Display]\nWindowScale = 2\n", game = scratch_read(CART);
    scratch_write(dir + "/game.nes", game);
    image = "game.nes";
    const std::string slot = dir + "/sd/run.slot01.cycstate", thumb = slot + ".thumb";
    mkdir((dir + "/sd").c_str(), 0755);
    mkdir((dir + "/saves").c_str(), 0755);
    scratch_write(dir + "/saves/other.sav", "another game's save");
    const struct {
        const char *name;
        const char *slot_to, *thumb_to;   // where each file leads, in the data folder (null: no link)
        std::string said;                 // the status after "[rur states] f=N "
    } cases[] = {
        {"both links", "config.ini", "game.nes",
         "State not saved: the slot: " + slot +
             " is the same file as the settings file; an output never replaces an input"},
        {"the picture a link", nullptr, "game.nes",
         "State not saved: the slot's picture: " + thumb +
             " is the same file as the image; an output never replaces an input"},
        {"a link into the data folder's saves", "saves/other.sav", nullptr,
         "State not saved: the slot: " + slot +
             " lies in the data folder's saves; commands never write the program's own files"},
        {"no link", nullptr, nullptr, "State saved"},
    };
    int n = 0;
    for (const std::string &prog : {PORT, std::string(NES_BIN_DIR) + "/nesostrel-interp"}) {
        program = prog;
        scratch_write(dir + "/config.ini", config);
        ASSERT_TRUE(start_served({}, {"NESOSTREL_STATE_DIR=" + dir + "/sd", "NESOSTREL_SAVE_NAME=run"}))
            << scratch_read(dir + "/stderr.txt");
        std::string s = c.ask("{\"cmd\":\"state\"}");
        for (int t = 0; t < 1200 && member(s, "frame") < 30; t++) usleep(50000), s = c.ask("{\"cmd\":\"state\"}");
        c.ask("{\"cmd\":\"action\",\"name\":\"state_menu\"}");
        ASSERT_NE(wait_state("\"state_panel\":\"states\"").find("\"state_panel\":\"states\""), std::string::npos);
        for (const auto &k : cases) {
            std::string what = prog + ": " + k.name;
            unlink(slot.c_str());
            unlink(thumb.c_str());
            ASSERT_TRUE(!k.slot_to || symlink((dir + "/" + k.slot_to).c_str(), slot.c_str()) == 0);
            ASSERT_TRUE(!k.thumb_to || symlink((dir + "/" + k.thumb_to).c_str(), thumb.c_str()) == 0);
            size_t from = scratch_read(dir + "/stdout.txt").size();
            key("S");
            std::string out;
            for (int t = 0; t < 300 && out.find(" " + k.said + "\n") == std::string::npos; t++)
                usleep(100000), out = scratch_read(dir + "/stdout.txt").substr(from);
            EXPECT_NE(out.find(" " + k.said + "\n"), std::string::npos) << what << ": " << out;
            std::string picture = dir + "/case" + std::to_string(n++) + ".png";
            c.ask("{\"cmd\":\"screenshot\",\"layer\":\"ui\",\"path\":\"" + picture + "\"}");
            EXPECT_TRUE(scratch_read(dir + "/config.ini") == config) << what;
            EXPECT_TRUE(scratch_read(dir + "/game.nes") == game) << what;
            EXPECT_EQ(scratch_read(dir + "/saves/other.sav"), "another game's save") << what;
            struct stat st;
            bool saved = k.said == "State saved";
            EXPECT_EQ(lstat(slot.c_str(), &st) == 0 && S_ISLNK(st.st_mode), k.slot_to != nullptr) << what;
            EXPECT_EQ(lstat(thumb.c_str(), &st) == 0 && S_ISLNK(st.st_mode), k.thumb_to != nullptr) << what;
            EXPECT_EQ(lstat(slot.c_str(), &st) == 0 && S_ISREG(st.st_mode), saved) << what;
            if (saved) continue;
            s = wait_state("\"title\":\"STATE NOT SAVED\"");
            EXPECT_NE(s.find("\"title\":\"STATE NOT SAVED\",\"body\":\"" + k.said.substr(17) + "\""), std::string::npos)
                << what << ": " << s;
            EXPECT_EQ(out.find("State saved"), std::string::npos) << what;
        }
        PortRun r = quit();
        EXPECT_EQ(r.code, 0) << prog << ": " << r.err;
    }
}

// A slot whose picture cannot be written is saved, and the status line
// and a toast say that its picture was not, and why: a ROM whose name
// leaves room for the slot's file but not for its picture's (".thumb"
// more). A name with no room for the slot itself is still not saved.
TEST_F(StatesWindow, ASlotWithoutItsPictureSaysSo)
{
    const std::string game = scratch_read(CART);
    const struct {
        size_t stem;         // bytes of the ROM's name before ".nes"
        std::string said;    // the status after "[rur states] f=N "
        std::string toast;   // the toast's title and body
    } cases[] = {
        {238, "State saved; its picture was not saved: File name too long",
         "\"title\":\"PICTURE NOT SAVED\",\"body\":\"Slot 01 is saved, its picture is not: File name too long\""},
        {250,
         "Not saved: cannot write " + dir + "/sd/" + std::string(250, 'r') + ".slot01.cycstate: File name too long",
         ""},
    };
    for (const auto &k : cases) {
        const std::string stem(k.stem, 'r'), slot = dir + "/sd/" + stem + ".slot01.cycstate";
        scratch_write(dir + "/" + stem + ".nes", game);
        image = stem + ".nes";
        ASSERT_TRUE(start_served({"--no-save"}, {"NESOSTREL_STATE_DIR=" + dir + "/sd"}))
            << scratch_read(dir + "/stderr.txt");
        std::string out = saved_by_key(k.said);
        EXPECT_NE(out.find(" " + k.said + "\n"), std::string::npos) << k.stem << ": " << out;
        EXPECT_EQ(out.find("State saved\n"), std::string::npos) << k.stem << ": " << out;
        EXPECT_EQ(access(slot.c_str(), F_OK) == 0, !k.toast.empty()) << k.stem;
        if (!k.toast.empty()) {
            std::string s = wait_state("\"title\":\"PICTURE NOT SAVED\"");
            EXPECT_NE(s.find(k.toast), std::string::npos) << s;
        }
        // What the panel shows, kept to be looked at.
        c.ask("{\"cmd\":\"screenshot\",\"layer\":\"ui\",\"path\":\"" + testing::TempDir() + "state_ui_slot_" +
              std::to_string(k.stem) + ".png\"}");
        PortRun r = quit();
        EXPECT_EQ(r.code, 0) << r.err;
    }
}

// A slot whose folders are not made yet is asked of the rule before any
// folder is made: a state folder that leads through a link into the mod
// catalogue is refused with "State not saved" and the reason naming the
// first folder it would make, and no folder is made there; in both programs.
TEST_F(StatesWindow, ARefusedSlotMakesNoFolder)
{
    const std::string game = scratch_read(CART);
    scratch_write(dir + "/game.nes", game);
    image = "game.nes";
    mkdir((dir + "/mods").c_str(), 0755);
    ASSERT_EQ(symlink("mods", (dir + "/into").c_str()), 0);
    const std::string said = "State not saved: the slot: " + dir +
                             "/into/new lies in the mod catalogue; commands never write the program's own files";
    for (const std::string &prog : {PORT, std::string(NES_BIN_DIR) + "/nesostrel-interp"}) {
        program = prog;
        ASSERT_TRUE(
            start_served({"--no-save"}, {"NESOSTREL_STATE_DIR=" + dir + "/into/new/states", "NESOSTREL_SAVE_NAME=run"}))
            << scratch_read(dir + "/stderr.txt");
        std::string out = saved_by_key(said);
        EXPECT_NE(out.find(" " + said + "\n"), std::string::npos) << prog << ": " << out;
        EXPECT_EQ(access((dir + "/mods/new").c_str(), F_OK), -1) << prog << ": a folder was made in the catalogue";
        PortRun r = quit();
        EXPECT_EQ(r.code, 0) << prog << ": " << r.err;
    }
}

// With an HD pack (the fixture's own; each save state 3.7 MB, of which 128
// MiB would hold 35 whole) and a moment every frame, the history keeps its
// hundred moments within the limit, and resuming twenty moments back loads
// the moment taken there.
TEST_F(StatesWindow, AnHdPackKeepsTheRewindDepth)
{
    scratch_write(dir + "/config.ini", "[Display]\nHdPackDir = " + tests_source_path("fixture/hdpack") +
                                           "\n[Rewind]\nEnabled = 1\nDepth = 100\nInterval = 1\n");
    ASSERT_TRUE(start_served({"--no-save"})) << scratch_read(dir + "/stderr.txt");
    std::string s = c.ask("{\"cmd\":\"state\"}");
    for (int t = 0; t < 2400 && member(s, "frame") < 130; t++) usleep(50000), s = c.ask("{\"cmd\":\"state\"}");
    ASSERT_GE(member(s, "frame"), 130) << s;
    EXPECT_NE(s.find("\"picture\":[512,480]"), std::string::npos) << s;
    EXPECT_EQ(member(s, "rewind_count"), 100) << s;
    EXPECT_NE(s.find("\"rewind_capped\":false"), std::string::npos) << s;
    EXPECT_LT(member(s, "rewind_bytes"), 128L << 20) << s;

    c.ask("{\"cmd\":\"action\",\"name\":\"rewind\"}");
    s = wait_state("\"state_panel\":\"rewind\"");
    long newest = member(s, "rewind_frame");
    ASSERT_GT(newest, 0) << s;
    for (int k = 1; k <= 20; k++) {   // one press a step, each seen before the next
        key("Left");
        s = wait_state("\"rewind_frame\":" + std::to_string(newest - k));
    }
    EXPECT_EQ(member(s, "rewind_frame"), newest - 20) << s;
    key("Return");
    std::string toast = wait_state("\"body\":\"Resumed from rewind\"");
    EXPECT_NE(toast.find("\"title\":\"STATE LOADED\",\"body\":\"Resumed from rewind\""), std::string::npos) << toast;
    std::string out = scratch_read(dir + "/stdout.txt");
    EXPECT_NE(out.find("[rur states] f=" + std::to_string(newest - 20) + " Resumed from rewind"), std::string::npos)
        << out;
    PortRun r = quit();
    EXPECT_EQ(r.code, 0) << r.err;
}

}   // namespace
