// Validation of the player's mod selection as a whole: for every enabled
// feature of every selected package version, its resources, its target (this
// game and its stock ROM), its exclusive groups and its trusted plugins. Every
// problem becomes a diagnostic; the commit refuses a result that is not ok.
#include "mods/mod_model.h"

namespace NESOstrel {

// Builds a new Validation from every catalogue package that has a selected version; any failing
// enabled feature clears ok, and a feature the player never set has its default written into the
// selection along the way.
Validation validate(Runtime &rt)
{
    Validation result;
    // Maps each exclusive group to the first package and feature that claimed it, so later
    // claimants are reported against that first one.
    std::map<std::string, std::pair<std::string, std::string>> claims;
    std::map<std::string, ResolvedPlugin> resolved;
    // Each conflict is recorded twice, once from each side. For example, A/x and then B/y in group
    // "hd" give {B,y,A,x} and {A,x,B,y}, so by_feature lists it under both features.
    auto conflict = [&result](const std::string &p, const std::string &f, const std::string &q, const std::string &g,
                              const std::string &key, const char *message) {
        result.ok = false;
        result.diagnostics.push_back({p, f, q, g, key, message});
        result.diagnostics.push_back({q, g, p, f, key, message});
    };
    std::vector<std::string> ids;
    for (const auto &entry : rt.packages) ids.push_back(entry.first);
    for (const std::string &id : ids) {
        const Package *package = selected_package(rt, id);
        if (!package) continue;
        const Package &P = *package;
        bool targeted = false;
        // A package counts as targeted only when one target matches both this game id and the
        // stock ROM's CRC.
        for (const Target &t : P.targets) targeted |= t.game_id == rt.game_id && t.rom_crc32 == rt.target_crc32;
        for (const Feature &F : P.features) {
            FeatureSelection &sel = feature_selection(rt, P, F);
            if (!sel.enabled_set) sel.enabled = F.default_enabled;
            if (!sel.enabled) continue;
            // Resource checks push their own diagnostics; a feature that fails them skips the
            // target, group and plugin checks.
            if (!feature_resources_valid(P, F, false, &result.diagnostics)) {
                result.ok = false;
                continue;
            }
            if (!targeted) {
                result.ok = false;
                result.diagnostics.push_back({P.id, F.id, "", "", "target:" + rt.game_id,
                                              "This feature does not support the selected stock ROM."});
                continue;
            }
            // As a set, a group named twice, or in both fields, is claimed once, so a feature
            // never conflicts with itself.
            std::set<std::string> groups(F.exclusive_groups.begin(), F.exclusive_groups.end());
            if (!F.exclusive_group.empty()) groups.insert(F.exclusive_group);
            for (const std::string &g : groups) {
                auto c = claims.find(g);
                if (c == claims.end()) claims[g] = {P.id, F.id};
                else
                    conflict(P.id, F.id, c->second.first, c->second.second, "exclusive-group:" + g,
                             "Only one feature in this exclusive group may be enabled.");
            }
            for (const PluginRef &r : F.plugins) {
                // A conditional plugin applies only when the option's current value (the chosen
                // one, else its default) equals when_value; an option that cannot be found drops
                // the plugin.
                if (!r.when_option.empty()) {
                    const Option *o = find_option(P, F.id, r.when_option);
                    if (!o) continue;
                    auto v = sel.values.find(o->id);
                    const std::string &current = v != sel.values.end() ? v->second : o->default_value;
                    if (current != r.when_value) continue;
                }
                void (*activate)(void) = registered_plugin(r.id);
                if (!activate) {
                    result.ok = false;
                    result.diagnostics.push_back(
                        {P.id, F.id, "", "", "plugin:" + r.id, "The executable does not provide this trusted plugin."});
                    continue;
                }
                auto c = resolved.find(r.id);
                // The first feature to claim a plugin keeps it in resolved; each later claimant is
                // a conflict.
                if (c != resolved.end())
                    conflict(P.id, F.id, c->second.package, c->second.feature, "plugin:" + r.id,
                             "Two enabled features claim the same trusted plugin.");
                else resolved[r.id] = {r.id, P.id, F.id, activate};
            }
        }
    }
    for (auto &entry : resolved) result.plugins.push_back(entry.second);
    // Indexes diagnostics by package and feature, so each feature can find its own entries by
    // position.
    for (size_t i = 0; i < result.diagnostics.size(); i++)
        result.by_feature[{result.diagnostics[i].package, result.diagnostics[i].feature}].push_back(i);
    return result;
}

void refresh_validation()
{
    Runtime &rt = state();
    rt.validation = validate(rt);
}

}   // namespace NESOstrel
