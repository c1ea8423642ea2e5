// Netplay session text "nes-session/1": the registry of session keys (at most
// 12, in registration order, never shrinking), the describe and offer
// writers, the parser that applies a peer's text, restore, and the wire form
// (line breaks as ";"). Values travel unescaped, so a key or value holding
// ";" or a line break is refused when describing (it would inject a line on
// the peer), and a received line too long for the line buffer is refused
// rather than split into two lines.
#include "machine/netplay.h"

#include <cstdio>
#include <cstring>

// One registered session key. settled is cleared for every key when a text is applied and set once
// a line for the key applies, so a key the peer left out can be found afterwards.
struct netplay_entry {
    char key[NES_NETPLAY_KEY_MAX + 1];
    nes_netplay_text_fn offer;
    nes_netplay_text_fn describe;
    nes_netplay_apply_fn apply;
    nes_netplay_restore_fn restore;
    int32_t settled;
};

static const char netplay_header[] = "nes-session/1\n";
// 13 characters of "nes-session/1" plus its line break; apply compares this many bytes, so a text
// whose header lacks the trailing line break is refused.
#define NETPLAY_HEADER_LEN 14

// Used slots of netplay_keys; it only grows, since registering an existing key reuses its slot.
static int32_t netplay_count;
static nes_netplay_finalize_fn netplay_finalize;
static netplay_entry netplay_keys[NES_NETPLAY_KEYS_MAX];

// Exact match, searched in registration order; null when the key is not registered.
static netplay_entry *netplay_find(const char *key)
{
    for (int i = 0; i < netplay_count; i++)
        if (strcmp(netplay_keys[i].key, key) == 0) return &netplay_keys[i];
    return nullptr;
}

// ";" and line breaks separate lines in the text or its wire form.
static int netplay_text_safe(const char *s) { return strpbrk(s, ";\n\r") == nullptr; }

// Refuses a missing, empty or over-long key, or a missing describe or apply; restore may be null.
// Re-registering keeps the slot and its offer and replaces the other three callbacks; a new key
// fails once NES_NETPLAY_KEYS_MAX are registered.
int nes_netplay_session_register(const char *key, nes_netplay_text_fn describe, nes_netplay_apply_fn apply,
                                 nes_netplay_restore_fn restore)
{
    if (!key || !key[0] || strlen(key) > NES_NETPLAY_KEY_MAX || !describe || !apply) return 0;
    if (!netplay_text_safe(key)) {
        fprintf(stderr, "[netplay] session key holds ';' or a line break; refused\n");
        return 0;
    }
    netplay_entry *e = netplay_find(key);
    if (!e) {
        if (netplay_count >= NES_NETPLAY_KEYS_MAX) return 0;
        e = &netplay_keys[netplay_count++];
        // A new slot starts with no offer and not settled.
        memset(e, 0, sizeof *e);
        memcpy(e->key, key, strlen(key) + 1);
    }
    e->describe = describe;
    e->apply = apply;
    e->restore = restore;
    return 1;
}

// Only a registered key takes an offer; a null offer makes the offer text use describe again.
int nes_netplay_session_set_offer(const char *key, nes_netplay_text_fn offer)
{
    netplay_entry *e = key ? netplay_find(key) : nullptr;
    if (!e) return 0;
    e->offer = offer;
    return 1;
}

void nes_netplay_session_set_finalize(nes_netplay_finalize_fn finalize) { netplay_finalize = finalize; }

// The loop stops once n reaches size, so a result of at least size means the text was cut short.
static int netplay_describe(char *buffer, int size, int use_offer)
{
    if (!buffer || size < 1) return 0;
    int n = snprintf(buffer, (size_t)size, "%s", netplay_header);
    for (int i = 0; i < netplay_count && n < size; i++) {
        const netplay_entry *e = &netplay_keys[i];
        char value[NES_NETPLAY_VALUE_BYTES];
        // The zeroed buffer and the forced last byte keep value a string even when the callback
        // fills it without a terminator.
        memset(value, 0, sizeof value);
        nes_netplay_text_fn fn = use_offer && e->offer ? e->offer : e->describe;
        fn(value, (int)sizeof value);
        value[sizeof value - 1] = 0;
        // One bad value fails the whole description and leaves the buffer empty.
        if (!netplay_text_safe(value)) {
            fprintf(stderr, "[netplay] value of session key '%s' holds ';' or a line break; not described\n", e->key);
            buffer[0] = 0;
            return 0;
        }
        n += snprintf(buffer + n, (size_t)(size - n), "%s=%s\n", e->key, value);
    }
    return n;
}

int nes_netplay_session_describe(char *buffer, int size) { return netplay_describe(buffer, size, 0); }

int nes_netplay_session_describe_offer(char *buffer, int size) { return netplay_describe(buffer, size, 1); }

// Lines are applied in text order and the first failure returns at once, so keys applied before it
// keep their new values; finalize runs only after every key has settled.
int nes_netplay_session_apply(const char *text, char *error, int error_size)
{
    char *err = error && error_size > 0 ? error : nullptr;
    size_t err_size = err ? (size_t)error_size : 0;
    if (err) err[0] = 0;
    if (!text || strncmp(text, netplay_header, NETPLAY_HEADER_LEN) != 0) {
        if (err) snprintf(err, err_size, "not a nes-session/1 configuration");
        return 0;
    }
    for (int i = 0; i < netplay_count; i++) netplay_keys[i].settled = 0;

    const char *p = text + NETPLAY_HEADER_LEN;
    while (*p) {
        const char *end = strchr(p, '\n');
        size_t len = end ? (size_t)(end - p) : strlen(p);
        char line[NES_NETPLAY_LINE_MAX + 1];
        // The error message shows the first NES_NETPLAY_LINE_MAX bytes of the line.
        if (len > NES_NETPLAY_LINE_MAX) {
            memcpy(line, p, NES_NETPLAY_LINE_MAX);
            line[NES_NETPLAY_LINE_MAX] = 0;
            if (err) snprintf(err, err_size, "line too long '%s'", line);
            return 0;
        }
        memcpy(line, p, len);
        line[len] = 0;
        p += len;
        // The last line may end without a line break.
        if (*p == '\n') p++;
        if (len == 0) continue;

        // Only the first '=' splits, so a value may itself hold '='; a line like "=x" has an empty
        // key, which is never registered.
        char *eq = strchr(line, '=');
        if (!eq) {
            if (err) snprintf(err, err_size, "malformed line '%s'", line);
            return 0;
        }
        *eq = 0;
        const char *value = eq + 1;
        netplay_entry *e = netplay_find(line);
        if (!e) {
            if (err) snprintf(err, err_size, "unknown session key '%s'", line);
            return 0;
        }
        if (!e->apply(value)) {
            if (err) snprintf(err, err_size, "cannot apply %s=%s", line, value);
            return 0;
        }
        e->settled = 1;
    }
    // Each registered key must appear at least once; a key given twice is applied twice.
    for (int i = 0; i < netplay_count; i++) {
        if (!netplay_keys[i].settled) {
            if (err) snprintf(err, err_size, "host did not settle '%s'", netplay_keys[i].key);
            return 0;
        }
    }
    if (netplay_finalize) netplay_finalize();
    return 1;
}

// Calls each key's restore, where one is set, in registration order.
void nes_netplay_session_restore(void)
{
    for (int i = 0; i < netplay_count; i++)
        if (netplay_keys[i].restore) netplay_keys[i].restore();
}

// Copies at most size-1 characters, swapping from for to; a null text gives an empty string. For
// example, "nes-session/1\na=1\n" becomes "nes-session/1;a=1;".
static void netplay_convert(const char *text, char *buffer, int size, char from, char to)
{
    if (!buffer || size < 1) return;
    int n = 0;
    if (text)
        for (; text[n] && n < size - 1; n++) buffer[n] = text[n] == from ? to : text[n];
    buffer[n] = 0;
}

void nes_netplay_session_to_wire(const char *text, char *buffer, int size)
{
    netplay_convert(text, buffer, size, '\n', ';');
}

void nes_netplay_session_from_wire(const char *text, char *buffer, int size)
{
    netplay_convert(text, buffer, size, ';', '\n');
}
