/* launcher_nav.cpp - keyboard and gamepad navigation across the launcher's
 * nested windows. The pages draw their cards as child windows two or three
 * deep under the body. Dear ImGui scores a directional move over every
 * widget of the launcher's window tree, but then keeps a result in the
 * focused window over a nearer one anywhere else, and of the other windows
 * lets only a direct child of the focused one compete: from the header,
 * Down went to PLAY past every card. Its own measure also narrows the
 * focused widget to the column the earlier moves kept and counts a widget
 * beside that column as barely farther, so a taller button at the far end
 * of a row won over the widget right below. Here a move goes to the nearest
 * widget that way, measured from the whole focused widget, whatever window
 * holds it: the toolkit's item hook (ui_base/imgui_item_hook.h) shows each
 * widget it scored for the move, and the nearest of them replaces its
 * result before it is applied. Of a window the focus is not in, a widget
 * counts only for the part of it shown (from PLAY, not one hidden under
 * the body's lower edge); with no widget that way the focus stays where it
 * is, whatever the toolkit found. The column (or row) the toolkit keeps is
 * still carried between windows for the moves it answers itself.
 * Widgets scrolled out of sight come first all the same: while a
 * scrolling window around the focus (the body, a list) still hides
 * content in the move's direction, a result outside that window is put
 * off, the window scrolls on and the move is made again. A pad's stick
 * resting short of the level from which it holds a direction scrolls
 * nothing.
 *
 * A focus can also fall off its widget: Escape clears it (or hands it to a
 * child window, which no widget answers to), a closed popup hands back a
 * window with nothing focused, a widget goes away. Tab then finds nothing
 * to go on from. The focused widget of each top window (the launcher's and
 * every open popup's) is noted each frame; a fall-off gives the focus back
 * to that widget, or, when it is gone, to the first widget of the window. */
#include "launcher_ui/launcher_nav.h"

#include <cfloat>

#include "imgui.h"
#include "imgui_internal.h"
#include "ui_base/imgui_item_hook.h"

namespace {

/* The focused widget of one top window as it was at the end of a frame. */
struct NavKept {
    ImGuiWindow *root;   /* the top window; null: a free slot */
    ImGuiWindow *window; /* the window that draws the widget */
    ImGuiID id, scope;
    ImRect rect_rel; /* relative to the window's content origin */
};

constexpr int kKeptWindows = 8;
NavKept s_kept[kKeptWindows];

/* The last frame's directional move: the window it left, that window's
 * content origin and the move's direction. */
ImGuiWindow *s_move_from;
ImVec2 s_move_from_origin;
ImGuiDir s_move_dir = ImGuiDir_None;

/* A move put off while a window scrolls: made again after the scroll. */
ImGuiWindow *s_retry_window;
ImGuiDir s_retry_dir = ImGuiDir_None;
float s_retry_delta;

/* A fall-off seen at the end of a frame, mended at the start of the next
 * (a request made after the frame's widgets would meet no widget). */
enum NavMend { MEND_NONE, MEND_RESTORE, MEND_FIRST };
NavMend s_mend;
ImGuiWindow *s_mend_root;
ImGuiID s_mend_from;  /* the focus id the mend replaces */
ImGuiID s_frame_from; /* the focus id as the frame's widgets began */

NavKept *kept_for(ImGuiWindow *root, bool add)
{
    NavKept *free_slot = nullptr;
    for (NavKept &k : s_kept) {
        if (k.root == root) return &k;
        if (!k.root && !free_slot) free_slot = &k;
    }
    return add ? free_slot : nullptr;
}

/* The innermost window around the focus, below its top window, that does
 * not hold the result and still hides content towards dir; null when the
 * result may stand. */
ImGuiWindow *hides_more(ImGuiWindow *from, ImGuiWindow *result, ImGuiDir dir)
{
    for (ImGuiWindow *w = from; w && w != w->RootWindow; w = w->ParentWindow) {
        if (result == w || ImGui::IsWindowChildOf(result, w, false)) return nullptr;
        bool more = dir == ImGuiDir_Down    ? w->Scroll.y < w->ScrollMax.y - 0.5f
                    : dir == ImGuiDir_Up    ? w->Scroll.y > 0.5f
                    : dir == ImGuiDir_Right ? w->Scroll.x < w->ScrollMax.x - 0.5f
                                            : w->Scroll.x > 0.5f;
        if (more) return w;
    }
    return nullptr;
}

bool better(const ImGuiNavItemData &a, const ImGuiNavItemData &b)
{
    return a.DistBox < b.DistBox || (a.DistBox == b.DistBox && a.DistCenter < b.DistCenter);
}

/* The moves the toolkit's own rules answer: tabbing, page moves, wrapping. */
constexpr ImGuiNavMoveFlags kOwnRules =
    ImGuiNavMoveFlags_IsTabbing | ImGuiNavMoveFlags_AlsoScoreVisibleSet | ImGuiNavMoveFlags_WrapMask_;

float gap(float a_min, float a_max, float b_min, float b_max)
{
    return a_max < b_min ? a_max - b_min : b_max < a_min ? a_min - b_max : 0.0f;
}

ImGuiDir way_of(float dx, float dy)
{
    if (ImFabs(dx) > ImFabs(dy)) return dx > 0 ? ImGuiDir_Right : ImGuiDir_Left;
    return dy > 0 ? ImGuiDir_Down : ImGuiDir_Up;
}

/* How far a widget lies from the focused one in the move's direction:
 * along it, across it (0 when the two overlap that way) and across from
 * the focused one's left edge (for Left and Right, its middle). */
struct NavDistance {
    float along, across, offset;
};

/* Whether cand lies in direction dir from source, and how far. Which way a
 * widget lies is the toolkit's own rule: rows are compared on the middle of
 * their height, so that touching rows stay apart, and a widget in another
 * row lies up or down, never sideways. */
bool nav_distance(const ImRect &source, const ImRect &cand, ImGuiDir dir, NavDistance *d)
{
    float dx = gap(cand.Min.x, cand.Max.x, source.Min.x, source.Max.x);
    float dy = gap(ImLerp(cand.Min.y, cand.Max.y, 0.2f), ImLerp(cand.Min.y, cand.Max.y, 0.8f),
                   ImLerp(source.Min.y, source.Max.y, 0.2f), ImLerp(source.Min.y, source.Max.y, 0.8f));
    ImGuiDir way;
    if (dx != 0.0f && dy != 0.0f) way = way_of(dx / 1000.0f + (dx > 0 ? 1.0f : -1.0f), dy);
    else if (dx != 0.0f || dy != 0.0f) way = way_of(dx, dy);
    else {
        float cx = cand.GetCenter().x - source.GetCenter().x, cy = cand.GetCenter().y - source.GetCenter().y;
        if (cx == 0.0f && cy == 0.0f) return false;
        way = way_of(cx, cy);
    }
    if (way != dir) return false;
    bool vertical = dir == ImGuiDir_Up || dir == ImGuiDir_Down;
    d->along = ImFabs(vertical ? dy : dx);
    d->across = ImFabs(vertical ? dx : dy);
    float at = vertical ? source.Min.x + 1.0f : source.GetCenter().y;
    d->offset = ImFabs(vertical ? gap(cand.Min.x, cand.Max.x, at, at) : gap(cand.Min.y, cand.Max.y, at, at));
    return true;
}

/* Whether a is nearer than b: the nearest row (column for Left and Right)
 * first, widgets less than row_slack apart along the move counting as one
 * row (a tall button beside a checkbox); in that row the widget nearest
 * across, and of those overlapping the focused one the one under its left
 * edge (beside its middle), or nearest to it: a wide widget goes down to
 * the first of the narrower ones under it. */
bool nearer(const NavDistance &a, const NavDistance &b, float row_slack)
{
    if (ImFabs(a.along - b.along) > row_slack) return a.along < b.along;
    if (a.across != b.across) return a.across < b.across;
    if (a.offset != b.offset) return a.offset < b.offset;
    return a.along < b.along;
}

/* The directional move the frame's widgets are scored for, and the nearest
 * of them that way seen so far. */
struct NavPick {
    bool on;
    ImGuiDir dir;
    ImGuiWindow *from;
    ImRect source; /* the focused widget, absolute */
    int scored;    /* the toolkit's count of scored widgets at the last one seen */
    float slack;   /* how far apart along the move two widgets still share a row */
    ImGuiNavItemData best;
    NavDistance dist;
};
NavPick s_pick;

/* Called for each widget laid out while a pick runs; a widget the toolkit
 * has just scored for the move is one it may go to. What tells it is
 * NavScoringDebugCount, a debugging count of Dear ImGui's (internal, and
 * free to change between its releases) that goes up each time the toolkit
 * scores a widget: when it has moved since the last widget seen, the
 * toolkit has just scored this one. */
void pick_item(ImGuiContext *ctx, ImGuiID id, const ImRect &nav_rect, const ImGuiLastItemData *)
{
    ImGuiContext &g = *ctx;
    if (!s_pick.on || g.NavScoringDebugCount == s_pick.scored) return;
    s_pick.scored = g.NavScoringDebugCount;
    ImGuiWindow *w = g.CurrentWindow;
    ImRect cand = nav_rect;
    if (w->ParentWindow == g.NavWindow) { /* as the toolkit: of a child window, what shows */
        if (!w->ClipRect.Overlaps(cand)) return;
        cand.ClipWithFull(w->ClipRect);
    }
    // Of a window the focus is not in, only what it shows counts, however
    // deep it stands: from PLAY, a card's widget hidden under the body's
    // lower edge is not above PLAY, nor is one showing a sliver. The
    // windows around the focus scroll their hidden widgets into sight,
    // and are left out.
    ImRect whole = cand;
    for (ImGuiWindow *c = w; c && !ImGui::IsWindowChildOf(g.NavWindow, c, false); c = c->ParentWindow)
        cand.ClipWithFull(c->InnerRect);
    for (int axis = 0; axis < 2; ++axis) {
        float shown = cand.Max[axis] - cand.Min[axis], size = whole.Max[axis] - whole.Min[axis];
        if (shown < size && shown < ImMin(size * 0.5f, g.FontSize)) return;
    }
    NavDistance d;
    if (!nav_distance(s_pick.source, cand, s_pick.dir, &d)) return;
    if (s_pick.best.ID && !nearer(d, s_pick.dist, s_pick.slack)) return;
    s_pick.dist = d;
    ImGuiNavItemData &b = s_pick.best;
    b.Clear();
    b.Window = w;
    b.ID = id;
    b.FocusScopeId = g.CurrentFocusScopeId;
    b.InFlags = g.LastItemData.InFlags;
    b.RectRel = ImGui::WindowRectAbsToRel(w, nav_rect);
    b.DistBox = d.along;
    b.DistCenter = d.across;
}

/* Dear ImGui scrolls the focused window by the stick's travel past its SDL2
 * backend's dead zone (the analog value of the stick's directions), though
 * the backend holds a direction only from LAUNCHER_NAV_STICK_LEVEL on: a
 * stick resting between the two scrolled the body by itself, and the next
 * move went on from the focus the scroll had pushed to the window's edge.
 * The stick directions of the frame's queued events that hold nothing are
 * read as centred, and such an event that changes nothing is dropped: the
 * backend queues it again each frame (it differs from the value it saw
 * last), and a key event each frame would hold back the queued events
 * behind it (Dear ImGui takes no pointer move after a key in the same
 * frame). */
void settle_resting_sticks(ImGuiContext &g)
{
    constexpr int kSticks = ImGuiKey_GamepadRStickDown - ImGuiKey_GamepadLStickLeft + 1;
    ImGuiInputEventKey last[kSticks];
    for (int k = 0; k < kSticks; ++k) {
        const ImGuiKeyData *d = ImGui::GetKeyData((ImGuiKey)(ImGuiKey_GamepadLStickLeft + k));
        last[k] = {ImGuiKey_None, d->Down, d->AnalogValue};
    }
    for (int i = 0; i < g.InputEventsQueue.Size;) {
        ImGuiInputEvent &e = g.InputEventsQueue[i];
        int k = e.Type == ImGuiInputEventType_Key ? e.Key.Key - ImGuiKey_GamepadLStickLeft : -1;
        if (k < 0 || k >= kSticks) {
            ++i;
            continue;
        }
        if (!e.Key.Down) e.Key.AnalogValue = 0.0f;
        if (!e.Key.Down && !last[k].Down && last[k].AnalogValue == 0.0f) {
            g.InputEventsQueue.erase(&e);
            continue;
        }
        last[k] = e.Key;
        ++i;
    }
}

/* Starts a pick when the frame's widgets are scored for a directional move. */
void pick_begin(ImGuiContext &g)
{
    s_pick.on = g.TestEngineHookItems = false;
    if (!g.NavMoveScoringItems || g.NavMoveDir == ImGuiDir_None || !g.NavWindow || (g.NavMoveFlags & kOwnRules)) return;
    s_pick = NavPick{};
    s_pick.on = true;
    s_pick.dir = g.NavMoveDir;
    s_pick.from = g.NavWindow;
    s_pick.scored = g.NavScoringDebugCount;
    s_pick.slack = g.FontSize * 0.5f;
    // The toolkit's scoring rectangle narrows the focused widget to the
    // column (or row) the moves keep; the pick measures from all of it.
    s_pick.source = g.NavScoringRect;
    const ImRect &rel = g.NavWindow->NavRectRel[g.NavLayer];
    if (!rel.IsInverted()) {
        ImRect item = ImGui::WindowRectRelToAbs(g.NavWindow, rel);
        ImGuiAxis across = g.NavMoveDir == ImGuiDir_Up || g.NavMoveDir == ImGuiDir_Down ? ImGuiAxis_X : ImGuiAxis_Y;
        s_pick.source.Min[across] = item.Min[across];
        s_pick.source.Max[across] = item.Max[across];
    }
    ui_item_hook_set(pick_item);
    g.TestEngineHookItems = true;
}

}   // namespace

void launcher_ui_nav_reset(void)
{
    for (NavKept &k : s_kept) k = NavKept{};
    s_pick = NavPick{};
    s_move_from = nullptr;
    s_retry_window = nullptr;
    s_mend = MEND_NONE;
    s_frame_from = 0;
}

void launcher_ui_nav_before_frame(void)
{
    s_move_from = nullptr;
    ImGuiContext *ctx = ImGui::GetCurrentContext();
    if (!ctx) return;
    ImGuiContext &g = *ctx;
    settle_resting_sticks(g);
    NavPick pick = s_pick;
    s_pick.on = g.TestEngineHookItems = false;
    if (!g.NavMoveSubmitted || g.NavMoveDir == ImGuiDir_None || !g.NavWindow || (g.NavMoveFlags & kOwnRules)) return;
    ImGuiNavItemData &local = g.NavMoveResultLocal, &other = g.NavMoveResultOther;
    if (pick.on && pick.from == g.NavWindow && pick.dir == g.NavMoveDir) {
        // The nearest widget that way, or none: the focus then stays. What
        // the toolkit found instead is one the pick left out: hidden in a
        // window the focus is not in (the toolkit measures it where it
        // would stand unclipped, so that from the footer a card scrolled
        // out under the body's lower edge lay below PLAY), a sliver, or
        // one lying the other way from the whole focused widget.
        local = pick.best;
        other.ID = 0;
    } else if (local.ID && other.ID && better(other, local)) {
        local.ID = 0; /* the toolkit then takes the other */
    }
    ImGuiNavItemData *result = local.ID ? &local : other.ID ? &other : nullptr;
    if (ImGuiWindow *w = result ? hides_more(g.NavWindow, result->Window, g.NavMoveDir) : nullptr) {
        bool vertical = g.NavMoveDir == ImGuiDir_Up || g.NavMoveDir == ImGuiDir_Down;
        float left = vertical ? (g.NavMoveDir == ImGuiDir_Down ? w->ScrollMax.y - w->Scroll.y : w->Scroll.y)
                              : (g.NavMoveDir == ImGuiDir_Right ? w->ScrollMax.x - w->Scroll.x : w->Scroll.x);
        float page = (vertical ? w->InnerRect.GetHeight() : w->InnerRect.GetWidth()) * 0.75f;
        float delta = ImMin(left, ImMax(page, 1.0f));
        if (g.NavMoveDir == ImGuiDir_Up || g.NavMoveDir == ImGuiDir_Left) delta = -delta;
        if (vertical) ImGui::SetScrollY(w, w->Scroll.y + delta);
        else ImGui::SetScrollX(w, w->Scroll.x + delta);
        local.ID = other.ID = 0;
        s_retry_window = w;
        s_retry_dir = g.NavMoveDir;
        s_retry_delta = delta;
        return;
    }
    s_move_from = g.NavWindow;
    s_move_from_origin = g.NavWindow->DC.CursorStartPos;
    s_move_dir = g.NavMoveDir;
}

void launcher_ui_nav_after_new_frame(void)
{
    ImGuiContext *ctx = ImGui::GetCurrentContext();
    if (!ctx) return;
    ImGuiContext &g = *ctx;
    if (s_move_from && g.NavJustMovedToId && g.NavWindow) {
        ImGuiAxis kept = s_move_dir == ImGuiDir_Up || s_move_dir == ImGuiDir_Down ? ImGuiAxis_X : ImGuiAxis_Y;
        ImVec2 &pos = g.NavWindow->RootWindowForNav->NavPreferredScoringPosRel[g.NavLayer];
        if (pos[kept] != FLT_MAX) {
            pos[kept] += s_move_from_origin[kept] - g.NavWindow->DC.CursorStartPos[kept];
            // A column (or row) the new widget does not span is not kept:
            // from a card's last row Down to the next card, Up comes back
            // to that card rather than to whatever stands in the old column.
            const ImRect &r = g.NavWindow->NavRectRel[g.NavLayer];
            pos[kept] = ImClamp(pos[kept], r.Min[kept], r.Max[kept]);
        }
    }
    s_move_from = nullptr;
    if (s_retry_window) {
        // The move again, from where the focused widget stands once the
        // window has scrolled, keeping its column (or row).
        ImGuiWindow *w = g.NavWindow;
        ImGuiDir dir = s_retry_dir;
        bool vertical = dir == ImGuiDir_Up || dir == ImGuiDir_Down;
        s_retry_window = nullptr;
        if (w && !g.NavMoveSubmitted && !g.ActiveId && g.NavLayer == ImGuiNavLayer_Main) {
            ImRect r = ImGui::WindowRectRelToAbs(w, w->NavRectRel[ImGuiNavLayer_Main]);
            r.Translate(vertical ? ImVec2(0, -s_retry_delta) : ImVec2(-s_retry_delta, 0));
            ImVec2 pos = w->RootWindowForNav->NavPreferredScoringPosRel[ImGuiNavLayer_Main];
            if (vertical && pos.x != FLT_MAX) r.Min.x = r.Max.x = pos.x + w->DC.CursorStartPos.x;
            if (!vertical && pos.y != FLT_MAX) r.Min.y = r.Max.y = pos.y + w->DC.CursorStartPos.y;
            ImGui::NavMoveRequestSubmit(dir, dir, ImGuiNavMoveFlags_None,
                                        ImGuiScrollFlags_KeepVisibleEdgeX | ImGuiScrollFlags_KeepVisibleEdgeY);
            g.NavScoringRect = g.NavScoringNoClipRect = r;
            s_move_from = nullptr;
        }
    }
    pick_begin(g);

    NavMend mend = s_mend;
    s_mend = MEND_NONE;
    s_frame_from = g.NavId;
    // Only while nothing else moved the focus since, no widget is active
    // and the window is still there.
    if (mend == MEND_NONE || g.NavId != s_mend_from || g.NavJustMovedToId || g.ActiveId || !s_mend_root->WasActive ||
        g.NavWindowingTarget || g.NavLayer != ImGuiNavLayer_Main ||
        (g.NavWindow ? g.NavWindow->RootWindow != s_mend_root : s_mend_from != 0))
        return;
    if (!g.NavWindow) ImGui::FocusWindow(s_mend_root);
    NavKept *k = kept_for(s_mend_root, false);
    if (mend == MEND_RESTORE && k) {
        g.NavWindow = k->window;
        ImGui::SetNavID(k->id, ImGuiNavLayer_Main, k->scope, k->rect_rel);
        if (g.NavInitRequestFromMove) { /* an arrow pressed with nothing focused: it goes on from here */
            g.NavInitRequest = g.NavInitRequestFromMove = false;
            g.NavInitResult.ID = 0;
        }
        return;
    }
    if (g.NavMoveSubmitted || g.NavInitRequest) return; /* the toolkit finds a widget itself */
    if (k) *k = NavKept{};
    ImGui::SetNavWindow(s_mend_root);
    ImGui::NavInitWindow(s_mend_root, true);
}

void launcher_ui_nav_end_frame(void)
{
    ImGuiContext *ctx = ImGui::GetCurrentContext();
    if (!ctx) return;
    ImGuiContext &g = *ctx;
    for (NavKept &k : s_kept)
        if (k.root && !k.root->Active) k = NavKept{}; /* a popup that closed */
    ImGuiWindow *w = g.NavWindow;
    if (g.NavLayer != ImGuiNavLayer_Main || g.NavWindowingTarget) return;
    if (!w) {
        // No window has the focus (a popup that opened before any other
        // window closed): the front window takes it.
        ImGuiWindow *front = nullptr;
        for (int i = g.WindowsFocusOrder.Size - 1; i >= 0 && !front; --i) {
            ImGuiWindow *c = g.WindowsFocusOrder[i];
            if (c->Active && !(c->Flags & (ImGuiWindowFlags_NoNavInputs | ImGuiWindowFlags_Tooltip))) front = c;
        }
        if (!front || g.NavAnyRequest || g.ActiveId) return;
        s_mend_root = front;
        s_mend_from = 0;
        s_mend = kept_for(front, false) ? MEND_RESTORE : MEND_FIRST;
        return;
    }
    ImGuiWindow *root = w->RootWindow;
    if (g.NavId && g.NavIdIsAlive) {
        if (NavKept *k = kept_for(root, true))
            *k = {root, w, g.NavId, g.NavFocusScopeId, w->NavRectRel[ImGuiNavLayer_Main]};
        return;
    }
    // A move, a tab or a first focus on its way, a focus handed over during
    // the frame (a closing popup gives it back after its widget was drawn):
    // the next frame tells.
    if (g.NavAnyRequest || g.ActiveId || g.NavId != s_frame_from) return;
    NavKept *k = kept_for(root, false);
    s_mend_root = root;
    s_mend_from = g.NavId;
    if (k && g.NavId != k->id) {
        s_mend = MEND_RESTORE;
        return;
    }
    // The noted widget itself is not there: gone, unless its window only
    // skipped its widgets this frame (scrolled out of sight).
    if (k && k->window->Active && k->window->SkipItems) return;
    s_mend = MEND_FIRST;
}
