// Weak stand-ins for the window's services that live in other modules (see
// window_services.h): without the in-game menu the window has no menu or
// toast overlay, without the save-state browser no browser or rewind,
// without the TCP server no server. A build with the module replaces them.
#include "frontend/window_services.h"

#define W __attribute__((weak))

W int rur_ui_init(SDL_Window *, SDL_Renderer *, const RurUiHost *) { return 0; }
W void rur_ui_shutdown(void) {}
W void rur_ui_process_event(const SDL_Event *) {}
W void rur_ui_render(void) {}
W int rur_ui_menu_open(void) { return 0; }
W void rur_ui_toggle_menu(void) {}
W int rur_ui_open_states(int) { return 0; }
W int rur_ui_nav(OstrelRuntimeUiInput, int) { return 0; }
W void rur_ui_set_toast(const char *, const char *) {}

W void rur_state_ui_init(SDL_Renderer *, const RurUiHost *) {}
W void rur_state_ui_shutdown(void) {}
W int rur_state_ui_open(int) { return 0; }
W void rur_state_ui_close(void) {}
W int rur_state_ui_is_open(void) { return 0; }
W void rur_state_ui_event(const SDL_Event *) {}
W void rur_state_ui_render(void) {}
W void rur_state_ui_configure(int, int, int) {}
W void rur_state_ui_picture(const uint32_t *, int, int) {}
W int rur_state_ui_capture_due(int64_t) { return 0; }
W void rur_state_ui_frame(int64_t) {}
W void rur_state_ui_reset(void) {}
W int rur_state_ui_status(char *buffer, size_t size) { return size ? (buffer[0] = 0) : 0; }

W void rur_tcp_poll(void) {}
W void rur_tcp_stop(void) {}
