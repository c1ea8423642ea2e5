// The launcher provider: the constant callback table through which the
// launcher and the in-game menu read the catalogue and change the selection
// (install, remove, enable, select a version, feature switches and options,
// external ROM files, commit). Every callback works on the one runtime;
// records are zeroed and filled with texts cut to their field size, and
// every successful change revalidates the selection. Package versions the
// catalogue scan could not read are listed as invalid packages.
#include "mods/mod_provider.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "mods/mod_install.h"
#include "machine/rur.h"

using namespace NESOstrel;

namespace {

// Copies text into a fixed char array, cutting it to N-1 bytes and always ending with a NUL. The
// "%s" format keeps any percent sign inside the text from being read as a directive.
template <size_t N>
void put(char (&field)[N], const std::string &text)
{
    snprintf(field, N, "%s", text.c_str());
}

// The provider's indices walk the catalogue in id order, each package by its
// selected version; a lookup by index costs one step per package, never one
// per feature.
const Package *nth_package(int index)
{
    Runtime &rt = state();
    if (index < 0) return nullptr;
    // Packages with no selected version are skipped without using up an index. With packages a, b
    // and c where only b has no selected version, index 1 lands on c.
    for (const auto &entry : rt.packages)
        if (const Package *p = selected_package(rt, entry.first))
            if (index-- == 0) return p;
    return nullptr;
}

// Counts the same packages, in the same order, that nth_package walks, so every index from 0 to
// the count minus one resolves.
int count_packages()
{
    Runtime &rt = state();
    int n = 0;
    for (const auto &entry : rt.packages) n += selected_package(rt, entry.first) != nullptr;
    return n;
}

// Numbers the features of all selected packages as one flat list. With package a holding 3
// features and b holding 2, index 4 skips a (rest becomes 1) and returns b's second feature.
// *package is written only when a feature is found.
const Feature *nth_feature(int index, const Package **package)
{
    Runtime &rt = state();
    if (index < 0) return nullptr;
    size_t rest = (size_t)index;
    for (const auto &entry : rt.packages) {
        const Package *p = selected_package(rt, entry.first);
        if (!p) continue;
        if (rest < p->features.size()) {
            *package = p;
            return &p->features[rest];
        }
        rest -= p->features.size();
    }
    return nullptr;
}

// An untouched selection takes the feature's default. Because enabled_set stays false, a later
// change of default_enabled still shows through. The read also writes that default into the
// runtime's selection record.
bool effective_enabled(const Package &p, const Feature &f)
{
    FeatureSelection &sel = feature_selection(state(), p, f);
    if (!sel.enabled_set) sel.enabled = f.default_enabled;
    return sel.enabled;
}

// The selected version of a package and one of its features; null when
// either is missing or an argument is null.
const Feature *lookup(const char *package_id, const char *feature_id, const Package **package)
{
    // *package is set as soon as the package is found, even if the feature then is not. Callers
    // must test the returned feature, not the package.
    if (!package_id || !feature_id) return nullptr;
    const Package *p = selected_package(state(), package_id);
    if (!p) return nullptr;
    *package = p;
    return find_feature(*p, feature_id);
}

// The positions of a feature's diagnostics in the current validation.
const std::vector<size_t> &diagnostics_of(const std::string &package_id, const std::string &feature_id)
{
    // A function-local static keeps the returned reference valid when no entry exists.
    static const std::vector<size_t> none;
    const auto &index = state().validation.by_feature;
    auto found = index.find({package_id, feature_id});
    return found == index.end() ? none : found->second;
}

// by_feature is ordered by (package, feature), so lower_bound with an empty feature id finds the
// package's first entry, if there is one. For package "a", a key ("a","x") matches and a key
// ("b","x") does not.
bool package_needs_attention(const std::string &package_id)
{
    const auto &index = state().validation.by_feature;
    auto at = index.lower_bound({package_id, std::string()});
    return at != index.end() && at->first.first == package_id;
}

// Every successful change ends here. It revalidates so that diagnostics_of and needs_attention see
// the new selection at once, and it clears the status line.
int succeed()
{
    refresh_validation();
    state().last_error.clear();
    return 1;
}

// Leaves the message for error() and reports failure. The callers that refuse do so before they
// change any selection.
int refuse(const std::string &message)
{
    state().last_error = message;
    return 0;
}

const char *restart_message = "Change this mod in the launcher, then restart the game.";

// The record is zeroed first, so fields not given end up as empty strings. Every diagnostic is
// reported with severity 2.
void fill_diagnostic(OstrelLauncherCModDiagnostic *out, const std::string &resource, const std::string &message,
                     const std::string &other_package, const std::string &other_feature)
{
    memset(out, 0, sizeof *out);
    out->severity = 2;
    put(out->resource, resource);
    put(out->message, message);
    put(out->other_package, other_package);
    put(out->other_feature, other_feature);
}

int package_count(void *) { return count_packages(); }

int package_get(void *, int index, OstrelLauncherCModPackage *out)
{
    const Package *found = nth_package(index);
    if (!out || !found) return 0;
    const Package &p = *found;
    memset(out, 0, sizeof *out);
    put(out->id, p.id);
    put(out->version, p.version);
    put(out->name, p.name);
    put(out->author, p.author);
    put(out->description, p.description);
    put(out->license, p.license);
    out->installed = 1;
    for (const Feature &f : p.features) {
        // A package counts as enabled when at least one feature is both switched on and has valid
        // resources. Here the check is not forced; enable and feature_enable force it.
        if (effective_enabled(p, f) && feature_resources_valid(p, f, false, nullptr)) out->enabled = 1;
        out->option_count += (int32_t)feature_options(p, f).size();
    }
    // The status text gives precedence to diagnostics, then to enabled, then to installed.
    out->needs_attention = package_needs_attention(p.id);
    put(out->status, out->needs_attention ? "Needs attention" : out->enabled ? "Enabled" : "Installed");
    return 1;
}

// Package-level options and choices are always empty. Options are reached through the feature
// callbacks instead.
int option_get(void *, const char *, int, OstrelLauncherCModOption *) { return 0; }
int choice_get(void *, const char *, const char *, int, OstrelLauncherCModChoice *) { return 0; }

// Counts every installed version of the id, selected or not.
int version_count(void *, const char *package_id)
{
    if (!package_id) return 0;
    auto p = state().packages.find(package_id);
    return p == state().packages.end() ? 0 : (int)p->second.size();
}

// Indices follow the version map's string order, so "1.10" comes before "1.9". The selected
// version is marked not removable while any of its features is effectively enabled, which matches
// remove_version's first refusal.
int version_get(void *, const char *package_id, int index, OstrelLauncherCModVersion *out)
{
    if (!package_id || !out || index < 0) return 0;
    Runtime &rt = state();
    auto p = rt.packages.find(package_id);
    if (p == rt.packages.end() || (size_t)index >= p->second.size()) return 0;
    auto v = p->second.begin();
    std::advance(v, index);
    const Package *selected = selected_package(rt, package_id);
    memset(out, 0, sizeof *out);
    put(out->version, v->first);
    out->removable = 1;
    if (selected == &v->second) {
        out->selected = 1;
        for (const Feature &f : selected->features)
            if (effective_enabled(*selected, f)) out->removable = 0;
    }
    return 1;
}

int install(void *, const char *archive_path)
{
    if (!archive_path) return 0;
    Runtime &rt = state();
    std::string id, version;
    // install_archive and scan write their failure text straight into last_error, so these early
    // returns keep it for error().
    if (!install_archive(rt, archive_path, &id, &version, &rt.last_error)) return 0;
    if (!scan(rt, &rt.last_error)) return 0;
    // The scan must run first so that the new version is in the catalogue before it becomes the
    // selection.
    rt.selections[id].version = version;
    return succeed();
}

int remove_version(void *, const char *package_id, const char *version)
{
    if (!package_id || !version) return 0;
    Runtime &rt = state();
    const Package *selected = selected_package(rt, package_id);
    if (selected && selected->version == version)
        for (const Feature &f : selected->features)
            if (effective_enabled(*selected, f)) return refuse("Disable this package's features before removing it.");
    // Only an installed version, one folder of the user's catalogue, is removed.
    auto p = rt.packages.find(package_id);
    if (p == rt.packages.end() || !p->second.count(version)) return refuse("Unknown package version.");
    if (p->second.at(version).read_only) return refuse("This package comes with the app and can't be removed.");
    // The id and version come from the caller and are about to form a path under the user's
    // catalogue, so both must pass their format checks first.
    if (!safe_version(version) || !valid_id(package_id)) return refuse("Unknown package version.");
    fs::path directory = rt.root / "packages" / package_id / version;
    std::error_code ec;
    // symlink_status looks at the entry itself, so a symbolic link in place of the folder is
    // refused rather than followed. A remove_all count of 0, or any error code, counts as failure.
    if (!fs::is_directory(fs::symlink_status(directory, ec)) || fs::remove_all(directory, ec) == 0 || ec)
        return refuse("Cannot remove package version.");
    // Rescanning drops the removed version from packages before the selection is revalidated.
    if (!scan(rt, &rt.last_error)) return 0;
    return succeed();
}

// Switches every feature of the package at once. Unlike feature_enable, this path does not look at
// exclusive groups or restart locks.
int enable(void *, const char *package_id, int enabled)
{
    if (!package_id) return 0;
    Runtime &rt = state();
    const Package *p = selected_package(rt, package_id);
    if (!p) return 0;
    if (enabled)
        for (const Feature &f : p->features) {
            std::vector<Diagnostic> found;
            if (!feature_resources_valid(*p, f, true, &found))
                return refuse(found.empty() ? "Select and verify this feature's required owner ROM."
                                            : found[0].message);
        }
    for (const Feature &f : p->features) {
        FeatureSelection &sel = feature_selection(rt, *p, f);
        sel.enabled = enabled != 0;
        sel.enabled_set = true;
    }
    return succeed();
}

// Only an installed version can be selected. The package's feature selections are left as they
// are.
int select_version(void *, const char *package_id, const char *version)
{
    if (!package_id || !version) return 0;
    Runtime &rt = state();
    auto p = rt.packages.find(package_id);
    if (p == rt.packages.end() || !p->second.count(version)) return refuse("Unknown package version.");
    rt.selections[package_id].version = version;
    return succeed();
}

int set_option(void *, const char *, const char *, const char *)
{
    // Always refuses, so the launcher shows the message.
    return refuse("Package-level options are not used; edit the feature.");
}

int commit(void *, const char *rom_path)
{
    Runtime &rt = state();
    // A null path is passed as an empty path. This callback does not refresh validation, and on
    // failure it keeps whatever last_error holds.
    if (!mod_runtime_commit(rom_path ? rom_path : "", nullptr)) return 0;
    rt.last_error.clear();
    return 1;
}

// The latest message as the launcher's status line shows it: texts from
// archives and manifests inside it have their control bytes escaped.
const char *error(void *)
{
    // The text is held in a static so that the returned pointer stays valid until the next call.
    static std::string shown;
    shown = text_shown(state().last_error);
    return shown.c_str();
}

// Sums the same features, in the same order, that nth_feature walks.
int feature_count(void *)
{
    size_t n = 0;
    Runtime &rt = state();
    for (const auto &entry : rt.packages)
        if (const Package *p = selected_package(rt, entry.first)) n += p->features.size();
    return (int)n;
}

int feature_get(void *, int index, OstrelLauncherCModFeature *out)
{
    const Package *package = nullptr;
    const Feature *feature = nth_feature(index, &package);
    if (!out || !feature) return 0;
    const Package &p = *package;
    const Feature &f = *feature;
    memset(out, 0, sizeof *out);
    put(out->id, f.id);
    put(out->package_id, p.id);
    put(out->version, p.version);
    put(out->package_name, p.name);
    put(out->name, f.name);
    put(out->author, p.author);
    put(out->description, f.description);
    put(out->group, f.group);
    // The feature is reported as enabled only when it is switched on and its resources pass the
    // unforced check. Experimental features carry tag 1.
    out->enabled = effective_enabled(p, f) && feature_resources_valid(p, f, false, nullptr);
    out->camera_controls = f.camera_controls;
    out->tag = f.experimental ? 1 : 0;
    out->option_count = (int32_t)feature_options(p, f).size();
    out->needs_attention = !diagnostics_of(p.id, f.id).empty();
    put(out->status, out->needs_attention ? "Needs attention" : out->enabled ? "Enabled" : "Disabled");
    return 1;
}

int feature_option_get(void *, const char *package_id, const char *feature_id, int index, OstrelLauncherCModOption *out)
{
    const Package *p = nullptr;
    const Feature *f = lookup(package_id, feature_id, &p);
    if (!f || !out || index < 0) return 0;
    const std::vector<size_t> &list = feature_options(*p, *f);
    if ((size_t)index >= list.size()) return 0;
    // The index is a position within this feature's option list, which maps to the package's
    // option array.
    const Option &o = p->options[list[(size_t)index]];
    memset(out, 0, sizeof *out);
    put(out->id, o.id);
    put(out->label, o.label);
    put(out->description, o.description);
    put(out->group, o.group);
    put(out->value, option_value(state(), *p, *f, o));
    put(out->default_value, o.default_value);
    // Any stored type other than boolean or choice is reported as integer, so the launcher only
    // ever sees the three known kinds.
    out->type = o.type == OPTION_BOOLEAN || o.type == OPTION_CHOICE ? o.type : OPTION_INTEGER;
    out->min = o.min;
    out->max = o.max;
    out->step = o.step;
    out->choice_count = (int32_t)o.choices.size();
    return 1;
}

int feature_choice_get(void *, const char *package_id, const char *feature_id, const char *option_id, int index,
                       OstrelLauncherCModChoice *out)
{
    const Package *p = nullptr;
    const Feature *f = lookup(package_id, feature_id, &p);
    // The option is looked up under this feature's id, so an option of the same id in another
    // feature is never returned.
    const Option *o = f && option_id ? find_option(*p, f->id, option_id) : nullptr;
    if (!o || !out || index < 0 || (size_t)index >= o->choices.size()) return 0;
    memset(out, 0, sizeof *out);
    put(out->value, o->choices[(size_t)index].value);
    put(out->label, o->choices[(size_t)index].label);
    return 1;
}

// Returns the union of the group list and the single group name. An empty single name is not
// added.
std::set<std::string> groups_of(const Feature &f)
{
    std::set<std::string> out(f.exclusive_groups.begin(), f.exclusive_groups.end());
    if (!f.exclusive_group.empty()) out.insert(f.exclusive_group);
    return out;
}

int feature_enable(void *, const char *package_id, const char *feature_id, int enabled)
{
    if (!package_id || !feature_id) return 0;
    // The restart lock is checked before anything else, and it applies to disabling as well as
    // enabling.
    if (nes_mod_feature_requires_restart(package_id, feature_id)) return refuse(restart_message);
    const Package *p = nullptr;
    const Feature *f = lookup(package_id, feature_id, &p);
    if (!f) return 0;
    Runtime &rt = state();
    if (enabled) {
        std::vector<Diagnostic> found;
        if (!feature_resources_valid(*p, *f, true, &found))
            return refuse(found.empty() ? "Select and verify this feature's required owner ROM." : found[0].message);
        // Mates are every other feature, in any selected package, that shares at least one
        // exclusive group. If f has {"camera"} and another package's feature has exclusive_group
        // "camera", that feature becomes a mate and is switched off here.
        std::set<std::string> groups = groups_of(*f);
        std::vector<std::pair<const Package *, const Feature *>> mates;
        if (!groups.empty())
            for (const auto &entry : rt.packages) {
                const Package *q = selected_package(rt, entry.first);
                if (!q) continue;
                for (const Feature &g : q->features) {
                    // The feature being enabled is not its own mate, but other features of the
                    // same package can be.
                    if (q->id == p->id && g.id == f->id) continue;
                    bool shared = g.exclusive_group.size() && groups.count(g.exclusive_group);
                    for (size_t k = 0; !shared && k < g.exclusive_groups.size(); k++)
                        shared = groups.count(g.exclusive_groups[k]) != 0;
                    if (shared) mates.push_back({q, &g});
                }
            }
        // Every mate is checked for a restart lock before any of them is changed, so a refusal
        // leaves the whole selection untouched.
        for (auto &mate : mates)
            if (nes_mod_feature_requires_restart(mate.first->id.c_str(), mate.second->id.c_str()))
                return refuse(restart_message);
        for (auto &mate : mates) {
            FeatureSelection &sel = feature_selection(rt, *mate.first, *mate.second);
            sel.enabled = false;
            sel.enabled_set = true;
        }
    }
    // Disabling takes none of the group or resource steps; it only records the choice.
    FeatureSelection &sel = feature_selection(rt, *p, *f);
    sel.enabled = enabled != 0;
    sel.enabled_set = true;
    return succeed();
}

int feature_set_option(void *, const char *package_id, const char *feature_id, const char *option_id, const char *value)
{
    if (!package_id || !feature_id || !option_id || !value) return 0;
    if (nes_mod_feature_requires_restart(package_id, feature_id)) return refuse(restart_message);
    const Package *p = nullptr;
    const Feature *f = lookup(package_id, feature_id, &p);
    const Option *o = f ? find_option(*p, f->id, option_id) : nullptr;
    if (!o) return 0;
    std::string message;
    // The value is checked against the option before anything is stored, so a refused value leaves
    // the previous one in place.
    if (!validate_option_value(*o, value, &message)) return refuse(message);
    // Values are kept per feature, under the option id.
    feature_selection(state(), *p, *f).values[o->id] = value;
    return succeed();
}

int diagnostic_count(void *, const char *package_id, const char *feature_id)
{
    if (!package_id || !feature_id) return 0;
    return (int)diagnostics_of(package_id, feature_id).size();
}

int diagnostic_get(void *, const char *package_id, const char *feature_id, int index, OstrelLauncherCModDiagnostic *out)
{
    if (!package_id || !feature_id || !out || index < 0) return 0;
    const std::vector<size_t> &list = diagnostics_of(package_id, feature_id);
    if ((size_t)index >= list.size()) return 0;
    // The list holds positions into the current validation's diagnostics, which succeed refreshes
    // after each change.
    const Diagnostic &d = state().validation.diagnostics[list[(size_t)index]];
    fill_diagnostic(out, d.key, d.message, d.other_package, d.other_feature);
    return 1;
}

int commit_netplay(void *, const char *rom_path)
{
    Runtime &rt = state();
    // A locked HD pack with a snapshot key cannot be taken into online play, and only a restart
    // clears that lock.
    if (rt.hd_pack_locked && !rt.hd_pack_key.empty())
        return refuse("Restart without the HD pack before starting online play.");
    // The ROM path is optional. When it is given, its CRC32 must match the catalogue target unless
    // rur_prg_mismatch_allowed says otherwise.
    if (rom_path && *rom_path) {
        std::string crc;
        if (!crc32_file(rom_path, crc, &rt.last_error)) return 0;
        if (crc != rt.target_crc32 && !rur_prg_mismatch_allowed())
            return refuse("The selected ROM does not match this mod catalog target.");
    }
    // Drops all committed state, including plugins, ROM paths and the HD pack snapshot, so the
    // session runs without mods. The player's selections stay as they are.
    rt.committed_validation = Validation();
    rt.committed_rom_paths.clear();
    rt.hd_pack_info = ZazIreHdPackInfo{};
    rt.hd_pack_key.clear();
    rt.hd_pack_directory.clear();
    rt.hd_pack_image.clear();
    rt.committed = false;
    rt.last_error.clear();
    return 1;
}

int feature_resource_count(void *, const char *package_id, const char *feature_id)
{
    const Package *p = nullptr;
    const Feature *f = lookup(package_id, feature_id, &p);
    return f ? (int)feature_roms(*p, *f).size() : 0;
}

int feature_resource_get(void *, const char *package_id, const char *feature_id, int index,
                         OstrelLauncherCModResource *out)
{
    const Package *p = nullptr;
    const Feature *f = lookup(package_id, feature_id, &p);
    if (!f || !out || index < 0) return 0;
    const std::vector<size_t> &list = feature_roms(*p, *f);
    if ((size_t)index >= list.size()) return 0;
    const ExternalRom &x = p->external_roms[list[(size_t)index]];
    memset(out, 0, sizeof *out);
    put(out->id, x.id);
    put(out->label, x.label);
    put(out->description, x.description);
    // A path is shown only when one was chosen. The status comes from the unforced verdict.
    const auto &resources = package_selection(state(), *p).resources;
    auto path = resources.find(x.id);
    if (path != resources.end()) put(out->path, path->second);
    ResourceVerdict v = verify_external_rom(*p, x, false);
    put(out->status, v.status);
    // The file dialog's patterns and label follow the ROM's format, with any other format falling
    // back to all files.
    bool nes = x.format == "nes", n64 = x.format == "n64";
    put(out->patterns, nes ? "*.nes" : n64 ? "*.z64,*.v64,*.n64" : "*.*");
    put(out->filter_label, nes   ? "Nintendo Entertainment System ROM images"
                           : n64 ? "Nintendo 64 ROM images"
                                 : "ROM images");
    out->required = x.required;
    out->ok = v.ok;
    return 1;
}

int feature_resource_set_path(void *, const char *package_id, const char *feature_id, const char *resource_id,
                              const char *path)
{
    const Package *p = nullptr;
    const Feature *f = lookup(package_id, feature_id, &p);
    if (!f || !resource_id || !path) return 0;
    const ExternalRom *x = nullptr;
    // If the feature lists the same id twice, the last entry wins.
    for (size_t at : feature_roms(*p, *f))
        if (p->external_roms[at].id == resource_id) x = &p->external_roms[at];
    if (!x) return 0;
    Runtime &rt = state();
    // The path is stored even when the verification below fails. Clearing the whole verdict cache
    // means no earlier verdict is reused for any resource.
    package_selection(rt, *p).resources[x->id] = path;
    rt.resource_cache.clear();
    // Clearing an optional ROM needs no verification.
    if (!*path && !x->required) return succeed();
    ResourceVerdict v = verify_external_rom(*p, *x, true);
    // Validation is refreshed whether or not the file passed, because the stored path changed
    // either way.
    refresh_validation();
    if (v.ok) {
        rt.last_error.clear();
        return 1;
    }
    return refuse(x->label + ": " + v.status);
}

// Package versions the catalogue scan skipped: the message, and the
// manifest's path in the resource field.
int invalid_package_count(void *) { return (int)state().invalid_packages.size(); }

int invalid_package_get(void *, int index, OstrelLauncherCModDiagnostic *out)
{
    const auto &list = state().invalid_packages;
    if (!out || index < 0 || (size_t)index >= list.size()) return 0;
    // A path too long for its field keeps its end, which names the package
    // and version, behind "..." (cut at a character boundary).
    std::string path = text_shown(list[(size_t)index].path);
    // The room left after the NUL and the three dots. If the field held 260 bytes, room would be
    // 256, and a 300-byte path would start its cut at byte 44, moving forward past any UTF-8
    // continuation bytes.
    size_t room = sizeof out->resource - 1 - 3;
    if (path.size() > room + 3) {
        size_t from = path.size() - room;
        while (from < path.size() && ((unsigned char)path[from] & 0xC0) == 0x80) from++;
        path = "..." + path.substr(from);
    }
    fill_diagnostic(out, path, text_shown(list[(size_t)index].message), "", "");
    return 1;
}

// A positional initialiser: the entries must stay in the order of OstrelLauncherCModProvider's
// fields. Each callback ignores its void* first argument and works on state().
const OstrelLauncherCModProvider provider = {
    nullptr,
    package_count,
    package_get,
    option_get,
    choice_get,
    version_count,
    version_get,
    install,
    remove_version,
    enable,
    select_version,
    set_option,
    commit,
    error,
    feature_count,
    feature_get,
    feature_option_get,
    feature_choice_get,
    feature_enable,
    feature_set_option,
    diagnostic_count,
    diagnostic_get,
    ".zazire",
    "NESOstrel mod package (.zazire)",
    commit_netplay,
    feature_resource_count,
    feature_resource_get,
    feature_resource_set_path,
    invalid_package_count,
    invalid_package_get,
    0,
    0,
    nullptr,
    nullptr,
};

}   // namespace

// Returns the table whether or not the runtime has been initialised.
const OstrelLauncherCModProvider *NESOstrel::mod_runtime_launcher_provider() { return &provider; }

const OstrelLauncherCModProvider *nes_mod_runtime_launcher_provider_c(void)
{
    // Unlike the C++ accessor, the C entry point gives null until initialisation has finished.
    return state().initialized ? &provider : nullptr;
}
