// The local control server's transport. It listens on 127.0.0.1 only with a
// backlog of one, serves one client at a time and never blocks: every poll
// accepts a waiting client, flushes what is still owed to it, reads what it
// sent and runs each complete line as a command, at most a bounded number
// of lines and milliseconds per poll (the rest stays buffered, in the
// socket or here, for the next poll). Clients that connect while one is
// served are told that the server is busy and wait their turn. Replies go
// through a bounded outgoing buffer: a client that stops reading is dropped
// when the buffer overflows rather than stalling the window, and sends never
// raise SIGPIPE. A line longer than the buffer is answered with an error and
// never run. Lines that look like HTTP close the client, so a web page
// cannot reach the commands through the port.
#include "frontend/tcp_server.h"

#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <time.h>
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
static bool s_overflow;   // the line being read lost bytes past the buffer
static char s_out[RUR_TCP_OUT_MAX];
static size_t s_out_len;
static int s_waiting[RUR_TCP_WAITING];
static int s_waiting_count;

enum { READS_PER_POLL = 64, READ_PIECE = 2048, ACCEPTS_PER_POLL = 8 };

// Bytes read from the client and not yet taken into lines.
static char s_in[READ_PIECE];
static size_t s_in_pos, s_in_len;

static const char BUSY_WAIT[] =
    "{\"id\":0,\"ok\":false,\"err\":\"busy: another client is connected; this connection waits its turn\"}\n";
static const char BUSY_FULL[] =
    "{\"id\":0,\"ok\":false,\"err\":\"busy: another client is connected and others wait; try again later\"}\n";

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
    s_overflow = false;
    s_in_pos = s_in_len = 0;
    s_out_len = 0;
}

static void serve(int fd)
{
    close_client();
    s_client = fd;
}

// One line to a client that is not served; what does not fit now is lost.
static void tell(int fd, const char *line) { (void)!send(fd, line, strlen(line), MSG_NOSIGNAL | MSG_DONTWAIT); }

// Forgets waiting clients that hung up without sending anything.
static void prune_waiting(void)
{
    int kept = 0;
    for (int i = 0; i < s_waiting_count; i++) {
        char c;
        ssize_t n = recv(s_waiting[i], &c, 1, MSG_PEEK | MSG_DONTWAIT);
        bool gone = n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
        if (gone) close(s_waiting[i]);
        else s_waiting[kept++] = s_waiting[i];
    }
    s_waiting_count = kept;
}

// Serves the longest waiting client once the served one is gone, then
// takes new connections: served at once when nobody is, else told that the
// server is busy and kept waiting (or closed when enough wait already).
static void accept_clients(void)
{
    if (s_client < 0 && s_waiting_count > 0) {
        serve(s_waiting[0]);
        memmove(s_waiting, s_waiting + 1, sizeof s_waiting[0] * (size_t)--s_waiting_count);
    }
    for (int n = 0; n < ACCEPTS_PER_POLL; n++) {
        int fd = accept4(s_listen, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;
        if (s_client < 0) {
            serve(fd);
            continue;
        }
        if (s_waiting_count == RUR_TCP_WAITING) prune_waiting();
        if (s_waiting_count < RUR_TCP_WAITING) {
            s_waiting[s_waiting_count++] = fd;
            tell(fd, BUSY_WAIT);
        } else {
            tell(fd, BUSY_FULL);
            close(fd);
        }
    }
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
    int len =
        snprintf(line, n, "{\"id\":%d,\"ok\":true%s%s}", (int)id, fields && *fields ? "," : "", fields ? fields : "");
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

// A whole number at v (base detection, optional sign; an opening double
// quote must be closed right after it), then blanks and the end of the
// line, a comma or a closing brace or bracket. Leaves *x alone when not.
static bool whole_number(const char *v, long *x)
{
    bool quoted = *v == '"';
    if (quoted) v++;
    if (!isdigit((unsigned char)*v) && *v != '-' && *v != '+') return false;
    char *end = nullptr;
    errno = 0;
    long n = strtol(v, &end, 0);
    if (end == v || errno == ERANGE) return false;
    if (quoted && *end++ != '"') return false;
    while (*end == ' ' || *end == '\t') end++;
    if (*end && *end != ',' && *end != '}' && *end != ']') return false;
    *x = n;
    return true;
}

// true, false, 1 or 0 at v, ended as a number is.
static bool switch_value(const char *v, uint8_t *flag)
{
    size_t n;
    uint8_t f;
    if (!strncmp(v, "true", 4)) n = 4, f = 1;
    else if (!strncmp(v, "false", 5)) n = 5, f = 0;
    else if (*v == '1' || *v == '0') n = 1, f = *v == '1';
    else return false;
    for (v += n; *v == ' ' || *v == '\t';) v++;
    if (*v && *v != ',' && *v != '}' && *v != ']') return false;
    *flag = f;
    return true;
}

int rur_tcp_long(const char *line, const char *name, long *value)
{
    const char *v = member(line, name);
    return v && whole_number(v, value);
}

int rur_tcp_bool(const char *line, const char *name, uint8_t *flag)
{
    const char *v = member(line, name);
    return v && switch_value(v, flag);
}

int rur_tcp_number(const char *line, const char *name, long lo, long hi, long *value)
{
    const char *v = member(line, name);
    if (!v) return 0;
    long x;
    if (!whole_number(v, &x) || x < lo || x > hi) return -1;
    *value = x;
    return 1;
}

int rur_tcp_switch(const char *line, const char *name, uint8_t *flag)
{
    const char *v = member(line, name);
    if (!v) return 0;
    return switch_value(v, flag) ? 1 : -1;
}

int rur_tcp_text(const char *line, const char *name, char *buffer, size_t size)
{
    const char *v = member(line, name);
    if (!v) return 0;
    if (!buffer || size == 0) return -1;
    buffer[0] = 0;
    if (*v != '"') return -1;
    size_t n = 0;
    for (v++; *v != '"'; v++) {
        char c = *v;
        if (c == '\\') c = *++v == 'n' ? '\n' : *v;
        if (!*v || n + 1 >= size) {   // not closed, or too long
            buffer[n] = 0;
            return -1;
        }
        buffer[n++] = c;
    }
    buffer[n] = 0;
    return 1;
}

int rur_tcp_http_line(const char *line)
{
    if (!strncasecmp(line, "Host:", 5) || !strncasecmp(line, "Origin:", 7)) return 1;
    // A request line by its start, which survives a line cut short: a
    // method in capitals ("GET", "POST", "OPTIONS"), a blank, a target.
    size_t m = 0;
    while (line[m] >= 'A' && line[m] <= 'Z') m++;
    if (m >= 3 && m <= 16 && line[m] == ' ' && line[m + 1] > ' ') return 1;
    size_t n = strlen(line);
    // "... HTTP/1.1": a blank, HTTP/, a digit, a dot and a digit at the end.
    if (n < 9) return 0;
    const char *t = line + n - 9;
    return t[0] == ' ' && !strncmp(t + 1, "HTTP/", 5) && t[6] >= '0' && t[6] <= '9' && t[7] == '.' && t[8] >= '0' &&
           t[8] <= '9';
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

// The id of a line cut short, 0 unless its digits end before the cut.
static long cut_line_id(const char *line)
{
    long id = 0;
    const char *v = member(line, "id");
    if (!v || rur_tcp_number(line, "id", INT32_MIN, INT32_MAX, &id) != 1) return 0;
    while (*v && *v != ',' && *v != '}') v++;
    return *v ? id : 0;
}

// Runs one complete line; 0 when there was nothing to run.
static int run_line(char *line, bool cut)
{
    size_t n = strlen(line);
    while (n && (line[n - 1] == ' ' || line[n - 1] == '\t' || line[n - 1] == '\r')) line[--n] = 0;
    if (!n && !cut) return 0;
    if (rur_tcp_http_line(line)) {
        fprintf(stderr, "[rur tcp] an HTTP request came to the control port; client closed\n");
        close_client();
        return 1;
    }
    if (cut) {
        char e[80];
        snprintf(e, sizeof e, "line too long (at most %d bytes); not run", RUR_TCP_LINE - 1);
        rur_tcp_err((int32_t)cut_line_id(line), e);
        return 1;
    }
    char name[64];
    if (!rur_tcp_str(line, "cmd", name, sizeof name)) snprintf(name, sizeof name, "%s", line);
    long id = 0;
    int has_id = rur_tcp_number(line, "id", INT32_MIN, INT32_MAX, &id);
    for (int i = 0; i < s_command_count; i++)
        if (!strcmp(s_commands[i].name, name)) {
            if (has_id < 0) {
                char e[160];
                snprintf(e, sizeof e, "%s: id is a whole number from %d to %d", name, INT32_MIN, INT32_MAX);
                rur_tcp_err(0, e);
            } else {
                s_commands[i].handler((int32_t)id, line);
            }
            return 1;
        }
    rur_tcp_err((int32_t)id, "unknown command (try help)");
    return 1;
}

static uint64_t now_us(void)
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (uint64_t)t.tv_sec * 1000000u + (uint64_t)t.tv_nsec / 1000u;
}

void rur_tcp_poll(void)
{
    if (s_listen < 0) return;
    accept_clients();
    if (s_client < 0) return;
    flush_out();
    uint64_t start = now_us();
    int lines = 0;
    for (int reads = 0; s_client >= 0;) {
        if (s_in_pos == s_in_len) {
            if (reads++ == READS_PER_POLL) return;
            ssize_t got = recv(s_client, s_in, sizeof s_in, 0);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
            if (got <= 0) {
                close_client();
                return;
            }
            s_in_pos = 0;
            s_in_len = (size_t)got;
        }
        while (s_in_pos < s_in_len) {
            char c = s_in[s_in_pos++];
            if (c != '\n') {
                if (s_fill < RUR_TCP_LINE - 1) s_line[s_fill++] = c;
                else s_overflow = true;
                continue;
            }
            s_line[s_fill] = 0;
            s_fill = 0;
            bool cut = s_overflow;
            s_overflow = false;
            if (!run_line(s_line, cut)) continue;
            if (s_client < 0) return;
            // The rest waits for the next poll once this one had its share.
            if (++lines >= RUR_TCP_LINES_PER_POLL || now_us() - start >= RUR_TCP_POLL_BUDGET_US) return;
        }
    }
}

void rur_tcp_stop(void)
{
    close_client();
    for (int i = 0; i < s_waiting_count; i++) close(s_waiting[i]);
    s_waiting_count = 0;
    if (s_listen >= 0) close(s_listen);
    s_listen = -1;
    s_port = 0;
    s_command_count = 0;
}
