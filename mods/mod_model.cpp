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

static void skip_package(Runtime &rt, const fs::path &manifest, const std::string &message)
{
    rt.invalid_packages.push_back({manifest.string(), message});
    fprintf(stderr, "[Mods] package skipped: %s\n", message.c_str());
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
            fs::path manifest = version_dir / "manifest.toml";
            if (!fs::is_regular_file(manifest, ec)) continue;
            Package package;
            std::string message;
            if (!read_manifest(manifest, package, &message)) {
                skip_package(rt, manifest, manifest.string() + ": " + message);
                continue;
            }
            if (id_dir.filename().string() != package.id || version_dir.filename().string() != package.version) {
                skip_package(rt, manifest, "package directory does not match manifest: " + manifest.string());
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
    fs::create_directories(rt.root / "packages", ec);
    if (ec) {
        set_error(error, "cannot create mods directory: " + ec.message());
        return false;
    }
    const char *bundled = getenv("NESOSTREL_BUNDLED_MODS");
    if (bundled && *bundled) {
        fs::path b = fs::path(bundled) / "packages";
        if (fs::is_directory(b, ec) && !scan_packages(rt, b, true, error)) return false;
    }
    return scan_packages(rt, rt.root / "packages", false, error);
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

const Feature *find_feature(const Package &package, const std::string &feature_id)
{
    for (const Feature &f : package.features)
        if (f.id == feature_id) return &f;
    return nullptr;
}

const Option *find_option(const Package &package, const std::string &feature_id, const std::string &option_id)
{
    for (const Option &o : package.options)
        if (o.feature == feature_id && o.id == option_id) return &o;
    return nullptr;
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

} // namespace NESOstrel
