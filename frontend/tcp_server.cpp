// The local control server's transport. It listens on 127.0.0.1 only with a
// backlog of one, serves one client at a time and never blocks: every poll
// accepts a waiting client, flushes what is still owed to it, reads what it
// sent and runs each complete line as a command. A poll runs lines until
// they cost RUR_TCP_POLL_LINES (a line is one, its reply one more per
// RUR_TCP_REPLY_BYTES); a command that moves files waits, and the lines
// after it, until the bytes moved by such commands before it are paid off
// at RUR_TCP_POLL_FILE_BYTES a poll; a reply that comes later (a picture of
// the window) holds the lines after it until it is written. Nothing here
// looks at the clock but the idle time-out, so lines that arrive together
// run on the same frames on a quiet machine and on a loaded one. Clients
// that connect while one is served are told that the server is busy and
// wait their turn; the served one is dropped when it completes no line for
// the idle time (10 s, or NESOSTREL_RUR_TCP_IDLE seconds) while another
// waits. Replies go through a bounded outgoing buffer: a client that stops
// reading is dropped when the buffer overflows rather than stalling the
// window, and sends never raise SIGPIPE. A line longer than the buffer is
// answered with an error and never run, and so are an empty line and a
// broken JSON object. Lines that look like HTTP close the client, so a web
// page cannot reach the commands through the port.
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
    bool moves_files;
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
static bool s_ready, s_ready_cut;   // s_line holds a complete line not yet run
static int s_spent;                 // what this poll's lines cost so far
static uint64_t s_file_debt;        // bytes moved by commands, not yet paid off
static bool s_deferred;             // a reply is still to come
static int s_serial;                // counts the clients served
static uint64_t s_heard_ms;         // the served client's last complete line
static uint64_t s_idle_ms = RUR_TCP_IDLE_SECONDS * 1000u;

enum { READS_PER_POLL = 64, READ_PIECE = 2048, ACCEPTS_PER_POLL = 8, NESTING_MAX = 64 };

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
    c.moves_files = false;
}

void rur_tcp_moves_files(const char *name)
{
    for (int i = 0; i < s_command_count; i++)
        if (name && !strcmp(s_commands[i].name, name)) s_commands[i].moves_files = true;
}

void rur_tcp_charge(uint64_t bytes) { s_file_debt += bytes; }

static uint64_t now_ms(void)
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (uint64_t)t.tv_sec * 1000u + (uint64_t)t.tv_nsec / 1000000u;
}

static void close_client(void)
{
    if (s_client >= 0) close(s_client);
    s_client = -1;
    s_fill = 0;
    s_overflow = false;
    s_ready = s_ready_cut = false;
    s_deferred = false;
    s_in_pos = s_in_len = 0;
    s_out_len = 0;
}

static void serve(int fd)
{
    close_client();
    s_client = fd;
    s_serial++;
    s_heard_ms = now_ms();
}

int rur_tcp_defer(void)
{
    s_deferred = s_client >= 0;
    return s_serial;
}

int rur_tcp_resume(int ticket)
{
    if (ticket != s_serial || s_client < 0) return 0;
    s_deferred = false;
    return 1;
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
    s_spent += (int)(length / RUR_TCP_REPLY_BYTES);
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
    s_file_debt = 0;
    const char *idle = getenv("NESOSTREL_RUR_TCP_IDLE");
    if (idle && *idle) {
        char *end = nullptr;
        long seconds = strtol(idle, &end, 10);
        if (*end || seconds < 1 || seconds > 86400)
            fprintf(stderr, "NESOSTREL_RUR_TCP_IDLE: a whole number of seconds 1..86400; %d it is\n",
                    RUR_TCP_IDLE_SECONDS);
        else s_idle_ms = (uint64_t)seconds * 1000u;
    }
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

// What is wrong with a line that opens a JSON object, by its strings and
// brackets; null when it is one whole object. Members are read by name
// (rur_tcp_str and its kin), so this checks only the frame they sit in.
static const char *broken_object(const char *line)
{
    char open[NESTING_MAX];
    int depth = 0;
    for (const char *p = line; *p; p++) {
        if (!depth && p != line) {
            if (*p != ' ' && *p != '\t') return "text after the object's closing brace";
            continue;
        }
        if (*p == '"') {
            for (p++; *p && *p != '"'; p++)
                if (*p == '\\' && p[1]) p++;
            if (!*p) return "a string is not closed";
        } else if (*p == '{' || *p == '[') {
            if (depth == NESTING_MAX) return "nested too deeply";
            open[depth++] = *p;
        } else if (*p == '}' || *p == ']') {
            if (!depth || open[depth - 1] != (*p == '}' ? '{' : '['))
                return "a closing brace or bracket that opens nothing";
            depth--;
        }
    }
    return depth ? "the object is not closed" : nullptr;
}

static const TcpCommand *find_command(const char *name)
{
    for (int i = 0; i < s_command_count; i++)
        if (!strcmp(s_commands[i].name, name)) return &s_commands[i];
    return nullptr;
}

// The command a line names: its "cmd" member, else the line itself as a
// bare word (ping); null when there is none or the line is no request.
static const TcpCommand *line_command(const char *line)
{
    char name[64];
    while (*line == ' ' || *line == '\t') line++;
    if (*line == '{') {
        if (broken_object(line) || rur_tcp_text(line, "cmd", name, sizeof name) != 1) return nullptr;
    } else {
        snprintf(name, sizeof name, "%.63s", line);
    }
    return find_command(name);
}

// Runs one complete line, its trailing blanks and carriage returns removed.
static void run_line(const char *line, bool cut)
{
    if (rur_tcp_http_line(line)) {
        fprintf(stderr, "[rur tcp] an HTTP request came to the control port; client closed\n");
        close_client();
        return;
    }
    char e[200];
    if (cut) {
        snprintf(e, sizeof e, "line too long (at most %d bytes); not run", RUR_TCP_LINE - 1);
        return rur_tcp_err((int32_t)cut_line_id(line), e);
    }
    const char *start = line + strspn(line, " \t");
    if (!*start) return rur_tcp_err(0, "empty line: one request per line, {\"cmd\":\"ping\",\"id\":1} or ping");
    long id = 0;
    int has_id = rur_tcp_number(line, "id", INT32_MIN, INT32_MAX, &id);
    if (*start == '{') {
        const char *broken = broken_object(start);
        char name[64];
        int has_name = broken ? 0 : rur_tcp_text(start, "cmd", name, sizeof name);
        if (broken) snprintf(e, sizeof e, "not a JSON object: %s", broken);
        else if (has_name == 0) snprintf(e, sizeof e, "no \"cmd\" member: a request is {\"cmd\":\"name\", ...}");
        else if (has_name < 0 && !rur_tcp_str(start, "cmd", name, sizeof name))
            snprintf(e, sizeof e, "cmd is the command's name as a string");
        else if (has_name < 0) snprintf(e, sizeof e, "unknown command (try help)");   // longer than any name
        if (broken || has_name != 1) return rur_tcp_err(has_id == 1 ? (int32_t)id : 0, e);
    }
    const TcpCommand *c = line_command(line);
    if (!c) return rur_tcp_err(has_id == 1 ? (int32_t)id : 0, "unknown command (try help)");
    if (has_id < 0) {
        snprintf(e, sizeof e, "%s: id is a whole number from %d to %d", c->name, INT32_MIN, INT32_MAX);
        return rur_tcp_err(0, e);
    }
    c->handler((int32_t)id, line);
}

// Takes bytes from the client until s_line holds a complete line; 0 when
// none is complete yet (or the client is gone).
static int next_line(int *reads)
{
    for (;;) {
        while (s_in_pos < s_in_len) {
            char c = s_in[s_in_pos++];
            if (c != '\n') {
                if (s_fill < RUR_TCP_LINE - 1) s_line[s_fill++] = c;
                else s_overflow = true;
                continue;
            }
            // Trailing blanks and carriage returns go before anything reads it.
            while (s_fill && (s_line[s_fill - 1] == ' ' || s_line[s_fill - 1] == '\t' || s_line[s_fill - 1] == '\r'))
                s_fill--;
            s_line[s_fill] = 0;
            s_fill = 0;
            s_ready = true;
            s_ready_cut = s_overflow;
            s_overflow = false;
            s_heard_ms = now_ms();
            return 1;
        }
        if ((*reads)++ == READS_PER_POLL) return 0;
        ssize_t got = recv(s_client, s_in, sizeof s_in, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
        if (got <= 0) {
            close_client();
            return 0;
        }
        s_in_pos = 0;
        s_in_len = (size_t)got;
    }
}

// Drops the served client when another waits and it completed no line for
// the idle time (nothing of its own is left to run or to answer).
static void drop_idle(void)
{
    if (s_client < 0 || s_waiting_count == 0 || s_ready || s_deferred || s_in_pos < s_in_len) return;
    if (now_ms() - s_heard_ms < s_idle_ms) return;
    prune_waiting();
    if (s_waiting_count == 0) return;
    char text[160];
    snprintf(text, sizeof text,
             "{\"id\":0,\"ok\":false,\"err\":\"dropped: no complete line for %llu s while another client waits\"}\n",
             (unsigned long long)(s_idle_ms / 1000));
    tell(s_client, text);
    fprintf(stderr, "[rur tcp] client dropped: no complete line for %llu s while another waits\n",
            (unsigned long long)(s_idle_ms / 1000));
    close_client();
}

void rur_tcp_poll(void)
{
    if (s_listen < 0) return;
    s_file_debt = s_file_debt > RUR_TCP_POLL_FILE_BYTES ? s_file_debt - RUR_TCP_POLL_FILE_BYTES : 0;
    s_spent = 0;
    accept_clients();
    int reads = 0;
    if (s_client >= 0 && !s_ready) next_line(&reads);   // a line that came in meanwhile is no idleness
    drop_idle();
    if (s_client < 0) {
        accept_clients();
        reads = 0;
    }
    if (s_client < 0) return;
    flush_out();
    while (s_client >= 0 && s_spent < RUR_TCP_POLL_LINES && !s_deferred) {
        if (!s_ready && !next_line(&reads)) return;
        const TcpCommand *c = s_ready_cut ? nullptr : line_command(s_line);
        if (c && c->moves_files && s_file_debt > 0) return;   // waits, and the lines after it
        s_ready = false;
        s_spent++;
        run_line(s_line, s_ready_cut);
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
