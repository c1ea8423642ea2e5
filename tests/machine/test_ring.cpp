// The event ring: folding rules, wrap-around, muting and the text dump.
#include "machine/ring.h"
#include "machine/hw.h"

#include <gtest/gtest.h>
#include <cstdio>
#include <string>

// Runs rur_ring_dump into a POSIX memory stream and returns its text. The bounds pick events by
// frame, inclusive: DumpGolden's (5, 5) keeps the three frame-5 events and drops those of frames 0
// and 6.
static std::string dump_text(uint32_t first, uint32_t last)
{
    char *buf = nullptr;
    size_t len = 0;
    FILE *f = open_memstream(&buf, &len);
    rur_ring_dump(f, first, last);
    // The stream publishes buf and len only on flush or close, so it must be closed before they
    // are read, and the buffer is then ours to free.
    std::fclose(f);
    std::string s(buf, len);
    free(buf);
    return s;
}

class Ring : public ::testing::Test {
protected:
    // The ring, its mute flag and the cycle counter are globals, so each test starts unmuted,
    // empty and at cycle 0, which the dump's cycle column depends on.
    void SetUp() override
    {
        rur_ring_muted = 0;
        rur_ring_reset();
        hw.cycles = 0;
    }
};

TEST_F(Ring, FoldingRules)
{
    struct Push {
        uint32_t frame;
        uint16_t kind, a;
        uint32_t b;
    };
    struct Case {
        const char *name;
        Push pushes[3];
        int count;
        uint64_t events;   // events held afterwards
        uint16_t last_a;   // fields of the newest event
        uint32_t last_b, last_extra;
    } cases[] = {
        {"same read in one frame folds", {{0, 1, 0x4031, 7}, {0, 1, 0x4031, 7}}, 2, 1, 0x4031, 7, 1},
        {"same read in two frames does not", {{0, 1, 0x4031, 7}, {1, 1, 0x4031, 7}}, 2, 2, 0x4031, 7, 0},
        {"different read value does not", {{0, 1, 0x4031, 7}, {0, 1, 0x4031, 8}}, 2, 2, 0x4031, 8, 0},
        {"ram.interp keeps the first a", {{0, 20, 0x300, 0x400}, {0, 20, 0x305, 0x400}}, 2, 1, 0x300, 0x400, 1},
        {"fds.env keeps the newest b", {{0, 22, 1, 10}, {0, 22, 1, 12}, {0, 22, 1, 14}}, 3, 1, 1, 14, 2},
        {"fds.write never folds", {{0, 2, 0x4024, 1}, {0, 2, 0x4024, 1}}, 2, 2, 0x4024, 1, 0},
    };
    for (const Case &c : cases) {
        // Cases share the one global ring, so each starts it empty. Here extra counts the repeats
        // folded into the newest event: three fds.env pushes hold one event with extra 2 and the
        // last b, 14.
        rur_ring_reset();
        for (int i = 0; i < c.count; i++) {
            rur_ring_frame = c.pushes[i].frame;
            rur_ring_push(c.pushes[i].kind, c.pushes[i].a, c.pushes[i].b);
        }
        rur_ring_event e;
        EXPECT_EQ(rur_ring_total(), c.events) << c.name;
        ASSERT_TRUE(rur_ring_get(rur_ring_total() - 1, &e)) << c.name;
        EXPECT_EQ(e.a, c.last_a) << c.name;
        EXPECT_EQ(e.b, c.last_b) << c.name;
        EXPECT_EQ(e.extra, c.last_extra) << c.name;
        // Kind totals count every push, folded or not, so the first case holds one event but
        // totals 2.
        EXPECT_EQ(rur_ring_kind_total(c.pushes[0].kind), (uint64_t)c.count) << c.name;
    }
}

// Muted pushes and the unknown kind 33 are dropped before any counting, and an unknown kind is
// named "?".
TEST_F(Ring, MutedAndUnknownKindsCountNothing)
{
    rur_ring_muted = 1;
    rur_ring_push(2, 1, 2);
    rur_ring_push_len(31, 0, 5, 100);
    rur_ring_muted = 0;
    rur_ring_push(33, 1, 2);
    EXPECT_EQ(rur_ring_total(), 0u);
    EXPECT_EQ(rur_ring_kind_total(2), 0u);
    EXPECT_EQ(rur_ring_kind_total(33), 0u);
    EXPECT_STREQ(rur_ring_kind_name(33), "?");
}

// Indices are absolute. After CAPACITY+1 pushes the first is overwritten, so index 0 fails, the
// oldest is 1 and index CAPACITY holds the last push, b = CAPACITY.
TEST_F(Ring, WrapKeepsTheNewestCapacityEvents)
{
    for (uint32_t i = 0; i < RUR_RING_CAPACITY + 1; i++) rur_ring_push(2, 0, i);
    rur_ring_event e;
    EXPECT_EQ(rur_ring_oldest(), 1u);
    EXPECT_EQ(rur_ring_get(0, &e), 0);
    ASSERT_EQ(rur_ring_get(1, &e), 1);
    EXPECT_EQ(e.b, 1u);
    ASSERT_EQ(rur_ring_get(RUR_RING_CAPACITY, &e), 1);
    EXPECT_EQ(e.b, RUR_RING_CAPACITY);
}

// rur_ring_frame and hw.cycles keep their values until set again, so the mod.fail event has frame
// 6 but cycle 200. The idbytes line prints b then extra, low byte first (41..48), and then a (11
// 22).
TEST_F(Ring, DumpGolden)
{
    hw.cycles = 100;
    rur_ring_push(1, 0x4031, 0x1A5);
    rur_ring_push(1, 0x4031, 0x1A5);
    rur_ring_frame = 5;
    hw.cycles = 200;
    rur_ring_push_len(31, 0, 5, 1234);
    rur_ring_push(10, 2, 1);
    rur_ring_push_len(25, 0x2211, 0x44434241, 0x48474645);
    rur_ring_frame = 6;
    rur_ring_push(30, 0xC000, 1);
    EXPECT_EQ(dump_text(0, 0xFFFFFFFFu),
              "# rur event ring: 5 events recorded, 5 held (oldest index 0), capacity 1048576\n"
              "# totals since power-on (repeats included): fds.read=2 fds.side=1 fds.idbytes=1 mod.fail=1 state=1\n"
              "# index frame cycle kind detail [xN folded repeats]\n"
              "0 0 100 fds.read 4031 A5 x2\n"
              "1 5 200 state save frame=5 bytes=1234\n"
              "2 5 200 fds.side side 1 inserted (hle)\n"
              "3 5 200 fds.idbytes id=41 42 43 44 45 46 47 48 11 22\n"
              "4 6 200 mod.fail routine=C000 budget instructions=0\n");
    std::string only5 = dump_text(5, 5);
    EXPECT_NE(only5.find("fds.read=2"), std::string::npos);   // totals cover the whole ring
    EXPECT_EQ(only5.find("fds.read 4031"), std::string::npos);
    EXPECT_EQ(only5.find("mod.fail routine"), std::string::npos);
    EXPECT_NE(only5.find("1 5 200 state"), std::string::npos);
}
