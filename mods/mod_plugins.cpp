// Trusted plugins compiled into the program: the registry of plugin ids and
// their activation callbacks, the reset callbacks run before every
// activation, the activation of the committed plugins, the reasons that keep
// a session local-only, and the locks on the HD pack and on features in use
// that only a restart can change. The registries live outside the runtime
// instance: plugins register during static initialisation and stay
// registered across re-initialisation.
#include "mods/mod_model.h"

namespace NESOstrel {

namespace {

struct Registries {
    std::map<std::string, void (*)(void)> plugins;
    std::vector<void (*)(void)> resets;
    std::set<std::string> local_only;
};

Registries &registries()
{
    static Registries *instance = new Registries();
    return *instance;
}

}   // namespace

void (*registered_plugin(const std::string &id))(void)
{
    auto p = registries().plugins.find(id);
    return p == registries().plugins.end() ? nullptr : p->second;
}

void mod_runtime_activate_plugins()
{
    Runtime &rt = state();
    if (!rt.initialized) return;
    Registries &r = registries();
    r.local_only.clear();
    for (size_t i = 0; i < r.resets.size(); i++)
        if (r.resets[i]) r.resets[i]();
    std::vector<ResolvedPlugin> plugins = rt.committed_validation.plugins;
    for (const ResolvedPlugin &p : plugins)
        if (p.activate) p.activate();
}

}   // namespace NESOstrel

using namespace NESOstrel;

int nes_mod_register_activation_plugin(const char *id, void (*activate)(void))
{
    if (!id || !activate || !valid_id(id)) return 0;
    auto &plugins = registries().plugins;
    auto p = plugins.find(id);
    if (p != plugins.end()) return p->second == activate;
    plugins[id] = activate;
    return 1;
}

int nes_mod_register_reset_callback(void (*fn)(void))
{
    if (!fn) return 0;
    auto &resets = registries().resets;
    for (auto r : resets)
        if (r == fn) return 1;
    resets.push_back(fn);
    return 1;
}

void nes_mod_set_local_only(const char *reason, int on)
{
    if (!reason || !*reason) return;
    if (on) registries().local_only.insert(reason);
    else registries().local_only.erase(reason);
}

const char *nes_mod_local_only_reason(void)
{
    auto &reasons = registries().local_only;
    return reasons.empty() ? nullptr : reasons.begin()->c_str();
}

void nes_mod_runtime_activate_plugins_c(void) { mod_runtime_activate_plugins(); }

void nes_mod_lock_hd_pack(void) { state().hd_pack_locked = true; }

void nes_mod_lock_feature(const char *package, const char *feature)
{
    if (package && feature) state().locked_features.insert({package, feature});
}

static void groups_of(const Feature &f, std::set<std::string> &out)
{
    out.insert(f.exclusive_groups.begin(), f.exclusive_groups.end());
    if (!f.exclusive_group.empty()) out.insert(f.exclusive_group);
}

int nes_mod_feature_requires_restart(const char *package, const char *feature)
{
    if (!package || !feature) return 0;
    Runtime &rt = state();
    if (rt.locked_features.count({package, feature})) return 1;
    if (!rt.hd_pack_locked) return 0;
    const Package *p = selected_package(rt, package);
    const Feature *f = p ? find_feature(*p, feature) : nullptr;
    if (!f) return 0;
    if (!feature_hd_packs(*p, *f).empty()) return 1;
    std::set<std::string> asked;
    groups_of(*f, asked);
    for (const ResolvedPlugin &r : rt.committed_validation.plugins) {
        if (r.id != "nesostrel.hd-pack") continue;
        const Package *q = selected_package(rt, r.package);
        const Feature *g = q ? find_feature(*q, r.feature) : nullptr;
        if (!g) continue;
        std::set<std::string> pack_groups;
        groups_of(*g, pack_groups);
        for (const std::string &name : asked)
            if (pack_groups.count(name)) return 1;
    }
    return 0;
}
