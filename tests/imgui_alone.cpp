// Dear ImGui's library alone, without any layer of the project: it links
// (the item hooks its configuration compiles in are in it), and the item
// hook set through ui_item_hook_set sees the widgets laid out while the
// context asks for them, and none otherwise. Exits 0 when both hold.
#include "tests/imgui_headless.h"
#include "ui_base/imgui_item_hook.h"

#include "imgui_internal.h"

#include <cstdio>

static int s_seen;

static void count(ImGuiContext *, ImGuiID, const ImRect &, const ImGuiLastItemData *) { s_seen++; }

int main()
{
    ImGuiContext *ctx = imgui_headless_context(ImVec2(320, 200));
    ui_item_hook_set(count);
    int seen[2];
    for (int on = 0; on < 2; on++) {
        s_seen = 0;
        ImGui::NewFrame();
        ctx->TestEngineHookItems = on;
        ImGui::Begin("window");
        ImGui::Button("one");
        ImGui::Button("two");
        ImGui::End();
        ImGui::Render();
        seen[on] = s_seen;
    }
    ui_item_hook_set(nullptr);
    ImGui::DestroyContext(ctx);
    if (seen[0] != 0 || seen[1] < 2) {
        fprintf(stderr, "item hook called %d times with the hooks off, %d with them on (two buttons)\n", seen[0],
                seen[1]);
        return 1;
    }
    return 0;
}
