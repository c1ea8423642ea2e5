// state.toml, the player's persisted mod selection in the catalogue root:
// its exact writer (run by the commit), its lenient reader, and the runtime's
// initialisation, which resets the instance, scans the catalogue, loads the
// selection, fills in defaults and validates. Nothing inside state.toml is an
// error; entries naming packages that are not installed are kept and written
// back unchanged.
#include "mods/mod_model.h"

#include <cerrno>
#include <cstdio>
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

void read_state_text(Runtime &rt, const std::string &text)
{
    enum { NONE, PACKAGE, FEATURE, VALUES, RESOURCE } kind = NONE;
    std::string package, feature, resource;
    size_t start = 0;
    while (start <= text.size()) {
        size_t newline = text.find('\n', start);
        if (newline == std::string::npos) newline = text.size();
        std::string line = trim(strip_comment(text.substr(start, newline - start)));
        start = newline + 1;
        if (line.empty()) continue;
        if (line == "[[package]]" || line == "[[feature]]" || line == "[[resource]]") {
            package.clear(), feature.clear(), resource.clear();
            kind = line == "[[package]]" ? PACKAGE : line == "[[feature]]" ? FEATURE : RESOURCE;
            continue;
        }
        if (line == "[feature.values]") {
            kind = VALUES;
            continue;
        }
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = trim(line.substr(0, eq)), value = trim(line.substr(eq + 1)), s;
        bool b;
        switch (kind) {
        case NONE: break;
        case PACKAGE:
            if (key == "id" && parse_string(value, s)) package = s, rt.selections[package];
            else if (key == "version" && !package.empty() && parse_string(value, s)) rt.selections[package].version = s;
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
            }
            break;
        case VALUES:
            if (!package.empty() && !feature.empty() && parse_string(value, s))
                rt.selections[package].features[feature].values[key] = s;
            break;
        }
    }
}

// Writes the selection to state.toml through state.toml.tmp and a rename.
// A failed rename leaves the previous state.toml in place.
bool write_state(Runtime &rt)
{
    std::error_code ec;
    fs::create_directories(rt.root, ec);
    fs::path tmp = rt.root / "state.toml.tmp", target = rt.root / "state.toml";
    FILE *f = fopen(tmp.c_str(), "wb");
    if (!f) {
        rt.last_error = "cannot write mod state";
        return false;
    }
    std::string text = state_text(rt);
    bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
    ok &= fclose(f) == 0;
    if (!ok) {
        rt.last_error = "cannot finish writing mod state";
        return false;
    }
    if (rename(tmp.c_str(), target.c_str()) != 0) {
        rt.last_error = std::string("cannot publish mod state: ") + strerror(errno);
        return false;
    }
    return true;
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
        std::vector<uint8_t> bytes;
        if (!read_file(file, bytes, nullptr)) {
            rt.last_error = "cannot read mod state";
            return fail();
        }
        read_state_text(rt, std::string(bytes.begin(), bytes.end()));
    }
    for (const auto &entry : rt.packages) {
        const Package *p = selected_package(rt, entry.first);
        if (!p) continue;
        for (const Feature &f : p->features) {
            FeatureSelection &sel = feature_selection(rt, *p, f);
            if (!sel.enabled_set) sel.enabled = f.default_enabled;
            if (sel.enabled && !feature_resources_valid(*p, f, true, nullptr)) {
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

} // namespace NESOstrel
