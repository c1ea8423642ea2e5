/* memcard_slot.h - the memory-card slot actions of the save panel beyond
 * choosing and switching a card (media_extras.h): creating a new, empty
 * card for a slot, and whether a slot's block usage is known at all. */
#ifndef LAUNCHER_MEMCARD_SLOT_H
#define LAUNCHER_MEMCARD_SLOT_H

#include "launcher/launcher_types.h"

/* Formats a new card file at path for slot card (0 or 1) and takes it:
 * 1 on success; on failure the slot and any file there stay as they were.
 * Only for profiles with memory cards. */
int launcher_model_new_memcard(LauncherModel *m, int card, const char *path);

/* 1 when the card's used blocks are known: it was inspected, just created,
 * or the profile's probe read it. An uninspected card's usage is unknown
 * and is not to be drawn as a block mask. */
int launcher_model_memcard_usage_known(LauncherModel *m, int card);

#endif
