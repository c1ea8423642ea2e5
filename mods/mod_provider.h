// The launcher's mod provider: the table of callbacks and texts through
// which the launcher and the in-game menu list, install, remove, enable,
// configure and commit mods, and the fixed-layout records they exchange.
// The layout is the contract with the launcher (shared with sibling ports):
// int is 32 bits, int64 64 bits, pointers 64 bits, char[n] a NUL-terminated
// text cut at n - 1 bytes. Record-filling callbacks zero the whole record
// first. The mod runtime fills one constant table (mod_provider.cpp).
#pragma once
#include <cstddef>
#include <cstdint>

// One named link. Its 64 + 256 text bytes give the 320-byte size asserted below, and packages and
// features each embed eight of these.
struct OstrelLauncherCModAuthorLink {
    char name[64];
    char url[256];
};

// One package as the launcher lists it. Every text is a fixed array, so the record crosses the
// boundary as plain bytes in a caller-owned buffer that the filling callback zeroes first.
struct OstrelLauncherCModPackage {
    char id[96];
    char version[32];
    char name[128];
    char author[96];
    OstrelLauncherCModAuthorLink links[8];
    // Follows the eight links, at offset 352 + 8 × 320 = 2912.
    int32_t link_count;
    char description[512];
    char license[64];
    char source_label[128];
    char source_url[256];
    char status[256];
    // The four trailing int32 fields sit at 4132, 4136, 4140 and 4144. That gives the asserted
    // size of 4148 with no padding, since every member is char or int32.
    int32_t enabled;
    int32_t option_count;
    int32_t installed;
    int32_t needs_attention;
};

// 32 text bytes plus two int32 fields make the 40 bytes asserted below.
struct OstrelLauncherCModVersion {
    char version[32];
    int32_t selected;
    int32_t removable;
};

// A feature inside a package, which the callbacks address by package id and feature id together.
// Its six leading texts (96 + 96 + 32 + 128 + 128 + 96) place links at 576.
struct OstrelLauncherCModFeature {
    char id[96];
    char package_id[96];
    char version[32];
    char package_name[128];
    char name[128];
    char author[96];
    OstrelLauncherCModAuthorLink links[8];
    int32_t link_count;
    char description[512];
    char source_label[128];
    char source_url[256];
    char group[96];
    char status[256];
    int32_t enabled;
    int32_t option_count;
    int32_t needs_attention;
    int32_t camera_controls;
    int32_t concealable;
    int32_t tag;   // 0 none, 1 experimental, 2 developer
};

// An option of a package or of a feature; option_get and feature_option_get fill the same record.
struct OstrelLauncherCModOption {
    char id[96];
    char label[128];
    char description[512];
    char group[96];
    char value[128];
    char default_value[128];
    int32_t type;   // 0 boolean, 1 choice, 2 integer, 3 text
    // The six texts end at 1088 and type takes four bytes. Four padding bytes then bring this
    // int64 to its 8-byte alignment at 1096, and min, max and step run to 1120.
    int64_t min;
    int64_t max;
    int64_t step;
    int32_t choice_count;
    int32_t read_only;
};

// One value of a choice option with its display label, 256 bytes in all.
struct OstrelLauncherCModChoice {
    char value[128];
    char label[128];
};

// Filled by both diagnostic_get and invalid_package_get. The leading int32 puts resource at 4,
// then 192 + 512 bytes put other_package at 708 and other_feature at 804.
struct OstrelLauncherCModDiagnostic {
    int32_t severity;   // 2 error
    char resource[192];
    char message[512];
    char other_package[96];
    char other_feature[96];
};

// A resource a feature needs. The 1024-byte path is its widest text and starts at 736, after the
// three leading texts.
struct OstrelLauncherCModResource {
    char id[96];
    char label[128];
    char description[512];
    char path[1024];
    char status[256];
    char patterns[128];
    char filter_label[128];
    // status, patterns and filter_label (256 + 128 + 128) follow path from 1760, so required lands
    // at 2272, ok at 2276 and kind at 2280.
    int32_t required;
    int32_t ok;
    char kind[64];
};

// Every callback receives user back as its first argument. Each slot is an 8-byte pointer or a
// fixed-size field, so field order alone fixes every offset checked below; inserting or reordering
// a field breaks the launcher contract.
struct OstrelLauncherCModProvider {
    void *user;
    int (*package_count)(void *user);
    int (*package_get)(void *user, int index, OstrelLauncherCModPackage *out);
    int (*option_get)(void *user, const char *package_id, int index, OstrelLauncherCModOption *out);
    int (*choice_get)(void *user, const char *package_id, const char *option_id, int index,
                      OstrelLauncherCModChoice *out);
    int (*version_count)(void *user, const char *package_id);
    int (*version_get)(void *user, const char *package_id, int index, OstrelLauncherCModVersion *out);
    int (*install)(void *user, const char *archive_path);
    int (*remove)(void *user, const char *package_id, const char *version);
    int (*enable)(void *user, const char *package_id, int enabled);
    int (*select)(void *user, const char *package_id, const char *version);
    int (*set_option)(void *user, const char *package_id, const char *option_id, const char *value);
    int (*commit)(void *user, const char *rom_path);
    const char *(*error)(void *user);
    int (*feature_count)(void *user);
    int (*feature_get)(void *user, int index, OstrelLauncherCModFeature *out);
    int (*feature_option_get)(void *user, const char *package_id, const char *feature_id, int index,
                              OstrelLauncherCModOption *out);
    int (*feature_choice_get)(void *user, const char *package_id, const char *feature_id, const char *option_id,
                              int index, OstrelLauncherCModChoice *out);
    int (*feature_enable)(void *user, const char *package_id, const char *feature_id, int enabled);
    int (*feature_set_option)(void *user, const char *package_id, const char *feature_id, const char *option_id,
                              const char *value);
    int (*diagnostic_count)(void *user, const char *package_id, const char *feature_id);
    int (*diagnostic_get)(void *user, const char *package_id, const char *feature_id, int index,
                          OstrelLauncherCModDiagnostic *out);
    // Two text pointers sit between the callbacks, at 176 and 184, which moves commit_netplay to
    // 192.
    const char *package_extension;
    const char *package_dialog_label;
    int (*commit_netplay)(void *user, const char *rom_path);
    int (*feature_resource_count)(void *user, const char *package_id, const char *feature_id);
    int (*feature_resource_get)(void *user, const char *package_id, const char *feature_id, int index,
                                OstrelLauncherCModResource *out);
    int (*feature_resource_set_path)(void *user, const char *package_id, const char *feature_id,
                                     const char *resource_id, const char *path);
    int (*invalid_package_count)(void *user);
    int (*invalid_package_get)(void *user, int index, OstrelLauncherCModDiagnostic *out);
    // Two int32 fields share one 8-byte slot at 240 and 244, keeping prepare aligned at 248.
    int hide_concealable;
    int async_prepare;
    int (*prepare)(void *user, const char *rom_path);
    void *(*prepare_token)(void *user);
};

// The provider table: from the runtime at any time, or (the session layer's
// form) only once the runtime is initialised.
const OstrelLauncherCModProvider *nes_mod_runtime_launcher_provider_c(void);
namespace NESOstrel {
const OstrelLauncherCModProvider *mod_runtime_launcher_provider();
}

// The layout the launcher was built against.
static_assert(sizeof(OstrelLauncherCModAuthorLink) == 320);
// Package offsets follow from adding array sizes. Links start at 96 + 32 + 128 + 96 = 352, and
// status starts at 2912 + 4 + 512 + 64 + 128 + 256 = 3876.
static_assert(offsetof(OstrelLauncherCModPackage, links) == 352 &&
              offsetof(OstrelLauncherCModPackage, link_count) == 2912 &&
              offsetof(OstrelLauncherCModPackage, status) == 3876 &&
              offsetof(OstrelLauncherCModPackage, needs_attention) == 4144 &&
              sizeof(OstrelLauncherCModPackage) == 4148);
static_assert(sizeof(OstrelLauncherCModVersion) == 40);
// For a feature, link_count at 576 + 2560 = 3136 puts description at 3140, and 3140 + 512 + 128 +
// 256 = 4036 gives group.
static_assert(offsetof(OstrelLauncherCModFeature, links) == 576 &&
              offsetof(OstrelLauncherCModFeature, description) == 3140 &&
              offsetof(OstrelLauncherCModFeature, group) == 4036 &&
              offsetof(OstrelLauncherCModFeature, enabled) == 4388 &&
              offsetof(OstrelLauncherCModFeature, tag) == 4408 && sizeof(OstrelLauncherCModFeature) == 4412);
// The option record ends at 1128, a multiple of eight, so an array of options keeps every min
// aligned.
static_assert(offsetof(OstrelLauncherCModOption, type) == 1088 && offsetof(OstrelLauncherCModOption, min) == 1096 &&
              offsetof(OstrelLauncherCModOption, choice_count) == 1120 &&
              offsetof(OstrelLauncherCModOption, read_only) == 1124 && sizeof(OstrelLauncherCModOption) == 1128);
static_assert(sizeof(OstrelLauncherCModChoice) == 256);
static_assert(offsetof(OstrelLauncherCModDiagnostic, resource) == 4 &&
              offsetof(OstrelLauncherCModDiagnostic, message) == 196 &&
              offsetof(OstrelLauncherCModDiagnostic, other_feature) == 804 &&
              sizeof(OstrelLauncherCModDiagnostic) == 900);
static_assert(offsetof(OstrelLauncherCModResource, path) == 736 &&
              offsetof(OstrelLauncherCModResource, required) == 2272 &&
              offsetof(OstrelLauncherCModResource, kind) == 2280 && sizeof(OstrelLauncherCModResource) == 2344);
// user plus twenty-one callbacks at 8 bytes each put package_extension at 22 × 8 = 176, and the
// table ends after prepare_token at 256 + 8 = 264.
static_assert(offsetof(OstrelLauncherCModProvider, package_extension) == 176 &&
              offsetof(OstrelLauncherCModProvider, commit_netplay) == 192 &&
              offsetof(OstrelLauncherCModProvider, invalid_package_count) == 224 &&
              offsetof(OstrelLauncherCModProvider, hide_concealable) == 240 &&
              offsetof(OstrelLauncherCModProvider, prepare) == 248 && sizeof(OstrelLauncherCModProvider) == 264);
