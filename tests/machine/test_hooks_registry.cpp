// The function-entry plugin registry and the validation that binds plugins
// to hook sites: refusals, re-registration, the three validation messages
// and the 128-plugin limit.  The registry lives for the whole process, so
// the steps run in one scenario, in order.
#include <gtest/gtest.h>

#include "machine/hooks.h"

#include <string>

namespace {

int yes(uint16_t) { return 1; }
int no(uint16_t) { return 0; }

int g_listener_calls;
void listener(void) { g_listener_calls++; }

std::string validate(int *result)
{
    testing::internal::CaptureStderr();
    *result = rur_hooks_validate();
    return testing::internal::GetCapturedStderr();
}

TEST(HookRegistry, RegistrationValidationAndLimits)
{
    int ok = -1;

    // The build's table has no sites: without plugins validation passes and
    // nothing is armed.
    EXPECT_EQ(validate(&ok), "");
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(rur_hooks_armed, 0);

    // Refusals.
    EXPECT_EQ(nes_mod_register_function_entry_plugin(nullptr, 0x9000, yes), 0);
    EXPECT_EQ(nes_mod_register_function_entry_plugin("", 0x9000, yes), 0);
    EXPECT_EQ(nes_mod_register_function_entry_plugin("lonely", 0x9000, nullptr), 0);
    EXPECT_EQ(nes_mod_function_hook_count(), 0);

    // Same name: same address and callback is fine, anything else refused.
    EXPECT_EQ(nes_mod_register_function_entry_plugin("lonely", 0x9000, yes), 1);
    EXPECT_EQ(nes_mod_register_function_entry_plugin("lonely", 0x9000, yes), 1);
    EXPECT_EQ(nes_mod_register_function_entry_plugin("lonely", 0x9001, yes), 0);
    EXPECT_EQ(nes_mod_register_function_entry_plugin("lonely", 0x9000, no), 0);
    EXPECT_EQ(nes_mod_function_hook_count(), 1);
    EXPECT_EQ(nes_mod_function_hook_enabled("lonely"), 0) << "new plugins start disabled";
    EXPECT_EQ(nes_mod_function_hook_enabled("nobody"), 0);
    EXPECT_EQ(nes_mod_function_hook_enabled(nullptr), 0);
    EXPECT_EQ(nes_mod_set_function_hook_enabled("nobody", 1), 0);
    EXPECT_EQ(nes_mod_set_function_hook_enabled(nullptr, 1), 0);

    const char *name = nullptr;
    uint16_t address = 0;
    int32_t enabled = -1;
    nes_mod_function_entry_fn fn = nullptr;
    EXPECT_EQ(nes_mod_function_hook_at(0, &name, &address, &enabled, &fn), 1);
    EXPECT_STREQ(name, "lonely");
    EXPECT_EQ(address, 0x9000);
    EXPECT_EQ(enabled, 0);
    EXPECT_EQ(fn, yes);
    EXPECT_EQ(nes_mod_function_hook_at(0, nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(nes_mod_function_hook_at(1, &name, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(nes_mod_function_hook_at(-1, &name, nullptr, nullptr, nullptr), 0);

    // No such site.
    EXPECT_EQ(validate(&ok), "[rur hooks] plugin lonely registered at $9000: this program declares no such "
                             "[[mod_function_hook]] site (game.toml)\n");
    EXPECT_EQ(ok, 0);

    // The named site is declared elsewhere.
    rur_hook_site moved[] = {{"lonely", 0x9010, 0, 0}};
    rur_hooks_use_sites(moved, 1);
    EXPECT_EQ(validate(&ok),
              "[rur hooks] plugin lonely registered at $9000, but game.toml declares that site at $9010\n");
    EXPECT_EQ(ok, 0);

    // A site of another name at the same address does not take it.
    rur_hook_site other[] = {{"other", 0x9000, 0, 0}};
    rur_hooks_use_sites(other, 1);
    validate(&ok);
    EXPECT_EQ(ok, 0);

    // Bound: enabling arms, the listener installed by validation runs.
    rur_hook_site sites[] = {{"lonely", 0x9000, 0, 0}, {nullptr, 0xA000, 0, 0}};
    rur_hooks_use_sites(sites, 2);
    EXPECT_EQ(validate(&ok), "");
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(rur_hooks_armed, 0);
    EXPECT_EQ(nes_mod_set_function_hook_enabled("lonely", 1), 1);
    EXPECT_EQ(rur_hooks_armed, 1);
    nes_mod_function_hooks_set_listener(listener);
    g_listener_calls = 0;
    EXPECT_EQ(nes_mod_set_function_hook_enabled("lonely", 0), 1);
    EXPECT_EQ(g_listener_calls, 1);
    EXPECT_EQ(nes_mod_set_function_hook_enabled("lonely", 0), 1);
    EXPECT_EQ(g_listener_calls, 1) << "no change, no call";
    nes_mod_disable_all_function_hooks();
    EXPECT_EQ(g_listener_calls, 2);

    // Eight plugins fit an unnamed site; the ninth over-fills it.
    static const char *const names[] = {"p0", "p1", "p2", "p3", "p4", "p5", "p6", "p7", "p8"};
    for (int i = 0; i < 8; i++) ASSERT_EQ(nes_mod_register_function_entry_plugin(names[i], 0xA000, no), 1);
    EXPECT_EQ(validate(&ok), "");
    EXPECT_EQ(ok, 1);
    ASSERT_EQ(nes_mod_register_function_entry_plugin(names[8], 0xA000, no), 1);
    EXPECT_EQ(validate(&ok), "[rur hooks] more than 8 plugins at site  $A000\n");
    EXPECT_EQ(ok, 0);
    nes_mod_set_function_hook_enabled("lonely", 1);
    EXPECT_EQ(rur_hooks_armed, 0) << "invalid hooks are never armed";
    nes_mod_disable_all_function_hooks();

    // 128 plugins at most.
    static char more[128][16];
    int32_t have = nes_mod_function_hook_count();
    for (int32_t i = have; i < 128; i++) {
        snprintf(more[i], sizeof more[i], "m%d", (int)i);
        ASSERT_EQ(nes_mod_register_function_entry_plugin(more[i], 0xB000, no), 1) << i;
    }
    EXPECT_EQ(nes_mod_register_function_entry_plugin("one-too-many", 0xB000, no), 0);
    EXPECT_EQ(nes_mod_function_hook_count(), 128);
    EXPECT_EQ(nes_mod_register_function_entry_plugin("lonely", 0x9000, yes), 1) << "known names still answer";

    rur_hooks_use_sites(nullptr, 0);
}

}   // namespace
