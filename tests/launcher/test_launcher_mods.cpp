// The launcher's mods page: a recording provider whose failures reach the
// status line and whose "Disable all" is undone when one switch fails; the
// listing filters and searches; integer options on their step grid; folder
// and web links; the panels' texts drawn whole at the launcher's widths;
// and, in a launcher window with the game's own provider, a
// package installed through the page whose feature, switched on there, is
// committed when PLAY is pressed.
#include "tests/imgui_headless.h"
#include "tests/imgui_text.h"
#include "tests/launcher_host.h"
#include "tests/zip_fixture.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "imgui.h"
#include "imgui_internal.h"
#include "imgui_impl_sdlrenderer2.h"
#include "ui_base/launcher_theme.h"
#include "launcher/launcher_types.h"
#include "launcher/mods_view.h"
#include "launcher_ui/mods_features.h"
#include "launcher_ui/mods_page.h"
#include "base/hash.h"
#include "mods/mod_provider.h"
#include "mods/mod_runtime.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace fs = std::filesystem;

namespace {

// A provider that keeps features in a list, records every change it is
// asked for, and fails the call numbered fail_at (1-based, any change).
struct Recorder {
    std::vector<OstrelLauncherCModFeature> features;
    std::vector<std::string> calls;
    int fail_at = 0;
    const char *error_text = "";
    int get_fails = -1;   // feature_get of this index fails
    std::vector<OstrelLauncherCModPackage> packages;
    bool change(const std::string &what)
    {
        calls.push_back(what);
        return (int)calls.size() != fail_at;
    }
};

Recorder *rec(void *user) { return (Recorder *)user; }

int r_feature_count(void *u) { return (int)rec(u)->features.size(); }
int r_feature_get(void *u, int i, OstrelLauncherCModFeature *out)
{
    memset(out, 0, sizeof *out);
    if (i < 0 || i >= (int)rec(u)->features.size() || i == rec(u)->get_fails) return 0;
    *out = rec(u)->features[i];
    return 1;
}
int r_package_count(void *u) { return (int)rec(u)->packages.size(); }
int r_package_get(void *u, int i, OstrelLauncherCModPackage *out)
{
    memset(out, 0, sizeof *out);
    if (i < 0 || i >= (int)rec(u)->packages.size()) return 0;
    *out = rec(u)->packages[i];
    return 1;
}
int r_option_get(void *, const char *, const char *, int, OstrelLauncherCModOption *) { return 0; }
int r_enable(void *u, const char *pkg, const char *id, int on)
{
    if (!rec(u)->change(std::string(on ? "on " : "off ") + pkg + "/" + id)) return 0;
    for (OstrelLauncherCModFeature &f : rec(u)->features)
        if (!strcmp(f.package_id, pkg) && !strcmp(f.id, id)) f.enabled = on;
    return 1;
}
int r_set_option(void *u, const char *pkg, const char *id, const char *opt, const char *value)
{
    return rec(u)->change(std::string("set ") + pkg + "/" + id + "/" + opt + "=" + value);
}
int r_install(void *u, const char *path) { return rec(u)->change(std::string("install ") + path); }
int r_remove(void *u, const char *pkg, const char *version)
{
    return rec(u)->change(std::string("remove ") + pkg + " " + version);
}
int r_set_path(void *u, const char *pkg, const char *id, const char *res, const char *path)
{
    return rec(u)->change(std::string("path ") + pkg + "/" + id + "/" + res + "=" + path);
}
const char *r_error(void *u) { return rec(u)->error_text; }

OstrelLauncherCModFeature feature(const char *pkg, const char *id, const char *group, const char *name, int on,
                                  int concealable = 0, int tag = 0)
{
    OstrelLauncherCModFeature f;
    memset(&f, 0, sizeof f);
    copy_str(f.package_id, sizeof f.package_id, pkg);
    copy_str(f.id, sizeof f.id, id);
    copy_str(f.group, sizeof f.group, group);
    copy_str(f.name, sizeof f.name, name);
    f.enabled = on;
    f.concealable = concealable;
    f.tag = tag;
    return f;
}

struct ModsPage : testing::Test {
    Recorder r;
    OstrelLauncherCModProvider prov = {};
    LauncherModel *m = nullptr;
    void SetUp() override
    {
        prov.user = &r;
        prov.feature_count = r_feature_count;
        prov.package_count = r_package_count;
        prov.package_get = r_package_get;
        prov.feature_get = r_feature_get;
        prov.feature_option_get = r_option_get;
        prov.feature_enable = r_enable;
        prov.feature_set_option = r_set_option;
        prov.install = r_install;
        prov.remove = r_remove;
        prov.feature_resource_set_path = r_set_path;
        prov.error = r_error;
        prov.package_extension = ".zazire";
        m = (LauncherModel *)calloc(1, sizeof *m);
        m->mod_provider = &prov;
    }
    void TearDown() override { free(m); }
    std::string enabled()
    {
        std::string s;
        for (const OstrelLauncherCModFeature &f : r.features) s += f.enabled ? '1' : '0';
        return s;
    }
};

// Every failed provider call writes the provider's reason on the status
// line, or the fixed text when it gives none; successes say what happened.
TEST_F(ModsPage, ProviderAnswersReachTheStatusLine)
{
    r.features = {feature("pkg", "a", "", "A", 0)};
    OstrelLauncherCModResource res;
    memset(&res, 0, sizeof res);
    copy_str(res.id, sizeof res.id, "cart");
    copy_str(res.label, sizeof res.label, "Cartridge");
    struct Case {
        const char *name;
        int fail;
        const char *error;
        std::function<int()> call;
        const char *status;
        int result;
    } cases[] = {
        {"install", 1, "NES mod archives must use the .zazire extension",
         [&] { return launcher_mod_install_package(m, "/x/p.zip"); }, "NES mod archives must use the .zazire extension",
         0},
        {"install ok", 0, "", [&] { return launcher_mod_install_package(m, "/x/p.zazire"); },
         "Package installed. Changes apply when you press PLAY.", 1},
        {"remove", 1, "", [&] { return launcher_mod_remove_package(m, "pkg", "1"); }, "The mod operation failed.", 0},
        {"switch", 1, "Cartridge: Not selected", [&] { return launcher_mod_switch_feature(m, "pkg", "a", 1); },
         "Cartridge: Not selected", 0},
        {"option", 1, "", [&] { return launcher_mod_set_feature_option(m, "pkg", "a", "o", "3"); },
         "The mod operation failed.", 0},
        {"path", 1, "wrong checksum", [&] { return launcher_mod_set_resource_path(m, "pkg", "a", &res, "/r.nes"); },
         "wrong checksum", 0},
        {"path ok", 0, "", [&] { return launcher_mod_set_resource_path(m, "pkg", "a", &res, "/r.nes"); },
         "Cartridge verified. Changes apply on PLAY.", 1},
        {"clear ok", 0, "", [&] { return launcher_mod_clear_resource(m, "pkg", "a", &res); },
         "Cartridge selection cleared. Changes apply on PLAY.", 1},
    };
    for (const Case &c : cases) {
        r.calls.clear();
        r.fail_at = c.fail;
        r.error_text = c.error;
        copy_str(m->mod_status, sizeof m->mod_status, "stale");
        EXPECT_EQ(c.call(), c.result) << c.name;
        EXPECT_STREQ(m->mod_status, c.status) << c.name;
        EXPECT_EQ(r.calls.size(), 1u) << c.name;
    }
    // Without the callback the attempt is reported, not skipped silently.
    prov.install = nullptr;
    prov.error = nullptr;
    EXPECT_EQ(launcher_mod_install_package(m, "/x/p.zazire"), 0);
    EXPECT_STREQ(m->mod_status, "The mod operation failed.");
    // Removing the first package keeps the selection at 0, a later one moves up.
    prov.error = r_error;
    r.fail_at = 0;
    m->mod_package_index = 0;
    EXPECT_EQ(launcher_mod_remove_package(m, "pkg", "1"), 1);
    EXPECT_EQ(m->mod_package_index, 0);
    m->mod_package_index = 2;
    EXPECT_EQ(launcher_mod_remove_package(m, "pkg", "1"), 1);
    EXPECT_EQ(m->mod_package_index, 1);
}

// "Disable all" switches off the enabled, visible features; when one switch
// fails, those switched off so far come back on, last first.
TEST_F(ModsPage, DisableAllRollsBack)
{
    struct Case {
        int fail_at, hide;
        const char *error;
        const char *calls, *after, *status;
    } cases[] = {
        {3, 0, "Locked by a plugin", "off p/a,off p/b,off p/d,on p/b,on p/a", "11011", "Locked by a plugin"},
        {3, 0, "", "off p/a,off p/b,off p/d,on p/b,on p/a", "11011", "The mod operation failed."},
        {1, 0, "x", "off p/a", "11011", "x"},
        {0, 0, "", "off p/a,off p/b,off p/d,off p/e", "00000", "All mod features disabled. Changes apply on PLAY."},
        // A concealed feature (hidden by the provider) is left as it is.
        {0, 1, "", "off p/a,off p/b,off p/d", "00001", "All mod features disabled. Changes apply on PLAY."},
    };
    for (const Case &c : cases) {
        r.features = {feature("p", "a", "", "A", 1), feature("p", "b", "", "B", 1), feature("p", "c", "", "C", 0),
                      feature("p", "d", "", "D", 1), feature("p", "e", "", "E", 1, 1)};
        prov.hide_concealable = c.hide;
        r.calls.clear();
        r.fail_at = c.fail_at;
        r.error_text = c.error;
        EXPECT_EQ(launcher_mod_disable_all(m), c.fail_at ? 0 : 1);
        std::string calls;
        for (const std::string &s : r.calls) calls += (calls.empty() ? "" : ",") + s;
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(enabled(), c.after) << c.calls;
        EXPECT_STREQ(m->mod_status, c.status);
    }
    // A feature that cannot be read stops everything before any change.
    r.calls.clear();
    r.get_fails = 2;
    r.error_text = "catalogue busy";
    EXPECT_EQ(launcher_mod_disable_all(m), 0);
    EXPECT_TRUE(r.calls.empty());
    EXPECT_STREQ(m->mod_status, "catalogue busy");
}

// Which features and packages are listed, and how search and order work.
TEST_F(ModsPage, ListingSearchAndOrder)
{
    OstrelLauncherCModFeature plain = feature("p", "a", "", "A", 0), hidden_off = feature("p", "b", "", "B", 0, 1),
                              hidden_on = feature("p", "c", "", "C", 1, 1);
    struct Case {
        int hide;
        const OstrelLauncherCModFeature *f;
        int concealed, listed;
    } cases[] = {
        {0, &plain, 0, 1},      {0, &hidden_off, 0, 0}, {0, &hidden_on, 0, 1}, {1, &plain, 0, 1},
        {1, &hidden_off, 1, 0}, {1, &hidden_on, 1, 0},  {1, nullptr, 0, 0},
    };
    for (const Case &c : cases) {
        prov.hide_concealable = c.hide;
        EXPECT_EQ(launcher_mod_feature_concealed(&prov, c.f), c.concealed);
        EXPECT_EQ(launcher_mod_feature_listed(&prov, c.f), c.listed);
    }
    // A package is hidden only when all its features are concealable.
    r.features = {feature("p", "a", "", "A", 0, 1), feature("p", "b", "", "B", 1, 1), feature("q", "x", "", "X", 0)};
    OstrelLauncherCModPackage pkg;
    memset(&pkg, 0, sizeof pkg);
    prov.hide_concealable = 1;
    const char *ids[] = {"p", "q", "none"};
    int listed[] = {0, 1, 1};
    for (int i = 0; i < 3; i++) {
        copy_str(pkg.id, sizeof pkg.id, ids[i]);
        EXPECT_EQ(launcher_mod_package_listed(&prov, &pkg), listed[i]) << ids[i];
    }
    EXPECT_EQ(launcher_mod_listed_feature_count(&prov), 1);
    prov.hide_concealable = 0;
    EXPECT_EQ(launcher_mod_package_listed(&prov, &pkg), 1);
    EXPECT_EQ(launcher_mod_listed_feature_count(&prov), 2);

    copy_str(pkg.name, sizeof pkg.name, "Widescreen");
    copy_str(pkg.description, sizeof pkg.description, "shows more of the map around the hero");
    struct Query {
        const char *q;
        bool hit;
    } queries[] = {
        {"", true},      {"MAP AROUND", true}, {"map  around", false}, {"around map", false}, {"screen none", true},
        {"hero!", false}};
    for (const Query &q : queries) EXPECT_EQ(mod_text_matches(q.q, &pkg), q.hit) << q.q;
    OstrelLauncherCModFeature exp = feature("p", "fps", "Video", "Smooth", 0, 0, 1);
    EXPECT_TRUE(launcher_mod_feature_matches("exp", &exp));
    EXPECT_TRUE(launcher_mod_feature_matches("video smooth", &exp) == false);
    EXPECT_FALSE(launcher_mod_feature_matches("dev", &exp));
    // Group, name, package id, feature id.
    std::vector<OstrelLauncherCModFeature> v = {feature("b", "2", "G", "N", 0), feature("b", "1", "G", "N", 0),
                                                feature("a", "9", "G", "N", 0), feature("z", "z", "", "Z", 0),
                                                feature("a", "a", "G", "M", 0)};
    std::stable_sort(v.begin(), v.end(), mod_feature_less);
    std::string order;
    for (const auto &f : v) order += std::string(f.package_id) + f.id + " ";
    EXPECT_EQ(order, "zz aa a9 b1 b2 ");
}

// Integer options land on the step grid counted from the minimum.
TEST(ModOptions, IntegerValuesClampAndSnap)
{
    OstrelLauncherCModOption o;
    memset(&o, 0, sizeof o);
    struct Case {
        int64_t min, max, step;
        int64_t typed, stored;
        const char *text;
        int64_t shown;
    } cases[] = {
        {0, 10, 3, 8, 6, "4", 4},
        {0, 10, 3, 42, 9, "abc", 0},
        {0, 10, 3, -5, 0, "12", 10},
        {0, 10, 0, 7, 7, "7x", 0},
        {0, 10, 1, 7, 7, "", 0},
        {-10, 10, 4, 1, -2, "-3", -3},
        {5, 20, 5, 19, 15, "99999999999999999999", 5},
        {INT64_MIN, INT64_MAX, 10, INT64_MAX, INT64_MAX - 5, "-9223372036854775808", INT64_MIN},
    };
    for (const Case &c : cases) {
        o.min = c.min, o.max = c.max, o.step = c.step;
        EXPECT_EQ(launcher_mod_integer_commit(&o, c.typed), c.stored)
            << c.min << " " << c.max << " " << c.step << " " << c.typed;
        EXPECT_EQ(launcher_mod_integer_initial(&o, c.text), c.shown) << c.text;
    }
}

// Folder links are file: URLs with everything unusual percent-encoded; web
// links from manifests open only as http or https with a host.
TEST(ModLinks, FolderAndWebUrls)
{
    struct Url {
        const char *path, *url;
    } urls[] = {
        {"/home/p/My Mods/hd", "file:///home/p/My%20Mods/hd"},
        {"/a/./b/../c", "file:///a/c"},
        {"//server/share", "file:///server/share"},   // POSIX: a doubled root is one root
        {"C:/Games/x", "file:///C:/Games/x"},
        {"/x:y", "file:///x%3Ay"},
        {"/caf\xc3\xa9#1?&%", "file:///caf%C3%A9%231%3F%26%25"},
        {"/keep-._~", "file:///keep-._~"},
    };
    for (const Url &u : urls) EXPECT_EQ(launcher_directory_path_url(u.path), u.url) << u.path;

    std::string dir = scratch_path("modlinks_", "dir") + " x", url, error;
    fs::create_directories(dir);
    scratch_write(dir + "/file", "x");
    EXPECT_TRUE(launcher_directory_url(dir.c_str(), &url, &error)) << error;
    EXPECT_EQ(url, launcher_directory_path_url(dir));
    EXPECT_NE(url.find("%20x"), std::string::npos);
    struct Bad {
        std::string path;
        const char *error;
    } bad[] = {{"", "No folder selected."},
               {dir + "/file", "The selected folder does not exist."},
               {dir + "/missing", "The selected folder does not exist."}};
    for (const Bad &b : bad) {
        url = "stale";
        EXPECT_FALSE(launcher_directory_url(b.path.c_str(), &url, &error)) << b.path;
        EXPECT_EQ(error, b.error);
        EXPECT_EQ(url, "");
    }
    EXPECT_FALSE(launcher_directory_url(nullptr, &url, &error));
    fs::remove_all(dir);

    struct Link {
        const char *url;
        int ok;
    } links[] = {
        {"https://example.org/mods", 1},
        {"http://example.org", 1},
        {"HTTPS://EXAMPLE.ORG/A?b=c#d", 1},
        {"https://user@host.org/", 1},
        {"javascript:alert(1)", 0},
        {"file:///etc/passwd", 0},
        {"https://", 0},
        {"http:///path", 0},
        {"https://user@/x", 0},
        {"https://:443/x", 0},
        {"https://a b.org", 0},
        {"https://a.org/\"$(id)\"", 0},
        {" https://a.org", 0},
        {"https://a.org/\n", 0},
        {"ftp://a.org", 0},
        {"", 0},
        {nullptr, 0},
    };
    for (const Link &l : links) EXPECT_EQ(launcher_mod_link_url_safe(l.url), l.ok) << (l.url ? l.url : "(null)");

    // Author links follow their names' places in the text, not the list.
    OstrelLauncherCModAuthorLink ls[9];
    memset(ls, 0, sizeof ls);
    const char *names[9][2] = {{"Bo", "https://b.org"}, {"Ana", "https://a.org"}, {"Cy", ""},
                               {"", "https://x.org"},   {"An", "https://an.org"}, {"x", "https://x"},
                               {"y", "https://y"},      {"z", "https://z"},       {"Dee", "https://d.org"}};
    for (int i = 0; i < 9; i++) {
        copy_str(ls[i].name, sizeof ls[i].name, names[i][0]);
        copy_str(ls[i].url, sizeof ls[i].url, names[i][1]);
    }
    struct Author {
        const char *text;
        int count;
        const char *pieces;
    } authors[] = {
        {"Ana and Bo", 2, "[1:Ana]| and |[0:Bo]"},
        {"Bo, Bo and Cy", 3, "[0:Bo]|, |[0:Bo]| and Cy"},
        {"Ana", 5, "[1:Ana]"},   // "An" (later in the list) starts at the same place
        {"Dee", 9, "Dee"},       // past the eighth link
        {"nobody", 2, "nobody"},
        {"", 2, ""},
    };
    for (const Author &a : authors) {
        std::string got;
        for (const ModAuthorPiece &p : launcher_mod_author_pieces(a.text, ls, a.count))
            got += (got.empty() ? "" : "|") + (p.link < 0 ? p.text : "[" + std::to_string(p.link) + ":" + p.text + "]");
        EXPECT_EQ(got, a.pieces) << a.text;
    }
}

// Dear ImGui without a window: the page drawn with the recording provider,
// its controls clicked and typed into.
struct ModsGui : ModsPage {
    ImGuiContext *ctx = nullptr;
    LauncherTheme theme;
    ImRect list;
    void SetUp() override
    {
        ModsPage::SetUp();
        ctx = imgui_headless_context(ImVec2(1000, 700));
        theme = launcher_theme_by_name("nes");
    }
    void TearDown() override
    {
        ImGui::DestroyContext(ctx);
        ModsPage::TearDown();
    }
    void frame(const std::function<void()> &body)
    {
        ImGui::GetIO().DeltaTime = 1.0f / 60;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1000, 700));
        ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration);
        body();
        ImGui::End();
        for (ImGuiWindow *w : GImGui->Windows)
            if (strstr(w->Name, "##mod_feature_list") || strstr(w->Name, "##mod_list")) list = w->Rect();
        ImGui::Render();
    }
    void page()
    {
        frame([&] { draw_mod_packages(m, theme); });
    }
    void click(ImVec2 at, const std::function<void()> &body)
    {
        imgui_click(at, [&] { frame(body); });
    }
    void key(ImGuiKey k, const std::function<void()> &body)
    {
        imgui_key(k, [&] { frame(body); });
    }
    // The second line of the page (below the tabs), at x.
    ImVec2 top_row(float x)
    {
        const ImGuiStyle &s = ImGui::GetStyle();
        return ImVec2(s.WindowPadding.x + x,
                      s.WindowPadding.y + ImGui::GetFrameHeight() + s.ItemSpacing.y + ImGui::GetFrameHeight() / 2);
    }
};

// Clicks on the page: a switch the provider refuses, then "Disable all"
// with the third switch failing, end with the provider's reason shown and
// the features as they were.
TEST_F(ModsGui, ClicksReachTheProvider)
{
    r.features = {feature("p", "a", "Look", "A", 1), feature("p", "b", "Look", "B", 1),
                  feature("p", "c", "Look", "C", 1), feature("p", "d", "Look", "D", 0)};
    page();
    page();
    ASSERT_GT(list.GetWidth(), 300);
    const ImGuiStyle &s = ImGui::GetStyle();
    float fh = ImGui::GetFrameHeight();
    // The last row (D, off): header, then rows 44 high.
    ImVec2 d(list.Min.x + s.WindowPadding.x + fh / 2,
             list.Min.y + s.WindowPadding.y + fh + s.ItemSpacing.y + 3 * (44 + s.ItemSpacing.y) + fh / 2);
    r.fail_at = 1;
    r.error_text = "D needs a cartridge";
    click(d, [&] { draw_mod_packages(m, theme); });
    EXPECT_EQ(r.calls.size(), 1u);
    EXPECT_EQ(r.calls.empty() ? "" : r.calls[0], "on p/d");
    EXPECT_STREQ(m->mod_status, "D needs a cartridge");
    EXPECT_EQ(enabled(), "1110");

    r.calls.clear();
    r.fail_at = 3;
    r.error_text = "C is locked";
    float install = ImGui::CalcTextSize("Install .zazire").x + s.FramePadding.x * 2;
    click(top_row(install + s.ItemSpacing.x + 20), [&] { draw_mod_packages(m, theme); });
    std::string calls;
    for (const std::string &c : r.calls) calls += c + ",";
    EXPECT_EQ(calls, "off p/a,off p/b,off p/c,on p/b,on p/a,");
    EXPECT_STREQ(m->mod_status, "C is locked");
    EXPECT_EQ(enabled(), "1110");
}

// A feature's tooltip leaves its row's lines in sight: the switch's
// ("Disable ..."), reached by the pointer or by Tab, and the EXP tag's show
// under the whole row, or over it when the row is the lowest in the window,
// inside the window, the row's name and its second line (package and
// version) drawn whole.
TEST_F(ModsGui, FeatureTooltipsLeaveTheRowInSight)
{
    for (int i = 0; i < 10; i++) {
        std::string id = "f" + std::to_string(i), name = "Louder music " + std::to_string(i);
        OstrelLauncherCModFeature f = feature("p", id.c_str(), "Sound", name.c_str(), 1, 0, 1);
        copy_str(f.package_name, sizeof f.package_name, "Sound Pack");
        copy_str(f.version, sizeof f.version, "2.1");
        r.features.push_back(f);
    }
    ImGuiIO &io = ImGui::GetIO();
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    const ImGuiStyle &s = ImGui::GetStyle();
    page();   // the font's size known
    float fh = ImGui::GetFrameHeight();
    // Row k's text as drawn: its tag, name, package and version.
    auto row_text = [&](int k) {
        std::string name = "Louder music " + std::to_string(k) + " Sound Pack";
        for (const DrawnRun &run : drawn_runs(ImGui::GetDrawData()))
            if (run.text.find(name) != std::string::npos) return run.box;
        return ImRect();
    };
    auto shown_tip = [] {
        for (ImGuiWindow *w : GImGui->Windows)
            if (w->Active && !w->Hidden && (w->Flags & ImGuiWindowFlags_Tooltip) && w->Size.x > 0) return w;
        return (ImGuiWindow *)nullptr;
    };
    struct Case {
        const char *name;
        int row;           // the row the pointer goes to (-1: Tab to the first switch)
        bool on_tag;       // the pointer on the row's tag, not on its switch
        const char *tip;   // the start of the tooltip's text
        bool lowest;       // the window ends just under the row
    } cases[] = {
        {"pointer on a switch", 0, false, "Disable Louder music 0", false},
        {"Tab to a switch", -1, false, "Disable Louder music 0", false},
        {"pointer on a tag", 1, true, "EXPERIMENTAL", false},
        {"pointer on the lowest switch", 9, false, "Disable Louder music 9", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        io.DisplaySize = ImVec2(1000, 700);
        io.AddMousePosEvent(-100, -100);
        ImGui::FocusWindow(nullptr);
        page();
        page();
        int k = c.row >= 0 ? c.row : 0;
        ImRect row = row_text(k);
        ASSERT_GT(row.GetHeight(), ImGui::GetFontSize());   // two lines
        ASSERT_LT(row_text(9).Max.y, list.Max.y);
        if (c.lowest) io.DisplaySize.y = row.Max.y + 10;
        // The tooltip's own text, its lines joined.
        auto tip_text = [&](ImGuiWindow *tip) {
            ImDrawData mine = *ImGui::GetDrawData();
            mine.CmdLists.clear();
            mine.CmdLists.push_back(tip->DrawList);
            mine.CmdListsCount = 1;
            std::string text;
            for (const DrawnRun &run : drawn_runs(&mine)) text += run.text + "\n";
            return text;
        };
        ImGuiWindow *tip = nullptr;
        if (c.row >= 0) {
            // The switch lies left of the tag, which starts the text.
            io.AddMousePosEvent(c.on_tag ? row.Min.x + 5 : list.Min.x + s.WindowPadding.x + fh / 2, row.Min.y + 2);
        } else {
            ImGui::FocusWindow(ImGui::FindWindowByName("host"));
            for (int t = 0; t < 12 && !(tip && tip_text(tip).rfind(c.tip, 0) == 0); t++) {
                key(ImGuiKey_Tab, [&] { draw_mod_packages(m, theme); });
                page();
                tip = shown_tip();
            }
        }
        for (int f = 0; f < 60 && !(tip = shown_tip()); f++) page();
        page();
        tip = shown_tip();
        ASSERT_NE(tip, nullptr);
        std::vector<DrawnRun> runs = drawn_runs(ImGui::GetDrawData());
        std::string shown = tip_text(tip);
        EXPECT_EQ(shown.rfind(c.tip, 0), 0u) << shown;
        EXPECT_EQ(drawn_check(runs, "Louder music " + std::to_string(k) + " Sound Pack 2.1"), "") << shown;
        EXPECT_FALSE(tip->Rect().Overlaps(row)) << tip->Pos.y << " to " << tip->Pos.y + tip->Size.y << ", the row from "
                                                << row.Min.y << " to " << row.Max.y;
        EXPECT_EQ(tip->Pos.y < row.Min.y, c.lowest) << tip->Pos.y;
        EXPECT_TRUE(ImRect(ImVec2(0, 0), io.DisplaySize).Contains(tip->Rect()));
    }
}

// "Review Camera Bindings" leads to the controller page's camera card: it
// is offered only where that card is shown (camera keys kept outside the
// game's settings record, on the NES profile), never to an empty page.
TEST_F(ModsGui, CameraReviewOnlyWhereTheCameraCardIs)
{
    OstrelLauncherCModFeature cam = feature("p", "cam", "Camera", "Free camera", 1);
    cam.camera_controls = 1;
    r.features = {cam};
    LauncherGameInfo nes = {};
    nes.console_name = "NINTENDO ENTERTAINMENT SYSTEM";
    struct Case {
        int in_settings;
        bool offered;
    } cases[] = {{0, true}, {1, false}};
    for (const Case &c : cases) {
        m->profile = launcher_profile_for(&nes);
        m->bindings_in_settings = (uint8_t)c.in_settings;
        m->config_player = 1;
        std::string drawn;
        page();
        frame([&] { drawn = imgui_logged_text([&] { draw_mod_packages(m, theme); }); });
        EXPECT_NE(drawn.find("3D camera controls"), std::string::npos) << drawn;
        EXPECT_EQ(drawn.find("[ Review Camera Bindings ]") != std::string::npos, c.offered) << drawn;
        EXPECT_EQ(m->config_player, 1);
    }
}

// An author or source link: hovering shows its address; a click opens
// only an http or https address, through the desktop's opener (here a
// script on PATH that records what it is asked to open), and another
// address leaves the reason on the status line.
TEST_F(ModsGui, LinksShowTheirAddressAndOpenOnlyWebPages)
{
    std::string bin = scratch_path("mods_opener_", "bin"), opened_path = bin + "/opened";
    mkdir(bin.c_str(), 0755);
    scratch_write(bin + "/xdg-open", "#!/bin/sh\necho \"$1\" >> '" + opened_path + "'\n");
    ASSERT_EQ(chmod((bin + "/xdg-open").c_str(), 0755), 0);
    struct PathGuard {
        std::string old = getenv("PATH") ? getenv("PATH") : "";
        ~PathGuard() { setenv("PATH", old.c_str(), 1); }
    } path_guard;
    setenv("PATH", bin.c_str(), 1);

    struct Case {
        const char *url, *status;
    } cases[] = {
        {"file:///etc/passwd", "Only http and https links can be opened."},
        {"javascript:alert(1)", "Only http and https links can be opened."},
        {"https://example.org/mods", ""},
    };
    const ImGuiStyle &s = ImGui::GetStyle();
    ImVec2 on_link(s.WindowPadding.x + 10, s.WindowPadding.y + ImGui::GetFontSize() / 2);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        std::string drawn;
        auto body = [&] {
            drawn = imgui_logged_text([&] { launcher_ui_draw_mod_link(m, theme, "Project page", c.url); });
        };
        ImGui::GetIO().AddMousePosEvent(-100, -100);
        frame(body);
        EXPECT_EQ(drawn, "Project page\n");
        ImGui::GetIO().AddMousePosEvent(on_link.x, on_link.y);
        frame(body);
        EXPECT_EQ(drawn, "Project page\n" + std::string(c.url) + "\n");
        copy_str(m->mod_status, sizeof m->mod_status, "");
        click(on_link, body);
        EXPECT_STREQ(m->mod_status, c.status);
    }
    // The opener ran once, for the web address only (waited for two
    // minutes at most: a guard, not a pace).
    std::string opened;
    for (int t = 0; t < 6000 && opened.find("https://") == std::string::npos; t++) {
        usleep(20000);
        opened = scratch_read(opened_path);
    }
    EXPECT_EQ(opened, "https://example.org/mods\n");
    unlink(opened_path.c_str());
    unlink((bin + "/xdg-open").c_str());
    rmdir(bin.c_str());
}

OstrelLauncherCModPackage package(const char *id, const char *name)
{
    OstrelLauncherCModPackage p;
    memset(&p, 0, sizeof p);
    copy_str(p.id, sizeof p.id, id);
    copy_str(p.name, sizeof p.name, name);
    copy_str(p.version, sizeof p.version, "1.0");
    return p;
}

// The Installed packages tab keeps its selection valid: an empty catalogue
// and a search leave it, an index past the list or a hidden package moves
// it to the first listed package; a click selects.
TEST_F(ModsGui, InstalledPackagesSelection)
{
    m->mods_tab = 1;
    m->mod_package_index = 5;
    page();
    EXPECT_EQ(m->mod_package_index, 5) << "empty catalogue";
    r.packages = {package("a", "Alpha"), package("b", "Beta"), package("c", "Gamma")};
    r.features = {feature("a", "x", "", "X", 1, 1), feature("b", "y", "", "Y", 0)};
    struct Case {
        int hide;
        const char *search;
        int before, after;
    } cases[] = {
        {0, "ZZZ", 1, 1}, {0, "", 7, 0}, {0, "gam", 0, 0}, {1, "", 0, 1}, {1, "alpha", 2, 2},
    };
    for (const Case &c : cases) {
        prov.hide_concealable = c.hide;
        copy_str(m->mod_search, sizeof m->mod_search, c.search);
        m->mod_package_index = c.before;
        page();
        EXPECT_EQ(m->mod_package_index, c.after) << c.search << " " << c.before;
    }
    // With "a" hidden, the second row shown is Gamma (index 2).
    prov.hide_concealable = 1;
    m->mod_search[0] = 0;
    m->mod_package_index = 1;
    page();
    const ImGuiStyle &s = ImGui::GetStyle();
    click(ImVec2(list.Min.x + 60, list.Min.y + s.WindowPadding.y + 52 + s.ItemSpacing.y + 26),
          [&] { draw_mod_packages(m, theme); });
    EXPECT_EQ(m->mod_package_index, 2);
}

// The Features tab's selection: kept when a search hides it, pulled back
// into range, moved to the first entry in list order when the selected
// feature is not listed.
TEST_F(ModsGui, FeatureSelection)
{
    r.features = {feature("p", "a", "Sound", "A", 0), feature("p", "b", "Look", "B", 0),
                  feature("p", "c", "Look", "C", 0, 1), feature("q", "d", "", "D", 0)};
    struct Case {
        const char *search;
        int before, after;
    } cases[] = {
        {"sound", 1, 1},     // hidden by the search only
        {"", 9, 3},          // past the end: the last
        {"", 2, 3},          // a concealable feature that is off is not listed: the first in order ("" < "Look")
        {"look", 2, 1},      // the first the search kept
        {"nothing", 2, 0},   // the search kept none: the first listed
    };
    for (const Case &c : cases) {
        copy_str(m->mod_search, sizeof m->mod_search, c.search);
        m->mod_feature_index = c.before;
        page();
        EXPECT_EQ(m->mod_feature_index, c.after) << c.search << " " << c.before;
    }
    r.features.clear();
    m->mod_feature_index = 4;
    page();
    EXPECT_EQ(m->mod_feature_index, 0);
}

// The page's panels at the body width of a launcher window 640, 800 and
// 1100 wide, in the launcher's font and spacing: every text drawn whole
// (wrapped inside its panel; not cut at its edge, not under a widget), on
// the Features tab with nothing installed and with a feature full of texts
// selected, on the Installed packages tab without a package, and on the
// page of a provider without features, its package selected (its switch,
// versions, Remove and options); the full pages with the ROM patch card and
// its longest refusal, and a list entry whose name is longer than its list
// is wide. In every theme the launcher has, the links (an author's name,
// "Project page") stand out from their panel by a contrast ratio of at least
// 4.5:1. Each frame is kept as a picture beside the test's output.
TEST_F(ModsGui, PanelTextsDrawnWholeAtEveryWidth)
{
    OstrelLauncherCModFeature sky = feature("sky", "night", "Display", "Brighter night sky", 1, 0, 1);
    copy_str(sky.package_name, sizeof sky.package_name, "Night Sky Pack");
    copy_str(sky.version, sizeof sky.version, "2.1");
    copy_str(sky.author, sizeof sky.author, "Ana Ruiz and Bo Chen");
    copy_str(sky.links[0].name, sizeof sky.links[0].name, "Ana Ruiz");
    copy_str(sky.links[0].url, sizeof sky.links[0].url, "https://example.org/ana");
    sky.link_count = 1;
    copy_str(sky.source_url, sizeof sky.source_url, "https://example.org/sky");
    copy_str(sky.description, sizeof sky.description,
             "Lights the sky over the northern fields with more stars and a moon that follows the hour.");
    copy_str(sky.status, sizeof sky.status, "The palette file is older than this version of the pack.");
    sky.needs_attention = 1;
    sky.option_count = 4;
    sky.camera_controls = 1;   // on the NES profile: "Review Camera Bindings"
    LauncherGameInfo nes = {};
    nes.console_name = "NINTENDO ENTERTAINMENT SYSTEM";
    m->profile = launcher_profile_for(&nes);
    OstrelLauncherCModPackage pack = package("sky", "Night Sky Pack");
    copy_str(pack.version, sizeof pack.version, "2.1");
    copy_str(pack.author, sizeof pack.author, "Ana Ruiz and Bo Chen");
    pack.links[0] = sky.links[0];
    pack.link_count = 1;
    copy_str(pack.description, sizeof pack.description, sky.description);
    copy_str(pack.license, sizeof pack.license, "CC-BY-SA-4.0");
    copy_str(pack.source_url, sizeof pack.source_url, "https://example.org/sky");
    pack.installed = 1, pack.enabled = 1, pack.option_count = 4;
    // Its options (one of each type), files, findings and versions.
    static auto option = [](int i, OstrelLauncherCModOption *o) {
        static const char *const labels[] = {"Twinkle the brightest stars", "Colour of the moon",
                                             "Stars over the northern fields", "Greeting on the title screen"};
        static const char *const values[] = {"true", "silver", "120", "Good evening"};
        memset(o, 0, sizeof *o);
        if (i < 0 || i > 3) return 0;
        snprintf(o->id, sizeof o->id, "o%d", i);
        copy_str(o->label, sizeof o->label, labels[i]);
        copy_str(o->value, sizeof o->value, values[i]);
        copy_str(o->group, sizeof o->group, "Night sky");
        o->type = i, o->max = 500, o->step = 1, o->choice_count = i == 1 ? 2 : 0;
        return 1;
    };
    static auto choice = [](int i, OstrelLauncherCModChoice *c) {
        memset(c, 0, sizeof *c);
        copy_str(c->value, sizeof c->value, i ? "gold" : "silver");
        copy_str(c->label, sizeof c->label, i ? "Pale gold" : "Cold silver");
        return i >= 0 && i < 2 ? 1 : 0;
    };
    prov.feature_option_get = [](void *, const char *, const char *, int i, OstrelLauncherCModOption *o) {
        return option(i, o);
    };
    prov.option_get = [](void *, const char *, int i, OstrelLauncherCModOption *o) { return option(i, o); };
    prov.feature_choice_get = [](void *, const char *, const char *, const char *, int i, OstrelLauncherCModChoice *c) {
        return choice(i, c);
    };
    prov.choice_get = [](void *, const char *, const char *, int i, OstrelLauncherCModChoice *c) {
        return choice(i, c);
    };
    prov.feature_resource_count = [](void *, const char *, const char *) { return 2; };
    prov.feature_resource_get = [](void *, const char *, const char *, int i, OstrelLauncherCModResource *r) {
        memset(r, 0, sizeof *r);
        snprintf(r->id, sizeof r->id, "r%d", i);
        copy_str(r->label, sizeof r->label, i ? "Star charts folder" : "Night palette");
        copy_str(r->description, sizeof r->description, "The colours of the sky from dusk until the first light.");
        copy_str(r->status, sizeof r->status, "Found and checked against the pack's list.");
        copy_str(r->path, sizeof r->path, i ? "/home/player/charts" : "/home/player/mods/night-sky-palette.pal");
        copy_str(r->kind, sizeof r->kind, i ? "folder" : "file");
        r->ok = 1;
        return i >= 0 && i < 2 ? 1 : 0;
    };
    prov.diagnostic_count = [](void *, const char *, const char *) { return 1; };
    prov.diagnostic_get = [](void *, const char *, const char *, int, OstrelLauncherCModDiagnostic *d) {
        memset(d, 0, sizeof *d);
        d->severity = 2;
        copy_str(d->message, sizeof d->message, "Two features both redraw the sky; the later one wins.");
        copy_str(d->resource, sizeof d->resource, "night-sky-palette.pal");
        copy_str(d->other_package, sizeof d->other_package, "Weather Pack");
        copy_str(d->other_feature, sizeof d->other_feature, "Storm clouds");
        return 1;
    };
    prov.version_count = [](void *, const char *) { return 2; };
    prov.version_get = [](void *, const char *, int i, OstrelLauncherCModVersion *v) {
        memset(v, 0, sizeof *v);
        copy_str(v->version, sizeof v->version, i ? "2.0" : "2.1");
        v->selected = i == 0;
        return i >= 0 && i < 2 ? 1 : 0;
    };
    prov.select = [](void *, const char *, const char *) { return 1; };
    prov.enable = [](void *, const char *, int) { return 1; };

    // The launcher's font and look.
    std::string lato = std::string(NES_BIN_DIR) + "/assets/fonts/LatoLatin-Regular.ttf";
    launcher_test_style(theme, access(lato.c_str(), R_OK) == 0 ? lato.c_str() : nullptr);
    ImGuiIO &io = ImGui::GetIO();

    struct Scene {
        const char *name;
        int tab;   // 2: a provider without features
        bool filled;
        std::vector<const char *> shows;
    } scenes[] = {
        {"features_empty", 0, false, {"No mod features installed.", "Install or select a feature to configure it."}},
        {"features",
         0,
         true,
         {"Brighter night sky", "From Night Sky Pack 2.1", "that follows the hour.", "Stars over the northern fields",
          "Also involved: Weather Pack / Storm clouds", "Twinkle the brightest stars", "Open folder", "Review Camera",
          "Widescreen view with the whole map in sight"}},
        {"packages_empty", 1, false, {"No matching packages.", "Install or select a package to configure it."}},
        {"packages",
         2,
         true,
         {"Widescreen and Clean HUD Collection Pack", "Night Sky Pack", "License: CC-BY-SA-4.0",
          "that follows the hour.", "Enabled", "Remove", "Stars over the northern fields",
          "Twinkle the brightest stars", "Greeting on the title screen"}},
    };
    // The NES theme at every width; every other theme at the narrowest, on
    // the package's page (its links drawn as the feature's are).
    const char *const themes[] = {"nes", "default", "ps", "gba", "nds", "n64", "gbc", "gb", "genesis"};
    for (const char *a : themes)
        for (const char *b : themes) {
            LauncherTheme ta = launcher_theme_by_name(a), tb = launcher_theme_by_name(b);
            ASSERT_EQ(memcmp(&ta, &tb, sizeof ta) == 0, a == b) << a << " " << b;   // one preset each
        }
    // WCAG's relative luminance of a colour packed as Dear ImGui packs it.
    auto luminance = [](ImU32 c) {
        const double weight[3] = {0.2126, 0.7152, 0.0722};
        double l = 0;
        for (int k = 0; k < 3; k++) {
            double v = (double)(c >> (8 * k) & 0xFF) / 255;
            l += weight[k] * (v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
        }
        return l;
    };
    struct Pass {
        const char *theme;
        int width;
    };
    std::vector<Pass> passes = {{"nes", 640}, {"nes", 800}, {"nes", 1100}};
    for (const char *t : themes)
        if (strcmp(t, "nes") != 0) passes.push_back({t, 640});
    for (const Pass &pass : passes)
        for (const Scene &scene : scenes) {
            bool nes_theme = strcmp(pass.theme, "nes") == 0;
            if (!nes_theme && strcmp(scene.name, "packages") != 0) continue;
            int width = pass.width;
            std::string name = scene.name + std::string("_") + std::to_string(width) +
                               (nes_theme ? "" : std::string("_") + pass.theme);
            SCOPED_TRACE(name);
            theme = launcher_theme_by_name(pass.theme);
            launcher_test_colors(theme);
            r.features.clear();
            r.packages.clear();
            if (scene.tab == 1) r.features = {feature("other", "x", "", "Other", 0)};
            if (scene.filled) {
                // Beside the selected entries, one whose name is longer than its list is wide.
                OstrelLauncherCModFeature wide = feature("wide", "view", "Display", "", 0);
                copy_str(wide.name, sizeof wide.name, "Widescreen view with the whole map in sight");
                OstrelLauncherCModPackage collection = package("wide", "Widescreen and Clean HUD Collection Pack");
                r.features = {sky, wide};
                r.packages = {pack, collection};
            }
            m->mods_tab = scene.tab == 0 ? 0 : 1;
            // The ROM patch card, with the note and the refusal of a path too long.
            m->offers_rom_patch = scene.filled;
            m->rom_patch_note = "Applied to the game in memory; the file on disk is left alone.";
            copy_str(m->rom_patch_status, sizeof m->rom_patch_status,
                     "That file's path is longer than the 1023 bytes a path may be here. Move the file to a shorter "
                     "path.");
            prov.feature_count = scene.tab == 2 ? nullptr : r_feature_count;
            m->mod_feature_index = m->mod_package_index = 0;
            // The launcher's body at this width: its window's padding aside,
            // the page runs down as far as it needs.
            ImVec2 display((float)width, 2200);
            io.DisplaySize = display;
            SDL_Surface *surface = SDL_CreateRGBSurfaceWithFormat(0, width, 2200, 32, SDL_PIXELFORMAT_ABGR8888);
            SDL_Renderer *renderer = surface ? SDL_CreateSoftwareRenderer(surface) : nullptr;
            ASSERT_NE(renderer, nullptr) << SDL_GetError();
            ASSERT_TRUE(ImGui_ImplSDLRenderer2_Init(renderer));
            for (int f = 0; f < 4; f++) {
                io.DeltaTime = 1.0f / 60;
                ImGui_ImplSDLRenderer2_NewFrame();
                ImGui::NewFrame();
                ImGui::SetNextWindowPos(ImVec2(0, 0));
                ImGui::SetNextWindowSize(display);
                ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration);
                draw_mod_packages(m, theme);
                ImGui::End();
                ImGui::Render();
            }
            std::vector<DrawnRun> runs = drawn_runs(ImGui::GetDrawData());
            std::string all, cut;
            for (const DrawnRun &run : runs) {
                all += run.text + "\n";
                for (int fault : run.faults)
                    if (fault) {
                        cut += drawn_check(runs, run.text) + "; ";
                        break;
                    }
            }
            EXPECT_EQ(cut, "") << all;
            for (const char *want : scene.shows) EXPECT_EQ(drawn_check(runs, want), "") << want << "\n" << all;
            SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
            SDL_RenderClear(renderer);
            ImGui_ImplSDLRenderer2_RenderDrawData(ImGui::GetDrawData());
            SDL_RenderFlush(renderer);
            // Each link's colour against its panel, the colour most of the
            // pixels of its line show.
            for (const char *link : {"Ana Ruiz", "Project page"}) {
                if (!scene.filled) break;
                const DrawnRun *run = nullptr;
                size_t at = std::string::npos;
                for (const DrawnRun &r : runs)
                    if (!run && (at = r.text.find(link)) != std::string::npos) run = &r;
                ASSERT_NE(run, nullptr) << link;
                std::map<uint32_t, int> seen;
                for (int y = std::max(0, (int)run->box.Min.y); y < std::min(surface->h, (int)run->box.Max.y); y++)
                    for (int x = std::max(0, (int)run->box.Min.x); x < std::min(surface->w, (int)run->box.Max.x); x++)
                        seen[((const uint32_t *)((const uint8_t *)surface->pixels + y * surface->pitch))[x]]++;
                ASSERT_FALSE(seen.empty()) << link;
                uint32_t panel = std::max_element(seen.begin(), seen.end(), [](const auto &p, const auto &q) {
                                     return p.second < q.second;
                                 })->first;
                // The text's colour laid over the panel by its opacity.
                ImU32 text = run->col[at], over = 0;
                double alpha = (double)(text >> IM_COL32_A_SHIFT & 0xFF) / 255;
                for (int k = 0; k < 3; k++)
                    over |=
                        (ImU32)std::lround(alpha * (text >> (8 * k) & 0xFF) + (1 - alpha) * (panel >> (8 * k) & 0xFF))
                        << (8 * k);
                double lt = luminance(over), lp = luminance(panel);
                double ratio = (std::max(lt, lp) + 0.05) / (std::min(lt, lp) + 0.05);
                auto rgb = [](ImU32 c) {
                    char s[8];
                    snprintf(s, sizeof s, "#%02X%02X%02X", c & 0xFF, c >> 8 & 0xFF, c >> 16 & 0xFF);
                    return std::string(s);
                };
                EXPECT_GE(ratio, 4.5) << link << ": " << rgb(over) << " on " << rgb(panel);
            }
            // The picture down to the lowest text, quickly compressed.
            float bottom = 0;
            for (const DrawnRun &run : runs) bottom = std::max(bottom, run.box.Max.y);
            int rows = std::min(surface->h, (int)bottom + 2 * (int)theme.space_l);
            stbi_write_png_compression_level = 1;
            std::string picture = testing::TempDir() + "launcher_mods_" + name + ".png";
            EXPECT_EQ(stbi_write_png(picture.c_str(), surface->w, rows, 4, surface->pixels, surface->pitch), 1);
            ImGui_ImplSDLRenderer2_Shutdown();
            SDL_DestroyRenderer(renderer);
            SDL_FreeSurface(surface);
        }
}

// The page over the game's own provider with a package of 20,000 features,
// each with an option: every frame lists them all, searches them and shows
// the selected one's options, costing the package's size (a frame once
// recounted every feature's options for each feature: minutes here).
TEST_F(ModsGui, LargePackageListsAndSearches)
{
    fs::path root = scratch_path("mods_large_", "catalogue");
    fs::remove_all(root);
    std::string text = "format_version = 1\nid = \"big\"\nversion = \"1\"\nname = \"Big\"\n"
                       "[[target]]\ngame_id = \"velmorra\"\nrom_crc32 = \"00000000\"\n";
    const int n = 20000;
    for (int i = 0; i < n; i++) {
        std::string k = std::to_string(i);
        text += "[[feature]]\nid = \"f" + k + "\"\nname = \"Feature " + k + "\"\ngroup = \"Many\"\n";
        text += "[[option]]\nfeature = \"f" + k + "\"\nid = \"o\"\nlabel = \"Option " + k + "\"\n";
    }
    fs::create_directories(root / "packages/big/1");
    scratch_write((root / "packages/big/1/manifest.toml").string(), text);
    ASSERT_EQ(nes_mod_runtime_initialize_c(root.c_str(), "velmorra", "00000000"), 1);
    m->mod_provider = nes_mod_runtime_launcher_provider_c();
    ASSERT_NE(m->mod_provider, nullptr);

    std::string shown;
    m->mod_feature_index = n - 1;
    copy_str(m->mod_search, sizeof m->mod_search, "feature 19999");
    for (int i = 0; i < 2; i++) frame([&] { shown = imgui_logged_text([&] { draw_mod_packages(m, theme); }); });
    EXPECT_EQ(m->mod_feature_index, n - 1);
    EXPECT_NE(shown.find("Feature 19999"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Option 19999"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("Feature 1999\n"), std::string::npos) << shown;
    copy_str(m->mod_search, sizeof m->mod_search, "");
    m->mod_feature_index = n + 5;   // past the end: the last
    frame([&] { shown = imgui_logged_text([&] { draw_mod_packages(m, theme); }); });
    EXPECT_EQ(m->mod_feature_index, n - 1);
    EXPECT_NE(shown.find("Feature 0"), std::string::npos) << shown.substr(0, 2000);
    fs::remove_all(root);
}

// An integer field with min 0, max 10, step 3: typing 8 stores 6, typing
// 42 stores 9; the +/- buttons move by the step.
TEST_F(ModsGui, IntegerFieldStoresOnTheGrid)
{
    OstrelLauncherCModOption o;
    memset(&o, 0, sizeof o);
    copy_str(o.id, sizeof o.id, "zoom");
    copy_str(o.label, sizeof o.label, "Zoom");
    copy_str(o.value, sizeof o.value, "3");
    o.type = 2, o.min = 0, o.max = 10, o.step = 3;
    char value[128] = "";
    std::vector<std::string> stored;
    auto body = [&] {
        if (draw_mod_integer_option(&o, value, sizeof value)) {
            stored.push_back(value);
            copy_str(o.value, sizeof o.value, value);
        }
    };
    frame(body);
    const ImGuiStyle &s = ImGui::GetStyle();
    ImVec2 field(260 + 40, s.WindowPadding.y + ImGui::GetFrameHeight() / 2);
    for (const char *typed : {"8", "42"}) {
        click(field, body);
        ImGuiIO &io = ImGui::GetIO();
        io.AddKeyEvent(ImGuiMod_Ctrl, true);
        key(ImGuiKey_A, body);
        io.AddKeyEvent(ImGuiMod_Ctrl, false);
        key(ImGuiKey_Delete, body);
        io.AddInputCharactersUTF8(typed);
        frame(body);
        key(ImGuiKey_Enter, body);
        click(ImVec2(900, 650), body);   // elsewhere: the field lets go
    }
    // The "+" button beside the field.
    float plus = 260 + 230 - ImGui::GetFrameHeight() / 2;
    o.max = 20;
    click(ImVec2(plus, field.y), body);
    std::string all;
    for (const std::string &v : stored) all += v + " ";
    EXPECT_EQ(all, "6 9 12 ");
}

}   // namespace

namespace {

// The game's own provider in a launcher window: the Features tab with
// nothing installed, its texts drawn whole in the window and at 800x700 and
// 640x560; "Install .zazire" (answered by a stand-in desktop dialog)
// installs the package, the Features tab lists its features, one is
// switched on and its option changed, and PLAY commits that selection
// (state.toml appears only then).
TEST_F(LauncherHost, ModsPageInstallsAndPlayCommits)
{
    std::string rom(16 + 16384 + 8192, '\0');
    rom.replace(0, 6, std::string("NES\x1a\x01\x01", 6));
    scratch_write(dir + "/game.nes", rom);
    char crc[9];
    snprintf(crc, sizeof crc, "%08x", ostrelui_crc32_compute((const uint8_t *)rom.data() + 16, rom.size() - 16));
    std::string manifest = std::string("format_version = 1\nid = \"widescreen\"\nversion = \"1.2\"\n") +
                           "name = \"Widescreen Pack\"\nauthor = \"Ana Ruiz\"\n"
                           "description = \"Shows more of the map.\"\nlicense = \"MIT\"\n"
                           "[[target]]\ngame_id = \"velmorra\"\nrom_crc32 = \"" +
                           crc +
                           "\"\n"
                           "[[feature]]\nid = \"wide\"\nname = \"Wide view\"\ngroup = \"Display\"\n"
                           "description = \"Sixteen by nine.\"\n"
                           "[[feature]]\nid = \"hud\"\nname = \"Clean HUD\"\ngroup = \"Display\"\n"
                           "[[option]]\nfeature = \"wide\"\nid = \"margin\"\nlabel = \"Margin\"\ntype = \"integer\"\n"
                           "min = 0\nmax = 10\ndefault = 3\n";
    std::string archive = dir + "/widescreen.zazire";
    scratch_write(archive, zip_of({{"manifest.toml", manifest}}));
    mkdir((dir + "/bin").c_str(), 0755);
    scratch_write(dir + "/bin/zenity", "#!/bin/sh\ncase \"$1\" in --warning) exit 0;; esac\necho '" + archive + "'\n");
    chmod((dir + "/bin/zenity").c_str(), 0755);
    std::string root = dir + "/catalogue", seen = dir + "/seen.txt";
    setup = [&](LauncherSettings &, LauncherGameInfo &info) {
        // Once per window width, after four frames of the empty Features
        // tab at it: the width, then each text of the page not drawn whole.
        after_window_frames([seen] {
            static float width;
            static int frames;
            ImGuiContext &g = *GImGui;
            ImGuiWindow *detail = nullptr;
            for (ImGuiWindow *w : g.Windows)
                if (w->Active && strstr(w->Name, "##mod_feature_detail")) detail = w;
            float w = g.IO.DisplaySize.x;
            frames = detail && w == width ? frames + 1 : 0;
            width = w;
            if (frames != 4) return;
            ImDrawData page = *ImGui::GetDrawData();
            page.CmdLists.clear();
            for (ImGuiWindow *win : g.Windows)
                if (win->Active && strstr(win->Name, "/body")) page.CmdLists.push_back(win->DrawList);
            page.CmdListsCount = page.CmdLists.Size;
            std::string line = std::to_string((int)w);
            std::vector<DrawnRun> runs = drawn_runs(&page);
            if (drawn_check(runs, "No mod features installed.") == "not drawn") return;
            for (const DrawnRun &r : runs)
                for (int f : r.faults)
                    if (f) {
                        line += "; cut \"" + r.text + "\"";
                        break;
                    }
            FILE *out = fopen(seen.c_str(), "a");
            if (out) fprintf(out, "%s\n", line.c_str()), fclose(out);
        });
        mkdir(root.c_str(), 0755);
        if (!nes_mod_runtime_initialize_c(root.c_str(), "velmorra", crc))
            fprintf(stderr, "catalogue: %s\n", nes_mod_runtime_last_error_c());
        info.mod_provider = nes_mod_runtime_launcher_provider_c();
    };
    // Mods; Install (the dialog answers); the "Wide view" switch; its
    // Margin's "+"; the Installed packages tab; PLAY.
    EntryRun r = entry({"PATH=" + dir + "/bin",
                        "QVR_SCRIPT=wait:3;click:912,46;wait:8;shot:start.png;size:800x700;wait:8;shot:start_800.png;"
                        "size:640x560;wait:8;shot:start_640.png;size:992x736;wait:8;click:90,189;"
                        "wait:3;shot:installed.png;click:65,392;wait:2;click:843,451;wait:2;"
                        "shot:enabled.png;click:165,147;wait:2;shot:packages.png;click:862,673;wait:3"});
    EXPECT_EQ(r.result, 0) << r.err;
    EXPECT_EQ(scratch_read(seen), "992\n800\n640\n992\n");
    EXPECT_EQ(r.chosen, "game.nes");
    EXPECT_TRUE(fs::exists(root + "/packages/widescreen/1.2/manifest.toml"));
    std::string state = scratch_read(root + "/state.toml", "(none)");
    EXPECT_NE(state.find("id = \"hud\"\nenabled = false"), std::string::npos) << state;
    EXPECT_NE(state.find("id = \"wide\"\nenabled = true\n\n[feature.values]\nmargin = \"4\""), std::string::npos)
        << state;
    for (const char *shot : {"start", "start_800", "start_640", "installed", "enabled", "packages"}) {
        std::string keep = "cp '" + dir + "/" + shot + ".png' " + testing::TempDir() + "launcher_mods_" + shot + ".png";
        EXPECT_EQ(system(keep.c_str()), 0) << shot;
    }
}

}   // namespace
