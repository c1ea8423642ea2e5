// Mod packages: .zazire archives made by the zip program and by Python's
// zipfile install, unsafe names and broken entries are refused without a
// trace, the DEFLATE decoder agrees with zlib; the commit's HD pack snapshot
// (identity, links, IPS patch, state.toml only on success); the launcher
// provider's records and changes; plugin activation and restart locks; the
// exported queries.
#include "mods/mod_install.h"
#include "mods/mod_provider.h"

#include <gtest/gtest.h>
#include <utime.h>

#include <cstdlib>

#include "tests/scratch_files.h"

using namespace NESOstrel;

namespace {

// The test's own ZIP writer: stored entries with any name, for the names
// other tools refuse to write.
std::string zip_of(const std::vector<std::pair<std::string, std::string>> &files, bool break_crc = false)
{
    // Appends v as n little-endian bytes, the byte order of every ZIP field.
    auto le = [](std::string &s, uint32_t v, int n) {
        for (int i = 0; i < n; i++) s += (char)(v >> (8 * i));
    };
    std::string body, directory;
    for (const auto &[name, data] : files) {
        // Flipping the lowest bit makes the CRC-32 in both headers wrong while the data stays
        // intact, for the checksum case.
        uint32_t crc = crc32_compute((const uint8_t *)data.data(), data.size()) ^ (break_crc ? 1u : 0u);
        uint32_t offset = (uint32_t)body.size();
        // Local file header: signature, version 20, no flags, method 0 (stored), zero time and
        // date, then the CRC and the same size twice, since stored data is not compressed.
        le(body, 0x04034b50, 4), le(body, 20, 2), le(body, 0, 2), le(body, 0, 2), le(body, 0, 4);
        le(body, crc, 4), le(body, (uint32_t)data.size(), 4), le(body, (uint32_t)data.size(), 4);
        le(body, (uint32_t)name.size(), 2), le(body, 0, 2);
        body += name + data;
        // Central directory entry for the same file, pointing back at its local header through
        // offset.
        le(directory, 0x02014b50, 4), le(directory, 20, 2), le(directory, 20, 2), le(directory, 0, 2);
        le(directory, 0, 2), le(directory, 0, 4), le(directory, crc, 4), le(directory, (uint32_t)data.size(), 4);
        le(directory, (uint32_t)data.size(), 4), le(directory, (uint32_t)name.size(), 2), le(directory, 0, 2);
        le(directory, 0, 2), le(directory, 0, 2), le(directory, 0, 2), le(directory, 0, 4), le(directory, offset, 4);
        directory += name;
    }
    std::string end;
    // End of central directory record: the two disk numbers as 0, the entry count for this disk
    // and in total, the directory's size, its offset (the size of everything before it) and an
    // empty comment.
    le(end, 0x06054b50, 4), le(end, 0, 4), le(end, (uint32_t)files.size(), 2), le(end, (uint32_t)files.size(), 2);
    le(end, (uint32_t)directory.size(), 4), le(end, (uint32_t)body.size(), 4), le(end, 0, 2);
    return body + directory + end;
}

// A minimal manifest aimed at game id velmorra and CRC 00000000, the same pair init() passes; rest
// adds the features and other tables, and without a feature the manifest is refused as missing
// package fields, as the bad manifest case shows.
std::string manifest(const std::string &id, const std::string &version, const std::string &rest = "")
{
    return "format_version = 1\nid = \"" + id + "\"\nversion = \"" + version + "\"\nname = \"" + id +
           "\"\n[[target]]\ngame_id = \"velmorra\"\nrom_crc32 = \"00000000\"\n" + rest;
}

const std::string one_feature = "[[feature]]\nid = \"f\"\nname = \"F\"\n";

// True only when the command ran and exited 0.
bool run(const std::string &cmd) { return system(cmd.c_str()) == 0; }

void noop() {}
// Counts runs of the reset callback; PluginsActivationAndExports zeroes it before the count it
// checks.
int resets;
void count_reset() { resets++; }
// An activation plugin that sets a local-only reason, so a test can see whether activation ran it.
void local_plugin() { nes_mod_set_local_only("test reason", 1); }

struct Packages : testing::Test {
    fs::path dir = scratch_path("modpkg_", "dir");
    fs::path root = dir / "catalogue";
    // The process-wide runtime, reset to a default Runtime before and after every test so no
    // package or selection carries over.
    Runtime &rt = state();
    // Taken once when the fixture is built; after init() the C export returns this same pointer,
    // while before any initialisation it returns null.
    const OstrelLauncherCModProvider *p = mod_runtime_launcher_provider();
    void SetUp() override
    {
        fs::remove_all(dir);
        fs::create_directories(root);
        rt = Runtime();
        rt.root = root;
        // Tests set these variables for their own commits and may stop early, so each test starts
        // with both unset.
        unsetenv("NESOSTREL_BUNDLED_MODS");
        unsetenv("NESOSTREL_ALLOW_PRG_MISMATCH");
        // Registering the same id with the same function again succeeds, so this holds in every
        // test's SetUp.
        nes_mod_register_activation_plugin("nesostrel.hd-pack", noop);
    }
    void TearDown() override
    {
        rt = Runtime();
        fs::remove_all(dir);
    }
    fs::path write(const std::string &relative, const std::string &bytes)
    {
        fs::path f = dir / relative;
        fs::create_directories(f.parent_path());
        scratch_write(f.string(), bytes);
        return f;
    }
    void package(const std::string &id, const std::string &version, const std::string &rest)
    {
        // Writes only the manifest, straight into the layout an install produces, without going
        // through an archive.
        write("catalogue/packages/" + id + "/" + version + "/manifest.toml", manifest(id, version, rest));
    }
    // Uses the same game id and CRC as manifest(), so packages written by package() match the
    // target.
    bool init() { return mod_runtime_initialize(root, "velmorra", "00000000", nullptr); }
    std::string install(const fs::path &archive)
    {
        std::string id, version, error;
        // Gives either "ok id version" or the error text, so each case compares one string.
        if (!install_archive(rt, archive, &id, &version, &error)) return error;
        return "ok " + id + " " + version;
    }
    // Nothing but packages/ and state files in the root; nothing beside it.
    void expect_clean()
    {
        // Any temporary or half-written folder a refused install leaves in the root fails here.
        for (const auto &e : fs::directory_iterator(root))
            EXPECT_TRUE(e.path().filename() == "packages" || e.path().filename() == "state.toml") << e.path();
        // Files a test writes under other names, such as make.py or case.ZAZIRE, must be removed
        // before this is called.
        for (const auto &e : fs::directory_iterator(dir))
            EXPECT_TRUE(e.path().filename() == "catalogue" || e.path().extension() == ".zazire" ||
                        e.path().filename() == "src")
                << e.path();
    }
};

} // namespace

TEST_F(Packages, ArchivesFromZipAndPythonInstall)
{
    std::string big(100000, 'x');
    // Letters chosen by i squared modulo 23, so the file compresses but is not one repeated byte.
    for (size_t i = 0; i < big.size(); i++) big[i] = (char)('a' + (i * i) % 23);
    write("src/manifest.toml", manifest("zipped", "1.0", one_feature));
    write("src/pack/hires.txt", "<ver>100\n");
    write("src/pack/data.bin", big);
    ASSERT_TRUE(run("cd " + (dir / "src").string() + " && zip -q -r " + (dir / "zipped.zazire").string() + " ."));
    EXPECT_EQ(install(dir / "zipped.zazire"), "ok zipped 1.0");
    EXPECT_TRUE(scratch_read((root / "packages/zipped/1.0/pack/data.bin").string()) == big);
    // Same id and version as the install just made.
    EXPECT_EQ(install(dir / "zipped.zazire"), "zipped 1.0 is already installed");

    // Python's zipfile: stored and deflated entries and a 65,535-byte comment.
    write("src/manifest.toml", manifest("python", "2", one_feature));
    // The data.bin entry is named with a single backslash in place of the slash, and the check
    // below still finds it at pack/data.bin; empty/ is a directory entry with no data; 65,535
    // bytes is the largest comment the end record's 16-bit length can declare.
    const std::string script =
        "import sys, zipfile\n"
        "src, out = sys.argv[1], sys.argv[2]\n"
        "with zipfile.ZipFile(out, 'w') as z:\n"
        "    z.write(src + '/manifest.toml', 'manifest.toml', zipfile.ZIP_STORED)\n"
        "    z.write(src + '/pack/data.bin', 'pack\\\\data.bin', zipfile.ZIP_DEFLATED)\n"
        "    z.writestr('empty/', b'')\n"
        "    z.comment = b'c' * 65535\n";
    // Removed again below so expect_clean does not count it.
    write("make.py", script);
    ASSERT_TRUE(run("/usr/bin/python3 " + (dir / "make.py").string() + " " + (dir / "src").string() + " " +
                    (dir / "python.zazire").string()));
    fs::remove(dir / "make.py");
    EXPECT_EQ(install(dir / "python.zazire"), "ok python 2");
    EXPECT_TRUE(scratch_read((root / "packages/python/2/pack/data.bin").string()) == big);
    EXPECT_TRUE(fs::is_directory(root / "packages/python/2/empty"));

    // One more byte of comment puts the end record out of reach.
    std::string a = scratch_read((dir / "python.zazire").string()) + "c";
    // The extra byte sits after a comment already at its largest length, so no declared comment
    // can account for the distance to the end record.
    scratch_write((dir / "far.zazire").string(), a);
    EXPECT_EQ(install(dir / "far.zazire"), "ZIP end record is missing");
    expect_clean();
}

TEST_F(Packages, RefusedArchivesLeaveNothingBehind)
{
    const std::string m = manifest("pkg", "1", one_feature);
    // message is a std::string so the NUL case can keep its embedded NUL: the 17-byte prefix plus
    // a, NUL and b make the 20 bytes given there.
    struct Case {
        const char *name;
        std::string archive, message;
    };
    // Backslashes count as slashes before the check, so the messages show a/../../b and /x. Names
    // that climb above the root, are absolute, carry a drive letter, are only a dot, are empty,
    // double a slash in a directory name or hold a NUL or control byte are refused; the last case
    // starts with PK but is too short, and the one before it holds no end record at all.
    const Case cases[] = {
        {"parent", zip_of({{"manifest.toml", m}, {"../x", "x"}}), "unsafe ZIP path: ../x"},
        {"absolute", zip_of({{"manifest.toml", m}, {"/abs", "x"}}), "unsafe ZIP path: /abs"},
        {"drive", zip_of({{"manifest.toml", m}, {"C:x", "x"}}), "unsafe ZIP path: C:x"},
        {"backslashes", zip_of({{"manifest.toml", m}, {"a\\..\\..\\b", "x"}}), "unsafe ZIP path: a/../../b"},
        {"leading backslash", zip_of({{"manifest.toml", m}, {"\\x", "x"}}), "unsafe ZIP path: /x"},
        {"dot", zip_of({{"manifest.toml", m}, {".", "x"}}), "unsafe ZIP path: ."},
        {"double slash directory", zip_of({{"manifest.toml", m}, {"d//", ""}}), "unsafe ZIP path: d//"},
        {"NUL byte", zip_of({{"manifest.toml", m}, {std::string("a\0b", 3), "x"}}), std::string("unsafe ZIP path: a\0b", 20)},
        {"control byte", zip_of({{"manifest.toml", m}, {"a\x1b[2Jb", "x"}}), "unsafe ZIP path: a\x1b[2Jb"},
        {"empty name", zip_of({{"manifest.toml", m}, {"", "x"}}), "unsafe ZIP path: "},
        {"manifest in a folder", zip_of({{"sub/manifest.toml", m}}), "archive has no root manifest.toml"},
        {"manifest as a folder", zip_of({{"manifest.toml/", ""}}), "archive has no root manifest.toml"},
        {"bad CRC", zip_of({{"manifest.toml", m}}, true), "ZIP entry checksum failed: manifest.toml"},
        {"climbing version", zip_of({{"manifest.toml", manifest("pkg", "../../x", one_feature)}}),
         "manifest version must be one folder name of at most 31 bytes: "},
        {"bad manifest", zip_of({{"manifest.toml", manifest("pkg", "1")}}), "manifest is missing required package fields"},
        {"no end record", "PK\x05\x05 not an archive at all", "ZIP end record is missing"},
        {"short", "PK", "not a ZIP archive"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Every case overwrites the same case.zazire, an extension expect_clean allows.
        fs::path archive = write(std::string("case.zazire"), c.archive);
        std::string got = install(archive);
        // The climbing version's message goes on past this prefix, so only its leading part is
        // compared.
        if (std::string(c.name) == "climbing version") got = got.substr(0, c.message.size());
        EXPECT_EQ(got, c.message);
        expect_clean();
    }
    // Legal odd names: two slashes inside and a .. that cancels.
    fs::path ok = write("ok.zazire", zip_of({{"manifest.toml", m}, {"a//b", "1"}, {"c/../d", "2"}}));
    // a//b lands at a/b and c/../d at d, as the reads below check.
    EXPECT_EQ(install(ok), "ok pkg 1");
    EXPECT_EQ(scratch_read((root / "packages/pkg/1/a/b").string()), "1");
    EXPECT_EQ(scratch_read((root / "packages/pkg/1/d").string()), "2");
    fs::path upper = write("case.ZAZIRE", zip_of({{"manifest.toml", m}}));
    // The extension check is case-sensitive: .ZAZIRE is refused.
    EXPECT_EQ(install(upper), "NES mod archives must use the .zazire extension");
    // Removed because expect_clean allows only the lower-case extension beside the catalogue.
    fs::remove(upper);
    // The same version again, even when the installed copy is broken.
    fs::remove(root / "packages/pkg/1/manifest.toml");
    EXPECT_EQ(install(ok), "pkg 1 is already installed");
    expect_clean();
}

TEST(ModInflate, AgreesWithZlibAndRefusesBadStreams)
{
    fs::path dir = scratch_path("inflate_", "dir");
    fs::remove_all(dir);
    fs::create_directories(dir);
    // zlib (through Python) writes raw deflate streams of several inputs, levels and strategies.
    const std::string script =
        "import sys, zlib, random\n"
        "random.seed(7)\n"
        "inputs = [b'', b'a', bytes(random.getrandbits(8) for _ in range(70000)), b'abcabcabd' * 9000,\n"
        "          bytes(range(256)) * 300]\n"
        "n = 0\n"
        "for data in inputs:\n"
        "    for level, strategy in ((0, 0), (1, 0), (9, 0), (6, zlib.Z_FIXED), (6, zlib.Z_HUFFMAN_ONLY), (9, zlib.Z_RLE)):\n"
        "        c = zlib.compressobj(level, zlib.DEFLATED, -15, 9, strategy)\n"
        "        open('%s/%d.raw' % (sys.argv[1], n), 'wb').write(data)\n"
        "        open('%s/%d.deflate' % (sys.argv[1], n), 'wb').write(c.compress(data) + c.flush())\n"
        "        n += 1\n";
    // Python writes n.raw and n.deflate pairs; wbits -15 asks zlib for raw deflate with no zlib
    // header or checksum, and level 0, Z_FIXED and the other settings give stored, fixed and
    // dynamic blocks.
    scratch_write((dir / "make.py").string(), script);
    ASSERT_EQ(system(("/usr/bin/python3 " + (dir / "make.py").string() + " " + dir.string()).c_str()), 0);
    // Five inputs times six level and strategy pairs give the 30 pairs the script writes.
    for (int n = 0; n < 30; n++) {
        SCOPED_TRACE(n);
        std::vector<uint8_t> raw, packed, out;
        ASSERT_TRUE(read_file(dir / (std::to_string(n) + ".raw"), raw, nullptr));
        ASSERT_TRUE(read_file(dir / (std::to_string(n) + ".deflate"), packed, nullptr));
        // The third argument is the exact output size expected; the checks below show that one
        // byte more or less than the true size, or half the stream, is refused.
        ASSERT_TRUE(inflate_deflate(packed.data(), packed.size(), raw.size(), out));
        EXPECT_TRUE(out == raw);
        // Expecting one byte more than the stream holds, so the decoded output comes up one byte
        // short.
        EXPECT_FALSE(inflate_deflate(packed.data(), packed.size(), raw.size() + 1, out)) << "one byte short";
        if (!raw.empty()) {
            // Skipped for empty input, where size - 1 would wrap around to the largest size_t.
            EXPECT_FALSE(inflate_deflate(packed.data(), packed.size(), raw.size() - 1, out)) << "one byte long";
        }
        if (packed.size() > 2) {
            EXPECT_FALSE(inflate_deflate(packed.data(), packed.size() / 2, raw.size(), out)) << "cut";
        }
    }
    fs::remove_all(dir);

    // Hand-written streams: bits go in from the low end, Huffman codes from their top bit.
    struct BitWriter {
        std::vector<uint8_t> bytes;
        // Starts at 8 so the first bit opens a new byte.
        int used = 8;
        // Writes the low n bits of value, lowest first, filling each byte from bit 0 up, the order
        // in which DEFLATE packs header fields.
        void put(uint32_t value, int n)
        {
            for (int i = 0; i < n; i++) {
                if (used == 8) bytes.push_back(0), used = 0;
                bytes.back() |= (uint8_t)(((value >> i) & 1) << used++);
            }
        }
        // Writes n bits from the top bit down, the order of DEFLATE's Huffman codes; code(1, 7)
        // puts out 0000001.
        void code(uint32_t value, int n)
        {
            for (int i = n - 1; i >= 0; i--) put((value >> i) & 1, 1);
        }
    };
    BitWriter early;   // fixed block: a copy of length 3 at distance 1 before any output
    // Final bit 1 and block type 1 (fixed), then the 7-bit fixed code 0000001 for length symbol
    // 257 (length 3), the 5-bit distance code 0 (distance 1) and the 7-bit code for symbol 256,
    // end of block.
    early.put(1, 1), early.put(1, 2), early.code(1, 7), early.code(0, 5), early.code(0, 7);
    BitWriter no_distance;   // dynamic block whose one distance length is 0
    // Final bit and block type 2 (dynamic), then HLIT 0 for 257 literal and length codes, HDIST 0
    // for a single distance code and HCLEN 15 for all 19 code length codes.
    no_distance.put(1, 1), no_distance.put(2, 2), no_distance.put(0, 5), no_distance.put(0, 5), no_distance.put(15, 4);
    const int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    // Code length codes come in DEFLATE's fixed order; only symbols 0 and 1 get length 1, so bit 0
    // means length 0 and bit 1 means length 1.
    for (int symbol : order) no_distance.put(symbol == 0 || symbol == 1 ? 1 : 0, 3);
    // 258 lengths: the 257 literal and length codes, where only literal 0 and end of block 256 get
    // length 1, then the single distance code with length 0.
    for (int i = 0; i < 258; i++) no_distance.code(i == 0 || i == 256 ? 1 : 0, 1);
    // The one data bit, the code of literal 0.
    no_distance.code(0, 1);
    std::vector<uint8_t> out;
    // Each stream is refused when 3 bytes are expected.
    const std::vector<std::vector<uint8_t>> refused = {
        {0x07},                                     // block type 3
        {0x01, 0x03, 0x00, 0xFC, 0xFE, 'a', 'b'},   // stored length without its complement
        {0x01, 0x03, 0x00, 0xFC, 0xFF, 'a'},        // stored bytes missing
        early.bytes,
        no_distance.bytes,
    };
    for (const auto &s : refused) EXPECT_FALSE(inflate_deflate(s.data(), s.size(), 3, out));
    // A final stored block with LEN 3 and NLEN its ones' complement, then the three bytes; the
    // refused stored streams above differ only in NLEN or in missing bytes.
    const uint8_t stored[] = {0x01, 0x03, 0x00, 0xFC, 0xFF, 'a', 'b', 'c'};
    EXPECT_TRUE(inflate_deflate(stored, sizeof stored, 3, out));
    DeflateHuffman code;
    // Three codes of length 1 need more than the two 1-bit codes there are.
    EXPECT_FALSE(build_huffman({1, 1, 1}, code)) << "over-subscribed";
    // Lengths 1 and 2 fill three quarters of the code space and leave the rest unused.
    EXPECT_TRUE(build_huffman({1, 0, 2}, code)) << "incomplete is accepted";
    // All lengths zero leave no code at all.
    EXPECT_FALSE(build_huffman({0, 0}, code));
    // 16 is beyond DEFLATE's 15-bit limit on code lengths.
    EXPECT_FALSE(build_huffman({16}, code));
}

TEST_F(Packages, CommitSnapshotsTheHdPack)
{
    package("hd", "1",
            "[[feature]]\nid = \"pack\"\nname = \"Pack\"\ndefault_enabled = true\nexclusive_group = \"look\"\n"
            "[[feature]]\nid = \"rival\"\nname = \"Rival\"\nexclusive_group = \"look\"\n"
            "[[feature]]\nid = \"alone\"\nname = \"Alone\"\n"
            "[[hd_pack]]\nfeature = \"pack\"\ndirectory = \"pack\"\n");
    write("catalogue/packages/hd/1/pack/hires.txt", "<ver>100\n");
    // a/b.png and a-b.png sort differently by bytes and by path elements, which fixes the order
    // the identity hashes below.
    write("catalogue/packages/hd/1/pack/a/b.png", "one");
    write("catalogue/packages/hd/1/pack/a-b.png", "two");
    ASSERT_TRUE(init());
    std::string error;
    // An empty ROM path: this pack has no patch, so no stock image is needed, and patched_image
    // stays null.
    ASSERT_TRUE(mod_runtime_commit("", &error)) << error;
    const ZazIreHdPackInfo *info = nes_mod_hd_pack();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(std::string(info->directory), (root / "packages/hd/1/pack").string());
    EXPECT_EQ(info->patched_image, nullptr);
    // Kept for comparison with the identity after each later commit.
    std::vector<uint8_t> first(info->identity, info->identity + 20);

    // The identity: the SHA-1 of the names and digests, files in element order.
    std::string text = std::string("hd\0" "1\0" "pack\0" "velmorra\0" "00000000\0" "pack\0" "\0", 34);
    // Files are hashed in path element order: a/b.png first, since its first element a sorts
    // before a-b.png, although '-' sorts before '/' as a byte. The 34 bytes before them are the
    // seven fields given, each ending in NUL, the last one empty.
    for (auto [name, data] : {std::pair<std::string, std::string>{"a/b.png", "one"}, {"a-b.png", "two"}, {"hires.txt", "<ver>100\n"}})
        text += name + '\0' + sha1_hex(std::vector<uint8_t>(data.begin(), data.end())) + '\0';
    std::string expected = sha1_hex(std::vector<uint8_t>(text.begin(), text.end()));
    char got[41];
    // Hex-encodes the 20 identity bytes into the 40 lowercase digits sha1_hex gives; snprintf's
    // size 3 leaves room for a NUL, which the next pair overwrites.
    for (int i = 0; i < 20; i++) snprintf(got + 2 * i, 3, "%02x", first[(size_t)i]);
    EXPECT_EQ(got, expected);

    struct utimbuf later = {2000000000, 2000000000};
    // Only the modification time changes, so the identity, built from names and contents, must
    // stay the same.
    utime((root / "packages/hd/1/pack/a-b.png").c_str(), &later);
    ASSERT_TRUE(mod_runtime_commit("", &error));
    EXPECT_EQ(std::vector<uint8_t>(nes_mod_hd_pack()->identity, nes_mod_hd_pack()->identity + 20), first) << "touch";
    // The same content under a new name changes the identity, since names are hashed.
    fs::rename(root / "packages/hd/1/pack/a-b.png", root / "packages/hd/1/pack/a-c.png");
    ASSERT_TRUE(mod_runtime_commit("", &error));
    EXPECT_NE(std::vector<uint8_t>(nes_mod_hd_pack()->identity, nes_mod_hd_pack()->identity + 20), first) << "rename";

    // A link in the pack fails the commit, and state.toml is not written.
    fs::remove(root / "state.toml");
    fs::create_symlink("hires.txt", root / "packages/hd/1/pack/link.txt");
    // state.toml was deleted first, so its absence below shows that this failed commit wrote none.
    EXPECT_FALSE(mod_runtime_commit("", &error));
    EXPECT_EQ(error, "HD pack assets must be ordinary files and directories");
    EXPECT_FALSE(fs::exists(root / "state.toml"));
    // A failed commit also drops the pack committed before it.
    EXPECT_EQ(nes_mod_hd_pack(), nullptr);
    // With the link gone, the next commit succeeds and writes state.toml again.
    fs::remove(root / "packages/hd/1/pack/link.txt");

    // Once the presenter locks the pack, changes need a restart.
    ASSERT_TRUE(mod_runtime_commit("", &error));
    EXPECT_TRUE(fs::exists(root / "state.toml"));
    // From here the pack counts as in use: its own feature and any feature in its exclusive group
    // need a restart, while a feature outside the group does not.
    nes_mod_lock_hd_pack();
    EXPECT_EQ(nes_mod_feature_requires_restart("hd", "pack"), 1) << "declares the pack";
    EXPECT_EQ(nes_mod_feature_requires_restart("hd", "rival"), 1) << "shares its group";
    EXPECT_EQ(nes_mod_feature_requires_restart("hd", "alone"), 0);
    // Enabling rival would switch pack off through the group, so it is refused.
    EXPECT_EQ(p->feature_enable(nullptr, "hd", "rival", 1), 0);
    EXPECT_EQ(std::string(p->error(nullptr)), "Change this mod in the launcher, then restart the game.");
    // Online play is refused while the locked pack is in use.
    EXPECT_EQ(p->commit_netplay(nullptr, ""), 0);
    EXPECT_EQ(std::string(p->error(nullptr)), "Restart without the HD pack before starting online play.");
    // Switches the pack off directly in the runtime's selections, bypassing the provider's
    // refusal, to show that the commit itself checks the lock.
    rt.selections["hd"].features["pack"] = {false, true, {}};
    EXPECT_FALSE(mod_runtime_commit("", &error));
    EXPECT_EQ(error, "Change the HD pack in the launcher, then restart the game.");
}

TEST_F(Packages, HdPackPatch)
{
    // A stock image and the CRC-32 of its patched form after the header.
    std::string rom = std::string("NES\x1a\x01\x01", 6) + std::string(10, '\0') + std::string(24576, '\x11');
    // rom is a 16-byte iNES header and 24,576 data bytes, 24,592 in all; the patched form changes
    // file offset 21, the sixth byte after the header.
    std::string patched = rom;
    patched[16 + 5] = 'Z';
    char crc[9];
    // The CRC-32 covers only what follows the 16-byte header, the same part patched_image is
    // compared with below.
    snprintf(crc, sizeof crc, "%08x", crc32_compute((const uint8_t *)patched.data() + 16, patched.size() - 16));
    package("hd", "1",
            "[[feature]]\nid = \"pack\"\nname = \"Pack\"\ndefault_enabled = true\n"
            "[[hd_pack]]\nfeature = \"pack\"\ndirectory = \"pack\"\npatch = \"fix.ips\"\npatched_rom_crc32 = \"" +
                std::string(crc) + "\"\n");
    write("catalogue/packages/hd/1/pack/hires.txt", "<ver>100\n");
    fs::path image = write("stock.nes", rom);
    // Overwritten by every case before its commit.
    write("catalogue/packages/hd/1/fix.ips", "PATCHEOF");
    setenv("NESOSTREL_ALLOW_PRG_MISMATCH", "", 1);
    struct Case {
        const char *name;
        std::string patch, message;
    };
    const std::string eof = "EOF";
    // An IPS record is a 3-byte offset, a 2-byte size and the data, ending in EOF: offset 0x000015
    // is 21, the byte set in patched; offset 5 lies in the header; 0x6010 is 24,592, one past the
    // image's end; size 0 starts a run record repeating Z 0 times; the 3 bytes after EOF in the
    // truncation case give 24,592, the image's own length; Y in place of Z fails the CRC.
    const Case cases[] = {
        {"good", std::string("PATCH\x00\x00\x15\x00\x01Z", 11) + eof, ""},
        {"good with truncation", std::string("PATCH\x00\x00\x15\x00\x01Z", 11) + eof + std::string("\x00\x60\x10", 3), ""},
        {"touches the header", std::string("PATCH\x00\x00\x05\x00\x01Z", 11) + eof, "Invalid or incompatible HD pack IPS patch"},
        {"grows the image", std::string("PATCH\x00\x60\x10\x00\x01Z", 11) + eof, "Invalid or incompatible HD pack IPS patch"},
        {"run of length 0", std::string("PATCH\x00\x00\x15\x00\x00\x00\x00Z", 13) + eof, "Invalid or incompatible HD pack IPS patch"},
        {"no EOF", std::string("PATCH\x00\x00\x15\x00\x01Z", 11), "Invalid or incompatible HD pack IPS patch"},
        {"other bytes", std::string("PATCH\x00\x00\x15\x00\x01Y", 11) + eof, "HD pack patched ROM does not match its declared CRC32"},
    };
    ASSERT_TRUE(init());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        write("catalogue/packages/hd/1/fix.ips", c.patch);
        std::string error;
        // Commits against the stock image for each case; on success the error is expected to be
        // empty.
        bool ok = mod_runtime_commit(image, &error);
        EXPECT_EQ(error, c.message);
        if (ok) {
            ASSERT_NE(nes_mod_hd_pack(), nullptr);
            // The patched image holds the file after its header.
            EXPECT_TRUE(std::string((const char *)nes_mod_hd_pack()->patched_image, nes_mod_hd_pack()->patched_size) ==
                        patched.substr(16));
        }
    }
    std::string error;
    // Without a ROM path the patch has nothing to apply to.
    EXPECT_FALSE(mod_runtime_commit("", &error));
    EXPECT_EQ(error, "HD pack patch requires the verified stock iNES ROM");
    unsetenv("NESOSTREL_ALLOW_PRG_MISMATCH");
}

TEST_F(Packages, ProviderRecordsAndChanges)
{
    // A 200-byte name, longer than the record's name field.
    std::string long_id = "long", long_name(200, 'n');
    package("pkg", "1.9", "[[feature]]\nid = \"" + long_id + "\"\nname = \"" + long_name + "\"\nexclusive_group = \"g\"\ndefault_enabled = true\n"
                          "[[feature]]\nid = \"b\"\nname = \"B\"\nexclusive_group = \"g\"\n"
                          "[[option]]\nfeature = \"b\"\nid = \"speed\"\nlabel = \"Speed\"\ntype = \"integer\"\nmin = 1\nmax = 9\ndefault = 3\n"
                          "[[external_rom]]\nid = \"cart\"\nfeature = \"b\"\nlabel = \"Cartridge\"\nidentity = \"The dump\"\nformat = \"nes\"\n"
                          "size = 16\nrequired = false\nnormalized_sha1 = \"" + sha1_hex(std::vector<uint8_t>(16, 7)) + "\"\n");
    package("pkg", "1.10", one_feature);
    // Without id, version or target, the scan skips this version and lists it as an invalid
    // package, checked at the end.
    write("catalogue/packages/bad/1/manifest.toml", "format_version = 1\n");
    // Captured only to keep the scan's report of the bad manifest out of the test output.
    testing::internal::CaptureStderr();
    ASSERT_TRUE(init());
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(nes_mod_runtime_launcher_provider_c(), p);

    // Only pkg counts; bad is listed separately.
    EXPECT_EQ(p->package_count(nullptr), 1);
    EXPECT_EQ(p->version_count(nullptr, "pkg"), 2);
    OstrelLauncherCModVersion v;
    // Index 0 is 1.10 and index 1 is 1.9, the selected version, which is not removable.
    ASSERT_EQ(p->version_get(nullptr, "pkg", 0, &v), 1);
    EXPECT_STREQ(v.version, "1.10");
    ASSERT_EQ(p->version_get(nullptr, "pkg", 1, &v), 1);
    EXPECT_STREQ(v.version, "1.9");
    EXPECT_EQ(v.selected, 1);
    EXPECT_EQ(v.removable, 0);
    // Index 2 is past the two versions.
    EXPECT_EQ(p->version_get(nullptr, "pkg", 2, &v), 0);
    // Options at the package level are refused: option_get finds none and set_option fails with
    // this message, because options belong to features.
    EXPECT_EQ(p->option_get(nullptr, "pkg", 0, nullptr), 0);
    EXPECT_EQ(p->set_option(nullptr, "pkg", "speed", "4"), 0);
    EXPECT_STREQ(p->error(nullptr), "Package-level options are not used; edit the feature.");

    OstrelLauncherCModPackage pkg;
    ASSERT_EQ(p->package_get(nullptr, 0, &pkg), 1);
    EXPECT_STREQ(pkg.status, "Enabled");
    EXPECT_EQ(pkg.option_count, 1);
    EXPECT_EQ(p->feature_count(nullptr), 2);
    OstrelLauncherCModFeature f;
    ASSERT_EQ(p->feature_get(nullptr, 0, &f), 1);
    EXPECT_EQ(std::string(f.name), long_name.substr(0, 127)) << "cut at the field size minus one";
    // A negative index is refused like one past the end.
    EXPECT_EQ(p->feature_get(nullptr, -1, &f), 0);

    // Exclusive groups: switching b on switches the long one off.
    ASSERT_EQ(p->feature_enable(nullptr, "pkg", "b", 1), 1) << p->error(nullptr);
    EXPECT_EQ(nes_mod_feature_selected("pkg", long_id.c_str()), 0);
    // 10 is above max 9.
    EXPECT_EQ(p->feature_set_option(nullptr, "pkg", "b", "speed", "10"), 0);
    EXPECT_STREQ(p->error(nullptr), "Speed is outside its allowed range");
    EXPECT_EQ(p->feature_set_option(nullptr, "pkg", "b", "speed", "7"), 1);
    EXPECT_EQ(nes_mod_get_option_int("pkg", "b", "speed", -1), 7);
    char buffer[2];
    // With room only for the NUL the value does not fit, so the call fails and leaves the buffer
    // empty; two bytes hold 7 and its NUL.
    EXPECT_EQ(nes_mod_option_value("pkg", "b", "speed", buffer, 1), 0);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(nes_mod_option_value("pkg", "b", "speed", buffer, 2), 1);
    EXPECT_STREQ(buffer, "7");

    // An optional ROM: an empty choice succeeds; a wrong file is stored and reported.
    EXPECT_EQ(p->feature_resource_set_path(nullptr, "pkg", "b", "cart", ""), 1);
    // The cartridge has required = false, so the empty path above is accepted. This file is 16
    // bytes of 0x08 against the declared SHA-1 of 16 bytes of 0x07: its path is kept, marked not
    // ok, with one diagnostic.
    fs::path wrong = write("wrong.nes", std::string(16, '\x08'));
    EXPECT_EQ(p->feature_resource_set_path(nullptr, "pkg", "b", "cart", wrong.c_str()), 0);
    EXPECT_STREQ(p->error(nullptr), "Cartridge: Checksum mismatch \u2014 unsupported ROM revision");
    OstrelLauncherCModResource r;
    ASSERT_EQ(p->feature_resource_get(nullptr, "pkg", "b", 0, &r), 1);
    EXPECT_STREQ(r.path, wrong.c_str());
    EXPECT_STREQ(r.patterns, "*.nes");
    EXPECT_EQ(r.ok, 0);
    EXPECT_EQ(p->diagnostic_count(nullptr, "pkg", "b"), 1);
    // Matches the declared digest, so the diagnostic clears.
    fs::path right = write("right.nes", std::string(16, '\x07'));
    EXPECT_EQ(p->feature_resource_set_path(nullptr, "pkg", "b", "cart", right.c_str()), 1);
    EXPECT_EQ(p->diagnostic_count(nullptr, "pkg", "b"), 0);

    // Commit, then the committed ROM path; a failed commit forgets it.
    ASSERT_EQ(nes_mod_register_activation_plugin("test.cart-user", noop), 1);
    // test.cart-user is an id no manifest names.
    ASSERT_EQ(p->commit(nullptr, nullptr), 1) << p->error(nullptr);
    EXPECT_EQ(nes_mod_external_rom_path("pkg", "b", "cart"), nullptr) << "no plugin claims the feature";

    // Removing: only installed, user-owned versions, and never the enabled selection.
    EXPECT_EQ(p->remove(nullptr, "pkg", "1.9"), 0);
    EXPECT_STREQ(p->error(nullptr), "Disable this package's features before removing it.");
    // Climbing paths, an empty name and a version never installed all get the same refusal and
    // remove nothing, as the exists check shows.
    for (const char *bad : {"../../..", "..", "", "2.0"}) {
        EXPECT_EQ(p->remove(nullptr, "pkg", bad), 0) << bad;
        EXPECT_STREQ(p->error(nullptr), "Unknown package version.");
    }
    EXPECT_TRUE(fs::exists(root / "packages/pkg"));
    // 1.10 holds no enabled feature and was not shipped with the app, so it can be removed.
    EXPECT_EQ(p->remove(nullptr, "pkg", "1.10"), 1);
    EXPECT_EQ(p->version_count(nullptr, "pkg"), 1);
    // The removed version can no longer be selected.
    EXPECT_EQ(p->select(nullptr, "pkg", "1.10"), 0);
    EXPECT_STREQ(p->error(nullptr), "Unknown package version.");

    // The version the scan skipped is listed with its manifest's path.
    ASSERT_EQ(p->invalid_package_count(nullptr), 1);
    OstrelLauncherCModDiagnostic d;
    ASSERT_EQ(p->invalid_package_get(nullptr, 0, &d), 1);
    EXPECT_EQ(d.severity, 2);
    EXPECT_EQ(std::string(d.resource), (root / "packages/bad/1/manifest.toml").string());
    // Searched for, since the message may carry more text around the manifest error.
    EXPECT_NE(std::string(d.message).find("manifest is missing required package fields"), std::string::npos);
}

TEST_F(Packages, PluginsActivationAndExports)
{
    // The same id with the same function twice is accepted; the same id with another function is
    // refused.
    EXPECT_EQ(nes_mod_register_activation_plugin("test.twice", noop), 1);
    EXPECT_EQ(nes_mod_register_activation_plugin("test.twice", noop), 1);
    EXPECT_EQ(nes_mod_register_activation_plugin("test.twice", count_reset), 0);
    // Names starting or ending with a dot, empty, 97 bytes long, with an upper-case letter or with
    // a slash are refused.
    for (const std::string &bad : {std::string(".x"), std::string("x."), std::string(""), std::string(97, 'a'),
                                   std::string("Upper"), std::string("a/b")})
        EXPECT_EQ(nes_mod_register_activation_plugin(bad.c_str(), noop), 0) << bad;
    EXPECT_EQ(nes_mod_register_activation_plugin("x", nullptr), 0);
    // A repeated registration succeeds, but the check after activation shows the callback runs
    // once.
    EXPECT_EQ(nes_mod_register_reset_callback(count_reset), 1);
    EXPECT_EQ(nes_mod_register_reset_callback(count_reset), 1);
    EXPECT_EQ(nes_mod_register_reset_callback(nullptr), 0);
    ASSERT_EQ(nes_mod_register_activation_plugin("test.local", local_plugin), 1);

    // Before initialisation: nothing runs and the queries give nothing.
    nes_mod_set_local_only("earlier", 1);
    // earlier was set just above, before any runtime exists; activation now leaves both the reset
    // count and the reason untouched.
    resets = 0;
    nes_mod_runtime_activate_plugins_c();
    EXPECT_EQ(resets, 0);
    EXPECT_STREQ(nes_mod_local_only_reason(), "earlier");
    EXPECT_EQ(nes_mod_runtime_launcher_provider_c(), nullptr);
    // Committing before initialisation reports success.
    EXPECT_EQ(nes_mod_runtime_commit_c(nullptr), 1);
    // Null arguments fail without setting an error text.
    EXPECT_EQ(nes_mod_runtime_initialize_c(nullptr, nullptr, nullptr), 0);
    EXPECT_STREQ(nes_mod_runtime_last_error_c(), "");

    package("plug", "1", "[[feature]]\nid = \"on\"\nname = \"On\"\ndefault_enabled = true\n"
                         "[[plugin]]\nid = \"test.local\"\nfeature = \"on\"\n"
                         "[[option]]\nfeature = \"on\"\nid = \"n\"\nlabel = \"N\"\ntype = \"choice\"\ndefault = \"12abc\"\n"
                         "[[option.choice]]\nvalue = \"12abc\"\nlabel = \"x\"\n");
    // The C entry takes the same root, game id and CRC as init().
    ASSERT_EQ(nes_mod_runtime_initialize_c(root.c_str(), "velmorra", "00000000"), 1);
    // The choice value 12abc is not a whole integer, so the fallback 42 comes back; a null option
    // id does the same.
    EXPECT_EQ(nes_mod_get_option_int("plug", "on", "n", 42), 42);
    EXPECT_EQ(nes_mod_get_option_int("plug", "on", nullptr, 42), 42);
    ASSERT_EQ(nes_mod_runtime_commit_c(nullptr), 1) << nes_mod_runtime_last_error_c();
    // Runs the reset callback and the plug feature's plugin test.local, whose reason replaces
    // earlier.
    nes_mod_runtime_activate_plugins_c();
    EXPECT_EQ(resets, 1) << "a reset callback registered twice runs once";
    EXPECT_STREQ(nes_mod_local_only_reason(), "test reason") << "reasons are rebuilt by each activation";
    EXPECT_EQ(nes_mod_hd_pack(), nullptr) << "no HD pack committed";

    // With a null path the online-play commit succeeds, and the activation after it sets no
    // reason.
    EXPECT_EQ(nes_mod_runtime_commit_netplay_c(nullptr), 1);
    nes_mod_runtime_activate_plugins_c();
    EXPECT_EQ(nes_mod_local_only_reason(), nullptr) << "the online-play commit activates no plugin";
    // A file whose contents do not match the target, as the error below states.
    fs::path other = write("other.nes", std::string("NES\x1a", 4) + std::string(20, '\x01'));
    EXPECT_EQ(nes_mod_runtime_commit_netplay_c(other.c_str()), 0);
    EXPECT_STREQ(nes_mod_runtime_last_error_c(), "The selected ROM does not match this mod catalog target.");
    EXPECT_EQ(nes_mod_runtime_commit_netplay_c((dir / "missing.nes").c_str()), 0);
    EXPECT_EQ(std::string(nes_mod_runtime_last_error_c()), "cannot open " + (dir / "missing.nes").string());

    // A locked feature needs a restart; a null feature id gets 0.
    nes_mod_lock_feature("plug", "on");
    EXPECT_EQ(nes_mod_feature_requires_restart("plug", "on"), 1);
    EXPECT_EQ(nes_mod_feature_requires_restart("plug", nullptr), 0);
    nes_mod_set_local_only("earlier", 0);
}

TEST_F(Packages, ProviderRefusals)
{
    // No required = false here, and the refusals below treat the cartridge as required.
    const std::string needs_rom =
        "[[feature]]\nid = \"f\"\nname = \"F\"\n"
        "[[external_rom]]\nid = \"cart\"\nfeature = \"f\"\nlabel = \"Cartridge\"\nidentity = \"I\"\nformat = \"raw\"\n"
        "size = 4\nnormalized_sha1 = \"" + std::string(40, '0') + "\"\n";
    package("rom", "1", needs_rom);
    fs::path bundled = dir / "bundled";
    fs::create_directories(bundled / "packages/shipped/1");
    scratch_write((bundled / "packages/shipped/1/manifest.toml").string(), manifest("shipped", "1", one_feature));
    // Set only around init(); the shipped package stays known after it is unset, as the checks
    // below show.
    setenv("NESOSTREL_BUNDLED_MODS", bundled.c_str(), 1);
    ASSERT_TRUE(init());
    unsetenv("NESOSTREL_BUNDLED_MODS");

    const std::string not_selected = "Cartridge: Not selected \u2014 required before enabling";
    // Enabling the feature or the whole package fails until the cartridge is chosen, and clearing
    // the required path fails with the same message.
    EXPECT_EQ(p->feature_enable(nullptr, "rom", "f", 1), 0);
    EXPECT_EQ(std::string(p->error(nullptr)), not_selected);
    EXPECT_EQ(nes_mod_feature_selected("rom", "f"), 0);
    EXPECT_EQ(p->enable(nullptr, "rom", 1), 0);
    EXPECT_EQ(std::string(p->error(nullptr)), not_selected);
    EXPECT_EQ(p->feature_resource_set_path(nullptr, "rom", "f", "cart", ""), 0) << "a required resource";
    EXPECT_EQ(std::string(p->error(nullptr)), not_selected);
    EXPECT_EQ(p->feature_enable(nullptr, "rom", "f", 0), 1) << "switching off skips the resource check";
    // An unknown feature and a null package id are refused.
    EXPECT_EQ(p->feature_enable(nullptr, "rom", "nothing", 1), 0);
    EXPECT_EQ(p->feature_enable(nullptr, nullptr, "f", 1), 0);

    // The shipped package can be switched off but not removed, and its files stay.
    EXPECT_EQ(p->enable(nullptr, "shipped", 0), 1);
    EXPECT_EQ(p->remove(nullptr, "shipped", "1"), 0);
    EXPECT_STREQ(p->error(nullptr), "This package comes with the app and can't be removed.");
    EXPECT_TRUE(fs::exists(bundled / "packages/shipped/1/manifest.toml"));
    // pkg.zip does not exist; the extension is refused before the file is needed.
    EXPECT_EQ(p->install(nullptr, (dir / "pkg.zip").c_str()), 0);
    EXPECT_STREQ(p->error(nullptr), "NES mod archives must use the .zazire extension");

    // An archive installed through the provider becomes the selected version.
    fs::path archive = write("new.zazire", zip_of({{"manifest.toml", manifest("rom", "0.5", one_feature)}}));
    // Version 0.5 is below the installed 1, yet the archive installed here becomes the package's
    // selected version.
    ASSERT_EQ(p->install(nullptr, archive.c_str()), 1) << p->error(nullptr);
    OstrelLauncherCModPackage record;
    ASSERT_EQ(p->package_get(nullptr, 0, &record), 1);
    EXPECT_STREQ(record.id, "rom");
    EXPECT_STREQ(record.version, "0.5");
}
