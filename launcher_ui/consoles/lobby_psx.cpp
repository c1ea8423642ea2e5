/* lobby_psx.cpp - what a lobby of the PlayStation profile adds to the room:
 * the memory card that seat P2 may bring (its offer every frame, the
 * button on P2's row and the note under the seats) and the session's BIOS
 * line. Every function does nothing in a lobby of any other profile. */
#include "launcher_ui/consoles/lobby_psx.h"

#include <cstdio>
#include <cstring>

#include "imgui.h"
#include "launcher_ui/netplay_chat.h"
#include "launcher_ui/panel_helpers.h"

// Every user-visible string in the lobby goes through the network-play translator, including the
// printf formats that carry a member's name.
static const char *T(const char *s) { return launcher_ui_np_tr(s); }

// A model with no profile, or a profile with no id, counts as some other profile, so every entry
// point below returns without drawing or calling anything.
static bool psx_lobby(const LauncherModel *m)
{
    return m->profile && m->profile->id && strcmp(m->profile->id, "psx") == 0;
}

/* The local first memory card can go into a match: switched on, and not a
 * card whose last inspection found it unformatted (no card path counts). */
static int memcard_usable(const LauncherModel *m)
{
    // Slot index 0 is the local player's first card. Enabled and not yet inspected gives 1,
    // inspected and formatted gives 1, and inspected but unformatted gives 0.
    if (!m->settings.MemcardEnabled[0]) return 0;
    return !(m->memcard_inspected[0] && !m->memcard_formatted[0]);
}

static bool guest_cards_allowed(const OstrelLauncherCNetplayCallbacks *cb)
{
    // A callback table without guest_cards_allowed is treated as allowing guest cards. Otherwise
    // any non-zero return from the callback allows them.
    return !cb->guest_cards_allowed || cb->guest_cards_allowed(cb->user) != 0;
}

static bool card_in(const NetplayMemberRow &r, const OstrelLauncherCNetplayCallbacks *cb)
{
    // All four flags must hold for P2's card to count as in. If the host disallows guest cards, a
    // card that is present and offered still shows as out.
    return r.card_can && r.card_has && r.card_offers && guest_cards_allowed(cb);
}

/* The "##p2_memcard" button on P2's row: P2 offers or withdraws their card,
 * the host allows guest cards or turns P2's card off. */
void np_psx_p2_card_button(LauncherModel *m, const LauncherTheme &th, const LobbySnapshot &s, const NetplayMemberRow &r,
                           const OstrelLauncherCNetplayCallbacks *cb)
{
    // Without set_memory_card the row gets no button, and it also gets no SameLine spacing.
    if (!psx_lobby(m) || !cb->set_memory_card) return;
    bool allowed = guest_cards_allowed(cb), in = card_in(r, cb);
    bool can = r.card_can != 0, has = r.card_has != 0;
    bool mine = r.is_self != 0, host = s.is_host && !mine;
    // The member's own row can be clicked only when their launcher can bring a card and has one.
    // The host, on someone else's row, can click only if the allow-callback exists and either
    // guest cards are off (to allow them) or the card is already in (to turn it off). A host
    // seeing an allowed but unoffered card cannot click.
    bool clickable = (mine && can && has) || (host && cb->set_guest_cards_allowed && (!allowed || in));
    ImGui::SameLine(0, 10);
    float line = ImGui::GetTextLineHeight();
    // This centres the 18-px-high button on the text line. With a 16-px line it moves down
    // FramePadding.y + (16 - 18) / 2, which is FramePadding.y - 1.
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + ImGui::GetStyle().FramePadding.y + (line - 18) / 2);
    // The button only gives the hit area and the hover state. The drawing below is done by hand
    // into the item's rectangle.
    bool clicked = ImGui::InvisibleButton("##p2_memcard", ImVec2(26, 18));
    bool hovered = ImGui::IsItemHovered();
    if (hovered && clickable) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    float w = b.x - a.x, h = b.y - a.y, rad = 0.18f * h;
    ImDrawList *dl = ImGui::GetWindowDrawList();
    // The first matching case picks the colour. A card that is in is always accent. Otherwise a
    // clickable hover uses text colour, and a card that is present or blocked by the host uses
    // muted colour. A launcher that cannot bring a card, or has none, gets the line colour.
    LauncherColor stroke = in                                  ? th.accent
                           : hovered && clickable              ? th.text
                           : (can && has) || (can && !allowed) ? th.text_muted
                                                               : th.line;
    if (in) dl->AddRectFilled(a, b, ImGui::GetColorU32(launcher_ui_np_col(th.accent, hovered ? 0.55f : 0.35f)), rad);
    ImU32 c = ImGui::GetColorU32(launcher_ui_np_col(stroke));
    dl->AddRect(a, b, c, rad, 0, 1.5f);
    // Both inner rectangles are laid out as fractions of the button's size, so they scale with it.
    // With a 26 x 18 button, the upper one spans from 4.16 px in on each side and from 4.32 px to
    // 9 px down.
    dl->AddRect(ImVec2(a.x + 0.16f * w, a.y + 0.24f * h), ImVec2(b.x - 0.16f * w, a.y + 0.5f * h), c, rad / 2, 0, 1.5f);
    dl->AddRect(ImVec2(a.x + 0.16f * w, b.y - 0.22f * h), ImVec2(a.x + 0.58f * w, b.y - 1.5f), c, 0, 0, 1.5f);
    // The tooltip branches follow the same order as the states. A row that is in wins first, then
    // host-blocked, then an old launcher that cannot bring a card. A blocked row with can false
    // still reads as blocked only when can is true.
    if (hovered) {
        const char *name = r.name;
        if (in)
            fitted_tooltip(T("P2's memory card is in: %s brings their slot-1 card and it becomes\nslot 2 for everyone "
                             "this match. The host's slot-2 card is not used.%s"),
                           name, clickable ? T("\nClick to turn it off.") : "");
        else if (can && !allowed)
            fitted_tooltip(T("Guest memory cards are turned off by the host — the match uses the\nhost's slot "
                             "choices only.%s"),
                           host && clickable ? T("\nClick to allow P2's card.") : "");
        else if (!can) fitted_tooltip(T("%s's launcher cannot bring a memory card (older build)."), name);
        else if (has && mine)
            fitted_tooltip("%s", T("Bring your memory card: your slot-1 card becomes slot 2 for\neveryone this "
                                   "match, as in [Card Duel Arena], where each player duels\nfrom their own card. "
                                   "Click to turn it on."));
        else if (has)
            fitted_tooltip(T("%s has a memory card but has not offered it. Only %s can turn\nthat on."), name, name);
        else if (mine)
            fitted_tooltip("%s", T("No memory card enabled in your slot 1. Enable one on the\ndashboard to bring it "
                                   "to the match."));
        else fitted_tooltip(T("%s has no slot-1 memory card to bring."), name);
    }
    // A hover on a non-clickable state never sends a callback.
    if (!clicked || !clickable) return;
    if (mine) {
        // The current usability is sent and the offer flag is flipped, so successive clicks
        // alternate between offering and withdrawing.
        if (cb->set_memory_card) cb->set_memory_card(cb->user, memcard_usable(m), !r.card_offers);
    } else {
        // If the card is in, this turns guest cards off. Otherwise the click was only possible
        // with guest cards off, so it allows them.
        cb->set_guest_cards_allowed(cb->user, !in);
    }
}

/* The session's BIOS as the seated members report it. */
void np_psx_bios_line(const LauncherModel *m, const LauncherTheme &th, const LobbySnapshot &s)
{
    if (!psx_lobby(m)) return;
    const NetplayMemberRow *host = nullptr;
    bool all_dumps = true;
    // Only the first eight seats are read, whatever room_size says. If several seats claim host,
    // the last one is kept.
    for (int i = 0; i < s.room_size && i < 8; i++) {
        if (!s.seat_taken[i]) continue;
        const NetplayMemberRow &r = s.seats[i];
        if (r.is_host) host = &r;
        // A seated member who has not reported a BIOS counts as lacking a dump.
        if (!r.bios_report || !r.bios_has_dump) all_dumps = false;
    }
    // With no seated host there is no BIOS line at all.
    if (!host) return;
    const char *note = "\nNote: Save states are not cross compatible with SCPH1001 and OpenBIOS sessions";
    char t[320];
    // The host's own choice comes first. A host that reports nothing, or reports the open BIOS,
    // gives the OpenBIOS line even if every member has a dump.
    if (!host->bios_report || host->bios_open) {
        snprintf(t, sizeof t, "%s%s", T("Host has selected OpenBIOS for this session."), T(note));
        launcher_ui_np_text_wrapped_colored(th.ok, t, 0);
    } else if (all_dumps) {
        snprintf(t, sizeof t, "%s%s", T("All users agree on proprietary BIOS SCPH1001.bin for this session."), T(note));
        launcher_ui_np_text_wrapped_colored(th.ok, t, 0);
    } else {
        snprintf(t, sizeof t, "%s%s",
                 T("1 or more users lacks proprietary BIOS, using OpenBIOS for this session instead."), T(note));
        launcher_ui_np_text_wrapped_colored(th.warn, t, 0);
    }
}

// The usable flag is recomputed by memcard_usable on each call. Enabling, disabling or
// re-inspecting card 1 therefore changes what is reported while the offer stays as it was.
void np_psx_offer_card(LauncherModel *m, const OstrelLauncherCNetplayCallbacks *cb)
{
    /* The card P2 would bring, every frame; -1 leaves the offer as it is. */
    if (psx_lobby(m) && cb->set_memory_card && np_in_lobby(m)) cb->set_memory_card(cb->user, memcard_usable(m), -1);
}

void np_psx_card_note(const LauncherModel *m, const LauncherTheme &th, const LobbySnapshot &s,
                      const OstrelLauncherCNetplayCallbacks *cb)
{
    // Seat index 1 is P2. The note needs a room of at least two seats, with that seat taken and
    // its card counted as in by card_in.
    if (psx_lobby(m) && cb->set_memory_card && s.room_size > 1 && s.seat_taken[1] && card_in(s.seats[1], cb)) {
        char note[192];
        snprintf(note, sizeof note, T("P2 (%s) brings their memory card — it is slot 2 for everyone this match."),
                 s.seats[1].name);
        launcher_ui_np_text_wrapped_colored(th.text_muted, note, 0);
    }
}
