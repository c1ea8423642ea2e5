/* netplay_probe.cpp - UDP port probes (bind, close) and the port of an
 * endpoint text; see netplay_probe.h. */
#include "launcher/netplay_probe.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

static int g_loopback_only;

// Any non-zero argument is stored as 1.
void launcher_udp_probe_loopback(int on) { g_loopback_only = on != 0; }

int launcher_udp_port_available(unsigned port)
{
    // Port 0 is refused because binding it lets the system pick a port, so the bind would succeed
    // without saying anything about a real port.
    if (port == 0 || port >= 65536) return 0;
    int fd = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (fd < 0) return 0;
    struct sockaddr_in addr;
    memset(&addr, 0, sizeof addr);
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(g_loopback_only ? INADDR_LOOPBACK : INADDR_ANY);
    addr.sin_port = htons((unsigned short)port);
    // A successful bind is the whole test. The socket is closed at once, so nothing holds the port
    // afterwards.
    int ok = bind(fd, (struct sockaddr *)&addr, sizeof addr) == 0;
    close(fd);
    return ok;
}

int launcher_udp_find_free_port(unsigned start, int tries)
{
    if (start == 0 || start >= 65536) start = LAUNCHER_NETPLAY_PORT;
    if (tries <= 0) tries = 32;
    for (int i = 0; i < tries; i++) {
        unsigned port = start + (unsigned)i;
        // The search stops at the top of the port range instead of wrapping. For example, start
        // 65530 with 32 tries checks only 65530..65535 and then returns -1.
        if (port >= 65536) break;
        if (launcher_udp_port_available(port)) return (int)port;
    }
    return -1;
}

int launcher_udp_prepare_guest_bind(char *out, size_t size)
{
    for (int i = 0; i < 32; i++) {
        int port = LAUNCHER_GUEST_PORT + i;
        if (!launcher_udp_port_available((unsigned)port)) continue;
        // The buffer is checked only after a free port is found, so with no free port the result
        // is -1 whatever the buffer is.
        if (!out || size < 16) return -1;
        int n = snprintf(out, size, "0.0.0.0:%d", port);
        return n > 0 && (size_t)n < size ? 0 : -1;
    }
    return -1;
}

int launcher_endpoint_port(const char *endpoint)
{
    if (!endpoint || !endpoint[0]) return LAUNCHER_NETPLAY_PORT;
    const char *colon = strrchr(endpoint, ':');
    if (!colon || !colon[1]) return LAUNCHER_NETPLAY_PORT;
    /* atoi's reading without its overflow: leading blanks, a sign, digits. */
    const char *p = colon + 1;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) p++;
    int negative = *p == '-';
    if (*p == '+' || *p == '-') p++;
    long value = 0;
    while (*p >= '0' && *p <= '9' && value <= 65535) value = value * 10 + (*p++ - '0');
    if (negative || value < 1 || value > 65535) return LAUNCHER_NETPLAY_PORT;
    return (int)value;
}

int launcher_endpoint_set_port(char *endpoint, size_t size, int port)
{
    if (!endpoint || size < 4 || port < 1 || port > 65535) return -1;
    char host[64];
    const char *colon = strrchr(endpoint, ':');
    // Without a colon the whole text counts as the host. With one, only the part before the last
    // colon is kept, cut to 63 characters to fit `host`.
    size_t len = colon ? (size_t)(colon - endpoint) : strlen(endpoint);
    if (len > 63) len = 63;
    memcpy(host, endpoint, len);
    host[len] = 0;
    if (!host[0]) snprintf(host, sizeof host, "0.0.0.0");
    int n = snprintf(endpoint, size, "%s:%d", host, port);
    return n > 0 && (size_t)n < size ? 0 : -1;
}
