/* testcart.h - driver for the AccuracyCoin test cartridge in headless runs.
 *
 * The run-all driver presses Start on the cartridge's menu, waits until the
 * tests settle and the report reads each test's result byte from CPU RAM,
 * finding the tests through the tables in PRG ROM.  The masher moves the
 * cursor to one test row and hammers it with random input, counting results.
 * The headless loop calls a tick once per frame and uses the byte it returns
 * as controller 1. */
#pragma once

#include <cstdint>
#include <cstdio>

/* Frames after which the run-all driver gives up whatever its state (a stuck
 * run would otherwise loop for ever between pressing Start and waiting). */
#define ACCCOIN_FRAME_CAP 90000

typedef struct AccDriver {
    int32_t state; /* 0 boot, 1 press, 2 started?, 3 running, 4 settle, 5 done */
    int32_t count; /* frames in the state */
    int32_t quiet; /* frames in a row without test activity */
    uint8_t done;
    uint8_t timeout;
    int32_t total; /* frames driven in all */
} AccDriver;

typedef struct AccSpam {
    int32_t state;
    int32_t count;
    int32_t page;
    int32_t row;
    uint32_t random;
    uint16_t result_a;
    uint16_t result_b;
    uint8_t last_a;
    uint8_t last_b;
    int32_t results;
    int32_t passed;
    int64_t frames;
    uint8_t move_cursor;
} AccSpam;

typedef struct AccReport {
    int32_t passed;
    int32_t failed;
    int32_t skipped;
    int32_t not_run;
    int32_t total;
} AccReport;

void acccoin_driver_init(AccDriver *driver);
/* One frame of the run-all driver; returns the controller byte. */
uint8_t acccoin_driver_tick(AccDriver *driver, const uint8_t *ram);

void acccoin_spam_init(AccSpam *spam, const uint8_t *prg, uint32_t prg_size, int page, int row, uint32_t seed,
                       int move_cursor);
/* One frame of the masher; messages go to stream when it is not null. */
uint8_t acccoin_spam_tick(AccSpam *spam, const uint8_t *ram, FILE *stream);

/* Prints the report (failed and not-run tests always, every test with
 * verbose) and the summary line; fills out when it is not null. */
void acccoin_report(const uint8_t *prg, uint32_t prg_size, const uint8_t *ram, FILE *stream, int verbose,
                    AccReport *out);

/* Exit code of an AccuracyCoin run: 1 when a test failed or did not run,
 * when the cartridge has no tests, or when the driver timed out; else 0. */
int acccoin_exit_code(const AccReport *report, const AccDriver *driver);
