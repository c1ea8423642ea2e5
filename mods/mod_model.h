// The mod runtime's model: the records of installed packages, the player's
// selection, validation results and remembered resource verdicts, the one
// process-wide `Runtime` that holds them, and the helpers that the runtime's
// modules share (catalogue scan, manifest reader, state.toml, validation,
// resources, plugins, commit). Everything outside the mods folder reaches the
// runtime through the plain functions of mods/mod_runtime.h.
#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/text.h"
#include "mods/mod_runtime.h"

namespace NESOstrel {

namespace fs = std::filesystem;

struct Target {
    std::string game_id, rom_crc32;
};

struct PluginRef {
    std::string id, when_option, when_value;
};

struct Feature {
    std::string id, name, description;
    std::string group = "General";
    std::string exclusive_group;
    std::vector<std::string> exclusive_groups;
    bool default_enabled = false, experimental = false, camera_controls = false;
    std::vector<PluginRef> plugins;
};

struct Choice {
    std::string value, label;
};

enum { OPTION_BOOLEAN = 0, OPTION_CHOICE = 1, OPTION_INTEGER = 2 };

struct Option {
    std::string feature, id, label, description, group;
    int32_t type = OPTION_BOOLEAN;
    std::string default_value = "false";
    int64_t min = 0, max = 1, step = 1;
    std::vector<Choice> choices;
};

struct ExternalRom {
    std::string feature, id, label, description, format, identity;
    std::vector<std::string> normalized_sha1;
    int64_t size = 0;
    bool required = true;
};

struct HdPack {
    std::string feature, directory, patch, patched_rom_crc32;
};

// Positions of a package's records, built by index_package once the manifest
// passed its checks, so that every lookup by id is a map search and every
// per-feature list is at hand: a package costs no more than its size.
struct PackageIndex {
    std::map<std::string, size_t> features;                              // id -> first feature of that id
    std::map<std::pair<std::string, std::string>, size_t> options;       // (feature id, option id) -> first option
    std::vector<std::vector<size_t>> options_of, roms_of, hd_packs_of;   // by feature position, in file order
};

struct Package {
    int32_t format_version = 0;
    std::string id, version, name, author, description, license;
    fs::path directory;
    std::vector<Target> targets;
    std::vector<Feature> features;
    std::vector<Option> options;
    std::vector<ExternalRom> external_roms;
    std::vector<HdPack> hd_packs;
    bool read_only = false;
    mutable PackageIndex index;   // built on first use (index_package)
};

struct FeatureSelection {
    bool enabled = false, enabled_set = false;
    std::map<std::string, std::string> values;
};

struct PackageSelection {
    std::string version;
    std::map<std::string, FeatureSelection> features;
    std::map<std::string, std::string> resources;
};

struct Diagnostic {
    std::string package, feature, other_package, other_feature, key, message;
};

struct ResolvedPlugin {
    std::string id, package, feature;
    void (*activate)(void) = nullptr;
};

struct Validation {
    bool ok = true;
    std::vector<Diagnostic> diagnostics;
    std::vector<ResolvedPlugin> plugins;
    // Positions in diagnostics by (package, feature), in order; filled by validate.
    std::map<std::pair<std::string, std::string>, std::vector<size_t>> by_feature;
};

struct ResourceVerdict {
    bool ok = false;
    std::string status;
};

struct ResourceCache {
    std::string path;
    uint64_t size = 0;
    fs::file_time_type modified{};
    ResourceVerdict verdict;
    bool valid = false;
};

// A package version the scan could not take: the manifest's path and why.
struct InvalidPackage {
    std::string path, message;
};

struct Runtime {
    fs::path root;
    std::string game_id;
    std::string target_crc32;
    std::map<std::string, std::map<std::string, Package>> packages;
    std::map<std::string, PackageSelection> selections;
    Validation validation;
    Validation committed_validation;
    std::map<std::string, std::string> committed_rom_paths;
    std::string hd_pack_directory;
    std::vector<uint8_t> hd_pack_image;
    ZazIreHdPackInfo hd_pack_info{};
    std::string hd_pack_key;
    bool hd_pack_locked = false;
    std::set<std::pair<std::string, std::string>> locked_features;
    std::map<std::string, ResourceCache> resource_cache;
    std::string last_error;
    bool initialized = false;
    bool state_foreign = false;   // state.toml is there but is not a mod state file (not text, no line understood)
    bool committed = false;
    std::vector<InvalidPackage> invalid_packages;
};

// The runtime's entry points in the namespace.
bool mod_runtime_initialize(const fs::path &root, const std::string &game_id, const std::string &target_crc32,
                            std::string *error);
bool mod_runtime_commit(const fs::path &rom, std::string *error);
void mod_runtime_activate_plugins();

// Model and catalogue scan.
Runtime &state();
bool valid_id(const std::string &text);
bool valid_crc32(const std::string &text);
bool scan(Runtime &rt, std::string *error);
bool scan_packages(Runtime &rt, const fs::path &directory, bool read_only, std::string *error);
const Package *selected_package(const Runtime &rt, const std::string &id);
void index_package(const Package &package);
const Feature *find_feature(const Package &package, const std::string &feature_id);
const Option *find_option(const Package &package, const std::string &feature_id, const std::string &option_id);
// The positions of a feature's options, external ROMs and HD packs, in file order.
const std::vector<size_t> &feature_options(const Package &package, const Feature &feature);
const std::vector<size_t> &feature_roms(const Package &package, const Feature &feature);
const std::vector<size_t> &feature_hd_packs(const Package &package, const Feature &feature);
PackageSelection &package_selection(Runtime &rt, const Package &package);
FeatureSelection &feature_selection(Runtime &rt, const Package &package, const Feature &feature);
std::string option_value(Runtime &rt, const Package &package, const Feature &feature, const Option &option);
bool validate_option_value(const Option &option, const std::string &value, std::string *error);

// Manifest reader and the value readers shared with state.toml.
bool read_manifest(const fs::path &file, Package &package, std::string *error);
std::string strip_comment(const std::string &line);
bool parse_string(const std::string &text, std::string &out);
bool parse_string_array(const std::string &text, std::vector<std::string> &out);
bool parse_bool(const std::string &text, bool &out);
bool parse_int(const std::string &text, int64_t &out);
bool package_relative_path(const std::string &path);
bool safe_version(const std::string &version);

// state.toml.
std::string quote_toml(const std::string &text);
std::string state_text(const Runtime &rt);
int read_state_text(Runtime &rt, const std::string &text);   // lines understood
bool write_state(Runtime &rt);

// Validation.
Validation validate(Runtime &rt);
void refresh_validation();

// Feature resources and external ROMs.
bool feature_resources_valid(const Package &package, const Feature &feature, bool force,
                             std::vector<Diagnostic> *diagnostics);
bool external_rom_selected(const Package &package, const ExternalRom &rom);
ResourceVerdict verify_external_rom(const Package &package, const ExternalRom &rom, bool force);
bool read_file(const fs::path &file, std::vector<uint8_t> &bytes, std::string *error);
std::string sha1_hex(const std::vector<uint8_t> &bytes);
std::string external_rom_key(const std::string &package_id, const std::string &feature_id, const std::string &rom_id);

// Trusted plugins.
void (*registered_plugin(const std::string &id))(void);

// Commit.
bool crc32_file(const fs::path &file, std::string &out, std::string *error);
bool hd_asset_path(const Package &package, const std::string &relative, fs::path &out, std::string *error);
bool snapshot_hd_pack(Runtime &rt, const Validation &validation, const fs::path &rom, std::string *error);
bool hd_apply_ips(const std::vector<uint8_t> &patch, std::vector<uint8_t> &rom, size_t min_offset, std::string *error);

}   // namespace NESOstrel
