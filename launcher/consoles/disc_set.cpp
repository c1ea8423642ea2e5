/* disc_set.cpp - the disc set of disc-based consoles: the descriptor's
 * discs with the paths the player chose, the selected disc, SBI files
 * taken through the descriptor's selector, sibling discs found by their
 * numbers, and the chosen disc's identity. Choosing a disc chooses it as
 * the game file (rom_select.cpp). */
#include "launcher/consoles/disc_set.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include <string>

/* Ends in ".sbi" (letters in any case) and is longer than that. */
static int is_sbi(const char *path)
{
    size_t n = path ? strlen(path) : 0;
    return n > 3 && n >= 4 && path[n - 4] == '.' && lps_streq_ci(path + n - 3, "sbi");
}

static int disc_number_at(const LauncherModel *m, int n)
{
    int number = m->discs[n].number;
    return number <= 0 ? n + 1 : number;
}

/* The file name up to its last dot, ASCII lower case, at most 127 characters. */
static void file_stem(const char *path, char out[128])
{
    copy_str(out, 128, lm_file_part(path));
    char *dot = strrchr(out, '.');
    if (dot && dot != out) *dot = 0;
    for (char *p = out; *p; p++) *p = (char)tolower((unsigned char)*p);
}

/* A chosen SBI file goes with the chosen disc through the descriptor's
 * selector, which answers the file to take instead. 1 when path was an SBI
 * file (taken or refused), 0 for any other file. */
int lm_disc_take_sbi(LauncherModel *m, const char *path)
{
    if (!is_sbi(path)) return 0;
    char chosen[512] = {0};
    if (m->has_rom && m->sbi_select) {
        if (m->sbi_select(m->rom_path, path, chosen, sizeof chosen, m->setup_error_text, sizeof m->setup_error_text) &&
            !is_sbi(chosen))
            launcher_model_set_rom(m, chosen);
    } else {
        copy_str(m->setup_error_text, sizeof m->setup_error_text,
                 "Select a supported disc first, then select its matching SBI file.");
    }
    return 1;
}

/* The disc set follows the chosen file: the disc with its path or file
 * stem is selected, else the selected disc takes the file. */
void lm_disc_set_follow_rom(LauncherModel *m)
{
    if (m->disc_count < 1) {
        m->disc_selected = -1;
    } else {
        if (m->disc_selected < 0 || m->disc_selected >= m->disc_count) m->disc_selected = 0;
        if (m->has_rom) {
            char stem[128], other[128];
            file_stem(m->rom_path, stem);
            int match = -1;
            for (int i = 0; i < m->disc_count && match < 0; i++) {
                const char *p = launcher_model_disc_path(m, i);
                if (strcmp(p, m->rom_path) == 0) match = i;
                file_stem(p, other);
                if (match < 0 && stem[0] && strcmp(stem, other) == 0) match = i;
            }
            if (match >= 0) m->disc_selected = match;
            else copy_str(m->disc_paths[m->disc_selected], sizeof m->disc_paths[0], m->rom_path);
        }
        m->settings.DiscNumber = disc_number_at(m, m->disc_selected);
    }
}

/* The chosen disc's identity: from the descriptor's inspector, else the
 * profile's, else a placeholder accepted disc of the game's region. */
void lm_identify_disc(LauncherModel *m)
{
    memset(&m->disc_identity, 0, sizeof m->disc_identity);
    LauncherDiscIdentity id;
    memset(&id, 0, sizeof id);
    if (m->has_rom && m->disc_inspect) {
        m->disc_inspect(m->rom_path, &id);
        copy_str(m->disc_identity.serial, sizeof m->disc_identity.serial, id.serial);
        copy_str(m->disc_identity.region, sizeof m->disc_identity.region, id.region);
        m->disc_identity.accepted = id.accepted;
        m->disc_identity.state = id.state;
        m->disc_identity.flags = id.flags;
        m->disc_identity.extra = id.extra;
        m->disc_identity.disc_id = id.disc_id;
        copy_str(m->disc_identity.title, sizeof m->disc_identity.title, id.title);
        copy_str(m->disc_identity.note, sizeof m->disc_identity.note, id.note);
    } else if (m->has_rom) {
        if (m->profile->identify_disc && m->profile->identify_disc(m, m->rom_path, &id)) {
            m->disc_identity = id;
        } else {
            copy_str(m->disc_identity.serial, sizeof m->disc_identity.serial, "SLUS-00000");
            copy_str(m->disc_identity.region, sizeof m->disc_identity.region,
                     m->region && m->region[0] ? m->region : "NTSC-U");
            m->disc_identity.accepted = 1;
            m->disc_identity.state = 1;
        }
    }
}

int launcher_model_disc_count(const LauncherModel *m) { return m ? m->disc_count : 0; }

int launcher_model_disc_selected(const LauncherModel *m)
{
    if (!m || m->disc_count < 1) return -1;
    return m->disc_selected < 0 ? 0 : m->disc_selected >= m->disc_count ? m->disc_count - 1 : m->disc_selected;
}

int launcher_model_disc_number(const LauncherModel *m, int n)
{
    return m && n >= 0 && n < m->disc_count ? disc_number_at(m, n) : 0;
}

const char *launcher_model_disc_label(LauncherModel *m, int n)
{
    if (!m || n < 0 || n >= m->disc_count) return "";
    const char *label = m->discs[n].label;
    if (label && label[0]) return label;
    snprintf(m->disc_labels[n], sizeof m->disc_labels[n], "Disc %d", disc_number_at(m, n));
    return m->disc_labels[n];
}

const char *launcher_model_disc_path(const LauncherModel *m, int n)
{
    if (!m || n < 0 || n >= m->disc_count) return "";
    if (m->disc_paths[n][0]) return m->disc_paths[n];
    return m->discs[n].path ? m->discs[n].path : "";
}

const char *launcher_model_disc_suggested_name(const LauncherModel *m, int n)
{
    if (!m || n < 0 || n >= m->disc_count || !m->discs[n].path) return "";
    return lm_file_part(m->discs[n].path);
}

int launcher_model_disc_ready(const LauncherModel *m, int n) { return lm_readable(launcher_model_disc_path(m, n)); }

int launcher_model_discs_ready_count(const LauncherModel *m)
{
    int ready = 0;
    for (int i = 0; m && i < m->disc_count; i++) ready += launcher_model_disc_ready(m, i);
    return ready;
}

void launcher_model_select_disc(LauncherModel *m, int n)
{
    if (!m || n < 0 || n >= m->disc_count || n == m->disc_selected) return;
    m->disc_selected = n;
    char path[512];
    copy_str(path, sizeof path, launcher_model_disc_path(m, n));
    launcher_model_set_rom(m, path);
}

void launcher_model_set_disc_path(LauncherModel *m, int n, const char *path)
{
    if (!m || n < 0 || n >= m->disc_count) return;
    char chosen[512];
    if (is_sbi(path)) {
        const char *disc = launcher_model_disc_path(m, n);
        if (!disc[0] || !m->sbi_select) {
            copy_str(m->setup_error_text, sizeof m->setup_error_text,
                     "Select a supported disc first, then select its matching SBI file.");
            return;
        }
        chosen[0] = 0;
        if (!m->sbi_select(disc, path, chosen, sizeof chosen, m->setup_error_text, sizeof m->setup_error_text)) return;
    } else {
        copy_str(chosen, sizeof chosen, path);
    }
    copy_str(m->disc_paths[n], sizeof m->disc_paths[n], chosen);
    if (n == m->disc_selected) {
        char effective[512];
        copy_str(effective, sizeof effective, launcher_model_disc_path(m, n));
        launcher_model_set_rom(m, effective);
    }
}

/* Replaces every "<word><sep><from>" not followed by a digit with the same
 * word and separator and <to>; 0 when none was found or it would not fit. */
static int replace_disc_number(const char *path, const char *word, const char *sep, int from, int to, char out[512])
{
    char number[16];
    snprintf(number, sizeof number, "%d", from);
    size_t wl = strlen(word), sl = strlen(sep), nl = strlen(number);
    std::string result;
    int found = 0;
    for (size_t i = 0; path[i];) {
        if (strncasecmp(path + i, word, wl) == 0 && strncmp(path + i + wl, sep, sl) == 0 &&
            strncmp(path + i + wl + sl, number, nl) == 0 && !isdigit((unsigned char)path[i + wl + sl + nl])) {
            result.append(path + i, wl + sl);
            result += std::to_string(to);
            i += wl + sl + nl;
            found = 1;
        } else {
            result += path[i++];
        }
    }
    if (!found || result.size() > 511) return 0;
    copy_str(out, 512, result.c_str());
    return 1;
}

int launcher_model_autofill_sibling_discs(LauncherModel *m)
{
    if (!m || m->disc_count < 2) return 0;
    int t = -1;
    for (int i = 0; i < m->disc_count && t < 0; i++)
        if (launcher_model_disc_ready(m, i)) t = i;
    if (t < 0) return 0;
    char templ[512];
    copy_str(templ, sizeof templ, launcher_model_disc_path(m, t));
    int from = disc_number_at(m, t), filled = 0;
    static const char *const kWords[] = {"disc", "cd"};
    for (int i = 0; i < m->disc_count; i++) {
        int to = disc_number_at(m, i);
        if (i == t || to == from || launcher_model_disc_ready(m, i)) continue;
        int done = 0;
        for (const char *word : kWords) {
            for (const char *sep : {" ", ""}) {
                char candidate[512];
                if (!done && replace_disc_number(templ, word, sep, from, to, candidate) && lm_readable(candidate)) {
                    launcher_model_set_disc_path(m, i, candidate);
                    done = 1;
                }
            }
        }
        filled += done;
    }
    return filled;
}

int lm_disc_netplay_ready(const LauncherModel *m)
{
    return m->disc_identity.state == 1 && m->disc_identity.disc_id && m->disc_identity.title[0];
}
