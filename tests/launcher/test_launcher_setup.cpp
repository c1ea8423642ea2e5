// First-run setup and the console-specific panels. In process: setup jobs
// on the worker with fake callbacks (progress taken over under the lock,
// one job at a time, a table of outcomes: relaunch, BIOS kept or reverted,
// chained builds, missing callbacks), the setup gates, the wizard's steps
// for NES and disk-system descriptors, and the console panels' availability
// and texts on synthetic descriptors (an uninspected memory card reads
// "unknown"). In the window (the run-window entry under Xvfb): an NES
// descriptor with first-run setup shows only the game-file step and cannot
// be dismissed, and a prepared-and-rebuilt game relaunches (result 3).
#include "tests/launcher_host.h"
#include "launcher/consoles/controller_paks.h"
#include "tests/imgui_text.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "imgui.h"
#include "imgui_internal.h"
#include "ui_base/launcher_theme.h"
#include "launcher/launcher_types.h"
#include "launcher/consoles/memcard.h"
#include "launcher/consoles/memcard_slot.h"
#include "launcher/consoles/setup_jobs_consoles.h"
#include "launcher_ui/launcher_panels.h"
#include "launcher_ui/launcher_run_window.h"
#include "launcher_ui/consoles/panel_console.h"
#include "launcher_ui/consoles/setup_wizard.h"

namespace {

// The launcher's files are written here in the test's own process, through
// the program's door as the program opens it.
const testing::Environment *const DOOR = testing::AddGlobalTestEnvironment(new OutputDoorOpen);

// ---- Fake job callbacks --------------------------------------------------------

struct FakeJob {
    std::atomic<int> release{1};   // the callback returns once this is set
    int ok = 1;
    const char *out = "";
    const char *err = "";
    const char *text = nullptr;   // progress text and fraction, when set
    float fraction = 0;
    char input[512] = "";
    int mode = -1;
};
FakeJob g_job;

void fake_body(const char *input, LauncherProgressFn progress, void *job)
{
    snprintf(g_job.input, sizeof g_job.input, "%s", input ? input : "(null)");
    if (g_job.text) progress(job, g_job.text, g_job.fraction);
    for (int i = 0; i < 5000 && !g_job.release.load(); i++) usleep(1000);
}

int fake_file_job(const char *input, char *output, size_t output_size, char *error, size_t error_size,
                  LauncherProgressFn progress, void *job)
{
    fake_body(input, progress, job);
    snprintf(output, output_size, "%s", g_job.out);
    snprintf(error, error_size, "%s", g_job.err);
    return g_job.ok;
}

int fake_bios_job(const char *bios, char *error, size_t error_size, LauncherProgressFn progress, void *job)
{
    fake_body(bios, progress, job);
    snprintf(error, error_size, "%s", g_job.err);
    return g_job.ok;
}

int fake_toolchain_job(int mode, const char *archive, char *error, size_t error_size, LauncherProgressFn progress,
                       void *job)
{
    g_job.mode = mode;
    fake_body(archive, progress, job);
    snprintf(error, error_size, "%s", g_job.err);
    return g_job.ok;
}

std::string g_hook_calls;
int record_hook(void *, const char *rom, const char *bios)
{
    g_hook_calls += std::string(rom) + "|" + bios + "\n";
    return 1;
}

// ---- Model on a synthetic descriptor --------------------------------------------

struct SetupGame {
    LauncherGameInfo info{};
    LauncherSetupTexts texts{};
    std::string dir, rom, rom_cfg;
    SetupGame()
    {
        dir = scratch_path("setup_", testing::UnitTest::GetInstance()->current_test_info()->name());
        mkdir(dir.c_str(), 0755);
        rom = dir + "/game.bin";
        scratch_write(rom, "image");
        info.title = "Velmorra";
        info.console_name = "NINTENDO ENTERTAINMENT SYSTEM";
        info.console_id = "nes";
        info.media_noun = "ROM";
        info.first_run_setup = 1;
        info.host_keeps_media_paths = 1;
        info.sidecar_hook = record_hook;
        info.setup_texts = &texts;
        // A ROM memory of its own, so no other run's rom.cfg is read.
        rom_cfg = dir + "/rom.cfg";
        info.rom_cfg_path = rom_cfg.c_str();
    }
    ~SetupGame()
    {
        std::string cmd = "rm -rf '" + dir + "'";
        EXPECT_EQ(system(cmd.c_str()), 0);
    }
    std::unique_ptr<LauncherModel> model(const char *rom_path)
    {
        auto m = std::make_unique<LauncherModel>();
        launcher_model_init(m.get(), nullptr, &info, rom_path);
        return m;
    }
};

// Polls as the frame does until the job (and any job it chains) ends.
bool poll_until_idle(LauncherModel *m)
{
    for (int i = 0; i < 5000 && m->job_running; i++) {
        launcher_model_poll_prepare_disc(m);
        if (m->job_running) usleep(1000);
    }
    return !m->job_running;
}

TEST(LauncherSetupJobs, ProgressIsTakenOverUnderTheLockAndOneJobRunsAtATime)
{
    SetupGame g;
    g.info.rebuild = fake_file_job;
    g.info.bios_prepare = fake_bios_job;
    auto m = g.model(g.rom.c_str());
    ASSERT_EQ(m->has_rom, 1);

    launcher_model_poll_prepare_disc(m.get());   // no job: nothing moves
    EXPECT_EQ(m->job_spinner, 0.0f);
    EXPECT_EQ(m->job_running, 0);

    g_job.release = 0;
    g_job.text = "Linking";
    g_job.fraction = 0.4f;
    g_job.ok = 1;
    g_job.out = "/opt/velmorra/velmorra-new";
    g_job.err = "";
    launcher_model_start_rebuild(m.get());
    ASSERT_EQ(m->job_running, 1);
    EXPECT_STREQ(m->job_status_text, "Building game…");
    for (int i = 0; i < 5000 && m->job_progress < 0; i++) {
        launcher_model_poll_prepare_disc(m.get());
        usleep(1000);
    }
    EXPECT_FLOAT_EQ(m->job_progress, 0.4f);
    EXPECT_STREQ(m->job_status_text, "Linking");
    EXPECT_EQ(m->job_running, 1);
    EXPECT_GT(m->job_spinner, 0.0f);
    // A second start while the job runs changes nothing.
    snprintf(m->settings.Bios, sizeof m->settings.Bios, "%s", g.rom.c_str());
    EXPECT_EQ(launcher_model_begin_bios_prepare(m.get()), 0);
    EXPECT_STREQ(m->job_status_text, "Linking");

    g_job.release = 1;
    ASSERT_TRUE(poll_until_idle(m.get()));
    EXPECT_EQ(m->job_progress, -1.0f);
    EXPECT_STREQ(m->job_status_text, "Build complete.");
    EXPECT_STREQ(m->relaunch_exe_path, "/opt/velmorra/velmorra-new");
    EXPECT_EQ(std::string(g_job.input), std::string(m->rom_path));
    EXPECT_EQ(m->media_prepared, 1);
    EXPECT_EQ(m->action, 0);
    g_job.text = nullptr;
}

// Every kind of job, its callback's answer, and what the poll makes of it.
// The model has just switched to a BIOS that must be built in (the revert
// to the previous one is armed), and the setup dialog is to reopen.
TEST(LauncherSetupJobs, OutcomesOfEachKindOfJob)
{
    struct Case {
        const char *name;
        int kind;
        int ok;
        const char *out, *err;
        int relaunch, chain, with_rebuild;
        // expected
        const char *status, *error;
        int action;
        const char *relaunch_exe;
        bool bios_kept;   // the new BIOS stays (else the previous one is back)
        bool reopened;    // the setup dialog is open again
        const char *rom_suffix;
    } cases[] = {
        {"rebuild relaunches", 1, 1, "/built/game", "", 1, 0, 1, "Build complete — restarting…", "", 3, "/built/game",
         true, false, "game.bin"},
        {"rebuild stays", 1, 1, "/built/game", "", 0, 0, 1, "Build complete.", "", 0, "/built/game", true, false,
         "game.bin"},
        {"rebuild fails with its text", 1, 0, "", "cmake exploded", 0, 0, 1, "", "cmake exploded", 0, "", false, true,
         "game.bin"},
        {"rebuild without output fails", 1, 1, "", "", 0, 0, 1, "", "Rebuild failed.", 0, "", false, true, "game.bin"},
        {"FMV playback relaunches", 3, 1, "/built/pgo", "", 1, 0, 0, "FMV optimize complete — restarting…", "", 3,
         "/built/pgo", true, false, "game.bin"},
        {"FMV timing fails", 4, 0, "", "", 0, 0, 0, "", "FMV timing apply failed.", 0, "", false, true, "game.bin"},
        {"BIOS prepared", 5, 1, "", "", 0, 0, 0, "BIOS ready.", "", 0, "", true, true, "game.bin"},
        {"BIOS prepare fails", 5, 0, "", "", 0, 0, 0, "", "BIOS prepare failed.", 0, "", false, true, "game.bin"},
        {"toolchain installed", 2, 1, "", "", 0, 0, 0, "Build tools ready — continue with BIOS and disc.", "", 0, "",
         true, false, "game.bin"},
        {"toolchain fails", 2, 0, "", "no network", 0, 0, 0, "", "no network", 0, "", true, true, "game.bin"},
        {"disc prepared", 0, 1, "@/prepared.bin", "", 0, 0, 0, "Disc ready.", "", 0, "", true, false, "prepared.bin"},
        {"prepared disc chains the build", 0, 1, "@/prepared.bin", "", 1, 1, 1, "Build complete — restarting…", "", 3,
         "@/prepared.bin", true, false, "prepared.bin"},
        {"chained build without its callback", 0, 1, "@/prepared.bin", "", 0, 1, 0, "", "No rebuild callback.", 0, "",
         false, true, "prepared.bin"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetupGame g;
        std::string out = c.out[0] == '@' ? g.dir + (c.out + 1) : c.out;
        if (c.out[0] == '@') scratch_write(out, "prepared");
        g.info.bios_applies = 1;
        g.info.toolchain_step = c.kind == 2;
        g.info.disc_prepare_progress = fake_file_job;
        g.info.fmv_optimize = fake_file_job;
        g.info.fmv_timing_optimize = fake_file_job;
        g.info.toolchain_ensure = fake_toolchain_job;
        g.info.bios_prepare = fake_bios_job;
        if (c.with_rebuild) g.info.rebuild = fake_file_job;
        g.texts.relaunch_after_build = c.relaunch;
        g.texts.chain_build = c.chain;
        auto m = g.model(g.rom.c_str());
        std::string old_bios = g.dir + "/old.rom", new_bios = g.dir + "/retail.rom";
        scratch_write(old_bios, "OLD");
        scratch_write(new_bios, "NEW");
        snprintf(m->settings.Bios, sizeof m->settings.Bios, "%s", new_bios.c_str());
        snprintf(m->bios_revert_path, sizeof m->bios_revert_path, "%s", old_bios.c_str());
        m->bios_revert_armed = 1;
        m->setup_modal_open = 0;
        m->setup_reopen = 1;

        g_job.ok = c.ok;
        g_job.out = out.c_str();
        g_job.err = c.err;
        switch (c.kind) {
        case 0: launcher_model_start_prepare_disc(m.get(), g.rom.c_str()); break;
        case 1: launcher_model_start_rebuild(m.get()); break;
        case 2: launcher_model_start_ensure_toolchain(m.get()); break;
        case 3:
            launcher_model_request_pgo_optimize(m.get());
            EXPECT_EQ(m->pgo_confirm_open, 1);
            launcher_model_pgo_confirm_accept(m.get());
            EXPECT_STREQ(m->job_title, "Optimize FMV Playback");
            break;
        case 4:
            launcher_model_request_fmv_timing_optimize(m.get());
            launcher_model_fmv_timing_confirm_accept(m.get());
            break;
        case 5:
            launcher_model_begin_bios_prepare(m.get());
            EXPECT_STREQ(m->job_title, "Prepare this BIOS");
            break;
        }
        ASSERT_EQ(m->job_running, 1);
        ASSERT_TRUE(poll_until_idle(m.get()));
        EXPECT_STREQ(m->job_status_text, c.status);
        EXPECT_STREQ(m->setup_error_text, c.error);
        EXPECT_EQ(m->action, c.action);
        std::string exe = c.relaunch_exe[0] == '@' ? g.dir + (c.relaunch_exe + 1) : c.relaunch_exe;
        EXPECT_EQ(std::string(m->relaunch_exe_path), exe);
        EXPECT_EQ(std::string(m->settings.Bios), c.bios_kept ? new_bios : old_bios);
        EXPECT_EQ(m->bios_revert_armed, c.kind == 2 ? 1 : 0);
        EXPECT_EQ(m->setup_modal_open, c.reopened ? 1 : 0);
        EXPECT_EQ(m->setup_reopen, 0);
        std::string rom = m->rom_path;
        EXPECT_EQ(rom.substr(rom.size() - strlen(c.rom_suffix)), c.rom_suffix);
        if (c.kind == 2) {
            EXPECT_EQ(g_job.mode, 1);   // automatic download, no toolchain yet
        }
    }
}

TEST(LauncherSetupJobs, GatesAndFinishing)
{
    SetupGame g;
    g.info.bios_applies = 1;
    g.info.disc_prepare = [](const char *, char *, size_t, char *, size_t) { return 0; };
    auto m = g.model(nullptr);
    // No file chosen: setup cannot finish; a ROM job asks for one.
    EXPECT_EQ(m->setup_modal_open, 1);
    EXPECT_EQ(launcher_model_can_finish_setup(m.get()), 0);
    EXPECT_EQ(launcher_model_setup_media_confirm_only(m.get()), 1);
    g.texts.requires_prepare = 1;
    EXPECT_EQ(launcher_model_setup_media_confirm_only(m.get()), 0);
    g.texts.requires_prepare = 0;

    // A BIOS that must be built in: the blockers in order.
    snprintf(m->settings.Bios, sizeof m->settings.Bios, "%s/retail.rom", g.dir.c_str());
    m->bios_needs_build = 1;
    EXPECT_EQ(launcher_model_setup_needs_bios_regen(m.get()), 1);
    EXPECT_STREQ(launcher_model_setup_bios_regen_blocker(m.get()), "Select a disc image first");
    launcher_model_set_rom(m.get(), g.rom.c_str());
    m->bios_needs_build = 1;
    EXPECT_EQ(launcher_model_setup_bios_regen_blocker(m.get()), nullptr);
    EXPECT_EQ(launcher_model_can_start_bios_regen(m.get()), 1);
    m->job_running = 1;
    EXPECT_STREQ(launcher_model_setup_bios_regen_blocker(m.get()), "Wait for the current job to finish");
    m->job_running = 0;
    m->disc_prepare = nullptr;
    EXPECT_STREQ(launcher_model_setup_bios_regen_blocker(m.get()), "Generate is unavailable (project/SDK not found)");
    m->bios_prepare = fake_bios_job;
    EXPECT_EQ(launcher_model_setup_bios_regen_blocker(m.get()), nullptr);
    EXPECT_STREQ(launcher_model_bios_prepare_button(m.get()), "Prepare BIOS");

    // Finishing: the BIOS must be usable; then the hook hears the choice and
    // the dialog closes with its texts emptied.
    m->bios_ok = 0;
    EXPECT_EQ(launcher_model_can_finish_setup(m.get()), 0);
    m->bios_ok = 1;
    copy_str(m->job_status_text, sizeof m->job_status_text, "Disc ready.");
    g_hook_calls.clear();
    launcher_model_finish_setup(m.get());
    EXPECT_EQ(m->setup_modal_open, 0);
    EXPECT_STREQ(m->job_status_text, "");
    EXPECT_EQ(g_hook_calls, std::string(m->rom_path) + "|" + m->settings.Bios + "\n");

    // Toolchain: the step applies only with the descriptor's step.
    EXPECT_EQ(launcher_model_can_advance_toolchain(m.get()), 1);
    m->toolchain_step = 1;
    m->toolchain_ok = 0;
    m->toolchain_auto_download = 0;
    EXPECT_EQ(launcher_model_can_advance_toolchain(m.get()), 0);
    launcher_model_start_ensure_toolchain(m.get());
    EXPECT_STREQ(m->setup_error_text, "Toolchain install is not available in this build.");
    m->toolchain_ok = 1;
    m->toolchain_update_offered = 1;
    EXPECT_EQ(launcher_model_can_advance_toolchain(m.get()), 0);
    launcher_model_skip_toolchain_update(m.get());
    EXPECT_EQ(launcher_model_can_advance_toolchain(m.get()), 1);
    EXPECT_STREQ(m->job_status_text, "Keeping current toolchain — continue with BIOS and disc.");
}

// ---- Dear ImGui in process ----------------------------------------------------------

bool has(const std::string &text, const char *part) { return text.find(part) != std::string::npos; }

TEST(LauncherSetupWizard, StepsForCartridgeAndDiskDescriptors)
{
    LauncherTheme th = launcher_theme_nes();
    struct Case {
        const char *name;
        bool disk;   // disk-system descriptor: BIOS step, noun "Disk"
        bool with_rom;
        std::vector<const char *> shown, hidden;
    } cases[] = {
        {"cartridge without a ROM",
         false,
         false,
         {"Setup required", "1. ROM image", "Select your game ROM file.", "Needed", "(none selected)", "Browse ROM",
          "Continue to launcher", "Quit"},
         {"BIOS", "Convert raw dump", "Build tools", "Back"}},
        {"cartridge with its ROM", false, true, {"1. ROM image", "OK", "game.bin"}, {"Needed", "BIOS"}},
        {"disk image", true, true, {"1. BIOS", "Browse BIOS", "2. Disk image", "(none selected)"}, {"1. Disk image"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetupGame g;
        if (c.disk) {
            g.info.console_name = "FAMICOM DISK SYSTEM";
            g.info.media_noun = "Disk";
            g.info.bios_applies = 1;
        }
        auto m = g.model(c.with_rom ? g.rom.c_str() : nullptr);
        m->setup_modal_open = 1;
        std::string text = drawn_text([&] { draw_setup_wizard_modal(m.get(), th); });
        for (const char *s : c.shown) EXPECT_TRUE(has(text, s)) << s << "\n" << text;
        for (const char *s : c.hidden) EXPECT_FALSE(has(text, s)) << s << "\n" << text;
    }
    // Without first-run setup nothing is drawn.
    SetupGame g;
    g.info.first_run_setup = 0;
    auto m = g.model(nullptr);
    m->setup_modal_open = 1;
    EXPECT_FALSE(has(drawn_text([&] { draw_setup_wizard_modal(m.get(), th); }), "Setup required"));
}

TEST(LauncherSetupWizard, ProgressStatusKeepsTwoLinesAndEndsOnACharacter)
{
    SetupGame g;
    g.info.rebuild = fake_file_job;
    auto m = g.model(g.rom.c_str());
    m->job_running = 1;   // the modal alone, no worker
    std::string status;
    for (int i = 0; i < 40; i++) status += "Compiling é ";
    copy_str(m->job_status_text, sizeof m->job_status_text, status.c_str());
    LauncherTheme th = launcher_theme_nes();
    std::string fitted;
    std::string text = drawn_text([&] {
        draw_setup_progress_modal(m.get(), th);
        char out[600];
        launcher_ui_setup_status_fit(m->job_status_text, 200, 2, out, sizeof out);
        fitted = out;
    });
    EXPECT_TRUE(has(text, "Setup")) << text;
    EXPECT_TRUE(has(text, "Please wait — Velmorra is working.")) << text;
    ASSERT_GT(fitted.size(), 3u);
    EXPECT_LT(fitted.size(), status.size());
    EXPECT_EQ(fitted.substr(fitted.size() - 3), "…");
    // The cut never splits "é" (0xC3 0xA9).
    EXPECT_NE((unsigned char)fitted[fitted.size() - 4], 0xC3);
}

// ---- Console panels ------------------------------------------------------------------

TEST(LauncherConsolePanels, AvailabilityFollowsTheDescriptor)
{
    struct Case {
        const char *name, *console, *panel;
        void (*tweak)(LauncherGameInfo &);
        bool available;
    } cases[] = {
        {"NES: no identity", "NINTENDO ENTERTAINMENT SYSTEM", "identity", [](LauncherGameInfo &) {}, false},
        {"identity offered", "NINTENDO DS", "identity", [](LauncherGameInfo &i) { i.offers_identity = 1; }, true},
        {"NES: no save panel", "NINTENDO ENTERTAINMENT SYSTEM", "save", [](LauncherGameInfo &) {}, false},
        {"PlayStation memory cards", "PLAYSTATION", "save", [](LauncherGameInfo &) {}, true},
        {"NES: no Transfer Pak", "NINTENDO ENTERTAINMENT SYSTEM", "tpak", [](LauncherGameInfo &) {}, false},
        {"PlayStation multitap", "PLAYSTATION", "input", [](LauncherGameInfo &i) { i.players = 4; }, true},
        {"NES: no input panel", "NINTENDO ENTERTAINMENT SYSTEM", "input", [](LauncherGameInfo &) {}, false},
        {"solar sensor", "GAME BOY ADVANCE", "solar", [](LauncherGameInfo &i) { i.offers_solar = 1; }, true},
        {"NES: no solar", "NINTENDO ENTERTAINMENT SYSTEM", "solar", [](LauncherGameInfo &) {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetupGame g;
        g.info.console_name = c.console;
        g.info.first_run_setup = 0;
        c.tweak(g.info);
        auto m = g.model(nullptr);
        const LauncherPanel *p = launcher_panel_find(c.panel);
        ASSERT_NE(p, nullptr);
        EXPECT_NE(p->draw, nullptr);   // linked in
        EXPECT_EQ(launcher_panel_available(p, m.get()), c.available);
    }
}

// The Transfer Pak panel shows when some port has a pak: switched on, or
// left at its default with a cartridge image chosen.
TEST(LauncherConsolePanels, TransferPakPanelFollowsThePorts)
{
    const struct {
        int enabled;
        const char *rom;
        bool available;
    } cases[] = {{0, "", false}, {1, "", true}, {0, "pokemon.gb", true}, {-1, "pokemon.gb", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.enabled) + " " + c.rom);
        SetupGame g;
        g.info.console_name = "NINTENDO 64";
        g.info.first_run_setup = 0;
        g.info.offers_transfer_pak = 1;
        auto m = g.model(nullptr);
        ASSERT_GT(launcher_model_pak_ports(m.get()), 0);
        m->settings.PakEnabled[0] = c.enabled;
        snprintf(m->settings.PakRomPath[0], sizeof m->settings.PakRomPath[0], "%s", c.rom);
        EXPECT_EQ(launcher_panel_available(launcher_panel_find("tpak"), m.get()), c.available);
    }
}

TEST(LauncherConsolePanels, MemoryCardsTransferPakAndSaveRow)
{
    LauncherTheme th = launcher_theme_by_name("ps");
    SetupGame g;
    g.info.console_name = "PLAYSTATION";
    g.info.first_run_setup = 0;
    auto m = g.model(nullptr);
    ASSERT_NE(m->profile, nullptr);
    ASSERT_EQ(m->profile->save_kind, 2);

    // Two uninspected cards: their usage is not known and no mask is made up.
    m->settings.MemcardEnabled[0] = 1;
    EXPECT_EQ(launcher_model_memcard_usage_known(m.get(), 1), 0);
    EXPECT_EQ(launcher_model_memcard_blocks_used(m.get(), 1), 0);
    std::string text = drawn_text([&] { panel_save_draw(m.get(), &th); });
    EXPECT_TRUE(has(text, "Memory Card 1")) << text;
    EXPECT_TRUE(has(text, "Memory Card 2")) << text;
    EXPECT_TRUE(has(text, "unknown")) << text;
    EXPECT_FALSE(has(text, "/ 15")) << text;

    // A new card is formatted and known to be empty; a probe that cannot
    // read a card leaves it unknown.
    std::string card = g.dir + "/new.mcd";
    ASSERT_EQ(launcher_model_new_memcard(m.get(), 0, card.c_str()), 1);
    EXPECT_EQ(scratch_read(card).size(), (size_t)OSTRELUI_MEMCARD_BYTES);
    EXPECT_EQ(launcher_model_memcard_usage_known(m.get(), 0), 1);
    EXPECT_EQ(launcher_model_new_memcard(m.get(), 1, (g.dir + "/no/such/dir.mcd").c_str()), 0);
    EXPECT_STREQ(m->settings.MemcardPath[1], "");
    text = drawn_text([&] { panel_save_draw(m.get(), &th); });
    EXPECT_TRUE(has(text, "new.mcd")) << text;
    EXPECT_TRUE(has(text, "0 / 15")) << text;
    EXPECT_TRUE(has(text, "unknown")) << text;   // card 2

    // The NES profile has no memory cards to create.
    SetupGame nes;
    auto n = nes.model(nullptr);
    EXPECT_EQ(launcher_model_new_memcard(n.get(), 0, (nes.dir + "/x.mcd").c_str()), 0);

    // Transfer Pak: an empty port shows its empty state and no save lines.
    SetupGame n64;
    n64.info.console_name = "NINTENDO 64";
    n64.info.offers_transfer_pak = 1;
    n64.info.pak_count = 2;
    auto p = n64.model(nullptr);
    p->settings.PakEnabled[0] = 1;
    text = drawn_text([&] { draw_pak_card(p.get(), th, 0, 400); });
    for (const char *s : {"Empty", "No cartridge", "Insert cartridge..."})
        EXPECT_TRUE(has(text, s)) << s << "\n" << text;
    EXPECT_FALSE(has(text, "Battery save")) << text;

    // The save row: a name too long for the row is cut to "…".
    SetupGame snes;
    std::string save = snes.dir + "/" + std::string(200, 'x') + ".srm";
    scratch_write(save, "S");
    snes.info.console_name = "SUPER NINTENDO";
    snes.info.save_ram_path = save.c_str();
    auto s = snes.model(nullptr);
    ASSERT_EQ(s->has_save_ram_path, 1);
    text = drawn_text([&] {
        ImGui::BeginChild("narrow", ImVec2(200, 100));
        draw_save_row(s.get(), th);
        ImGui::EndChild();
    });
    EXPECT_TRUE(has(text, "…")) << text;
    EXPECT_FALSE(has(text, "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxx")) << text;
    EXPECT_TRUE(has(text, "Clear")) << text;
}

TEST(LauncherConsolePanels, IdentityInputAndSolarTexts)
{
    LauncherTheme th = launcher_theme_nes();
    struct Case {
        const char *name, *console;
        void (*tweak)(LauncherGameInfo &, LauncherSettings &);
        void (*draw)(LauncherModel *, const LauncherTheme *);
        std::vector<const char *> shown, hidden;
    } cases[] = {
        {"identity with the console's name",
         "NINTENDO DS",
         [](LauncherGameInfo &i, LauncherSettings &) {
             i.offers_identity = 1;
             i.identity_default_name = "Nickname from the console";
         },
         panel_identity_draw,
         {"Player name", "Nickname from the console"},
         {}},
        {"multitap for four players",
         "PLAYSTATION",
         [](LauncherGameInfo &i, LauncherSettings &) { i.players = 4; },
         panel_input_draw,
         {"Multitap"},
         {"Virtual Stylus"}},
        {"solar sensor, live without a postal code",
         "GAME BOY ADVANCE",
         [](LauncherGameInfo &i, LauncherSettings &) { i.offers_solar = 1; },
         panel_solar_draw,
         {"Light source", "Live ✓", "(not set — sensor stays dark)", "us", "900 W/m²"},
         {"Fixed ✓", "/ 8"}},
        {"solar sensor, fixed level",
         "GAME BOY ADVANCE",
         [](LauncherGameInfo &i, LauncherSettings &s) {
             i.offers_solar = 1;
             s.SolarSource = 1;
             s.SolarLevel = 5;
         },
         panel_solar_draw,
         {"Fixed ✓", "5 / 8"},
         {"Postal code"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetupGame g;
        g.info.console_name = c.console;
        g.info.first_run_setup = 0;
        LauncherSettings settings{};
        c.tweak(g.info, settings);
        auto m = std::make_unique<LauncherModel>();
        launcher_model_init(m.get(), &settings, &g.info, nullptr);
        std::string text = drawn_text([&] { c.draw(m.get(), &th); });
        for (const char *s : c.shown) EXPECT_TRUE(has(text, s)) << s << "\n" << text;
        for (const char *s : c.hidden) EXPECT_FALSE(has(text, s)) << s << "\n" << text;
    }
}

// ---- In the window -------------------------------------------------------------------

class LauncherSetupWindow : public LauncherHost {};

// The game's NES descriptor with first-run setup and no ROM: the wizard
// shows only the game-file step; its Continue button does nothing while no
// ROM is chosen, and Quit ends the launcher (result 1) without playing.
TEST_F(LauncherSetupWindow, NesSetupShowsOnlyTheGameFileStep)
{
    setup = [](LauncherSettings &, LauncherGameInfo &info) {
        info.title = "Velmorra";
        info.media_noun = "ROM";
        info.first_run_setup = 1;
        info.host_keeps_media_paths = 1;
    };
    // In the 1100 x 880 window the modal's button row is at y 579:
    // "Continue to launcher" at x 363, "Quit" at x 540. A Quit that lands
    // ends the run before the last shot.
    EntryRun r = entry({"QVR_SCRIPT=wait:3;shot:setup.png;click:363,579;wait:3;shot:after.png;click:540,579;wait:3;"
                        "shot:late.png",
                        "QVR_FORCE_USABLE_BOUNDS=1300x1000"});
    EXPECT_EQ(r.result, 1) << r.err;
    EXPECT_NE(r.err.find("[dbg] shot -> setup.png"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("[dbg] shot -> after.png"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("[dbg] shot -> late.png"), std::string::npos) << r.err;
    for (const char *shot : {"setup", "after"}) {
        std::string keep = "cp '" + dir + "/" + shot + ".png' " + testing::TempDir() + "launcher_" + shot + "_nes.png";
        EXPECT_EQ(system(keep.c_str()), 0);
    }
}

}   // namespace

namespace {

// A slow disc preparation, so the progress dialog can be seen, that hands
// the same file back; the chained build names the program to restart.
int slow_prepare(const char *input, char *output, size_t output_size, char *, size_t, LauncherProgressFn progress,
                 void *job)
{
    progress(job, "Converting tracks", 0.25f);
    usleep(3000 * 1000);
    snprintf(output, output_size, "%s", input);
    return 1;
}

int quick_build(const char *, char *output, size_t output_size, char *, size_t, LauncherProgressFn, void *)
{
    snprintf(output, output_size, "%s", "/opt/velmorra/velmorra-built");
    return 1;
}

// A descriptor whose preparation works on the chosen game file and chains
// a build that relaunches: the prepare button starts the worker, the
// progress dialog replaces the setup dialog, and the entry returns 3 with
// the built program as the one to restart.
TEST_F(LauncherSetupWindow, PreparedAndRebuiltGameRelaunches)
{
    scratch_write(dir + "/game.nes", std::string(16 + 16384 + 8192, '\0'));
    setup = [](LauncherSettings &, LauncherGameInfo &info) {
        static LauncherSetupTexts texts{};
        texts.prepare_uses_rom = 1;
        texts.chain_build = 1;
        texts.relaunch_after_build = 1;
        texts.requires_prepare = 1;
        info.title = "Velmorra";
        info.media_noun = "ROM";
        info.first_run_setup = 1;
        info.setup_open_at_start = 1;
        info.host_keeps_media_paths = 1;
        info.disc_prepare_progress = slow_prepare;
        info.rebuild = quick_build;
        info.setup_texts = &texts;
    };
    after = [](const LauncherSettings &) {
        char exe[512] = "";
        ostrel_launcher_relaunch_exe(exe, sizeof exe);
        FILE *f = fopen("relaunch.txt", "w");
        fprintf(f, "%s", exe);
        fclose(f);
    };
    // "Generate & rebuild…" lies at (373, 563) in the 1100 x 880 window.
    EntryRun r = entry({"QVR_SCRIPT=wait:3;shot:prepare.png;click:373,563;wait:3;shot:progress.png;wait:400",
                        "QVR_FORCE_USABLE_BOUNDS=1300x1000"});
    EXPECT_EQ(r.result, 3) << r.err;
    EXPECT_EQ(scratch_read(dir + "/relaunch.txt"), "/opt/velmorra/velmorra-built");
    for (const char *shot : {"prepare", "progress"}) {
        std::string keep = "cp '" + dir + "/" + shot + ".png' " + testing::TempDir() + "launcher_" + shot + "_nes.png";
        EXPECT_EQ(system(keep.c_str()), 0);
    }
}

}   // namespace
