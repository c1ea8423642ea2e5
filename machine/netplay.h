// Netplay session text: components register session keys whose values two
// instances of the game exchange as the text "nes-session/1\n" followed by
// one "key=value\n" line per key (the wire form has ";" for each line
// break). Describe writes the local text, apply takes the peer's, restore
// puts the local settings back when the session ends.
#pragma once
#include <cstdint>

#define NES_NETPLAY_KEYS_MAX    12
#define NES_NETPLAY_KEY_MAX     31    // characters of a key
#define NES_NETPLAY_VALUE_BYTES 96    // value buffer handed to describe/offer
#define NES_NETPLAY_LINE_MAX    159   // characters of one received line

// describe/offer write the value (NUL-terminated) into text of capacity
// bytes; apply returns non-zero when the peer's value is settled.
typedef void (*nes_netplay_text_fn)(char *text, int capacity);
typedef int (*nes_netplay_apply_fn)(const char *value);
typedef void (*nes_netplay_restore_fn)(void);
typedef void (*nes_netplay_finalize_fn)(void);

int nes_netplay_session_register(const char *key, nes_netplay_text_fn describe, nes_netplay_apply_fn apply,
                                 nes_netplay_restore_fn restore);
int nes_netplay_session_set_offer(const char *key, nes_netplay_text_fn offer);
void nes_netplay_session_set_finalize(nes_netplay_finalize_fn finalize);
int nes_netplay_session_describe(char *buffer, int size);
int nes_netplay_session_describe_offer(char *buffer, int size);
int nes_netplay_session_apply(const char *text, char *error, int error_size);
void nes_netplay_session_restore(void);
void nes_netplay_session_to_wire(const char *text, char *buffer, int size);
void nes_netplay_session_from_wire(const char *text, char *buffer, int size);
