// The local control server of the game window: one client at a time on
// 127.0.0.1, one JSON object per line each way, polled without blocking once
// per window loop iteration so every command runs between two frames. This
// is the transport (listening, lines, member reading, quoting, replies); the
// commands live in tcp_commands.cpp. A poll runs a bounded share of what a
// client sent (RUR_TCP_LINES_PER_POLL lines, RUR_TCP_POLL_BUDGET_US of time)
// and keeps the rest for the next one, so no client slows the game down.
#pragma once
#include <cstddef>
#include <cstdint>

enum {
    RUR_TCP_MAX_COMMANDS = 64,
    RUR_TCP_LINE = 8192,
    RUR_TCP_OUT_MAX = 262144,
    RUR_TCP_LINES_PER_POLL = 32,
    RUR_TCP_POLL_BUDGET_US = 2000,
    RUR_TCP_WAITING = 4
};

// A handler gets the request id and the whole line and writes one reply.
typedef void (*rur_tcp_handler)(int32_t id, const char *line);

void rur_tcp_register(const char *name, const char *summary, rur_tcp_handler handler);
int rur_tcp_start(int port);
int rur_tcp_port(void);
void rur_tcp_poll(void);
void rur_tcp_stop(void);

void rur_tcp_ok(int32_t id, const char *fields);
void rur_tcp_err(int32_t id, const char *message);
void rur_tcp_quote(const char *text, char *buffer, size_t size);

int rur_tcp_str(const char *line, const char *name, char *buffer, size_t size);
int rur_tcp_long(const char *line, const char *name, long *value);
int rur_tcp_bool(const char *line, const char *name, uint8_t *flag);

// Optional members read strictly: 1 when the member holds a value of its
// kind (a whole number in lo..hi; true, false, 1 or 0; a whole string of at
// most size - 1 bytes), 0 when the line has no such member (the value is
// left as it is), -1 when the member holds anything else.
int rur_tcp_number(const char *line, const char *name, long lo, long hi, long *value);
int rur_tcp_switch(const char *line, const char *name, uint8_t *flag);
int rur_tcp_text(const char *line, const char *name, char *buffer, size_t size);

// 1 when the line looks like part of an HTTP request (a request line: a
// method in capitals, a blank and a target; or one ending in HTTP/n.n; or a
// Host: or Origin: header); such a client is closed.
int rur_tcp_http_line(const char *line);
