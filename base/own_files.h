// The program's own files, one list: each name spelled once here for the
// code that writes it, and each file's row in OWN_FILES with the words a
// refusal calls it by. The output rule (host/output_rule.cpp) walks the
// rows for the files no output may replace, and the tests for the files to
// plant: every file the program and its launcher make in their folders. A
// name is looked for beside the settings file in use, beside the data
// folder's, in the program's folder and in the working folder; a path with
// folders only in the working folder.
#pragma once
#include <cstddef>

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

// An own file: its name (a path with folders is the working folder's
// alone) and what a refusal calls it.
struct OwnFile {
    const char *name, *what;
};

// Every own file, once.
inline constexpr OwnFile OWN_FILES[] = {
    {OWN_FILE_SETTINGS, "the settings file"},
    {OWN_FILE_KEYBINDS, "the settings file keybinds.ini"},
    {OWN_FILE_DEBUG, "the settings file debug.ini"},
    {OWN_FILE_CHEATS, "the cheats file"},
    {OWN_FILE_LAUNCHER_WINDOW, "the launcher's window file"},
    {OWN_FILE_ROM_CFG, "the launcher's ROM file"},
    {OWN_FILE_ROM_CFG_INTERP, "the launcher's ROM file"},
    {OWN_FILE_NETPLAY_SETTINGS, "the launcher's network settings file"},
    {OWN_FILE_DISC_CFG, "the launcher's disc file"},
    {OWN_FILE_BIOS_CFG, "the launcher's BIOS file"},
    {OWN_FILE_MODERATION, "the launcher's moderation file"},
};
inline constexpr size_t OWN_FILE_COUNT = sizeof OWN_FILES / sizeof OWN_FILES[0];
