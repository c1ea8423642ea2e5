// The names of the program's own files, each spelled once here for the
// code that writes it and for the output rule (host/output_rule.cpp),
// which builds from them the files no output may replace: every file the
// program and its launcher make in their folders. A name is looked for
// beside the settings file in use, beside the data folder's, in the
// program's folder and in the working folder; a path with folders only in
// the working folder.
#pragma once

#define OWN_FILE_SETTINGS         "config.ini"                       // the settings file
#define OWN_FILE_KEYBINDS         "keybinds.ini"                     // the key bindings
#define OWN_FILE_DEBUG            "debug.ini"                        // the debug settings
#define OWN_FILE_CHEATS           "cheats.txt"                       // the cheats beside the settings
#define OWN_FILE_LAUNCHER_WINDOW  "launcher-window.ini"              // the launcher's window size
#define OWN_FILE_ROM_CFG          "rom.cfg"                          // the port launcher's ROM choice
#define OWN_FILE_ROM_CFG_INTERP   "rom-interp.cfg"                   // the interpreter launcher's
#define OWN_FILE_NETPLAY_SETTINGS "saves/netplay/network settings"   // the launcher's network settings
#define OWN_FILE_DISC_CFG         "disc.cfg"                         // the launcher's disc list
#define OWN_FILE_BIOS_CFG         "bios.cfg"                         // the launcher's BIOS choice
#define OWN_FILE_MODERATION       "moderation.ini"                   // the players ignored or blocked
