// The translator refuses what the cartridge loader refuses: for a table of
// good and damaged headers and images, `translate.py --check` and
// rur_load_ines agree, and a refusal names the image file.
#include "machine/rur.h"
#include "tests/machine_fixture.h"
#include "tests/scratch_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

// Builds the script path from this source file's directory, two levels up from tests/translated,
// so it relies on __FILE__ carrying that directory.
std::string translator()
{
    std::string here = __FILE__;
    return here.substr(0, here.rfind('/')) + "/../../tools/translate.py";
}

// One image to check: the fixture cartridge built from `cart`, then the listed header bytes
// overwritten by index and value, then `cut` bytes dropped from the end.
struct ImageCase {
    const char *name;
    fixture_cart cart;
    long cut;                                 // bytes taken off the end
    std::vector<std::pair<int, int>> bytes;   // header bytes set afterwards
};

}   // namespace

TEST(TranslateCheck, RefusesWhatTheLoaderRefuses)
{
    // Skipped rather than failed when /usr/bin/python3 cannot import toml.
    if (system("/usr/bin/python3 -c 'import toml' 2>/dev/null") != 0) GTEST_SKIP() << "python3-toml is missing";
    const ImageCase cases[] = {
        {"nrom", {}, 0, {}},
        {"ines1", {.nes2 = false}, 0, {}},
        {"mmc1 chr ram", {.board = 1, .prg = 128 * 1024, .chr = 0, .ram11 = 0x07}, 0, {}},
        {"one byte short", {}, 1, {}},
        {"chr cut", {}, 4096, {}},
        {"trainer without its bytes", {.flags6 = 0x04}, 0, {}},
        {"no magic", {}, 0, {{3, 0}}},
        {"header only", {.prg = 0, .chr = 0}, 0, {}},
        {"exponent size too large", {}, 0, {{9, 0x0F}, {4, 108}}},
        {"vs system console", {}, 0, {{7, 0x09}}},
        {"dendy timing", {}, 0, {{12, 3}}},
        {"disk system board", {.board = 20}, 0, {}},
        {"too much prg ram", {.ram10 = 0x0C}, 0, {}},
        {"chr rom and chr ram", {.ram11 = 0x07}, 0, {}},
        {"neither chr rom nor chr ram", {.chr = 0}, 0, {}},
    };
    const std::string path = scratch_path("translate_check_", "image.nes");
    for (const ImageCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> img = fixture_image(c.cart);
        // Header bytes are set before the cut, so a cut never drops a byte this loop has just set.
        for (auto [at, value] : c.bytes) img[at] = (uint8_t)value;
        img.resize(img.size() - (size_t)c.cut);
        scratch_write(path, std::string(img.begin(), img.end()));
        // The loader's verdict on the same bytes written to disk is the expected answer for the
        // translator.
        bool loads = rur_load_ines(img.data(), img.size()) == 1;
        std::string err_file = path + ".err";
        // Standard error goes to a side file so a refusal's message can be checked below.
        std::string cmd = "/usr/bin/python3 " + translator() + " --check --rom " + path + " 2>" + err_file;
        int status = system(cmd.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        // A zero exit status must match acceptance by the loader.
        EXPECT_EQ(WEXITSTATUS(status) == 0, loads) << scratch_read(err_file);
        if (!loads) {
            // rfind with position 0 only matches at the start, so the message must begin with
            // "translate: ", the image path and ": ".
            EXPECT_EQ(scratch_read(err_file).rfind("translate: " + path + ": ", 0), 0u) << scratch_read(err_file);
        }
        remove(err_file.c_str());
    }
    remove(path.c_str());
}
