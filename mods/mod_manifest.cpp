// manifest.toml: the reader of the small TOML subset that package manifests
// and state.toml are written in (comments, key = value lines, array-of-tables
// headers, strings, string arrays, booleans and integers) and the checks that
// turn a manifest into a `Package`. The messages are the ones the launcher
// and the installer show; line-level errors name the line.
#include "mods/mod_model.h"
#include "base/user_file.h"
#include "base/text.h"

#include <cerrno>
#include <cstdlib>

namespace NESOstrel {

// Cuts the line at the first '#' outside a double-quoted string, so `name = "a#b" # note` keeps
// `name = "a#b" `. A '#' after a quote that is never closed stays in the text.
std::string strip_comment(const std::string &line)
{
    bool quoted = false;
    for (size_t i = 0; i < line.size(); i++) {
        char c = line[i];
        // A backslash escapes only inside quotes: it skips the next byte so that `\"` does not end
        // the string. Outside quotes it is an ordinary byte.
        if (quoted && c == '\\') {
            i++;
            continue;
        }
        if (c == '"') quoted = !quoted;
        else if (c == '#' && !quoted) return line.substr(0, i);
    }
    return line;
}

bool parse_string(const std::string &text, std::string &out)
{
    out.clear();
    std::string t = text_trimmed(text);
    if (t.size() < 2 || t.front() != '"' || t.back() != '"') return false;
    size_t end = t.size() - 1;
    for (size_t i = 1; i < end; i++) {
        char c = t[i];
        if (c != '\\') {
            out += c;
            continue;
        }
        if (i + 1 >= end) return false;   // the escaped byte would be the closing quote
        switch (t[++i]) {
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        default: return false;
        }
    }
    return true;
}

// Splits the bracket contents on commas outside quotes, and each piece must then read as one
// string. `["a", "b,c"]` gives a and b,c. `[]` or a trailing comma leaves an empty piece, so both
// fail.
bool parse_string_array(const std::string &text, std::vector<std::string> &out)
{
    out.clear();
    std::string t = text_trimmed(text);
    if (t.size() < 2 || t.front() != '[' || t.back() != ']') return false;
    std::string inner = t.substr(1, t.size() - 2);
    std::vector<std::string> pieces(1);
    bool quoted = false;
    for (size_t i = 0; i < inner.size(); i++) {
        char c = inner[i];
        // The escaped pair is copied with its backslash so that parse_string decodes it later. An
        // escaped quote must not toggle the quoted state, or a comma after it would split the
        // string.
        if (quoted && c == '\\' && i + 1 < inner.size()) {
            pieces.back() += c;
            pieces.back() += inner[++i];
            continue;
        }
        if (c == '"') quoted = !quoted;
        if (c == ',' && !quoted) pieces.emplace_back();
        else pieces.back() += c;
    }
    for (const std::string &p : pieces) {
        std::string s;
        if (!parse_string(p, s)) {
            out.clear();
            return false;
        }
        out.push_back(s);
    }
    return true;
}

// Accepts exactly true or false after trimming. On failure out is left unchanged.
bool parse_bool(const std::string &text, bool &out)
{
    std::string t = text_trimmed(text);
    if (t == "true") out = true;
    else if (t == "false") out = false;
    else return false;
    return true;
}

// Reads an optional sign and then decimal digits only; leading zeros are accepted. The value is
// built in 128 bits and capped at INT64_MAX + 1. The cap keeps the next multiply far from overflow
// and still lets -9223372036854775808 read.
bool parse_int(const std::string &text, int64_t &out)
{
    std::string t = text_trimmed(text);
    size_t i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
    // An empty text or a lone sign has no digits and fails.
    if (i == t.size()) return false;
    unsigned __int128 n = 0;
    for (; i < t.size(); i++) {
        if (t[i] < '0' || t[i] > '9') return false;
        n = n * 10 + (unsigned)(t[i] - '0');
        if (n > (unsigned __int128)INT64_MAX + 1) return false;
    }
    // Only a negative number may reach 2^63. "9223372036854775808" fails here, while its negative
    // becomes INT64_MIN.
    if (!negative && n > (unsigned __int128)INT64_MAX) return false;
    // The negation is done in 128 bits because negating 2^63 would overflow in int64_t.
    out = negative ? (int64_t)(-(__int128)n) : (int64_t)n;
    return true;
}

// Rejects an empty path, a path starting with '/', any ':' or backslash, and any "." or ".."
// element. Empty elements pass, so "a//b" and "a/" are accepted, but "gfx/../x" fails at "..".
bool package_relative_path(const std::string &path)
{
    if (path.empty() || path.front() == '/') return false;
    if (path.find(':') != std::string::npos || path.find('\\') != std::string::npos) return false;
    size_t start = 0;
    // Looping while start <= size also checks the element after the last slash.
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string::npos) slash = path.size();
        std::string element = path.substr(start, slash - start);
        if (element == "." || element == "..") return false;
        start = slash + 1;
    }
    return true;
}

// A version names a folder and travels in 32-byte launcher records: one safe
// path component of 1 to 31 bytes, not hidden (no leading '.') and without
// blanks at its ends.
bool safe_version(const std::string &version)
{
    if (version.empty() || version.size() > 31 || version[0] == '.' || version[0] == ' ' || version.back() == ' ')
        return false;
    // Control bytes, DEL and both separators are refused. Bytes of 0x80 and above pass.
    for (unsigned char c : version)
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\') return false;
    return true;
}

namespace {

// The record that the key lines under the latest [[...]] header fill. TOP is the section before
// any header.
enum Section { TOP, TARGET, FEATURE, OPTION, CHOICE, PLUGIN, EXTERNAL_ROM, HD_PACK };

// A plugin's keys are held here until its section ends, because the plugin is attached to the
// feature it names rather than appended to a list.
struct PendingPlugin {
    std::string id, feature, when_option, when_value;
};

bool read_s(const std::string &v, std::string &out) { return parse_string(v, out); }
bool read_b(const std::string &v, bool &out) { return parse_bool(v, out); }

// Applies one key line to the current record; false when the key is unknown
// here or its value does not read.
bool apply_key(Package &p, Section section, PendingPlugin &plugin, const std::string &key, const std::string &v)
{
    switch (section) {
    case TOP: {
        // Only format 1 is accepted.
        if (key == "format_version") {
            int64_t n;
            if (!parse_int(v, n) || n != 1) return false;
            p.format_version = 1;
            return true;
        }
        if (key == "id") return read_s(v, p.id);
        if (key == "version") return read_s(v, p.version);
        if (key == "name") return read_s(v, p.name);
        if (key == "author") return read_s(v, p.author);
        if (key == "description") return read_s(v, p.description);
        if (key == "license") return read_s(v, p.license);
        std::string s;
        // resolver must be the string "declarative", and save_compatibility must be any string.
        // Neither value is kept.
        if (key == "resolver") return read_s(v, s) && s == "declarative";
        if (key == "save_compatibility") return read_s(v, s);
        return false;
    }
    case TARGET: {
        // A TARGET section is entered only after its header appended a record, so back() exists.
        // The same holds for the other sections below.
        Target &t = p.targets.back();
        if (key == "game_id") return read_s(v, t.game_id);
        if (key == "rom_crc32") return read_s(v, t.rom_crc32);
        return false;
    }
    case FEATURE: {
        Feature &f = p.features.back();
        if (key == "id") return read_s(v, f.id);
        if (key == "name") return read_s(v, f.name);
        if (key == "description") return read_s(v, f.description);
        if (key == "group") return read_s(v, f.group);
        if (key == "exclusive_group") return read_s(v, f.exclusive_group);
        if (key == "exclusive_groups") return parse_string_array(v, f.exclusive_groups);
        if (key == "default_enabled") return read_b(v, f.default_enabled);
        if (key == "experimental") return read_b(v, f.experimental);
        if (key == "camera_controls") return read_b(v, f.camera_controls);
        return false;
    }
    case OPTION: {
        Option &o = p.options.back();
        if (key == "feature") return read_s(v, o.feature);
        if (key == "id") return read_s(v, o.id);
        if (key == "label") return read_s(v, o.label);
        if (key == "description") return read_s(v, o.description);
        if (key == "group") return read_s(v, o.group);
        if (key == "type") {
            std::string s;
            if (!read_s(v, s)) return false;
            if (s == "boolean") o.type = OPTION_BOOLEAN;
            else if (s == "choice") o.type = OPTION_CHOICE;
            else if (s == "integer") o.type = OPTION_INTEGER;
            else return false;
            return true;
        }
        // The default is accepted as a string, a boolean or an integer and stored as text, so
        // `default = +05` becomes "5". A quoted "true" stays a string. check_package later tests
        // the text against the option's type.
        if (key == "default") {
            std::string s;
            bool b;
            int64_t n;
            if (parse_string(v, s)) o.default_value = s;
            else if (parse_bool(v, b)) o.default_value = b ? "true" : "false";
            else if (parse_int(v, n)) o.default_value = std::to_string(n);
            else return false;
            return true;
        }
        // min, max and step are stored as read. Their consistency is tested only through
        // validate_option_value on the default and the conditions.
        if (key == "min") return parse_int(v, o.min);
        if (key == "max") return parse_int(v, o.max);
        if (key == "step") return parse_int(v, o.step);
        return false;
    }
    case CHOICE: {
        // The header for this section confirmed that an option exists and appended a choice to it.
        Choice &c = p.options.back().choices.back();
        if (key == "value") return read_s(v, c.value);
        if (key == "label") return read_s(v, c.label);
        return false;
    }
    case PLUGIN:
        if (key == "id") return read_s(v, plugin.id);
        if (key == "feature") return read_s(v, plugin.feature);
        if (key == "when_option") return read_s(v, plugin.when_option);
        if (key == "when_value") return read_s(v, plugin.when_value);
        return false;
    case EXTERNAL_ROM: {
        ExternalRom &x = p.external_roms.back();
        if (key == "id") return read_s(v, x.id);
        if (key == "feature") return read_s(v, x.feature);
        if (key == "label") return read_s(v, x.label);
        if (key == "description") return read_s(v, x.description);
        if (key == "format") return read_s(v, x.format);
        if (key == "identity") return read_s(v, x.identity);
        // A single string becomes a list of one digest, and an array is taken as it is.
        if (key == "normalized_sha1") {
            std::string s;
            if (parse_string(v, s)) {
                x.normalized_sha1.assign(1, s);
                return true;
            }
            return parse_string_array(v, x.normalized_sha1);
        }
        // A size below 1 fails the line.
        if (key == "size") return parse_int(v, x.size) && x.size >= 1;
        if (key == "required") return read_b(v, x.required);
        return false;
    }
    case HD_PACK: {
        HdPack &h = p.hd_packs.back();
        if (key == "feature") return read_s(v, h.feature);
        if (key == "directory") return read_s(v, h.directory);
        if (key == "patch") return read_s(v, h.patch);
        if (key == "patched_rom_crc32") return read_s(v, h.patched_rom_crc32);
        return false;
    }
    }
    return false;
}

// features_read: the first feature of each id among those read so far, kept
// up to date here (a plugin section follows the features it may name, whose
// ids are final by then).
bool complete_plugin(Package &p, PendingPlugin &plugin, std::map<std::string, size_t> &features_read,
                     size_t &features_seen, std::string &message)
{
    // A plugin section that set no key is dropped without a message.
    if (plugin.id.empty() && plugin.feature.empty() && plugin.when_option.empty() && plugin.when_value.empty())
        return true;
    // Features read since the last call are added. emplace keeps the first index of a repeated id,
    // and check_package rejects such repeats later.
    for (; features_seen < p.features.size(); features_seen++)
        features_read.emplace(p.features[features_seen].id, features_seen);
    // Only features that appear before the plugin section are found. A plugin that names a later
    // feature fails.
    auto owner = features_read.find(plugin.feature);
    if (owner == features_read.end() || !valid_id(plugin.id)) {
        message = "plugin has an invalid feature or id";
        return false;
    }
    if (plugin.when_option.empty() != plugin.when_value.empty()) {
        message = "plugin condition requires both when_option and when_value";
        return false;
    }
    // The plugin is attached to the first feature with the named id.
    p.features[owner->second].plugins.push_back({plugin.id, plugin.when_option, plugin.when_value});
    plugin = PendingPlugin();
    return true;
}

bool names_feature(const Package &p, const std::string &id) { return find_feature(p, id) != nullptr; }

// Exactly 40 lowercase hexadecimal digits. Uppercase digits fail.
bool sha1_text(const std::string &s)
{
    if (s.size() != 40) return false;
    for (unsigned char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// The checks after reading, in order; false with the first failing check's message.
bool check_package(Package &p, std::string &message)
{
    index_package(p);   // the records are complete: every lookup below is by id
    if (p.format_version != 1 || !valid_id(p.id) || p.version.empty() || p.name.empty() || p.targets.empty() ||
        p.features.empty()) {
        message = "manifest is missing required package fields";
        return false;
    }
    if (!safe_version(p.version)) {
        message = "manifest version must be one visible folder name of at most 31 bytes, without blanks at its ends";
        return false;
    }
    // valid_id allows 96 bytes. Package, feature, option and external ROM ids are held to 95 here,
    // but group and plugin ids are not.
    bool long_id = p.id.size() > 95;
    for (const Feature &f : p.features) long_id |= f.id.size() > 95;
    for (const Option &o : p.options) long_id |= o.id.size() > 95;
    for (const ExternalRom &x : p.external_roms) long_id |= x.id.size() > 95;
    if (long_id) {
        message = "manifest id is longer than 95 bytes";
        return false;
    }
    // Each target needs a game id and a CRC of 8 lowercase hexadecimal digits.
    for (const Target &t : p.targets)
        if (t.game_id.empty() || !valid_crc32(t.rom_crc32)) {
            message = "manifest has an invalid target";
            return false;
        }
    // One set serves, in turn, feature ids, external ROM ids and HD pack features. It is cleared
    // between these uses.
    std::set<std::string> seen;
    for (const Feature &f : p.features) {
        bool ok = valid_id(f.id) && !f.name.empty() && (f.exclusive_group.empty() || valid_id(f.exclusive_group)) &&
                  seen.insert(f.id).second;
        for (const std::string &g : f.exclusive_groups) ok &= valid_id(g);
        if (!ok) {
            message = "manifest has an invalid or duplicate feature";
            return false;
        }
    }
    seen.clear();
    for (const ExternalRom &x : p.external_roms) {
        std::set<std::string> digests;
        bool ok = !x.normalized_sha1.empty();
        // Each ROM needs at least one digest, and its digests must be distinct within that ROM.
        for (const std::string &d : x.normalized_sha1) ok &= sha1_text(d) && digests.insert(d).second;
        ok = ok && names_feature(p, x.feature) && valid_id(x.id) && !x.label.empty() && !x.identity.empty() &&
             x.size != 0 && (x.format == "nes" || x.format == "n64" || x.format == "raw") && seen.insert(x.id).second;
        if (!ok) {
            message = "manifest has an invalid external ROM resource";
            return false;
        }
    }
    seen.clear();
    for (const HdPack &h : p.hd_packs) {
        // A feature may have at most one HD pack. patch and patched_rom_crc32 are given together
        // or not at all.
        bool ok = names_feature(p, h.feature) && package_relative_path(h.directory) &&
                  (h.patch.empty() || package_relative_path(h.patch)) &&
                  h.patch.empty() == h.patched_rom_crc32.empty() &&
                  (h.patched_rom_crc32.empty() || valid_crc32(h.patched_rom_crc32)) && seen.insert(h.feature).second;
        if (!ok) {
            message = "manifest has an invalid HD pack descriptor";
            return false;
        }
    }
    // Each HD pack adds an unconditional built-in plugin to its feature, after the plugins the
    // manifest listed. at() cannot throw because names_feature has passed.
    for (const HdPack &h : p.hd_packs)
        p.features[p.index.features.at(h.feature)].plugins.push_back({"nesostrel.hd-pack", "", ""});
    std::set<std::pair<std::string, std::string>> options;
    // Option ids need to be unique only within their feature.
    for (const Option &o : p.options) {
        if (!names_feature(p, o.feature) || !valid_id(o.id) || o.label.empty() ||
            !options.insert({o.feature, o.id}).second) {
            message = "manifest has an invalid option";
            return false;
        }
        if (o.type == OPTION_CHOICE) {
            bool ok = !o.choices.empty();
            for (const Choice &c : o.choices) ok &= !c.value.empty() && !c.label.empty();
            if (!ok) {
                message = "choice option has no valid choices";
                return false;
            }
        }
        // The default must fit the option's type, range and step, or be one of its choices.
        if (!validate_option_value(o, o.default_value, &message)) return false;
    }
    // The values of each choice option that conditions name, gathered once:
    // many conditions on an option of many choices stay linear.
    std::map<const Option *, std::set<std::string>> choice_values;
    for (const Feature &f : p.features)
        for (const PluginRef &r : f.plugins) {
            if (r.when_option.empty()) continue;
            // A condition names an option of the plugin's own feature.
            const Option *o = find_option(p, f.id, r.when_option);
            if (!o) {
                message = "plugin condition references unknown option '" + text_shown(r.when_option) + "'";
                return false;
            }
            // A choice value that is found moves on to the next condition. One that is not found
            // falls through, and validate_option_value then reports the unknown choice.
            if (o->type == OPTION_CHOICE) {
                auto [values, fresh] = choice_values.try_emplace(o);
                if (fresh)
                    for (const Choice &c : o->choices) values->second.insert(c.value);
                if (values->second.count(r.when_value)) continue;
            }
            // For boolean and integer options, when_value must be a value the option accepts.
            if (!validate_option_value(*o, r.when_value, &message)) return false;
        }
    return true;
}

}   // namespace

bool read_manifest(const fs::path &file, Package &p, std::string *error)
{
    std::string message;
    auto fail = [&](const std::string &text) {
        if (error) *error = text;
        return false;
    };
    char *data = nullptr;
    size_t length = 0;
    // USER_FILE_MANIFEST selects the reader's rules for this file. On success, data is a buffer
    // that this function releases with free.
    if (!user_file_read(file.c_str(), USER_FILE_MANIFEST, &data, &length, nullptr, 0)) {
        // The reason, for one refused on its size the cap it passes.
        return fail("cannot open manifest: " + file.string() + ": " + user_file_reason(errno));
    }
    std::string text(data, length);
    free(data);

    Section section = TOP;
    PendingPlugin plugin;
    std::map<std::string, size_t> features_read;
    size_t features_seen = 0;
    size_t start = 0;
    // The condition start <= size reads a last line that has no newline. number counts every line,
    // blank ones included, so messages point at the right line.
    for (long number = 1; start <= text.size(); number++) {
        size_t newline = text.find('\n', start);
        if (newline == std::string::npos) newline = text.size();
        // The comment is cut before trimming, so `key = 1 # note` reads as `key = 1`.
        std::string line = text_trimmed(strip_comment(text.substr(start, newline - start)));
        start = newline + 1;
        if (line.empty()) continue;
        // Only double-bracket headers open sections. A single-bracket line is taken as a key line
        // and fails unless it contains '='.
        if (line.size() >= 4 && line.compare(0, 2, "[[") == 0 && line.compare(line.size() - 2, 2, "]]") == 0) {
            std::string name = text_trimmed(line.substr(2, line.size() - 4));
            // A new header ends a plugin section, whose plugin is completed first.
            if (section == PLUGIN && !complete_plugin(p, plugin, features_read, features_seen, message))
                return fail(message);
            // Each header appends an empty record that the following keys fill.
            if (name == "target") p.targets.emplace_back(), section = TARGET;
            else if (name == "feature") p.features.emplace_back(), section = FEATURE;
            else if (name == "option") p.options.emplace_back(), section = OPTION;
            else if (name == "external_rom") p.external_roms.emplace_back(), section = EXTERNAL_ROM;
            else if (name == "hd_pack") p.hd_packs.emplace_back(), section = HD_PACK;
            else if (name == "plugin") plugin = PendingPlugin(), section = PLUGIN;
            else if (name == "option.choice") {
                // A choice belongs to the latest option read.
                if (p.options.empty()) return fail("option.choice appears before option");
                p.options.back().choices.emplace_back();
                section = CHOICE;
            } else return fail("unsupported manifest section [[" + text_shown(name) + "]]");
            continue;
        }
        // The first '=' separates key and value, so a value may itself contain '='.
        size_t eq = line.find('=');
        if (eq == std::string::npos) return fail("invalid manifest line " + std::to_string(number));
        std::string key = text_trimmed(line.substr(0, eq));
        // The key is trimmed but not unquoted, so quoted keys are not recognised.
        if (!apply_key(p, section, plugin, key, text_trimmed(line.substr(eq + 1))))
            return fail("invalid or unsupported manifest field '" + text_shown(key) + "' on line " +
                        std::to_string(number));
    }
    // A plugin section that runs to the end of the file is completed here.
    if (section == PLUGIN && !complete_plugin(p, plugin, features_read, features_seen, message)) return fail(message);
    // The cross-record checks run only after the whole file has been read, because records may
    // name others that appear later.
    if (!check_package(p, message)) return fail(message);
    return true;
}

}   // namespace NESOstrel
