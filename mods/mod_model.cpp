// The mod runtime instance and its catalogue: the one `Runtime`, the
// identifier and CRC text rules, the scan that fills the catalogue from
// R/packages/<id>/<version>/manifest.toml (and from the read-only catalogue
// named by NESOSTREL_BUNDLED_MODS), and the selection lookups every other
// module uses. A package version that cannot be read is skipped and kept in
// the runtime's list of invalid packages, so one bad folder never hides the
// rest of the catalogue.
#include "mods/mod_model.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace NESOstrel {

Runtime &state()
{
    static Runtime *instance = new Runtime();   // created once, thread-safe; lives to process exit
    return *instance;
}

bool valid_id(const std::string &text)
{
    if (text.empty() || text.size() > 96 || text.front() == '.' || text.back() == '.') return false;
    for (unsigned char c : text)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_')) return false;
    return true;
}

bool valid_crc32(const std::string &text)
{
    if (text.size() != 8) return false;
    for (unsigned char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

static void set_error(std::string *error, const std::string &text)
{
    if (error) *error = text;
}

// Sorted directory entries; false with the system's message when the
// listing cannot be opened or advanced.
static bool list_directory(const fs::path &directory, std::vector<fs::path> &out, std::string &why)
{
    std::error_code ec;
    fs::directory_iterator it(directory, ec), end;
    for (; !ec && it != end; it.increment(ec)) out.push_back(it->path());
    if (ec) {
        why = ec.message();
        return false;
    }
    std::sort(out.begin(), out.end());
    return true;
}

// The list keeps the path and the reason apart (the launcher shows each once).
static void skip_package(Runtime &rt, const fs::path &manifest, const std::string &message)
{
    rt.invalid_packages.push_back({manifest.string(), message});
    fprintf(stderr, "[Mods] package skipped: %s: %s\n", text_shown(manifest.string()).c_str(),
            text_shown(message).c_str());
}

bool scan_packages(Runtime &rt, const fs::path &directory, bool read_only, std::string *error)
{
    std::vector<fs::path> ids;
    std::string why;
    if (!list_directory(directory, ids, why)) {
        set_error(error, "cannot scan mods directory: " + why);
        return false;
    }
    for (const fs::path &id_dir : ids) {
        std::error_code ec;
        if (!fs::is_directory(id_dir, ec)) continue;
        std::vector<fs::path> versions;
        if (!list_directory(id_dir, versions, why)) {
            skip_package(rt, id_dir, "cannot scan mods directory: " + why);
            continue;
        }
        for (const fs::path &version_dir : versions) {
            if (!fs::is_directory(version_dir, ec)) continue;
            // A version folder without a manifest is no package; a manifest
            // that is not a regular file (a folder, a FIFO, a link loop) is
            // one that cannot be read, and says so.
            fs::path manifest = version_dir / "manifest.toml";
            if (fs::symlink_status(manifest, ec).type() == fs::file_type::not_found) continue;
            Package package;
            std::string message;
            if (!read_manifest(manifest, package, &message)) {
                skip_package(rt, manifest, message);
                continue;
            }
            if (id_dir.filename().string() != package.id || version_dir.filename().string() != package.version) {
                skip_package(rt, manifest, "package directory does not match manifest");
                continue;
            }
            package.directory = version_dir;
            package.read_only = read_only;
            std::string id = package.id, version = package.version;
            rt.packages[id][version] = std::move(package);
        }
    }
    return true;
}

bool scan(Runtime &rt, std::string *error)
{
    rt.packages.clear();
    rt.invalid_packages.clear();
    std::error_code ec;
    const char *bundled = getenv("NESOSTREL_BUNDLED_MODS");
    if (bundled && *bundled) {
        fs::path b = fs::path(bundled) / "packages";
        if (fs::is_directory(b, ec) && !scan_packages(rt, b, true, error)) return false;
    }
    // No packages folder yet is an empty catalogue: the installer creates
    // it, so a folder that holds no catalogue is not changed by a scan.
    fs::path packages = rt.root / "packages";
    if (fs::symlink_status(packages, ec).type() == fs::file_type::not_found) return true;
    return scan_packages(rt, packages, false, error);
}

const Package *selected_package(const Runtime &rt, const std::string &id)
{
    auto p = rt.packages.find(id);
    if (p == rt.packages.end() || p->second.empty()) return nullptr;
    auto s = rt.selections.find(id);
    if (s != rt.selections.end() && !s->second.version.empty()) {
        auto v = p->second.find(s->second.version);
        if (v != p->second.end()) return &v->second;
    }
    return &p->second.rbegin()->second;
}

// Builds the package's lookups; a package read from its manifest is never
// changed afterwards, so one build serves every later lookup.
void index_package(const Package &package)
{
    PackageIndex &x = package.index;
    x = PackageIndex();
    for (size_t i = 0; i < package.features.size(); i++) x.features.emplace(package.features[i].id, i);
    x.options_of.resize(package.features.size());
    x.roms_of.resize(package.features.size());
    x.hd_packs_of.resize(package.features.size());
    auto owner = [&](const std::string &feature_id) -> std::vector<size_t> * {
        auto f = x.features.find(feature_id);
        return f == x.features.end() ? nullptr : &x.options_of[f->second];
    };
    for (size_t i = 0; i < package.options.size(); i++) {
        const Option &o = package.options[i];
        x.options.emplace(std::make_pair(o.feature, o.id), i);
        if (std::vector<size_t> *list = owner(o.feature)) list->push_back(i);
    }
    for (size_t i = 0; i < package.external_roms.size(); i++) {
        auto f = x.features.find(package.external_roms[i].feature);
        if (f != x.features.end()) x.roms_of[f->second].push_back(i);
    }
    for (size_t i = 0; i < package.hd_packs.size(); i++) {
        auto f = x.features.find(package.hd_packs[i].feature);
        if (f != x.features.end()) x.hd_packs_of[f->second].push_back(i);
    }
}

static const PackageIndex &indexed(const Package &package)
{
    if (package.index.options_of.size() != package.features.size()) index_package(package);
    return package.index;
}

const Feature *find_feature(const Package &package, const std::string &feature_id)
{
    const PackageIndex &x = indexed(package);
    auto f = x.features.find(feature_id);
    return f == x.features.end() ? nullptr : &package.features[f->second];
}

const Option *find_option(const Package &package, const std::string &feature_id, const std::string &option_id)
{
    const PackageIndex &x = indexed(package);
    auto o = x.options.find({feature_id, option_id});
    return o == x.options.end() ? nullptr : &package.options[o->second];
}

// The feature's position in its package: the record itself when it belongs
// to the package, else the first feature of its id.
static const std::vector<size_t> &feature_list(const Package &package, const Feature &feature,
                                               std::vector<std::vector<size_t>> PackageIndex::*lists)
{
    static const std::vector<size_t> none;
    const PackageIndex &x = indexed(package);
    const Feature *first = package.features.data(), *last = first + package.features.size();
    std::less<const Feature *> before;
    size_t at;
    if (!before(&feature, first) && before(&feature, last)) {
        at = (size_t)(&feature - first);
    } else {
        auto f = x.features.find(feature.id);
        if (f == x.features.end()) return none;
        at = f->second;
    }
    return (x.*lists)[at];
}

const std::vector<size_t> &feature_options(const Package &package, const Feature &feature)
{
    return feature_list(package, feature, &PackageIndex::options_of);
}

const std::vector<size_t> &feature_roms(const Package &package, const Feature &feature)
{
    return feature_list(package, feature, &PackageIndex::roms_of);
}

const std::vector<size_t> &feature_hd_packs(const Package &package, const Feature &feature)
{
    return feature_list(package, feature, &PackageIndex::hd_packs_of);
}

PackageSelection &package_selection(Runtime &rt, const Package &package)
{
    PackageSelection &s = rt.selections[package.id];
    if (s.version.empty()) s.version = package.version;
    return s;
}

FeatureSelection &feature_selection(Runtime &rt, const Package &package, const Feature &feature)
{
    return package_selection(rt, package).features[feature.id];
}

std::string option_value(Runtime &rt, const Package &package, const Feature &feature, const Option &option)
{
    FeatureSelection &f = feature_selection(rt, package, feature);
    auto v = f.values.find(option.id);
    return v != f.values.end() ? v->second : option.default_value;
}

bool validate_option_value(const Option &option, const std::string &value, std::string *error)
{
    switch (option.type) {
    case OPTION_BOOLEAN:
        if (value == "true" || value == "false") return true;
        set_error(error, option.label + " must be true or false");
        return false;
    case OPTION_CHOICE:
        for (const Choice &c : option.choices)
            if (c.value == value) return true;
        set_error(error, option.label + " has an unknown choice");
        return false;
    default: {
        int64_t n = 0;
        if (parse_int(value, n) && n >= option.min && n <= option.max && option.step > 0 &&
            ((__int128)n - option.min) % option.step == 0)
            return true;
        set_error(error, option.label + " is outside its allowed range");
        return false;
    }
    }
}

}   // namespace NESOstrel
