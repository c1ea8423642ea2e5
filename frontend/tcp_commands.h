// The commands of the game window's control server and its start: the
// window registers them, lets the game extras add theirs and starts the
// server on the chosen port; a screenshot of what the window presents is
// answered at the next present.
#pragma once

// Registers the commands and starts the server when the window's port is at
// least 1; prints the listening line (stdout and stderr) or the failure. The
// commands see the window through a copy of host.
struct RurLoopHost;
void rur_tcp_window_start(const RurLoopHost *host);
// Called by the present after the overlays: writes and answers a pending
// screenshot of layer "ui".
void rur_tcp_ui_shot_present(void);
// 1 while a screenshot of layer "ui" waits for the next present, which the
// window then does not skip.
int rur_tcp_ui_shot_pending(void);
