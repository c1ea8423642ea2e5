/* mods_view.cpp - the mods page's logic without drawing: listing filters,
 * search, list order, the provider calls behind the page's controls with
 * their status texts, integer option clamping and the page's links. Every
 * list is read from the provider when needed; nothing here keeps a copy. */
#include "launcher/mods_view.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include <filesystem>
#include <system_error>
#include <vector>

// Fallback status text for provider_error, used when the provider has no error callback or its
// callback returns null or an empty string.
static const char *const kFailed = "The mod operation failed.";

int launcher_mod_has_feature_api(const OstrelLauncherCModProvider *p)
{
    // All five feature callbacks must be present. A provider that lacks any one of them is treated
    // as having no feature API, so a caller that checks this first never calls through a null
    // pointer.
    return p && p->feature_count && p->feature_get && p->feature_option_get && p->feature_enable &&
           p->feature_set_option;
}

int launcher_mod_has_package_api(const OstrelLauncherCModProvider *p)
{
    return p && p->package_count && p->package_get;
}

int launcher_mod_feature_concealed(const OstrelLauncherCModProvider *p, const OstrelLauncherCModFeature *f)
{
    // True only when the feature is marked concealable and the provider currently hides
    // concealable features. A null provider or feature gives 0.
    return p && f && f->concealable && p->hide_concealable;
}

int launcher_mod_feature_listed(const OstrelLauncherCModProvider *p, const OstrelLauncherCModFeature *f)
{
    // The rules apply in order. A null feature is never listed, and a non-concealable feature is
    // always listed. A concealable feature is hidden while the provider hides concealables;
    // otherwise it is listed only while enabled. For example, a concealable, disabled feature with
    // hiding off gives 0.
    if (!f) return 0;
    if (!f->concealable) return 1;
    if (p && p->hide_concealable) return 0;
    return f->enabled ? 1 : 0;
}

int launcher_mod_package_listed(const OstrelLauncherCModProvider *p, const OstrelLauncherCModPackage *pkg)
{
    // A missing provider, callback or package, or hiding switched off, lists the package without
    // looking at its features.
    if (!p || !p->feature_count || !p->feature_get || !pkg || !p->hide_concealable) return 1;
    int n = p->feature_count(p->user), own = 0;
    for (int i = 0; i < n; i++) {
        OstrelLauncherCModFeature f;
        memset(&f, 0, sizeof f);
        // Features the provider fails to return are skipped, as are features of other packages.
        // The package id must match exactly, case included.
        if (!p->feature_get(p->user, i, &f) || strcmp(f.package_id, pkg->id)) continue;
        // A single non-concealable feature of this package is enough to list it.
        if (!f.concealable) return 1;
        own++;
    }
    // Hidden only when the package owns at least one feature and every one of them is concealable.
    // A package with no readable features stays listed: 2 concealable features give 0, while none
    // give 1.
    return own ? 0 : 1;
}

int launcher_mod_listed_feature_count(const OstrelLauncherCModProvider *p)
{
    // Applies the same per-feature rule as launcher_mod_feature_listed to every index the provider
    // reports. The result is 0 when the callbacks are missing or the count is zero or negative.
    if (!p || !p->feature_count || !p->feature_get) return 0;
    int n = p->feature_count(p->user), listed = 0;
    for (int i = 0; i < n; i++) {
        OstrelLauncherCModFeature f;
        // Zeroed first, so any field the provider leaves unset reads as an empty string or 0.
        memset(&f, 0, sizeof f);
        if (p->feature_get(p->user, i, &f) && launcher_mod_feature_listed(p, &f)) listed++;
    }
    return listed;
}

static std::string lower(std::string s)
{
    // Only the ASCII letters A–Z are folded. Other bytes, including multi-byte UTF-8 sequences,
    // are compared unchanged, so the search ignores case for ASCII letters only.
    for (char &c : s)
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    return s;
}

static bool contains(const std::string &haystack, const char *query)
{
    // Both sides are lowered on every call, and the query is found as a plain substring: "dis"
    // matches "Disable".
    return lower(haystack).find(lower(query)) != std::string::npos;
}

bool mod_text_matches(const char *query, const OstrelLauncherCModPackage *pkg)
{
    // An empty or null query matches everything. This is checked before the package, so a null
    // package still matches an empty query.
    if (!query || !query[0]) return true;
    if (!pkg) return false;
    // The fields are joined with single spaces. A query can therefore span two fields: a name
    // "Foo" and an id "bar" give "Foo bar …", which contains "o b".
    std::string hay = std::string(pkg->name) + " " + pkg->id + " " + pkg->author + " " + pkg->description;
    return contains(hay, query);
}

bool launcher_mod_feature_matches(const char *query, const OstrelLauncherCModFeature *f)
{
    if (!query || !query[0]) return true;
    if (!f) return false;
    std::string hay = std::string(f->name) + " " + f->id + " " + f->group + " " + f->author + " " + f->description +
                      " " + f->package_name + " " + f->package_id + " " + f->status;
    // Tags 1 and 2 append a searchable word, so "experimental" finds features with tag 1. Any
    // other tag adds nothing.
    if (f->tag == 1) hay += " EXPERIMENTAL";
    else if (f->tag == 2) hay += " DEVELOPER";
    return contains(hay, query);
}

bool mod_feature_less(const OstrelLauncherCModFeature &a, const OstrelLauncherCModFeature &b)
{
    // Each key is compared with strcmp, in byte order, so upper-case letters sort before
    // lower-case ones. A tie moves on to the next key, ending with the feature id.
    int c = strcmp(a.group, b.group);
    if (!c) c = strcmp(a.name, b.name);
    if (!c) c = strcmp(a.package_id, b.package_id);
    if (!c) c = strcmp(a.id, b.id);
    return c < 0;
}

std::vector<ModAuthorPiece> launcher_mod_author_pieces(const char *author, const OstrelLauncherCModAuthorLink *links,
                                                       int link_count)
{
    std::vector<ModAuthorPiece> out;
    if (!author) return out;
    // Caps the count at eight, so links past the eighth are never searched for.
    if (link_count > 8) link_count = 8;
    const char *rest = author;
    while (*rest) {
        const char *best = nullptr;
        int which = -1;
        for (int i = 0; links && i < link_count; i++) {
            // Links with an empty name or URL are skipped. An empty name would otherwise match at
            // `rest` with zero length and never advance.
            if (!links[i].name[0] || !links[i].url[0]) continue;
            const char *at = strstr(rest, links[i].name);
            // Keeps the earliest match in the remaining text. The comparison is strict, so when
            // two names start at the same place the lower index wins.
            if (at && (!best || at < best)) best = at, which = i;
        }
        // When no link name occurs in the rest of the text, the rest becomes one plain piece and
        // the loop ends.
        if (!best) {
            out.push_back({rest, -1});
            break;
        }
        // The text before the match becomes a plain piece. It is omitted when the name starts
        // exactly at `rest`.
        if (best > rest) out.push_back({std::string(rest, (size_t)(best - rest)), -1});
        out.push_back({links[which].name, which});
        // Continues after the matched name, so a name that appears twice is linked twice. For
        // example, "A and B" with links A and B gives "A"(0), " and "(-1), "B"(1).
        rest = best + strlen(links[which].name);
    }
    return out;
}

static const char *provider_error(const OstrelLauncherCModProvider *p)
{
    // The error callback is optional. A null provider or callback leaves e null, which selects
    // kFailed.
    const char *e = p && p->error ? p->error(p->user) : nullptr;
    return e && e[0] ? e : kFailed;
}

void mod_note_error(LauncherModel *m)
{
    if (!m) return;
    // Uses the "%s" format, so the provider's text is never read as a format string, and an
    // over-long message is cut to mod_status.
    snprintf(m->mod_status, sizeof m->mod_status, "%s", provider_error(m->mod_provider));
}

void launcher_mod_bios_recheck(LauncherModel *m)
{
    // Refreshes the BIOS status only when the BIOS check applies and verification is on; otherwise
    // this does nothing.
    if (m && m->bios_applies && m->bios_verify) launcher_model_refresh_bios_status(m);
}

const char *launcher_mod_package_extension(const OstrelLauncherCModProvider *p)
{
    // An empty extension string counts as unset and falls back to the default.
    return p && p->package_extension && p->package_extension[0] ? p->package_extension : ".dovivi";
}

const char *launcher_mod_package_dialog_label(const OstrelLauncherCModProvider *p)
{
    // An empty label counts as unset and falls back to the built-in label.
    return p && p->package_dialog_label && p->package_dialog_label[0] ? p->package_dialog_label
                                                                      : "PSXOstrel mod package (.dovivi)";
}

int launcher_mod_install_package(LauncherModel *m, const char *path)
{
    if (!m || !path) return 0;
    const OstrelLauncherCModProvider *p = m->mod_provider;
    // Success needs both an install callback and a nonzero result from it. Every other case writes
    // the provider's error into mod_status.
    if (p && p->install && p->install(p->user, path)) {
        copy_str(m->mod_status, sizeof m->mod_status, "Package installed. Changes apply when you press PLAY.");
        return 1;
    }
    mod_note_error(m);
    return 0;
}

int launcher_mod_remove_package(LauncherModel *m, const char *package_id, const char *version)
{
    if (!m) return 0;
    const OstrelLauncherCModProvider *p = m->mod_provider;
    if (p && p->remove && p->remove(p->user, package_id, version)) {
        // After a removal the page's package selection steps back one row, and it stays at 0 when
        // it is already on the first row.
        if (m->mod_package_index >= 1) m->mod_package_index--;
        return 1;
    }
    mod_note_error(m);
    return 0;
}

int launcher_mod_switch_feature(LauncherModel *m, const char *package_id, const char *feature_id, int on)
{
    if (!m) return 0;
    const OstrelLauncherCModProvider *p = m->mod_provider;
    // Any nonzero `on` is passed as 1. A missing callback counts as failure and writes the error
    // text.
    int ok = p && p->feature_enable && p->feature_enable(p->user, package_id, feature_id, on ? 1 : 0);
    if (!ok) mod_note_error(m);
    return ok;
}

int launcher_mod_set_feature_option(LauncherModel *m, const char *package_id, const char *feature_id,
                                    const char *option_id, const char *value)
{
    if (!m) return 0;
    const OstrelLauncherCModProvider *p = m->mod_provider;
    int ok = p && p->feature_set_option && p->feature_set_option(p->user, package_id, feature_id, option_id, value);
    if (!ok) mod_note_error(m);
    // The BIOS re-check runs whatever the result, after any failure text has been written.
    launcher_mod_bios_recheck(m);
    return ok;
}

int launcher_mod_disable_all(LauncherModel *m)
{
    if (!m) return 0;
    const OstrelLauncherCModProvider *p = m->mod_provider;
    // Missing callbacks return 0 without writing mod_status.
    if (!p || !p->feature_count || !p->feature_get || !p->feature_enable) return 0;
    int n = p->feature_count(p->user);
    // Every feature is read before any is changed. The vector is never resized after this, so the
    // pointers kept in `done` stay valid. A count of zero or less gives an empty vector.
    std::vector<OstrelLauncherCModFeature> all(n > 0 ? (size_t)n : 0);
    for (int i = 0; i < n; i++) {
        memset(&all[i], 0, sizeof all[i]);
        // A single failed read aborts before any feature is switched off.
        if (!p->feature_get(p->user, i, &all[i])) {
            mod_note_error(m);
            return 0;
        }
    }
    std::vector<const OstrelLauncherCModFeature *> done;
    for (const OstrelLauncherCModFeature &f : all) {
        // Features that are already off, and features that are concealed, are left as they are, so
        // hidden features keep their state.
        if (!f.enabled || launcher_mod_feature_concealed(p, &f)) continue;
        if (p->feature_enable(p->user, f.package_id, f.id, 0)) {
            done.push_back(&f);
            continue;
        }
        char kept[256] = "";
        // The provider's error text is saved before the rollback, because the rollback makes
        // further provider calls. The status then shows the failure that stopped the loop.
        const char *e = p->error ? p->error(p->user) : nullptr;
        if (e && e[0]) copy_str(kept, sizeof kept, e);
        // Switches the features back on in reverse order. The results of these enable calls are
        // not checked.
        for (size_t k = done.size(); k-- > 0;) p->feature_enable(p->user, done[k]->package_id, done[k]->id, 1);
        if (kept[0]) copy_str(m->mod_status, sizeof m->mod_status, kept);
        else mod_note_error(m);
        return 0;
    }
    // The BIOS re-check and the success text happen only when every feature was switched off.
    launcher_mod_bios_recheck(m);
    copy_str(m->mod_status, sizeof m->mod_status, "All mod features disabled. Changes apply on PLAY.");
    return 1;
}

int launcher_mod_set_resource_path(LauncherModel *m, const char *package_id, const char *feature_id,
                                   const OstrelLauncherCModResource *r, const char *path)
{
    const OstrelLauncherCModProvider *p = m ? m->mod_provider : nullptr;
    // A null model makes p null, so this returns 0 before m is used.
    if (!p || !p->feature_resource_set_path || !r || !path) return 0;
    if (p->feature_resource_set_path(p->user, package_id, feature_id, r->id, path)) {
        snprintf(m->mod_status, sizeof m->mod_status, "%s verified. Changes apply on PLAY.", r->label);
        return 1;
    }
    mod_note_error(m);
    return 0;
}

int launcher_mod_clear_resource(LauncherModel *m, const char *package_id, const char *feature_id,
                                const OstrelLauncherCModResource *r)
{
    const OstrelLauncherCModProvider *p = m ? m->mod_provider : nullptr;
    // A null provider does not return early here: it falls through to mod_note_error, which writes
    // the default failure text.
    if (!m || !r) return 0;
    // Clearing is the same set-path call with an empty path.
    if (p && p->feature_resource_set_path && p->feature_resource_set_path(p->user, package_id, feature_id, r->id, "")) {
        snprintf(m->mod_status, sizeof m->mod_status, "%s selection cleared. Changes apply on PLAY.", r->label);
        return 1;
    }
    mod_note_error(m);
    return 0;
}

static int64_t clamp(const OstrelLauncherCModOption *o, int64_t v)
{
    // The maximum is applied first and the minimum second, so when min > max the result is min.
    if (v > o->max) v = o->max;
    if (v < o->min) v = o->min;
    return v;
}

int64_t launcher_mod_integer_initial(const OstrelLauncherCModOption *o, const char *text)
{
    if (!o) return 0;
    // The value starts at min, which is used when the text is empty or not a valid number.
    int64_t v = o->min;
    if (text && text[0]) {
        char *end = nullptr;
        errno = 0;
        long long parsed = strtoll(text, &end, 10);
        // The whole text must parse, so "12a" keeps min, and out-of-range input (ERANGE) keeps min
        // too. strtoll does accept leading blanks and a sign. With [0, 100], the text "250" clamps
        // to 100.
        if (end && !*end && errno != ERANGE) v = parsed;
    }
    return clamp(o, v);
}

// A step of 0, 1 or a negative value counts as 1, which makes every value in range valid.
int64_t launcher_mod_integer_step(const OstrelLauncherCModOption *o) { return o && o->step >= 2 ? o->step : 1; }

int64_t launcher_mod_integer_commit(const OstrelLauncherCModOption *o, int64_t value)
{
    if (!o) return value;
    // Clamps before snapping, so the offset from min is never negative.
    int64_t v = clamp(o, value), step = launcher_mod_integer_step(o);
    /* Unsigned difference: max - min may not fit a signed value. */
    uint64_t off = (uint64_t)v - (uint64_t)o->min;
    // Moves down to min + k·step. For example, min 0, max 100, step 7 and value 50 give an offset
    // of 50, 50 % 7 = 1, and a result of 49. The result never drops below min.
    return (int64_t)((uint64_t)v - off % (uint64_t)step);
}

std::string launcher_directory_path_url(const std::string &absolute)
{
    // lexically_normal removes "." and ".." parts and repeated separators using the text alone,
    // without touching the disk.
    std::string text = std::filesystem::path(absolute).lexically_normal().string();
    std::string url = text.compare(0, 2, "//") == 0 ? "file:" : text.compare(0, 1, "/") == 0 ? "file://" : "file:///";
    static const char hex[] = "0123456789ABCDEF";
    for (size_t i = 0; i < text.size(); i++) {
        unsigned char c = (unsigned char)text[i];
        bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '.' || c == '_' || c == '~' || c == '/';
        if (i == 1 && c == ':' && i + 1 < text.size() && text[i + 1] == '/') keep = true;
        if (keep) url += (char)c;
        else {
            url += '%';
            // Writes the high and low nibbles as upper-case hex digits, so a space (0x20) becomes
            // "%20".
            url += hex[c >> 4];
            url += hex[c & 15];
        }
    }
    return url;
}

bool launcher_directory_url(const char *path, std::string *url, std::string *error)
{
    if (url) url->clear();
    if (error) error->clear();
    // Writes the message, when the caller asked for one, and returns false, so each check below
    // fails in one line.
    auto fail = [&](const std::string &text) {
        if (error) *error = text;
        return false;
    };
    if (!path || !path[0]) return fail("No folder selected.");
    try {
        std::error_code ec;
        std::filesystem::path abs = std::filesystem::absolute(path, ec);
        if (ec) return fail(ec.message());
        std::filesystem::file_status st = std::filesystem::status(abs, ec);
        // A missing path is not an error at this point. status then reports not_found, and the
        // is_directory check below gives the clearer "does not exist" message.
        if (ec && ec != std::errc::no_such_file_or_directory) return fail(ec.message());
        if (!std::filesystem::is_directory(st)) return fail("The selected folder does not exist.");
        if (url) *url = launcher_directory_path_url(abs.string());
        return true;
    } catch (const std::exception &e) {
        return fail(std::string("Invalid folder path: ") + e.what());
    }
}

int launcher_mod_link_url_safe(const char *url)
{
    if (!url) return 0;
    size_t skip;
    // The scheme is compared without regard to case. `skip` is its length, so the authority starts
    // right after "//".
    if (!strncasecmp(url, "https://", 8)) skip = 8;
    else if (!strncasecmp(url, "http://", 7)) skip = 7;
    else return 0;
    // Scans the whole URL, not only the host. Any byte at or below space (control characters and
    // blanks), DEL, a double quote or a backslash rejects it.
    for (const unsigned char *c = (const unsigned char *)url; *c; c++)
        if (*c <= ' ' || *c == 0x7f || *c == '"' || *c == '\\') return 0;
    /* A host: something before the first '/', '?' or '#' that is not only
     * user information or a port. */
    const char *host = url + skip;
    // The authority runs up to the first '/', '?' or '#', or to the end of the string.
    size_t len = strcspn(host, "/?#");
    // The search for '@' is limited to the authority, so an '@' in the path does not count.
    // Everything up to the first '@' is treated as user information and dropped.
    const char *at = (const char *)memchr(host, '@', len);
    if (at) {
        len -= (size_t)(at + 1 - host);
        host = at + 1;
    }
    return len > 0 && host[0] != ':' ? 1 : 0;
}
