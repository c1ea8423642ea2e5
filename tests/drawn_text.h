// The text that Dear ImGui code draws, for tests: a context of its own with
// the built-in font, fn called in a plain window for a few frames, the last
// frame's text read back through Dear ImGui's log. Header only.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "imgui.h"
#include "imgui_internal.h"

// The text drawn by fn in the last of `frames` frames (popups open a frame
// after they are asked for), one line per row.
inline std::string drawn_text(const std::function<void()> &fn, int frames = 4)
{
    ImGui::CreateContext();
    ImGuiIO &io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1100, 880);
    io.DeltaTime = 1.0f / 60;
    unsigned char *px;
    int w, h;
    io.Fonts->AddFontDefault();
    io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
    std::string text;
    for (int f = 0; f < frames; f++) {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(900, 800));
        ImGui::Begin("host");
        // A file log, since the end of a popup ends a buffer log with its text.
        char *buf = nullptr;
        size_t len = 0;
        FILE *log = open_memstream(&buf, &len);
        ImGui::LogBegin(ImGuiLogType_File, -1);
        GImGui->LogFile = log;
        fn();
        if (GImGui->LogEnabled) ImGui::LogFinish();  // closes the stream
        text.assign(buf ? buf : "", len);
        free(buf);
        ImGui::End();
        ImGui::EndFrame();
    }
    ImGui::DestroyContext();
    return text;
}
