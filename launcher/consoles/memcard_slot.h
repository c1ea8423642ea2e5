/* memcard_slot.h - the memory-card slot actions of the save panel: reading
 * a slot's card through the descriptor's inspector, choosing and switching
 * a card, its used blocks, creating a new, empty card for a slot, and
 * whether a slot's block usage is known at all. */
#pragma once

#include "launcher/launcher_types.h"

void lm_inspect_memcard(LauncherModel *m, int card);
void launcher_model_set_memcard_path(LauncherModel *m, int card, const char *path);
void launcher_model_toggle_memcard(LauncherModel *m, int card);
uint16_t launcher_model_memcard_blocks_used(LauncherModel *m, int card);

/* Formats a new card file at path for slot card (0 or 1) and takes it:
 * 1 on success; on failure the slot and any file there stay as they were.
 * Only for profiles with memory cards. */
int launcher_model_new_memcard(LauncherModel *m, int card, const char *path);

/* 1 when the card's used blocks are known: it was inspected, just created,
 * or the profile's probe read it. An uninspected card's usage is unknown
 * and is not to be drawn as a block mask. */
int launcher_model_memcard_usage_known(LauncherModel *m, int card);
