/* netplay_chat.h - what every network-play page shares: the chat panel over
 * a source of chat lines (the lobby's or the lobby server's), the player
 * menu on a name (ignore, block, report, the moderation list), the "Report
 * Message" and "Ignored & Blocked" dialogs, the country flag, and small
 * drawing helpers of the network-play pages. */
#pragma once

#include "imgui.h"
#include "ui_base/launcher_theme.h"
#include "launcher/launcher_types.h"

/* A chat source: three consecutive slots of the table. */
struct ChatPanelIo {
    void *user;
    NetplayChatSendFn send;
    NetplayChatCountFn count;
    NetplayChatGetFn get;
};

void draw_chat_panel(LauncherModel *model, const LauncherTheme &theme, const ChatPanelIo &io, const char *id,
                     const char *title, const char *empty_hint, const char *input_hint, const char *unavailable,
                     char *edit, int *last_serial, uint8_t *keep_focus);
/* The right-click menu on the last drawn item (online mode only). */
void np_player_menu(LauncherModel *model, const LauncherTheme &theme, const char *account_id, const char *name,
                    const char *message_id);
/* The report and moderation dialogs, while their flags are set. */
void launcher_ui_draw_report_dialog(LauncherModel *model, const LauncherTheme &theme);
void launcher_ui_draw_moderation_dialog(LauncherModel *model, const LauncherTheme &theme);
/* A two-letter country code as a flag, or "[XX]"; six pixels follow. */
void np_draw_country_flag(const LauncherTheme &theme, const char *code);
/* Text with colour emoji. */
void launcher_ui_np_text_emoji(const char *text);
void launcher_ui_np_text_colored(const LauncherColor &c, const char *text);
void launcher_ui_np_text_wrapped_colored(const LauncherColor &c, const char *text, float wrap_width);
ImVec4 launcher_ui_np_col(const LauncherColor &c, float alpha_scale = 1.0f);
const char *launcher_ui_np_tr(const char *text);
/* The moderation list is read once per process from the folder beside the
 * executable, unless it was read already. */
void launcher_ui_np_moderation_ready(void);
