// Start-up sequence and identity checks: brings the program from parsed
// options to a powered-on machine with its session started, in a fixed
// order (pre-launch, read and recognise the image, load it, identity
// checks, saves, mods, console, region, alignment, HD pack, power-on,
// cheats, HOST section, session). Every failure prints one message and
// yields exit code 2; once the machine is powered on the final saves are
// still written on the way out (host_main sees to it).
#include "host/startup.h"
#include "base/own_files.h"
#include "base/stop_signal.h"
#include "host/cmdline.h"
#include "host/diagnostics.h"
#include "host/host_state.h"
#include "host/output_rule.h"
#include "host/run_files.h"
#include "host/saves.h"
#include "host/session.h"
#include "machine/apu/audio.h"
#include "machine/boards/cart.h"
#include "machine/cheats.h"
#include "mods/hdpack.h"
#include "mods/mod_runtime.h"
#include "machine/ports.h"
#include "machine/ppu/ppu.h"
#include "machine/run.h"
#include "machine/rur.h"
#include "translated/views.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

static const char BOX_TITLE[] = "Cannot start game";

// ------------------------------------------------------------ the run's places

// Where the run's places are, for the rule of where an output may be
// written (host/output_rule.h), as the command line and the data folder
// name them; the window tells its own on top (its settings file, BIOS,
// pad script and cheats file).
static const HostRunOptions *s_run;

static int the_data_settings(char *b, size_t n) { return rur_data_entry(OWN_FILE_SETTINGS, b, n); }
static int the_data_catalogue(char *b, size_t n) { return rur_data_entry(RUR_DATA_MODS, b, n); }
static int the_data_saves(char *b, size_t n) { return rur_data_entry(RUR_DATA_SAVES, b, n); }
static int the_state_folder(char *b, size_t n)
{
    const char *env = getenv("NESOSTREL_STATE_DIR");
    return env && *env ? snprintf(b, n, "%s", env) < (int)n : the_data_saves(b, n);
}
static int the_mod_catalogue(char *b, size_t n)
{
    return s_run->mods_root ? snprintf(b, n, "%s", s_run->mods_root) < (int)n : the_data_catalogue(b, n);
}
static int the_pack_in_use(char *b, size_t n)
{
    const ZazIreHdPackInfo *pack = nes_mod_hd_pack();
    return pack && pack->directory && snprintf(b, n, "%s", pack->directory) < (int)n;
}
static int the_image(char *b, size_t n) { return s_run && s_run->image && snprintf(b, n, "%s", s_run->image) < (int)n; }

// One row for each place, in its order: a place the run has none of says
// so here.
static constexpr struct {
    HostOutputPlace place;
    HostOutputWhere where;
} PLACES[] = {
    {HOST_OUTPUT_SETTINGS_FILE, the_data_settings},
    {HOST_OUTPUT_DEFAULT_SETTINGS, the_data_settings},
    {HOST_OUTPUT_STATE_FOLDER, the_state_folder},
    {HOST_OUTPUT_MOD_CATALOGUE, the_mod_catalogue},
    {HOST_OUTPUT_HD_PACK, the_pack_in_use},
    {HOST_OUTPUT_IMAGE, the_image},
    {HOST_OUTPUT_BIOS, nullptr},
    {HOST_OUTPUT_PAD_SCRIPT, nullptr},
    {HOST_OUTPUT_CHEATS, nullptr},
    {HOST_OUTPUT_DATA_CATALOGUE, the_data_catalogue},
    {HOST_OUTPUT_DATA_SAVES, the_data_saves},
};
static_assert(host_output_places_told(PLACES), "one row for each place, in their order");

static void places_register(const HostRunOptions *o)
{
    s_run = o;
    for (const auto &p : PLACES) host_output_place(p.place, p.where);
    host_output_places_known(1);
}

HostOutputWhere host_startup_place(HostOutputPlace place)
{
    return place >= 0 && place < HOST_OUTPUT_PLACES ? PLACES[place].where : nullptr;
}

uint32_t host_startup_header_digest(const nes_cart_info *c, uint8_t nes2, uint8_t timing)
{
    const uint32_t words[15] = {c->prg_size,  c->chr_size, c->prg_ram,   c->prg_nvram, c->chr_ram,
                                c->chr_nvram, c->mapper,   c->submapper, nes2,         c->four_screen,
                                c->vertical,  c->battery,  c->trainer,   timing,       c->console_type};
    uint32_t h = 0x811C9DC5u;
    for (uint32_t w : words)
        for (int b = 0; b < 4; b++) {
            h ^= (w >> (8 * b)) & 0xFF;
            h *= 0x01000193u;
        }
    return h;
}

static int metadata_mismatch(bool window)
{
    rur_diagnostics_error("Cartridge metadata differs from the compiled program; regenerate native code\n");
    if (window)
        rur_host_window.error_box(BOX_TITLE, "The ROM cartridge metadata differs from this build. "
                                             "Select the matching original ROM in the launcher.");
    return 2;
}

// Whether the header's timing suits the region and a variant of its digest
// is the build's.
static bool header_matches(const nes_cart_info *info, int region, uint32_t cart_hash)
{
    if (info->nes2) {
        bool ok = region == 1 ? (info->timing == 1 || info->timing == 2) : (info->timing == 0 || info->timing == 2);
        if (!ok) return false;
    }
    static const uint8_t ntsc[3][2] = {{0, 0}, {1, 0}, {1, 2}};
    static const uint8_t pal[3][2] = {{0, 0}, {1, 1}, {1, 2}};
    const uint8_t(*variants)[2] = region == 1 ? pal : ntsc;
    for (int k = 0; k < 3; k++) {
        if (info->mapper == BOARD_CAMERICA && variants[k][0] != info->nes2) continue;
        if (host_startup_header_digest(info, variants[k][0], variants[k][1]) == cart_hash) return true;
    }
    return false;
}

int host_startup_identity(const nes_cart_info *info, int region, const HostBuildIdentity *id, uint32_t actual_prg_hash,
                          bool window)
{
    if (!id->program_name) return 0;
    if (!header_matches(info, region, id->cart_hash)) return metadata_mismatch(window);

    if (actual_prg_hash != id->prg_hash) {
        if (!rur_prg_mismatch_allowed()) {
            rur_diagnostics_error(
                "PRG ROM does not match the ROM '%s' was ostreliled from (hash %08X, expected %08X)\n",
                id->program_name, actual_prg_hash, id->prg_hash);
            if (window)
                rur_host_window.error_box(BOX_TITLE, "The selected ROM's program data differs from this build. "
                                                     "Select the matching original ROM in the launcher.");
            return 2;
        }
        // Translated code holds the bytes it was built from; running it
        // against a different PRG would mix two programs.
        rur_run_native = 0;
        fprintf(stderr,
                "PRG ROM differs from the ROM '%s' was ostreliled from (hash %08X, expected %08X); "
                "translated code is off, every instruction runs on the interpreter\n",
                id->program_name, actual_prg_hash, id->prg_hash);
    }
    return 0;
}

static bool raw_qd_name(const char *path);

// The image whole: a regular file of at most 64 MiB. False with errno set
// (a folder, FIFO or device is no image: EINVAL).
static bool read_whole(const char *path, uint8_t **data, size_t *size)
{
    char *buf = nullptr;
    if (!user_file_read(path, USER_FILE_ROM, &buf, size, nullptr, 0)) {
        *data = nullptr;
        return false;
    }
    *data = (uint8_t *)buf;
    return true;
}

int host_startup_image_problem(const char *path, char *why, size_t size)
{
    const char *name = path && *path ? path : "(none)";
    struct stat st;
    FILE *f = nullptr;
    if (!path || !*path || stat(path, &st) != 0) {
        int e = path && *path ? errno : ENOENT;
        if (e == ENOENT) snprintf(why, size, "The ROM %s does not exist.", name);
        else snprintf(why, size, "The ROM %s cannot be read: %s.", name, strerror(e));
        return 1;
    }
    if (S_ISDIR(st.st_mode)) {
        snprintf(why, size, "%s is a folder, not a ROM file.", name);
        return 1;
    }
    if (!S_ISREG(st.st_mode)) {
        snprintf(why, size, "%s is not a ROM file (it is a pipe, socket or device).", name);
        return 1;
    }
    if ((uint64_t)st.st_size > user_file_cap(USER_FILE_ROM)) {
        snprintf(why, size, "%s is too large to be an NES ROM or disk image.", name);
        return 1;
    }
    f = user_file_open(path, USER_FILE_ROM, nullptr, 0);
    if (!f) {
        snprintf(why, size, "The ROM %s cannot be read: %s.", name, user_file_reason(errno));
        return 1;
    }
    fclose(f);
    uint8_t *data = nullptr;
    size_t n = 0;
    if (!read_whole(path, &data, &n)) {
        snprintf(why, size, "The ROM %s cannot be read.", name);
        return 1;
    }
    nes_cart_info info;
    nes_fds_image_info disk;
    bool cart = nes_cart_image(data, n, &info);
    bool known = cart || nes_fds_image(data, n, raw_qd_name(path) ? 3 : 0, &disk);
    // A cartridge of another game: its program bytes are not the ones this
    // build was translated from (the check after loading says the same), or
    // its header is not this game's (the region its header asks for).
    bool other = false, header = false;
    size_t at = 16 + (info.trainer ? 512 : 0);
    bool identity = cart && rur_native_program_name && !rur_native_fds_bios_crc32;
    if (identity && !rur_prg_mismatch_allowed() && at + info.prg_size <= n) {
        uint32_t h = 0x811C9DC5u;
        for (size_t i = 0; i < info.prg_size; i++) h = (h ^ data[at + i]) * 16777619u;
        other = h != rur_native_prg_hash;
    }
    if (identity && !other) header = !header_matches(&info, info.nes2 && info.timing == 1, rur_native_cart_hash);
    free(data);
    if (!known) snprintf(why, size, "%s is not an NES ROM or Famicom Disk System image.", name);
    else if (other) snprintf(why, size, "%s is not the original ROM of this game: its program data differs.", name);
    else if (header) snprintf(why, size, "%s is not the original ROM of this game: its header differs.", name);
    return !known || other || header;
}

static bool raw_qd_name(const char *path)
{
    const char *base = strrchr(path, '/');
    base = base ? base + 1 : path;
    const char *dot = strrchr(base, '.');
    return dot && (!strcmp(dot, ".qd") || !strcmp(dot, ".QD"));
}

// Asks the output rule of a save or the disk's export (what names it, kind
// its kind of output), once its checks of its own passed: 1 after the
// refusal, else 0.
static int save_refused(const char *what, const char *path, HostOutputKind kind = HOST_OUTPUT_SAVE)
{
    char error[600];
    if (!path || !host_output_option_refused(what, path, kind, error, sizeof error)) return 0;
    fprintf(stderr, "%s\n", error);
    return 1;
}

// A save, the disk's export or its import whose path does not resolve (a
// folder that does not exist): save_paths_distinct never takes it as
// distinct from the image, so it is refused for what is wrong, in the
// words its writing or reading would say (failure: the path, the reason).
// 1 after the line, else 0.
static int unresolved(const char *failure, const char *path)
{
    if (save_path_resolves(path)) return 0;
    fprintf(stderr, failure, path, host_runfile_reason(errno));
    return 1;
}

static int bios_failure(const HostRunOptions *o, const rur_fds_bios_result *r, bool window)
{
    const char *hint = o->fds_bios ? "give --fds-bios the RAM Adapter BIOS"
                       : !window   ? "give --fds-bios FILE, or build with game.toml [fds] bios (the window reads "
                                     "[FDS] Bios in its config.ini; headless runs do not)"
                                   : "choose it with Select BIOS... in the launcher, or set [FDS] Bios = <file> "
                                     "in config.ini beside the program";
    char msg[1600];
    if (r->status == 2)
        snprintf(msg, sizeof msg,
                 "%s (%s) is not the FDS BIOS: %zu bytes, CRC32 %08X; expected %u bytes, "
                 "CRC32 %08X.\nTo use the right file, %s.",
                 r->path, r->source ? r->source : "", (size_t)r->size, r->crc32, r->expected_size, r->expected_crc32,
                 hint);
    else if (r->source && r->path[0]) {
        // The file was named but could not be opened: asked again for why.
        FILE *f = user_file_open(r->path, USER_FILE_BIOS, nullptr, 0);
        int why = f ? EIO : errno;
        if (f) fclose(f);
        snprintf(msg, sizeof msg, "Cannot read the FDS BIOS %s (--fds-bios): %s.", r->path, user_file_reason(why));
    } else
        snprintf(msg, sizeof msg, "%s needs the Famicom Disk System BIOS, and none is selected.\nTo provide it, %s.",
                 o->image, hint);
    fprintf(stderr, "%s\n", msg);
    if (window) rur_host_window.error_box("FDS BIOS required", msg);
    return 2;
}

// The disk-system steps: BIOS, load, disk save, loader words, report line.
// 0, the exit code of a refusal, or -1 when a stop signal ended the wait
// for the import.
static int start_disk(HostRunOptions *o, HostStartup *s, bool window, const char *settings_bios, int16_t hle_user)
{
    rur_fds_bios_request req = {o->fds_bios, window ? settings_bios : nullptr,
                                window ? nullptr : rur_native_fds_bios_path, rur_native_fds_bios_crc32, 0};
    static rur_fds_bios_result bios;
    memset(&bios, 0, sizeof bios);
    if (rur_fds_bios_locate(&req, 1, &bios) != 0) return bios_failure(o, &bios, window);

    rur_fds_options opts = o->fds_options;
    opts.raw_qd = raw_qd_name(o->image);
    int loaded = rur_load_fds(bios.data, 8192, s->image, s->image_size, &opts);
    free(bios.data);
    bios.data = nullptr;
    if (!loaded) {
        fprintf(stderr, "cannot load disk image %s\n", o->image);
        return 2;
    }

    const char *save = o->save_file;
    const char *save_name = save ? "--save-file" : "the disk save";
    if (!save && window && !o->no_save) {
        if (default_save_path(o->image, "fdssave", s->fds_save_buf)) {
            save = s->fds_save_buf;
        } else {
            // The run goes on, but what the game writes to the disk is lost at exit.
            fprintf(stderr, "cannot create disk save path; disk progress is kept in memory only and lost at exit\n");
            rur_host_window.toast("DISK SAVE OFF", "CANNOT CREATE THE SAVE FOLDER\nPROGRESS IS LOST AT EXIT");
        }
    }
    if (o->no_save) save = nullptr;
    s->fds_save = save;
    host_runfiles_own_add_kind("the disk save", save, HOST_OUTPUT_SAVE);
    if (save && !host_runfile_probe_replace(save)) {
        fprintf(stderr, "cannot write save %s: %s\n", save, host_runfile_reason(errno));
        return 2;
    }
    // The save resolved in its probe; the export and the import are asked
    // here.
    if (unresolved("cannot write %s: %s\n", o->fds_export_ips) ||
        unresolved("--fds-import-ips: cannot read %s: %s\n", o->fds_import_ips))
        return 2;
    const char *others[3] = {save, o->fds_export_ips, o->fds_import_ips};
    for (const char *p : others)
        if (p && !save_paths_distinct(p, o->image))
            return host_output_clash(HOST_OUTPUT_SAVE_IS_DISK, nullptr, p, nullptr, nullptr);
    if (save && o->fds_export_ips && !save_paths_distinct(save, o->fds_export_ips))
        return host_output_clash(HOST_OUTPUT_SAVE_IS_EXPORT, save_name, save, "--fds-export-ips", o->fds_export_ips);
    if (save_refused(save_name, save) || save_refused("--fds-export-ips", o->fds_export_ips, HOST_OUTPUT_EXPORT))
        return 2;
    // An import whose wait a stop signal ended: -1, the run stops.
    if (!fds_save_open(save, o->fds_import_ips, o->fds_export_ips, s->image, s->image_size, &opts))
        return stop_signal_taken() ? -1 : 2;

    int8_t build[2] = {-1, -1}, env[2] = {-1, -1}, cli[2] = {-1, -1};
    const char *bad = nullptr;
    if (rur_native_fds_hle && !nes_fds_hle_parse(rur_native_fds_hle, build, &bad)) {
        fprintf(stderr, "game.toml [fds] hle: unknown word at '%s'\n", bad ? bad : "");
        return 2;
    }
    const char *env_text = getenv("NESOSTREL_FDS_HLE");
    if (env_text && !nes_fds_hle_parse(env_text, env, &bad)) {
        fprintf(stderr, "NESOSTREL_FDS_HLE: unknown word at '%s' (auto-swap, fast-load, all, off)\n", bad ? bad : "");
        return 2;
    }
    if (o->fds_hle && !nes_fds_hle_parse(o->fds_hle, cli, &bad)) {
        fprintf(stderr, "--fds-hle: unknown word at '%s' (auto-swap, fast-load, all, off)\n", bad ? bad : "");
        return 2;
    }
    host_hle_setup(build, env, cli, hle_user, bios.path, bios.crc32);

    int sides = rur_fds_side_count();
    printf("fds: %s, %u side%s, BIOS %s (CRC32 %08X), drive %s\n", o->image, (unsigned)sides, sides == 1 ? "" : "s",
           bios.path, bios.crc32, rur_fds_side() < 0 ? "empty" : "loaded");

    memset(&s->info, 0, sizeof s->info);
    s->info.prg_size = 0x2000;
    s->info.prg_ram = 0x8000;
    s->info.chr_ram = 0x2000;
    s->info.mapper = BOARD_FDS;
    s->info.vertical = 1;
    s->is_fds = true;
    return 0;
}

// The start check of a window run's outputs (--present-out, the disk's
// export, the exit dump): its frames run from the power-on's 0 to
// --exit-after, the number of the last picture it numbers (a run that
// stops at 0 still shows frame 1), with no end without it. Numbered
// pictures without their period would write nothing: the window writes
// only numbered pictures. 2 after the refusal, else 0.
static int window_outputs_refused(const HostRunOptions *o)
{
    for (const HostCmdOutput &out : host_cmdline_outputs(o))
        if (out.every && out.period < 1) {
            fprintf(stderr, "%s %s needs %s in a window run; nothing would be written without it\n", out.option,
                    out.path, out.every);
            return 2;
        }
    int64_t end = o->exit_after < 0 ? INT64_MAX : (o->exit_after > 1 ? o->exit_after : 1) + 1;
    return host_runfiles_start_refused(o, 0, end);
}

static int startup_run(HostRunOptions *o, HostStartup *s)
{
    bool window = !o->headless;
    char error[512];
    places_register(o);
    int16_t hle_user = (int16_t)0xFFFF;
    const char *settings_bios = nullptr;

    // A catalogue folder named on the command line that is not there, or
    // that the run will not open, is said; the run goes on without it.
    struct stat root;
    if (o->mods_root && window && !rur_native_program_name)
        fprintf(stderr,
                "--mods-root %s is not used: this program's window opens no mod catalogue (its headless runs do)\n",
                o->mods_root);
    else if (o->mods_root && stat(o->mods_root, &root) != 0 && errno == ENOENT)
        fprintf(stderr, "the mod catalogue folder %s (--mods-root) does not exist; no mods are used\n", o->mods_root);
    if (!window && o->mods_root && !rur_session_mods_init(o->mods_root, error, sizeof error)) {
        rur_diagnostics_error("%s\n", error);
        return 2;
    }
    if (window) {
        // Known before the window reads and writes its settings file.
        host_runfiles_own_inputs(o);
        int r = rur_host_window.prelaunch(&o->image, o->fds_bios, &hle_user, &settings_bios);
        if (r == 1) return 0;
        if (r == RUR_PRELAUNCH_NO_DISPLAY) return 1;
        if (r != 0) return 2;
    }
    if (!o->image) {
        host_cmdline_usage(stderr, s->argv0 ? s->argv0 : "nesostrel");
        return 2;
    }
    if (host_runfiles_check(o)) return 2;

    rur_diagnostics_note("reading selected ROM");
    if (!read_whole(o->image, &s->image, &s->image_size)) {
        // A file that cannot be read says why, a missing one and a folder
        // included: none of them is a cartridge of the wrong format.
        int why = errno;
        rur_diagnostics_error("cannot read %s: %s\n", o->image, user_file_reason(why));
        if (window) {
            char text[1400];
            snprintf(text, sizeof text, "Cannot read the selected ROM %s: %s.", o->image, user_file_reason(why));
            rur_host_window.error_box(BOX_TITLE, text);
        }
        return 2;
    }
    bool qd = raw_qd_name(o->image);
    bool cart = s->image && nes_cart_image(s->image, s->image_size, &s->info);
    bool disk = !cart && s->image && nes_fds_image(s->image, s->image_size, qd ? 3 : 0, &s->disk);
    if (disk && (o->acccoin || o->spam_page >= 0)) {
        fprintf(stderr, "--acccoin/--spam need a cartridge\n");
        return 2;
    }
    if (disk) {
        int r = start_disk(o, s, window, settings_bios, hle_user);
        // Stopped (-1): the code is the stop's, from host_main's end; nothing written.
        if (r) return r < 0 ? 0 : r;
    } else if (!cart || !rur_load_ines(s->image, s->image_size)) {
        rur_diagnostics_error("cannot load selected ROM (invalid or unsupported cartridge)\n");
        if (window)
            rur_host_window.error_box(BOX_TITLE,
                                      "Cannot read the selected ROM, or its cartridge format is unsupported. "
                                      "Select the original ROM again in the launcher.");
        return 2;
    }
    // An output made from a disk's writes (the disk's export): a run of a
    // cartridge, headless or in the window, would end without it, once the
    // rule has been asked where a disk's run asks it.
    for (const HostCmdOutput &out : host_cmdline_outputs(o)) {
        if (disk || !out.disk_only) continue;
        if (save_refused(out.option, out.path, out.kind)) return 2;
        fprintf(stderr, "%s %s: %s is a cartridge, not a disk image; nothing would be written\n", out.option, out.path,
                o->image);
        return 2;
    }
    // The window's outputs pass the headless run's start check (a headless
    // run passes it once it has read its script and state).
    if (window && window_outputs_refused(o)) return 2;

    s->region = o->region >= 0 ? o->region : rur_cart_region();
    HostBuildIdentity id = {rur_native_program_name, rur_native_cart_hash, rur_native_prg_hash};
    if (host_startup_identity(&s->info, s->region, &id, rur_prg_hash(), window)) return 2;

    // Battery saves.
    s->cart_save = nullptr;
    if (!s->is_fds && !o->no_save) {
        if (o->save_file) {
            s->cart_save = o->save_file;
        } else if (rur_nvram_size(0)) {
            if (!default_save_path(o->image, "sav", s->cart_save_buf)) {
                fprintf(stderr, "cannot create cartridge save path %s: %s\n", s->cart_save_buf, strerror(errno));
                return 2;
            }
            s->cart_save = s->cart_save_buf;
        }
    }
    s->datach_save = o->no_save ? nullptr : (const char *)o->datach_save_file;
    // Saves are written at the end of the run: a folder that cannot take
    // them is found now, before the session is spent.
    const char *saves[2] = {s->cart_save, s->datach_save};
    // (A path that does not resolve fails its probe: its folder is not there.)
    for (const char *p : saves)
        if (p && !host_runfile_probe_replace(p)) {
            fprintf(stderr, "cannot write save %s: %s\n", p, host_runfile_reason(errno));
            return 2;
        }
    if (!save_paths_distinct(s->cart_save, o->image) || !save_paths_distinct(s->datach_save, o->image))
        return host_output_clash(HOST_OUTPUT_SAVE_IS_IMAGE, nullptr, nullptr, nullptr, nullptr);
    if (!save_paths_distinct(s->cart_save, s->datach_save))
        return host_output_clash(HOST_OUTPUT_SAVES_SHARE, "--save-file", s->cart_save, "--datach-save-file",
                                 s->datach_save);
    s->cart_save_name = o->save_file ? "--save-file" : "the battery save";
    if (save_refused(s->cart_save_name, s->cart_save) || save_refused("--datach-save-file", s->datach_save)) return 2;
    // Known before they are read: no removal of stale temporaries takes one.
    host_runfiles_own_add_kind("the battery save", s->cart_save, HOST_OUTPUT_SAVE);
    host_runfiles_own_add_kind("the Datach save", s->datach_save, HOST_OUTPUT_SAVE);
    if (!save_load(s->cart_save, 0) || !save_load(s->datach_save, 1)) return 2;

    if (o->barcode) {
        uint64_t cycles = o->barcode_module_cycles > 0xFFFFFFFFu ? 0 : o->barcode_module_cycles;
        if (o->barcode_frame < 0 || !rur_scan_barcode(o->barcode, (uint32_t)cycles)) {
            fprintf(stderr,
                    "barcode requires Datach, 8/12/13 digits with valid checksum, and a positive module duration\n");
            return 2;
        }
    }
    if (!window && !rur_session_mods_start(o->image, error, sizeof error)) {
        rur_diagnostics_error("%s\n", error);
        return 2;
    }
    rur_set_console(o->console_given ? o->console : rur_native_console);
    if (!rur_set_region((uint32_t)s->region)) {
        fprintf(stderr, "PAL timing is not supported for FDS\n");
        return 2;
    }
    int max_align = s->region == 1 ? 4 : 3;
    if (o->align < 0 || o->align > max_align) {
        fprintf(stderr, "--align: 0..%d for this region\n", max_align);
        return 2;
    }
    if (!rur_hdpack_mod_prepare()) {
        // The loader named the reason on standard error; a window run shows
        // it in the box, as for a pack folder that cannot be opened.
        if (window) {
            char text[1400];
            snprintf(text, sizeof text, "%s\n%s", rur_hdpack_failure(),
                     nes_mod_hd_pack() ? "Turn off the mod that brings the HD pack in the launcher."
                                       : "Name another folder in HdPackDir, or set HdPackEnabled = 0, under "
                                         "[Display] in config.ini.");
            rur_host_window.error_box(BOX_TITLE, text);
        }
        return 2;
    }
    printf("ppu: implementation=%s (build-fixed)\n", rur_ppu_implementation());

    rur_power_on((uint32_t)o->align);
    s->powered_on = true;
    if (o->zapper_port >= 0) rur_zapper_attach((uint32_t)o->zapper_port);
    rur_diagnostics_note("machine powered on mapper=%u native_prg_hash=%08X actual_prg_hash=%08X",
                         (unsigned)s->info.mapper, rur_native_prg_hash, rur_prg_hash());

    const char *cheats = o->cheats;
    static char cheats_buf[1100];
    if (!cheats && window && rur_host_window.cheats_path(cheats_buf, sizeof cheats_buf)) cheats = cheats_buf;
    // A --cheats list that cannot be read whole (a pipe past the cap) stops
    // the run, as the same list in a file does before the start.
    char cheats_error[1200];
    int codes = cheats == o->cheats ? rur_cheats_apply_stream(cheats, cheats_error, sizeof cheats_error)
                                    : rur_cheats_apply_file(cheats);
    if (codes < 0) fprintf(stderr, "--cheats: %s\n", cheats_error);
    // A list whose wait a stop signal ended is left unapplied: the run stops
    // before its first frame, as it does for a signal during the start-up.
    if (codes < 0 && !stop_signal_taken()) {
        if (window) rur_host_window.error_box(BOX_TITLE, cheats_error);
        return 2;
    }
    if (codes) rur_diagnostics_note("cheats: %d code(s) from %s", codes, cheats ? cheats : "");

    rur_run_power_on();
    if (s->is_fds) fds_save_powered_on();
    rur_state_set_host(&HOST_STATE);
    if (o->present_w > 0) rur_video_window_resized(o->present_w, o->present_h);

    rur_diagnostics_note("initializing game presentation");
    if (!rur_session_start()) return 2;
    rur_diagnostics_note("game presentation ready");

    if (o->extra_scanlines >= 0 && !rur_set_extra_scanlines((uint32_t)o->extra_scanlines)) {
        fprintf(stderr, "--extra-scanlines requires an MMC1 or MMC3 cartridge\n");
        return 2;
    }
    return -1;
}

int host_startup_run(HostRunOptions *o, HostStartup *s)
{
    // Refused at its start, before its first frame: the run writes none of
    // its outputs, the exit dump included, and no save (the machine, when
    // it was powered on, has run nothing that a save would keep).
    int code = startup_run(o, s);
    return code > 0 ? host_runfiles_refused(code) : code;
}

int host_startup_final_saves(HostStartup *s)
{
    s->saves_written = true;
    // A run refused at its start keeps the saves on disk as they were.
    if (host_output_run_was_refused()) return 1;
    bool ok = !s->is_fds || fds_save_flush(3);
    if (!save_write(s->cart_save, 0, s->cart_save_name)) return 0;
    return save_write(s->datach_save, 1, "--datach-save-file") && ok;
}

void host_startup_release(HostStartup *s)
{
    // The places name the run's options, which end with it: the rule
    // refuses again until they are told.
    for (int k = 0; k < HOST_OUTPUT_PLACES; k++) host_output_place((HostOutputPlace)k, nullptr);
    host_output_places_known(0);
    free(s->image);
    s->image = nullptr;
    s->image_size = 0;
}
