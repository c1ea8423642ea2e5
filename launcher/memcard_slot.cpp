/* memcard_slot.cpp - creating a memory card for a slot and telling a known
 * block usage from an unknown one; the save panel's card view reads both. */
#include "launcher/memcard_slot.h"

#include "launcher/media_extras.h"
#include "launcher/memcard.h"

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
    m->memcard_created[card] = 1;
    return 1;
}

int launcher_model_memcard_usage_known(LauncherModel *m, int card)
{
    if (!m || (card != 0 && card != 1)) return 0;
    if (m->memcard_inspected[card] || m->memcard_created[card]) return 1;
    if (m->memcard_inspect || !m->profile || !m->profile->memcard_probe) return 0;
    uint16_t mask = 0;
    return m->profile->memcard_probe(m, card, &mask) != 0;
}
