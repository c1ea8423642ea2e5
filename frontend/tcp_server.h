// The local control server of the game window: one client at a time on
// 127.0.0.1, one JSON object per line each way, polled without blocking once
// per window loop iteration so every command runs between two frames. This
// is the transport (listening, lines, member reading, quoting, replies); the
// commands live in tcp_commands.cpp. What a poll runs is bounded by what its
// commands cost, never by the clock, so a script gets the same frames on any
// machine: lines worth RUR_TCP_POLL_LINES (a reply costing a line more per
// RUR_TCP_REPLY_BYTES), and commands that move files only once the bytes
// moved before them are paid off at RUR_TCP_POLL_FILE_BYTES a poll. The rest
// stays buffered for the next poll, so no client slows the game down.
#pragma once
#include <cstddef>
#include <cstdint>

enum {
    RUR_TCP_MAX_COMMANDS = 64,
    RUR_TCP_LINE = 8192,
    RUR_TCP_OUT_MAX = 262144,
    RUR_TCP_POLL_LINES = 32,
    RUR_TCP_REPLY_BYTES = 512,
    // A state save with an HD pack's capture records (some 3.7 MB) holds the
    // next file command about a second.
    RUR_TCP_POLL_FILE_BYTES = 64 * 1024,
    RUR_TCP_WAITING = 4,
    RUR_TCP_IDLE_SECONDS = 10
};

// A handler gets the request id and the whole line and writes one reply.
typedef void (*rur_tcp_handler)(int32_t id, const char *line);

void rur_tcp_register(const char *name, const char *summary, rur_tcp_handler handler);
int rur_tcp_start(int port);
int rur_tcp_port(void);
void rur_tcp_poll(void);
void rur_tcp_stop(void);

// Marks a registered command as one that moves files: it runs only once the
// bytes that such commands moved before are paid off, and the lines after
// it wait with it.
void rur_tcp_moves_files(const char *name);
// Adds bytes that a command wrote or read to what is to be paid off.
void rur_tcp_charge(uint64_t bytes);
// A handler whose reply comes later: no further line of this client runs
// until rur_tcp_resume(ticket), which is 1 when the client of the ticket is
// still served (the caller then replies) and 0 when it is gone.
int rur_tcp_defer(void);
int rur_tcp_resume(int ticket);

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
