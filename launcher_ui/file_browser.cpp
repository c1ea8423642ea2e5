/* file_browser.cpp - the built-in file browser: one folder listed at a time
 * (folders first, files filtered by the request's patterns), Up and Home, a
 * Folder field, a File / Save as field and the action button for opening a
 * file, saving one (asking before an overwrite) or choosing a folder.
 *
 * ui_pick (launcher/file_picking.cpp) opens it when no desktop dialog can
 * run; the frame's modal and the setup modal draw it. Every file-system call
 * takes an error code, so nothing throws: failures become the status line. */
#include "launcher_ui/file_browser.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <utility>

#include "imgui.h"
#include "launcher_ui/launcher_run_window.h"

namespace fs = std::filesystem;

// The single browser state; open_builtin_picker and builtin_picker_finish both replace it with a
// fresh BuiltinPickerState.
BuiltinPickerState g_picker;

namespace {

/* The box's margin to the view's edges; the list's height where the view
 * has room; the action buttons' height and the gap over them. */
const float kMargin = 16, kListHeight = 300, kButtonHeight = 34, kGap = 6;

ImVec4 col(const LauncherColor &c) { return ImVec4(c.r, c.g, c.b, c.a); }

// snprintf truncates to size-1 bytes and always ends with a NUL.
void copy_text(char *dst, size_t size, const std::string &src) { snprintf(dst, size, "%s", src.c_str()); }

// Only A-Z are lowered. Sorting and pattern matching ignore case for ASCII letters only.
std::string lower_ascii(std::string s)
{
    for (char &c : s)
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    return s;
}

// The error_code overload turns any file-system error into false, and so does an empty path.
bool is_dir(const fs::path &p)
{
    std::error_code ec;
    return !p.empty() && fs::is_directory(p, ec);
}

bool is_file(const fs::path &p)
{
    std::error_code ec;
    return !p.empty() && fs::is_regular_file(p, ec);
}

// Clearing the name and the message keeps a file picked in one folder, and its warning, from
// carrying over to the next.
void go_to(const std::string &folder)
{
    copy_text(g_picker.folder, sizeof g_picker.folder, folder);
    g_picker.name[0] = 0;
    g_picker.message[0] = 0;
}

/* The action button's path for kinds 0 and 1: the name field, a relative
 * name taken inside the folder shown. */
fs::path typed_path(void)
{
    fs::path p(g_picker.name);
    // A name with a root directory is used as it stands; this is how full paths from list clicks
    // pass through unchanged. Otherwise, for example, folder "/home/u" and name "a.txt" give
    // "/home/u/a.txt".
    if (!p.empty() && !p.has_root_directory()) p = fs::path(g_picker.folder) / p;
    return p;
}

/* The action button: 1 with the path to finish with, 0 with a message. */
int action_target(std::string &out)
{
    // Folder mode looks only at the Folder field, never at the name field.
    if (g_picker.kind == 2) {
        if (is_dir(g_picker.folder)) {
            out = g_picker.folder;
            return 1;
        }
        copy_text(g_picker.message, sizeof g_picker.message, launcher_i18n_text("Open an existing folder first."));
        return 0;
    }
    if (g_picker.kind == 1) {
        fs::path p(g_picker.name);
        // A name such as "dir/" has an empty filename and is refused.
        if (p.empty() || p.filename().empty()) {
            copy_text(g_picker.message, sizeof g_picker.message, launcher_i18n_text("Type a file name to save as."));
            return 0;
        }
        p = typed_path();
        fs::path target = p.has_parent_path() ? p.parent_path() : fs::path(g_picker.folder);
        if (!is_dir(target)) {
            copy_text(g_picker.message, sizeof g_picker.message, launcher_i18n_text("That folder does not exist."));
            return 0;
        }
        std::error_code ec;
        bool exists = fs::exists(p, ec);
        // A failed existence check counts as absent. An existing file is accepted on the second
        // click once the overwrite is armed; any edit to the name field disarms it again.
        if (ec || !exists || g_picker.overwrite_armed) {
            out = p.string();
            return 1;
        }
        g_picker.overwrite_armed = true;
        copy_text(g_picker.message, sizeof g_picker.message,
                  launcher_i18n_text("That file already exists. Press Overwrite to replace it."));
        return 0;
    }
    // Open mode needs an existing regular file that also passes the request's patterns.
    fs::path p = typed_path();
    if (is_file(p) && builtin_picker_matches(p)) {
        out = p.string();
        return 1;
    }
    if (!g_picker.filter_label.empty())
        snprintf(g_picker.message, sizeof g_picker.message, launcher_i18n_text("Select an existing file matching: %s"),
                 g_picker.filter_label.c_str());
    else
        copy_text(g_picker.message, sizeof g_picker.message,
                  launcher_i18n_text("Select an existing file of the right type."));
    return 0;
}

/* The list's height where it is drawn: 300, or what the box's height
 * (launcher_ui_builtin_picker_height) leaves it under what is drawn above
 * it once the rows under it (the name field, the status line as wrapped,
 * the buttons) and the box's padding have their room; at least two rows. */
float list_height(void)
{
    const ImGuiStyle &st = ImGui::GetStyle();
    // Spacing, gap, buttons and bottom padding are always under the list. The name field row and
    // the wrapped status line are added only when they are drawn.
    float under = st.ItemSpacing.y + kGap + st.ItemSpacing.y + kButtonHeight + st.WindowPadding.y;
    if (g_picker.kind != 2) under += st.ItemSpacing.y + ImGui::GetFrameHeight();
    if (g_picker.message[0])
        under += st.ItemSpacing.y +
                 ImGui::CalcTextSize(g_picker.message, nullptr, false, ImGui::GetContentRegionAvail().x).y;
    float room =
        launcher_ui_builtin_picker_height(ImGui::GetMainViewport()->WorkSize.y) - ImGui::GetCursorPosY() - under;
    float least = 2 * ImGui::GetTextLineHeightWithSpacing() + 2 * st.WindowPadding.y;
    // The list is 300 where the box has room, else what is left, but never less than two rows plus
    // padding.
    return room > kListHeight ? kListHeight : room > least ? room : least;
}

}   // namespace

void open_builtin_picker(LauncherModel *model, PickRequest &&request)
{
    // Replacing the state drops any pending callback without calling it.
    g_picker = BuiltinPickerState();
    g_picker.open = true;
    g_picker.kind = request.kind;
    g_picker.in_setup = request.in_setup;
    g_picker.patterns = std::move(request.patterns);
    g_picker.filter_label = std::move(request.filter_label);
    g_picker.on_pick = std::move(request.on_pick);
    const char *title = request.title.c_str();
    if (!title[0]) title = request.kind == 1 ? "Save file" : request.kind == 2 ? "Select folder" : "Select file";
    copy_text(g_picker.title, sizeof g_picker.title, title);

    std::error_code ec;
    fs::path start;
    const char *appimage = getenv("OSTREL_APPIMAGE_PATH");
    const char *home = getenv("HOME");
    // Start folder, first that exists: the request's start path, the model's ROM path, the folder
    // of OSTREL_APPIMAGE_PATH, HOME, then the current directory.
    if (!request.start_path.empty() && (is_file(request.start_path) || is_dir(request.start_path)))
        start = request.start_path;
    else if (model && model->rom_path[0] && is_file(model->rom_path)) start = model->rom_path;
    else if (appimage && is_dir(fs::path(appimage).parent_path())) start = fs::path(appimage).parent_path();
    else if (home) start = home;
    else start = fs::current_path(ec);
    // An absolute path lets Up walk real parents instead of stopping at a relative path's first
    // part.
    if (start.is_relative()) start = fs::absolute(start, ec);
    // A file start preselects its full path in the name field (except in folder mode) and lists
    // its folder.
    if (is_file(start)) {
        if (g_picker.kind != 2) copy_text(g_picker.name, sizeof g_picker.name, start.string());
        start = start.parent_path();
    }
    if (!is_dir(start)) start = fs::current_path(ec);
    copy_text(g_picker.folder, sizeof g_picker.folder, start.string());
    g_picker.focus_name = true;
}

bool builtin_picker_matches(const fs::path &p)
{
    if (g_picker.patterns.empty()) return true;
    std::string n = lower_ascii(p.filename().string());
    for (const std::string &raw : g_picker.patterns) {
        std::string pat = lower_ascii(raw);
        // An empty pattern, "*" or "*.*" accepts every name, including names with no dot.
        if (pat.empty() || pat == "*" || pat == "*.*") return true;
        // Only a leading "*" is a wildcard, matched as a suffix: "*.SFC" accepts "Game.sfc". Any
        // other pattern must equal the whole lower-cased name.
        if (pat[0] == '*') {
            std::string rest = pat.substr(1);
            if (n.size() >= rest.size() && n.compare(n.size() - rest.size(), rest.size(), rest) == 0) return true;
        }
        if (n == pat) return true;
    }
    return false;
}

void builtin_picker_finish(const char *path)
{
    // The callback is moved out before the reset and called after it, so it sees a closed browser
    // and may open a new one.
    PickCallback cb = std::move(g_picker.on_pick);
    g_picker = BuiltinPickerState();
    if (cb) cb(path);
}

int launcher_ui_builtin_picker_list(const char *folder, int kind, std::vector<PickerEntry> &out)
{
    out.clear();
    std::error_code ec;
    // skip_permission_denied means an unreadable child is skipped. The error_code forms mean
    // nothing throws: a folder that cannot be opened returns 0 at the next line.
    fs::directory_iterator it(fs::path(folder ? folder : ""), fs::directory_options::skip_permission_denied, ec);
    if (ec) return 0;
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
        // An error while iterating ends the listing early, but the rows gathered so far are still
        // sorted and returned with 1.
        if (ec) break;
        std::error_code sec;
        // status follows symbolic links, so a link to a folder lists as a folder. A broken link
        // reads not_found and is skipped.
        fs::file_status st = fs::status(it->path(), sec);
        if (sec || st.type() == fs::file_type::none || st.type() == fs::file_type::not_found) continue;
        bool folder_entry = st.type() == fs::file_type::directory;
        if (kind == 2 && !folder_entry) continue;
        if (!folder_entry && !builtin_picker_matches(it->path())) continue;
        out.push_back({it->path().string(), folder_entry});
    }
    std::sort(out.begin(), out.end(), [](const PickerEntry &a, const PickerEntry &b) {
        // When exactly one side is a folder, that side sorts first.
        if (a.folder != b.folder) return a.folder;
        return lower_ascii(fs::path(a.path).filename().string()) < lower_ascii(fs::path(b.path).filename().string());
    });
    return 1;
}

float launcher_ui_builtin_picker_width(float view_width)
{
    float fit = view_width - 2 * kMargin;
    // For example, a 600-wide view gives 568, and a view narrower than the margins gives 0.
    return fit < 720 ? (fit > 0 ? fit : 0) : 720;
}

float launcher_ui_builtin_picker_height(float view_height)
{
    float fit = view_height - 2 * kMargin;
    return fit > 0 ? fit : 0;
}

void draw_builtin_rom_picker_contents(LauncherModel *, const LauncherTheme &theme, bool in_popup)
{
    /* The box is as wide as the window allows: its texts wrap inside it. */
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextColored(col(theme.accent), "%s", g_picker.title);
    ImGui::TextColored(col(theme.text_muted), "%s",
                       launcher_i18n_text("Built-in browser (no desktop file-picker service required)"));
    if (!g_picker.filter_label.empty())
        ImGui::TextColored(col(theme.text_muted), launcher_i18n_text("Showing: %s"), g_picker.filter_label.c_str());
    ImGui::PopTextWrapPos();
    ImGui::Dummy(ImVec2(0, 6));

    ImGui::TextUnformatted(launcher_i18n_text("Folder"));
    ImGui::SameLine();
    /* 500 wide, or what the row leaves in a narrow window. */
    float field = ImGui::GetContentRegionAvail().x;
    ImGui::SetNextItemWidth(field < 500 ? field : 500);
    // The Folder field is checked only when Enter is pressed. The listing below reads whatever the
    // field holds in every frame.
    if (ImGui::InputText("##builtin_picker_directory", g_picker.folder, sizeof g_picker.folder,
                         ImGuiInputTextFlags_EnterReturnsTrue)) {
        if (is_dir(g_picker.folder)) g_picker.message[0] = 0;
        else
            copy_text(g_picker.message, sizeof g_picker.message,
                      launcher_i18n_text("That folder does not exist or cannot be opened."));
    }
    if (ImGui::Button(launcher_i18n_text("Up"), ImVec2(82, 30))) {
        fs::path here(g_picker.folder);
        // parent_path of "a/b/" is "a/b", so the trailing separator is dropped first.
        // has_relative_path keeps a bare root from being stripped.
        if (!here.has_filename() && here.has_relative_path()) here = here.parent_path(); /* "a/b/" is "a/b" */
        fs::path parent = here.parent_path();
        // A root is its own parent_path, so Up does nothing there.
        if (!parent.empty() && parent != here) go_to(parent.string()); /* a root has no parent */
    }
    ImGui::SameLine();
    if (ImGui::Button(launcher_i18n_text("Home"), ImVec2(82, 30))) {
        if (const char *home = getenv("HOME")) go_to(home);
    }

    // The folder is listed again in every frame, so changes on disk show without a refresh.
    std::vector<PickerEntry> entries;
    // An earlier message, such as a bad Folder entry, is not overwritten.
    if (!launcher_ui_builtin_picker_list(g_picker.folder, g_picker.kind, entries) && !g_picker.message[0])
        copy_text(g_picker.message, sizeof g_picker.message, launcher_i18n_text("Unable to open this folder."));
    ImGui::BeginChild("##builtin_picker_entries", ImVec2(0, list_height()), ImGuiChildFlags_Border,
                      ImGuiWindowFlags_NavFlattened);
    std::string go_folder;
    for (const PickerEntry &e : entries) {
        std::string file = fs::path(e.path).filename().string();
        // The "##" suffix keeps each row's ID unique by full path while only the name is shown.
        std::string label = (e.folder ? "[Folder] " + file : file) + "##" + e.path;
        // The name field holds a clicked file's full path, so only that row, or the start file,
        // shows as selected.
        bool selected = !e.folder && e.path == g_picker.name;
        if (ImGui::Selectable(label.c_str(), selected)) {
            // Moving into a folder waits until the list is drawn; go_to clears the name field that
            // the later rows compare against.
            if (e.folder) go_folder = e.path;
            else copy_text(g_picker.name, sizeof g_picker.name, e.path);
            g_picker.message[0] = 0;
        }
    }
    ImGui::EndChild();
    if (!go_folder.empty()) go_to(go_folder);

    if (g_picker.kind != 2) {
        ImGui::TextUnformatted(launcher_i18n_text(g_picker.kind == 1 ? "Save as" : "File"));
        ImGui::SameLine();
        ImGui::SetNextItemWidth(-FLT_MIN);
        if (g_picker.focus_name) {
            ImGui::SetKeyboardFocusHere();
            g_picker.focus_name = false;
        }
        // Any edit of the name disarms a pending overwrite, so the next click checks again.
        if (ImGui::InputText("##builtin_picker_selected", g_picker.name, sizeof g_picker.name))
            g_picker.overwrite_armed = false;
    }
    if (g_picker.message[0]) {
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextColored(col(theme.warn), "%s", g_picker.message);
        ImGui::PopTextWrapPos();
    }
    ImGui::Dummy(ImVec2(0, kGap));

    const char *action = g_picker.kind == 2                               ? "Use this folder"
                         : g_picker.kind == 1 && g_picker.overwrite_armed ? "Overwrite"
                         : g_picker.kind == 1                             ? "Save here"
                                                                          : "Use selected file";
    if (ImGui::Button(launcher_i18n_text(action), ImVec2(180, kButtonHeight))) {
        std::string target;
        if (action_target(target)) {
            // The popup is closed before the finish, so a callback that opens another pick is not
            // closed with it. The return skips drawing from the reset state.
            if (in_popup) ImGui::CloseCurrentPopup();
            builtin_picker_finish(target.c_str());
            return;
        }
    }
    ImGui::SameLine();
    if (ImGui::Button(launcher_i18n_text("Cancel"), ImVec2(110, kButtonHeight))) {
        if (in_popup) ImGui::CloseCurrentPopup();
        // Cancel hands the callback a null path.
        builtin_picker_finish(nullptr);
    }
}
