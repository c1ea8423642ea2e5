// Recorded digests of whole runs: several test cartridges at every NTSC
// alignment and under PAL, run headless by the interpreter program, must
// give byte for byte the outputs recorded here: the per-frame hash lines
// (the traced path), and, from a second run without the trace, the WAV
// samples, the last picture, a save state of the last frame and the event
// ring. Anything that speeds up the machine must leave these unchanged. A
// port translated whole from a cartridge (when the build made one) must give
// the interpreter's untraced outputs too.
#include "tests/scratch_files.h"
#include "tests/testroms.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct DigestRun {
    const char *name;
    const char *cartridge;   // under NES_TESTROMS
    const char *timing;      // --align value, or "pal"
    int frames;
    uint64_t traced;     // digest of the hash lines
    uint64_t untraced;   // digest of WAV, picture, save state and ring
};

const DigestRun RUNS[] = {
    {"acccoin_a0", "accuracycoin/AccuracyCoin.nes", "0", 240, 0x26DC014701ECF6C6ull, 0x90B170707B1DFBE6ull},
    {"acccoin_pal", "accuracycoin/AccuracyCoin.nes", "pal", 200, 0x8ACF14B66930CD93ull, 0x272C068C8F8D0FBDull},
    {"nestest_a1", "nestest/nestest.nes", "1", 120, 0xC51AB26DCDB1383Eull, 0x5A92ABD31920C646ull},
    {"mmc3_timing_a2", "blargg/mmc3_test_2/4-scanline_timing.nes", "2", 150, 0xA3B39D2012575C1Dull,
     0x097961750AF4FF29ull},
    {"mmc3_a12_a3", "blargg/mmc3_test_2/3-A12_clocking.nes", "3", 100, 0x0C8BE0832296C2FCull, 0xCEC8C36EF19D7C98ull},
    {"apu_jitter_a3", "blargg/apu_test/4-jitter.nes", "3", 60, 0x4EE289F08909EF94ull, 0x5A0CC1509152E63Cull},
    {"apu_dmc_pal", "blargg/apu_test/7-dmc_basics.nes", "pal", 60, 0x86AFE03D5C922768ull, 0xC4A60D6B4058C8E7ull},
    {"sprdma_a1", "blargg/sprdma_and_dmc_dma/sprdma_and_dmc_dma.nes", "1", 120, 0x490BC189E98D064Aull,
     0x454E229EDD1CDBB9ull},
    {"even_odd_a2", "blargg/ppu_vbl_nmi/10-even_odd_timing.nes", "2", 120, 0xD5253E74FFEB03AAull,
     0x51BEA79A66C5C45Eull},
    {"oam_read_a0", "blargg/oam_read/oam_read.nes", "0", 60, 0xFE164ABF81153672ull, 0xED11AEE8F616DFA1ull},
};

// The project's own cartridge as the build makes it (MMC1 with 512 KB of PRG,
// whose outer bank follows the CHR register, and CHR RAM), long enough to
// pass its title into play: the port translated from it, on the interpreter
// and natively.
const DigestRun FIXTURE_RUNS[] = {
    {"fixture_a0", "", "0", 300, 0xA49BE31F6AB805C1ull, 0x531A446AB5848491ull},
    {"fixture_a3", "", "3", 300, 0x59C4564DFE091ADEull, 0x26C63B9C39802172ull},
    {"fixture_pal", "", "pal", 300, 0xD0872ABD19AABC9Eull, 0xA9D42F348722D5CEull},
};

// FNV-1a over the bytes, continuing from h.
uint64_t fnv(uint64_t h, const std::string &bytes)
{
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 0x100000001B3ull;
    }
    return h;
}

const uint64_t FNV_START = 0xCBF29CE484222325ull;

std::string bin_path(const std::string &name) { return std::string(NES_BIN_DIR) + "/" + name; }

bool exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

std::vector<std::string> base_args(const std::string &exe, const std::string &image, const DigestRun &r)
{
    std::vector<std::string> a = {exe, image, "--frames", std::to_string(r.frames)};
    if (std::string(r.timing) == "pal") {
        a.push_back("--region");
        a.push_back("pal");
    } else {
        a.push_back("--align");
        a.push_back(r.timing);
    }
    return a;
}

// Digest of the traced run's hash lines.
uint64_t traced_digest(const std::string &exe, const std::string &image, const DigestRun &r, bool interp)
{
    std::string hash = scratch_path("digest_", std::string(r.name) + "_hash.txt");
    std::vector<std::string> a = base_args(exe, image, r);
    if (interp) a.push_back("--interp-only");
    a.insert(a.end(), {"--hash-out", hash});
    EXPECT_EQ(scratch_run_program(a), 0) << r.name;
    std::string text = scratch_read(hash);
    remove(hash.c_str());
    EXPECT_FALSE(text.empty()) << r.name;
    return fnv(FNV_START, text);
}

// The machine's chunks of a save state ("CYCSTATE", a 32-byte header, then
// tag, little-endian length and payload until "END "): the records of the
// CPU, bus, timing, cartridge, PPU, pictures and APU, without the host's and
// mods' sections, whose content belongs to other parts of the program.
std::string machine_chunks(const std::string &state)
{
    static const char *const MACHINE[] = {"CPU ", "HW  ", "TIME", "REGN", "ZAPP", "CART", "CHRR",
                                          "PPU ", "PICI", "PICL", "PICB", "APU ", "TRAC"};
    std::string out;
    size_t pos = 32;
    while (pos + 8 <= state.size()) {
        std::string tag = state.substr(pos, 4);
        const unsigned char *n = (const unsigned char *)state.data() + pos + 4;
        size_t length = n[0] | n[1] << 8 | n[2] << 16 | (size_t)n[3] << 24;
        if (tag == "END " || pos + 8 + length > state.size()) break;
        for (const char *m : MACHINE)
            if (tag == m) out += state.substr(pos, 8 + length);
        pos += 8 + length;
    }
    return out;
}

// The ring dump without the sizes of save states (they count the host's sections).
std::string ring_without_sizes(const std::string &ring)
{
    std::string out;
    size_t pos = 0;
    while (pos < ring.size()) {
        size_t end = ring.find('\n', pos);
        if (end == std::string::npos) end = ring.size();
        std::string line = ring.substr(pos, end - pos);
        size_t at = line.find(" bytes=");
        if (at != std::string::npos) line.erase(at);
        out += line + "\n";
        pos = end + 1;
    }
    return out;
}

// Digest of the untraced run's WAV, last picture, last-frame machine state and
// ring dump (without the ring when ring is false: native runs add the events
// of their translated code to it).
uint64_t untraced_digest(const std::string &exe, const std::string &image, const DigestRun &r, bool interp,
                         bool ring_too = true)
{
    std::string stem = scratch_path("digest_", r.name);
    std::string wav = stem + ".wav", png = stem + ".png", state = stem + ".state", ring = stem + ".ring";
    std::vector<std::string> a = base_args(exe, image, r);
    if (interp) a.push_back("--interp-only");
    a.insert(a.end(), {"--wav-out", wav, "--screenshot", png, "--save-state",
                       std::to_string(r.frames - 1) + ":" + state, "--ring-out", ring});
    EXPECT_EQ(scratch_run_program(a), 0) << r.name;
    uint64_t h = FNV_START;
    for (const std::string &f : {wav, png, state, ring}) {
        std::string bytes = scratch_read(f);
        EXPECT_FALSE(bytes.empty()) << r.name << ": " << f;
        if (f == state) bytes = machine_chunks(bytes);
        if (f == ring) bytes = ring_too ? ring_without_sizes(bytes) : std::string();
        h = fnv(h, bytes);
        remove(f.c_str());
    }
    return h;
}

class OutputDigests : public ::testing::TestWithParam<DigestRun> {};

TEST_P(OutputDigests, MatchRecorded)
{
    const DigestRun &r = GetParam();
    NES_TESTROM(image, r.cartridge);
    std::string exe = bin_path("nesostrel-interp");
    ASSERT_TRUE(exists(exe)) << exe;
    uint64_t t = traced_digest(exe, image, r, false);
    uint64_t u = untraced_digest(exe, image, r, false);
    printf("[digests] %s 0x%016llXull, 0x%016llXull\n", r.name, (unsigned long long)t, (unsigned long long)u);
    EXPECT_EQ(t, r.traced) << r.name << ": hash lines differ from the recorded run";
    EXPECT_EQ(u, r.untraced) << r.name << ": audio, picture, save state or ring differ from the recorded run";
}

INSTANTIATE_TEST_SUITE_P(Cartridges, OutputDigests, ::testing::ValuesIn(RUNS),
                         [](const ::testing::TestParamInfo<DigestRun> &i) { return std::string(i.param.name); });

class FixtureDigests : public ::testing::TestWithParam<DigestRun> {};

TEST_P(FixtureDigests, MatchRecorded)
{
    const DigestRun &r = GetParam();
    std::string image = std::string(NES_BIN_DIR) + "/../generated/fixture.nes";
    std::string port = bin_path("nesostrel");
    ASSERT_TRUE(exists(image) && exists(port)) << image;
    uint64_t t = traced_digest(port, image, r, true);
    uint64_t u = untraced_digest(port, image, r, true);
    printf("[digests] %s 0x%016llXull, 0x%016llXull\n", r.name, (unsigned long long)t, (unsigned long long)u);
    EXPECT_EQ(t, r.traced) << r.name << ": hash lines differ from the recorded run";
    EXPECT_EQ(u, r.untraced) << r.name << ": audio, picture, save state or ring differ from the recorded run";
    EXPECT_EQ(untraced_digest(port, image, r, false, false), untraced_digest(port, image, r, true, false))
        << r.name << ": the native port's audio, picture or save state differ from the interpreter's";
}

INSTANTIATE_TEST_SUITE_P(Fixture, FixtureDigests, ::testing::ValuesIn(FIXTURE_RUNS),
                         [](const ::testing::TestParamInfo<DigestRun> &i) { return std::string(i.param.name); });

// The translated AccuracyCoin port, native, gives the interpreter's
// untraced outputs (the whole-program test compares the traced ones; the
// machine's chunks of a save state do not name the program).
TEST(OutputDigests, NativePortMatchesRecorded)
{
    std::string exe = bin_path("nesostrel-rom-accuracycoin");
    if (!exists(exe)) GTEST_SKIP() << exe << " was not built (configure with NES_TESTROMS set)";
    for (const DigestRun &r : RUNS) {
        if (std::string(r.cartridge) != "accuracycoin/AccuracyCoin.nes") continue;
        NES_TESTROM(image, r.cartridge);
        EXPECT_EQ(untraced_digest(exe, image, r, false), r.untraced) << r.name;
    }
}

}   // namespace
