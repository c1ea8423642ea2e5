/* netplay_probe.h - UDP port probes and endpoint texts for the network-play
 * dialogs: whether a UDP port can be bound here, the first free one near a
 * wanted port, a joining guest's bind text, and the port of a "host:port"
 * endpoint. No state and no lasting socket: each probe binds an IPv4 UDP
 * socket and closes it at once, so a port found free is not reserved. */
#pragma once

#include <cstddef>

#define LAUNCHER_NETPLAY_PORT 7777 /* the host's default port */
#define LAUNCHER_GUEST_PORT   7778 /* guests bind from here */

/* 1 when a UDP socket binds to the port (0 for port 0 or above 65535). */
int launcher_udp_port_available(unsigned port);
/* The first port from `start` (7777 for 0 or above 65535) that binds,
 * within `tries` ports (32 for 0 or less), never wrapping; -1 for none. */
int launcher_udp_find_free_port(unsigned start, int tries);
/* "0.0.0.0:<port>" with the first bindable port of 7778..7809; 0 when it
 * was written whole, -1 otherwise (also for a buffer under 16 bytes). */
int launcher_udp_prepare_guest_bind(char *out, size_t size);
/* The port after the last colon, 1..65535, else 7777. */
int launcher_endpoint_port(const char *endpoint);
/* Rewrites the text as host ":" port (host "0.0.0.0" when empty); 0 when
 * the whole text fit, -1 otherwise (the text is unchanged for a bad port
 * or a buffer under 4 bytes). */
int launcher_endpoint_set_port(char *endpoint, size_t size, int port);

/* Probes bind all interfaces; with `on` they bind 127.0.0.1 only (tests). */
void launcher_udp_probe_loopback(int on);
