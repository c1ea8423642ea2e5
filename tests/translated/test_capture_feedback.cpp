// The translator's feedback loop on the fixture cartridge.  A port translated
// without seeds and without RAM views runs with --miss-log and
// --capture-log; the fixture project with the miss log as cycle_seed_file and
// the capture log as cycle_capture_file is translated again and built; the
// second port runs those instructions natively (RAM code through views made
// from the capture log), with a larger native share and per-frame hash lines
// identical to the interpreter-only program's.
//
// The ports are built here, from the build's archive of everything but the
// translated unit, with the compiler and sanitizer setting recorded in the
// build's cache; the test skips when any of that is missing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char **environ;

namespace fs = std::filesystem;

namespace {

const char *const PYTHON = "/usr/bin/python3";   // the interpreter the build runs the translator with
const int FRAMES = 120;

std::string slurp(const fs::path &path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

void spill(const fs::path &path, const std::string &text)
{
    std::ofstream f(path, std::ios::binary);
    f << text;
}

// Starts a program without a shell, standard output and error into out_path.
pid_t start(const std::vector<std::string> &argv, const fs::path &out_path)
{
    std::vector<char *> args;
    for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    return rc == 0 ? pid : -1;
}

int finish(pid_t pid)
{
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int run(const std::vector<std::string> &argv, const fs::path &out_path) { return finish(start(argv, out_path)); }

// "KEY:TYPE=value" of the build's cache.
std::string cache_value(const std::string &cache, const std::string &key)
{
    std::istringstream in(cache);
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, key.size() + 1, key + ":") != 0) continue;
        size_t eq = line.find('=');
        if (eq != std::string::npos) return line.substr(eq + 1);
    }
    return "";
}

// The share of cycles run natively, from the exit report's "(xx.x%)".
double native_share(const std::string &report)
{
    size_t at = report.find("native_cycles=");
    if (at == std::string::npos) return -1;
    at = report.find('(', at);
    return at == std::string::npos ? -1 : atof(report.c_str() + at + 1);
}

// Lines of a log that are records (not comments).
int records(const std::string &text, const char *prefix)
{
    int n = 0;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) n += line.rfind(prefix, 0) == 0;
    return n;
}

// The fixture project without its [[ram_view]] tables.
std::string without_ram_views(const std::string &project)
{
    std::istringstream in(project);
    std::string line, out;
    bool skipping = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '[') skipping = line.rfind("[[ram_view]]", 0) == 0;
        if (!skipping) out += line + "\n";
    }
    return out;
}

struct Build {
    fs::path dir, source, compiler, fixture;
    bool sanitize = false;
    std::vector<std::string> objects;   // linker inputs: machine, host and mods and the program's main
};

// What building a port needs from the build tree; empty reason when found.
std::string find_build(Build *b)
{
    b->dir = fs::path(NES_BIN_DIR).parent_path();
    std::string cache = slurp(b->dir / "CMakeCache.txt");
    if (cache.empty()) return "no build cache";
    b->source = cache_value(cache, "CMAKE_HOME_DIRECTORY");
    b->compiler = cache_value(cache, "CMAKE_CXX_COMPILER");
    b->sanitize = cache_value(cache, "NES_SANITIZE") == "ON";
    b->fixture = b->dir / "generated" / "fixture.nes";
    if (b->source.empty() || b->compiler.empty()) return "build cache without source directory or compiler";
    if (!fs::exists(b->fixture)) return "no fixture cartridge in the build";
    if (!fs::exists(b->source / "tools" / "translate.py")) return "no translator";
    if (!fs::exists(PYTHON)) return "no Python for the translator";
    if (!fs::exists(NES_PORT_RUNTIME)) return "the port runtime archive was not built";
    // Whole archive: the real definitions must win over the weak stand-ins.
    b->objects = {"-Wl,--whole-archive", NES_PORT_RUNTIME, "-Wl,--no-whole-archive"};
    return "";
}

// Translates the fixture with a project file and links a port; "" or why not.
std::string build_port(const Build &b, const fs::path &project, const fs::path &out, const fs::path &exe)
{
    fs::path log = out.string() + ".log";
    if (run({PYTHON, (b.source / "tools" / "translate.py").string(), "--rom", b.fixture.string(), "--project",
             project.string(), "--out", out.string()},
            log) != 0)
        return "translate failed: " + slurp(log);
    std::vector<std::string> files;
    {
        std::istringstream in(slurp(out / "files.txt"));
        std::string f;
        while (std::getline(in, f))
            if (!f.empty()) files.push_back(f);
    }
    files.push_back((b.source / "translated" / "native.cpp").string());
    std::vector<pid_t> jobs;
    std::vector<std::string> objects = b.objects;
    for (size_t i = 0; i < files.size(); i++) {
        fs::path src = fs::path(files[i]).is_absolute() ? fs::path(files[i]) : out / files[i];
        std::string obj = (out / ("unit" + std::to_string(i) + ".o")).string();
        objects.push_back(obj);
        jobs.push_back(
            start({b.compiler.string(), "-std=c++20", "-O1", "-I", b.source.string(), "-c", src.string(), "-o", obj},
                  out / ("unit" + std::to_string(i) + ".log")));
    }
    bool ok = true;
    for (pid_t p : jobs) ok &= finish(p) == 0;
    if (!ok) return "compiling the generated unit failed (see " + out.string() + ")";
    std::vector<std::string> link = {b.compiler.string(), "-o", exe.string()};
    if (b.sanitize) link.push_back("-fsanitize=address,undefined");
    link.insert(link.end(), objects.begin(), objects.end());
    link.push_back(NES_PORT_LIBS);   // the libraries the machine links
    link.push_back("-lpthread");
    if (run(link, out / "link.log") != 0) return "link failed: " + slurp(out / "link.log");
    return "";
}

struct RunResult {
    int status;
    std::string report, hashes, miss, capture;
};

RunResult run_port(const fs::path &exe, const Build &b, const fs::path &dir, const std::string &name, bool logs)
{
    fs::path hash = dir / (name + "-hash.txt"), out = dir / (name + ".out");
    fs::path miss = dir / (name + "-miss.txt"), capture = dir / (name + "-capture.txt");
    std::vector<std::string> argv = {exe.string(), b.fixture.string(), "--frames",   std::to_string(FRAMES),
                                     "--no-save",  "--hash-out",       hash.string()};
    if (logs) argv.insert(argv.end(), {"--miss-log", miss.string(), "--capture-log", capture.string()});
    RunResult r;
    r.status = run(argv, out);
    r.report = slurp(out);
    r.hashes = slurp(hash);
    if (logs) {
        r.miss = slurp(miss);
        r.capture = slurp(capture);
    }
    return r;
}

TEST(CaptureFeedback, LogsGrowTheTranslation)
{
    Build b;
    std::string why = find_build(&b);
    if (!why.empty()) GTEST_SKIP() << why;
    std::string fixture_project = slurp(b.source / "tests" / "fixture" / "fixture.toml");
    if (fixture_project.empty()) GTEST_SKIP() << "no fixture project";

    std::string pattern = (fs::temp_directory_path() / "nes-feedback-XXXXXX").string();
    std::vector<char> dir_buf(pattern.begin(), pattern.end());
    dir_buf.push_back(0);
    ASSERT_NE(mkdtemp(dir_buf.data()), nullptr);
    fs::path dir = dir_buf.data();

    // First build: vectors only, no RAM views, no seeds.
    std::string first = without_ram_views(fixture_project);
    spill(dir / "first.toml", first);
    why = build_port(b, dir / "first.toml", dir / "first", dir / "port-first");
    ASSERT_EQ(why, "");
    RunResult a = run_port(dir / "port-first", b, dir, "first", true);
    ASSERT_EQ(a.status, 0) << a.report;
    int seeds = records(a.miss, "4k:"), insns = records(a.capture, "insn ");
    ASSERT_GT(seeds, 0) << "the first build must leave ROM code to the interpreter\n" << a.report;
    ASSERT_GT(insns, 0) << "the first build must leave RAM code to the interpreter\n" << a.report;
    // The miss log also lists the RAM addresses (not seedable) with their opcode counts.
    EXPECT_NE(a.miss.find("RAM addresses also started an instruction this run (not seedable)"), std::string::npos)
        << a.miss;
    EXPECT_NE(a.miss.find("\n# 0023 "), std::string::npos) << a.miss;

    // Second build: the same project fed with both logs.
    std::string second = "cycle_seed_file = \"first-miss.txt\"\ncycle_capture_file = \"first-capture.txt\"\n" + first;
    spill(dir / "second.toml", second);
    why = build_port(b, dir / "second.toml", dir / "second", dir / "port-second");
    ASSERT_EQ(why, "");
    RunResult c = run_port(dir / "port-second", b, dir, "second", true);
    ASSERT_EQ(c.status, 0) << c.report;

    // The interpreter-only program as the reference.
    RunResult ref = run_port(fs::path(NES_BIN_DIR) / "nesostrel-interp", b, dir, "interp", false);
    ASSERT_EQ(ref.status, 0) << ref.report;
    EXPECT_FALSE(ref.hashes.empty());
    EXPECT_EQ(a.hashes, ref.hashes) << "first build differs from the interpreter";
    EXPECT_EQ(c.hashes, ref.hashes) << "second build differs from the interpreter";

    double share_a = native_share(a.report), share_c = native_share(c.report);
    EXPECT_GT(share_c, share_a) << a.report << c.report;
    EXPECT_LT(records(c.miss, "4k:"), seeds) << "seeded instructions run natively";
    EXPECT_EQ(records(c.capture, "insn "), 0) << "captured RAM code runs through views";
    EXPECT_NE(c.report.find("0 RAM instructions interpreted"), std::string::npos) << c.report;
    EXPECT_EQ(c.report.find(" 0 entries,"), std::string::npos) << "the views ran\n" << c.report;
    printf("[feedback] native share %.1f%% -> %.1f%%, %d seeds, %d RAM instructions captured\n", share_a, share_c,
           seeds, insns);

    std::error_code ec;
    fs::remove_all(dir, ec);
}

}   // namespace
