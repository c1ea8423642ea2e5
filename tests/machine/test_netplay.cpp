// Netplay session text: describe, offer, apply, restore and the wire form,
// every refusal message, and the injection guard (";" or a line break in a
// key or value, over-long received lines). The key registry is process-wide
// and never shrinks: each test registers the keys it needs (registering again
// is harmless), and the tests that expect an exact key set come first.
#include "machine/netplay.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <string>
#include <vector>

// One "setting" per key: the local value, what the peer applied, and a log
// of restore calls.
struct setting {
    std::string local, offered, applied;
};
static setting g_speed = {"2", "3", ""}, g_region = {"ntsc", "", ""}, g_text = {"", "", ""};
static std::vector<std::string> g_restored;
static int g_finalized;

static void put(char *out, int cap, const std::string &s) { snprintf(out, (size_t)cap, "%s", s.c_str()); }
static void speed_describe(char *o, int c) { put(o, c, g_speed.local); }
static void speed_offer(char *o, int c) { put(o, c, g_speed.offered); }
static int speed_apply(const char *v)
{
    g_speed.applied = v;
    return std::string(v) != "bad";
}
static void speed_restore() { g_restored.push_back("speed"); }
static void region_describe(char *o, int c) { put(o, c, g_region.local); }
static int region_apply(const char *v)
{
    g_region.applied = v;
    return 1;
}
static void region_restore() { g_restored.push_back("region"); }
static void text_describe(char *o, int c) { put(o, c, g_text.local); }
static int text_apply(const char *v)
{
    g_text.applied = v;
    return 1;
}
static void finalize() { g_finalized++; }
static void dummy_describe(char *o, int c) { put(o, c, "0"); }
static int dummy_apply(const char *) { return 1; }

static void register_base()
{
    ASSERT_EQ(nes_netplay_session_register("speed", speed_describe, speed_apply, speed_restore), 1);
    ASSERT_EQ(nes_netplay_session_set_offer("speed", speed_offer), 1);
    ASSERT_EQ(nes_netplay_session_register("region", region_describe, region_apply, region_restore), 1);
    nes_netplay_session_set_finalize(finalize);
}

static std::string describe_text(bool offer = false)
{
    char buf[2048];
    int n = offer ? nes_netplay_session_describe_offer(buf, sizeof buf) : nes_netplay_session_describe(buf, sizeof buf);
    EXPECT_LT(n, (int)sizeof buf);
    EXPECT_EQ((size_t)n, strlen(buf));
    return buf;
}

static std::string apply_text(const std::string &text, int expect)
{
    char err[256] = "stale";
    EXPECT_EQ(nes_netplay_session_apply(text.c_str(), err, sizeof err), expect) << text;
    return err;
}

TEST(Netplay, EmptyRegistry)
{
    nes_netplay_session_set_finalize(finalize);
    EXPECT_EQ(describe_text(), "nes-session/1\n");
    EXPECT_EQ(describe_text(true), "nes-session/1\n");
    EXPECT_EQ(apply_text("nes-session/1\n", 1), "");
    EXPECT_EQ(g_finalized, 1);
    char buf[4];
    EXPECT_EQ(nes_netplay_session_describe(nullptr, 100), 0);
    EXPECT_EQ(nes_netplay_session_describe(buf, 0), 0);
    EXPECT_EQ(nes_netplay_session_describe(buf, sizeof buf), 14);   // cut: length >= size
    EXPECT_STREQ(buf, "nes");
}

TEST(Netplay, Registration)
{
    std::string k31(31, 'k'), k32(32, 'k');
    EXPECT_EQ(nes_netplay_session_register(nullptr, dummy_describe, dummy_apply, nullptr), 0);
    EXPECT_EQ(nes_netplay_session_register("", dummy_describe, dummy_apply, nullptr), 0);
    EXPECT_EQ(nes_netplay_session_register(k32.c_str(), dummy_describe, dummy_apply, nullptr), 0);
    EXPECT_EQ(nes_netplay_session_register("x", nullptr, dummy_apply, nullptr), 0);
    EXPECT_EQ(nes_netplay_session_register("x", dummy_describe, nullptr, nullptr), 0);
    // Keys that would break the line structure on the peer.
    EXPECT_EQ(nes_netplay_session_register("a;b", dummy_describe, dummy_apply, nullptr), 0);
    EXPECT_EQ(nes_netplay_session_register("a\nb", dummy_describe, dummy_apply, nullptr), 0);
    EXPECT_EQ(nes_netplay_session_set_offer("speed", speed_offer), 0);   // not registered yet

    ASSERT_EQ(nes_netplay_session_register("speed", dummy_describe, dummy_apply, nullptr), 1);
    ASSERT_EQ(nes_netplay_session_set_offer("speed", speed_offer), 1);
    // Re-registering replaces describe/apply/restore and keeps the offer.
    ASSERT_EQ(nes_netplay_session_register("speed", speed_describe, speed_apply, speed_restore), 1);
    ASSERT_EQ(nes_netplay_session_register("region", region_describe, region_apply, region_restore), 1);
    EXPECT_EQ(describe_text(), "nes-session/1\nspeed=2\nregion=ntsc\n");
    EXPECT_EQ(describe_text(true), "nes-session/1\nspeed=3\nregion=ntsc\n");
}

TEST(Netplay, RoundTripThroughWire)
{
    register_base();
    g_finalized = 0;
    std::string text = describe_text(true);
    char wire[512], back[512];
    nes_netplay_session_to_wire(text.c_str(), wire, sizeof wire);
    EXPECT_STREQ(wire, "nes-session/1;speed=3;region=ntsc;");
    nes_netplay_session_from_wire(wire, back, sizeof back);
    EXPECT_EQ(std::string(back), text);
    EXPECT_EQ(apply_text(back, 1), "");
    EXPECT_EQ(g_speed.applied, "3");
    EXPECT_EQ(g_region.applied, "ntsc");
    EXPECT_EQ(g_finalized, 1);

    g_restored.clear();
    nes_netplay_session_restore();
    EXPECT_EQ(g_restored, (std::vector<std::string>{"speed", "region"}));
}

TEST(Netplay, ApplyMessages)
{
    register_base();
    struct Case {
        const char *text;
        int result;
        const char *error;
    } cases[] = {
        {"nes-session/2\nspeed=1\nregion=pal\n", 0, "not a nes-session/1 configuration"},
        {"nes-session/1", 0, "not a nes-session/1 configuration"},
        {"nes-session/1\nspeed=1\nregion\n", 0, "malformed line 'region'"},
        {"nes-session/1\nspeed=1\nregion=pal\nturbo=on\n", 0, "unknown session key 'turbo'"},
        {"nes-session/1\nspeed=bad\nregion=pal\n", 0, "cannot apply speed=bad"},
        {"nes-session/1\nspeed=1\n", 0, "host did not settle 'region'"},
        {"nes-session/1\n", 0, "host did not settle 'speed'"},
        // Blank lines are skipped; the last line needs no line break.
        {"nes-session/1\n\nspeed=1\n\n\nregion=pal", 1, ""},
    };
    for (const Case &c : cases) EXPECT_EQ(apply_text(c.text, c.result), c.error) << c.text;

    char err[64] = "stale";
    EXPECT_EQ(nes_netplay_session_apply(nullptr, err, sizeof err), 0);
    EXPECT_STREQ(err, "not a nes-session/1 configuration");
    EXPECT_EQ(nes_netplay_session_apply("nes-session/1\nspeed=1\n", nullptr, 0), 0);   // no error buffer
    char tiny[8];
    EXPECT_EQ(nes_netplay_session_apply("nes-session/1\nspeed=1\n", tiny, sizeof tiny), 0);
    EXPECT_STREQ(tiny, "host di");

    // Everything after the first "=" is the value.
    EXPECT_EQ(apply_text("nes-session/1\nspeed=a=b=\nregion==\n", 1), "");
    EXPECT_EQ(g_speed.applied, "a=b=");
    EXPECT_EQ(g_region.applied, "=");
}

TEST(Netplay, OverLongLineIsRefusedNotSplit)
{
    register_base();
    // A 159-character line is the longest accepted.
    std::string v153(153, 'v');
    EXPECT_EQ(apply_text("nes-session/1\nspeed=" + v153 + "\nregion=pal\n", 1), "");
    EXPECT_EQ(g_speed.applied, v153);

    // One more character: splitting it would smuggle "region=evil" in as a line of its own.
    g_region.applied.clear();
    std::string smuggled = "nes-session/1\nspeed=" + std::string(153, 'v') + "region=evil\n";
    ASSERT_EQ(smuggled.size(), 14u + 170u + 1u);
    std::string err = apply_text(smuggled, 0);
    EXPECT_EQ(err.rfind("line too long 'speed=vvv", 0), 0u) << err;
    EXPECT_EQ(g_region.applied, "");
}

TEST(Netplay, DescribeRefusesValuesThatInject)
{
    register_base();
    ASSERT_EQ(nes_netplay_session_register("text", text_describe, text_apply, nullptr), 1);
    const char *bad[] = {"1;region=pal", "1\nregion=pal", "1\r"};
    for (const char *v : bad) {
        g_text.local = v;
        char buf[512] = "stale";
        EXPECT_EQ(nes_netplay_session_describe(buf, sizeof buf), 0) << v;
        EXPECT_STREQ(buf, "");
        EXPECT_EQ(nes_netplay_session_describe_offer(buf, sizeof buf), 0) << v;
    }
    g_text.local = "hello world";
    EXPECT_EQ(describe_text(), "nes-session/1\nspeed=2\nregion=ntsc\ntext=hello world\n");

    // A value longer than 95 characters is cut to 95 (the value buffer is 96 bytes).
    g_text.local = std::string(120, 'z');
    std::string text = describe_text();
    EXPECT_NE(text.find("text=" + std::string(95, 'z') + "\n"), std::string::npos);
    EXPECT_EQ(apply_text(text, 1), "");
    EXPECT_EQ(g_text.applied, std::string(95, 'z'));
}

TEST(Netplay, WireConversionLimits)
{
    char buf[6] = "xxxxx";
    nes_netplay_session_to_wire("a\nb\nc\nd", buf, sizeof buf);
    EXPECT_STREQ(buf, "a;b;c");   // at most size - 1 characters
    nes_netplay_session_from_wire(nullptr, buf, sizeof buf);
    EXPECT_STREQ(buf, "");
    nes_netplay_session_from_wire("a;b", nullptr, 10);   // nothing happens
    buf[0] = 'q';
    nes_netplay_session_to_wire("abc", buf, 0);
    EXPECT_EQ(buf[0], 'q');
}

TEST(Netplay, TwelveKeysAtMost)
{
    register_base();
    // Fill the table: twelve distinct keys at most, whatever is in already.
    int added = 0;
    while (added < 20 &&
           nes_netplay_session_register(("k" + std::to_string(added)).c_str(), dummy_describe, dummy_apply, nullptr))
        added++;
    ASSERT_LT(added, 20);
    std::string last = "k" + std::to_string(added);
    EXPECT_EQ(nes_netplay_session_register(last.c_str(), dummy_describe, dummy_apply, nullptr), 0);
    EXPECT_EQ(nes_netplay_session_register("k0", dummy_describe, dummy_apply, nullptr), 1);   // replacement
    g_text.local = "t";
    std::string text = describe_text();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1 + NES_NETPLAY_KEYS_MAX);
    EXPECT_EQ(text.find(last + "="), std::string::npos);
    EXPECT_EQ(apply_text(text, 1), "");
}
