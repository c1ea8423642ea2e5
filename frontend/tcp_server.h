// The local control server of the game window: one client at a time on
// 127.0.0.1, one JSON object per line each way, polled without blocking once
// per window loop iteration so every command runs between two frames. This
// is the transport (listening, lines, member reading, quoting, replies); the
// commands live in tcp_commands.cpp.
#pragma once
#include <cstddef>
#include <cstdint>

enum { RUR_TCP_MAX_COMMANDS = 64, RUR_TCP_LINE = 8192, RUR_TCP_OUT_MAX = 262144 };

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

// 1 when the line looks like part of an HTTP request (a request line ending
// in HTTP/n.n, or a Host: or Origin: header); such a client is closed.
int rur_tcp_http_line(const char *line);
