// The disk action button's state machine and toast texts. States: idle
// (prompt closed, no target), prompt shown (before the deadline), swap
// pending (target set, the frame step inserts it once its frame has come
// and the drive is empty), waiting for the write (target set, the disk
// still in; the frame step ejects when the drive stops writing). A
// successful insert ends a swap and shows the prompt for one window.
#include "host/disk_action.h"

#include <cstdio>
#include <cstring>

// A missing count callback reads as zero sides, which makes press and choose return RUR_DISK_NONE.
static int cb_count(const rur_disk_action *a) { return a->callbacks.count ? a->callbacks.count(a->callbacks.user) : 0; }

static int cb_writing(const rur_disk_action *a)
{
    // A missing writing callback reads as "not writing", so ejects happen at once.
    return a->callbacks.writing && a->callbacks.writing(a->callbacks.user);
}

static void eject(rur_disk_action *a)
{
    if (a->callbacks.eject) a->callbacks.eject(a->callbacks.user);
}

void rur_disk_action_init(rur_disk_action *a, const rur_disk_callbacks *callbacks)
{
    memset(a, 0, sizeof *a);
    if (callbacks) a->callbacks = *callbacks;
    // window is in milliseconds (deadline is compared with ms), insert_delay in frames (insert_at
    // is compared with frame).
    a->window = 3000;
    a->insert_delay = 30;
    a->target = -1;
    a->last_side = a->callbacks.side ? a->callbacks.side(a->callbacks.user) : -1;
}

static int advance_target(rur_disk_action *a, uint64_t frame)
{
    int count = cb_count(a);
    // The target cycles while a swap is pending, e.g. with 4 sides, target 3 becomes 0. While
    // waiting, insert_at is set by the frame step after the eject instead.
    a->target = count > 0 ? (a->target + 1) % count : -1;
    if (!a->waiting) a->insert_at = frame + a->insert_delay;
    return RUR_DISK_NEXT;
}

// Takes the disk out (now, or once the write ends) with `next` as target.
static int swap_to(rur_disk_action *a, uint64_t frame, int next)
{
    // Without a side callback the drive cannot be observed, so nothing is ejected and only the
    // insert is scheduled.
    if (!a->callbacks.side) {
        a->target = next;
        a->insert_at = frame + a->insert_delay;
        return RUR_DISK_INSERT;
    }
    int s = a->callbacks.side(a->callbacks.user);
    a->target = next;
    a->insert_at = frame + a->insert_delay;
    // With the drive already empty there is nothing to take out.
    if (s < 0) return RUR_DISK_INSERT;
    a->last_side = s;
    // An ongoing write defers the eject to rur_disk_action_frame through waiting.
    if (cb_writing(a)) a->waiting = 1;
    else eject(a);
    return RUR_DISK_SWAP;
}

static int start_swap(rur_disk_action *a, uint64_t frame)
{
    // The live side is preferred, falling back to the last one seen when the drive is empty. With
    // count 4 and current 3, next is 0; with no side ever seen, next is 0.
    int current = a->last_side;
    if (a->callbacks.side) {
        int s = a->callbacks.side(a->callbacks.user);
        if (s >= 0) current = s;
    }
    int count = cb_count(a);
    int next = count <= 0 ? -1 : current < 0 ? 0 : (current + 1) % count;
    return swap_to(a, frame, next);
}

int rur_disk_action_press(rur_disk_action *a, uint64_t ms, uint64_t frame)
{
    if (cb_count(a) <= 0) return RUR_DISK_NONE;
    // The first press only opens the prompt and starts its window.
    if (!a->open) {
        a->open = 1;
        a->deadline = ms + a->window;
        return RUR_DISK_PEEK;
    }
    // Visibility is judged against the old deadline before it is extended.
    bool showing = ms < a->deadline;
    a->deadline = ms + a->window;
    if (a->target >= 0) return advance_target(a, frame);
    // Once the prompt has expired, a press only shows it again, unless a write is being waited
    // for.
    if (showing || a->waiting) return start_swap(a, frame);
    return RUR_DISK_PEEK;
}

int rur_disk_action_choose(rur_disk_action *a, uint64_t ms, uint64_t frame, int side)
{
    int count = cb_count(a);
    // The unsigned cast rejects negative sides and sides at or above count in one compare; a
    // negative count counts as 0.
    if (!a->callbacks.count || (unsigned)side >= (unsigned)(count < 0 ? 0 : count)) return RUR_DISK_NONE;
    a->open = 1;
    a->deadline = ms + a->window;
    // During a pending swap, choosing only retargets; the disk is not ejected again.
    if (a->target >= 0) {
        a->target = side;
        if (!a->waiting) a->insert_at = frame + a->insert_delay;
        return RUR_DISK_NEXT;
    }
    // Choosing the side already in the drive just shows the prompt.
    if (a->callbacks.side && a->callbacks.side(a->callbacks.user) == side) return RUR_DISK_PEEK;
    return swap_to(a, frame, side);
}

void rur_disk_action_cancel(rur_disk_action *a)
{
    // The disk is left as it is, and the prompt's open state and deadline are unchanged.
    a->target = -1;
    a->waiting = 0;
}

int rur_disk_action_frame(rur_disk_action *a, uint64_t ms, uint64_t frame)
{
    bool present = false;
    if (a->callbacks.side) {
        int c = a->callbacks.side(a->callbacks.user);
        // While waiting: if the disk has gone, waiting ends and the insert is scheduled from now.
        // If it is still writing, nothing happens. Once writing stops, the disk is ejected and 1
        // is returned.
        if (a->waiting) {
            if (c < 0) {
                a->waiting = 0;
                a->insert_at = frame + a->insert_delay;
                return 0;
            }
            if (cb_writing(a)) return 0;
            a->waiting = 0;
            eject(a);
            a->insert_at = frame + a->insert_delay;
            return 1;
        }
        if (c >= 0) {
            a->last_side = c;
            present = true;
        }
    } else if (a->waiting) {
        a->waiting = 0;
        a->insert_at = frame + a->insert_delay;
        return 0;
    }
    if (a->target < 0 || (int64_t)frame < (int64_t)a->insert_at) return 0;
    int t = a->target;
    // The target is cleared before the insert attempt, so a failed insert or a disk still present
    // ends the swap with no retry.
    a->target = -1;
    if (present) return 0;
    if (!a->callbacks.insert || !a->callbacks.insert(a->callbacks.user, t)) return 0;
    a->last_side = t;
    // A successful insert reopens the prompt for one full window.
    a->open = 1;
    a->deadline = ms + a->window;
    return 1;
}

int rur_disk_action_toast(const rur_disk_action *a, uint64_t ms, rur_disk_toast *t)
{
    memset(t, 0, sizeof *t);
    const rur_disk_callbacks &cb = a->callbacks;
    t->side = cb.side ? cb.side(cb.user) : -1;
    t->target = a->target;
    t->count = cb_count(a);
    t->swap_pending = a->target >= 0;
    t->waiting = a->waiting;
    // The motor is reported only while a disk is in.
    t->motor = t->side >= 0 && cb.motor ? (uint8_t)(cb.motor(cb.user) != 0) : 0;
    const char *status = cb.save_status ? cb.save_status(cb.user) : nullptr;
    // An empty status string counts as no status.
    t->save_status = status && *status ? status : nullptr;
    if (!cb.count || t->count <= 0) {
        t->next = -1;
    } else if (a->target >= 0) {
        // next mirrors what the next press would pick: target plus 1 during a swap, else the
        // current or last side plus 1, or 0 if none.
        t->next = (a->target + 1) % t->count;
    } else {
        int base = t->side >= 0 ? t->side : a->last_side;
        t->next = base < 0 ? 0 : (base + 1) % t->count;
    }
    // A pending swap keeps the toast visible past the deadline. After the deadline, only waiting
    // keeps it shown.
    if (t->count <= 0 || !a->open) t->visible = 0;
    else if (ms < a->deadline || a->target >= 0) t->visible = 1;
    else t->visible = a->waiting;
    return t->visible;
}

void rur_disk_side_name(char *buffer, size_t size, int side)
{
    if (!buffer || !size) return;
    // Two sides per disk: side 0 is "DISK 1 SIDE A", side 3 is "DISK 2 SIDE B".
    if (side < 0) snprintf(buffer, size, "NO DISK");
    else snprintf(buffer, size, "DISK %d SIDE %c", side / 2 + 1, 'A' + side % 2);
}

// Appends to a text cut to its buffer.
static void append(char *buf, size_t size, const char *fmt, const char *a, const char *b = nullptr)
{
    size_t len = strlen(buf);
    // When only the NUL fits, nothing is appended; otherwise snprintf cuts the text to the
    // remaining space.
    if (len + 1 >= size) return;
    snprintf(buf + len, size - len, fmt, a, b);
}

void rur_disk_toast_text(const rur_disk_toast *t, const char *label, char *title, size_t title_size, char *body,
                         size_t body_size)
{
    // 24 bytes hold the longest name: "DISK ", ten digits, " SIDE B" and the NUL.
    char side[24], target[24], next[24];
    rur_disk_side_name(side, sizeof side, t->side);
    rur_disk_side_name(target, sizeof target, t->target);
    rur_disk_side_name(next, sizeof next, t->next);
    if (title && title_size) {
        // Title priority: a write wait shows the side in the drive, a pending swap its target,
        // then the current side, then an empty drive.
        if (t->waiting) snprintf(title, title_size, "%s", side);
        else if (t->swap_pending) snprintf(title, title_size, "SWAPPING TO %s", target);
        else if (t->side >= 0) snprintf(title, title_size, "%s", side);
        else snprintf(title, title_size, "DRIVE EMPTY");
    }
    if (!body || !body_size) return;
    body[0] = 0;
    if (t->waiting) append(body, body_size, "WAITING FOR THE DISK WRITE\nTHEN SWAPPING TO %s", target);
    else if (t->swap_pending) append(body, body_size, "%s", "DRIVE EMPTY");
    else if (t->side < 0) append(body, body_size, "%s", "NO DISK IN THE DRIVE");
    else append(body, body_size, "MOTOR %s", t->motor ? "ON" : "OFF");
    if (t->save_status) append(body, body_size, "\nSAVE: %s", t->save_status);
    if (!label || !*label) label = "DISK";
    // A single side with the disk in can only be reinserted, e.g. count 1 and side 0 give next (0
    // + 1) % 1 = 0.
    if (t->count > 1 || t->side < 0 || t->swap_pending) append(body, body_size, "\n%s AGAIN: %s", label, next);
    else append(body, body_size, "\n%s AGAIN: REINSERT %s", label, next);
}
