// Test cartridges come from the folder named by NES_TESTROMS. Unset, the
// tests that need them are skipped with a reason; set, a missing file fails.
#pragma once
#include <string>
#include <vector>
#include <cstdint>

// Returns the full path of a cartridge under NES_TESTROMS, or "" after
// recording a skip (unset) or a failure (missing file). Use through
// NES_TESTROM below, which returns from the test in both cases.
std::string testrom_lookup(const char *relative, bool *skip);
std::vector<uint8_t> testrom_read(const std::string &path);

#define NES_TESTROM(var, relative)                                                                                     \
    std::string var;                                                                                                   \
    do {                                                                                                               \
        bool skip_ = false;                                                                                            \
        var = testrom_lookup(relative, &skip_);                                                                        \
        if (skip_) GTEST_SKIP() << "NES_TESTROMS is not set";                                                          \
        if (var.empty()) FAIL() << "missing test cartridge: " << relative;                                             \
    } while (0)

#ifdef NES_BIN_DIR
// A path of the source tree's tests/ folder (fixtures, goldens).
inline std::string tests_source_path(const std::string &name)
{
    std::string here = __FILE__;
    if (here[0] != '/') here = std::string(NES_BIN_DIR) + "/../" + here;
    return here.substr(0, here.rfind('/')) + "/" + name;
}
#endif
