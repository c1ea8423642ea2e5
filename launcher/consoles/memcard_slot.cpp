/* memcard_slot.cpp - a slot's memory card: inspecting, choosing and
 * switching it, its used blocks, creating a card for the slot and telling
 * a known block usage from an unknown one; the save panel's card view
 * reads these. */
#include "launcher/consoles/memcard_slot.h"

#include <cstring>

#include "launcher/consoles/memcard.h"

// Slots are 0 and 1 only; each public entry below checks this before indexing the two-entry slot
// arrays.
static int card_ok(int card) { return card == 0 || card == 1; }

void lm_inspect_memcard(LauncherModel *m, int card)
{
    if (!m || !card_ok(card)) return;
    // Both flags drop first, so a missing inspector, an empty path or a failed read leaves the
    // slot uninspected and unformatted. The old block mask stays, but blocks_used ignores it.
    m->memcard_inspected[card] = m->memcard_formatted[card] = 0;
    if (!m->memcard_inspect || !m->settings.MemcardPath[card][0]) return;
    LauncherMemcardInfo info;
    memset(&info, 0, sizeof info);
    if (!m->memcard_inspect(m->settings.MemcardPath[card], &info)) return;
    uint16_t mask = 0;
    // Only entries 0..14 of info.used become bits 0..14, and bit 15 is never set; e.g. used[0] and
    // used[2] set give mask 0x0005.
    for (int i = 0; i < 15; i++)
        if (info.used[i]) mask |= (uint16_t)(1u << i);
    m->memcard_block_mask[card] = mask;
    m->memcard_formatted[card] = info.formatted != 0;
    m->memcard_inspected[card] = 1;
}

void launcher_model_set_memcard_path(LauncherModel *m, int card, const char *path)
{
    if (!m || !card_ok(card)) return;
    copy_str(m->settings.MemcardPath[card], sizeof m->settings.MemcardPath[card], path);
    // A newly chosen path clears the created mark, so whether its usage is known rests on the
    // inspection that follows.
    m->memcard_created[card] = 0;
    lm_inspect_memcard(m, card);
}

void launcher_model_toggle_memcard(LauncherModel *m, int card)
{
    if (m && card_ok(card)) m->settings.MemcardEnabled[card] = !m->settings.MemcardEnabled[card];
}

uint16_t launcher_model_memcard_blocks_used(LauncherModel *m, int card)
{
    if (!m || !card_ok(card)) return 0;
    if (m->memcard_inspected[card]) return m->memcard_block_mask[card];
    // With an inspector present the profile probe is never asked: an uninspected card reports 0,
    // and so does a freshly created one.
    if (m->memcard_created[card] || m->memcard_inspect) return 0;
    if (m->profile && m->profile->memcard_probe) {
        uint16_t mask = 0;
        return m->profile->memcard_probe(m, card, &mask) ? mask : 0;
    }
    return 0; /* not known: launcher_model_memcard_usage_known says so */
}

static int slot_ok(const LauncherModel *m, int card)
{
    return m && (card == 0 || card == 1) && m->profile && m->profile->save_kind == 2;
}

int launcher_model_new_memcard(LauncherModel *m, int card, const char *path)
{
    if (!slot_ok(m, card) || !path || !path[0]) return 0;
    if (ostrelui_memcard_format_file(path) != 0) return 0;
    copy_str(m->settings.MemcardPath[card], sizeof m->settings.MemcardPath[card], path);
    lm_inspect_memcard(m, card);
    // Marked after the inspection, so a card made where no inspector exists still counts as known
    // and empty.
    m->memcard_created[card] = 1;
    return 1;
}

int launcher_model_memcard_usage_known(LauncherModel *m, int card)
{
    if (!m || (card != 0 && card != 1)) return 0;
    if (m->memcard_inspected[card] || m->memcard_created[card]) return 1;
    // Same rule as blocks_used: the probe is asked only when there is no inspector, and its return
    // value, not the mask, decides.
    if (m->memcard_inspect || !m->profile || !m->profile->memcard_probe) return 0;
    uint16_t mask = 0;
    return m->profile->memcard_probe(m, card, &mask) != 0;
}
