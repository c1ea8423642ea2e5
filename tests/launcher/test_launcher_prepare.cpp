// Committing the mod selection before play, with a recording provider: one
// commit per PLAY and its error texts, the BIOS re-check of the synchronous
// commit, the queued commit on the worker thread whose result the UI side
// picks up, the idle preparation and its memory of a failure; and the loop's
// "Preparing game" window while a slow commit runs, in a launcher window.
#include "tests/launcher_host.h"

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include "launcher/launcher_types.h"
#include "launcher/mod_prepare.h"
#include "launcher_ui/launcher_prepare.h"
#include "mods/mod_provider.h"

namespace {

// The provider's answers and what it was asked.
struct Recorder {
    int commit_result = 1;
    int commit_throws = 0;   // 1 std::runtime_error(commit_what), 2 an int
    const char *commit_what = "";
    const char *error_text = "";
    int prepare_result = 0;
    int prepare_throws = 0;   // as commit_throws
    void *token = (void *)1;
    std::atomic<int> commits{0};
    int prepares = 0;
    std::string rom;
    std::thread::id commit_thread;
    std::atomic<int> hold{0};   // the commit waits while this is set
};
Recorder *g_rec;

int rec_commit(void *user, const char *rom)
{
    Recorder *r = (Recorder *)user;
    r->commit_thread = std::this_thread::get_id();
    r->rom = rom;
    while (r->hold.load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    r->commits++;
    if (r->commit_throws == 1) throw std::runtime_error(r->commit_what);
    if (r->commit_throws == 2) throw 7;
    return r->commit_result;
}
const char *rec_error(void *user) { return ((Recorder *)user)->error_text; }
int rec_prepare(void *user, const char *rom)
{
    Recorder *r = (Recorder *)user;
    r->prepares++;
    r->rom = rom;
    if (r->prepare_throws == 1) throw std::runtime_error("bad manifest");
    if (r->prepare_throws == 2) throw 7;
    return r->prepare_result;
}
void *rec_token(void *user) { return ((Recorder *)user)->token; }

struct ModPrepare : ::testing::Test {
    Recorder rec;
    OstrelLauncherCModProvider prov = {};
    LauncherModel *m = nullptr;
    LauncherPlatform platform = {};
    LaunchCommitState st;

    void SetUp() override
    {
        g_rec = &rec;
        prov.user = &rec;
        prov.commit = rec_commit;
        prov.error = rec_error;
        m = (LauncherModel *)calloc(1, sizeof *m);
        m->mod_provider = &prov;
        copy_str(m->rom_path, sizeof m->rom_path, "roms/game.nes");
        m->has_rom = 1;
        launcher_ui_prepare_begin(&st);
    }
    void TearDown() override
    {
        launcher_ui_prepare_end(&st, &platform, m);
        EXPECT_EQ(g_mod_prep, nullptr);
        free(m);
    }
    void background()
    {
        prov.async_prepare = 1;
        prov.prepare = rec_prepare;
        prov.prepare_token = rec_token;
    }
    // The loop's poll until the worker's result is taken (at most 5 s).
    int poll_until_done()
    {
        for (int i = 0; i < 2500 && st.prep.job.running; i++) {
            if (launcher_ui_prepare_poll(&st, &platform, m)) return 1;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return st.prep.job.running ? -1 : 0;
    }
};

// PLAY commits once each time it is pressed; a failure shows the provider's
// reason on the mods page and the next PLAY can succeed.
TEST_F(ModPrepare, PlayCommitsOnceAndReportsFailures)
{
    struct Case {
        int commit_result, throws;
        const char *error;
        int result;
        const char *status;
    } cases[] = {
        {0, 0, "The selected ROM does not match this mod catalog target.", 3,
         "The selected ROM does not match this mod catalog target."},
        {0, 0, "", 3, "The mod operation failed."},
        {0, 1, "", 3, "The mod operation failed."},
        {0, 2, "", 3, "The mod preparation callback raised an exception."},
        {1, 0, "", 1, ""},
    };
    int calls = 0;
    for (const Case &c : cases) {
        rec.commit_result = c.commit_result;
        rec.commit_throws = c.throws;
        rec.error_text = c.error;
        m->view = LAUNCHER_VIEW_DASHBOARD;
        m->action = 0;
        copy_str(m->mod_status, sizeof m->mod_status, "stale");
        EXPECT_EQ(launcher_mod_prepare_play(m, g_mod_prep), c.result) << c.status;
        EXPECT_EQ(rec.commits.load(), ++calls);
        EXPECT_EQ(rec.rom, "roms/game.nes");
        EXPECT_STREQ(m->mod_status, c.status);
        EXPECT_EQ(m->view, c.result == MOD_PREP_FAILED ? LAUNCHER_VIEW_MODS : LAUNCHER_VIEW_DASHBOARD);
        EXPECT_EQ(m->action, c.result == 1 ? 1 : 0);
        EXPECT_FALSE(st.prep.job.running);   // this build's provider never queues
    }
    // A patched copy is what gets committed.
    copy_str(m->patched_rom_path, sizeof m->patched_rom_path, "cache/game-patched.nes");
    EXPECT_EQ(launcher_mod_prepare_play(m, g_mod_prep), 1);
    EXPECT_EQ(rec.rom, "cache/game-patched.nes");
    // A provider without commit lets PLAY through at once.
    prov.commit = nullptr;
    m->action = 0;
    EXPECT_EQ(launcher_mod_prepare_play(m, g_mod_prep), 1);
    EXPECT_EQ(m->action, 1);
}

int bios_refuses(void *, const char *, const char *, LauncherBiosCheck *out)
{
    out->ok = 0;
    copy_str(out->text, sizeof out->text, "Disk system BIOS does not match.");
    return 1;
}

// Without the loop (and when the window closes in RESUME mode) the commit is
// synchronous and followed by the BIOS re-check; its failures stay on the
// current view.
TEST_F(ModPrepare, SynchronousCommitRechecksTheBios)
{
    m->view = LAUNCHER_VIEW_CONTROLLER;
    rec.commit_result = 0;
    prov.error = nullptr;
    EXPECT_FALSE(mod_commit_launch(m));
    EXPECT_STREQ(m->mod_status, "The mod operation failed.");
    rec.commit_result = 1;
    m->bios_applies = 1;
    m->bios_verify = bios_refuses;
    EXPECT_FALSE(mod_commit_launch(m));
    EXPECT_STREQ(m->mod_status, "Disk system BIOS does not match.");
    EXPECT_EQ(launcher_mod_prepare_play(m, nullptr), 3);
    EXPECT_EQ(m->action, 0);
    EXPECT_EQ(m->view, LAUNCHER_VIEW_CONTROLLER);
    m->bios_verify = nullptr;
    m->bios_applies = 0;
    EXPECT_EQ(launcher_mod_prepare_play(m, nullptr), 1);
    EXPECT_EQ(m->action, 1);
    EXPECT_EQ(rec.commits.load(), 4);
    EXPECT_TRUE(mod_commit_launch(nullptr));
    // RESUME: closing the window commits and resumes whatever the commit says.
    m->action = 0;
    m->host_keeps_settings_file = 1;
    platform.quit_requested = 1;
    rec.commit_result = 0;
    launcher_ui_prepare_end(&st, &platform, m);
    EXPECT_EQ(rec.commits.load(), 5);
    EXPECT_EQ(m->action, 1);
}

// A provider that prepares in the background: PLAY queues the commit, the
// loop starts the worker, the commit runs on that thread, and the UI side
// takes the result once the done flag reads 1.
TEST_F(ModPrepare, QueuedCommitRunsOnTheWorker)
{
    background();
    struct Case {
        int commit_result, throws;
        const char *what, *error;
        const char *status;
    } cases[] = {
        {1, 0, "", "", ""},
        {0, 0, "", "Missing HD pack folder.", "Missing HD pack folder."},
        {0, 1, "disk full", "", "disk full"},
        {0, 1, "", "", "The mod operation failed."},
        {0, 2, "", "", "The mod operation raised an exception."},
    };
    int calls = 0;
    for (const Case &c : cases) {
        rec.commit_result = c.commit_result;
        rec.commit_throws = c.throws;
        rec.commit_what = c.what;
        rec.error_text = c.error;
        rec.hold = 1;
        m->action = 0;
        m->view = LAUNCHER_VIEW_DASHBOARD;
        ASSERT_EQ(launcher_mod_prepare_play(m, g_mod_prep), 2);
        EXPECT_TRUE(st.prep.job.running);
        EXPECT_TRUE(st.prep.job.start_requested);
        st.prep.job.start();
        // PLAY again while the worker runs queues nothing; the idle path waits.
        EXPECT_EQ(launcher_mod_prepare_play(m, g_mod_prep), 2);
        EXPECT_EQ(st.prep.prepare_if_changed(&prov, 0, "roms/other.nes"), 0);
        EXPECT_EQ(launcher_ui_prepare_poll(&st, &platform, m), 0);   // not done yet
        rec.hold = 0;
        ASSERT_NE(poll_until_done(), -1) << c.status;
        EXPECT_EQ(rec.commits.load(), ++calls);
        EXPECT_NE(rec.commit_thread, std::this_thread::get_id());
        EXPECT_FALSE(st.prep.job.thread.joinable());
        EXPECT_STREQ(m->mod_status, c.status);
        EXPECT_EQ(m->action, c.commit_result ? 1 : 0);
        EXPECT_EQ(m->view, c.commit_result ? LAUNCHER_VIEW_DASHBOARD : LAUNCHER_VIEW_MODS);
    }
    // Closing the window while the worker runs: the result only ends the loop.
    rec.commit_throws = 0;
    rec.commit_result = 1;
    m->action = 0;
    ASSERT_EQ(launcher_mod_prepare_play(m, g_mod_prep), 2);
    st.prep.job.start();
    st.close_when_done = 1;
    EXPECT_EQ(poll_until_done(), 1);
    EXPECT_EQ(platform.quit_requested, 1);
    EXPECT_EQ(m->action, 0);
    platform.quit_requested = 0;
}

// The idle path prepares when the ROM, provider or token changed. A
// preparation that raised is remembered: idle frames do not try the same
// provider and ROM again until the ROM or provider changes or PLAY is
// pressed.
TEST_F(ModPrepare, IdlePreparationRemembersAFailure)
{
    background();
    rec.prepare_result = 1;
    EXPECT_EQ(st.prep.prepare_if_changed(&prov, 0, "a.nes"), 1);
    EXPECT_EQ(st.prep.prepare_if_changed(&prov, 0, "a.nes"), 0);   // same token
    rec.token = (void *)2;
    EXPECT_EQ(st.prep.prepare_if_changed(&prov, 0, "a.nes"), 1);
    EXPECT_EQ(rec.prepares, 2);
    EXPECT_EQ(st.prep.prepare_if_changed(&prov, 1, "b.nes"), 0);   // RESUME mode skips
    EXPECT_EQ(st.prep.prepare_if_changed(&prov, 0, ""), 0);
    EXPECT_EQ(rec.prepares, 2);

    struct Case {
        int throws;
        const char *text;
    } cases[] = {{1, "bad manifest"}, {2, "The mod preparation callback raised an exception."}};
    for (const Case &c : cases) {
        rec.prepare_throws = c.throws;
        rec.prepares = 0;
        rec.token = (void *)(intptr_t)(10 + c.throws);
        EXPECT_EQ(st.prep.prepare_if_changed(&prov, 0, "a.nes"), 3);
        EXPECT_STREQ(st.prep.error_message(), c.text);
        for (int frame = 0; frame < 5; frame++) EXPECT_EQ(st.prep.prepare_if_changed(&prov, 0, "a.nes"), 0);
        rec.token = (void *)99;   // not even a new token retries the pair
        EXPECT_EQ(st.prep.prepare_if_changed(&prov, 0, "a.nes"), 0);
        EXPECT_EQ(rec.prepares, 1);
        EXPECT_EQ(st.prep.prepare_if_changed(&prov, 0, "b.nes"), 3);   // another ROM is tried
        EXPECT_EQ(rec.prepares, 2);
    }
    // PLAY clears the memory and tries again; a prepared selection starts
    // without a worker.
    rec.prepare_throws = 0;
    rec.prepare_result = 1;
    m->action = 0;
    copy_str(m->rom_path, sizeof m->rom_path, "b.nes");
    EXPECT_EQ(launcher_mod_prepare_play(m, g_mod_prep), 1);
    EXPECT_EQ(m->action, 1);
    EXPECT_FALSE(st.prep.job.running);
    EXPECT_EQ(rec.commits.load(), 0);
    EXPECT_EQ(st.prep.prepare_if_changed(&prov, 0, "b.nes"), 0);   // prepared already
    // A failing prepare gives the provider's reason.
    rec.prepare_result = 5;
    rec.error_text = "Feature needs its owner ROM.";
    rec.token = (void *)100;
    EXPECT_EQ(st.prep.prepare_if_changed(&prov, 0, "b.nes"), 3);
    EXPECT_STREQ(st.prep.error_message(), "Feature needs its owner ROM.");
    EXPECT_EQ(st.prep.failed, 0);   // a plain failure is not an exception: retried on change
}

// ---------------------------------------------------------------- window

// In the window: the commit waits until the test's second screenshot exists,
// so the "Preparing game" window is shown for as long as the shots need.
int slow_commit(void *, const char *)
{
    for (int i = 0; i < 3000; i++) {
        struct stat s;
        if (stat("closing.png", &s) == 0 && s.st_size > 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    FILE *f = fopen("committed.txt", "a");
    if (f) fputs("commit\n", f), fclose(f);
    return 1;
}
int ready_later(void *, const char *) { return 0; }
void *fixed_token(void *) { return (void *)1; }

TEST_F(LauncherHost, PreparingGameWindowShowsWhileTheCommitRuns)
{
    std::string rom(16 + 16384 + 8192, '\0');
    rom.replace(0, 6, std::string("NES\x1a\x01\x01", 6));
    scratch_write(dir + "/game.nes", rom);
    setup = [](LauncherSettings &, LauncherGameInfo &info) {
        static OstrelLauncherCModProvider p = {};
        p.commit = slow_commit;
        p.async_prepare = 1;
        p.prepare = ready_later;
        p.prepare_token = fixed_token;
        info.mod_provider = &p;
    };
    // The idle preparation queues the commit on the first frame; the smoke
    // limit then asks the window to close, which waits for the worker.
    EntryRun r = entry({"QVR_SCRIPT=wait:3;shot:prep.png;wait:20;shot:closing.png", "QVR_SMOKE_FRAMES=12"});
    EXPECT_EQ(r.result, 1) << r.err;   // closed: quit once the commit was done
    EXPECT_EQ(scratch_read(dir + "/committed.txt"), "commit\n");
    // The indeterminate bar in the accent colour (rows between scan lines
    // keep it exactly).
    LauncherTheme th = launcher_theme_by_name("nes");
    for (const char *shot : {"prep.png", "closing.png"}) EXPECT_GT(shot_pixels(shot, th.accent), 100) << shot;
    EXPECT_NE(scratch_read(dir + "/prep.png"), scratch_read(dir + "/closing.png"));
    for (const char *shot : {"prep.png", "closing.png"}) {
        std::string keep = "cp '" + dir + "/" + shot + "' " + testing::TempDir() + "launcher_" + shot;
        EXPECT_EQ(system(keep.c_str()), 0);
    }
}

}   // namespace
