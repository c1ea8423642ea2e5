/* outputs.h - the files a headless run writes.
 *
 * The headless loop fills a HostOutputs with the paths and frames the command
 * line asked for (host_outputs_from), each path with the kind of output its
 * option is, calls host_outputs_prepare once before the first frame (every
 * requested file is opened or probed there, so a path that cannot be written
 * stops the run before anything runs), host_outputs_frame_begin before and
 * host_outputs_frame_end after each frame, and host_outputs_finish at the end.  Every
 * failure prints "cannot write PATH: REASON" and makes the call return 0: the
 * run then ends with exit code 2.
 *
 * A file is replaced only when there is something to write, and then whole:
 * its bytes go into a temporary beside it, renamed over it when complete, so
 * a dump or a trace whose frame never comes (a run stopped before it) leaves
 * the file as it was and a run killed half-way leaves the old file, never an
 * empty or partial one.
 *
 * Formats written here: the frame log "CYCFRAME", hash lines, the WAV file,
 * PNG screenshots and presentation screenshots, the translator's miss log.
 * The hardware and memory dumps, bus trace, event-ring dump, capture log and
 * RAM-view list are the machine's formats; this module only opens the files. */
#pragma once

#include <cstdint>
#include <cstdio>

#include "host/cmdline.h"
#include "host/output_rule.h"

typedef struct HostFrameLog {
    FILE *file;
    long first;
    long last; /* -1: no end */
    int mesen; /* 1: record taken at scanline 240, 0: after the frame */
} HostFrameLog;

typedef struct HostOutputs {
    /* Requested by the command line, each with its option and its kind as
     * its row of the option table says (host/cmdline.h); null paths are not
     * requested. */
    HostOutputPath hash_out;
    HostOutputPath trace_out;
    long trace_frame; /* -1: none */
    HostOutputPath frame_log;
    long frame_log_first; /* 0 */
    long frame_log_last;  /* -1 */
    int frame_log_mesen;
    HostOutputPath wav_out;
    int audio_rate; /* rur_session_audio_rate(48000) */
    HostOutputPath screenshot;
    long shot_every;
    HostOutputPath present_out;
    long present_every;
    HostOutputPath state_out;
    long state_frame; /* -1: none */
    HostOutputPath mem_out;
    long mem_frame; /* -1: none */
    HostOutputPath ring_out;
    long ring_first; /* 0 */
    long ring_last;  /* -1 */
    HostOutputPath miss_log;
    HostOutputPath capture_log;
    HostOutputPath ram_view_list;

    /* Filled by host_outputs_prepare: the files being written, each into a
     * temporary beside its path that replaces it at the end (a FIFO or a
     * device is written directly).  The dumps, the ring dump and the
     * RAM-view list begin only when they are written.  Each passes the
     * output rule's door (host/output_rule.h). */
    HostOutput hash_file;
    HostOutput trace_file;
    HostOutput wav_file;
    HostOutput state_file;
    HostOutput mem_file;
    HostOutput ring_file;
    HostOutput ram_view_file;
    HostOutput log_file;
    HostFrameLog log; /* log.file is log_file's stream */
    uint32_t wav_samples;
    long frames_run; /* frames completed, for the final screenshots */
    int traced;      /* the trace frame began: the trace file is written */
} HostOutputs;

/* Zero record with the defaults above (frames -1, ranges 0..-1, rate 48000). */
void host_outputs_defaults(HostOutputs *o);

/* The record of the outputs and frames o names (the audio rate the
 * session's, else 48000), the paths as the option table filled them. */
void host_outputs_from(HostOutputs *out, const HostRunOptions *o);

/* Preparation steps of the output files, in this order: hash file (trace
 * hashing on), trace file, capture start, miss counters, frame log with its
 * header (and the scanline-240 observer for mesen timing), audio and WAV
 * header, then the dump, ring, RAM-view, screenshot and log paths.  Prints
 * "cannot write PATH: REASON" and returns 0 on the first failure.  (Numbered
 * names that would not fit are refused by the start check before it,
 * host_runfiles_start_refused.) */
int host_outputs_prepare(HostOutputs *o);

/* Before frame runs: the bus trace goes to the trace file during trace_frame. */
void host_outputs_frame_begin(HostOutputs *o, long frame);

/* After frame ran, at the end of each loop pass: frame-log record, hash line, WAV
 * samples, hardware dump, presentation, screenshot, memory dump.  0 when a
 * write failed (message printed). */
int host_outputs_frame_end(HostOutputs *o, long frame);

/* End of the run: ring dump, frame log closed, miss log, capture log, RAM-view
 * list, final WAV header, hash and trace files closed, final screenshot and
 * final presentation screenshot.  frames is the frame index reached. 0 when
 * any of them failed (message printed); every file is closed either way. */
int host_outputs_finish(HostOutputs *o, long frames);

/* Closes whatever is open without writing more (a run that stops early). */
void host_outputs_abandon(HostOutputs *o);

/* The pieces, exposed for the tests and other callers. */
extern HostFrameLog host_frame_log; /* the log that observe_frame_log writes */
int host_write_frame_log_header(FILE *file);
int write_frame_log(FILE *file, long frame);
void observe_frame_log(void);
int write_hash_line(FILE *file, long frame);
int wav_header(FILE *file, int rate, uint32_t samples);
/* The size of a numbered name's buffer: a name that does not fit is refused
 * before the first frame, never cut. */
enum { HOST_NUMBERED_PATH_MAX = 1024 };
/* The numbered name of path for frame n in out (HOST_NUMBERED_PATH_MAX
 * bytes): 1; 0 with errno ENAMETOOLONG and out empty when it does not fit. */
int numbered_path(char *out, const char *path, long n);
/* The picture a presentation screenshot takes in place of the video's: the
 * HD pack's, else the game's own presenter's; its size and, when source is
 * not null, what it is ("the HD pack's picture", "the game's picture").
 * Null when the video's picture is presented. */
const uint32_t *host_presented_over(int *width, int *height, const char **source);
int write_presentation(const HostOutputPath &path, long frame, long ms, int numbered);
int write_miss_log(const HostOutputPath &path);
