// The local control server's transport. It listens on 127.0.0.1 only with a
// backlog of one, serves one client at a time and never blocks: every poll
// accepts a waiting client, flushes what is still owed to it, reads what it
// sent (a bounded number of pieces per poll) and runs each complete line as
// a command. Replies go through a bounded outgoing buffer: a client that
// stops reading is dropped when the buffer overflows rather than stalling
// the window, and sends never raise SIGPIPE. Lines that look like HTTP close
// the client, so a web page cannot reach the commands through the port.
#include "frontend/tcp_server.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

struct TcpCommand {
    char name[64];
    char summary[160];
    rur_tcp_handler handler;
};

static TcpCommand s_commands[RUR_TCP_MAX_COMMANDS];
static int s_command_count;
static int s_listen = -1, s_client = -1, s_port;
static char s_line[RUR_TCP_LINE];
static size_t s_fill;
static char s_out[RUR_TCP_OUT_MAX];
static size_t s_out_len;

enum { READS_PER_POLL = 64, READ_PIECE = 2048 };

void rur_tcp_register(const char *name, const char *summary, rur_tcp_handler handler)
{
    if (!name || !handler || s_command_count >= RUR_TCP_MAX_COMMANDS) return;
    TcpCommand &c = s_commands[s_command_count++];
    snprintf(c.name, sizeof c.name, "%s", name);
    snprintf(c.summary, sizeof c.summary, "%s", summary ? summary : "");
    c.handler = handler;
}

static void close_client(void)
{
    if (s_client >= 0) close(s_client);
    s_client = -1;
    s_fill = 0;
    s_out_len = 0;
}

// Sends what the outgoing buffer holds until the socket would block.
static void flush_out(void)
{
    size_t sent = 0;
    while (s_client >= 0 && sent < s_out_len) {
        ssize_t n = send(s_client, s_out + sent, s_out_len - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += (size_t)n;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        } else {
            close_client();
            return;
        }
    }
    if (s_client < 0) return;
    memmove(s_out, s_out + sent, s_out_len - sent);
    s_out_len -= sent;
}

// Queues one reply line and sends as much as the socket takes now.
static void send_line(const char *text, size_t length)
{
    if (s_client < 0) return;
    if (s_out_len + length + 1 > sizeof s_out) {
        fprintf(stderr, "[rur tcp] client dropped: it does not read its replies\n");
        close_client();
        return;
    }
    memcpy(s_out + s_out_len, text, length);
    s_out[s_out_len + length] = '\n';
    s_out_len += length + 1;
    flush_out();
}

void rur_tcp_ok(int32_t id, const char *fields)
{
    if (s_client < 0) return;
    size_t n = (fields ? strlen(fields) : 0) + 64;
    char *line = (char *)malloc(n);
    if (!line) return;
    int len = snprintf(line, n, "{\"id\":%d,\"ok\":true%s%s}", (int)id, fields && *fields ? "," : "",
                       fields ? fields : "");
    if (len > 0) send_line(line, (size_t)len < n ? (size_t)len : n - 1);
    free(line);
}

void rur_tcp_err(int32_t id, const char *message)
{
    char quoted[513], line[600];
    rur_tcp_quote(message, quoted, sizeof quoted);
    int len = snprintf(line, sizeof line, "{\"id\":%d,\"ok\":false,\"err\":%s}", (int)id, quoted);
    if (len > 0) send_line(line, (size_t)len < sizeof line ? (size_t)len : sizeof line - 1);
}

void rur_tcp_quote(const char *text, char *buffer, size_t size)
{
    if (!buffer || size == 0) return;
    if (size <= 2) {
        buffer[0] = 0;
        return;
    }
    if (!text || !*text || size <= 8) {
        snprintf(buffer, size, "\"\"");
        return;
    }
    size_t used = 0;
    buffer[used++] = '"';
    for (const unsigned char *p = (const unsigned char *)text; *p && size - used >= 8; p++) {
        if (*p == '\n') {
            buffer[used++] = '\\';
            buffer[used++] = 'n';
        } else if (*p < 0x20) {
            used += (size_t)snprintf(buffer + used, size - used, "\\u%04x", *p);
        } else {
            if (*p == '"' || *p == '\\') buffer[used++] = '\\';
            buffer[used++] = (char)*p;
        }
    }
    buffer[used++] = '"';
    buffer[used] = 0;
}

// The value of member name: the first "name" followed by a colon.
static const char *member(const char *line, const char *name)
{
    if (!line || !name) return nullptr;
    size_t n = strlen(name);
    for (const char *p = strchr(line, '"'); p; p = strchr(p, '"')) {
        p++;
        if (strncmp(p, name, n) != 0 || p[n] != '"') continue;
        const char *q = p + n + 1;
        while (*q == ' ' || *q == '\t') q++;
        if (*q != ':') continue;
        q++;
        while (*q == ' ' || *q == '\t') q++;
        return q;
    }
    return nullptr;
}

int rur_tcp_str(const char *line, const char *name, char *buffer, size_t size)
{
    const char *v = member(line, name);
    if (!v || *v != '"' || !buffer || size == 0) return 0;
    size_t n = 0;
    for (v++; *v && *v != '"' && n + 1 < size; v++) {
        if (*v == '\\') {
            if (!v[1]) break;
            v++;
            buffer[n++] = *v == 'n' ? '\n' : *v;
        } else {
            buffer[n++] = *v;
        }
    }
    buffer[n] = 0;
    return 1;
}

int rur_tcp_long(const char *line, const char *name, long *value)
{
    const char *v = member(line, name);
    if (!v) return 0;
    if (*v == '"') v++;
    char *end = nullptr;
    errno = 0;
    long x = strtol(v, &end, 0);
    if (end == v) return 0;
    *value = x;
    return 1;
}

int rur_tcp_bool(const char *line, const char *name, uint8_t *flag)
{
    const char *v = member(line, name);
    if (!v) return 0;
    if (!strncmp(v, "true", 4) || *v == '1') *flag = 1;
    else if (!strncmp(v, "false", 5) || *v == '0') *flag = 0;
    else return 0;
    return 1;
}

int rur_tcp_http_line(const char *line)
{
    if (!strncasecmp(line, "Host:", 5) || !strncasecmp(line, "Origin:", 7)) return 1;
    size_t n = strlen(line);
    // "... HTTP/1.1": a blank, HTTP/, a digit, a dot and a digit at the end.
    if (n < 9) return 0;
    const char *t = line + n - 9;
    return t[0] == ' ' && !strncmp(t + 1, "HTTP/", 5) && t[6] >= '0' && t[6] <= '9' && t[7] == '.' &&
           t[8] >= '0' && t[8] <= '9';
}

static void help(int32_t id, const char *)
{
    size_t cap = 256 + (size_t)s_command_count * 1200;
    char *text = (char *)malloc(cap);
    if (!text) return;
    size_t used = (size_t)snprintf(text, cap, "\"commands\":[");
    for (int i = 0; i < s_command_count; i++) {
        char summary[1000];
        rur_tcp_quote(s_commands[i].summary, summary, sizeof summary);
        used += (size_t)snprintf(text + used, cap - used, "%s{\"name\":\"%s\",\"summary\":%s}", i ? "," : "",
                                 s_commands[i].name, summary);
    }
    snprintf(text + used, cap - used, "]");
    rur_tcp_ok(id, text);
    free(text);
}

int rur_tcp_start(int port)
{
    if (port < 1 || port > 65535) return 0;
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return 0;
    int one = 1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons((uint16_t)port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 || bind(fd, (sockaddr *)&a, sizeof a) != 0 ||
        listen(fd, 1) != 0) {
        close(fd);
        return 0;
    }
    s_listen = fd;
    s_port = port;
    bool have_help = false;
    for (int i = 0; i < s_command_count; i++) have_help |= !strcmp(s_commands[i].name, "help");
    if (!have_help) rur_tcp_register("help", "list the commands", help);
    return 1;
}

int rur_tcp_port(void) { return s_listen >= 0 ? s_port : 0; }

// Runs one complete line.
static void run_line(char *line)
{
    size_t n = strlen(line);
    while (n && (line[n - 1] == ' ' || line[n - 1] == '\t' || line[n - 1] == '\r')) line[--n] = 0;
    if (!n) return;
    if (rur_tcp_http_line(line)) {
        fprintf(stderr, "[rur tcp] an HTTP request came to the control port; client closed\n");
        close_client();
        return;
    }
    char name[64];
    if (!rur_tcp_str(line, "cmd", name, sizeof name)) snprintf(name, sizeof name, "%s", line);
    long id = 0;
    rur_tcp_long(line, "id", &id);
    for (int i = 0; i < s_command_count; i++)
        if (!strcmp(s_commands[i].name, name)) {
            s_commands[i].handler((int32_t)id, line);
            return;
        }
    rur_tcp_err((int32_t)id, "unknown command (try help)");
}

void rur_tcp_poll(void)
{
    if (s_listen < 0) return;
    if (s_client < 0) {
        int fd = accept4(s_listen, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;
        s_client = fd;
        s_fill = 0;
        s_out_len = 0;
    }
    flush_out();
    char piece[READ_PIECE];
    for (int reads = 0; reads < READS_PER_POLL && s_client >= 0; reads++) {
        ssize_t got = recv(s_client, piece, sizeof piece, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (got <= 0) {
            close_client();
            return;
        }
        for (ssize_t i = 0; i < got; i++) {
            if (piece[i] != '\n') {
                if (s_fill < RUR_TCP_LINE - 1) s_line[s_fill++] = piece[i];
                continue;
            }
            s_line[s_fill] = 0;
            s_fill = 0;
            run_line(s_line);
            if (s_client < 0) return;
        }
    }
}

void rur_tcp_stop(void)
{
    close_client();
    if (s_listen >= 0) close(s_listen);
    s_listen = -1;
    s_port = 0;
    s_command_count = 0;
}
