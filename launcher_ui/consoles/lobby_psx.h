/* lobby_psx.h - the PlayStation profile's part of a network-play lobby
 * room: P2's memory card (offered every frame, the button on P2's row, the
 * note under the seats) and the session's BIOS line. Each does nothing in
 * a lobby of any other profile or without the callbacks it needs. */
#pragma once

#include "ui_base/launcher_theme.h"
#include "launcher/launcher_types.h"
#include "launcher/netplay_actions.h"

void np_psx_offer_card(LauncherModel *model, const OstrelLauncherCNetplayCallbacks *cb);
void np_psx_p2_card_button(LauncherModel *model, const LauncherTheme &theme, const LobbySnapshot &snapshot,
                           const NetplayMemberRow &row, const OstrelLauncherCNetplayCallbacks *cb);
void np_psx_card_note(const LauncherModel *model, const LauncherTheme &theme, const LobbySnapshot &snapshot,
                      const OstrelLauncherCNetplayCallbacks *cb);
void np_psx_bios_line(const LauncherModel *model, const LauncherTheme &theme, const LobbySnapshot &snapshot);
