// Rewind: while the game runs with no panel open, a save-state image every
// interval frames goes into the snapshot ring keyed by the frame's low 32
// bits, with a history entry holding the frame, the image's size and a copy
// of the current thumbnail. The ring holds the images compact (differences
// between moments, packed), so an HD pack's large states keep the reach.
// The history keeps at most depth entries and 128 MiB of images as held,
// dropping the oldest first; when that limit and not the depth bounds it,
// the rewind view says how far back it reaches. It lives in a circular
// array so a capture moves no entries. Resuming from an entry loads its
// image and forgets everything newer. The rewind view is drawn inside the
// save-state module's panel window (state_ui.cpp).
#include "frontend/state_ui.h"
#include "host/window_link.h"

#include <imgui.h>

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

static RurStateUi &M = rur_state_ui_m;

RewindEntry *rur_state_ui_rewind_entry(int index)
{
    if (index < 0 || index >= M.history_count || !M.history) return nullptr;
    return &M.history[(M.history_head + index) % M.history_capacity];
}

static void drop_oldest(void)
{
    RewindEntry *e = rur_state_ui_rewind_entry(0);
    obe_snap_ring_drop_tick(M.ring, e->tick);
    rur_state_ui_thumb_release(&e->thumb);
    M.history_bytes = obe_snap_ring_bytes(M.ring);
    M.history_head = (M.history_head + 1) % M.history_capacity;
    M.history_count--;
}

static void drop_newest(void)
{
    RewindEntry *e = rur_state_ui_rewind_entry(M.history_count - 1);
    rur_state_ui_thumb_release(&e->thumb);
    M.history_count--;
}

void rur_state_ui_rewind_clear(void)
{
    for (int i = 0; i < M.history_count; i++) rur_state_ui_thumb_release(&rur_state_ui_rewind_entry(i)->thumb);
    M.history_head = M.history_count = 0;
    M.history_bytes = 0;
    M.history_capped = 0;
    obe_snap_ring_clear(M.ring);
    M.last_capture = -1;
    M.rewind_selection = 0;
}

void rur_state_ui_rewind_stop(void)
{
    rur_state_ui_rewind_clear();
    obe_snap_ring_destroy(M.ring);
    M.ring = nullptr;
    free(M.history);
    M.history = nullptr;
    M.history_capacity = 0;
}

void rur_state_ui_rewind_start(void)
{
    rur_state_ui_rewind_stop();
    // Each capture is a new image of a few megabytes (more with an HD pack)
    // and the oldest is freed soon after. Kept in the heap and not handed
    // back to the system, a new image takes a freed one's pages instead of
    // faulting in fresh ones (with an HD pack at scale 4 that was a sixth
    // of the frame time).
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    M.ring = obe_snap_ring_create((uint32_t)M.depth);
    M.history = (RewindEntry *)calloc((size_t)M.depth, sizeof *M.history);
    if (!M.ring || !M.history) {
        // Without both there is no rewind; the ring's absence says so.
        obe_snap_ring_destroy(M.ring);
        M.ring = nullptr;
        free(M.history);
        M.history = nullptr;
        return;
    }
    M.history_capacity = M.depth;
}

void rur_state_ui_configure(int enabled, int depth, int interval)
{
    uint8_t e = enabled != 0;
    depth = depth < 4 ? 4 : depth > 240 ? 240 : depth;
    interval = interval < 1 ? 1 : interval > 60 ? 60 : interval;
    if (e == M.enabled && depth == M.depth && interval == M.interval) return;
    rur_state_ui_rewind_clear();
    M.enabled = e;
    M.depth = depth;
    M.interval = interval;
    if (M.ring) rur_state_ui_rewind_start();
}

void rur_state_ui_reset(void) { rur_state_ui_rewind_clear(); }

int rur_state_ui_capture_due(int64_t f)
{
    if (!M.enabled || !M.ring || M.panel != STATE_PANEL_CLOSED || !rur_state_ui_usable()) return 0;
    return M.last_capture < 0 || f < M.last_capture || f - M.last_capture >= M.interval;
}

void rur_state_ui_frame(int64_t f)
{
    if (!M.host.state_save || !M.host.state_restore || (M.host.states_available && !M.host.states_available())) {
        if (M.history_count || M.last_capture >= 0) rur_state_ui_rewind_clear();
        return;
    }
    if (!rur_state_ui_capture_due(f)) return;
    if (f < M.last_capture) rur_state_ui_rewind_clear();
    uint8_t *image = nullptr;
    size_t size = 0;
    char error[256] = {};
    if (!M.host.state_save(&image, &size, error, sizeof error)) return rur_state_ui_message(error);
    if (!image || size == 0 || size > STATE_IMAGE_MAX) {
        free(image);
        return rur_state_ui_message("Rewind snapshot exceeds the memory limit");
    }
    while (M.history_count > 0 && (M.history_bytes + size > STATE_HISTORY_MAX || M.history_count >= M.depth)) {
        if (M.history_count < M.depth) M.history_capped = 1;
        drop_oldest();
    }
    uint32_t tick = (uint32_t)f;
    int kept = obe_snap_ring_store(M.ring, tick, image, size);
    M.history_bytes = obe_snap_ring_bytes(M.ring);
    if (!kept) return rur_state_ui_message("Could not retain rewind snapshot");
    RewindEntry *e = &M.history[(M.history_head + M.history_count) % M.history_capacity];
    e->tick = tick;
    e->frame = f;
    e->size = size;
    e->thumb.texture = nullptr;
    e->thumb.has_picture = M.live.has_picture;
    if (M.live.has_picture) memcpy(e->thumb.pixels, M.live.pixels, sizeof e->thumb.pixels);
    M.history_count++;
    M.last_capture = f;
}

void rur_state_ui_rewind_commit(void)
{
    if (!rur_state_ui_usable() || M.history_count == 0) return;
    RewindEntry *e = rur_state_ui_rewind_entry(M.rewind_selection);
    if (!e) return;
    uint64_t size = 0;
    const uint8_t *image = obe_snap_ring_peek(M.ring, e->tick, &size);
    if (!image) return rur_state_ui_message("History entry unavailable");
    char error[256] = {};
    if (!M.host.state_restore(image, (size_t)size, error, sizeof error)) return rur_state_ui_message(error);
    uint32_t tick = e->tick;
    int64_t frame = e->frame;
    obe_snap_ring_drop_after(M.ring, tick);
    M.history_bytes = obe_snap_ring_bytes(M.ring);
    while (M.history_count > 0 && rur_state_ui_rewind_entry(M.history_count - 1)->tick > tick) drop_newest();
    M.last_capture = frame;
    M.rewind_selection = M.history_count > 0 ? M.history_count - 1 : 0;
    M.panel = STATE_PANEL_CLOSED;
    rur_state_ui_message("Resumed from rewind");
    if (M.host.toast) M.host.toast("STATE LOADED", "Resumed from rewind");
}

static double ago(const RewindEntry *e)
{
    uint64_t now = M.host.frames_done ? M.host.frames_done() : 0;
    return M.host.frame_seconds * (double)((int64_t)now - e->frame);
}

void rur_state_ui_rewind_view(void)
{
    static const char *const HINT[] = {"Left / Right: choose a moment", "Enter / A: resume", "Escape / B: cancel"};
    static const char *const BUTTONS[] = {"Resume here", "Close"};
    rur_state_ui_hint(HINT, 3);
    ImGui::Separator();
    int pressed = -1;
    if (M.history_count == 0) {
        ImGui::TextWrapped("%s", M.enabled ? "Play a little longer to build rewind history."
                                           : "Rewind is disabled. Enable it in the launcher's settings.");
        rur_state_ui_buttons(BUTTONS + 1, 1, 110, false, &pressed);
        if (pressed == 0) rur_state_ui_close();
        return;
    }
    if (M.rewind_selection >= M.history_count) M.rewind_selection = M.history_count - 1;
    if (M.rewind_selection < 0) M.rewind_selection = 0;
    RewindEntry *s = rur_state_ui_rewind_entry(M.rewind_selection);
    ImGui::Text("%.1f seconds ago", ago(s));
    if (M.history_capped)
        ImGui::TextWrapped(
            "The %d MiB memory limit keeps %d of the %d moments chosen: rewind reaches %.1f seconds back.",
            (int)(STATE_HISTORY_MAX >> 20), M.history_count, M.depth, ago(rur_state_ui_rewind_entry(0)));
    // The slider leaves its label the room it needs.
    const ImGuiStyle &st = ImGui::GetStyle();
    float slider = ImGui::GetContentRegionAvail().x - ImGui::CalcTextSize("History").x - st.ItemInnerSpacing.x;
    ImGui::SetNextItemWidth(slider > ImGui::GetFontSize() ? slider : ImGui::GetFontSize());
    ImGui::SliderInt("History", &M.rewind_selection, 0, M.history_count - 1, "");
    s = rur_state_ui_rewind_entry(M.rewind_selection);
    ImVec2 avail = ImGui::GetContentRegionAvail();
    // Tenths of a second, or hundredths where moments closer than that
    // would read the same (every 4 frames is 0.07 s apart).
    int decimals = 1;
    int near = M.rewind_selection - 2 < 0 ? 0 : M.rewind_selection - 2;
    for (int k = near + 1; k < M.rewind_selection + 3 && k < M.history_count && decimals == 1; k++) {
        char a[32], b[32];
        snprintf(a, sizeof a, "%.1f", ago(rur_state_ui_rewind_entry(k - 1)));
        snprintf(b, sizeof b, "%.1f", ago(rur_state_ui_rewind_entry(k)));
        if (!strcmp(a, b)) decimals = 2;
    }
    // The strip: up to five moments around the selection, as many as fit
    // with their ages whole.
    char widest[48];
    snprintf(widest, sizeof widest, "> %.*fs", decimals, ago(rur_state_ui_rewind_entry(0)));
    float a = (avail.x - 40) / 5;
    a = a < 160 ? a : 160;
    float cell = a > ImGui::CalcTextSize(widest).x ? a : ImGui::CalcTextSize(widest).x;
    int shown = (int)((avail.x + st.ItemSpacing.x) / (cell + st.ItemSpacing.x));
    shown = shown < 1 ? 1 : shown > 5 ? 5 : shown;
    int first = M.rewind_selection - (shown - 1) / 2 < 0 ? 0 : M.rewind_selection - (shown - 1) / 2;
    int end = first + shown < M.history_count ? first + shown : M.history_count;
    // The selected moment's picture takes the height the rest leaves, where
    // that makes it larger than the strip's; a low window shows the strip
    // alone, its pictures all one size, the selected moment's marked.
    float strip = a * 108 / 192 + st.ItemSpacing.y + ImGui::GetTextLineHeight();
    float th = avail.y - st.ItemSpacing.y - strip - rur_state_ui_footer(BUTTONS, 2, 190);
    float w = th * 192 / 108;
    w = w < avail.x ? w : avail.x;
    if (w > a && w >= ImGui::GetFontSize()) rur_state_ui_thumb_image(&s->thumb, w, w * 108 / 192);
    for (int k = first; k < end; k++) {
        RewindEntry *e = rur_state_ui_rewind_entry(k);
        if (k > first) ImGui::SameLine();
        ImGui::PushID(k);
        ImGui::BeginGroup();
        rur_state_ui_thumb_image(&e->thumb, a, a * 108 / 192);
        if (ImGui::IsItemClicked()) M.rewind_selection = k;
        ImGui::Text("%s%.*fs", k == M.rewind_selection ? "> " : "", decimals, ago(e));
        ImGui::EndGroup();
        ImGui::PopID();
    }
    rur_state_ui_buttons(BUTTONS, 2, 190, false, &pressed);
    if (pressed == 0) rur_state_ui_rewind_commit();
    else if (pressed == 1) rur_state_ui_close();
}
