/* testcart.cpp - AccuracyCoin run-all driver, masher and report.
 *
 * The cartridge keeps its tests in PRG ROM tables (the word at $8100 points
 * to the first page; page pointers follow from $8100) and each test's result
 * byte in CPU RAM.  The driver and the masher only look at RAM and return the
 * controller byte for the next frame. */
#include "host/testcart.h"

#include <cstring>

// Controller bits in the order the pad byte is read: A in bit 7 down to Right in bit 0.
enum { PAD_A = 0x80, PAD_START = 0x10, PAD_UP = 0x08, PAD_DOWN = 0x04, PAD_RIGHT = 0x01 };

/* RAM bytes the cartridge's menu keeps. */
enum { RAM_READY = 0xEC, RAM_RUNNING = 0x35, RAM_PAGE = 0x14, RAM_ROW = 0x16 };

/* Result byte while its test runs. */
#define RESULT_RUNNING 3

static uint8_t prg_byte(const uint8_t *prg, uint32_t size, uint32_t address)
{
    // Addresses from $8000 up are folded into the ROM by masking, which needs a power-of-two size.
    // Example: size $4000 and address $C100 give offset $0100.
    return prg[(address - 0x8000u) & (size - 1)];
}

static uint16_t prg_word(const uint8_t *prg, uint32_t size, uint32_t address)
{
    return (uint16_t)(prg_byte(prg, size, address) | prg_byte(prg, size, address + 1) << 8);
}

// The mask in prg_byte only mirrors correctly for a power-of-two size, and $200 bytes covers the
// page table at $8100.
static int table_ok(const uint8_t *prg, uint32_t size) { return prg && size >= 0x200 && (size & (size - 1)) == 0; }

static int page_count(const uint8_t *prg, uint32_t size)
{
    if (!table_ok(prg, size)) return 0;
    uint16_t first = prg_word(prg, size, 0x8100);
    // The table at $8100 runs up to the first page, so it holds (first - $8100) / 2 words.
    // Example: first = $8110 gives 8 pages; anything below $8102 means no pages.
    if (first < 0x8102) return 0;
    return (first - 0x8100) / 2;
}

/* Copies the $FF-terminated text at address into out (printable bytes kept,
 * others as '?', at most 95 characters); returns the address after the $FF.
 * The scan stops after 4,096 bytes so a table without terminator cannot hang. */
static uint32_t read_text(const uint8_t *prg, uint32_t size, uint32_t address, char *out, int *length)
{
    int n = 0;
    for (int i = 0; i < 4096; i++) {
        uint8_t c = prg_byte(prg, size, address++);
        if (c == 0xFF) break;
        // Characters past the 95th are still counted in n but not stored, so *length can exceed
        // what out holds.
        if (n < 95 && out) out[n] = (c >= 0x20 && c <= 0x7E) ? (char)c : '?';
        n++;
    }
    if (out) out[n < 95 ? n : 95] = 0;
    if (length) *length = n;
    return address;
}

/* Walks the entries of one page: calls visit(name, result address) for each
 * entry (tests and non-tests alike); stops when visit returns 0. */
template <typename Visit>
static void page_entries(const uint8_t *prg, uint32_t size, int page, Visit visit)
{
    uint32_t at = prg_word(prg, size, 0x8100 + 2 * page);
    // The first text of a page is its title, which is skipped here. Entries follow, each a name, a
    // result word, then two more bytes, hence after + 4.
    at = read_text(prg, size, at, NULL, NULL);
    for (int guard = 0; guard < 1024; guard++) {
        // A $FF where a name would start ends the page; the 1024 guard bounds a page with no such
        // end.
        if (prg_byte(prg, size, at) == 0xFF) break;
        char name[96];
        int length = 0;
        uint32_t after = read_text(prg, size, at, name, &length);
        uint16_t result = prg_word(prg, size, after);
        if (!visit(name, result)) break;
        at = after + 4;
    }
}

void acccoin_driver_init(AccDriver *driver) { memset(driver, 0, sizeof *driver); }

static void driver_to(AccDriver *d, int state)
{
    d->state = state;
    d->count = 0;
}

uint8_t acccoin_driver_tick(AccDriver *d, const uint8_t *ram)
{
    uint8_t pad = 0;
    // count is the number of frames already spent in the current state, taken before the
    // increment; driver_to sets it back to 0.
    int count = d->count++;
    if (d->done) return 0;
    // ACCCOIN_FRAME_CAP bounds the whole run whatever state it is in; passing it marks a timeout
    // and ends the run.
    if (++d->total > ACCCOIN_FRAME_CAP) {
        d->done = 1;
        d->timeout = 1;
        driver_to(d, 5);
        return 0;
    }
    switch (d->state) {
    case 0:
        // The menu must report ready and at least 30 frames must pass before Start is pressed.
        // With no ready menu after 3600 frames the run ends as a timeout.
        if (ram[RAM_READY] >= 10 && count >= 30) driver_to(d, 1);
        else if (count >= 3600) {
            d->done = 1;
            d->timeout = 1;
            driver_to(d, 5);
        }
        break;
    case 1:
        pad = PAD_START;
        // Start is held for the frames with count 0 to 3, four in all, before the driver waits for
        // the tests to begin.
        if (count > 2) driver_to(d, 2);
        break;
    case 2:
        if (ram[RAM_RUNNING] == 1) driver_to(d, 3);
        else if (count >= 120) driver_to(d, 1);
        break;
    case 3:
        // quiet counts consecutive frames with nothing running and the menu ready. After 60 such
        // frames the run counts as finished.
        if (ram[RAM_RUNNING] != 0 || ram[RAM_READY] < 10) d->quiet = 0;
        else if (++d->quiet >= 60) {
            driver_to(d, 4);
            break;
        }
        // After 72000 frames in this state the run is marked as timed out but still moves to state
        // 4, so the results can be reported.
        if (count >= 72000) {
            d->timeout = 1;
            driver_to(d, 4);
        }
        break;
    case 4:
        // A 120-frame wait before done gives the last result bytes time to settle; state 5 is
        // terminal.
        if (count >= 120) {
            d->done = 1;
            driver_to(d, 5);
        }
        break;
    default: break;
    }
    return pad;
}

static uint16_t entry_result(const uint8_t *prg, uint32_t size, int page, int row)
{
    // 0 stands for no entry: page out of range, a negative row, or a row past the page's last
    // entry.
    if (page < 0 || row < 0 || page >= page_count(prg, size)) return 0;
    uint16_t found = 0;
    int index = 0;
    page_entries(prg, size, page, [&](const char *, uint16_t result) {
        if (index++ == row) {
            found = result;
            return 0;
        }
        return 1;
    });
    return found;
}

void acccoin_spam_init(AccSpam *spam, const uint8_t *prg, uint32_t prg_size, int page, int row, uint32_t seed,
                       int move_cursor)
{
    memset(spam, 0, sizeof *spam);
    spam->page = page;
    spam->row = row;
    // A zero state would keep xorshift at zero forever, so seeds 0 and 1 both become 1.
    spam->random = seed < 2 ? 1 : seed;
    spam->move_cursor = move_cursor ? 1 : 0;
    spam->result_a = entry_result(prg, prg_size, page, row);
    // The entry below the target row is watched too, because move_cursor lets the cursor step
    // between the two rows.
    spam->result_b = entry_result(prg, prg_size, page, row + 1);
}

static int random_bit(AccSpam *s)
{
    uint32_t x = s->random;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    s->random = x;
    return x & 1;
}

static void spam_to(AccSpam *s, int state)
{
    s->state = state;
    s->count = 0;
}

static void spam_watch(AccSpam *s, const uint8_t *ram, uint16_t address, uint8_t *last, int row, FILE *stream)
{
    // The address is masked to the 2 KiB of CPU RAM, so a result address in a mirror reads the
    // same byte.
    uint8_t value = ram[address & 0x7FF];
    // A result is counted once, on the frame its byte leaves RESULT_RUNNING for a final value. An
    // odd value passes; an even nonzero one is reported with its error number (value >> 2).
    if (*last == RESULT_RUNNING && value != 0 && value != RESULT_RUNNING) {
        s->results++;
        if (value & 1) s->passed++;
        else if (stream)
            fprintf(stream, "frame %ld: row %d FAIL error %u ($%03X=%02X) after %d results\n", (long)s->frames, row,
                    (unsigned)(value >> 2), (unsigned)address, value, s->results);
    }
    *last = value;
}

uint8_t acccoin_spam_tick(AccSpam *s, const uint8_t *ram, FILE *stream)
{
    s->frames++;
    int count = s->count++;
    uint8_t pad = 0;
    switch (s->state) {
    case 0:
        if (ram[RAM_READY] >= 10 && count >= 30) spam_to(s, 1);
        break;
    case 1:
        // The cursor is moved right on random frames until the menu's page byte matches the target
        // page.
        if (ram[RAM_PAGE] == (uint8_t)s->page) spam_to(s, 2);
        else if (random_bit(s)) pad = PAD_RIGHT;
        break;
    case 2:
        // Down is tapped until the row byte leaves $FF, which takes the cursor from the page
        // header into the rows.
        if (ram[RAM_ROW] != 0xFF) spam_to(s, 3);
        else if (random_bit(s)) pad = PAD_DOWN;
        break;
    case 3:
        // Down keeps being tapped until the row byte reaches the target row. The page is printed
        // counting from 1 and the row from 0.
        if (ram[RAM_ROW] < s->row) {
            if (random_bit(s)) pad = PAD_DOWN;
        } else {
            spam_to(s, 4);
            if (stream)
                fprintf(stream, "spam: page %d row %d, results $%03X and $%03X\n", s->page + 1, s->row,
                        (unsigned)s->result_a, (unsigned)s->result_b);
        }
        break;
    case 4:
        spam_watch(s, ram, s->result_a, &s->last_a, s->row, stream);
        spam_watch(s, ram, s->result_b, &s->last_b, s->row + 1, stream);
        if (random_bit(s)) pad = PAD_A;
        // With move_cursor set, the cursor bounces between row and row + 1, and A may be pressed
        // on the same frame.
        if (s->move_cursor && random_bit(s)) pad |= ram[RAM_ROW] == s->row ? PAD_DOWN : PAD_UP;
        break;
    default: break;
    }
    return pad;
}

// Codes 0 to 9 print as digits and 10 upward as letters; value $2A (failed, code 10) prints "error
// A".
static char code_char(unsigned code) { return code < 10 ? (char)('0' + code) : (char)('A' + (code - 10)); }

void acccoin_report(const uint8_t *prg, uint32_t prg_size, const uint8_t *ram, FILE *stream, int verbose,
                    AccReport *out)
{
    AccReport r = {0, 0, 0, 0, 0};
    int pages = page_count(prg, prg_size);
    for (int page = 0; page < pages; page++) {
        char title[96];
        read_text(prg, prg_size, prg_word(prg, prg_size, 0x8100 + 2 * page), title, NULL);
        if (verbose && stream) fprintf(stream, "Page %d: %s\n", page + 1, title);
        page_entries(prg, prg_size, page, [&](const char *name, uint16_t address) {
            // Entries whose result address lies in page $03 are left out of every count.
            if ((address >> 8) == 0x03) return 1;
            uint8_t value = ram[address & 0x7FF];
            char suffix[16] = "";
            const char *status;
            int show = verbose;
            r.total++;
            if (value == 0xFF) {
                r.skipped++;
                status = "SKIP";
            } else if (value == RESULT_RUNNING) {
                /* Still running when the run ended: it did not finish. */
                r.not_run++;
                status = "----";
                show = 1;
            } else if (value & 1) {
                r.passed++;
                status = "PASS";
                // Passes show a code only when bits 2 and up are nonzero, so a plain pass (value
                // 1) has no suffix.
                if (value >= 4) snprintf(suffix, sizeof suffix, " (code %c)", code_char(value >> 2));
            } else if (value & 2) {
                r.failed++;
                status = "FAIL";
                snprintf(suffix, sizeof suffix, " (error %c)", code_char(value >> 2));
                show = 1;
            } else {
                // Zero, or an even value without bit 1, means the test never reported a result.
                r.not_run++;
                status = "----";
                show = 1;
            }
            if (show && stream)
                fprintf(stream, "  [%s] %-28s $%03X=%02X%s\n", status, name, (unsigned)address, value, suffix);
            return 1;
        });
    }
    if (stream)
        fprintf(stream, "AccuracyCoin: %d/%d passed, %d failed, %d skipped, %d not run\n", r.passed, r.total, r.failed,
                r.skipped, r.not_run);
    if (out) *out = r;
}

int acccoin_exit_code(const AccReport *report, const AccDriver *driver)
{
    // Timeouts, an empty report or any failed or not-run test give exit code 1; skipped tests do
    // not count against the run.
    if (driver && driver->timeout) return 1;
    if (!report || report->total == 0) return 1;
    return (report->failed || report->not_run) ? 1 : 0;
}
