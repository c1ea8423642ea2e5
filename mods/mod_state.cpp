// state.toml, the player's persisted mod selection in the catalogue root:
// its exact writer (run by the commit), its lenient reader, and the runtime's
// initialisation, which resets the instance, removes what interrupted
// installs left, scans the catalogue, loads the selection, fills in
// defaults and validates. Nothing inside state.toml is an error; entries
// naming packages that are not installed are kept and written back
// unchanged. A file of that name that is no mod state (not text, or not one
// line the reader understands) is never replaced; a read-only one is used
// and kept as it is, and so is one that cannot be written: what is
// written never passes the reader's cap.
#include "mods/mod_install.h"
#include "mods/mod_model.h"
#include "base/own_write.h"
#include "base/user_file.h"
#include "base/text.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace NESOstrel {

std::string quote_toml(const std::string &text)
{
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        default: out += c;
        }
    }
    return out + "\"";
}

std::string state_text(const Runtime &rt)
{
    std::string out = "format_version = 1\n";
    for (const auto &[id, sel] : rt.selections)
        out += "\n[[package]]\nid = " + quote_toml(id) + "\nversion = " + quote_toml(sel.version) + "\n";
    for (const auto &[id, sel] : rt.selections) {
        for (const auto &[fid, f] : sel.features) {
            out += "\n[[feature]]\npackage_id = " + quote_toml(id) + "\nid = " + quote_toml(fid) +
                   "\nenabled = " + (f.enabled ? "true" : "false") + "\n";
            if (!f.values.empty()) {
                out += "\n[feature.values]\n";
                for (const auto &[oid, value] : f.values) out += oid + " = " + quote_toml(value) + "\n";
            }
        }
        for (const auto &[rid, path] : sel.resources)
            if (!path.empty())
                out += "\n[[resource]]\npackage_id = " + quote_toml(id) + "\nid = " + quote_toml(rid) +
                       "\npath = " + quote_toml(path) + "\n";
    }
    return out;
}

// Reads state.toml's text into the selections; the number of lines it
// understood (table headers, the format line, keys that took effect).
int read_state_text(Runtime &rt, const std::string &text)
{
    int understood = 0;
    enum { NONE, PACKAGE, FEATURE, VALUES, RESOURCE } kind = NONE;
    std::string package, feature, resource;
    size_t start = 0;
    while (start <= text.size()) {
        size_t newline = text.find('\n', start);
        if (newline == std::string::npos) newline = text.size();
        std::string line = text_trimmed(strip_comment(text.substr(start, newline - start)));
        start = newline + 1;
        if (line.empty()) continue;
        if (line == "[[package]]" || line == "[[feature]]" || line == "[[resource]]") {
            package.clear(), feature.clear(), resource.clear();
            kind = line == "[[package]]" ? PACKAGE : line == "[[feature]]" ? FEATURE : RESOURCE;
            understood++;
            continue;
        }
        if (line == "[feature.values]") {
            kind = VALUES;
            understood++;
            continue;
        }
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = text_trimmed(line.substr(0, eq)), value = text_trimmed(line.substr(eq + 1)), s;
        bool b;
        int64_t n;
        understood++;   // taken back below when the line had no effect
        switch (kind) {
        case NONE:
            // Lines before the first table are ignored; the version is not compared.
            if (key != "format_version" || !parse_int(value, n)) understood--;
            break;
        case PACKAGE:
            if (key == "id" && parse_string(value, s)) package = s, rt.selections[package];
            else if (key == "version" && !package.empty() && parse_string(value, s)) rt.selections[package].version = s;
            else understood--;
            break;
        case FEATURE:
        case RESOURCE:
            if (key == "package_id" && parse_string(value, s)) {
                package = s;
                rt.selections[package];
            } else if (kind == FEATURE && key == "id" && parse_string(value, s)) {
                feature = s;
                if (!package.empty()) rt.selections[package].features[feature];
            } else if (kind == FEATURE && key == "enabled" && !package.empty() && !feature.empty() &&
                       parse_bool(value, b)) {
                FeatureSelection &f = rt.selections[package].features[feature];
                f.enabled = b;
                f.enabled_set = true;
            } else if (kind == RESOURCE && key == "id" && !package.empty() && parse_string(value, s)) {
                resource = s;
                rt.selections[package].resources[resource];
            } else if (kind == RESOURCE && key == "path" && !package.empty() && !resource.empty() &&
                       parse_string(value, s)) {
                rt.selections[package].resources[resource] = s;
            } else {
                understood--;
            }
            break;
        case VALUES:
            if (!package.empty() && !feature.empty() && parse_string(value, s))
                rt.selections[package].features[feature].values[key] = s;
            else understood--;
            break;
        }
    }
    return understood;
}

// Writes the selection to state.toml through own_write_file (a temporary
// beside it and a rename, where the program's rule lets it land). A failed write leaves the previous state.toml in
// place; a state.toml that was not read at initialisation (it is no mod
// state file) is never replaced. A read-only state.toml is the player's
// word: it is kept, the selection it held is played, and the first commit
// says once that changes are not saved. A state.toml that cannot be
// written (its folder takes no files) or that would pass the cap its
// reader keeps is not written either: the selection is played and the
// commit says why the choices are not saved. With nothing selected and no
// state.toml of ours, nothing is written: a folder that is no catalogue
// stays as it was.
bool write_state(Runtime &rt)
{
    fs::path target = rt.root / "state.toml";
    std::error_code ec;
    if (rt.selections.empty() &&
        (rt.state_foreign || fs::symlink_status(target, ec).type() == fs::file_type::not_found))
        return true;
    if (rt.state_foreign) {
        rt.last_error = target.string() +
                        " is not a mod state file, so the mod choices cannot be saved in it: move or " + "delete " +
                        target.string();
        return false;
    }
    if (user_file_read_only(target.c_str())) {
        static bool told;
        if (!told)
            fprintf(stderr, "[Mods] %s is read-only: the mods it selects are used, and changes are not saved\n",
                    target.c_str());
        told = true;
        return true;
    }
    // What cannot be saved is said, and the selection is played all the
    // same, as with a read-only state.toml: a catalogue folder that takes
    // no files, or a selection past the cap the next start reads back.
    std::string text = state_text(rt);
    uint64_t cap = user_file_cap(USER_FILE_MOD_STATE);
    if (text.size() > cap) {
        fprintf(stderr,
                "[Mods] the mod choices are not saved: %s would be larger than the %llu MiB a mod state file may be; "
                "the mods selected are used\n",
                target.c_str(), (unsigned long long)(cap >> 20));
        return true;
    }
    fs::create_directories(rt.root, ec);
    char why[1400];
    if (!own_write_file(target.c_str(), OWN_WRITE_FILE, text.data(), text.size(), why, sizeof why)) {
        fprintf(stderr, "[Mods] the mod choices are not saved (%s); the mods selected are used\n", why);
        return true;
    }
    return true;
}

// Whether a text holds a line with anything but blanks and comments.
static bool has_content(const std::string &text)
{
    size_t start = 0;
    while (start < text.size()) {
        size_t newline = text.find('\n', start);
        if (newline == std::string::npos) newline = text.size();
        if (!text_trimmed(strip_comment(text.substr(start, newline - start))).empty()) return true;
        start = newline + 1;
    }
    return false;
}

bool mod_runtime_initialize(const fs::path &root, const std::string &game_id, const std::string &target_crc32,
                            std::string *error)
{
    Runtime &rt = state();
    rt = Runtime();
    rt.root = root;
    rt.game_id = game_id;
    rt.target_crc32 = target_crc32;
    auto fail = [&](void) {
        if (error) *error = rt.last_error;
        return false;
    };
    if (game_id.empty() || !valid_crc32(target_crc32)) {
        if (error) *error = "invalid NES mod target identity";
        return false;
    }
    // Staging folders of installs that a killed process left.
    remove_stale_staging(root);
    if (!scan(rt, &rt.last_error)) return fail();
    rt.selections.clear();
    fs::path file = root / "state.toml";
    std::error_code ec;
    bool present = fs::exists(file, ec);
    if (ec) {
        rt.last_error = "cannot read mod state";
        return fail();
    }
    if (present) {
        // Read only as a regular file within its cap: a FIFO or a device in
        // its place is refused at once.
        char *data = nullptr;
        size_t size = 0;
        char why[1200];
        if (!user_file_read(file.c_str(), USER_FILE_MOD_STATE, &data, &size, why, sizeof why)) {
            rt.last_error = why;
            return fail();
        }
        std::string text(data, size);
        free(data);
        // Another program's file of that name (not text, or not one line
        // this reader understands) is left alone, never rewritten.
        int understood = read_state_text(rt, text);
        rt.state_foreign = text.find('\0') != std::string::npos || (understood == 0 && has_content(text));
        if (rt.state_foreign) rt.selections.clear();
    }
    for (const auto &entry : rt.packages) {
        const Package *p = selected_package(rt, entry.first);
        if (!p) continue;
        for (const Feature &f : p->features) {
            FeatureSelection &sel = feature_selection(rt, *p, f);
            // The player's own choice stays: a feature whose files are
            // missing now stops the commit with its reason instead of being
            // switched off for good. A default waits for its files (a
            // required ROM not chosen yet), but not for an HD pack's, which
            // came with the package.
            if (sel.enabled_set) continue;
            sel.enabled = f.default_enabled;
            std::vector<Diagnostic> why;
            if (!sel.enabled || feature_resources_valid(*p, f, true, &why)) continue;
            for (const Diagnostic &d : why)
                if (d.key.rfind("external-rom:", 0) == 0) {
                    sel.enabled = false;
                    sel.enabled_set = true;
                }
        }
    }
    rt.validation = validate(rt);
    rt.initialized = true;
    rt.last_error.clear();
    return true;
}

}   // namespace NESOstrel
