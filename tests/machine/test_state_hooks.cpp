// The save-state hook registry: id limits, replacement, capacity and
// validators. The registry is process-wide and never shrinks, so the cases
// run in one test in a fixed order.
#include "machine/state/state_hooks.h"

#include <gtest/gtest.h>
#include <string>

static uint32_t get_a(uint8_t *, uint32_t) { return 1; }
static uint32_t get_b(uint8_t *, uint32_t) { return 2; }
static int set_a(const uint8_t *, uint32_t) { return 1; }
static int set_b(const uint8_t *, uint32_t) { return 2; }
static int validate_a(const uint8_t *, uint32_t) { return 1; }

TEST(StateHooks, RegistrationRules)
{
    int base = nes_mod_savestate_hook_count();
    std::string id63(63, 'x'), id64(64, 'y');
    EXPECT_EQ(nes_mod_register_savestate_hook(id63.c_str(), get_a, set_a), 1);
    EXPECT_EQ(nes_mod_register_savestate_hook(id64.c_str(), get_a, set_a), 0);
    EXPECT_EQ(nes_mod_register_savestate_hook("", get_a, set_a), 0);
    EXPECT_EQ(nes_mod_register_savestate_hook(nullptr, get_a, set_a), 0);
    EXPECT_EQ(nes_mod_register_savestate_hook("t.null", nullptr, set_a), 0);
    EXPECT_EQ(nes_mod_register_savestate_validator("t.unregistered", validate_a), 0);

    // Re-registering keeps one entry, the new callbacks and the validator.
    ASSERT_EQ(nes_mod_register_savestate_hook("t.same", get_a, set_a), 1);
    ASSERT_EQ(nes_mod_register_savestate_validator("t.same", validate_a), 1);
    ASSERT_EQ(nes_mod_register_savestate_hook("t.same", get_b, set_b), 1);
    int n = nes_mod_savestate_hook_count();
    EXPECT_EQ(n, base + 2);
    EXPECT_EQ(nes_mod_savestate_hook_get_at(n - 1), get_b);
    EXPECT_EQ(nes_mod_savestate_hook_validate_at(n - 1), validate_a);
    EXPECT_EQ(nes_mod_savestate_hook_find_set("t.same"), set_b);
    EXPECT_EQ(nes_mod_savestate_hook_find_set("T.SAME"), nullptr);
    EXPECT_EQ(nes_mod_savestate_hook_id_at(n), nullptr);

    // Fill the table: the 33rd distinct id is refused, re-registration still works.
    for (int i = n; i < NES_SAVESTATE_HOOKS_MAX; i++)
        ASSERT_EQ(nes_mod_register_savestate_hook(("t.fill" + std::to_string(i)).c_str(), get_a, set_a), 1);
    EXPECT_EQ(nes_mod_register_savestate_hook("t.overflow", get_a, set_a), 0);
    EXPECT_EQ(nes_mod_register_savestate_hook("t.same", get_a, set_a), 1);
    EXPECT_EQ(nes_mod_savestate_hook_count(), NES_SAVESTATE_HOOKS_MAX);
}
