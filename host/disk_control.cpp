// Disk-side control and scheduled disk events. The host keeps the side it
// last ejected, inserted or selected (an insert without a side puts that
// one back), binds the process-wide disk action button to the machine's
// drive, runs the events of --fds-event and of the input script's DISK_
// lines when their frame comes, and replays an input script in a window
// run. Everything runs on the main thread.
#include "host/disk_control.h"
#include "host/cmdline.h"
#include "host/disk_save.h"
#include "host/headless.h"
#include "machine/fds/fds.h"
#include "machine/rur.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// Keeps the host's view of the disk drive, and every eject, insert and select goes through it. The
// button's dd_ callbacks, rur_host_disk_eject and rur_host_disk_insert, and disk_tick's scheduled
// events each set selected_side when they succeed, so an insert event without a side puts back the
// side last ejected, inserted or selected. add_disk_event appends scheduled events unsorted.
// order_events sorts them only when host_disk_events, host_disk_event_skip_before or disk_tick
// reads them, and event_cursor marks the first event not yet run. message_frame carries the
// caller's frame into the callbacks, which receive only the user pointer.
static int32_t selected_side;
// The frame the dd_ callbacks print. The press, choose and frame entry points set it before
// calling into the button, because a callback gets only the null user pointer.
static int64_t message_frame;
static rur_disk_action action;
// Guards the one-time init done by the first call to rur_host_disk_action.
static bool action_ready;
// events holds event_count entries in room for event_capacity. The entries before event_cursor
// have already run, and disk_tick runs the entry at event_cursor next.
static HostDiskEvent *events;
static int event_count;
static int event_cursor;
static int event_capacity;
static int event_ordered;     // events[0..event_ordered) are in frame order
static uint64_t event_work;   // element moves and comparisons so far
// Set by rur_host_window_replay_active; while it is false, rur_host_window_replay does nothing and
// returns 0.
static bool replay_active;

static int dd_side(void *) { return rur_fds_side(); }
// A cartridge reports zero sides to the button.
static int dd_count(void *) { return rur_is_fds() ? (int)rur_fds_side_count() : 0; }

// Ejects for the button and logs the eject with a "(disk action)" tag. A successful eject also
// flushes the disk save with the eject reason.
static int dd_eject(void *)
{
    // Read before the eject, while the side is still in the drive, so selected_side gets the side
    // that came out.
    int s = rur_fds_side();
    int r = rur_fds_eject();
    if (r) {
        selected_side = s;
        printf("[rur disk] f=%ld eject side %d (disk action)\n", (long)message_frame, s);
        fflush(stdout);
        fds_save_flush(FDS_FLUSH_EJECT);
    }
    return r;
}

// Records the side in selected_side only when the drive accepts it; a refused insert leaves the
// selection and the log untouched.
static int dd_insert(void *, int side)
{
    int r = rur_fds_insert((uint32_t)side);
    if (r) {
        selected_side = side;
        printf("[rur disk] f=%ld insert side %u (disk action)\n", (long)message_frame, (unsigned)side);
        fflush(stdout);
    }
    return r;
}

static int dd_motor(void *) { return rur_fds_motor_on(); }
static int dd_writing(void *) { return rur_fds_writing(); }
static const char *dd_save(void *) { return rur_host_disk_save_status(); }

// The callback table is static, so it lives for the whole process; its user pointer is null
// because the dd_ functions ignore it.
rur_disk_action *rur_host_disk_action(void)
{
    if (!action_ready) {
        static const rur_disk_callbacks callbacks = {nullptr,   dd_side,  dd_count,   dd_eject,
                                                     dd_insert, dd_motor, dd_writing, dd_save};
        rur_disk_action_init(&action, &callbacks);
        action_ready = true;
    }
    return &action;
}

// The name of a press or choose result: "none", "peek", "swap", "next side", "insert".
static const char *rur_host_disk_result_name(int result)
{
    static const char *const names[] = {"none", "peek", "swap", "next side", "insert"};
    // Indexed by the RUR_DISK_ values 0 to 4; any other result prints as "none".
    return result >= 0 && result <= 4 ? names[result] : "none";
}

// Presses the button, then reads the toast back at once to log the side in the drive and the
// target. Both rur_host_disk_press and disk_tick's action events come through here.
static int press_and_report(uint64_t ms, int64_t frame)
{
    message_frame = frame;
    rur_disk_action *a = rur_host_disk_action();
    int r = rur_disk_action_press(a, ms, (uint64_t)frame);
    rur_disk_toast t;
    rur_disk_action_toast(a, ms, &t);
    printf("[rur disk] f=%ld disk action: %s (side %d, target %d)\n", (long)frame, rur_host_disk_result_name(r), t.side,
           t.target);
    fflush(stdout);
    return r;
}

int rur_host_disk_press(uint64_t ms, int64_t frame) { return press_and_report(ms, frame); }

// Unlike a press, a choose is not logged here.
int rur_host_disk_choose(uint64_t ms, int64_t frame, int side)
{
    message_frame = frame;
    return rur_disk_action_choose(rur_host_disk_action(), ms, (uint64_t)frame, side);
}

int rur_host_disk_frame(uint64_t ms, int64_t frame)
{
    // For a cartridge it returns 0 without stepping the button.
    if (!rur_is_fds()) return 0;
    message_frame = frame;
    return rur_disk_action_frame(rur_host_disk_action(), ms, (uint64_t)frame);
}

int rur_host_disk_eject(int64_t frame)
{
    // Cancels the button first, then ejects and logs like dd_eject, without the "(disk action)"
    // tag.
    rur_disk_action_cancel(rur_host_disk_action());
    message_frame = frame;
    int s = rur_fds_side();
    int r = rur_fds_eject();
    if (r) {
        selected_side = s;
        printf("[rur disk] f=%ld eject side %d\n", (long)frame, s);
        fflush(stdout);
        fds_save_flush(FDS_FLUSH_EJECT);
    }
    return r;
}

// Flushes the disk save with the eject reason without ejecting. It returns true when there was
// nothing to write.
int rur_host_disk_ejected(void) { return fds_save_flush(FDS_FLUSH_EJECT); }

int rur_host_disk_insert(int64_t frame, int side)
{
    // Also cancels the button first. On refusal nothing is logged and the selection stays.
    rur_disk_action_cancel(rur_host_disk_action());
    int r = rur_fds_insert((uint32_t)side);
    if (r) {
        selected_side = side;
        printf("[rur disk] f=%ld insert side %u\n", (long)frame, (unsigned)side);
        fflush(stdout);
    }
    return r;
}

int rur_host_disk_selected(void) { return selected_side; }

void rur_host_disk_select(int side)
{
    // The unsigned cast turns a negative side into a huge value, so -1 fails the range check along
    // with any side at or above the side count.
    if ((unsigned)side < rur_fds_side_count()) selected_side = side;
}

// Takes the value as given, with no range check, unlike rur_host_disk_select.
void host_disk_state_restore_selected(int side) { selected_side = side; }

double rur_host_frame_seconds(void) { return rur_frame_seconds(); }

bool add_disk_event(int64_t frame, const char *word, const char *argument)
{
    // Maps both spellings of a word to one kind letter. An action takes no argument, a select
    // needs one, and an eject or insert may take one. Without an argument the side is -1, so a run
    // insert falls back to selected_side. For example, ("DISK_INSERT", "") gives kind 'I' and side
    // -1.
    if (!word) return false;
    uint8_t kind;
    if (!strcmp(word, "eject") || !strcmp(word, "DISK_EJECT")) kind = 'E';
    else if (!strcmp(word, "insert") || !strcmp(word, "DISK_INSERT")) kind = 'I';
    else if (!strcmp(word, "select") || !strcmp(word, "DISK_SELECT")) kind = 'S';
    else if (!strcmp(word, "action") || !strcmp(word, "DISK_ACTION")) kind = 'A';
    else return false;
    // An empty argument counts as no argument.
    bool given = argument && *argument;
    int side = -1;
    if (kind == 'A') {
        if (given) return false;
    } else if (given) {
        side = parse_side(argument);
        // parse_side returns a negative value for text it rejects, and that refuses the event.
        if (side < 0) return false;
    } else if (kind == 'S') {
        return false;
    }
    if (event_count == event_capacity) {
        // Room doubles from 16 to 32, 64 and so on. If realloc fails, the old array stays as it
        // was and the event is refused.
        int capacity = event_capacity ? event_capacity * 2 : 16;
        HostDiskEvent *grown = (HostDiskEvent *)realloc(events, sizeof *grown * (size_t)capacity);
        if (!grown) return false;
        events = grown;
        event_capacity = capacity;
    }
    // Appended in the order given; put in frame order once before use.
    events[event_count++] = {frame, kind, side};
    // Each append counts as one move in the work total.
    event_work++;
    return true;
}

// Puts the events not yet run in frame order, those of one frame in the
// order given: a natural merge sort, so a script in rising or falling
// order costs one pass, any other n log n.
static void order_events(void)
{
    // Returns at once when every event is already ordered. Sorting covers only the events from
    // event_cursor on, so events already run keep their places.
    if (event_ordered >= event_count) return;
    if (event_ordered < event_cursor) event_ordered = event_cursor;
    HostDiskEvent *first = events + event_cursor, *end = events + event_count;
    // Strict less-than with a counted comparison: events of equal frames are never "earlier" than
    // each other, which keeps the sort stable.
    auto earlier = [](const HostDiskEvent &a, const HostDiskEvent &b) {
        event_work++;
        return a.frame < b.frame;
    };
    // Runs: rising (equal frames keep their order), or falling and turned
    // round, each frame's events then turned back into the order given.
    std::vector<HostDiskEvent *> runs;
    for (HostDiskEvent *p = first; p < end;) {
        HostDiskEvent *q = p + 1;
        for (; q < end && q->frame == p->frame; q++) event_work++;   // the rest of p's frame
        // A falling run, for example frames 5,3a,3b,1: it extends to the end, is reversed to
        // 1,3b,3a,5, and then each frame's group is reversed back, giving 1,3a,3b,5.
        if (q < end && earlier(*q, q[-1])) {
            while (q < end && !earlier(q[-1], *q)) q++;
            std::reverse(p, q);
            for (HostDiskEvent *a = p; a < q;) {
                HostDiskEvent *b = a + 1;
                while (b < q && b->frame == a->frame) b++;
                std::reverse(a, b);
                a = b;
            }
            event_work += 2 * (uint64_t)(q - p);
        } else {
            while (q < end && !earlier(*q, q[-1])) q++;
        }
        // Remembers where the run starts; the next run starts at q.
        runs.push_back(p);
        p = q;
    }
    // Each round merges neighbouring runs in pairs, and an odd last run carries over, so 5 runs go
    // to 3, then 2, then 1. std::inplace_merge is stable, so ties keep the order given.
    while (runs.size() > 1) {
        std::vector<HostDiskEvent *> merged;
        for (size_t i = 0; i < runs.size(); i += 2) {
            merged.push_back(runs[i]);
            if (i + 1 == runs.size()) break;
            // The right run ends where the next-but-one run starts, or at the end of the array.
            HostDiskEvent *stop = i + 2 < runs.size() ? runs[i + 2] : end;
            std::inplace_merge(runs[i], runs[i + 1], stop, earlier);
            event_work += (uint64_t)(stop - runs[i]);
        }
        runs.swap(merged);
    }
    event_ordered = event_count;
}

uint64_t host_disk_event_work(void) { return event_work; }

int host_disk_event_count(void) { return event_count; }

// Orders first so the caller sees frame order. A later add_disk_event may realloc and move the
// array this returns.
const HostDiskEvent *host_disk_events(void)
{
    order_events();
    return events;
}

// Only moves forward; an event at exactly frame stays to be run.
int host_disk_event_skip_before(int64_t frame)
{
    order_events();
    while (event_cursor < event_count && events[event_cursor].frame < frame) event_cursor++;
    return event_cursor;
}

static const char REFUSED[] = " (refused: drive not empty or no such side)";

// Runs every event whose frame is at or before frame, in order. With events at frames 8 and 10, a
// tick at frame 10 runs both, so events of skipped frames run late, all at once.
void disk_tick(int64_t frame)
{
    order_events();
    while (event_cursor < event_count && events[event_cursor].frame <= frame) {
        // The cursor moves past the event before it runs, so each event runs once.
        const HostDiskEvent e = events[event_cursor++];
        switch (e.kind) {
        // The press gets a time in milliseconds derived from the frame at 60.0988 frames a second:
        // frame 601 gives about 10000 ms.
        case 'A': press_and_report((uint64_t)((double)frame * 1000.0 / 60.0988), frame); break;
        case 'S': {
            // A select applies only with the drive empty and a side in range; otherwise only the
            // refusal is printed.
            bool ok = rur_fds_side() < 0 && (unsigned)e.side < rur_fds_side_count();
            if (ok) selected_side = e.side;
            printf("[rur disk] f=%ld select side %d%s\n", (long)frame, e.side, ok ? "" : REFUSED);
            break;
        }
        case 'E': {
            int s = rur_fds_side();
            if (rur_fds_eject()) {
                selected_side = s;
                printf("[rur disk] f=%ld eject\n", (long)frame);
                fds_save_flush(FDS_FLUSH_EJECT);
            } else {
                printf("[rur disk] f=%ld eject (drive already empty)\n", (long)frame);
            }
            break;
        }
        case 'I': {
            // An insert without a side uses selected_side: after an eject of side 1, it puts side
            // 1 back.
            int side = e.side >= 0 ? e.side : selected_side;
            bool ok = rur_fds_insert((uint32_t)side);
            if (ok) selected_side = side;
            printf("[rur disk] f=%ld insert side %u%s\n", (long)frame, (unsigned)side, ok ? "" : REFUSED);
            break;
        }
        }
    }
}

void rur_host_window_replay_active(int active) { replay_active = active != 0; }

// Applies every script step due by this frame to host_seats, with the port masked to 0..3. It then
// copies the seat bytes into dst and runs the due disk events. It returns 1 whenever replay is
// active, even when dst is null.
int rur_host_window_replay(int64_t frame, uint8_t *dst, size_t len)
{
    if (!replay_active) return 0;
    while (host_script_cursor < host_script_count && host_script[host_script_cursor].frame <= frame) {
        const HostScriptStep &st = host_script[host_script_cursor++];
        host_seats[st.port & 3] = st.buttons;
    }
    // A len above 4 copies only 4 bytes and leaves the rest of dst unchanged.
    if (dst) memcpy(dst, host_seats, len < 4 ? len : 4);
    if (event_count) disk_tick(frame);
    return 1;
}
