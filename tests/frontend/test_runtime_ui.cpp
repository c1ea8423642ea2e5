// Settings-menu model: sections and folders from slash paths, navigation,
// the edit rules of each row kind, confirmations and breadcrumbs; the
// standard catalogue's rows and its value mapping; theme choice by name.
#include <gtest/gtest.h>
#include <imgui.h>

#include <cstring>

#include <string>
#include <vector>

#include "frontend/runtime_ui.h"
#include "frontend/settings_catalogue.h"
#include "ui_base/launcher_theme.h"

namespace {

// Short names for the row kinds, so each case table entry fits on one line.
enum {
    TOGGLE = OSTREL_RUNTIME_UI_TOGGLE,
    RANGE = OSTREL_RUNTIME_UI_RANGE,
    CHOICE = OSTREL_RUNTIME_UI_CHOICE,
    ACTION = OSTREL_RUNTIME_UI_ACTION,
    TEXT = OSTREL_RUNTIME_UI_TEXT
};
// Short names for the input events that the navigation and back tests feed to
// ostrel_runtime_ui_handle_input.
constexpr OstrelRuntimeUiInput MENU = OSTREL_RUNTIME_UI_INPUT_MENU, BACK = OSTREL_RUNTIME_UI_INPUT_BACK,
                               UP = OSTREL_RUNTIME_UI_INPUT_UP, DOWN = OSTREL_RUNTIME_UI_INPUT_DOWN,
                               LEFT = OSTREL_RUNTIME_UI_INPUT_LEFT, RIGHT = OSTREL_RUNTIME_UI_INPUT_RIGHT,
                               ACCEPT = OSTREL_RUNTIME_UI_INPUT_ACCEPT;

// The item is zero-initialised, so option labels, option values and every other field not set here
// stay null or 0. The label repeats the id, which is why page() and the row-view checks can name
// rows by id. With no extra arguments it makes a toggle from 0 to 1 in steps of 1.
OstrelRuntimeUiItem row(const char *id, const char *section, int kind = TOGGLE, int min = 0, int max = 1, int step = 1)
{
    OstrelRuntimeUiItem item = {};
    item.id = id;
    item.section = section;
    item.label = id;
    item.kind = kind;
    item.min = min;
    item.max = max;
    item.step = step;
    return item;
}

// The owner of a menu: one int per row (by index), enabled flags, and a
// record of what the model asked of it.
struct Owner {
    // config() points the model at this vector's storage, so it must not be resized or reassigned
    // once a model has been made from it.
    std::vector<OstrelRuntimeUiItem> items;
    // values and enabled are indexed by row position. create fills them with one entry per row, 0
    // and 1 respectively, and cases may overwrite them afterwards because the callbacks read them
    // on every call.
    std::vector<int> values, enabled;
    // A 0 here makes get report failure. The row-view test shows such a row as "?", and the edit
    // test shows it is never written.
    std::vector<int> readable;
    // These counters record what the model asked of the owner. last_visibility stays -1 until
    // on_visibility first fires.
    int sets = 0, actions = 0, saved = 0, last_visibility = -1;
    // Set by create, or assigned directly when the model comes from
    // ostrel_runtime_ui_create_standard; the destructor frees it either way.
    OstrelRuntimeUi *ui = nullptr;

    // Matching by id comes first because a standard menu hands back pointers into its own item
    // array (ui->config.items), not into items. With duplicate ids the first row wins. Without an
    // id match, the pointer's distance from the model's array gives the index, or from items when
    // no model exists yet.
    size_t index(const OstrelRuntimeUiItem *item) const
    {
        for (size_t i = 0; i < items.size(); i++)
            if (items[i].id && item->id && strcmp(items[i].id, item->id) == 0) return i;
        return (size_t)(item - (ui ? ui->config.items : items.data()));
    }
    // config() stores this as the user pointer, so every callback casts it back here.
    static Owner &of(void *user) { return *(Owner *)user; }
    // For an unreadable row it returns 0 and leaves *out untouched, which is how the model learns
    // the value is unknown.
    static int get(void *user, const OstrelRuntimeUiItem *item, int *out)
    {
        Owner &o = of(user);
        size_t i = o.index(item);
        if (!o.readable[i]) return 0;
        *out = o.values[i];
        return 1;
    }
    // Every write counts, so a sets of 0 proves that an edit wrote nothing.
    static int set(void *user, const OstrelRuntimeUiItem *item, int value)
    {
        Owner &o = of(user);
        o.values[o.index(item)] = value;
        o.sets++;
        return 1;
    }
    // Returns the new count, so the first action returns 1 and every action reports success.
    static int act(void *user, const OstrelRuntimeUiItem *) { return ++of(user).actions; }
    static int is_enabled(void *user, const OstrelRuntimeUiItem *item)
    {
        return of(user).enabled[of(user).index(item)];
    }
    static void on_saved(void *user) { of(user).saved++; }
    static void visibility(void *user, int open) { of(user).last_visibility = open; }
    // Every text row reads "player one". snprintf cuts it to cap, so a small buffer still gets a
    // terminated string.
    static int text(void *, const OstrelRuntimeUiItem *, char *buf, size_t cap)
    {
        snprintf(buf, cap, "player one");
        return 1;
    }

    // Wires every callback to the static members above, with this as the user pointer. The
    // returned config is used at once, either by create or as the base of a standard config.
    OstrelRuntimeUiConfig config(int nav_flags = 0)
    {
        OstrelRuntimeUiConfig c = {};
        c.items = items.data();
        c.item_count = items.size();
        c.user = this;
        c.get_value = get;
        c.set_value = set;
        c.run_action = act;
        c.is_enabled = is_enabled;
        c.on_saved = on_saved;
        c.on_visibility = visibility;
        c.get_text = text;
        c.nav_flags = nav_flags;
        return c;
    }
    // The per-row vectors are sized to the new rows before the model exists, so any callback made
    // during creation indexes in range. The result is null when the model refuses the config,
    // which is why callers assert on it.
    OstrelRuntimeUi *create(std::vector<OstrelRuntimeUiItem> rows, int nav_flags = 0)
    {
        items = std::move(rows);
        values.assign(items.size(), 0);
        enabled.assign(items.size(), 1);
        readable.assign(items.size(), 1);
        OstrelRuntimeUiConfig c = config(nav_flags);
        ui = ostrel_runtime_ui_create(&c);
        return ui;
    }
    ~Owner() { ostrel_runtime_ui_destroy(ui); }

    // Every press counts as pressed; repeat marks an auto-repeat, as a held key would send.
    void press(OstrelRuntimeUiInput event, int repeat = 0) { ostrel_runtime_ui_handle_input(ui, event, 1, repeat); }
    // A null item marks a folder entry, whose name the call writes into name; folders are shown in
    // brackets. A section holding a, a folder and k reads "a [Advanced] k ".
    std::string page() const
    {
        std::string s;
        for (size_t n = 0; n < ostrel_runtime_ui_page_entry_count(ui); n++) {
            char name[96];
            const OstrelRuntimeUiItem *item = ostrel_runtime_ui_page_entry(ui, n, name, sizeof name);
            s += item ? std::string(item->id) : "[" + std::string(name) + "]";
            s += " ";
        }
        return s;
    }
    // Lists the section names in the model's order, each followed by a space.
    std::string sections() const
    {
        std::string s;
        for (size_t i = 0; i < ui->section_count; i++) s += std::string(ui->section_names[i]) + " ";
        return s;
    }
};

}   // namespace

TEST(RuntimeUi, SectionsAndFoldersFromPaths)
{
    Owner o;
    // Null and empty paths put their rows in the default section, while "/bad", "a//b" and "bad/"
    // appear on no page at all. "Videos" is its own section, not part of Video.
    ASSERT_TRUE(o.create({row("a", "Video"), row("b", "Video/Advanced"), row("c", "Videos"), row("d", "Video/Advanced"),
                          row("e", nullptr), row("f", ""), row("g", "/bad"), row("h", "a//b"), row("i", "bad/"),
                          row("j", "Video/Advanced/Deep"), row("k", "Video")}));
    // The order is that of first appearance: Video from a, Videos from c, then the default section
    // named Settings from e.
    EXPECT_EQ(o.sections(), "Video Videos Settings ");
    struct Case {
        size_t section;
        const char *page;
    } cases[] = {{0, "a [Advanced] k "}, {1, "c "}, {2, "e f "}};
    for (const Case &c : cases) {
        ostrel_runtime_ui_enter_section(o.ui, c.section);
        EXPECT_EQ(o.page(), c.page) << c.section;
    }
    ostrel_runtime_ui_enter_section(o.ui, 0);
    // Entry 1 of section 0 is the [Advanced] folder.
    ASSERT_TRUE(ostrel_runtime_ui_enter_folder(o.ui, 1));
    EXPECT_EQ(o.page(), "b d [Deep] ");
    EXPECT_FALSE(ostrel_runtime_ui_enter_folder(o.ui, 0)) << "an item row is no folder";
    // Past the three entries the call returns null, just as it does for a folder, so page() relies
    // on the entry count to stop.
    EXPECT_EQ(ostrel_runtime_ui_page_entry(o.ui, 3, nullptr, 0), nullptr);
    // Items outside every page keep their callbacks; the section items match
    // the exact path only.
    EXPECT_EQ(ostrel_runtime_ui_section_item_count(o.ui, 0), 2u);
    // Only a and k have the exact path Video; b, d and j sit deeper and are not counted.
    EXPECT_STREQ(ostrel_runtime_ui_section_item(o.ui, 0, 1)->id, "k");
    EXPECT_EQ(ostrel_runtime_ui_section_item_count(o.ui, 2), 0u) << "default-section rows have no path";
    // An out-of-range section index yields 0, not a fault.
    EXPECT_EQ(ostrel_runtime_ui_section_item_count(o.ui, 9), 0u);
}

TEST(RuntimeUi, FolderDepthAndPathLimits)
{
    // Nine folders deep: eight levels enter, the ninth is refused.
    Owner deep;
    ASSERT_TRUE(deep.create({row("x", "S/a/b/c/d/e/f/g/h/i")}));
    ostrel_runtime_ui_enter_section(deep.ui, 0);
    // Each successful enter goes one level down, so the ninth call is made at depth 8 and fails.
    for (int level = 1; level <= 9; level++) EXPECT_EQ(ostrel_runtime_ui_enter_folder(deep.ui, 0), level <= 8) << level;
    EXPECT_EQ(deep.ui->folder_depth, 8u);
    // The path joins the entered folder names with '/', without the section name.
    EXPECT_STREQ(deep.ui->folder_path, "a/b/c/d/e/f/g/h");

    // The path holds at most 191 characters, separators included.
    struct Case {
        size_t first, second;
        int enters_first, enters_second;
    } cases[] = {{191, 1, 1, 0}, {192, 1, 0, 0}, {189, 1, 1, 1}, {189, 2, 1, 0}};
    for (const Case &c : cases) {
        std::string path = "S/" + std::string(c.first, 'f') + "/" + std::string(c.second, 's') + "/leaf";
        Owner o;
        ASSERT_TRUE(o.create({row("x", path.c_str())}));
        ostrel_runtime_ui_enter_section(o.ui, 0);
        EXPECT_EQ(ostrel_runtime_ui_enter_folder(o.ui, 0), c.enters_first) << c.first;
        EXPECT_EQ(ostrel_runtime_ui_enter_folder(o.ui, 0), c.enters_second) << c.first << "+" << c.second;
        // Whatever is refused, the stored path never grows past the limit.
        EXPECT_LE(strlen(o.ui->folder_path), 191u);
    }
}

TEST(RuntimeUi, BreadcrumbAtItsByteLimit)
{
    Owner o;
    ASSERT_TRUE(o.create({row("x", "Video/Advanced/Deep")}));
    ostrel_runtime_ui_enter_section(o.ui, 0);
    // In section Video with Advanced entered, the full breadcrumb is "Video > Advanced".
    ASSERT_TRUE(ostrel_runtime_ui_enter_folder(o.ui, 0));
    struct Case {
        size_t cap;
        const char *text;
    } cases[] = {{1, ""},
                 {4, ""},
                 {5, "V"},
                 {9, "Video"},
                 {10, "Video > "},
                 {12, "Video > "},
                 {13, "Video > A"},
                 {19, "Video > Advance"},
                 {20, "Video > Advanced"},
                 {256, "Video > Advanced"}};
    for (const Case &c : cases) {
        char buf[256];
        // Pre-filling with 'z' makes a missing terminator or a stray byte fail the string compare.
        memset(buf, 'z', sizeof buf);
        // The cap counts the terminator. The table pins exact cut points: caps 1 and 4 give an
        // empty string, caps 10 and 12 both stop at "Video > ", and cap 19 stops one letter short
        // of "Advanced".
        ostrel_runtime_ui_page_title(o.ui, buf, c.cap);
        EXPECT_STREQ(buf, c.text) << c.cap;
    }
    // Entering Deep adds one more " > " segment; 64 bytes hold the whole title.
    ASSERT_TRUE(ostrel_runtime_ui_enter_folder(o.ui, 0));
    char buf[64];
    ostrel_runtime_ui_page_title(o.ui, buf, sizeof buf);
    EXPECT_STREQ(buf, "Video > Advanced > Deep");
}

TEST(RuntimeUi, NavigationWrapsAndSkipsDisabledRows)
{
    struct Case {
        int nav_flags;
        std::vector<int> enabled;
        size_t start;
        OstrelRuntimeUiInput event;
        size_t row;
    } cases[] = {
        {0, {1, 1, 1}, 0, UP, 2},   {0, {1, 1, 1}, 2, DOWN, 0},
        {0, {1, 0, 1}, 0, DOWN, 1},                               // without the flag disabled rows are selectable
        {1, {1, 0, 1}, 0, DOWN, 2}, {1, {1, 0, 0}, 0, DOWN, 0},   // wraps past both disabled rows to itself
        {1, {0, 1, 0}, 1, UP, 1},   {1, {0, 0, 0}, 1, DOWN, 1},   // nothing enabled: stays
    };
    // Each case gets a fresh owner, so earlier selections do not carry over.
    for (const Case &c : cases) {
        Owner o;
        // A nav_flags of 1 makes moves skip disabled rows; with 0, disabled rows can still be
        // selected.
        ASSERT_TRUE(o.create({row("a", "S"), row("b", "S"), row("c", "S")}, c.nav_flags));
        // This is replaced after create because is_enabled reads it on each move.
        o.enabled = c.enabled;
        o.press(MENU);
        // MENU opens the section list and ACCEPT enters the first section, S.
        o.press(ACCEPT);
        // The start row is set directly so each case begins where its table says.
        o.ui->row = c.start;
        o.press(c.event);
        EXPECT_EQ(o.ui->row, c.row) << c.nav_flags << " start " << c.start;
    }
    // The first row selected on entry skips disabled rows but not folders.
    Owner o;
    // Page S reads a, [F], c. Row a is disabled, so entry selects the folder at 1 even though a
    // folder is not an item.
    ASSERT_TRUE(o.create({row("a", "S"), row("b", "S/F"), row("c", "S")}, 1));
    o.enabled = {0, 1, 1};
    ostrel_runtime_ui_enter_section(o.ui, 0);
    EXPECT_EQ(o.ui->row, 1u);
    // The section list wraps too.
    Owner s;
    ASSERT_TRUE(s.create({row("a", "One"), row("b", "Two"), row("c", "Three")}));
    s.press(MENU);
    // UP from the first of three sections wraps to section 2; DOWN then wraps back to 0.
    s.press(UP);
    EXPECT_EQ(s.ui->section, 2u);
    s.press(DOWN);
    EXPECT_EQ(s.ui->section, 0u);
}

TEST(RuntimeUi, EditRulesOfEachKind)
{
    static const char *const labels[] = {"Native", "Adaptive"};
    static const int values[] = {0, 2};
    OstrelRuntimeUiItem listed = row("listed", "S", CHOICE, 0, 2);
    // With option_values given, a value maps to its index in that array and steps move by index.
    // Value 0 plus 1 gives index 1, storing 2. Value 2 plus 1 wraps to index 0, storing 0. Value 1
    // matches nothing, so it counts as index 0, and -1 wraps to index 1, storing 2.
    listed.option_labels = labels;
    listed.option_values = values;
    listed.option_count = 2;
    // Choice rows from -1 to 1 wrap at both ends: 1 plus 1 gives -1. Range rows clamp instead: 97
    // plus a step of 5 stores 100, and a range already at its limit writes nothing.
    struct Case {
        OstrelRuntimeUiItem item;
        int value, delta, activate, repeat;
        int expect;   // value afterwards
        int sets;
    } cases[] = {
        {row("c", "S", CHOICE, -1, 1), -1, +1, 0, 0, 0, 1},
        {row("c", "S", CHOICE, -1, 1), 1, +1, 0, 0, -1, 1},
        {row("c", "S", CHOICE, -1, 1), -1, -1, 0, 0, 1, 1},
        {row("c", "S", CHOICE, -1, 1), 0, 0, 0, 0, 1, 1},     // delta 0 advances
        {row("c", "S", CHOICE, -1, 1), 1, +1, 1, 0, -1, 1},   // accept advances
        {row("c", "S", CHOICE, -1, 1), 0, +1, 0, 1, 1, 1},    // a held key cycles
        {listed, 0, +1, 0, 0, 2, 1},
        {listed, 2, +1, 0, 0, 0, 1},
        {listed, 1, -1, 0, 0, 2, 1},   // no match: index 0
        {row("t", "S", TOGGLE), 0, +1, 0, 0, 1, 1},
        {row("t", "S", TOGGLE), 1, -1, 0, 0, 0, 1},
        {row("t", "S", TOGGLE), 0, +1, 0, 1, 0, 0},                 // not on an auto-repeat
        {row("r", "S", RANGE, 0, 100, 5), 100, +1, 0, 0, 100, 0},   // at the maximum: no write
        {row("r", "S", RANGE, 0, 100, 5), 0, -1, 0, 0, 0, 0},
        {row("r", "S", RANGE, 0, 100, 5), 97, +1, 0, 0, 100, 1},
        {row("r", "S", RANGE, 0, 100, 5), 50, -1, 0, 1, 45, 1},
        {row("r", "S", RANGE, 0, 10, 0), 3, +1, 0, 0, 4, 1},   // step 0 moves by 1
        {row("r", "S", RANGE, 5, 2, 1), 0, +1, 0, 0, 2, 1},    // max wins over min
    };
    for (const Case &c : cases) {
        Owner o;
        ASSERT_TRUE(o.create({c.item}));
        o.values[0] = c.value;
        // Entering the only section makes its single row the current one for adjust_current.
        ostrel_runtime_ui_enter_section(o.ui, 0);
        ostrel_runtime_ui_adjust_current(o.ui, c.delta, c.activate, c.repeat);
        EXPECT_EQ(o.values[0], c.expect) << c.item.id << " from " << c.value << " delta " << c.delta;
        EXPECT_EQ(o.sets, c.sets) << c.item.id << " from " << c.value;
        // Any write shows "Saved" for 90 frames and calls on_saved once. A case with no write
        // leaves status and frames at zero and on_saved uncalled.
        EXPECT_STREQ(o.ui->status, c.sets ? "Saved" : "") << c.item.id;
        EXPECT_EQ(o.ui->status_frames, c.sets ? 90u : 0u);
        EXPECT_EQ(o.saved, c.sets);
    }
    // Disabled and unreadable rows are left alone.
    Owner o;
    // Row t is disabled and row u unreadable. With nav_flags 0, entry selects t and DOWN reaches
    // u, yet RIGHT writes neither.
    ASSERT_TRUE(o.create({row("t", "S"), row("u", "S")}));
    o.enabled[0] = 0;
    o.readable[1] = 0;
    ostrel_runtime_ui_enter_section(o.ui, 0);
    o.press(RIGHT);
    o.press(DOWN);
    o.press(RIGHT);
    EXPECT_EQ(o.sets, 0);
}

TEST(RuntimeUi, ConfirmationsNeedASecondPressWhileThePromptShows)
{
    OstrelRuntimeUiStandardConfig std = {};
    Owner o;
    // items holds only the extra row, but the standard menu adds the two system rows. Their ids
    // are not in items, so index() falls back to their position in the model's array, and values,
    // enabled and readable therefore need three slots.
    o.items = {row("x", "Other", TOGGLE)};
    o.values = {0, 0, 0};
    o.enabled = {1, 1, 1};
    o.readable = {1, 1, 1};
    std.base = o.config();
    std.flags = OSTREL_STD_QUIT | OSTREL_STD_RETURN_TO_LAUNCHER;
    std.extra_items = o.items.data();
    std.extra_item_count = 1;
    // The model is assigned directly rather than made by create, and the Owner destructor still
    // frees it.
    o.ui = ostrel_runtime_ui_create_standard(&std);
    ASSERT_TRUE(o.ui);
    o.press(MENU);
    o.press(ACCEPT);
    // ACCEPT enters the first section, which holds the two system rows rather than the extra row's
    // Other section.
    ASSERT_EQ(o.page(), "system.return_to_launcher system.quit ");
    struct Step {
        const char *what;
        int expect_actions;
        const char *status;
    } steps[] = {
        {"launcher", 0, "Press again for the launcher"},
        {"launcher", 1, "Done"},
        {"quit", 1, "Press again to quit"},
        {"launcher", 1, "Press again for the launcher"},   // another row's press replaces the pending one
        {"quit", 1, "Press again to quit"},
        {"expire", 1, ""},   // the prompt's frames ran out
        {"quit", 1, "Press again to quit"},
        {"status", 1, "Loaded"},   // any status change cancels
        {"quit", 1, "Press again to quit"},
        {"quit", 2, "Done"},
    };
    for (const Step &s : steps) {
        if (!strcmp(s.what, "expire")) {
            // The prompt is given 180 frames; clearing frames and text here has the same effect as
            // those frames running out.
            EXPECT_EQ(o.ui->status_frames, 180u);
            o.ui->status_frames = 0;
            o.ui->status[0] = 0;
        } else if (!strcmp(s.what, "status")) {
            ostrel_runtime_ui_set_status(o.ui, "Loaded");
        } else {
            // The page lists return_to_launcher at row 0 and quit at row 1.
            o.ui->row = strcmp(s.what, "quit") == 0;
            o.press(ACCEPT);
        }
        EXPECT_EQ(o.actions, s.expect_actions) << s.what;
        EXPECT_STREQ(o.ui->status, s.status) << s.what;
    }
    // The standalone confirmation and its default prompt.
    const OstrelRuntimeUiItem *item = &o.ui->config.items[0];
    // A null prompt falls back to the default text, and the first call asks rather than confirms.
    // The second call on the same item returns 1.
    EXPECT_EQ(ostrel_runtime_ui_confirm(o.ui, item, nullptr), 0);
    EXPECT_STREQ(o.ui->status, "Press again to confirm");
    EXPECT_EQ(ostrel_runtime_ui_confirm(o.ui, item, nullptr), 1);
    // A null item is never confirmed.
    EXPECT_EQ(ostrel_runtime_ui_confirm(o.ui, nullptr, nullptr), 0);
    // Closing drops a pending confirmation with its prompt.
    ostrel_runtime_ui_confirm(o.ui, item, "again");
    ostrel_runtime_ui_close(o.ui);
    EXPECT_EQ(o.ui->pending_confirm, nullptr);
    EXPECT_EQ(o.ui->status_frames, 0u);
}

TEST(RuntimeUi, BackLeavesFoldersThenSectionThenCloses)
{
    Owner o;
    // Page S reads a, b, [F]; folder F holds c and [G]; G holds d and e.
    ASSERT_TRUE(o.create({row("a", "S"), row("b", "S"), row("c", "S/F"), row("d", "S/F/G"), row("e", "S/F/G")}));
    // Closed: only a pressed, non-repeated menu event is consumed.
    struct Event {
        OstrelRuntimeUiInput event;
        int pressed, repeat, consumed;
    } closed[] = {{BACK, 1, 0, 0}, {ACCEPT, 1, 0, 0}, {DOWN, 1, 0, 0},
                  {MENU, 0, 0, 0}, {MENU, 1, 1, 0},   {MENU, 1, 0, 1}};
    for (const Event &e : closed)
        EXPECT_EQ(ostrel_runtime_ui_handle_input(o.ui, e.event, e.pressed, e.repeat), e.consumed);
    EXPECT_EQ(o.last_visibility, 1);
    // 42 matches no named input, yet it is consumed while the menu is open.
    EXPECT_EQ(ostrel_runtime_ui_handle_input(o.ui, (OstrelRuntimeUiInput)42, 1, 0), 1)
        << "open: everything is consumed";
    o.press(ACCEPT);
    o.press(DOWN);
    o.press(DOWN);
    // In S, two DOWN presses from row 0 reach row 2, the [F] entry.
    o.press(ACCEPT);   // folder F from row 2
    EXPECT_STREQ(o.ui->folder_path, "F");
    o.press(DOWN);
    o.press(ACCEPT, 1);   // a held accept does not enter
    EXPECT_EQ(o.ui->folder_depth, 1u);
    o.press(ACCEPT);   // folder G from row 1
    EXPECT_STREQ(o.ui->folder_path, "F/G");
    o.press(BACK, 1);   // repeats are ignored
    EXPECT_EQ(o.ui->folder_depth, 2u);
    struct Step {
        size_t depth, row;
        int in_section, open;
    } steps[] = {{1, 1, 1, 1}, {0, 2, 1, 1}, {0, 0, 0, 1}, {0, 0, 0, 0}};
    for (const Step &s : steps) {
        o.press(BACK);
        EXPECT_EQ(o.ui->folder_depth, s.depth);
        EXPECT_EQ(o.ui->row, s.row);
        EXPECT_EQ(o.ui->in_section, s.in_section);
        EXPECT_EQ(o.ui->open, s.open);
    }
    EXPECT_EQ(o.last_visibility, 0);
}

TEST(RuntimeUi, RowViewsShowTheValueTexts)
{
    static const char *const labels[] = {"Windowed", "Borderless", "Exclusive"};
    // With labels and no values, the stored value is the label's index itself, so 2 shows
    // "Exclusive".
    OstrelRuntimeUiItem choice = row("choice", "S", CHOICE, 0, 2);
    choice.option_labels = labels;
    choice.option_count = 3;
    Owner o;
    ASSERT_TRUE(o.create({row("toggle", "S"), choice, row("range", "S", RANGE, 0, 100), row("go", "S", ACTION),
                          row("name", "S", TEXT), row("gone", "S", RANGE), row("folder", "S/Sub")}));
    // Each entry follows the row order above: toggle, choice, range, go, name, gone, folder.
    o.values = {1, 2, 75, 0, 0, 0, 0};
    o.readable[5] = 0;
    o.enabled[2] = 0;
    ostrel_runtime_ui_enter_section(o.ui, 0);
    struct Case {
        const char *label, *value;
        int enabled;
    } cases[] = {{"toggle", "On", 1},       {"choice", "Exclusive", 1}, {"range", "75", 0}, {"go", ">", 1},
                 {"name", "player one", 1}, {"gone", "?", 1},           {"Sub", "", 1}};
    ASSERT_EQ(ostrel_runtime_ui_view_row_count(o.ui), 7u);
    for (size_t n = 0; n < 7; n++) {
        OstrelRuntimeUiRowView v;
        ASSERT_TRUE(ostrel_runtime_ui_view_row(o.ui, n, &v));
        EXPECT_STREQ(v.label, cases[n].label);
        EXPECT_STREQ(v.value, cases[n].value) << cases[n].label;
        EXPECT_EQ(v.enabled, cases[n].enabled);
    }
    // 3 is past the last of the three labels.
    o.values[1] = 3;   // outside the labels
    OstrelRuntimeUiRowView v;
    ostrel_runtime_ui_view_row(o.ui, 1, &v);
    EXPECT_STREQ(v.value, "?");
    EXPECT_FALSE(ostrel_runtime_ui_view_row(o.ui, 7, &v));
    // Accepting a text row starts editing with its text; a commit saves.
    o.ui->row = 4;
    // An activate on a text row starts editing rather than stepping, and fills the buffer from
    // get_text.
    ostrel_runtime_ui_adjust_current(o.ui, +1, 1, 0);
    EXPECT_TRUE(o.ui->text_editing);
    EXPECT_STREQ(o.ui->text_buffer, "player one");
    // The owner's config sets no set_text callback, so the commit reports failure.
    EXPECT_EQ(ostrel_runtime_ui_commit_text(o.ui, &o.ui->config.items[4], "x"), 0) << "no set_text callback";
    // Null menus are accepted everywhere.
    EXPECT_EQ(ostrel_runtime_ui_create(nullptr), nullptr);
    EXPECT_EQ(ostrel_runtime_ui_handle_input(nullptr, MENU, 1, 0), 0);
    EXPECT_EQ(ostrel_runtime_ui_view_row(nullptr, 0, &v), 0);
    ostrel_runtime_ui_close(nullptr);
}

TEST(SettingsCatalogue, RowsOfTheMasks)
{
    struct Case {
        uint64_t flags;
        int view_modes;
        const char *ids;
    } cases[] = {
        {OSTREL_STD_INGAME_MASK, 0,
         "display.fullscreen display.window_scale graphics.integer_scale graphics.linear_filter audio.enabled "
         "audio.volume system.resume "},
        {OSTREL_STD_INGAME_VIEW_MASK, 4,
         "display.fullscreen display.window_scale display.view_mode graphics.integer_scale graphics.linear_filter "
         "audio.enabled audio.volume system.resume "},
        {0x80000, 0, "display.menu_dim display.menu_opacity "},
        {0x3FFFFF, 6,
         "display.fullscreen display.window_scale display.view_mode display.widescreen_hud display.menu_dim "
         "display.menu_opacity graphics.integer_scale graphics.linear_filter graphics.texture_filter "
         "graphics.fmv_filter graphics.resolution_scale graphics.color_correction graphics.lcd_ghosting "
         "audio.enabled audio.volume system.resume system.state_slot system.save_state system.load_state "
         "system.pause_in_menu system.reset system.return_to_launcher system.quit "},
        {1ull << 40 | OSTREL_STD_RESUME, 0, "system.resume "},   // bits past 21 name no row
    };
    // The ids are compared in the model's item order, each followed by a space.
    for (const Case &c : cases) {
        OstrelRuntimeUiStandardConfig std = {};
        std.flags = c.flags;
        std.view_modes = c.view_modes;
        OstrelRuntimeUi *ui = ostrel_runtime_ui_create_standard(&std);
        // std::hex prints the failing mask in hexadecimal.
        ASSERT_TRUE(ui) << std::hex << c.flags;
        std::string ids;
        // A standard menu builds its own item array, so the ids are read from ui->config.items.
        for (size_t i = 0; i < ui->config.item_count; i++) ids += std::string(ui->config.items[i].id) + " ";
        EXPECT_EQ(ids, c.ids) << std::hex << c.flags;
        // Confirmation prompts are allocated only when the flags share a bit with 0x60000.
        EXPECT_EQ(ui->confirm_prompts != nullptr, (c.flags & 0x60000) != 0);
        ostrel_runtime_ui_destroy(ui);
    }
}

TEST(SettingsCatalogue, RangesViewModesExtrasAndEmptySelections)
{
    OstrelRuntimeUiStandardConfig std = {};
    // A null config and an empty one both give no menu: with no flag and no extra row there is
    // nothing to show.
    EXPECT_EQ(ostrel_runtime_ui_create_standard(nullptr), nullptr);
    EXPECT_EQ(ostrel_runtime_ui_create_standard(&std), nullptr);

    OstrelRuntimeUiItem extra = row("game.row", "Game");
    std.extra_items = &extra;
    std.extra_item_count = 1;
    // Extra rows alone make a menu, in a section named by the extra row's path.
    OstrelRuntimeUi *only = ostrel_runtime_ui_create_standard(&std);
    ASSERT_TRUE(only);
    EXPECT_EQ(only->config.item_count, 1u);
    EXPECT_STREQ(only->section_names[0], "Game");
    ostrel_runtime_ui_destroy(only);

    struct Case {
        int view_modes;
        const char *labels;
    } views[] = {
        {0, "Native=0 "}, {2, "Native=0 Wide=1 "}, {4, "Native=0 Adaptive=2 "}, {6, "Native=0 Wide=1 Adaptive=2 "}};
    for (const Case &c : views) {
        // These three flags give rows 0 to 2 in this order, and the extra row from the earlier
        // block becomes item 3.
        std.flags = OSTREL_STD_WINDOW_SCALE | OSTREL_STD_VIEW_MODE | OSTREL_STD_STATE_SLOT;
        std.view_modes = c.view_modes;
        std.view_label_fixed = "Wide";
        OstrelRuntimeUi *ui = ostrel_runtime_ui_create_standard(&std);
        ASSERT_TRUE(ui);
        const OstrelRuntimeUiItem *items = ui->config.items;
        // With window_scale_max left at 0 the scale runs from 1 to 8, and with state_slots at 0
        // the slot row tops out at 10.
        EXPECT_EQ(items[0].min, 1);
        EXPECT_EQ(items[0].max, 8) << "window_scale_max 0";
        std::string labels;
        for (size_t i = 0; i < items[1].option_count; i++)
            labels += std::string(items[1].option_labels[i]) + "=" + std::to_string(items[1].option_values[i]) + " ";
        // Native=0 leads in every case; bit 2 adds the fixed label "Wide" as 1, and bit 4 adds
        // "Adaptive" as 2.
        EXPECT_EQ(labels, c.labels);
        EXPECT_EQ(items[2].max, 10) << "state_slots 0";
        EXPECT_STREQ(items[3].id, "game.row");
        ostrel_runtime_ui_destroy(ui);
    }
}

TEST(SettingsCatalogue, StandardValuesClampToTheirRows)
{
    int fullscreen = 0, scale = 3, volume = 50, integer = 0, view = 0;
    OstrelRuntimeUiStandardValues values = {};
    values.fullscreen = &fullscreen;
    values.window_scale = &scale;
    values.volume = &volume;
    values.integer_scale = &integer;
    values.view_mode = &view;
    OstrelRuntimeUiStandardConfig std = {};
    std.flags = OSTREL_STD_INGAME_VIEW_MASK | OSTREL_STD_LINEAR_FILTER;
    std.view_modes = 4;
    std.window_scale_max = 10;
    OstrelRuntimeUi *ui = ostrel_runtime_ui_create_standard(&std);
    ASSERT_TRUE(ui);
    // Looks a row up by id, returning null when the menu lacks it.
    auto item = [&](const char *id) {
        for (size_t i = 0; i < ui->config.item_count; i++)
            if (!strcmp(ui->config.items[i].id, id)) return &ui->config.items[i];
        return (const OstrelRuntimeUiItem *)nullptr;
    };
    struct Case {
        const char *id;
        int value, result;
        int *field;
        int stored;
    } cases[] = {
        {"display.fullscreen", 5, 1, &fullscreen, 2},  {"display.window_scale", 12, 1, &scale, 10},
        {"display.window_scale", 0, 1, &scale, 1},     {"audio.volume", -3, 1, &volume, 0},
        {"graphics.integer_scale", 7, 1, &integer, 1}, {"display.view_mode", 1, 0, &view, 0},   // not an offered mode
        {"display.view_mode", 2, 1, &view, 2},         {"graphics.linear_filter", 1, 0, nullptr, 0},   // no field given
        {"system.resume", 1, 0, nullptr, 0},
    };
    for (const Case &c : cases) {
        // The set result is 0 whenever no field pointer exists for the row, as with linear_filter
        // and resume here.
        EXPECT_EQ(ostrel_runtime_ui_standard_set(&values, item(c.id), c.value), c.result) << c.id;
        if (c.field) { EXPECT_EQ(*c.field, c.stored) << c.id; }
        int out = -1;
        // get succeeds exactly when the row has a field pointer in values.
        EXPECT_EQ(ostrel_runtime_ui_standard_get(&values, item(c.id), &out), c.field != nullptr) << c.id;
    }
    ostrel_runtime_ui_destroy(ui);
}

TEST(MenuTheme, PresetByConsoleName)
{
    // The accent colour tells the presets apart.
    struct Case {
        const char *name;
        const char *preset;
        float r, g, b;
        int scanlines;
    } cases[] = {
        {"NES", "nes", 0xE5, 0x32, 0x27, 1},      {"nes", "nes", 0xE5, 0x32, 0x27, 1},
        {"NESX", "nes", 0xE5, 0x32, 0x27, 1},     {"N6", "default", 0x9A, 0x5C, 0xFF, 1},
        {"n64", "n64", 0xE0, 0x3A, 0x2F, 0},      {"GBA", "gba", 0x76, 0x6D, 0xF1, 0},
        {"gbc", "gbc", 0xDB, 0x3D, 0x9D, 0},      {"gb", "gb", 0x8B, 0xAC, 0x0F, 0},
        {"gbx", "gb", 0x8B, 0xAC, 0x0F, 0},       {"g", "default", 0x9A, 0x5C, 0xFF, 1},
        {"genesis", "ge", 0x17, 0xA2, 0xE6, 1},   {"PS1", "ps", 0x2E, 0x7D, 0xFF, 0},
        {"nds", "nds", 0x14, 0xC9, 0xE2, 0},      {nullptr, "default", 0x9A, 0x5C, 0xFF, 1},
        {"", "default", 0x9A, 0x5C, 0xFF, 1},     {"NINTENDO ENTERTAINMENT SYSTEM", "default", 0x9A, 0x5C, 0xFF, 1},
        {"snes", "default", 0x9A, 0x5C, 0xFF, 1}, {"psx", "ps", 0x2E, 0x7D, 0xFF, 0},
        {"none", "default", 0x9A, 0x5C, 0xFF, 1}, {"Ps", "ps", 0x2E, 0x7D, 0xFF, 0},
    };
    // Rounds a byte's share of 255 to three decimals. For 0xE5 (229): 229 × 1000 / 255 = 898.04,
    // plus 0.5 truncates to 898, giving 0.898, the same figure as the NES record's accent below.
    auto round3 = [](float byte) { return (float)(int)(byte * 1000 / 255 + 0.5f) / 1000; };
    for (const Case &c : cases) {
        // Case is ignored, and a name continuing past a preset's name still picks it ("NESX",
        // "gbx", "psx"). "gbc" and "gba" pick their own presets over gb. Null, empty and unmatched
        // names such as "snes" fall back to default.
        LauncherTheme t = launcher_theme_by_name(c.name);
        EXPECT_FLOAT_EQ(t.accent.r, round3(c.r)) << (c.name ? c.name : "(null)") << " " << c.preset;
        EXPECT_FLOAT_EQ(t.accent.g, round3(c.g)) << (c.name ? c.name : "(null)");
        EXPECT_FLOAT_EQ(t.accent.b, round3(c.b)) << (c.name ? c.name : "(null)");
        EXPECT_EQ(t.crt_scanlines, c.scanlines) << (c.name ? c.name : "(null)");
    }
    // The launcher's NES record, field by field where it names values.
    LauncherTheme nes = launcher_theme_nes();
    const float expected[][4] = {{0.051f, 0.055f, 0.063f, 1},
                                 {0.086f, 0.094f, 0.106f, 1},
                                 {0.098f, 0.106f, 0.118f, 1},
                                 {0.149f, 0.161f, 0.180f, 1},
                                 {0.125f, 0.137f, 0.153f, 1},
                                 {0.173f, 0.188f, 0.212f, 1},
                                 {0.200f, 0.216f, 0.239f, 1},
                                 {0.898f, 0.196f, 0.153f, 1},
                                 {0.659f, 0.118f, 0.090f, 1},
                                 {1, 1, 1, 1},
                                 {0.898f, 0.196f, 0.153f, 1},
                                 {0.925f, 0.925f, 0.933f, 1},
                                 {0.541f, 0.557f, 0.588f, 1},
                                 {0.275f, 0.890f, 0.608f, 1},
                                 {0.961f, 0.698f, 0.235f, 1},
                                 {0.220f, 0.882f, 0.902f, 1},
                                 {0, 0, 0, 0.18f}};
    // The 17 colours are read as an array starting at bg, so the record must keep them adjacent
    // and in this order.
    const LauncherColor *colours = &nes.bg;
    for (int i = 0; i < 17; i++) {
        EXPECT_FLOAT_EQ(colours[i].r, expected[i][0]) << i;
        EXPECT_FLOAT_EQ(colours[i].g, expected[i][1]) << i;
        EXPECT_FLOAT_EQ(colours[i].b, expected[i][2]) << i;
        EXPECT_FLOAT_EQ(colours[i].a, expected[i][3]) << i;
    }
    const float metrics[] = {4, 8, 16, 24, 6, 14, 44, 18, 34, 13, 2.5f};
    // The eleven metrics are compared byte for byte as floats laid out from space_xs.
    EXPECT_EQ(memcmp(&nes.space_xs, metrics, sizeof metrics), 0);
    LauncherTheme by_name = launcher_theme_by_name("NES"), gen = launcher_theme_by_name("ge");
    LauncherTheme genesis = launcher_theme_genesis();
    // Lookup by name returns a record identical byte for byte to the preset's own constructor, and
    // "ge" returns the Genesis record.
    EXPECT_EQ(memcmp(&by_name, &nes, sizeof nes), 0);
    EXPECT_EQ(memcmp(&gen, &genesis, sizeof gen), 0);
}

TEST(MenuTheme, EveryStyleColourIsATheme)
{
    // Over Dear ImGui's stock dark colours: each slot takes a colour of the
    // theme (any opacity) or none at all, so no stock blue or grey is left
    // in title bars, modal dimming, grabs, tabs, selections or plots.
    for (const char *name : {"nes", "default", "gb"}) {
        LauncherTheme t = launcher_theme_by_name(name);
        ImGuiStyle style;
        // Starting from the stock dark colours means any slot the theme leaves alone keeps a stock
        // value, and the loop below then reports it.
        ImGui::StyleColorsDark(&style);
        launcher_theme_style_colors(&t, &style);
        const LauncherColor *theme = &t.bg;
        for (int i = 0; i < ImGuiCol_COUNT; i++) {
            const ImVec4 &c = style.Colors[i];
            // A fully transparent slot counts as the theme's, whatever its RGB.
            bool ours = c.w == 0;
            // Only RGB is compared, and exactly, so a theme colour used at any alpha matches.
            for (int k = 0; k < 17 && !ours; k++) ours = c.x == theme[k].r && c.y == theme[k].g && c.z == theme[k].b;
            EXPECT_TRUE(ours) << name << ": " << ImGui::GetStyleColorName(i);
        }
    }
    launcher_theme_style_colors(nullptr, nullptr);   // nothing to do
}
