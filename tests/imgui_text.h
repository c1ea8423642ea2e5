// The text Dear ImGui draws, for tests, captured through its log: one line
// per row, items on a row separated by a space. Dear ImGui ends a log when
// any window that is not a child ends (a popup, a combo's list, a
// tooltip), so a capture holds the text drawn up to and including the
// first such window. Header only.
#pragma once
#include <SDL.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>

#include <functional>
#include <string>
#include <vector>

#include "imgui.h"
#include "imgui_internal.h"
#include "tests/imgui_headless.h"

namespace imgui_text_detail {

// Starts a log in the current window into f; Dear ImGui closes f when the log ends.
inline void begin_log(FILE *f)
{
    ImGui::LogBegin(ImGuiLogType_File, -1);
    GImGui->LogFile = f;
}

inline std::string g_window_path;
inline pthread_t g_window_thread;
inline ImGuiContext *g_hooked;

inline void frame_log(ImGuiContext *ctx, ImGuiContextHook *)
{
    if (ctx->LogEnabled) return;
    FILE *f = fopen(g_window_path.c_str(), "ab");
    if (!f) return;
    fputs("\f\n", f);
    begin_log(f);
}

// The first event on the window's thread after its Dear ImGui context
// exists hooks the start of every frame.
inline int hook_context(void *, SDL_Event *)
{
    ImGuiContext *ctx = ImGui::GetCurrentContext();
    if (!ctx || ctx == g_hooked || !pthread_equal(pthread_self(), g_window_thread)) return 0;
    g_hooked = ctx;
    ImGuiContextHook hook;
    hook.Type = ImGuiContextHookType_NewFramePost;
    hook.Callback = frame_log;
    ImGui::AddContextHook(ctx, &hook);
    return 0;
}

}  // namespace imgui_text_detail

// Runs fn with the log on in the current window; the text it drew.
inline std::string imgui_logged_text(const std::function<void()> &fn)
{
    char *buf = nullptr;
    size_t len = 0;
    imgui_text_detail::begin_log(open_memstream(&buf, &len));
    fn();
    if (GImGui->LogEnabled) ImGui::LogFinish();
    std::string text(buf ? buf : "", len);
    free(buf);
    return text;
}

// The text fn draws in a window of a context of its own with the built-in
// font, on the last of `frames` frames.
inline std::string drawn_text(const std::function<void()> &fn, int frames = 4)
{
    imgui_headless_context(ImVec2(1100, 880));
    ImGui::GetIO().DeltaTime = 1.0f / 60;
    std::string text;
    for (int f = 0; f < frames; f++) {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(900, 800));
        ImGui::Begin("host");
        text = imgui_logged_text(fn);
        ImGui::End();
        ImGui::EndFrame();
    }
    ImGui::DestroyContext();
    return text;
}

// For a launcher window run on this thread (a LauncherHost `setup`): the
// text of every frame is appended to path, each frame after a form-feed
// line.
inline void log_window_text(const std::string &path)
{
    imgui_text_detail::g_window_path = path;
    imgui_text_detail::g_window_thread = pthread_self();
    imgui_text_detail::g_hooked = nullptr;
    SDL_AddEventWatch(imgui_text_detail::hook_context, nullptr);
}

// The frames a log_window_text file holds.
inline std::vector<std::string> logged_frames(const std::string &text)
{
    std::vector<std::string> frames;
    for (size_t at = text.find("\f\n"); at != std::string::npos;) {
        size_t next = text.find("\f\n", at + 2);
        frames.push_back(text.substr(at + 2, next == std::string::npos ? std::string::npos : next - at - 2));
        at = next;
    }
    return frames;
}
