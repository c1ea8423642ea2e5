// The test programs' entry: GoogleTest's own, but a run in which every test
// was skipped (the test cartridges' folder not given, say) exits 77, which
// ctest reports as skipped. A run of several tests where some pass and the
// others skip passes, and any failure fails.
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    int failed = RUN_ALL_TESTS();
    const testing::UnitTest &run = *testing::UnitTest::GetInstance();
    if (!failed && run.test_to_run_count() > 0 && run.skipped_test_count() == run.test_to_run_count()) return 77;
    return failed;
}
