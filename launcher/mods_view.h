/* mods_view.h - the mods page's logic without drawing: the listing filters
 * shared with the lobby, package and feature search, the features' list
 * order, the provider calls behind the page's buttons with their status
 * texts ("Disable all" with its rollback), integer option clamping, and the
 * folder and web links the page opens. launcher_ui/mods_page.cpp and
 * launcher_ui/mods_features.cpp draw with these. */
#pragma once

#include <cstddef>
#include <cstdint>

#include <string>
#include <vector>

#include "launcher/launcher_types.h"
#include "mods/mod_provider.h"

/* Listing filters. */
int launcher_mod_feature_concealed(const OstrelLauncherCModProvider *provider,
                                   const OstrelLauncherCModFeature *feature);
int launcher_mod_feature_listed(const OstrelLauncherCModProvider *provider, const OstrelLauncherCModFeature *feature);
int launcher_mod_package_listed(const OstrelLauncherCModProvider *provider, const OstrelLauncherCModPackage *package);
int launcher_mod_listed_feature_count(const OstrelLauncherCModProvider *provider);

/* 1 when the provider offers the feature API (count, get, option get,
 * enable and set option) or the package API (count and get). */
int launcher_mod_has_feature_api(const OstrelLauncherCModProvider *provider);
int launcher_mod_has_package_api(const OstrelLauncherCModProvider *provider);

/* Search: an empty query matches; otherwise the query, lower-cased, must
 * stand whole in the lower-cased haystack. */
bool mod_text_matches(const char *query, const OstrelLauncherCModPackage *package);
bool launcher_mod_feature_matches(const char *query, const OstrelLauncherCModFeature *feature);
/* List order of the Features tab: group, name, package id, feature id. */
bool mod_feature_less(const OstrelLauncherCModFeature &a, const OstrelLauncherCModFeature &b);

/* The author text cut into pieces for drawing: plain text (link -1) and
 * the names of links (link = its index), each link taken where its name
 * first occurs in the rest of the text, the earliest name first (on a tie
 * the earlier link); links without a name or URL and those past the
 * eighth are ignored. */
struct ModAuthorPiece {
    std::string text;
    int link;
};
std::vector<ModAuthorPiece> launcher_mod_author_pieces(const char *author, const OstrelLauncherCModAuthorLink *links,
                                                       int link_count);

/* The provider's last error into mod_status, or "The mod operation failed.". */
void mod_note_error(LauncherModel *model);
/* The BIOS check again after a mod change, when it applies. */
void launcher_mod_bios_recheck(LauncherModel *model);

/* The package extension (".dovivi" by default) and the picker's label. */
const char *launcher_mod_package_extension(const OstrelLauncherCModProvider *provider);
const char *launcher_mod_package_dialog_label(const OstrelLauncherCModProvider *provider);

/* Provider calls behind the page's controls; each writes mod_status and
 * returns 1 on success, 0 on failure. */
int launcher_mod_install_package(LauncherModel *model, const char *path);
int launcher_mod_remove_package(LauncherModel *model, const char *package_id, const char *version);
int launcher_mod_switch_feature(LauncherModel *model, const char *package_id, const char *feature_id, int on);
int launcher_mod_set_feature_option(LauncherModel *model, const char *package_id, const char *feature_id,
                                    const char *option_id, const char *value);
/* Switches off every enabled feature that is not concealed; when one call
 * fails, the features switched off so far are switched on again in reverse
 * order and the failure's text stays on the status line. */
int launcher_mod_disable_all(LauncherModel *model);
/* Stores a resource's path; "%s verified. ..." or the provider's error. */
int launcher_mod_set_resource_path(LauncherModel *model, const char *package_id, const char *feature_id,
                                   const OstrelLauncherCModResource *resource, const char *path);
int launcher_mod_clear_resource(LauncherModel *model, const char *package_id, const char *feature_id,
                                const OstrelLauncherCModResource *resource);

/* Integer options: the option text parsed (the minimum when it is not a
 * whole base-10 number), clamped to [min, max]; and the value stored on a
 * commit, clamped and moved down onto the step grid from min. */
int64_t launcher_mod_integer_initial(const OstrelLauncherCModOption *option, const char *text);
int64_t launcher_mod_integer_commit(const OstrelLauncherCModOption *option, int64_t value);
int64_t launcher_mod_integer_step(const OstrelLauncherCModOption *option);

/* Folder links: "file:" URLs with every byte outside [A-Za-z0-9-._~/]
 * percent-encoded. launcher_directory_url checks that the folder exists. */
std::string launcher_directory_path_url(const std::string &absolute_path);
bool launcher_directory_url(const char *path, std::string *url, std::string *error);

/* 1 when a link from a manifest may be opened: an http or https URL with a
 * host and no control characters or blanks. */
int launcher_mod_link_url_safe(const char *url);
