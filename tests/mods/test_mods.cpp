// The mod runtime: manifest.toml with its exact messages (and Python's TOML
// reader agreeing on well-formed files), the catalogue scan that skips bad
// package versions, state.toml written byte-exactly and read back leniently,
// external ROM verdicts and their cache, validation order and diagnostics,
// initialisation and commit; .zazire archives made by the zip program and by
// Python's zipfile install, unsafe names and broken entries are refused
// without a trace, the DEFLATE decoder agrees with zlib; the commit's HD pack
// snapshot (identity, links, IPS patch, state.toml only on success, never
// over another program's file or into a folder that holds no catalogue); the
// launcher provider's records and changes; plugin activation and restart
// locks; the exported queries.
#include "base/hash.h"
#include "base/own_write.h"
#include "base/text.h"
#include "base/user_file.h"
#include "mods/mod_install.h"
#include "mods/mod_model.h"
#include "mods/mod_provider.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cstdlib>
#include <functional>

#include "tests/scratch_files.h"
#include "tests/zip_fixture.h"

using namespace NESOstrel;

namespace {

// Tests of the mod runtime, driven through the process-wide runtime that state() returns and the C
// exports and launcher provider built on it. The Catalogue and Packages fixtures reset that
// runtime in SetUp and TearDown, point it at a fresh scratch catalogue, clear the two environment
// switches and install a landing rule that lets every write through. Most tests build manifests or
// archives as text, run a table of cases under SCOPED_TRACE, and compare exact messages. The order
// of calls matters throughout: scan or initialise before validate or commit, and commit before the
// HD pack or plugin queries give anything.
const char *base_manifest = "format_version = 1\n"
                            "id = \"pkg\"\n"
                            "version = \"1.0\"\n"
                            "name = \"Pkg\"\n"
                            "[[target]]\n"
                            "game_id = \"velmorra\"\n"
                            "rom_crc32 = \"00000000\"\n"
                            "[[feature]]\n"
                            "id = \"f\"\n"
                            "name = \"F\"\n";   // ten lines: what a case appends starts on line 11

// A fresh folder in the test temporary folder.
struct Folder {
    fs::path path;
    // Clears the folder first, so files left by an earlier, interrupted run cannot leak into this
    // one.
    explicit Folder(const std::string &name)
    {
        path = scratch_path("mods_", name);
        fs::remove_all(path);
        fs::create_directories(path);
    }
    // Removes the whole tree, so each test's files vanish even when an assertion ends the test
    // early.
    ~Folder() { fs::remove_all(path); }
    // Creates any missing parent folders, so a caller can write
    // "packages/id/version/manifest.toml" in one call; returns the full path for use in later
    // expectations.
    fs::path write(const std::string &relative, const std::string &bytes) const
    {
        fs::path p = path / relative;
        fs::create_directories(p.parent_path());
        scratch_write(p.string(), bytes);
        return p;
    }
};

// Everything a package needs except its features; callers append the [[feature]] tables (and
// anything else) through rest, so a manifest without them is refused for missing fields.
std::string manifest_for(const std::string &id, const std::string &version, const std::string &rest = "")
{
    return "format_version = 1\nid = \"" + id + "\"\nversion = \"" + version + "\"\nname = \"" + id +
           "\"\n[[target]]\ngame_id = \"velmorra\"\nrom_crc32 = \"00000000\"\n" + rest;
}

// What one read_manifest call gave: whether it succeeded, its message (empty on success) and the
// package it filled.
struct ManifestResult {
    bool ok;
    std::string message;
    Package package;
};

// Each call makes and then removes its own "manifest" folder, so cases in a loop never see each
// other's files.
ManifestResult read_text(const std::string &text)
{
    Folder dir("manifest");
    ManifestResult r;
    fs::path file = dir.write("manifest.toml", text);
    r.ok = read_manifest(file, r.package, &r.message);
    return r;
}

}   // namespace

TEST(ModManifest, EdgeCasesAndMessages)
{
    using Check = std::function<void(const Package &)>;
    // One manifest case: its text, the exact message expected, and for a manifest that reads, an
    // optional check of the parsed package.
    struct Case {
        const char *name;
        std::string text;
        const char *message;   // "" for a manifest that reads
        Check check = nullptr;
    };
    const std::string b = base_manifest;
    const std::string field = "invalid or unsupported manifest field ";
    // Every case that reads has exactly one feature, so the checks look at features[0]; at()
    // throws rather than reading past an empty vector.
    auto feature = [](const Package &p) -> const Feature & { return p.features.at(0); };
    const Case cases[] = {
        {"byte order mark", "\xEF\xBB\xBF" + b, "", [&](const Package &p) { EXPECT_EQ(p.id, "pkg"); }},
        {"hash inside quotes", b + "description = \"a # b\" # c\n", "",
         [&](const Package &p) { EXPECT_EQ(feature(p).description, "a # b"); }},
        {"escaped hash and quote", b + "description = \"x\\\"#y\"\n", "",
         [&](const Package &p) { EXPECT_EQ(feature(p).description, "x\"#y"); }},
        {"unescaped inner quote", b + "description = \"a\"b\"\n", "",
         [&](const Package &p) { EXPECT_EQ(feature(p).description, "a\"b"); }},
        {"escapes", b + "description = \"t\\tn\\nr\\rq\\\"b\\\\\"\n", "",
         [&](const Package &p) { EXPECT_EQ(feature(p).description, "t\tn\nr\rq\"b\\"); }},
        {"unknown escape", b + "description = \"a\\q\"\n",
         "invalid or unsupported manifest field 'description' on line 11"},
        {"escaped closing quote", b + "description = \"a\\\"\n",
         "invalid or unsupported manifest field 'description' on line 11"},
        {"group array", b + "exclusive_groups = [ \"one\" ,  \"two\" ]\n", "",
         [&](const Package &p) {
             // Blanks around the brackets and commas are accepted, and the two names keep their
             // order.
             EXPECT_EQ(feature(p).exclusive_groups, (std::vector<std::string>{"one", "two"}));
         }},
        {"empty array", b + "exclusive_groups = []\n",
         "invalid or unsupported manifest field 'exclusive_groups' on line 11"},
        {"trailing comma", b + "exclusive_groups = [\"a\",]\n",
         "invalid or unsupported manifest field 'exclusive_groups' on line 11"},
        {"comma inside a name", b + "exclusive_groups = [\"a,b\"]\n", "manifest has an invalid or duplicate feature"},
        {"format version 2", "format_version = 2\n",
         "invalid or unsupported manifest field 'format_version' on line 1"},
        {"no format version", b.substr(b.find('\n') + 1), "manifest is missing required package fields"},
        {"no feature", b.substr(0, b.find("[[feature]]")), "manifest is missing required package fields"},
        {"unknown top key", "format_version = 1\ncolour = \"red\"\n",
         "invalid or unsupported manifest field 'colour' on line 2"},
        {"bare line", b + "just words\n", "invalid manifest line 11"},
        {"single bracket", b + "[option]\n", "invalid manifest line 11"},
        {"capital section", b + "[[FEATURE]]\n", "unsupported manifest section [[FEATURE]]"},
        {"control bytes in a section", b + "[[fe\x1b[2Jature\x9b]]\n",
         "unsupported manifest section [[fe\\x1b[2Jature\\x9b]]"},
        {"control bytes in a key", b + "na\x07me\xc2\x9b = \"x\"\n",
         "invalid or unsupported manifest field 'na\\x07me\\xc2\\x9b' on line 11"},
        {"UTF-8 in a key", b + "n\xc3\xa4me = \"x\"\n",
         "invalid or unsupported manifest field 'n\xc3\xa4me' on line 11"},
        {"top key after a header", b + "license = \"MIT\"\n",
         "invalid or unsupported manifest field 'license' on line 11"},
        {"integer default",
         b + "[[option]]\nfeature = \"f\"\nid = \"n\"\nlabel = \"N\"\ntype = \"integer\"\nmax = 10\ndefault = 07\n", "",
         [](const Package &p) { EXPECT_EQ(p.options.at(0).default_value, "7"); }},
        {"bare boolean default", b + "[[option]]\nfeature = \"f\"\nid = \"o\"\nlabel = \"O\"\ndefault = true\n", "",
         [](const Package &p) { EXPECT_EQ(p.options.at(0).default_value, "true"); }},
        {"fraction", b + "[[option]]\nmin = 1.5\n", "invalid or unsupported manifest field 'min' on line 12"},
        {"hex", b + "[[option]]\nmax = 0x10\n", "invalid or unsupported manifest field 'max' on line 12"},
        {"too large", b + "[[option]]\nmax = 9223372036854775808\n",
         "invalid or unsupported manifest field 'max' on line 12"},
        {"unknown type", b + "[[option]]\ntype = \"float\"\n",
         "invalid or unsupported manifest field 'type' on line 12"},
        {"bad default", b + "[[option]]\nfeature = \"f\"\nid = \"o\"\nlabel = \"Speed\"\ndefault = \"True\"\n",
         "Speed must be true or false"},
        {"choice default",
         b + "[[option]]\nfeature = \"f\"\nid = \"o\"\nlabel = \"Mode\"\ntype = \"choice\"\ndefault = \"c\"\n"
             "[[option.choice]]\nvalue = \"a\"\nlabel = \"A\"\n[[option.choice]]\nvalue = \"b\"\nlabel = \"B\"\n",
         "Mode has an unknown choice"},
        {"two choices",
         b + "[[option]]\nfeature = \"f\"\nid = \"o\"\nlabel = \"Mode\"\ntype = \"choice\"\ndefault = \"b\"\n"
             "[[option.choice]]\nvalue = \"a\"\nlabel = \"A\"\n[[option.choice]]\nvalue = \"b\"\nlabel = \"B\"\n",
         "", [](const Package &p) { EXPECT_EQ(p.options.at(0).choices.size(), 2u); }},
        {"choice without label",
         b + "[[option]]\nfeature = \"f\"\nid = \"o\"\nlabel = \"M\"\ntype = \"choice\"\ndefault = \"a\"\n"
             "[[option.choice]]\nvalue = \"a\"\n",
         "choice option has no valid choices"},
        {"choice before option", b + "[[option.choice]]\n", "option.choice appears before option"},
        {"option of no feature", b + "[[option]]\nfeature = \"g\"\nid = \"o\"\nlabel = \"O\"\n",
         "manifest has an invalid option"},
        {"plugin before its feature",
         "format_version = 1\n[[plugin]]\nid = \"p\"\nfeature = \"f\"\n[[feature]]\nid = \"f\"\n",
         "plugin has an invalid feature or id"},
        {"plugin half condition", b + "[[plugin]]\nid = \"p\"\nfeature = \"f\"\nwhen_option = \"o\"\n",
         "plugin condition requires both when_option and when_value"},
        {"plugin unknown option",
         b + "[[plugin]]\nid = \"p\"\nfeature = \"f\"\nwhen_option = \"o\"\nwhen_value = \"x\"\n",
         "plugin condition references unknown option 'o'"},
        {"empty plugin", b + "[[plugin]]\n", "", [&](const Package &p) { EXPECT_TRUE(feature(p).plugins.empty()); }},
        {"hd pack after own plugin",
         b + "[[plugin]]\nid = \"own\"\nfeature = \"f\"\n[[hd_pack]]\nfeature = \"f\"\ndirectory = \"hd/\"\n", "",
         [&](const Package &p) {
             // An [[hd_pack]] adds a plugin of its own, with the fixed id, after the feature's
             // declared plugins.
             ASSERT_EQ(feature(p).plugins.size(), 2u);
             EXPECT_EQ(feature(p).plugins[0].id, "own");
             EXPECT_EQ(feature(p).plugins[1].id, "nesostrel.hd-pack");
         }},
        {"patch without crc", b + "[[hd_pack]]\nfeature = \"f\"\ndirectory = \"hd\"\npatch = \"p.ips\"\n",
         "manifest has an invalid HD pack descriptor"},
        {"climbing directory", b + "[[hd_pack]]\nfeature = \"f\"\ndirectory = \"hd/../x\"\n",
         "manifest has an invalid HD pack descriptor"},
        {"colon directory", b + "[[hd_pack]]\nfeature = \"f\"\ndirectory = \"C:hd\"\n",
         "manifest has an invalid HD pack descriptor"},
        {"backslash directory", b + "[[hd_pack]]\nfeature = \"f\"\ndirectory = \"a\\\\b\"\n",
         "manifest has an invalid HD pack descriptor"},
        {"absolute directory", b + "[[hd_pack]]\nfeature = \"f\"\ndirectory = \"/hd\"\n",
         "manifest has an invalid HD pack descriptor"},
        {"upper-case target",
         "format_version = 1\nid = \"pkg\"\nversion = \"1\"\nname = \"P\"\n[[target]]\ngame_id = \"velmorra\"\n"
         "rom_crc32 = \"0000000A\"\n[[feature]]\nid = \"f\"\nname = \"F\"\n",
         "manifest has an invalid target"},
        {"duplicate feature", b + "[[feature]]\nid = \"f\"\nname = \"Again\"\n",
         "manifest has an invalid or duplicate feature"},
        {"external rom",
         b +
             "[[external_rom]]\nid = \"r\"\nfeature = \"f\"\nlabel = \"R\"\nidentity = \"I\"\nformat = \"n64\"\nsize = "
             "8\n"
             "normalized_sha1 = \"" +
             std::string(40, 'a') + "\"\n",
         "", [](const Package &p) { EXPECT_EQ(p.external_roms.at(0).normalized_sha1.size(), 1u); }},
        {"repeated digest",
         b +
             "[[external_rom]]\nid = \"r\"\nfeature = \"f\"\nlabel = \"R\"\nidentity = \"I\"\nformat = \"raw\"\nsize = "
             "8\n"
             "normalized_sha1 = [\"" +
             std::string(40, 'a') + "\", \"" + std::string(40, 'a') + "\"]\n",
         "manifest has an invalid external ROM resource"},
        {"zero size", b + "[[external_rom]]\nsize = 0\n", "invalid or unsupported manifest field 'size' on line 12"},
        {"unsafe version", manifest_for("pkg", "../../x") + "[[feature]]\nid = \"f\"\nname = \"F\"\n",
         "manifest version must be one visible folder name of at most 31 bytes, without blanks at its ends"},
        {"version with a control byte", manifest_for("pkg", "1\x01") + "[[feature]]\nid = \"f\"\nname = \"F\"\n",
         "manifest version must be one visible folder name of at most 31 bytes, without blanks at its ends"},
        {"32-byte version", manifest_for("pkg", std::string(32, '1')) + "[[feature]]\nid = \"f\"\nname = \"F\"\n",
         "manifest version must be one visible folder name of at most 31 bytes, without blanks at its ends"},
        {"96-byte id", manifest_for(std::string(96, 'a'), "1") + "[[feature]]\nid = \"f\"\nname = \"F\"\n",
         "manifest id is longer than 95 bytes"},
        {"31-byte version, 95-byte id",
         manifest_for(std::string(95, 'a'), std::string(31, '1')) + "[[feature]]\nid = \"f\"\nname = \"F\"\n", ""},
    };
    // SCOPED_TRACE labels every failure with the case name, since all cases share one set of
    // assertions.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ManifestResult r = read_text(c.text);
        // An empty expected message means the manifest must read; any other means it must be
        // refused.
        EXPECT_EQ(r.ok, *c.message == 0);
        // A manifest that reads leaves the message empty; a refused one must match exactly, not
        // just contain the text.
        EXPECT_EQ(r.message, std::string(r.ok ? "" : c.message));
        if (r.ok && c.check) c.check(r.package);
    }
    Package none;
    std::string message;
    // The message carries the path and the operating system's reason for the failed open.
    EXPECT_FALSE(read_manifest("/nonexistent/manifest.toml", none, &message));
    EXPECT_EQ(message, "cannot open manifest: /nonexistent/manifest.toml: No such file or directory");
}

// Python's TOML reader reads a well-formed manifest and state.toml the same way.
// A manifest far past its kind's cap (here 8 GiB of nothing) is refused on
// its size, unread, with the cap named.
TEST(ModManifest, OneFarPastItsCapIsRefusedUnread)
{
    Folder dir("manifest_cap");
    fs::path file = dir.write("manifest.toml", base_manifest);
    // Grows the file to 8 GiB as a sparse file, so no disk space is used and the 16 MiB cap is met
    // long before any content; reading it would take the whole size into memory.
    fs::resize_file(file, (uintmax_t)8 << 30);
    Package p;
    std::string message;
    EXPECT_FALSE(read_manifest(file, p, &message));
    EXPECT_EQ(message, "cannot open manifest: " + file.string() + ": larger than the 16 MiB a mod manifest may be");
}

TEST(ModManifest, PythonTomlAgrees)
{
    Folder dir("oracle");
    std::string text = std::string(base_manifest) +
                       "description = \"tab\\there, \\\"quoted\\\" back\\\\slash # not a comment\" # a comment\n"
                       "exclusive_groups = [\"one\" , \"two\"] # [\"three\"]\n"
                       "default_enabled = true\n";
    fs::path file = dir.write("manifest.toml", text);
    Package p;
    ASSERT_TRUE(read_manifest(file, p, nullptr));
    // Builds the JSON that Python's json.dumps prints for a list of strings, with ", " between
    // items; it escapes only quote, backslash, tab and newline, which covers every value this test
    // feeds it.
    auto json = [](const std::vector<std::string> &items) {
        std::string out = "[";
        for (const std::string &s : items) {
            out += out.size() > 1 ? ", \"" : "\"";
            for (char c : s) {
                if (c == '"' || c == '\\') out += '\\', out += c;
                else if (c == '\t') out += "\\t";
                else if (c == '\n') out += "\\n";
                else out += c;
            }
            out += '"';
        }
        return out + "]";
    };
    // Runs the system Python with its toml module on the file, prints the chosen expression as
    // JSON into out.json, and returns that output trimmed, ready to compare with the JSON built
    // above.
    auto python = [&](const std::string &expression, const fs::path &input) {
        fs::path out = dir.path / "out.json";
        std::string cmd = "/usr/bin/python3 -c 'import json,sys,toml; d=toml.load(sys.argv[1]); print(json.dumps(" +
                          expression + "))' " + input.string() + " > " + out.string();
        EXPECT_EQ(system(cmd.c_str()), 0) << cmd;
        return text_trimmed(scratch_read(out.string()));
    };
    // Python's answer must match, field by field, what read_manifest stored, including the
    // unescaped description and both group names.
    const Feature &f = p.features[0];
    EXPECT_EQ(python("[d[\"id\"], d[\"feature\"][0][\"description\"]] + d[\"feature\"][0][\"exclusive_groups\"] + "
                     "[str(d[\"feature\"][0][\"default_enabled\"]).lower()]",
                     file),
              json({p.id, f.description, f.exclusive_groups[0], f.exclusive_groups[1], "true"}));

    // A local Runtime, not the global one: state_text only formats the selections handed to it.
    Runtime rt;
    // A version holding a tab, quotes and a backslash checks that state_text escapes each so
    // Python reads back the same bytes.
    rt.selections["pkg"].version = "1\t\"2\"\\";
    rt.selections["pkg"].features["f"].enabled = true;
    rt.selections["pkg"].features["f"].values["speed"] = "line\nbreak";
    rt.selections["pkg"].resources["rom"] = "/roms/a \"b\".z64";
    fs::path state_file = dir.write("state.toml", state_text(rt));
    EXPECT_EQ(
        python(
            "[d[\"package\"][0][\"version\"], d[\"feature\"][0][\"values\"][\"speed\"], d[\"resource\"][0][\"path\"], "
            "str(d[\"feature\"][0][\"enabled\"]).lower()]",
            state_file),
        json({rt.selections["pkg"].version, "line\nbreak", "/roms/a \"b\".z64", "true"}));
}

TEST(ModModel, IdentifiersCrcTextsAndOptionValues)
{
    // Ids may hold lower-case letters, digits, dots, hyphens and underscores, and may be 96 bytes
    // long; 97 bytes, upper case, a slash, a blank, or a dot at either end are refused.
    EXPECT_TRUE(valid_id("a.b-c_9"));
    EXPECT_TRUE(valid_id(std::string(96, 'x')));
    for (const char *bad : {"", ".x", "x.", "A", "a/b", "a b"}) EXPECT_FALSE(valid_id(bad)) << bad;
    EXPECT_FALSE(valid_id(std::string(97, 'x')));
    // CRC-32 strings must be exactly eight lower-case hex digits.
    EXPECT_TRUE(valid_crc32("0123abcd"));
    for (const char *bad : {"0123ABCD", "0123abc", "0123abcde", "0123abcg"}) EXPECT_FALSE(valid_crc32(bad)) << bad;

    Option integer;
    integer.type = OPTION_INTEGER;
    integer.label = "Count";
    integer.max = 10;
    // With max 10, step 3 and no minimum set, the accepted values are 0, 3, 6 and 9; "10" is
    // within the maximum but off the step from 0, and it gets the same range message as a
    // fraction, an empty text or a negative number.
    integer.step = 3;
    for (const char *ok : {"0", "3", "6", "9"}) EXPECT_TRUE(validate_option_value(integer, ok, nullptr)) << ok;
    std::string message;
    for (const char *bad : {"10", "2", "1.5", "", "-3"}) {
        EXPECT_FALSE(validate_option_value(integer, bad, &message)) << bad;
        EXPECT_EQ(message, "Count is outside its allowed range");
    }
    // A step of 0 makes every value fail, even "0".
    integer.step = 0;
    EXPECT_FALSE(validate_option_value(integer, "0", nullptr));
    // A default Option is boolean: only the exact words true and false pass, so "True" and " true"
    // are refused.
    Option boolean;
    boolean.label = "On";
    EXPECT_FALSE(validate_option_value(boolean, "True", &message));
    EXPECT_EQ(message, "On must be true or false");
    EXPECT_FALSE(validate_option_value(boolean, " true", nullptr));
}

// The rule of where the program's own files land, as the fixtures below
// install it in place of the program's: the catalogue is what is tested
// here (the rule is the host's tests'), so every landing is let through.
int every_landing_allowed(int, const char *, const char *, uint64_t, uint64_t, int, char *, size_t) { return 0; }

// A catalogue root with packages written into it, and the runtime reset.
struct Catalogue : testing::Test {
    // Each test gets its own scratch catalogue root, removed with the fixture.
    Folder root{"catalogue"};
    // A reference to the one process-wide runtime; SetUp and TearDown assign a fresh Runtime into
    // it, so no selection or package survives from one test to the next.
    Runtime &rt = state();
    void SetUp() override
    {
        rt = Runtime();
        rt.root = root.path;
        rt.game_id = "velmorra";
        rt.target_crc32 = "00000000";
        // Both variables change how scanning and committing behave, so they are cleared before
        // each test for a known starting point.
        unsetenv("NESOSTREL_BUNDLED_MODS");
        unsetenv("NESOSTREL_ALLOW_PRG_MISMATCH");
        // Replaces the program's landing rule with one that allows everything; TearDown puts back
        // the default by installing nullptr.
        own_write_install(every_landing_allowed);
    }
    void TearDown() override
    {
        rt = Runtime();
        own_write_install(nullptr);
    }
    // Writes a manifest for id and version into packages/id/<folder>/, where folder defaults to
    // the version; passing another folder builds a package whose folder and version differ.
    void install(const std::string &id, const std::string &version, const std::string &rest,
                 const std::string &folder = "") const
    {
        root.write("packages/" + id + "/" + (folder.empty() ? version : folder) + "/manifest.toml",
                   manifest_for(id, version, rest));
    }
};

TEST_F(Catalogue, ScanSkipsBadVersionsAndChoosesByByteOrder)
{
    const std::string features = "[[feature]]\nid = \"f\"\nname = \"F\"\n";
    install("pkg", "1.9", features);
    install("pkg", "1.10", features);
    // This manifest reads as text but its feature has no name, so the scan records it as invalid.
    install("bad", "1", "[[feature]]\nid = \"f\"\n");   // a feature without a name
    install("moved", "1", features, "2");               // folder differs from the version
    // Folder "V1" against version "v1": folder names must match the version byte for byte, with no
    // case folding.
    install("case", "v1", features, "V1");
    root.write("packages/stray.txt", "not a package");
    fs::create_directories(root.path / "packages/empty/1");   // no manifest: skipped silently
    // Manifests that are not regular files cannot be read: each is skipped
    // with its line, as a malformed one is.
    fs::create_directories(root.path / "packages/dir/1/manifest.toml");
    fs::create_directories(root.path / "packages/fifo/1");
    ASSERT_EQ(mkfifo((root.path / "packages/fifo/1/manifest.toml").c_str(), 0600), 0);
    fs::create_directories(root.path / "packages/loop/1");
    // A symlink named manifest.toml that points at itself, so opening it fails.
    fs::create_symlink("manifest.toml", root.path / "packages/loop/1/manifest.toml");

    // The scan reports each skipped package on standard error; the output is captured to check
    // those lines.
    testing::internal::CaptureStderr();
    ASSERT_TRUE(scan(rt, nullptr));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(rt.packages.size(), 1u);
    // Six versions are skipped: bad, case, dir, fifo, loop and moved; the empty folder without a
    // manifest is not counted. Only pkg is left, with its two versions.
    ASSERT_EQ(rt.invalid_packages.size(), 6u);
    for (const char *odd : {"dir", "fifo", "loop"}) {
        std::string manifest = (root.path / "packages" / odd / "1/manifest.toml").string();
        EXPECT_NE(err.find("[Mods] package skipped: " + manifest + ": "), std::string::npos) << err;
    }
    std::string bad = (root.path / "packages/bad/1/manifest.toml").string();
    // The skipped list comes in path byte order: "bad" before "case", then dir, fifo, loop and
    // moved.
    EXPECT_EQ(rt.invalid_packages[0].path, bad);
    EXPECT_EQ(rt.invalid_packages[0].message, "manifest has an invalid or duplicate feature");
    std::string upper = (root.path / "packages/case/V1/manifest.toml").string();
    EXPECT_EQ(rt.invalid_packages[1].path, upper);
    EXPECT_EQ(rt.invalid_packages[1].message, "package directory does not match manifest");
    EXPECT_NE(err.find("[Mods] package skipped: " + bad + ": "), std::string::npos) << err;

    // With no version chosen, the greatest version in byte order wins: "1.9" beats "1.10" because
    // '9' sorts after '1' at the third byte.
    EXPECT_EQ(selected_package(rt, "pkg")->version, "1.9");
    rt.selections["pkg"].version = "2.0";   // not installed: the same fallback
    EXPECT_EQ(selected_package(rt, "pkg")->version, "1.9");
    rt.selections["pkg"].version = "1.10";
    EXPECT_EQ(selected_package(rt, "pkg")->version, "1.10");
    // An id with no installed versions gives nullptr, not a fallback.
    EXPECT_EQ(selected_package(rt, "nothing"), nullptr);
}

TEST_F(Catalogue, BundledCatalogueIsReadOnlyAndUserVersionsReplaceIt)
{
    Folder bundled("bundled");
    const std::string features = "[[feature]]\nid = \"f\"\nname = \"F\"\n";
    // "shared" is in both catalogues and "shipped" only in the bundled one.
    bundled.write("packages/shared/1/manifest.toml", manifest_for("shared", "1", features));
    bundled.write("packages/shipped/1/manifest.toml", manifest_for("shipped", "1", features));
    install("shared", "1", features);
    setenv("NESOSTREL_BUNDLED_MODS", bundled.path.c_str(), 1);
    ASSERT_TRUE(scan(rt, nullptr));
    // Versions from the bundled catalogue are marked read-only; when the user's catalogue holds
    // the same id and version, that copy replaces the bundled one and is not read-only.
    EXPECT_TRUE(rt.packages["shipped"]["1"].read_only);
    EXPECT_FALSE(rt.packages["shared"]["1"].read_only);
    // An empty value or a missing folder is ignored without failing the scan, and the bundled
    // package disappears.
    for (const char *ignored : {"", "/nonexistent"}) {
        setenv("NESOSTREL_BUNDLED_MODS", ignored, 1);
        ASSERT_TRUE(scan(rt, nullptr));
        EXPECT_EQ(rt.packages.count("shipped"), 0u);
    }
    unsetenv("NESOSTREL_BUNDLED_MODS");
}

TEST_F(Catalogue, StateTomlIsWrittenExactlyAndReadBack)
{
    rt.selections["b"].version = "2";
    rt.selections["a"].version = "1\t\"x\"";
    FeatureSelection &f = rt.selections["a"].features["feat"];
    f.enabled = true;
    f.values["zeta"] = "back\\slash";
    f.values["alpha"] = "line\nfeed\r";
    // Creating the entry is enough: a feature with no choice made is still written, as enabled =
    // false.
    rt.selections["a"].features["off"];
    rt.selections["a"].resources["rom"] = "/r/a.nes";
    // A resource whose path is empty is left out of the output entirely.
    rt.selections["a"].resources["unset"] = "";
    // Packages and features appear in id order and option values in key order (alpha before zeta);
    // strings escape tab, quote, backslash, newline and carriage return.
    const std::string expected = "format_version = 1\n"
                                 "\n[[package]]\nid = \"a\"\nversion = \"1\\t\\\"x\\\"\"\n"
                                 "\n[[package]]\nid = \"b\"\nversion = \"2\"\n"
                                 "\n[[feature]]\npackage_id = \"a\"\nid = \"feat\"\nenabled = true\n"
                                 "\n[feature.values]\nalpha = \"line\\nfeed\\r\"\nzeta = \"back\\\\slash\"\n"
                                 "\n[[feature]]\npackage_id = \"a\"\nid = \"off\"\nenabled = false\n"
                                 "\n[[resource]]\npackage_id = \"a\"\nid = \"rom\"\npath = \"/r/a.nes\"\n";
    EXPECT_EQ(state_text(rt), expected);

    Runtime back;
    // Reading the exact text back and writing it again must give the same bytes, so the format
    // survives a round trip.
    read_state_text(back, expected);
    EXPECT_EQ(state_text(back), expected);
    EXPECT_EQ(back.selections["a"].version, "1\t\"x\"");
    EXPECT_EQ(back.selections["a"].features["feat"].values["alpha"], "line\nfeed\r");
    // A feature read with an explicit enabled line counts as set even when the value is false.
    EXPECT_TRUE(back.selections["a"].features["off"].enabled_set);

    Runtime lenient;
    // The text mixes a package with no version, an unquoted value, an unknown [[other]] table, a
    // line that is no key at all, and a resource without an id; the reader skips what it cannot
    // use instead of refusing the file.
    read_state_text(lenient,
                    "format_version = 1\n[[package]]\nid = \"p\"\n[[feature]]\nid = \"f\"\npackage_id = \"p\"\n"
                    "enabled = true\n[feature.values]\nbare = 12\nquoted = \"12\"\n[[other]]\nversion = \"9\"\n"
                    "nonsense line\n[[resource]]\npackage_id = \"p\"\npath = \"/x\"\n");
    PackageSelection &p = lenient.selections["p"];
    EXPECT_EQ(p.version, "") << "keys after an unknown header belong to the table before it, which has no version key";
    EXPECT_EQ(p.features.size(), 1u);
    EXPECT_TRUE(p.features["f"].enabled && p.features["f"].enabled_set);
    // Only quoted values are taken: bare = 12 is dropped while quoted = "12" keeps its text.
    EXPECT_EQ(p.features["f"].values.count("bare"), 0u);
    EXPECT_EQ(p.features["f"].values["quoted"], "12");
    EXPECT_TRUE(p.resources.empty()) << "a path without a resource id is ignored";
}

TEST_F(Catalogue, ExternalRomVerdictsAndTheirCache)
{
    // Deterministic filler: byte i is seed + 7*i, wrapping at 256, so two seeds give two different
    // contents of the same size.
    auto bytes = [](size_t n, uint8_t seed) {
        std::string s(n, 0);
        for (size_t i = 0; i < n; i++) s[i] = (char)(seed + i * 7);
        return s;
    };
    // A 16-byte iNES header: the four-byte magic, PRG and CHR bank counts, flags 6 and 7, a zero
    // byte 8, byte 9, then six zero bytes.
    auto ines = [](uint8_t prg, uint8_t chr, uint8_t flags6, uint8_t flags7, uint8_t byte9) {
        std::string h = std::string("NES\x1a", 4) + (char)prg + (char)chr + (char)flags6 + (char)flags7;
        h += '\0';
        h += (char)byte9;
        return h + std::string(6, '\0');
    };
    // The body is 40,960 bytes: two 16 KiB PRG banks plus one 8 KiB CHR bank, matching ines(2, 1,
    // ...).
    std::string body = bytes(40960, 3), big_endian = bytes(64, 0x80);
    big_endian.replace(0, 4, "\x80\x37\x12\x40", 4);
    std::string byteswapped = big_endian, littleendian = big_endian;
    // The byte-swapped copy swaps every pair of bytes and the little-endian copy reverses every
    // four-byte word; all three are expected to verify against the SHA-1 of the big-endian form,
    // so the reader must turn each back into that order before hashing.
    for (size_t i = 0; i < 64; i += 2) std::swap(byteswapped[i], byteswapped[i + 1]);
    for (size_t i = 0; i < 64; i += 4)
        std::swap(littleendian[i], littleendian[i + 3]), std::swap(littleendian[i + 1], littleendian[i + 2]);
    // NES cases are checked against the digest of the headerless body, so a header in front must
    // be stripped before hashing.
    std::string sha_body = sha1_hex(std::vector<uint8_t>(body.begin(), body.end()));
    std::string sha_n64 = sha1_hex(std::vector<uint8_t>(big_endian.begin(), big_endian.end()));
    const std::string dash = "\u2014";
    struct Case {
        const char *name, *format;
        int64_t size;
        std::string file, status;
    };
    // Worked sizes: flags7 = 8 marks NES 2.0, and byte 9 = 0x11 gives 256 PRG banks and 256 CHR
    // banks, 256*16384 + 256*8192 = 6,291,456 bytes. With no bytes behind the header that is a
    // truncated image; with flags7 = 0 byte 9 is ignored, the header declares nothing, and the
    // message is a wrong size against the expected 6,291,456.
    const Case cases[] = {
        {"headerless", "nes", 40960, body, "Verified " + dash + " Dump"},
        {"headerless plus one", "nes", 40960, body + "x",
         "Wrong normalized NES size " + dash + " expected 40960 bytes"},
        {"iNES", "nes", 40960, ines(2, 1, 0, 0, 0) + body, "Verified " + dash + " Dump"},
        {"iNES plus one", "nes", 40960, ines(2, 1, 0, 0, 0) + body + "x", "Malformed or truncated NES ROM image"},
        {"iNES minus one", "nes", 40960, ines(2, 1, 0, 0, 0) + body.substr(1), "Malformed or truncated NES ROM image"},
        {"iNES other sizes", "nes", 40960, ines(1, 1, 0, 0, 0) + body,
         "Wrong normalized NES size " + dash + " expected 40960 bytes"},
        {"trainer", "nes", 40960, ines(2, 1, 4, 0, 0) + body, "Trainer-bearing NES ROMs are unsupported"},
        {"NES 2.0 exponent", "nes", 40960, ines(2, 1, 0, 8, 0x1F) + body,
         "NES 2.0 exponent-sized ROMs are unsupported"},
        {"NES 2.0 high bytes", "nes", 256 * 16384 + 256 * 8192, ines(0, 0, 0, 8, 0x11),
         "Malformed or truncated NES ROM image"},
        {"NES 2.0 high bytes, iNES header", "nes", 256 * 16384 + 256 * 8192, ines(0, 0, 0, 0, 0x11),
         "Wrong normalized NES size " + dash + " expected 6291456 bytes"},
        {"other bytes", "nes", 40960, bytes(40960, 4), "Checksum mismatch " + dash + " unsupported ROM revision"},
        {"n64 big-endian", "n64", 64, big_endian, "Verified " + dash + " Dump"},
        {"n64 byte-swapped", "n64", 64, byteswapped, "Verified " + dash + " Dump"},
        {"n64 little-endian", "n64", 64, littleendian, "Verified " + dash + " Dump"},
        {"n64 unknown order", "n64", 64, bytes(64, 1), "Unrecognized N64 ROM byte order"},
        {"n64 too short", "n64", 3, "\x80\x37\x12", "Cannot read selected file"},
        {"raw wrong size", "raw", 65, big_endian, "Wrong size " + dash + " expected 65 bytes"},
    };
    Package p;
    p.id = "pkg";
    p.version = "1";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ExternalRom x;
        x.id = "rom";
        x.format = c.format;
        x.size = c.size;
        x.identity = "Dump";
        // Every case names one expected digest, so the status alone shows which step refused the
        // file.
        x.normalized_sha1 = {std::string(c.format) == "n64" ? sha_n64 : sha_body};
        fs::path file = root.write("rom.bin", c.file);
        rt.selections["pkg"].resources["rom"] = file.string();
        ResourceVerdict v = verify_external_rom(p, x, true);
        EXPECT_EQ(v.status, c.status);
        // Every case that starts with "Verified" must also set ok, and no other case may set it.
        EXPECT_EQ(v.ok, c.status.rfind("Verified", 0) == 0);
    }

    // Not chosen, missing file; and the cache keyed by path, size and time.
    ExternalRom x;
    x.id = "rom";
    x.format = "raw";
    x.size = 16;
    x.identity = "Dump";
    std::string good = bytes(16, 9);
    x.normalized_sha1 = {sha1_hex(std::vector<uint8_t>(good.begin(), good.end()))};
    rt.selections["pkg"].resources.clear();
    // With no file chosen, the status says whether the resource is required; required is left at
    // its default here, so the first call reports it as required.
    EXPECT_EQ(verify_external_rom(p, x, false).status, "Not selected " + dash + " required before enabling");
    x.required = false;
    EXPECT_EQ(verify_external_rom(p, x, false).status, "Not selected " + dash + " optional");
    rt.selections["pkg"].resources["rom"] = (root.path / "gone.bin").string();
    EXPECT_EQ(verify_external_rom(p, x, false).status, "Cannot read selected file");

    fs::path file = root.write("cached.bin", good);
    rt.selections["pkg"].resources["rom"] = file.string();
    // The file's time is fixed so a later rewrite can bring back the exact size and time the cache
    // keys on.
    struct utimbuf old_time = {1000000000, 1000000000};
    utime(file.c_str(), &old_time);
    ASSERT_TRUE(verify_external_rom(p, x, false).ok);
    // Same 16 bytes but different content, with the old time restored: the cache cannot tell it
    // apart, so the earlier verdict comes back without hashing.
    scratch_write(file.string(), bytes(16, 10));   // same size and (restored) time: the verdict is remembered
    utime(file.c_str(), &old_time);
    EXPECT_TRUE(verify_external_rom(p, x, false).ok);
    // Passing true skips the cache, so the new bytes are hashed and refused.
    EXPECT_FALSE(verify_external_rom(p, x, true).ok) << "forced: examined again";
    scratch_write(file.string(), good);
    utime(file.c_str(), &old_time);
    ASSERT_TRUE(verify_external_rom(p, x, true).ok);
    // This rewrite keeps the size but leaves the new write time in place, so the cached entry no
    // longer matches and the file is hashed again.
    scratch_write(file.string(), bytes(16, 10));   // touched with new bytes: hashed again
    EXPECT_EQ(verify_external_rom(p, x, false).status, "Checksum mismatch " + dash + " unsupported ROM revision");
}

// Files of packages are read only when they are regular files: a FIFO or a
// folder in their place is refused at once with the reader's message.
TEST(ModResources, OnlyRegularFilesAreRead)
{
    Folder dir("regular");
    fs::path file = dir.write("manifest.toml", base_manifest);
    ASSERT_EQ(mkfifo((dir.path / "fifo").c_str(), 0600), 0);
    fs::create_directories(dir.path / "folder");
    struct Case {
        fs::path path;
        bool ok;
        // read_error and manifest_error are the message prefixes that read_file and read_manifest
        // give; reason is what read_manifest adds after the path.
        std::string read_error, manifest_error, reason;
    } cases[] = {
        {file, true, "", "", ""},
        {dir.path / "missing", false, "cannot open ", "cannot open manifest: ", ": No such file or directory"},
        {dir.path / "fifo", false, "cannot read ", "cannot open manifest: ", ": not a regular file"},
        {dir.path / "folder", false, "cannot read ", "cannot open manifest: ", ": not a regular file"},
    };
    // Opening a FIFO for reading can block until a writer appears; the alarm ends the process
    // after 30 seconds instead of letting a regression hang the test run forever.
    alarm(30);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.string());
        std::vector<uint8_t> bytes;
        std::string error;
        EXPECT_EQ(read_file(c.path, bytes, &error), c.ok);
        // read_file's message is only its prefix and the path, without the reason read_manifest
        // adds.
        EXPECT_EQ(error, c.ok ? "" : c.read_error + c.path.string());
        if (c.ok) { EXPECT_EQ(std::string(bytes.begin(), bytes.end()), base_manifest); }
        Package package;
        error.clear();
        EXPECT_EQ(read_manifest(c.path, package, &error), c.ok);
        EXPECT_EQ(error, c.ok ? "" : c.manifest_error + c.path.string() + c.reason);
        if (c.ok) { EXPECT_EQ(package.id, "pkg"); }
    }
    alarm(0);
}

// A refused HD pack patch changes nothing, even when its first records
// were good.
TEST(ModSnapshot, RefusedPatchLeavesTheImageAsItWas)
{
    const std::vector<uint8_t> stock(64, 0x11);
    // One IPS record: a three-byte offset 0x000020, a two-byte size 2, and the bytes "YZ".
    const std::string good = std::string("\x00\x00\x20\x00\x02YZ", 7);
    const struct {
        std::string records;
        bool ok;
    } cases[] = {
        {good + "EOF", true},
        {good + std::string("\x00\x00\x3F\x00\x02YZ", 7) + "EOF", false},          // past the end
        {good + std::string("\x00\x00\x30\x00\x00\x00\x00Q", 8) + "EOF", false},   // run of 0
        {good + "EOF" + std::string("\x00\x00\x20", 3), false},                    // cut to another size
        {good, false},                                                             // no EOF
    };
    for (const auto &c : cases) {
        std::string text = "PATCH" + c.records;
        std::vector<uint8_t> patch(text.begin(), text.end()), rom = stock;
        std::string error;
        // The 16 is passed alongside the 64-byte image; the refused cases must leave rom equal to
        // stock, even where the first record had already been accepted.
        EXPECT_EQ(hd_apply_ips(patch, rom, 16, &error), c.ok) << c.records.size();
        std::vector<uint8_t> want = stock;
        if (c.ok) want[0x20] = 'Y', want[0x21] = 'Z';
        EXPECT_EQ(rom, want) << c.records.size();
        EXPECT_EQ(error, c.ok ? "" : "Invalid or incompatible HD pack IPS patch");
    }
}

TEST(ModResources, Sha1MatchesPublishedDigests)
{
    auto digest = [](const std::string &s) { return sha1_hex(std::vector<uint8_t>(s.begin(), s.end())); };
    EXPECT_EQ(digest(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(digest("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(digest("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
    // A million bytes span many 64-byte blocks, so this also checks that the running state carries
    // across blocks.
    EXPECT_EQ(digest(std::string(1000000, 'a')), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

TEST_F(Catalogue, ValidationOrderAndDiagnostics)
{
    // Static because only a lambda with no captures converts to the plain function pointer that
    // registration takes.
    static int calls;
    auto plugin = [] { calls++; };
    ASSERT_EQ(nes_mod_register_activation_plugin("test.zeta", plugin), 1);
    ASSERT_EQ(nes_mod_register_activation_plugin("test.alpha", plugin), 1);
    auto feature = [](const char *id, const char *extra) {
        return std::string("[[feature]]\nid = \"") + id + "\"\nname = \"" + id + "\"\ndefault_enabled = true\n" + extra;
    };
    // "one" names group g twice, once in each form; two is in g; three is in g and h; four is in
    // h; "off" is in g but not enabled, so it conflicts with nothing.
    install("groups", "1",
            feature("one", "exclusive_group = \"g\"\nexclusive_groups = [\"g\"]\n") +
                feature("two", "exclusive_group = \"g\"\n") + feature("three", "exclusive_groups = [\"g\", \"h\"]\n") +
                feature("four", "exclusive_group = \"h\"\n") +
                "[[feature]]\nid = \"off\"\nname = \"Off\"\nexclusive_group = \"g\"\n");
    // test.zeta is claimed by both z and twice, and test.none was never registered.
    install("plugins", "1",
            feature("z", "") + feature("a", "") + feature("missing", "") + feature("twice", "") +
                "[[plugin]]\nid = \"test.zeta\"\nfeature = \"z\"\n[[plugin]]\nid = \"test.alpha\"\nfeature = \"a\"\n"
                "[[plugin]]\nid = \"test.none\"\nfeature = \"missing\"\n[[plugin]]\nid = \"test.zeta\"\nfeature = "
                "\"twice\"\n");
    // This package targets CRC-32 12345678 while the runtime's target is 00000000; feature y's
    // second default_enabled line leaves it off, so only x is reported.
    std::string other =
        "format_version = 1\nid = \"other\"\nversion = \"1\"\nname = \"O\"\n[[target]]\ngame_id = \"velmorra\"\n"
        "rom_crc32 = \"12345678\"\n" +
        feature("x", "") + feature("y", "default_enabled = false\n");
    root.write("packages/other/1/manifest.toml", other);
    ASSERT_TRUE(scan(rt, nullptr));

    Validation v = validate(rt);
    EXPECT_FALSE(v.ok);
    std::vector<std::string> got;
    // Each diagnostic is flattened to package/feature|other package/other feature|key|message, so
    // the whole list is checked in one comparison, order included.
    for (const Diagnostic &d : v.diagnostics)
        got.push_back(d.package + "/" + d.feature + "|" + d.other_package + "/" + d.other_feature + "|" + d.key + "|" +
                      d.message);
    const std::string group = "|exclusive-group:g|Only one feature in this exclusive group may be enabled.";
    const std::string twice = "|plugin:test.zeta|Two enabled features claim the same trusted plugin.";
    // Each conflicting pair gives two entries, one from each side, with the later feature of the
    // pair listed first; pairs go (one, two), (one, three), then (three, four) in group h.
    const std::vector<std::string> expected = {
        "groups/two|groups/one" + group,
        "groups/one|groups/two" + group,
        "groups/three|groups/one" + group,
        "groups/one|groups/three" + group,
        "groups/four|groups/three|exclusive-group:h|Only one feature in this exclusive group may be enabled.",
        "groups/three|groups/four|exclusive-group:h|Only one feature in this exclusive group may be enabled.",
        "other/x|/|target:velmorra|This feature does not support the selected stock ROM.",
        "plugins/missing|/|plugin:test.none|The executable does not provide this trusted plugin.",
        "plugins/twice|plugins/z" + twice,
        "plugins/z|plugins/twice" + twice,
    };
    EXPECT_EQ(got, expected);
    // Only plugins that are registered and claimed go into the list, in id order; the first
    // claimant, z, keeps test.zeta.
    ASSERT_EQ(v.plugins.size(), 2u);
    EXPECT_EQ(v.plugins[0].id, "test.alpha");
    EXPECT_EQ(v.plugins[1].id, "test.zeta");
    EXPECT_EQ(v.plugins[1].feature, "z");
    // Asking for a feature's default creates its selection entry, but does not mark it as set.
    EXPECT_TRUE(rt.selections["other"].features.count("y")) << "validation leaves selection entries behind";
    EXPECT_FALSE(rt.selections["other"].features["y"].enabled_set);

    // Disabling the conflicting features leaves a clean result.
    for (const char *f : {"two", "three", "four"}) rt.selections["groups"].features[f] = {false, true, {}};
    for (const char *f : {"missing", "twice"}) rt.selections["plugins"].features[f] = {false, true, {}};
    rt.selections["other"].features["x"] = {false, true, {}};
    EXPECT_TRUE(validate(rt).ok);
}

// A folder given as the catalogue that holds none is left as it was: no
// packages folder, no state.toml; a state.toml of another program is kept
// and never rewritten; one that is a FIFO is refused at once by name.
TEST_F(Catalogue, AFolderThatHoldsNoCatalogueStaysAsItWas)
{
    std::string error;
    ASSERT_TRUE(mod_runtime_initialize(root.path, "velmorra", "00000000", &error)) << error;
    // An empty path commits without a ROM image; with no packages and nothing chosen, nothing is
    // written.
    EXPECT_TRUE(mod_runtime_commit("", &error)) << error;
    EXPECT_TRUE(fs::is_empty(root.path));

    const std::string foreign = "[server]\nport = 80\n";
    // A state.toml that is not a mod state file: an empty selection leaves it alone and the commit
    // still succeeds.
    root.write("state.toml", foreign);
    ASSERT_TRUE(mod_runtime_initialize(root.path, "velmorra", "00000000", &error)) << error;
    EXPECT_TRUE(mod_runtime_commit("", &error)) << error;
    EXPECT_EQ(scratch_read((root.path / "state.toml").string()), foreign);
    rt.selections["pkg"].version = "1";   // something to keep: still not over that file
    // Once there is something to save, the commit fails rather than overwrite the file, and the
    // message says what to do.
    EXPECT_FALSE(mod_runtime_commit("", &error));
    EXPECT_EQ(error, (root.path / "state.toml").string() +
                         " is not a mod state file, so the mod choices cannot be saved in it: move or delete " +
                         (root.path / "state.toml").string());
    EXPECT_EQ(scratch_read((root.path / "state.toml").string()), foreign);

    fs::remove(root.path / "state.toml");
    ASSERT_EQ(mkfifo((root.path / "state.toml").c_str(), 0600), 0);
    // Reading a FIFO could block forever; the alarm bounds the wait.
    alarm(30);
    EXPECT_FALSE(mod_runtime_initialize(root.path, "velmorra", "00000000", &error));
    alarm(0);
    EXPECT_EQ(error, "cannot read " + (root.path / "state.toml").string() + ": not a regular file");
    // The refusal happens without the FIFO being replaced or removed.
    EXPECT_TRUE(fs::is_fifo(root.path / "state.toml"));
}

TEST_F(Catalogue, InitialiseCommitAndPublish)
{
    const std::string features = "[[target]]\ngame_id = \"velmorra\"\nrom_crc32 = \"cbf43926\"\n"
                                 "[[feature]]\nid = \"on\"\nname = \"On\"\ndefault_enabled = true\n"
                                 "[[feature]]\nid = \"needs-rom\"\nname = \"Needs\"\ndefault_enabled = true\n"
                                 "[[external_rom]]\nid = \"rom\"\nfeature = \"needs-rom\"\nlabel = "
                                 "\"Cartridge\"\nidentity = \"I\"\nformat = \"raw\"\n"
                                 "size = 4\nnormalized_sha1 = \"" +
                                 std::string(40, '0') + "\"\n";
    install("pkg", "1", features);
    std::string error = "untouched";
    // An empty game id is refused with its own message, and that message is written to the error
    // out-parameter.
    EXPECT_FALSE(mod_runtime_initialize(root.path, "", "00000000", &error));
    EXPECT_EQ(error, "invalid NES mod target identity");
    // An upper-case CRC-32 is refused too; rt.last_error is still empty afterwards.
    EXPECT_FALSE(mod_runtime_initialize(root.path, "velmorra", "0000000A", &error));
    EXPECT_EQ(rt.last_error, "");

    ASSERT_TRUE(mod_runtime_initialize(root.path, "velmorra", "00000000", &error));
    EXPECT_FALSE(fs::exists(root.path / "state.toml")) << "nothing is written before a commit";
    EXPECT_TRUE(rt.validation.ok);
    EXPECT_EQ(nes_mod_feature_selected("pkg", "on"), 1);
    // needs-rom is on by default, but its required external ROM is not chosen, so it starts off.
    EXPECT_EQ(nes_mod_feature_selected("pkg", "needs-rom"), 0) << "a required ROM not chosen starts disabled";

    // The image's CRC-32 after its header against the target.
    fs::path rom = root.write("game.nes", std::string("NES\x1a", 4) + std::string(12, '\0') + "123456789");
    // The image's CRC-32 is not the initialised target 00000000, so the commit fails and writes
    // nothing.
    EXPECT_FALSE(mod_runtime_commit(rom, &error));
    EXPECT_EQ(error, "The selected ROM does not match this mod catalog target.");
    EXPECT_FALSE(fs::exists(root.path / "state.toml"));
    // When the variable is present, even with an empty value, the mismatch is let through.
    setenv("NESOSTREL_ALLOW_PRG_MISMATCH", "", 1);
    EXPECT_TRUE(mod_runtime_commit(rom, &error)) << error;
    unsetenv("NESOSTREL_ALLOW_PRG_MISMATCH");
    // Changing the target to the image's real CRC-32 lets the commit pass without the variable.
    rt.target_crc32 = "cbf43926";   // CRC-32 of "123456789"
    EXPECT_TRUE(mod_runtime_commit(rom, &error)) << error;
    // The written state records both features, needs-rom as off, in id order.
    EXPECT_EQ(scratch_read((root.path / "state.toml").string()),
              "format_version = 1\n\n[[package]]\nid = \"pkg\"\nversion = \"1\"\n"
              "\n[[feature]]\npackage_id = \"pkg\"\nid = \"needs-rom\"\nenabled = false\n"
              "\n[[feature]]\npackage_id = \"pkg\"\nid = \"on\"\nenabled = true\n");
    // A header with nothing after it is not accepted as an image.
    fs::path short_image = root.write("short.nes", std::string("NES\x1a", 4) + std::string(12, '\0'));
    EXPECT_FALSE(mod_runtime_commit(short_image, &error));
    EXPECT_EQ(error, "selected image is not a valid iNES ROM or FDS disk image");

    // A state.toml that cannot be replaced is kept; the selection is
    // played, and the commit says the choices are not saved and why.
    fs::remove(root.path / "state.toml");
    // A folder where state.toml belongs cannot be replaced by a file.
    fs::create_directory(root.path / "state.toml");
    testing::internal::CaptureStderr();
    // The commit still succeeds and the selection is used; the failed save is only reported on
    // standard error.
    EXPECT_TRUE(mod_runtime_commit("", &error)) << error;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[Mods] the mod choices are not saved (cannot write " +
                                                          (root.path / "state.toml").string() +
                                                          ": Is a directory); the mods selected are used\n");
    EXPECT_TRUE(fs::is_directory(root.path / "state.toml"));
    EXPECT_TRUE(rt.committed);
}

// What the commit writes, the next start reads back: a selection whose
// state.toml would pass the reader's cap is not written (the state.toml
// before it stays) and the commit says so, naming the cap; the selection
// is played all the same.
TEST_F(Catalogue, StateTomlIsNeverWrittenPastTheCapItIsReadWith)
{
    install("pkg", "1", "[[feature]]\nid = \"f\"\nname = \"F\"\ndefault_enabled = true\n");
    std::string error;
    ASSERT_TRUE(mod_runtime_initialize(root.path, "velmorra", "00000000", &error)) << error;
    fs::path file = root.path / "state.toml";
    // The same cap the reader applies to state.toml, in bytes.
    const size_t cap = (size_t)user_file_cap(USER_FILE_MOD_STATE);
    // An option value 4 KiB under the cap leaves room for the rest of the file; a value as long as
    // the cap alone is too large once the surrounding text is added.
    for (size_t value : {cap - 4096, cap}) {
        SCOPED_TRACE(value);
        rt.selections["pkg"].features["f"].values["o"] = std::string(value, 'v');
        testing::internal::CaptureStderr();
        EXPECT_TRUE(mod_runtime_commit("", &error)) << error;
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(rt.committed);
        EXPECT_EQ(nes_mod_feature_selected("pkg", "f"), 1);
        if (value < cap) {
            EXPECT_EQ(err, "");
            EXPECT_LE(fs::file_size(file), cap);
            // The start after it reads it back.
            ASSERT_TRUE(mod_runtime_initialize(root.path, "velmorra", "00000000", &error)) << error;
            EXPECT_EQ(rt.selections["pkg"].features["f"].values["o"].size(), value);
        } else {
            EXPECT_EQ(err, "[Mods] the mod choices are not saved: " + file.string() +
                               " would be larger than the 16 MiB a mod state file may be; the mods selected are "
                               "used\n");
            // Compares with the file left by the first pass, which the refused write did not
            // replace.
            EXPECT_LT(fs::file_size(file), cap) << "the state.toml before stays";
        }
    }
}

namespace {

// The same text as manifest_for, for the Packages tests.
std::string manifest(const std::string &id, const std::string &version, const std::string &rest = "")
{
    return "format_version = 1\nid = \"" + id + "\"\nversion = \"" + version + "\"\nname = \"" + id +
           "\"\n[[target]]\ngame_id = \"velmorra\"\nrom_crc32 = \"00000000\"\n" + rest;
}

const std::string one_feature = "[[feature]]\nid = \"f\"\nname = \"F\"\n";

// Runs a shell command and reports only whether it exited with status 0.
bool run(const std::string &cmd) { return system(cmd.c_str()) == 0; }

void noop() {}
// Counts calls of count_reset; tests reset it to 0 before counting.
int resets;
void count_reset() { resets++; }
// A plugin that marks play as local only, with a fixed reason, each time it is activated.
void local_plugin() { nes_mod_set_local_only("test reason", 1); }

struct Packages : testing::Test {
    // The scratch folder holds the catalogue, archives and source folders side by side, so
    // expect_clean can check both the catalogue and what lies beside it.
    fs::path dir = scratch_path("modpkg_", "dir");
    fs::path root = dir / "catalogue";
    Runtime &rt = state();
    // The provider pointer is taken once per fixture, from the same global runtime that SetUp
    // resets.
    const OstrelLauncherCModProvider *p = mod_runtime_launcher_provider();
    void SetUp() override
    {
        fs::remove_all(dir);
        fs::create_directories(root);
        rt = Runtime();
        rt.root = root;
        unsetenv("NESOSTREL_BUNDLED_MODS");
        unsetenv("NESOSTREL_ALLOW_PRG_MISMATCH");
        // HD pack features claim a plugin under this id; registering it makes those features
        // valid.
        nes_mod_register_activation_plugin("nesostrel.hd-pack", noop);
        own_write_install(every_landing_allowed);
    }
    void TearDown() override
    {
        rt = Runtime();
        fs::remove_all(dir);
        own_write_install(nullptr);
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
        write("catalogue/packages/" + id + "/" + version + "/manifest.toml", manifest(id, version, rest));
    }
    // Initialises with the same game and CRC-32 the manifests target; scanning errors are not
    // collected here.
    bool init() { return mod_runtime_initialize(root, "velmorra", "00000000", nullptr); }
    // Turns the install outcome into one string, "ok id version" or the error message, so each
    // case compares a single value.
    std::string install(const fs::path &archive)
    {
        std::string id, version, error;
        if (!install_archive(rt, archive, &id, &version, &error)) return error;
        return "ok " + id + " " + version;
    }
    // Nothing but packages/ and state files in the root; nothing beside it.
    void expect_clean()
    {
        // Checks that an install, refused or not, left no temporary or partial folders in the
        // catalogue root.
        for (const auto &e : fs::directory_iterator(root))
            EXPECT_TRUE(e.path().filename() == "packages" || e.path().filename() == "state.toml") << e.path();
        for (const auto &e : fs::directory_iterator(dir))
            EXPECT_TRUE(e.path().filename() == "catalogue" || e.path().extension() == ".zazire" ||
                        e.path().filename() == "src")
                << e.path();
    }
};

}   // namespace

TEST_F(Packages, ArchivesFromZipAndPythonInstall)
{
    std::string big(100000, 'x');
    // The byte at i is 'a' + (i*i mod 23), a pattern with repeats, so zip stores data.bin deflated
    // and the decoder is exercised.
    for (size_t i = 0; i < big.size(); i++) big[i] = (char)('a' + (i * i) % 23);
    write("src/manifest.toml", manifest("zipped", "1.0", one_feature));
    write("src/pack/hires.txt", "<ver>100\n");
    write("src/pack/data.bin", big);
    // zip runs inside src, so the names in the archive start at the package root, as a root
    // manifest.toml needs.
    ASSERT_TRUE(run("cd " + (dir / "src").string() + " && zip -q -r " + (dir / "zipped.zazire").string() + " ."));
    EXPECT_EQ(install(dir / "zipped.zazire"), "ok zipped 1.0");
    EXPECT_TRUE(scratch_read((root / "packages/zipped/1.0/pack/data.bin").string()) == big);
    // A version already installed is refused, and the existing copy is kept.
    EXPECT_EQ(install(dir / "zipped.zazire"), "zipped 1.0 is already installed");

    // Python's zipfile: stored and deflated entries and a 65,535-byte comment.
    write("src/manifest.toml", manifest("python", "2", one_feature));
    // In the Python text the name is 'pack\\data.bin', one backslash at run time; the install
    // places it at pack/data.bin, so a backslash is read as a folder separator.
    const std::string script = "import sys, zipfile\n"
                               "src, out = sys.argv[1], sys.argv[2]\n"
                               "with zipfile.ZipFile(out, 'w') as z:\n"
                               "    z.write(src + '/manifest.toml', 'manifest.toml', zipfile.ZIP_STORED)\n"
                               "    z.write(src + '/pack/data.bin', 'pack\\\\data.bin', zipfile.ZIP_DEFLATED)\n"
                               "    z.writestr('empty/', b'')\n"
                               "    z.writestr('pack/empty.bin', b'', zipfile.ZIP_DEFLATED)\n"
                               "    z.comment = b'c' * 65535\n";
    write("make.py", script);
    ASSERT_TRUE(run("/usr/bin/python3 " + (dir / "make.py").string() + " " + (dir / "src").string() + " " +
                    (dir / "python.zazire").string()));
    // The script is removed so expect_clean does not find it.
    fs::remove(dir / "make.py");
    EXPECT_EQ(install(dir / "python.zazire"), "ok python 2");
    EXPECT_TRUE(scratch_read((root / "packages/python/2/pack/data.bin").string()) == big);
    // An entry whose name ends in a slash becomes a folder.
    EXPECT_TRUE(fs::is_directory(root / "packages/python/2/empty"));
    EXPECT_EQ(scratch_read((root / "packages/python/2/pack/empty.bin").string()), "");

    // One more byte of comment puts the end record out of reach.
    std::string a = scratch_read((dir / "python.zazire").string()) + "c";
    scratch_write((dir / "far.zazire").string(), a);
    EXPECT_EQ(install(dir / "far.zazire"), "ZIP end record is missing");
    expect_clean();
}

// zip_of's archive with one little-endian field changed: of the central
// directory header of entry `entry`, or of the end record when entry is -1.
static std::string patched(std::string zip, int entry, size_t field, uint32_t value, int width)
{
    // Reads a little-endian 16-bit value at a byte offset.
    auto u16 = [&](size_t at) { return (size_t)(uint8_t)zip[at] | (size_t)(uint8_t)zip[at + 1] << 8; };
    // Assumes the archive has no comment, so the end record is its last 22 bytes.
    size_t end = zip.size() - 22, at = end;
    if (entry >= 0) {
        // The central directory starts at the 32-bit offset stored in bytes 16 to 19 of the end
        // record.
        at = u16(end + 16) | u16(end + 18) << 16;
        // Each central header is 46 fixed bytes plus its name, extra-field and comment lengths,
        // stored at offsets 28, 30 and 32.
        for (int k = 0; k < entry; k++) at += 46 + u16(at + 28) + u16(at + 30) + u16(at + 32);
    }
    // Writes value low byte first into width bytes at the chosen field.
    for (int i = 0; i < width; i++) zip[at + field + (size_t)i] = (char)(value >> (8 * i));
    return zip;
}

TEST_F(Packages, RefusedArchivesLeaveNothingBehind)
{
    const std::string m = manifest("pkg", "1", one_feature);
    struct Case {
        const char *name;
        std::string archive, message;
    };
    // A two-entry archive; most cases patch one field of its second entry's central header or of
    // its end record.
    const std::string two = zip_of({{"manifest.toml", m}, {"data.bin", "xyz"}});
    // Field offsets in a central header: 8 flags, 10 method, 20 compressed size, 24 expanded size,
    // 28 name length, 42 local header offset; in the end record: 8 and 10 entry counts, 16
    // directory offset.
    const Case cases[] = {
        {"encrypted entry", patched(two, 1, 8, 1, 2), "encrypted ZIP entries are not supported"},
        {"method 12", patched(two, 1, 10, 12, 2), "ZIP compression method is not supported"},
        {"stored sizes differ", patched(two, 1, 20, 2, 4), "stored ZIP entry has inconsistent size"},
        {"local header elsewhere", patched(two, 1, 42, 1, 4), "ZIP local entry is invalid"},
        {"local header past the end", patched(two, 1, 42, (uint32_t)two.size() - 20, 4), "ZIP local entry is invalid"},
        {"payload past the end", patched(two, 1, 20, 0x7fffffff, 4), "ZIP entry payload is invalid"},
        {"name past the end", patched(two, 1, 28, 0xffff, 2), "ZIP entry name is truncated"},
        {"expanded past 256 MiB", patched(two, 1, 24, 0x10000000u - (uint32_t)m.size() + 1, 4),
         "expanded archive exceeds the size limit"},
        {"4,097 entries", patched(patched(two, -1, 8, 4097, 2), -1, 10, 4097, 2),
         "ZIP archive has 4097 entries; a package holds at most 4096"},
        {"10,000 entries", patched(patched(two, -1, 8, 10000, 2), -1, 10, 10000, 2),
         "ZIP archive has 10000 entries; a package holds at most 4096"},
        {"directory past the end", patched(two, -1, 16, (uint32_t)two.size(), 4), "ZIP central directory is invalid"},
        {"fewer entries than counted", patched(patched(two, -1, 8, 3, 2), -1, 10, 3, 2), "ZIP entry record is invalid"},
        {"no entries", patched(patched(two, -1, 8, 0, 2), -1, 10, 0, 2), "archive has no root manifest.toml"},
        {"parent", zip_of({{"manifest.toml", m}, {"../x", "x"}}), "unsafe ZIP path: ../x"},
        {"absolute", zip_of({{"manifest.toml", m}, {"/abs", "x"}}), "unsafe ZIP path: /abs"},
        {"drive", zip_of({{"manifest.toml", m}, {"C:x", "x"}}), "unsafe ZIP path: C:x"},
        {"backslashes", zip_of({{"manifest.toml", m}, {"a\\..\\..\\b", "x"}}), "unsafe ZIP path: a/../../b"},
        {"leading backslash", zip_of({{"manifest.toml", m}, {"\\x", "x"}}), "unsafe ZIP path: /x"},
        {"dot", zip_of({{"manifest.toml", m}, {".", "x"}}), "unsafe ZIP path: ."},
        {"double slash directory", zip_of({{"manifest.toml", m}, {"d//", ""}}), "unsafe ZIP path: d//"},
        {"NUL byte", zip_of({{"manifest.toml", m}, {std::string("a\0b", 3), "x"}}), "unsafe ZIP path: a\\x00b"},
        {"control byte", zip_of({{"manifest.toml", m}, {"a\x1b[2Jb", "x"}}), "unsafe ZIP path: a\\x1b[2Jb"},
        {"empty name", zip_of({{"manifest.toml", m}, {"", "x"}}), "unsafe ZIP path: "},
        {"manifest in a folder", zip_of({{"sub/manifest.toml", m}}), "archive has no root manifest.toml"},
        {"manifest as a folder", zip_of({{"manifest.toml/", ""}}), "archive has no root manifest.toml"},
        {"bad CRC", zip_of({{"manifest.toml", m}}, true), "ZIP entry checksum failed: manifest.toml"},
        {"climbing version", zip_of({{"manifest.toml", manifest("pkg", "../../x", one_feature)}}),
         "manifest version must be one visible folder name of at most 31 bytes, without blanks at its ends"},
        {"hidden version", zip_of({{"manifest.toml", manifest("pkg", ".hidden", one_feature)}}),
         "manifest version must be one visible folder name of at most 31 bytes, without blanks at its ends"},
        {"blank version", zip_of({{"manifest.toml", manifest("pkg", " ", one_feature)}}),
         "manifest version must be one visible folder name of at most 31 bytes, without blanks at its ends"},
        {"version ending in a blank", zip_of({{"manifest.toml", manifest("pkg", "1.0 ", one_feature)}}),
         "manifest version must be one visible folder name of at most 31 bytes, without blanks at its ends"},
        {"bad manifest", zip_of({{"manifest.toml", manifest("pkg", "1")}}),
         "manifest is missing required package fields"},
        {"no end record", "PK\x05\x05 not an archive at all", "ZIP end record is missing"},
        {"short", "PK", "not a ZIP archive"},
    };
    // Every case reuses one file name, and every refusal must leave the catalogue as it was.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fs::path archive = write(std::string("case.zazire"), c.archive);
        std::string got = install(archive);
        EXPECT_EQ(got, c.message);
        expect_clean();
    }
    // An archive past 256 MiB is refused before it is read (a sparse file).
    fs::path large = write("large.zazire", "");
    // A sparse file one byte past 256 MiB: its size alone decides, so nothing is read.
    fs::resize_file(large, 0x10000001);
    EXPECT_EQ(install(large), "archive is too large");
    fs::remove(large);
    expect_clean();

    // Legal odd names: two slashes inside and a .. that cancels; an empty file.
    fs::path ok = write("ok.zazire", zip_of({{"manifest.toml", m}, {"a//b", "1"}, {"c/../d", "2"}, {"empty", ""}}));
    EXPECT_EQ(install(ok), "ok pkg 1");
    EXPECT_EQ(scratch_read((root / "packages/pkg/1/a/b").string()), "1");
    EXPECT_EQ(scratch_read((root / "packages/pkg/1/d").string()), "2");
    EXPECT_TRUE(fs::is_regular_file(root / "packages/pkg/1/empty"));
    EXPECT_EQ(fs::file_size(root / "packages/pkg/1/empty"), 0u);
    // 4,096 entries are the most an archive may hold.
    std::vector<std::pair<std::string, std::string>> many = {{"manifest.toml", manifest("many", "1", one_feature)}};
    for (int i = 1; i < 4096; i++) many.push_back({"f/" + std::to_string(i), ""});
    EXPECT_EQ(install(write("many.zazire", zip_of(many))), "ok many 1");
    EXPECT_TRUE(fs::is_regular_file(root / "packages/many/1/f/4095"));
    // The extension check is case-sensitive, so upper case is refused.
    fs::path upper = write("case.ZAZIRE", zip_of({{"manifest.toml", m}}));
    EXPECT_EQ(install(upper), "NES mod archives must use the .zazire extension");
    fs::remove(upper);
    // The same version again, even when the installed copy is broken.
    fs::remove(root / "packages/pkg/1/manifest.toml");
    EXPECT_EQ(install(ok), "pkg 1 is already installed");
    expect_clean();
}

TEST(ModInflate, AgreesWithZlibAndRefusesBadStreams)
{
    // A scratch folder of its own; this test uses no fixture.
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
        "    for level, strategy in ((0, 0), (1, 0), (9, 0), (6, zlib.Z_FIXED), (6, zlib.Z_HUFFMAN_ONLY), (9, "
        "zlib.Z_RLE)):\n"
        "        c = zlib.compressobj(level, zlib.DEFLATED, -15, 9, strategy)\n"
        "        open('%s/%d.raw' % (sys.argv[1], n), 'wb').write(data)\n"
        "        open('%s/%d.deflate' % (sys.argv[1], n), 'wb').write(c.compress(data) + c.flush())\n"
        "        n += 1\n";
    scratch_write((dir / "make.py").string(), script);
    ASSERT_EQ(system(("/usr/bin/python3 " + (dir / "make.py").string() + " " + dir.string()).c_str()), 0);
    for (int n = 0; n < 30; n++) {
        SCOPED_TRACE(n);
        std::vector<uint8_t> raw, packed, out;
        ASSERT_TRUE(read_file(dir / (std::to_string(n) + ".raw"), raw, nullptr));
        ASSERT_TRUE(read_file(dir / (std::to_string(n) + ".deflate"), packed, nullptr));
        // The expected size is passed in, and the output must match it exactly: one byte more or
        // fewer is refused.
        ASSERT_TRUE(inflate_deflate(packed.data(), packed.size(), raw.size(), out));
        EXPECT_TRUE(out == raw);
        EXPECT_FALSE(inflate_deflate(packed.data(), packed.size(), raw.size() + 1, out)) << "one byte short";
        if (!raw.empty()) {
            EXPECT_FALSE(inflate_deflate(packed.data(), packed.size(), raw.size() - 1, out)) << "one byte long";
        }
        if (packed.size() > 2) {
            // Half the stream ends mid-block; it must fail rather than return partial output.
            EXPECT_FALSE(inflate_deflate(packed.data(), packed.size() / 2, raw.size(), out)) << "cut";
        }
    }
    fs::remove_all(dir);

    // Hand-written streams: bits go in from the low end, Huffman codes from their top bit.
    struct BitWriter {
        std::vector<uint8_t> bytes;
        // Starting at 8 makes the first put open a new byte.
        int used = 8;
        void put(uint32_t value, int n)
        {
            for (int i = 0; i < n; i++) {
                if (used == 8) bytes.push_back(0), used = 0;
                // Puts bits from the value's lowest bit up, filling each byte from its lowest bit.
                bytes.back() |= (uint8_t)(((value >> i) & 1) << used++);
            }
        }
        void code(uint32_t value, int n)
        {
            // Huffman codes go out from their top bit, as DEFLATE stores them.
            for (int i = n - 1; i >= 0; i--) put((value >> i) & 1, 1);
        }
    };
    BitWriter early;   // fixed block: a copy of length 3 at distance 1 before any output
    // Last-block bit, block type 1 (fixed codes), the 7-bit code 0000001 for length 3, the 5-bit
    // distance code 0 for distance 1, then the 7-bit end-of-block code; there are no earlier bytes
    // for the copy to read from.
    early.put(1, 1), early.put(1, 2), early.code(1, 7), early.code(0, 5), early.code(0, 7);
    BitWriter no_distance;   // dynamic block whose one distance length is 0
    // Last-block bit, type 2 (dynamic), 257 literal/length codes, 1 distance code and 19
    // code-length codes.
    no_distance.put(1, 1), no_distance.put(2, 2), no_distance.put(0, 5), no_distance.put(0, 5), no_distance.put(15, 4);
    const int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    // The code-length code gives length 1 to symbols 0 and 1 and none to the rest, so code 0 means
    // length 0 and code 1 means length 1.
    for (int symbol : order) no_distance.put(symbol == 0 || symbol == 1 ? 1 : 0, 3);
    // Literal 0 and end-of-block 256 get length 1; every other literal/length code and the only
    // distance code get 0.
    for (int i = 0; i < 258; i++) no_distance.code(i == 0 || i == 256 ? 1 : 0, 1);
    // One more bit, code 0, which decodes to literal 0.
    no_distance.code(0, 1);
    std::vector<uint8_t> out;
    // First byte 0x07: last-block bit, then block type 3, which is refused.
    const std::vector<std::vector<uint8_t>> refused = {
        {0x07},                                     // block type 3
        {0x01, 0x03, 0x00, 0xFC, 0xFE, 'a', 'b'},   // stored length without its complement
        {0x01, 0x03, 0x00, 0xFC, 0xFF, 'a'},        // stored bytes missing
        early.bytes,
        no_distance.bytes,
    };
    for (const auto &s : refused) EXPECT_FALSE(inflate_deflate(s.data(), s.size(), 3, out));
    // A stored block with length 3 and its one's complement, then exactly three bytes.
    const uint8_t stored[] = {0x01, 0x03, 0x00, 0xFC, 0xFF, 'a', 'b', 'c'};
    EXPECT_TRUE(inflate_deflate(stored, sizeof stored, 3, out));
    DeflateHuffman code;
    // Three codes of length 1 need more than the two one-bit codes that exist.
    EXPECT_FALSE(build_huffman({1, 1, 1}, code)) << "over-subscribed";
    // Lengths 1 and 2 leave code space unused; this is accepted.
    EXPECT_TRUE(build_huffman({1, 0, 2}, code)) << "incomplete is accepted";
    // All lengths zero gives no code at all, and length 16 is beyond the largest a DEFLATE code
    // may have.
    EXPECT_FALSE(build_huffman({0, 0}, code));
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
    write("catalogue/packages/hd/1/pack/a/b.png", "one");
    write("catalogue/packages/hd/1/pack/a-b.png", "two");
    ASSERT_TRUE(init());
    std::string error;
    ASSERT_TRUE(mod_runtime_commit("", &error)) << error;
    const ZazIreHdPackInfo *info = nes_mod_hd_pack();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(std::string(info->directory), (root / "packages/hd/1/pack").string());
    EXPECT_EQ(info->patched_image, nullptr);
    // Keeps the 20-byte identity of this commit to compare with later ones.
    std::vector<uint8_t> first(info->identity, info->identity + 20);

    // The identity: the SHA-1 of the names and digests, files in element order.
    std::string text = std::string("hd\0"
                                   "1\0"
                                   "pack\0"
                                   "velmorra\0"
                                   "00000000\0"
                                   "pack\0"
                                   "\0",
                                   34);
    // Paths are ordered element by element: "a" sorts before "a-b.png", so a/b.png comes first
    // even though '-' is below '/' in byte order.
    for (auto [name, data] :
         {std::pair<std::string, std::string>{"a/b.png", "one"}, {"a-b.png", "two"}, {"hires.txt", "<ver>100\n"}})
        text += name + '\0' + sha1_hex(std::vector<uint8_t>(data.begin(), data.end())) + '\0';
    std::string expected = sha1_hex(std::vector<uint8_t>(text.begin(), text.end()));
    char got[41];
    for (int i = 0; i < 20; i++) snprintf(got + 2 * i, 3, "%02x", first[(size_t)i]);
    EXPECT_EQ(got, expected);

    struct utimbuf later = {2000000000, 2000000000};
    // A new time with the same content leaves the identity as it was, since it is built from names
    // and content digests.
    utime((root / "packages/hd/1/pack/a-b.png").c_str(), &later);
    ASSERT_TRUE(mod_runtime_commit("", &error));
    EXPECT_EQ(std::vector<uint8_t>(nes_mod_hd_pack()->identity, nes_mod_hd_pack()->identity + 20), first) << "touch";
    // A rename changes the name that is hashed, so the identity changes.
    fs::rename(root / "packages/hd/1/pack/a-b.png", root / "packages/hd/1/pack/a-c.png");
    ASSERT_TRUE(mod_runtime_commit("", &error));
    EXPECT_NE(std::vector<uint8_t>(nes_mod_hd_pack()->identity, nes_mod_hd_pack()->identity + 20), first) << "rename";

    // A link in the pack fails the commit, and state.toml is not written.
    fs::remove(root / "state.toml");
    // A relative symlink inside the pack.
    fs::create_symlink("hires.txt", root / "packages/hd/1/pack/link.txt");
    EXPECT_FALSE(mod_runtime_commit("", &error));
    EXPECT_EQ(error, "HD pack assets must be ordinary files and directories");
    EXPECT_FALSE(fs::exists(root / "state.toml"));
    // A failed commit also drops the earlier snapshot.
    EXPECT_EQ(nes_mod_hd_pack(), nullptr);
    fs::remove(root / "packages/hd/1/pack/link.txt");

    // Once the presenter locks the pack, changes need a restart.
    ASSERT_TRUE(mod_runtime_commit("", &error));
    EXPECT_TRUE(fs::exists(root / "state.toml"));
    EXPECT_EQ(nes_mod_feature_requires_restart("hd", "pack"), 0) << "not locked yet";
    // Locking stands for the presenter having loaded the pack; after it, anything that could
    // change the pack needs a restart.
    nes_mod_lock_hd_pack();
    EXPECT_EQ(nes_mod_feature_requires_restart("hd", "pack"), 1) << "declares the pack";
    // rival does not declare the pack, but turning it on would turn pack off through their shared
    // group.
    EXPECT_EQ(nes_mod_feature_requires_restart("hd", "rival"), 1) << "shares its group";
    EXPECT_EQ(nes_mod_feature_requires_restart("hd", "alone"), 0);
    EXPECT_EQ(p->feature_enable(nullptr, "hd", "rival", 1), 0);
    EXPECT_EQ(std::string(p->error(nullptr)), "Change this mod in the launcher, then restart the game.");
    // Online play is refused as well while the locked pack is in use.
    EXPECT_EQ(p->commit_netplay(nullptr, ""), 0);
    EXPECT_EQ(std::string(p->error(nullptr)), "Restart without the HD pack before starting online play.");
    // Turning the pack off by hand is also caught when committing.
    rt.selections["hd"].features["pack"] = {false, true, {}};
    EXPECT_FALSE(mod_runtime_commit("", &error));
    EXPECT_EQ(error, "Change the HD pack in the launcher, then restart the game.");
}

// A package of many thousands of features, each with an option, a target,
// an optional external ROM, a conditional plugin and a group, costs its size:
// installed, scanned, validated and listed through the provider as the
// launcher's page lists it each frame. Every per-feature lookup once walked
// the whole package (minutes at this size); the test only has to finish.
TEST_F(Packages, LargePackageCostsItsSize)
{
    // Twenty thousand features, each with its own target, group, option, optional ROM and
    // conditional plugin, make a manifest of several megabytes.
    const int n = 20000;
    std::string text = "format_version = 1\nid = \"big\"\nversion = \"1\"\nname = \"Big\"\n";
    const std::string sha = std::string(40, 'a');
    for (int i = 0; i < n; i++) {
        std::string k = std::to_string(i);
        text += "[[target]]\ngame_id = \"other" + k + "\"\nrom_crc32 = \"00000000\"\n";
        text += "[[feature]]\nid = \"f" + k + "\"\nname = \"F" + k +
                "\"\ndefault_enabled = true\nexclusive_group = \"g" + k + "\"\n";
        text += "[[option]]\nfeature = \"f" + k + "\"\nid = \"o\"\nlabel = \"O\"\n";
        text += "[[external_rom]]\nid = \"r" + k + "\"\nfeature = \"f" + k +
                "\"\nlabel = \"R\"\nidentity = \"I\"\nformat = \"raw\"\nsize = 1\nrequired = false\n"
                "normalized_sha1 = \"" +
                sha + "\"\n";
        text +=
            "[[plugin]]\nid = \"test.plugin\"\nfeature = \"f" + k + "\"\nwhen_option = \"o\"\nwhen_value = \"true\"\n";
    }
    fs::path archive = write("big.zazire", zip_of({{"manifest.toml", text}}));
    ASSERT_TRUE(init());
    ASSERT_EQ(p->install(nullptr, archive.c_str()), 1) << p->error(nullptr);
    // Scanning again loads the package that the install put in the catalogue.
    ASSERT_TRUE(init());

    // Every feature is on and targets another game: one diagnostic each.
    ASSERT_EQ(p->package_count(nullptr), 1);
    OstrelLauncherCModPackage pkg;
    ASSERT_EQ(p->package_get(nullptr, 0, &pkg), 1);
    EXPECT_EQ(pkg.option_count, n);
    EXPECT_EQ(pkg.needs_attention, 1);
    ASSERT_EQ(p->feature_count(nullptr), n);
    int options = 0, diagnostics = 0, resources = 0;
    // Lists every feature as the launcher would, counting options, diagnostics and resources per
    // feature, so any lookup that walks the whole package makes this loop quadratic.
    for (int i = 0; i < n; i++) {
        OstrelLauncherCModFeature f;
        ASSERT_EQ(p->feature_get(nullptr, i, &f), 1);
        options += f.option_count;
        diagnostics += p->diagnostic_count(nullptr, f.package_id, f.id);
        resources += p->feature_resource_count(nullptr, f.package_id, f.id);
        if (i == n - 1) {
            EXPECT_STREQ(f.id, ("f" + std::to_string(i)).c_str());
            EXPECT_EQ(f.needs_attention, 1);
            OstrelLauncherCModOption o;
            ASSERT_EQ(p->feature_option_get(nullptr, f.package_id, f.id, 0, &o), 1);
            EXPECT_STREQ(o.id, "o");
        }
    }
    EXPECT_EQ(options, n);
    EXPECT_EQ(diagnostics, n);
    EXPECT_EQ(resources, n);
    // Turning one feature off clears its target diagnostic.
    EXPECT_EQ(p->feature_enable(nullptr, "big", "f7", 0), 1);
    EXPECT_EQ(p->diagnostic_count(nullptr, "big", "f7"), 0);
    // This meets f9's plugin condition, and the plugin test.plugin is not registered.
    EXPECT_EQ(p->feature_set_option(nullptr, "big", "f9", "o", "true"), 1);
    testing::internal::CaptureStderr();   // one line per diagnostic
    // Diagnostics remain for the other 19,999 features, so the commit is refused.
    EXPECT_FALSE(mod_runtime_commit("", nullptr));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::string(p->error(nullptr)), "Resolve the highlighted mod conflicts before Play.");
}

// The pack's assets: at most 4,096 files of at most 256 MiB together.
TEST_F(Packages, HdPackAssetLimits)
{
    package("hd", "1",
            "[[feature]]\nid = \"pack\"\nname = \"Pack\"\ndefault_enabled = true\n"
            "[[hd_pack]]\nfeature = \"pack\"\ndirectory = \"pack\"\n");
    fs::path pack = root / "packages/hd/1/pack";
    // hires.txt plus 4,095 more files makes 4,096, the most allowed.
    write("catalogue/packages/hd/1/pack/hires.txt", "<ver>100\n");
    for (int i = 1; i < 4096; i++) scratch_write((pack / (std::to_string(i) + ".png")).string(), "");
    ASSERT_TRUE(init());
    std::string error;
    EXPECT_TRUE(mod_runtime_commit("", &error)) << error;
    // A 4,097th file goes over the limit.
    scratch_write((pack / "4096.png").string(), "");
    EXPECT_FALSE(mod_runtime_commit("", &error));
    EXPECT_EQ(error, "HD pack exceeds package asset limits");
    for (int i = 1; i <= 4096; i++) fs::remove(pack / (std::to_string(i) + ".png"));
    scratch_write((pack / "large.png").string(), "");
    // Sparse: 0x10000000 - 9 bytes plus the 9-byte hires.txt is exactly 256 MiB, so the one-byte
    // one.png pushes the total one byte over.
    fs::resize_file(pack / "large.png", 0x10000000 - 9);   // with hires.txt: exactly 256 MiB, not read yet
    scratch_write((pack / "one.png").string(), "1");
    EXPECT_FALSE(mod_runtime_commit("", &error));
    EXPECT_EQ(error, "HD pack exceeds package asset limits");
    // The refused commit leaves no pack behind.
    EXPECT_EQ(nes_mod_hd_pack(), nullptr);
}

TEST_F(Packages, HdPackPatch)
{
    // A stock image and the CRC-32 of its patched form after the header.
    std::string rom = std::string("NES\x1a\x01\x01", 6) + std::string(10, '\0') + std::string(24576, '\x11');
    std::string patched = rom;
    // Offset 21 counts from the start of the file, header included, so the patch's record offset
    // 0x15 lands on the sixth byte after the header.
    patched[16 + 5] = 'Z';
    char crc[9];
    snprintf(crc, sizeof crc, "%08x",
             ostrelui_crc32_compute((const uint8_t *)patched.data() + 16, patched.size() - 16));
    package("hd", "1",
            "[[feature]]\nid = \"pack\"\nname = \"Pack\"\ndefault_enabled = true\n"
            "[[hd_pack]]\nfeature = \"pack\"\ndirectory = \"pack\"\npatch = \"fix.ips\"\npatched_rom_crc32 = \"" +
                std::string(crc) + "\"\n");
    write("catalogue/packages/hd/1/pack/hires.txt", "<ver>100\n");
    fs::path image = write("stock.nes", rom);
    write("catalogue/packages/hd/1/fix.ips", "PATCHEOF");
    // Lets the stock image through even though its CRC-32 is not the target 00000000.
    setenv("NESOSTREL_ALLOW_PRG_MISMATCH", "", 1);
    struct Case {
        const char *name;
        std::string patch, message;
    };
    const std::string eof = "EOF";
    const Case cases[] = {
        {"good", std::string("PATCH\x00\x00\x15\x00\x01Z", 11) + eof, ""},
        {"good with truncation", std::string("PATCH\x00\x00\x15\x00\x01Z", 11) + eof + std::string("\x00\x60\x10", 3),
         ""},
        {"touches the header", std::string("PATCH\x00\x00\x05\x00\x01Z", 11) + eof,
         "Invalid or incompatible HD pack IPS patch"},
        {"grows the image", std::string("PATCH\x00\x60\x10\x00\x01Z", 11) + eof,
         "Invalid or incompatible HD pack IPS patch"},
        {"run of length 0", std::string("PATCH\x00\x00\x15\x00\x00\x00\x00Z", 13) + eof,
         "Invalid or incompatible HD pack IPS patch"},
        {"no EOF", std::string("PATCH\x00\x00\x15\x00\x01Z", 11), "Invalid or incompatible HD pack IPS patch"},
        {"other bytes", std::string("PATCH\x00\x00\x15\x00\x01Y", 11) + eof,
         "HD pack patched ROM does not match its declared CRC32"},
    };
    ASSERT_TRUE(init());
    // Every case rewrites fix.ips and commits the same image again.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        write("catalogue/packages/hd/1/fix.ips", c.patch);
        std::string error;
        bool ok = mod_runtime_commit(image, &error);
        EXPECT_EQ(error, c.message);
        if (ok) {
            ASSERT_NE(nes_mod_hd_pack(), nullptr);
            // The patched image holds the bytes after the header only.
            EXPECT_TRUE(std::string((const char *)nes_mod_hd_pack()->patched_image, nes_mod_hd_pack()->patched_size) ==
                        patched.substr(16));
        }
    }
    std::string error;
    // With no image there is nothing to patch, and the commit is refused.
    EXPECT_FALSE(mod_runtime_commit("", &error));
    EXPECT_EQ(error, "HD pack patch requires the verified stock iNES ROM");
    unsetenv("NESOSTREL_ALLOW_PRG_MISMATCH");
}

TEST_F(Packages, ProviderRecordsAndChanges)
{
    std::string long_id = "long", long_name(200, 'n');
    package("pkg", "1.9",
            "[[feature]]\nid = \"" + long_id + "\"\nname = \"" + long_name +
                "\"\nexclusive_group = \"g\"\ndefault_enabled = true\n"
                "[[feature]]\nid = \"b\"\nname = \"B\"\nexclusive_group = \"g\"\n"
                "[[option]]\nfeature = \"b\"\nid = \"speed\"\nlabel = \"Speed\"\ntype = \"integer\"\nmin = 1\nmax = "
                "9\ndefault = 3\n"
                "[[external_rom]]\nid = \"cart\"\nfeature = \"b\"\nlabel = \"Cartridge\"\nidentity = \"The "
                "dump\"\nformat = \"nes\"\n"
                "size = 16\nrequired = false\nnormalized_sha1 = \"" +
                sha1_hex(std::vector<uint8_t>(16, 7)) + "\"\n");
    package("pkg", "1.10", one_feature);
    // Holds nothing but format_version, so the scan lists it as invalid.
    write("catalogue/packages/bad/1/manifest.toml", "format_version = 1\n");
    testing::internal::CaptureStderr();
    ASSERT_TRUE(init());
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(nes_mod_runtime_launcher_provider_c(), p);

    EXPECT_EQ(p->package_count(nullptr), 1);
    // Listing is in byte order, so "1.10" comes before "1.9".
    EXPECT_EQ(p->version_count(nullptr, "pkg"), 2);
    OstrelLauncherCModVersion v;
    ASSERT_EQ(p->version_get(nullptr, "pkg", 0, &v), 1);
    EXPECT_STREQ(v.version, "1.10");
    ASSERT_EQ(p->version_get(nullptr, "pkg", 1, &v), 1);
    EXPECT_STREQ(v.version, "1.9");
    // 1.9 is selected by default, as the byte-order greatest version.
    EXPECT_EQ(v.selected, 1);
    // Not removable while it is the selected version with an enabled feature, as the refused
    // removal below shows.
    EXPECT_EQ(v.removable, 0);
    EXPECT_EQ(p->version_get(nullptr, "pkg", 2, &v), 0);
    // Package-level options are refused; options live on features.
    EXPECT_EQ(p->option_get(nullptr, "pkg", 0, nullptr), 0);
    EXPECT_EQ(p->set_option(nullptr, "pkg", "speed", "4"), 0);
    EXPECT_STREQ(p->error(nullptr), "Package-level options are not used; edit the feature.");

    OstrelLauncherCModPackage pkg;
    ASSERT_EQ(p->package_get(nullptr, 0, &pkg), 1);
    EXPECT_STREQ(pkg.status, "Enabled");
    // The package's one option is b's speed.
    EXPECT_EQ(pkg.option_count, 1);
    EXPECT_EQ(p->feature_count(nullptr), 2);
    OstrelLauncherCModFeature f;
    ASSERT_EQ(p->feature_get(nullptr, 0, &f), 1);
    // The 200-byte name is cut to 127 bytes.
    EXPECT_EQ(std::string(f.name), long_name.substr(0, 127)) << "cut at the field size minus one";
    EXPECT_EQ(p->feature_get(nullptr, -1, &f), 0);

    // Exclusive groups: switching b on switches the long one off.
    ASSERT_EQ(p->feature_enable(nullptr, "pkg", "b", 1), 1) << p->error(nullptr);
    EXPECT_EQ(nes_mod_feature_selected("pkg", long_id.c_str()), 0);
    EXPECT_EQ(p->feature_set_option(nullptr, "pkg", "b", "speed", "10"), 0);
    EXPECT_STREQ(p->error(nullptr), "Speed is outside its allowed range");
    EXPECT_EQ(p->feature_set_option(nullptr, "pkg", "b", "speed", "7"), 1);
    EXPECT_EQ(nes_mod_get_option_int("pkg", "b", "speed", -1), 7);
    char buffer[2];
    // A one-byte buffer has no room for "7" and its terminator, so the call fails and leaves an
    // empty string.
    EXPECT_EQ(nes_mod_option_value("pkg", "b", "speed", buffer, 1), 0);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(nes_mod_option_value("pkg", "b", "speed", buffer, 2), 1);
    EXPECT_STREQ(buffer, "7");

    // An optional ROM: an empty choice succeeds; a wrong file is stored and reported.
    EXPECT_EQ(p->feature_resource_set_path(nullptr, "pkg", "b", "cart", ""), 1);
    fs::path wrong = write("wrong.nes", std::string(16, '\x08'));
    // Sixteen bytes of 0x08 do not match the SHA-1 of sixteen bytes of 0x07; the path is kept all
    // the same and the failure shows in the record and as a diagnostic.
    EXPECT_EQ(p->feature_resource_set_path(nullptr, "pkg", "b", "cart", wrong.c_str()), 0);
    EXPECT_STREQ(p->error(nullptr), "Cartridge: Checksum mismatch \u2014 unsupported ROM revision");
    OstrelLauncherCModResource r;
    ASSERT_EQ(p->feature_resource_get(nullptr, "pkg", "b", 0, &r), 1);
    EXPECT_STREQ(r.path, wrong.c_str());
    // The file pattern follows from the declared format, nes.
    EXPECT_STREQ(r.patterns, "*.nes");
    EXPECT_EQ(r.ok, 0);
    EXPECT_EQ(p->diagnostic_count(nullptr, "pkg", "b"), 1);
    fs::path right = write("right.nes", std::string(16, '\x07'));
    EXPECT_EQ(p->feature_resource_set_path(nullptr, "pkg", "b", "cart", right.c_str()), 1);
    EXPECT_EQ(p->diagnostic_count(nullptr, "pkg", "b"), 0);

    // Commit, then the committed ROM path; a failed commit forgets it.
    ASSERT_EQ(nes_mod_register_activation_plugin("test.cart-user", noop), 1);
    ASSERT_EQ(p->commit(nullptr, nullptr), 1) << p->error(nullptr);
    EXPECT_EQ(nes_mod_external_rom_path("pkg", "b", "cart"), nullptr) << "no plugin claims the feature";

    // Removing: only installed, user-owned versions, and never the enabled selection.
    EXPECT_EQ(p->remove(nullptr, "pkg", "1.9"), 0);
    EXPECT_STREQ(p->error(nullptr), "Disable this package's features before removing it.");
    // Path-like, empty and unknown versions all get the same refusal, and the package folder
    // remains.
    for (const char *bad : {"../../..", "..", "", "2.0"}) {
        EXPECT_EQ(p->remove(nullptr, "pkg", bad), 0) << bad;
        EXPECT_STREQ(p->error(nullptr), "Unknown package version.");
    }
    EXPECT_TRUE(fs::exists(root / "packages/pkg"));
    // 1.10 has no enabled feature, so it can be removed; it is then gone from the list and can no
    // longer be selected.
    EXPECT_EQ(p->remove(nullptr, "pkg", "1.10"), 1);
    EXPECT_EQ(p->version_count(nullptr, "pkg"), 1);
    EXPECT_EQ(p->select(nullptr, "pkg", "1.10"), 0);
    EXPECT_STREQ(p->error(nullptr), "Unknown package version.");

    // The version the scan skipped is listed with its manifest's path and,
    // apart, the reason; a path too long for its field keeps its end.
    std::string deep = "packages/" + std::string(150, 'd') + "/1/manifest.toml";
    write("catalogue/" + deep, "format_version = 1\n");
    testing::internal::CaptureStderr();
    ASSERT_TRUE(init());
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(p->invalid_package_count(nullptr), 2);
    OstrelLauncherCModDiagnostic d;
    ASSERT_EQ(p->invalid_package_get(nullptr, 0, &d), 1);
    // Invalid packages are reported with severity 2.
    EXPECT_EQ(d.severity, 2);
    EXPECT_EQ(std::string(d.resource), (root / "packages/bad/1/manifest.toml").string());
    EXPECT_STREQ(d.message, "manifest is missing required package fields");
    ASSERT_EQ(p->invalid_package_get(nullptr, 1, &d), 1);
    // The shown path is cut from the front: "..." followed by as many of the path's last bytes as
    // fit.
    std::string full = (root / deep).string(), shown = d.resource;
    ASSERT_GT(full.size(), sizeof d.resource);
    EXPECT_EQ(shown.size(), sizeof d.resource - 1);
    EXPECT_EQ(shown, "..." + full.substr(full.size() - (shown.size() - 3)));
    EXPECT_STREQ(d.message, "manifest is missing required package fields");
}

TEST_F(Packages, PluginsActivationAndExports)
{
    // Registering the same id with the same function again is accepted, while a different function
    // under that id is refused.
    EXPECT_EQ(nes_mod_register_activation_plugin("test.twice", noop), 1);
    EXPECT_EQ(nes_mod_register_activation_plugin("test.twice", noop), 1);
    EXPECT_EQ(nes_mod_register_activation_plugin("test.twice", count_reset), 0);
    for (const std::string &bad : {std::string(".x"), std::string("x."), std::string(""), std::string(97, 'a'),
                                   std::string("Upper"), std::string("a/b")})
        EXPECT_EQ(nes_mod_register_activation_plugin(bad.c_str(), noop), 0) << bad;
    EXPECT_EQ(nes_mod_register_activation_plugin("x", nullptr), 0);
    // The same reset callback registered twice is accepted both times.
    EXPECT_EQ(nes_mod_register_reset_callback(count_reset), 1);
    EXPECT_EQ(nes_mod_register_reset_callback(count_reset), 1);
    EXPECT_EQ(nes_mod_register_reset_callback(nullptr), 0);
    // This plugin's activation sets the local-only reason to "test reason".
    ASSERT_EQ(nes_mod_register_activation_plugin("test.local", local_plugin), 1);

    // Before initialisation: nothing runs and the queries give nothing.
    nes_mod_set_local_only("earlier", 1);
    resets = 0;
    nes_mod_runtime_activate_plugins_c();
    EXPECT_EQ(resets, 0);
    EXPECT_STREQ(nes_mod_local_only_reason(), "earlier");
    EXPECT_EQ(nes_mod_runtime_launcher_provider_c(), nullptr);
    // Before initialisation the commit reports success, initialisation with null arguments fails,
    // and the last error stays empty.
    EXPECT_EQ(nes_mod_runtime_commit_c(nullptr), 1);
    EXPECT_EQ(nes_mod_runtime_initialize_c(nullptr, nullptr, nullptr), 0);
    EXPECT_STREQ(nes_mod_runtime_last_error_c(), "");

    package("plug", "1",
            "[[feature]]\nid = \"on\"\nname = \"On\"\ndefault_enabled = true\n"
            "[[plugin]]\nid = \"test.local\"\nfeature = \"on\"\n"
            "[[option]]\nfeature = \"on\"\nid = \"n\"\nlabel = \"N\"\ntype = \"choice\"\ndefault = \"12abc\"\n"
            "[[option.choice]]\nvalue = \"12abc\"\nlabel = \"x\"\n");
    ASSERT_EQ(nes_mod_runtime_initialize_c(root.c_str(), "velmorra", "00000000"), 1);
    // The choice value "12abc" does not read as an integer, so the given default 42 comes back; a
    // null option id does the same.
    EXPECT_EQ(nes_mod_get_option_int("plug", "on", "n", 42), 42);
    EXPECT_EQ(nes_mod_get_option_int("plug", "on", nullptr, 42), 42);
    ASSERT_EQ(nes_mod_runtime_commit_c(nullptr), 1) << nes_mod_runtime_last_error_c();
    // The reset callback runs once even though it was registered twice.
    nes_mod_runtime_activate_plugins_c();
    EXPECT_EQ(resets, 1) << "a reset callback registered twice runs once";
    EXPECT_STREQ(nes_mod_local_only_reason(), "test reason") << "reasons are rebuilt by each activation";
    EXPECT_EQ(nes_mod_hd_pack(), nullptr) << "no HD pack committed";

    // The online-play commit with no image succeeds; the activation after it leaves no local-only
    // reason.
    EXPECT_EQ(nes_mod_runtime_commit_netplay_c(nullptr), 1);
    nes_mod_runtime_activate_plugins_c();
    EXPECT_EQ(nes_mod_local_only_reason(), nullptr) << "the online-play commit activates no plugin";
    // An iNES header and twenty bytes of 0x01: its CRC-32 does not match the target, so the
    // online-play commit fails.
    fs::path other = write("other.nes", std::string("NES\x1a", 4) + std::string(20, '\x01'));
    EXPECT_EQ(nes_mod_runtime_commit_netplay_c(other.c_str()), 0);
    EXPECT_STREQ(nes_mod_runtime_last_error_c(), "The selected ROM does not match this mod catalog target.");
    EXPECT_EQ(nes_mod_runtime_commit_netplay_c((dir / "missing.nes").c_str()), 0);
    EXPECT_EQ(std::string(nes_mod_runtime_last_error_c()), "cannot open " + (dir / "missing.nes").string());

    // Locking one feature makes it need a restart; a null feature id answers 0.
    nes_mod_lock_feature("plug", "on");
    EXPECT_EQ(nes_mod_feature_requires_restart("plug", "on"), 1);
    EXPECT_EQ(nes_mod_feature_requires_restart("plug", nullptr), 0);
    // Clears the reason set at the start, with 0 as the second argument.
    nes_mod_set_local_only("earlier", 0);
}

TEST_F(Packages, ProviderRefusals)
{
    const std::string needs_rom =
        "[[feature]]\nid = \"f\"\nname = \"F\"\n"
        "[[external_rom]]\nid = \"cart\"\nfeature = \"f\"\nlabel = \"Cartridge\"\nidentity = \"I\"\nformat = \"raw\"\n"
        "size = 4\nnormalized_sha1 = \"" +
        std::string(40, '0') + "\"\n";
    package("rom", "1", needs_rom);
    fs::path bundled = dir / "bundled";
    // A bundled catalogue with one package, read once and then hidden again by unsetting the
    // variable.
    fs::create_directories(bundled / "packages/shipped/1");
    scratch_write((bundled / "packages/shipped/1/manifest.toml").string(), manifest("shipped", "1", one_feature));
    setenv("NESOSTREL_BUNDLED_MODS", bundled.c_str(), 1);
    ASSERT_TRUE(init());
    unsetenv("NESOSTREL_BUNDLED_MODS");

    const std::string not_selected = "Cartridge: Not selected \u2014 required before enabling";
    // The feature's required ROM has no path, so turning it on is refused with the resource's
    // label and status.
    EXPECT_EQ(p->feature_enable(nullptr, "rom", "f", 1), 0);
    EXPECT_EQ(std::string(p->error(nullptr)), not_selected);
    EXPECT_EQ(nes_mod_feature_selected("rom", "f"), 0);
    // Enabling the whole package hits the same required ROM.
    EXPECT_EQ(p->enable(nullptr, "rom", 1), 0);
    EXPECT_EQ(std::string(p->error(nullptr)), not_selected);
    // An empty path is refused for a required resource.
    EXPECT_EQ(p->feature_resource_set_path(nullptr, "rom", "f", "cart", ""), 0) << "a required resource";
    EXPECT_EQ(std::string(p->error(nullptr)), not_selected);
    EXPECT_EQ(p->feature_enable(nullptr, "rom", "f", 0), 1) << "switching off skips the resource check";
    EXPECT_EQ(p->feature_enable(nullptr, "rom", "nothing", 1), 0);
    EXPECT_EQ(p->feature_enable(nullptr, nullptr, "f", 1), 0);

    EXPECT_EQ(p->enable(nullptr, "shipped", 0), 1);
    // A bundled package cannot be removed, and its files stay.
    EXPECT_EQ(p->remove(nullptr, "shipped", "1"), 0);
    EXPECT_STREQ(p->error(nullptr), "This package comes with the app and can't be removed.");
    EXPECT_TRUE(fs::exists(bundled / "packages/shipped/1/manifest.toml"));
    // The extension is checked first; the file is not even there.
    EXPECT_EQ(p->install(nullptr, (dir / "pkg.zip").c_str()), 0);
    EXPECT_STREQ(p->error(nullptr), "NES mod archives must use the .zazire extension");

    // An archive installed through the provider becomes the selected version.
    fs::path archive = write("new.zazire", zip_of({{"manifest.toml", manifest("rom", "0.5", one_feature)}}));
    // The installed 0.5 is the version the package record shows, even though version 1 is still
    // installed.
    ASSERT_EQ(p->install(nullptr, archive.c_str()), 1) << p->error(nullptr);
    OstrelLauncherCModPackage record;
    ASSERT_EQ(p->package_get(nullptr, 0, &record), 1);
    EXPECT_STREQ(record.id, "rom");
    EXPECT_STREQ(record.version, "0.5");

    // Control bytes from an archive or a manifest never reach the status line raw.
    fs::path noisy = write(
        "noisy.zazire", zip_of({{"manifest.toml", manifest("rom", "2", one_feature)}, {"a\x1b[2J\x07\x7f\xff", "x"}}));
    // Control and high bytes in an archive name are shown as \x escapes in the error.
    EXPECT_EQ(p->install(nullptr, noisy.c_str()), 0);
    EXPECT_STREQ(p->error(nullptr), "unsafe ZIP path: a\\x1b[2J\\x07\\x7f\\xff");
    package("labels", "1",
            "[[feature]]\nid = \"f\"\nname = \"F\"\n"
            "[[option]]\nfeature = \"f\"\nid = \"o\"\nlabel = \"Sp\x1b]0;x\x07"
            "eed\\n\"\n");
    ASSERT_TRUE(init());
    EXPECT_EQ(p->feature_set_option(nullptr, "labels", "f", "o", "yes"), 0);
    // A non-boolean value is refused, and the label is escaped in the message: ESC, BEL and the
    // newline all appear as \x escapes.
    EXPECT_STREQ(p->error(nullptr), "Sp\\x1b]0;x\\x07eed\\x0a must be true or false");
}
