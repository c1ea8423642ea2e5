// The 40-byte HOST section of save states.
#include <gtest/gtest.h>

#include <cstring>

#include "host/host_state.h"

// Tests the 40-byte HOST section through host_state_save and host_state_load: saving reports its
// size, loading refuses bad sections, a check-only load changes nothing, and the disk fields
// survive a load and a save.
TEST(HostState, SizeQueryAndRoundTrip)
{
    EXPECT_EQ(host_state_save(nullptr, 0), 40u);
    uint8_t small[39];
    memset(small, 0xAA, sizeof small);
    // A buffer one byte short still gets the size 40 back, and none of its bytes is written.
    EXPECT_EQ(host_state_save(small, sizeof small), 40u);
    for (uint8_t b : small) EXPECT_EQ(b, 0xAA);

    uint8_t s[40];
    ASSERT_EQ(host_state_save(s, sizeof s), 40u);
    EXPECT_EQ(s[0], 1);
    for (int i = 33; i < 40; i++) EXPECT_EQ(s[i], 0);
    EXPECT_EQ(HOST_STATE.save, host_state_save);
    EXPECT_EQ(HOST_STATE.load, host_state_load);
}

TEST(HostState, RefusesBadSectionsAndChecksWithoutApplying)
{
    uint8_t s[41] = {};
    s[0] = 1;
    // The frame is stored little-endian at offset 8: 0xF4 + 0x01 * 256 = 500.
    s[8] = 0xF4;   // frame 500
    s[9] = 0x01;
    host_frame = 7;
    // Only a length of exactly 40 is taken; 39 and 41 are refused.
    EXPECT_EQ(host_state_load(s, 39, 1), 0);
    EXPECT_EQ(host_state_load(s, 41, 1), 0);
    uint8_t v2[40];
    memcpy(v2, s, 40);
    v2[0] = 2;
    EXPECT_EQ(host_state_load(v2, 40, 1), 0);
    uint8_t neg[40];
    memcpy(neg, s, 40);
    memset(neg + 8, 0xFF, 8);   // frame -1
    EXPECT_EQ(host_state_load(neg, 40, 1), 0);
    EXPECT_EQ(host_frame, 7);

    // Passing 0 as the last argument only checks the section: it reports 1 but leaves host_frame
    // alone.
    EXPECT_EQ(host_state_load(s, 40, 0), 1);
    EXPECT_EQ(host_frame, 7);   // checking changes nothing
    EXPECT_EQ(host_state_load(s, 40, 1), 1);
    EXPECT_EQ(host_frame, 500);
}

TEST(HostState, DiskFieldsRoundTripAndWaitingIsABoolean)
{
    uint8_t s[40] = {};
    s[0] = 1;
    s[16] = 77;                // insert at
    s[24] = 3;                 // target
    memset(s + 28, 0xFF, 4);   // last side -1
    // Any nonzero waiting byte loads, and it is saved back as 1.
    s[32] = 7;                 // waiting
    ASSERT_EQ(host_state_load(s, 40, 1), 1);
    uint8_t out[40];
    ASSERT_EQ(host_state_save(out, sizeof out), 40u);
    EXPECT_EQ(out[16], 77);
    EXPECT_EQ(out[24], 3);
    EXPECT_EQ(out[28], 0xFF);
    EXPECT_EQ(out[31], 0xFF);
    EXPECT_EQ(out[32], 1);
}
