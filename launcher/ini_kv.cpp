/* ini_kv.cpp - the one-line INI editor: find the section (name compared
 * without regard to case), replace the key's live line, else revive its
 * commented-out assignment, else add the line after the section's last
 * non-blank line; append a missing section. The whole file is rebuilt in
 * memory and replaced through own_write_file; a file that exists but
 * cannot be read whole, or is read-only, is left as it is. */
#include "launcher/ini_kv.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include <string>
#include <vector>

#include "launcher/launcher_types.h"
#include "base/own_write.h"
#include "base/user_file.h"

int launcher_read_file(const char *path, char **data, size_t *size)
{
    if (!data) return 0;
    return user_file_read(path, USER_FILE_SETTINGS, data, size, nullptr, 0);
}

static const char *skip_blank(const char *s)
{
    while (*s == ' ' || *s == '\t') s++;
    return s;
}

static int is_blank(const std::string &line) { return *skip_blank(line.c_str()) == 0; }

static int is_header(const std::string &line) { return *skip_blank(line.c_str()) == '['; }

/* The header's name runs from after '[' to the first ']' (or the end). */
static int header_matches(const std::string &line, const char *section)
{
    const char *name = skip_blank(line.c_str()) + 1;
    const char *close = strchr(name, ']');
    size_t len = close ? (size_t)(close - name) : strlen(name);
    return len == strlen(section) && strncasecmp(name, section, len) == 0;
}

/* "key", any blanks, '=' at s (key compared without regard to case). */
static int assigns_key(const char *s, const char *key)
{
    size_t n = strlen(key);
    if (strncasecmp(s, key, n) != 0) return 0;
    return *skip_blank(s + n) == '=';
}

int launcher_ini_kv_write(const char *path, const char *section, const char *key, const char *value)
{
    if (!path || !path[0] || !section || !key) return 0;
    /* A line end inside a part would write lines (or a section) of its own. */
    if (strpbrk(section, "\r\n]") || strpbrk(key, "\r\n") || (value && strpbrk(value, "\r\n"))) return 0;
    std::vector<std::string> lines;
    char *data = nullptr;
    size_t size = 0;
    char error[1200];
    int bom = 0;
    if (!user_file_read_marked(path, USER_FILE_SETTINGS, &data, &size, &bom, error, sizeof error)) {
        /* Only a missing file starts empty: one that cannot be read whole
         * (unreadable, too large, not a regular file) is never replaced. */
        if (errno != ENOENT) {
            fprintf(stderr, "%s; %s = %s not saved\n", error, key, value ? value : "");
            return 0;
        }
    } else {
        /* A byte-order mark (left out of the data) stays at the front of
         * the file, out of the lines. */
        size_t start = 0;
        for (size_t i = 0; i < size; i++) {
            if (data[i] != '\n') continue;
            size_t end = i;
            if (end > start && data[end - 1] == '\r') end--;
            lines.emplace_back(data + start, end - start);
            start = i + 1;
        }
        if (start < size) lines.emplace_back(data + start, size - start);
        free(data);
    }

    char line[800], header[100];
    snprintf(line, sizeof line, "%.767s", (std::string(key) + " = " + (value ? value : "")).c_str());
    snprintf(header, sizeof header, "[%.95s]", section);

    size_t n = lines.size(), head = n;
    for (size_t i = 0; i < n && head == n; i++)
        if (is_header(lines[i]) && header_matches(lines[i], section)) head = i;
    if (head == n) {
        if (n && !lines[n - 1].empty()) lines.emplace_back();
        lines.emplace_back(header);
        lines.emplace_back(line);
    } else {
        size_t end = head + 1;
        while (end < n && !is_header(lines[end])) end++;
        size_t live = n, commented = n, last = head;
        for (size_t i = head + 1; i < end; i++) {
            const char *s = skip_blank(lines[i].c_str());
            if (*s != '#' && live == n && assigns_key(s, key)) live = i;
            if (*s == '#' && commented == n && assigns_key(skip_blank(s + 1), key)) commented = i;
            if (!is_blank(lines[i])) last = i;
        }
        if (live != n) lines[live] = line;
        else if (commented != n) lines[commented] = line;
        else lines.insert(lines.begin() + (long)last + 1, line);
    }

    std::string out = bom ? "\xEF\xBB\xBF" : "";
    for (const std::string &l : lines) out += l, out += '\n';
    if (own_write_file(path, OWN_WRITE_FILE, out.data(), out.size(), error, sizeof error)) return 1;
    fprintf(stderr, "%s; %s = %s not saved\n", error, key, value ? value : "");
    return 0;
}
