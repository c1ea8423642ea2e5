/* outputs.cpp - the files of a headless run.
 *
 * Every requested output is begun (or, for files written only at a later
 * frame, at the end or under numbered names, probed) while the run is
 * prepared, so a path that cannot be written stops the run before the first
 * frame.  Each file is written into a temporary beside it that replaces it
 * when complete (base/save_atomic.h): a file is changed only when there is
 * something to write, and never seen empty or half written.  The frame log,
 * hash lines, WAV, screenshots and the miss log are formatted here; the
 * machine writes the dumps, the bus trace, the ring dump, the capture log and
 * the RAM-view list into the files opened here. */
#include "host/outputs.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "host/disk_control.h"
#include "host/cmdline.h"
#include "host/headless.h"
#include "host/overlay_font.h"
#include "base/file_identity.h"
#include "base/png.h"
#include "base/save_atomic.h"
#include "host/output_rule.h"
#include "host/run_files.h"
#include "host/session.h"
#include "machine/apu/audio.h"
#include "machine/capture_log.h"
#include "machine/cpu/cpu.h"
#include "machine/fds/fds.h"
#include "machine/hw.h"
#include "machine/ppu/ppu.h"
#include "machine/ramview.h"
#include "machine/ring.h"
#include "machine/run.h"
#include "machine/rur.h"
#include "machine/state/state_hash.h"
#include "machine/trace.h"
#include "base/user_file.h"
#include "machine/ppu/video.h"
#include "translated/views.h"

/* The HD pack presenter's picture, null without a pack. */
const uint32_t *rur_hdpack_mod_present(int *width, int *height);

#define FRAME_PICTURE_BYTES 0x1E000u
#define FRAMES_PER_SECOND   60.0988

HostFrameLog host_frame_log = {NULL, 0, -1, 0};
static int frame_log_failed; /* a record written by the observer failed */

static uint32_t *present_buffer; /* presentation copy, grows to the largest picture */
static size_t present_capacity;

static void put_le16(uint8_t *p, uint32_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}

static void put_le32(uint8_t *p, uint32_t v)
{
    put_le16(p, v);
    put_le16(p + 2, v >> 16);
}

static void put_le64(uint8_t *p, uint64_t v)
{
    put_le32(p, (uint32_t)v);
    put_le32(p + 4, (uint32_t)(v >> 32));
}

/* "cannot write PATH: REASON", the reason from errno (a write error when
 * the failure left none); 0. */
static int cannot_write(const char *path)
{
    fprintf(stderr, "cannot write %s: %s\n", path, user_file_reason(errno ? errno : EIO));
    return 0;
}

/* 1 when path names (through links) the program's own stream, a FIFO or a
 * device, which an output writes directly instead of replacing it. */
static int special_file(const char *path)
{
    int fd = -1;
    FileIdentityKind kind = file_identity_kind(path, &fd);
    return kind != FILE_IDENTITY_FILE && kind != FILE_IDENTITY_FOLDER;
}

/* Checks that path can be created or replaced without changing it
 * (host/run_files.h): nothing is truncated, a FIFO is not opened; a regular
 * file's folder must take the temporary that replaces it. */
static int probe_writable(const char *path)
{
    if (!host_runfile_probe_output(path, 0)) return 0;
    return special_file(path) || host_runfile_probe_replace(path);
}

/* The door of the output the command line named as named, written at path
 * (its own, or a numbered name beside it): its option, and its kind as its
 * row of the option table says (host/cmdline.h). */
static void output_named(HostOutput *f, const HostOutputPath &named, const char *path)
{
    *f = {named.option(), path, named.kind()};
}

/* Starts writing the output named at path through the output rule's door
 * (a FIFO or a device directly); 1, or 0 after the message. */
static int begin_output(HostOutput *f, const HostOutputPath &named, const char *path)
{
    output_named(f, named, path);
    return host_output_open(f, SAVE_ATOMIC_SPECIAL) != NULL;
}

/* An output written later (a dump at its frame, a list at the end): a FIFO
 * or a device is opened now, so one without a reader stops the run before
 * it starts; a file is only probed and stays as it is until then. */
static int prepare_later(HostOutput *f, const HostOutputPath &path)
{
    if (special_file(path)) return begin_output(f, path, path);
    output_named(f, path, path);
    return probe_writable(path) ? 1 : cannot_write(path);
}

/* The stream of an output about to be written, begun now when it was left
 * for later; null after the message. */
static FILE *output_now(HostOutput *f)
{
    if (!f->file.file && !host_output_open(f, SAVE_ATOMIC_SPECIAL)) return NULL;
    return f->file.file;
}

/* Writes a picture as the output named names it at path, whole, through
 * the door; 1, or 0 after the message. */
static int write_picture(const HostOutputPath &named, const char *path, const uint32_t *pixels, int width, int height)
{
    HostOutput f;
    if (!begin_output(&f, named, path)) return 0;
    if (!rur_write_png_stream(f.file.file, pixels, width, height)) return host_output_fail(&f);
    return host_output_finish(&f);
}

int host_write_frame_log_header(FILE *file)
{
    uint8_t head[12];
    memcpy(head, "CYCFRAME", 8);
    put_le32(head + 8, 2);
    return fwrite(head, 1, sizeof head, file) == sizeof head;
}

int write_frame_log(FILE *file, long frame)
{
    uint64_t ciram_size = 0, cart_size = 0, chr_size = 0;
    const uint8_t *ciram = rur_ppu_ciram(&ciram_size);
    const uint8_t *cart = rur_cart_ram(&cart_size);
    const uint8_t *chr = rur_chr_ram(&chr_size);
    if (!cart) cart_size = 0;
    if (!chr) chr_size = 0;
    if (!ciram) ciram_size = 0;
    uint8_t sound[256];
    uint32_t sound_size = rur_is_fds() ? rur_fds_audio_state(sound) : 0;
    if (sound_size > sizeof sound) sound_size = sizeof sound;

    uint8_t head[36];
    put_le32(head, (uint32_t)frame);
    put_le64(head + 4, rur_cycle_count());
    put_le32(head + 12, 2048);
    put_le32(head + 16, (uint32_t)ciram_size);
    put_le32(head + 20, (uint32_t)cart_size);
    put_le32(head + 24, (uint32_t)chr_size);
    put_le32(head + 28, FRAME_PICTURE_BYTES);
    put_le32(head + 32, sound_size);

    int ok = fwrite(head, 1, sizeof head, file) == sizeof head;
    ok &= fwrite(rur_ppu_palette(), 1, 32, file) == 32;
    ok &= fwrite(rur_ppu_oam(), 1, 256, file) == 256;
    ok &= fwrite(rur_cpu_ram(), 1, 2048, file) == 2048;
    if (ciram_size) ok &= fwrite(ciram, 1, ciram_size, file) == ciram_size;
    if (cart_size) ok &= fwrite(cart, 1, cart_size, file) == cart_size;
    if (chr_size) ok &= fwrite(chr, 1, chr_size, file) == chr_size;
    const uint16_t *index = rur_frame_index();
    uint8_t row[512];
    for (int y = 0; y < 240; y++) {
        for (int x = 0; x < 256; x++) put_le16(row + 2 * x, index[y * 256 + x]);
        ok &= fwrite(row, 1, sizeof row, file) == sizeof row;
    }
    if (sound_size) ok &= fwrite(sound, 1, sound_size, file) == sound_size;
    return ok;
}

static int frame_in_log(const HostFrameLog *log, long frame)
{
    return log->first <= frame && (log->last < 0 || frame <= log->last);
}

void observe_frame_log(void)
{
    if (!host_frame_log.file || !frame_in_log(&host_frame_log, (long)host_frame)) return;
    if (!write_frame_log(host_frame_log.file, (long)host_frame)) frame_log_failed = 1;
}

int write_hash_line(FILE *file, long frame)
{
    rur_cpu_state_info cpu_info;
    rur_cpu_state(&cpu_info);
    int n = fprintf(file,
                    "%ld trace=%016llX mem=%016llX PC=%04X A=%02X X=%02X Y=%02X S=%02X P=%02X int=%u%u "
                    "cycles=%llu hw=%016llX\n",
                    frame, (unsigned long long)rur_trace_hash, (unsigned long long)rur_mem_state_hash(), cpu_info.pc,
                    cpu_info.a, cpu_info.x, cpu_info.y, cpu_info.s, cpu_info.p, cpu_info.nmi_take ? 1u : 0u,
                    cpu_info.irq_take ? 1u : 0u, (unsigned long long)rur_cycle_count(),
                    (unsigned long long)rur_hw_state_hash());
    return n > 0;
}

int wav_header(FILE *file, int rate, uint32_t samples)
{
    uint8_t h[44];
    memcpy(h, "RIFF", 4);
    put_le32(h + 4, 36 + 2 * samples);
    memcpy(h + 8, "WAVEfmt ", 8);
    put_le32(h + 16, 16);
    put_le16(h + 20, 1); /* PCM */
    put_le16(h + 22, 1); /* mono */
    put_le32(h + 24, (uint32_t)rate);
    put_le32(h + 28, 2 * (uint32_t)rate);
    put_le16(h + 32, 2);
    put_le16(h + 34, 16);
    memcpy(h + 36, "data", 4);
    put_le32(h + 40, 2 * samples);
    int ok = fseek(file, 0, SEEK_SET) == 0;
    ok &= fwrite(h, 1, sizeof h, file) == sizeof h;
    ok &= fseek(file, 0, SEEK_END) == 0;
    return ok;
}

int numbered_path(char *out, const char *path, long n)
{
    const char *base = path;
    const char *slash = strrchr(path, '/');
    const char *backslash = strrchr(path, '\\');
    if (slash && slash + 1 > base) base = slash + 1;
    if (backslash && backslash + 1 > base) base = backslash + 1;
    const char *dot = strrchr(base, '.');
    int length = dot ? snprintf(out, HOST_NUMBERED_PATH_MAX, "%.*s_%05ld%s", (int)(dot - path), path, n, dot)
                     : snprintf(out, HOST_NUMBERED_PATH_MAX, "%s_%05ld.png", path, n);
    if (length >= 0 && length < HOST_NUMBERED_PATH_MAX) return 1;
    out[0] = 0;
    errno = ENAMETOOLONG;
    return 0;
}

const uint32_t *host_presented_over(int *width, int *height, const char **source)
{
    int w = 0, h = 0;
    const uint32_t *picture = NULL;
    const char *from = NULL;
    const rur_host_extras_table *extras = rur_session_extras();
    if (extras && extras->present && (picture = extras->present(extras->user, &w, &h))) from = "the game's picture";
    int hd_width = 0, hd_height = 0;
    const uint32_t *hd = rur_hdpack_mod_present(&hd_width, &hd_height);
    if (hd) {
        picture = hd;
        w = hd_width;
        h = hd_height;
        from = "the HD pack's picture";
    }
    if (!picture || w < 1 || w > 8192 || h < 1 || h > 8192) return NULL;
    *width = w;
    *height = h;
    if (source) *source = from;
    return picture;
}

int write_presentation(const HostOutputPath &path, long frame, long ms, int numbered)
{
    int width = 0, height = 0;
    const uint32_t *picture = host_presented_over(&width, &height, NULL);
    if (!picture) picture = rur_render_present(&width, &height);
    size_t count = (size_t)width * (size_t)height;
    if (count > present_capacity) {
        uint32_t *grown = (uint32_t *)realloc(present_buffer, count * sizeof *grown);
        if (!grown) {
            fprintf(stderr, "cannot allocate presentation screenshot\n");
            return 0;
        }
        present_buffer = grown;
        present_capacity = count;
    }
    memcpy(present_buffer, picture, count * sizeof *present_buffer);
    if (rur_is_fds()) {
        rur_disk_toast toast;
        if (rur_disk_action_toast(rur_host_disk_action(), (uint64_t)ms, &toast)) {
            char title[64], body[256];
            rur_disk_toast_text(&toast, "DISK", title, sizeof title, body, sizeof body);
            rur_overlay_toast(present_buffer, width, height, title, body);
        }
    }
    char numbered_name[HOST_NUMBERED_PATH_MAX];
    if (numbered && !numbered_path(numbered_name, path, frame)) return cannot_write(path);
    return write_picture(path, numbered ? numbered_name : path, present_buffer, width, height);
}

static const char *program_name(void) { return rur_native_program_name ? rur_native_program_name : "rur_interp"; }

static void add_count(uint32_t *slot, unsigned count)
{
    uint64_t sum = (uint64_t)*slot + (count > 1 ? count : 1);
    *slot = sum > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)sum;
}

static void merge_miss_line(const char *line, uint32_t pages)
{
    unsigned page = 0, address = 0, count = 0, bank = 0;
    int n;
    if ((n = sscanf(line, "4k:%x:%x %u", &page, &address, &count)) >= 2) {
    } else if ((n = sscanf(line, "%x:%x %u", &bank, &address, &count)) >= 2) {
        if (bank >= (pages + 1) / 2) return;
        page = (bank * 2 + ((address >> 12) & 1)) & (pages - 1);
    } else if ((n = sscanf(line, "%x %u", &address, &count)) >= 1) {
        if (address < 0x8000 || address > 0xFFFF) return;
        page = hw_prg_bank4((uint16_t)address);
        n++; /* the address stood for two fields */
    } else {
        return;
    }
    if (address < 0x8000 || address > 0xFFFF || page >= pages) return;
    if (n < 3) count = 0;
    add_count(&rur_run_miss[((uint64_t)page << 15) | (address & 0x7FFF)], count);
}

int write_miss_log(const HostOutputPath &path)
{
    uint64_t slots = rur_run_miss ? rur_run_miss_slots() : 0;
    uint32_t pages = (uint32_t)(slots >> 15);
    unsigned run_count = 0;
    for (uint64_t i = 0; i < slots; i++) run_count += rur_run_miss[i] != 0;

    if (slots) {
        char error[1200];
        FILE *old = user_file_open(path, USER_FILE_LOG, error, sizeof error);
        if (!old && errno != ENOENT) {
            /* The counts of earlier runs are never written over unread. */
            fprintf(stderr, "%s\n", error);
            return 0;
        }
        if (old) {
            char line[128];
            while (fgets(line, sizeof line, old)) {
                size_t len = strlen(line);
                int whole = len && line[len - 1] == '\n';
                if (line[0] != '#') merge_miss_line(line, pages);
                if (!whole) { /* drop the rest of an over-long line */
                    int c;
                    while ((c = fgetc(old)) != EOF && c != '\n') {}
                }
            }
            fclose(old);
        }
    }

    int ok = 0;
    HostOutput out;
    output_named(&out, path, path);
    FILE *file = host_output_open(&out, 0);
    if (file) {
        fprintf(file,
                "# ROM instruction starts executed by the interpreter: PRG bank, address, count.\n"
                "# Written by %s --miss-log (merged across runs).\n",
                program_name());
        for (uint64_t i = 0; i < slots; i++) {
            if (!rur_run_miss[i]) continue;
            uint32_t page = 0;
            uint16_t address = 0;
            rur_run_miss_decode((uint32_t)i, &page, &address);
            fprintf(file, "4k:%02X:%04X %u\n", page, address, rur_run_miss[i]);
        }
        if (rur_run_ram_miss) {
            unsigned addresses = 0, single = 0, several = 0;
            for (uint32_t a = 0; a < 65536; a++) addresses += rur_run_ram_miss[a] != 0;
            if (addresses) {
                fprintf(file,
                        "#\n# %u RAM addresses also started an instruction this run (not seedable).\n"
                        "# 'opcodes' is how many distinct opcode bytes ever began an instruction\n"
                        "# there; 1 means only operands change at that address.\n"
                        "# address count opcodes\n",
                        addresses);
                for (uint32_t a = 0; a < 65536; a++) {
                    if (!rur_run_ram_miss[a]) continue;
                    unsigned opcodes = 0;
                    if (rur_run_ram_opcodes)
                        for (int b = 0; b < 32; b++) opcodes += __builtin_popcount(rur_run_ram_opcodes[a * 32 + b]);
                    fprintf(file, "# %04X %u %u\n", a, rur_run_ram_miss[a], opcodes);
                    if (opcodes < 2) single++;
                    else several++;
                }
                fprintf(file, "# %u addresses with one opcode, %u with several\n", single, several);
            }
        }
        ok = host_output_finish(&out);
    }
    printf("miss-log: %u ROM addresses started an instruction on the interpreter this run -> %s\n", run_count,
           (const char *)path);
    return ok;
}

/* The capture log's writing, through the output rule's door (named: the
 * HostOutputPath that names it). */
static int capture_written(const char *path, const void *data, size_t size, void *named)
{
    HostOutput out;
    output_named(&out, *(const HostOutputPath *)named, path);
    return host_output_whole(&out, data, size);
}

void host_outputs_defaults(HostOutputs *o)
{
    *o = HostOutputs{};
    o->trace_frame = -1;
    o->frame_log_last = -1;
    o->state_frame = -1;
    o->mem_frame = -1;
    o->ring_last = -1;
    o->audio_rate = 48000;
    o->log.last = -1;
}

void host_outputs_from(HostOutputs *out, const HostRunOptions *o)
{
    host_outputs_defaults(out);
    out->hash_out = o->hash_out;
    out->trace_out = o->trace_out;
    out->trace_frame = (long)o->trace_frame;
    out->frame_log = o->frame_log;
    out->frame_log_first = (long)o->frame_log_first;
    out->frame_log_last = (long)o->frame_log_last;
    out->frame_log_mesen = o->frame_log_mesen;
    out->wav_out = o->wav_out;
    out->audio_rate = (int)rur_session_audio_rate(48000);
    out->screenshot = o->screenshot;
    out->shot_every = (long)o->shot_every;
    out->present_out = o->present_out;
    out->present_every = (long)o->present_every;
    out->state_out = o->state_out;
    out->state_frame = (long)o->state_frame;
    out->mem_out = o->mem_out;
    out->mem_frame = (long)o->mem_frame;
    out->ring_out = o->ring_out;
    out->ring_first = (long)o->ring_first;
    out->ring_last = (long)o->ring_last;
    out->miss_log = o->miss_log;
    out->capture_log = o->capture_log;
    out->ram_view_list = o->ram_view_list;
}

int host_outputs_prepare(HostOutputs *o)
{
    if (o->hash_out) {
        rur_trace_enabled = 1;
        if (!begin_output(&o->hash_file, o->hash_out, o->hash_out)) return 0;
    }
    if (o->trace_out && o->trace_frame >= 0) {
        rur_trace_enabled = 1;
        if (!begin_output(&o->trace_file, o->trace_out, o->trace_out)) return 0;
    }
    if (o->capture_log) {
        if (!probe_writable(o->capture_log)) return cannot_write(o->capture_log);
        rur_ramview_capture_start();
    }
    if (o->miss_log) {
        if (!probe_writable(o->miss_log)) return cannot_write(o->miss_log);
        uint64_t slots = rur_run_miss_slots();
        rur_run_miss = (uint32_t *)calloc(slots ? slots : 1, sizeof(uint32_t));
        rur_run_ram_miss = (uint32_t *)calloc(65536, sizeof(uint32_t));
        rur_run_ram_opcodes = (uint8_t *)calloc(65536, 32);
        if (!rur_run_miss || !rur_run_ram_miss || !rur_run_ram_opcodes) {
            fprintf(stderr, "cannot allocate the --miss-log counters\n");
            return 0;
        }
    }
    if (o->frame_log) {
        if (!begin_output(&o->log_file, o->frame_log, o->frame_log)) return 0;
        o->log.file = o->log_file.file.file;
        if (!host_write_frame_log_header(o->log.file)) return cannot_write(o->frame_log);
        o->log.first = o->frame_log_first;
        o->log.last = o->frame_log_last;
        o->log.mesen = o->frame_log_mesen;
        if (o->log.mesen) {
            host_frame_log = o->log;
            frame_log_failed = 0;
            hw_observe_line = 240;
            rur_run_observer = observe_frame_log;
        }
    }
    if (o->wav_out) {
        if (!rur_audio_enable(o->audio_rate)) {
            printf("%s has no audio output\n", rur_hw_name());
        } else {
            if (!begin_output(&o->wav_file, o->wav_out, o->wav_out)) return 0;
            if (!wav_header(o->wav_file.file.file, o->audio_rate, 0)) return cannot_write(o->wav_out);
            o->wav_samples = 0;
            printf("audio: %d Hz, %s output stage%s\n", o->audio_rate, rur_console_name(rur_console()),
                   rur_console() == 0 ? " (the board's default)" : "");
        }
    }
    if (o->state_out && o->state_frame >= 0 && !prepare_later(&o->state_file, o->state_out)) return 0;
    if (o->mem_out && o->mem_frame >= 0 && !prepare_later(&o->mem_file, o->mem_out)) return 0;
    if (o->ring_out && !prepare_later(&o->ring_file, o->ring_out)) return 0;
    if (o->ram_view_list && !prepare_later(&o->ram_view_file, o->ram_view_list)) return 0;
    if (o->screenshot && !probe_writable(o->screenshot)) return cannot_write(o->screenshot);
    if (o->present_out && !probe_writable(o->present_out)) return cannot_write(o->present_out);
    return 1;
}

void host_outputs_frame_begin(HostOutputs *o, long frame)
{
    rur_trace_file = (o->trace_file.file.file && frame == o->trace_frame) ? o->trace_file.file.file : NULL;
    if (rur_trace_file) o->traced = 1;
}

int host_outputs_frame_end(HostOutputs *o, long frame)
{
    o->frames_run = frame + 1;
    if (o->log.file) {
        if (o->log.mesen ? frame_log_failed : (frame_in_log(&o->log, frame) && !write_frame_log(o->log.file, frame)))
            return cannot_write(o->frame_log);
    }
    if (o->hash_file.file.file && (!write_hash_line(o->hash_file.file.file, frame) || ferror(o->hash_file.file.file)))
        return cannot_write(o->hash_out);
    if (o->wav_file.file.file) {
        int16_t samples[4096];
        uint64_t n;
        while ((n = rur_audio_read(samples, 4096)) > 0) {
            rur_session_audio_mix(samples, (int)n);
            uint8_t bytes[8192];
            for (uint64_t i = 0; i < n; i++) put_le16(bytes + 2 * i, (uint16_t)samples[i]);
            if (fwrite(bytes, 2, n, o->wav_file.file.file) != n) return cannot_write(o->wav_out);
            o->wav_samples += (uint32_t)n;
        }
    }
    if (o->state_out && frame == o->state_frame) {
        FILE *file = output_now(&o->state_file);
        if (!file) return 0;
        rur_hw_state_dump(file);
        if (!host_output_finish(&o->state_file)) return 0;
    }
    if (o->present_out && o->present_every > 0 && frame % o->present_every == 0 &&
        !write_presentation(o->present_out, frame, (long)((frame + 1) * 1000 / FRAMES_PER_SECOND), 1))
        return 0;
    if (o->screenshot && o->shot_every > 0 && frame % o->shot_every == 0) {
        char name[HOST_NUMBERED_PATH_MAX];
        if (!numbered_path(name, o->screenshot, frame)) return cannot_write(o->screenshot);
        if (!write_picture(o->screenshot, name, rur_frame_argb(), 256, 240)) return 0;
    }
    if (o->mem_out && frame == o->mem_frame) {
        FILE *file = output_now(&o->mem_file);
        if (!file) return 0;
        rur_mem_state_dump(file);
        if (!host_output_finish(&o->mem_file)) return 0;
    }
    return 1;
}

int host_outputs_finish(HostOutputs *o, long frames)
{
    int ok = 1;
    rur_trace_file = NULL;
    if (o->ring_out) {
        FILE *file = output_now(&o->ring_file);
        if (file) {
            rur_ring_dump(file, (uint32_t)o->ring_first, o->ring_last < 0 ? 0xFFFFFFFFu : (uint32_t)o->ring_last);
            ok &= host_output_finish(&o->ring_file);
        } else {
            ok = 0;
        }
    }
    if (o->log.file) {
        if (o->log.mesen) {
            rur_run_observer = NULL;
            hw_observe_line = -1;
            host_frame_log.file = NULL;
            if (frame_log_failed) ok &= cannot_write(o->frame_log);
        }
        o->log.file = NULL;
        if (frame_log_failed && o->log.mesen) host_output_drop(&o->log_file);
        else ok &= host_output_finish(&o->log_file);
    }
    if (o->miss_log) {
        ok &= write_miss_log(o->miss_log);
        free(rur_run_miss);
        free(rur_run_ram_miss);
        free(rur_run_ram_opcodes);
        rur_run_miss = NULL;
        rur_run_ram_miss = NULL;
        rur_run_ram_opcodes = NULL;
    }
    if (o->capture_log) {
        int64_t variants =
            rur_ramview_capture_write_through(o->capture_log, program_name(), capture_written, &o->capture_log);
        if (variants < 0) ok = 0;
        else
            printf("capture-log: %llu RAM instructions ran with no view this run; %ld instruction variants -> %s\n",
                   (unsigned long long)rur_ramview_stats.ram_interpreted, (long)variants, (const char *)o->capture_log);
    }
    if (o->ram_view_list) {
        FILE *file = output_now(&o->ram_view_file);
        if (file) {
            rur_ramview_list(file);
            ok &= host_output_finish(&o->ram_view_file);
        } else {
            ok = 0;
        }
    }
    if (o->wav_file.file.file) {
        if (!wav_header(o->wav_file.file.file, o->audio_rate, o->wav_samples)) {
            ok &= cannot_write(o->wav_out);
            host_output_drop(&o->wav_file);
        } else {
            ok &= host_output_finish(&o->wav_file);
        }
    }
    ok &= host_output_finish(&o->hash_file);
    /* A trace whose frame never came (the run stopped before it) is
     * dropped: its file stays as it was, as a dump's does. */
    if (o->traced) ok &= host_output_finish(&o->trace_file);
    else host_output_drop(&o->trace_file);
    /* Dumps whose frame was never reached: a FIFO or device opened at the
     * start is closed; a file was never begun and stays as it was. */
    ok &= host_output_finish(&o->state_file);
    ok &= host_output_finish(&o->mem_file);
    if (o->screenshot) ok &= write_picture(o->screenshot, o->screenshot, rur_frame_argb(), 256, 240);
    if (o->present_out)
        ok &= write_presentation(o->present_out, frames - 1, (long)(frames * 1000 / FRAMES_PER_SECOND), 0);
    return ok;
}

void host_outputs_abandon(HostOutputs *o)
{
    rur_trace_file = NULL;
    if (o->log.mesen) {
        rur_run_observer = NULL;
        hw_observe_line = -1;
        host_frame_log.file = NULL;
    }
    /* Files already replaced stay; those being written are dropped and the
     * files they would have replaced stay as they were. */
    o->log.file = NULL;
    HostOutput *files[] = {&o->hash_file, &o->trace_file, &o->wav_file, &o->state_file,
                           &o->mem_file,  &o->ring_file,  &o->log_file, &o->ram_view_file};
    for (HostOutput *f : files) host_output_drop(f);
}
