// The test programs' entry: GoogleTest's own, but a run in which every test
// was skipped (the test cartridges' folder not given, say) exits 77, which
// ctest reports as skipped. A run of several tests where some pass and the
// others skip passes, and any failure fails. It also names the leaks
// LeakSanitizer leaves out.
#include <gtest/gtest.h>

// LeakSanitizer's suppressions, for every test program and the launcher
// processes they fork: libdbus's own allocations. SDL reaches D-Bus
// through libdbus, loaded at run time (screensaver, input methods, thread
// priority), and on SDL_Quit closes its connections but by design never
// calls dbus_shutdown(), which alone frees what libdbus keeps for the
// process; a program that does not link libdbus cannot free it. A launcher
// whose X display went away exits through Xlib without SDL_Quit, and
// LeakSanitizer then reports 1,032 bytes allocated inside libdbus.
extern "C" __attribute__((used, visibility("default"))) const char *__lsan_default_suppressions(void)
{
    return "leak:libdbus-1.so\n";
}

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    int failed = RUN_ALL_TESTS();
    const testing::UnitTest &run = *testing::UnitTest::GetInstance();
    if (!failed && run.test_to_run_count() > 0 && run.skipped_test_count() == run.test_to_run_count()) return 77;
    return failed;
}
