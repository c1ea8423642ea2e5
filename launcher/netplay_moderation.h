/* netplay_moderation.h - the player's own list of ignored and blocked
 * players, kept in moderation.ini.
 *
 * One process-wide table keyed by the lobby server's opaque account id (the
 * name beside it is only a label). It is read once at window start and
 * written back after every change; the network-play pages read it to hide
 * chat lines and players and to send the blocked ids to the lobby server.
 * Levels: 0 none, 1 ignored, 2 blocked (blocked includes ignored). */
#pragma once

#include <cstddef>

struct OstrelModerationEntry {
    char account_id[40];
    char label[64];
    int level;
};

#define OSTREL_MODERATION_MAX 512

/* Empties the table and reads "<dir>/moderation.ini" ("." for a null or
 * empty directory); saving is allowed from then on. */
void ostrel_moderation_load(const char *dir);
/* 1 once a load ran. */
int ostrel_moderation_loaded(void);
/* 0 after writing the file; -1 before any load or when it cannot be written. */
int ostrel_moderation_save(void);
int ostrel_moderation_level(const char *account_id);
int ostrel_moderation_is_ignored(const char *account_id);
int ostrel_moderation_is_blocked(const char *account_id);
/* Adds, updates (an empty label keeps the old one) or, with level 0,
 * removes a row, then saves. */
void ostrel_moderation_set(const char *account_id, const char *label, int level);
int ostrel_moderation_count(void);
int ostrel_moderation_get(int index, char *id, size_t id_size, char *label, size_t label_size, int *level);
/* The blocked ids joined by ";" into buf (whole ids only); returns the
 * length all of them need, without the NUL. */
size_t ostrel_moderation_blocked_list(char *buf, size_t size);
