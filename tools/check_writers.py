#!/usr/bin/env python3
"""Names the only code that writes files.

A file a user names (on the command line, in an environment variable, a
setting or a control-server command) is written through the output rule's
door (host/output_rule.h: host_output_open, host_output_finish,
host_output_whole), which asks where the file lands before it replaces
anything; the program's own files in the layers beneath the host go
through base/own_write.h, which asks the rule the host installs. Every
other call that creates, replaces, renames, removes or truncates a file
is listed in WRITERS below, once, with why it may: the
program's own files, the writers beneath the door, and what a layer below
the rule keeps. The check fails, naming file and line, on such a call that
is not listed there, and on a row of WRITERS that no longer matches its
calls, so that a new writer going around the door stops the build's tests.

It reads every C++ source of the tree (every extension C++ goes by,
SOURCES) as tokens, the tests' and the build trees' left out: a build
tree (a folder holding CMakeCache.txt; a build.ninja alone makes none),
and a folder git ignores with nothing in it tracked (build output, with
the third-party sources fetched into it), are no part of the sources;
every other folder is read, one whose name begins with "build" too. The
checks that read the sources (tools/check_waits.py,
check_std_streams.py, check_layers.py, check_format.sh) take them from
sources() here, the one home of that rule; "check_writers.py --sources
DIR" prints them, the tests' included. Comments and string literals
never match, a call may span lines, a call after a keyword (return
::unlink(p), else, case, throw, co_return...) is a call, and a
declaration (a prototype, a definition) is none. A call of fopen,
freopen, fdopen or SDL_RWFromFile with a literal read-only mode ("r",
"rb") and an open or openat whose flags are read-only constants read a
file; any other mode or flags, or ones held in a variable, write. A
program run (popen, system, posix_spawn, the exec family) writes where
it likes, and so may wordexp, which runs a command for "$(...)" unless
its literal flags hold WRDE_NOCMD.

A name of std::filesystem's writers called plain (neither qualified nor
a member's) is taken for std::filesystem's, which argument-dependent
lookup finds for a path argument, whatever the file includes: copy(a, b)
included, as a program's own function of such a name is called
qualified (Table::copy) or as a member. Of the names the C library
shares, remove with three arguments or more is std::remove of a range
(std::filesystem's takes one or two) and passes; remove with two and
rename with three are std::filesystem's (the error_code forms); remove
with one and rename with two are the C library's or std::filesystem's,
and write either way.

Before the tree it checks itself against SELF_TEST_CATCH, forms it must
catch, SELF_TEST_PASS, harmless forms it must pass, and SELF_TEST_TREES,
small trees against rows of WRITERS.

Usage: check_writers.py --root DIR | --self-test | --sources DIR
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile

# The calls that write a file, by the name a call uses, with what they do
# (said in messages). PROJECT: the program's writers beneath the doors.
# LIBC: names of the C library, POSIX, SDL and stb, called plain, as
# ::name or std::name; a call qualified otherwise, or a member call, is
# another function. FILESYSTEM: std::filesystem's, called qualified by it
# (or an alias), or plain, where argument-dependent lookup finds them.
PROJECT = {
    "save_atomic_checked": "replaces a file",
    "save_atomic_begin": "replaces a file",
    "user_file_open_special": "writes a FIFO or device",
}
LIBC = {
    "fopen": "opens a file for writing",
    "fopen64": "opens a file for writing",
    "freopen": "opens a file for writing",
    "freopen64": "opens a file for writing",
    "fdopen": "opens a stream for writing",
    "SDL_RWFromFile": "opens a file for writing",
    "open": "opens a file for writing",
    "open64": "opens a file for writing",
    "openat": "opens a file for writing",
    "openat64": "opens a file for writing",
    "creat": "creates a file",
    "creat64": "creates a file",
    "tmpfile": "creates a file",
    "mkstemp": "creates a file",
    "mkstemps": "creates a file",
    "mkostemp": "creates a file",
    "mkostemps": "creates a file",
    "mkdtemp": "creates a folder",
    "mkdir": "creates a folder",
    "mkdirat": "creates a folder",
    "mkfifo": "creates a FIFO",
    "mkfifoat": "creates a FIFO",
    "mknod": "creates a file",
    "mknodat": "creates a file",
    "link": "creates a name",
    "linkat": "creates a name",
    "symlink": "creates a link",
    "symlinkat": "creates a link",
    "rename": "renames a file",
    "renameat": "renames a file",
    "renameat2": "renames a file",
    "remove": "removes a file",
    "unlink": "removes a file",
    "unlinkat": "removes a file",
    "rmdir": "removes a folder",
    "truncate": "truncates a file",
    "truncate64": "truncates a file",
    "ftruncate": "truncates a file",
    "ftruncate64": "truncates a file",
    "popen": "runs a command, which writes where it likes",
    "system": "runs a command, which writes where it likes",
    "posix_spawn": "runs a program, which writes where it likes",
    "posix_spawnp": "runs a program, which writes where it likes",
    "execl": "runs a program in place of this one, which writes where it likes",
    "execlp": "runs a program in place of this one, which writes where it likes",
    "execle": "runs a program in place of this one, which writes where it likes",
    "execv": "runs a program in place of this one, which writes where it likes",
    "execvp": "runs a program in place of this one, which writes where it likes",
    "execvpe": "runs a program in place of this one, which writes where it likes",
    "execve": "runs a program in place of this one, which writes where it likes",
    "execveat": "runs a program in place of this one, which writes where it likes",
    "fexecve": "runs a program in place of this one, which writes where it likes",
    "wordexp": "runs a command for \"$(...)\", which writes where it likes",
    "SDL_SaveBMP": "replaces a file",
    "SDL_SaveBMP_RW": "replaces a file",
    "stbi_write_png": "replaces a file",
    "stbi_write_bmp": "replaces a file",
    "stbi_write_tga": "replaces a file",
    "stbi_write_jpg": "replaces a file",
    "stbi_write_hdr": "replaces a file",
}
FILESYSTEM = {
    "remove": "removes a file",
    "remove_all": "removes a folder and all it holds",
    "rename": "renames a file",
    "copy": "copies over a file",
    "copy_file": "copies over a file",
    "copy_symlink": "creates a link",
    "create_directory": "creates a folder",
    "create_directories": "creates folders",
    "create_directory_symlink": "creates a link",
    "create_hard_link": "creates a name",
    "create_symlink": "creates a link",
    "resize_file": "truncates a file",
}
# The stream types that open a file for writing: any use of one writes.
STREAMS = {"ofstream", "fstream", "wofstream", "wfstream", "basic_ofstream", "basic_fstream", "filebuf", "wfilebuf",
           "basic_filebuf"}
# The calls whose mode argument (at that index) says whether they write.
MODE_ARG = {"fopen": 1, "fopen64": 1, "freopen": 1, "freopen64": 1, "fdopen": 1, "SDL_RWFromFile": 1}
# The calls whose flags argument (at that index) says whether they write,
# and the flags that leave a file as it is.
FLAGS_ARG = {"open": 1, "open64": 1, "openat": 2, "openat64": 2}
# wordexp's flags argument, and the flag that keeps it from running a
# command (it fails on "$(...)" instead).
WORDEXP_FLAGS_ARG, WORDEXP_NO_COMMAND = 2, "WRDE_NOCMD"
READ_FLAGS = {"O_RDONLY", "O_CLOEXEC", "O_NOFOLLOW", "O_NONBLOCK", "O_NDELAY", "O_DIRECTORY", "O_NOCTTY", "O_PATH",
              "O_NOATIME", "O_LARGEFILE", "O_SYNC", "O_DSYNC", "O_RSYNC", "O_ASYNC", "O_DIRECT"}
# The words of C++ itself: none of them names a namespace or a class, so
# "::" after one (return ::unlink(p)) starts a global name.
KEYWORDS = {"alignas", "alignof", "and", "and_eq", "asm", "auto", "bitand", "bitor", "bool", "break", "case", "catch",
            "char", "char8_t", "char16_t", "char32_t", "class", "co_await", "co_return", "co_yield", "compl", "concept",
            "const", "const_cast", "consteval", "constexpr", "constinit", "continue", "decltype", "default", "delete",
            "do", "double", "dynamic_cast", "else", "enum", "explicit", "export", "extern", "false", "float", "for",
            "friend", "goto", "if", "inline", "int", "long", "mutable", "namespace", "new", "noexcept", "not", "not_eq",
            "nullptr", "operator", "or", "or_eq", "private", "protected", "public", "register", "reinterpret_cast",
            "requires", "return", "short", "signed", "sizeof", "static", "static_assert", "static_cast", "struct",
            "switch", "template", "this", "thread_local", "throw", "true", "try", "typedef", "typeid", "typename",
            "union", "unsigned", "using", "virtual", "void", "volatile", "wchar_t", "while", "xor", "xor_eq"}
# The words after which a name and "(" is a call, not a declaration: the
# keywords an expression may follow.
EXPRESSION_WORDS = {"return", "else", "do", "case", "throw", "co_return", "co_await", "co_yield", "delete", "not",
                    "and", "or", "xor", "bitand", "bitor", "compl", "not_eq", "and_eq", "or_eq", "xor_eq", "sizeof",
                    "decltype", "noexcept"}

# (file, call): how many such calls the file makes, and why it may write
# there. Each row names one file's calls of one name (a std::filesystem
# call with its namespace); the door itself is first.
WRITERS = {
    ("host/output_rule.cpp", "save_atomic_begin"): (1, "the door: opens every output a user names"),
    ("host/output_rule.cpp", "save_atomic_checked"): (1, "the door: writes an output a user names whole"),
    ("base/save_atomic.cpp", "openat"): (1, "the atomic writer's temporary: a new name (O_EXCL)"),
    ("base/save_atomic.cpp", "fdopen"): (2, "the atomic writer's stream on its temporary"),
    ("base/save_atomic.cpp", "renameat"): (3, "the atomic writer: its temporary renamed to the target"),
    ("base/save_atomic.cpp", "linkat"): (1, "the atomic writer: a new name published, never over one that exists"),
    ("base/save_atomic.cpp", "unlinkat"): (8, "the atomic writer's temporaries (its own names) removed"),
    ("base/save_atomic.cpp", "user_file_open_special"): (1, "the atomic writer: a FIFO or device written directly"),
    ("base/stop_signal.cpp", "unlinkat"): (1, "a second stop signal: the atomic writer's noted temporaries removed"),
    ("base/own_write.cpp", "save_atomic_checked"): (1, "the door of the program's own files: asks the installed rule"),
    ("base/user_file.cpp", "open"): (1, "user_file_open_special: a FIFO or device, beneath the door"),
    ("base/user_file.cpp", "fdopen"): (1, "user_file_open_special: the stream on that FIFO or device"),
    ("host/run_files.cpp", "open"): (3, "the probe: opens without truncating, or makes a new name (O_EXCL)"),
    ("host/run_files.cpp", "unlink"): (2, "the probe: removes the new name it has just made"),
    ("base/std_streams.cpp", "open"): (1, "a standard stream closed at the start opened on /dev/null, nothing made"),
    ("host/diagnostics.cpp", "mkdir"): (1, "the program's own log folder (a folder never replaces a file)"),
    ("host/diagnostics.cpp", "open"): (1, "the program's own log, a new name (O_EXCL) in its log folder"),
    ("host/diagnostics.cpp", "fdopen"): (1, "the stream of that log"),
    ("host/saves.cpp", "mkdir"): (1, "the data folder and its saves folder, made before a file goes there"),
    ("host/state_file.cpp", "mkdir"): (1, "the folders of the window's states, each asked of the rule first"),
    ("frontend/window_picture.cpp", "mkdir"): (1, "the data folder's screenshots folder"),
    ("frontend/window_picture.cpp", "save_atomic_begin"): (1, "F12 pictures: new names in the screenshots folder"),
    ("launcher/consoles/console_extras.cpp", "unlink"): (1, "a console's save cleared on request, backed up first"),
    ("launcher/netplay_actions.cpp", "mkdir"): (2, "the folders of the network settings file"),
    ("launcher_ui/shader_row.cpp", "std::filesystem::create_directories"): (1, "assets/shaders, made to be opened"),
    ("mods/mod_state.cpp", "std::filesystem::create_directories"): (1, "the catalogue folder that holds state.toml"),
    ("mods/mod_install.cpp", "mkdir"): (1, "a package's staging folder, made exclusively in the catalogue"),
    ("mods/mod_install.cpp", "std::filesystem::create_directories"): (4, "the catalogue and a package's folders"),
    ("mods/mod_install.cpp", "fopen"): (1, "a package's files unpacked into its new staging folder"),
    ("mods/mod_install.cpp", "std::filesystem::remove_all"): (2, "a staging folder of a failed or ended install"),
    ("mods/mod_install.cpp", "std::filesystem::rename"): (1, "the staging folder published, never over a package"),
    ("mods/mod_provider.cpp", "std::filesystem::remove_all"): (1, "the package version the user removes"),
    ("launcher/launcher_pickers.cpp", "execv"): (1, "the file dialogs (zenity, kdialog): they only print the "
                                                       "path chosen, which is written through the door"),
    ("launcher/rom_select.cpp", "unlink"): (1, "a sidecar cleared with its choice: the name itself, never a link's target"),
    ("tools/flag_sheet.cpp", "stbi_write_png"): (1, "a build tool: the flag sheet among the build's assets"),
    ("tools/launcher_pictures.cpp", "fopen"): (1, "a build tool: the launcher's pictures among the build's assets"),
}

# The folders read: every C++ source of the tree but the tests', git's
# own and the build trees' (third-party sources lie in the build output):
# the top folders left out, and the file that makes a folder a build tree
# (CMake's; a build.ninja alone is any folder's file, and hides nothing).
SKIPPED = {"tests", ".git"}
BUILD_TREE_FILE = "CMakeCache.txt"
SOURCES = (".cpp", ".cc", ".cxx", ".c++", ".cp", ".C", ".c", ".cppm", ".ccm", ".cxxm", ".c++m", ".ixx", ".mm", ".h",
           ".hh", ".hpp", ".hxx", ".h++", ".H", ".inc", ".inl", ".ipp", ".tpp", ".tcc", ".txx")

TOKEN = re.compile(
    r"""(?P<space>\s+)
    | (?P<comment>//(?:\\\n|[^\n])*|/\*.*?\*/)
    | (?P<raw>(?:u8|[uUL])?R"(?P<delim>[^()\\\s"]{0,16})\(.*?\)(?P=delim)")
    | (?P<string>(?:u8|[uUL])?"(?:\\.|[^"\\\n])*")
    | (?P<char>(?:u8|[uUL])?'(?:\\.|[^'\\\n])+')
    | (?P<number>\.?[0-9](?:'?[\w.]|[eEpP][+-])*)
    | (?P<name>[A-Za-z_]\w*)
    | (?P<punct>::|->|\#\#|\+\+|--|&&|\|\||<<=|>>=|<=>|[<>=!+\-*/%&|^]=|<<|>>|\.\.\.|.)""",
    re.S | re.M | re.X)


class Token:
    __slots__ = ("kind", "text", "line")

    def __init__(self, kind, text, line):
        self.kind, self.text, self.line = kind, text, line


INCLUDE = re.compile(r"^[ \t]*#[ \t]*include[^\n]*", re.M)


def tokens(text):
    """The tokens of C++ text, comments and #include lines left out."""
    out, line, at = [], 1, 0
    for m in TOKEN.finditer(INCLUDE.sub(lambda m: " " * len(m.group(0)), text)):
        kind = m.lastgroup
        if kind in ("space", "comment"):
            continue
        line += text.count("\n", at, m.start())
        at = m.start()
        out.append(Token("string" if kind in ("raw", "delim") else kind, m.group(0), line))
    return out


def arguments(toks, start):
    """The arguments (lists of tokens) of the call whose "(" is toks[start]."""
    args, current, depth = [], [], 0
    for t in toks[start + 1:]:
        if t.text in ("(", "[", "{"):
            depth += 1
        elif t.text in (")", "]", "}"):
            if depth == 0:
                if current or args:
                    args.append(current)
                return args
            depth -= 1
        elif t.text == "," and depth == 0:
            args.append(current)
            current = []
            continue
        current.append(t)
    return args


def string_value(arg):
    """The value of an argument made of string literals only, else None."""
    if not arg or any(t.kind != "string" for t in arg):
        return None
    value = ""
    for t in arg:
        body = t.text[t.text.index('"') + 1:-1]
        value += re.sub(r"\\(.)", r"\1", body)
    return value


def qualifier(toks, i):
    """(qualifier, index of the token before it) of the name at toks[i]:
    "" for a plain name, "::" for a global one, "std::filesystem" ..."""
    parts, k = [], i - 1
    while k >= 0 and toks[k].text == "::":
        if k >= 1 and toks[k - 1].kind == "name" and toks[k - 1].text not in KEYWORDS:
            parts.insert(0, toks[k - 1].text)
            k -= 2
        else:
            parts.insert(0, "")
            k -= 1
            break
    if parts == [""]:
        return "::", k
    return "::".join(p for p in parts if p), k


def is_declaration(toks, k):
    """Whether the name whose preceding token is toks[k] is declared there
    (a type before it) rather than called."""
    if k < 0:
        return False
    before = toks[k]
    if k >= 2 and toks[k - 2].text == "#" and toks[k - 1].text == "define":
        return False   # a macro's body after its name
    if before.kind == "name":
        return before.text not in EXPRESSION_WORDS
    if before.text in ("*", "&") and k >= 1:
        return toks[k - 1].kind == "name" and toks[k - 1].text not in EXPRESSION_WORDS or toks[k - 1].text == ">"
    return before.text in (">", "~")


def filesystem_names(toks):
    """The names std::filesystem goes by in the file, and whether it is used
    whole (using namespace)."""
    names, whole = {"std::filesystem", "std::experimental::filesystem"}, False
    for i, t in enumerate(toks):
        if t.text == "namespace" and i + 3 < len(toks) and toks[i + 2].text == "=":
            k, spelled = i + 3, []
            while k < len(toks) and toks[k].text != ";":
                spelled.append(toks[k].text)
                k += 1
            if "".join(spelled).lstrip(":").endswith("filesystem"):
                names.add(toks[i + 1].text)
        if t.text == "using" and i + 1 < len(toks) and toks[i + 1].text == "namespace":
            k, spelled = i + 2, []
            while k < len(toks) and toks[k].text != ";":
                spelled.append(toks[k].text)
                k += 1
            whole = whole or "".join(spelled).lstrip(":").endswith("filesystem")
    return names, whole


def writes(text, aliases=()):
    """(line, call, what) of every call in C++ text (or its tokens) that
    writes a file; aliases: names std::filesystem goes by in headers the
    text includes."""
    toks = tokens(text) if isinstance(text, str) else text
    fs_names, fs_whole = filesystem_names(toks)
    fs_names |= set(aliases)
    found = []
    for i, t in enumerate(toks):
        if t.kind != "name":
            continue
        qual, k = qualifier(toks, i)
        if k >= 0 and toks[k].text in (".", "->", "##") or i + 1 < len(toks) and toks[i + 1].text == "##":
            continue   # a member of something else, or part of a pasted name
        if t.text in STREAMS:
            if qual in ("", "std"):
                found.append((t.line, t.text, "opens a file for writing"))
            continue
        if i + 1 >= len(toks) or toks[i + 1].text != "(" or is_declaration(toks, k):
            continue
        args = arguments(toks, i + 1)
        name, what = t.text, None
        in_fs = qual in fs_names or (qual == "" and fs_whole)
        if name == "remove" and len(args) >= 3 and qual in {"", "std"} | fs_names:
            continue   # std::remove of a range (std::filesystem's takes one or two)
        # A plain call finds std::filesystem's by its arguments: the names
        # the C library shares are its by their error_code forms.
        adl = qual == "" and (name not in LIBC or len(args) == {"remove": 2, "rename": 3}.get(name))
        if name in FILESYSTEM and (in_fs or adl):
            name, what = "std::filesystem::" + name, FILESYSTEM[name]
        elif name in LIBC and qual in ("", "::", "std"):
            what = LIBC[name]
            if name in MODE_ARG:
                mode = string_value(args[MODE_ARG[name]]) if len(args) > MODE_ARG[name] else None
                if mode is not None and mode.startswith("r") and "+" not in mode:
                    what = None
                else:
                    shown = " ".join(a.text for a in args[MODE_ARG[name]]) if len(args) > MODE_ARG[name] else "none"
                    what = f"{what} (mode {shown})"
            if name == "wordexp":
                flags = args[WORDEXP_FLAGS_ARG] if len(args) > WORDEXP_FLAGS_ARG else []
                if any(a.text == WORDEXP_NO_COMMAND for a in flags) and all(
                        a.text.startswith("WRDE_") or a.text in "|()" for a in flags):
                    what = None
            if name in FLAGS_ARG:
                flags = args[FLAGS_ARG[name]] if len(args) > FLAGS_ARG[name] else []
                if flags and all(a.text in READ_FLAGS or a.text in "|()" for a in flags):
                    what = None
                else:
                    what = f"{what} (flags {' '.join(a.text for a in flags) or 'none'})"
        elif name in PROJECT and qual in ("", "::"):
            what = PROJECT[name]
        if what:
            found.append((t.line, name, what))
    return found


# Forms the check must catch, each with the calls it finds, and harmless
# forms it must pass (a .h form is read as a header).
SELF_TEST_CATCH = [
    ("rename(a, b);", ["rename"]),
    ("::rename(a, b);", ["rename"]),
    ("std::rename(a, b);", ["rename"]),
    ("std::fopen(p, \"wb\");", ["fopen"]),
    ("renameat(d, a, d, b);", ["renameat"]),
    ("unlink(p);", ["unlink"]),
    ("if (unlinkat(d, name, 0) != 0) return;", ["unlinkat"]),
    ("std::remove(p);", ["remove"]),
    ("remove(p);", ["remove"]),
    ("rmdir(p);", ["rmdir"]),
    ("truncate(p, 0);", ["truncate"]),
    ("ftruncate(fd, 0);", ["ftruncate"]),
    ("std::filesystem::remove(p);", ["std::filesystem::remove"]),
    ("namespace fs = std::filesystem;\nfs::remove_all(p);", ["std::filesystem::remove_all"]),
    ("fs::rename(a, b);", ["std::filesystem::rename"]),
    ("std::filesystem::rename(a, b);", ["std::filesystem::rename"]),
    ("std::filesystem::copy(a, b);", ["std::filesystem::copy"]),
    ("using namespace std::filesystem;\ncopy(a, b);", ["std::filesystem::copy"]),
    ("std::filesystem::copy_file(a, b, options);", ["std::filesystem::copy_file"]),
    ("create_directories(folder);", ["std::filesystem::create_directories"]),
    ("std::filesystem::create_directory(folder);", ["std::filesystem::create_directory"]),
    ("std::filesystem::resize_file(p, 0);", ["std::filesystem::resize_file"]),
    ("std::filesystem::create_symlink(a, b);", ["std::filesystem::create_symlink"]),
    ("std::ofstream o(p);", ["ofstream"]),
    ("std::fstream f(p, std::ios::out);", ["fstream"]),
    ("SDL_RWFromFile(p, \"wb\");", ["SDL_RWFromFile"]),
    ("SDL_RWFromFile(p, mode);", ["SDL_RWFromFile"]),
    ("fopen(p, mode);", ["fopen"]),
    ("fopen(p, \"w\");", ["fopen"]),
    ("fopen(p, \"r+b\");", ["fopen"]),
    ("fopen(p, \"ab\");", ["fopen"]),
    ("FILE *f = fopen(\n    p,\n    \"w\");", ["fopen"]),
    ("fopen(p, READ_MODE);", ["fopen"]),
    ("fdopen(fd, \"w\");", ["fdopen"]),
    ("freopen(p, \"w\", stdout);", ["freopen"]),
    ("popen(cmd, \"w\");", ["popen"]),
    ("popen(cmd, \"r\");", ["popen"]),
    ("system(command);", ["system"]),
    ("open(p, flags);", ["open"]),
    ("open(p, O_WRONLY | O_CREAT | O_TRUNC, 0644);", ["open"]),
    ("open(p, O_RDWR);", ["open"]),
    ("open(p, O_RDONLY | O_TRUNC);", ["open"]),
    ("int fd = ::open(p,\n    O_WRONLY);", ["open"]),
    ("openat(dir, name, O_CREAT | O_EXCL, 0600);", ["openat"]),
    ("creat(p, 0644);", ["creat"]),
    ("mkdir(p, 0755);", ["mkdir"]),
    ("mkdtemp(pattern);", ["mkdtemp"]),
    ("mkstemp(pattern);", ["mkstemp"]),
    ("tmpfile();", ["tmpfile"]),
    ("link(a, b);", ["link"]),
    ("symlink(a, b);", ["symlink"]),
    ("mkfifo(p, 0600);", ["mkfifo"]),
    ("save_atomic_checked(p, data, n, nullptr, nullptr);", ["save_atomic_checked"]),
    ("return user_file_open_special(p, &file, nullptr, 0);", ["user_file_open_special"]),
    ("(void)unlink(p);", ["unlink"]),
    ("#define DROP(p) unlink(p)", ["unlink"]),
    ("#define DROP_ALL unlink(path)", ["unlink"]),
    ("::std::ofstream o(p);", ["ofstream"]),
    ("::std::filesystem::remove(p);", ["std::filesystem::remove"]),
    ("ok = ok && save_atomic_checked(p, t, n, nullptr, nullptr);", ["save_atomic_checked"]),
    ("bool ok = px && save_atomic_begin(&out, p, 0) &&\n    rename(a, b);", ["save_atomic_begin", "rename"]),
    ("x = cond ? rename(a, b) : 0;", ["rename"]),
    ("inline void drop(const char *p) { unlink(p); }", ["unlink"]),
    ("inline void drop(const char *p)\n{\n    unlink(p);\n}", ["unlink"]),
    ("static inline int keep(const char *p) { return save_atomic_checked(p, \"\", 0, nullptr, nullptr); }",
     ["save_atomic_checked"]),
    ("fprintf(stderr, \"cannot rename(\"); rename(a, b);", ["rename"]),
    ("puts(R\"(fopen(p, \"w\"))\"); unlink(p);", ["unlink"]),
    ("posix_spawn(&pid, path, &actions, nullptr, argv, environ);", ["posix_spawn"]),
    ("int rc = posix_spawnp(&pid, \"zenity\", nullptr, nullptr, argv, environ);", ["posix_spawnp"]),
    ("execl(\"/bin/sh\", \"sh\", \"-c\", command, (char *)nullptr);", ["execl"]),
    ("execlp(\"kdialog\", \"kdialog\", nullptr);", ["execlp"]),
    ("execle(path, path, nullptr, envp);", ["execle"]),
    ("if (fork() == 0) execv(path, argv);", ["execv"]),
    ("::execvp(argv[0], argv);", ["execvp"]),
    ("execvpe(file, argv, envp);", ["execvpe"]),
    ("_exit(execve(path, argv, envp));", ["execve"]),
    ("execveat(dir, name, argv, envp, 0);", ["execveat"]),
    ("fexecve(fd, argv, envp);", ["fexecve"]),
    ("wordexp(text, &words, 0);", ["wordexp"]),
    ("wordexp(text, &words, flags);", ["wordexp"]),
    ("wordexp(text, &words, WRDE_SHOWERR | WRDE_UNDEF);", ["wordexp"]),
    ("remove(path, ec);", ["std::filesystem::remove"]),
    ("if (!remove(entry.path(), error)) return;", ["std::filesystem::remove"]),
    ("using std::filesystem::remove;\nremove(p, ec);", ["std::filesystem::remove"]),
    ("remove(folder / name);", ["remove"]),
    ("copy(a, b);", ["std::filesystem::copy"]),
    ("copy(from, to, std::filesystem::copy_options::recursive);", ["std::filesystem::copy"]),
    ("copy(from, to, ec);", ["std::filesystem::copy"]),
    ("rename(from, to, ec);", ["std::filesystem::rename"]),
    ("remove_all(p, ec);", ["std::filesystem::remove_all"]),
    ("copy_file(a, b);", ["std::filesystem::copy_file"]),
    ("create_directory(p, ec);", ["std::filesystem::create_directory"]),
    ("resize_file(p, 0);", ["std::filesystem::resize_file"]),
    ("create_hard_link(a, b);", ["std::filesystem::create_hard_link"]),
    ("copy_symlink(a, b);", ["std::filesystem::copy_symlink"]),
    # A keyword names no namespace: "::" after one starts the global name,
    # and an expression may follow each of these.
    ("return ::unlink(p);", ["unlink"]),
    ("return ::fopen(p, \"w\");", ["fopen"]),
    ("return ::std::filesystem::remove(p);", ["std::filesystem::remove"]),
    ("co_return ::rename(a, b);", ["rename"]),
    ("co_yield ::unlink(p);", ["unlink"]),
    ("throw ::remove(p);", ["remove"]),
    ("switch (k) {\ncase ::unlink(p): break;\n}", ["unlink"]),
    ("if (keep) return; else ::unlink(p);", ["unlink"]),
    ("do ::unlink(p); while (busy);", ["unlink"]),
    ("n = sizeof ::rename(a, b);", ["rename"]),
    ("ok = ok and ::unlink(p) == 0;", ["unlink"]),
    ("ok = ok bitand unlink(p) == 0;", ["unlink"]),
    ("ok and_eq ::rename(a, b) == 0;", ["rename"]),
]
SELF_TEST_PASS = [
    "fopen(p, \"rb\");",
    "fopen(p, \"r\");",
    "fopen(p, \"re\");",
    "FILE *f = fopen(\n    p,\n    \"rb\");",
    "fopen(p, \"r\" \"b\");",
    "SDL_RWFromFile(p, \"rb\");",
    "freopen(p, \"r\", stdin);",
    "open(p, O_RDONLY | O_CLOEXEC);",
    "std::fopen(p, \"rb\");",
    "openat(dir, \".\", O_PATH | O_DIRECTORY | O_CLOEXEC);",
    "fprintf(stderr, \"cannot write \\\"w\\\" to %s\\n\", p);",
    "puts(\"fopen(p, \\\"w\\\") and rename(a, b)\");",
    "// rename(a, b) would lose the file\n",
    "/* unlink(p);\n   fopen(p, \"w\"); */",
    "int save_atomic_checked(const char *path, const void *data, size_t n, SaveAtomicCheck check, void *user);",
    "FILE *user_file_open_special(const char *path, int *file);",
    "int unlink(const char *);",
    "bool rename(const char *from, const char *to) const;",
    "v.erase(it);",
    "s.rename_me();",
    "list.remove(x);",
    "p->remove(x);",
    "items.remove_if(f);",
    "std::remove(v.begin(), v.end(), 0);",
    "std::copy(a, b, out);",
    "void prefix##rename(const char *path);",
    "#define RENAME(prefix) prefix##rename(path)",
    "Table::rename(a, b);",
    "bool unlinked = unlinked_count(n);",
    "int removed = 0; removed++;",
    "std::ifstream in(p);",
    "#include <fstream>",
    "struct ofstream_like;",
    "const char c = 'w'; int n = 1'000;",
    "file.open(p);",
    "path.remove_filename();",
    "posix_spawn_file_actions_init(&actions);",
    "posix_spawnattr_setflags(&attributes, 0);",
    "int posix_spawn(pid_t *pid, const char *path, const void *actions, const void *attributes, char *const argv[]);",
    "runner.execv(path, argv);",
    "job->execvp(file);",
    "int execv(const char *path, char *const argv[]);",
    "executor(task); exec(query);",
    "wordexp(text, &words, WRDE_NOCMD);",
    "wordexp(text, &words, WRDE_NOCMD | WRDE_UNDEF);",
    "wordfree(&words);",
    "remove(v.begin(), v.end(), 0);",
    "remove(std::execution::par, v.begin(), v.end(), 0);",
    "std::remove(first, last, value);",
    "std::ranges::copy(v, out);",
    "s.copy(buffer, n);",
    "Block::copy(a, b);",
    "void copy(const Table &from, Table &to);",
    "std::string copy(text);",
    "names.remove(p, ec);",
    "list->remove(p, ec);",
    "tree.copy_file(a, b);",
    "struct Door { friend int ::unlink(const char *); };",
    "using ::unlink;",
]


# Trees (file: text) against rows of WRITERS: the problems' beginnings. A
# writer unlisted, listed too few times or too many, and files the check
# does not read.
SELF_TEST_TREES = [
    ({"host/a.cpp": "void f(const char *p) { unlink(p); }"}, {}, ["host/a.cpp:1: unlink"]),
    ({"host/a.cpp": "void f(const char *p) { unlink(p); }"}, {("host/a.cpp", "unlink"): (1, "why")}, []),
    ({"host/a.cpp": "void f(const char *p)\n{\n    unlink(p);\n    unlink(p);\n}"},
     {("host/a.cpp", "unlink"): (1, "why")}, ["host/a.cpp:4: unlink"]),
    ({"host/a.cpp": "void f(const char *p) { unlink(p); }"}, {("host/a.cpp", "unlink"): (2, "why")},
     ["host/a.cpp: listed as 2"]),
    ({"host/a.cpp": "int f();"}, {("host/a.cpp", "rename"): (1, "why")}, ["host/a.cpp: listed as 1"]),
    ({"tests/a.cpp": "void f(const char *p) { unlink(p); }",
      "build-x/CMakeCache.txt": "", "build-x/b.cpp": "void f(const char *p) { unlink(p); }"}, {}, []),
    # Only build trees are left out: a folder named "build..." is read, and
    # so is every extension of C++.
    ({"build-x/b.cpp": "void f(const char *p) { unlink(p); }", "builder/c.cpp": "void f(const char *p) { unlink(p); }"}, {}, ["build-x/b.cpp:1: unlink", "builder/c.cpp:1: unlink"]),
    # A build.ninja alone (any folder may hold one, empty) hides nothing.
    ({"host/out/build.ninja": "", "host/out/gen.cpp": "void f(const char *p) { unlink(p); }", "build/CMakeCache.txt": "",
      "build/deps/x.cpp": "void f(const char *p) { unlink(p); }"}, {}, ["host/out/gen.cpp:1: unlink"]),
    ({"host/a.cxx": "void f(const char *p) { unlink(p); }", "host/b.inl": "void f(const char *p) { unlink(p); }", "host/c.hh": "void f(const char *p) { unlink(p); }", "host/d.hxx": "void f(const char *p) { unlink(p); }", "host/e.ipp": "void f(const char *p) { unlink(p); }",
      "host/f.tpp": "void f(const char *p) { unlink(p); }", "host/g.c++": "void f(const char *p) { unlink(p); }", "host/h.cppm": "void f(const char *p) { unlink(p); }", "host/i.txt": "void f(const char *p) { unlink(p); }"}, {},
     [f"host/{n}:1: unlink" for n in ("a.cxx", "b.inl", "c.hh", "d.hxx", "e.ipp", "f.tpp", "g.c++", "h.cppm")]),
    # What git ignores with nothing tracked in it is left out (the build
    # output); a tracked file among ignored names is read.
    ({".gitignore": "/build*/\n", "build/deps/x.cpp": "void f(const char *p) { unlink(p); }", "build_tools/t.cpp": "void f(const char *p) { unlink(p); }",
      "build_tools/new/n.cpp": "void f(const char *p) { unlink(p); }", "host/a.cpp": "void f(const char *p) { unlink(p); }"}, {},
     ["build_tools/t.cpp:1: unlink", "host/a.cpp:1: unlink"], ["build_tools/t.cpp", "host/a.cpp", ".gitignore"]),
]


def self_test():
    """The forms of SELF_TEST_CATCH and SELF_TEST_PASS against writes(), and
    the trees of SELF_TEST_TREES against check(): the problems, one line
    each."""
    problems = []
    for files, listed, expected, *tracked in SELF_TEST_TREES:
        with tempfile.TemporaryDirectory() as root:
            make_tree(root, files)
            if tracked and not git_tracks(root, tracked[0]):
                problems.append(f"self-test: git cannot make the tree {sorted(files)} a work tree")
                continue
            got = check(root, listed)
        if len(got) != len(expected) or any(not g.startswith(e) for g, e in zip(got, expected)):
            problems.append(f"self-test: the tree {sorted(files)} with rows {sorted(listed)} should give "
                            f"{expected}, gives {got}")
    for text, calls in SELF_TEST_CATCH:
        got = [call for _, call, _ in writes(text, {"fs"})]
        if got != calls:
            problems.append(f"self-test: {text!r} should find {calls}, finds {got}")
    for text in SELF_TEST_PASS:
        got = [call for _, call, _ in writes(text, {"fs"})]
        if got:
            problems.append(f"self-test: {text!r} should pass, finds {got}")
    return problems


def make_tree(root, files):
    """Writes files (path relative to root: text) under root: a self-test's
    tree."""
    for rel, text in files.items():
        os.makedirs(os.path.dirname(os.path.join(root, rel)), exist_ok=True)
        with open(os.path.join(root, rel), "w", encoding="utf-8") as f:
            f.write(text)


def git(root, *args):
    """git's output for root's work tree, or None when root is not the top
    of one (or git is not there)."""
    try:
        top = subprocess.run(["git", "-C", root, "rev-parse", "--show-toplevel"], capture_output=True, check=True)
        if os.path.realpath(top.stdout.decode().strip()) != os.path.realpath(root):
            return None
        return subprocess.run(["git", "-C", root, *args], capture_output=True, check=True).stdout.decode()
    except (OSError, subprocess.CalledProcessError):
        return None


def git_tracks(root, files):
    """Makes root a git work tree tracking files (a self-test tree); 1 when
    it did."""
    try:
        subprocess.run(["git", "init", "-q", root], capture_output=True, check=True)
        subprocess.run(["git", "-C", root, "add", "-f", "--", *files], capture_output=True, check=True)
    except (OSError, subprocess.CalledProcessError):
        return False
    return git(root, "ls-files") is not None


def ignored_folders(root):
    """The folders (relative to root) git ignores with nothing in them
    tracked: the build output. None when root is no work tree."""
    out = git(root, "ls-files", "-z", "--others", "--ignored", "--exclude-standard", "--directory")
    return {os.path.normpath(p) for p in (out or "").split("\0") if p.endswith("/")}


def is_build_tree(folder):
    """Whether folder is a build tree (CMake's cache in it), which the
    checks that read the sources leave out with all it holds."""
    return os.path.isfile(os.path.join(folder, BUILD_TREE_FILE))


def sources(root, skipped=SKIPPED):
    """The paths, relative to root, of the C++ sources the check reads: the
    top folders in skipped, the build trees and what git ignores left out
    (tools/check_std_streams.py reads the same, tests included)."""
    ignored = ignored_folders(root)
    for base, folders, files in os.walk(root):
        rel_base = os.path.relpath(base, root)
        folders[:] = sorted(f for f in folders
                            if not (rel_base == "." and f in skipped
                                    or os.path.normpath(os.path.join(rel_base, f)) in ignored
                                    or is_build_tree(os.path.join(base, f))))
        for name in sorted(files):
            if name.endswith(SOURCES):
                yield os.path.normpath(os.path.join(rel_base, name))


def check(root, listed):
    """The problems of the tree at root against the rows listed, one line
    each."""
    found, problems, files, aliases = {}, [], {}, set()
    for rel in sources(root):
        with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
            files[rel] = tokens(f.read())
        aliases |= filesystem_names(files[rel])[0]
    for rel, toks in files.items():
        for line, call, what in writes(toks, aliases):
            found[(rel, call)] = found.get((rel, call), 0) + 1
            if (rel, call) not in listed or found[(rel, call)] > listed[(rel, call)][0]:
                problems.append(f"{rel}:{line}: {call} {what} around the output rule's door "
                                "(host/output_rule.h); use the door, or list the writer in "
                                "tools/check_writers.py with why")
    for (rel, call), (count, why) in listed.items():
        if found.get((rel, call), 0) < count:
            problems.append(f"{rel}: listed as {count} writer(s) ({call}: {why}) but makes "
                            f"{found.get((rel, call), 0)} such call(s)")
    return problems


def calls_held(root, home, find, allowed, problem):
    """The problems of the calls find(text) gives, (line, call) each, in
    the C++ sources of the tree at root but home: each held to the rows of
    allowed, (file, call): (count, why), and worded by problem(path, line,
    call) past its row's count; a row called fewer times than it says is
    named too."""
    problems, counts = [], {}
    for path in sources(root):
        if path == home:
            continue
        with open("%s/%s" % (root, path), encoding="utf-8", errors="replace") as f:
            found = find(f.read())
        for line, call in found:
            key = (path, call)
            counts[key] = counts.get(key, 0) + 1
            if key not in allowed or counts[key] > allowed[key][0]:
                problems.append(problem(path, line, call))
    for key, (count, why) in sorted(allowed.items()):
        if counts.get(key, 0) < count:
            problems.append("%s: %s listed in ALLOWED (%s) %d times but called %d" %
                            (key[0], key[1], why, count, counts.get(key, 0)))
    return problems


def tree_self_test(check, tree):
    """The self-test of a check on a tree, (files, want): check(root, {})
    of the tree made in a temporary folder must give one problem a row of
    want, each starting with it; the problems otherwise, one line."""
    files, want = tree
    with tempfile.TemporaryDirectory() as root:
        make_tree(root, files)
        got = check(root, {})
    if len(got) != len(want) or any(not g.startswith(w) for g, w in zip(got, want)):
        return ["self-test: the tree %r gives %r, not %r" % (sorted(files), got, want)]
    return []


def run_counted(self_test, check):
    """run(), closed by a line that counts the check as passed or failed."""
    status = run(self_test, check)
    print("%d passed, %d failed" % (1 - status, status))
    return status


def run(self_test, check):
    """A check's command line (--root DIR, --self-test): its self-test,
    then the tree at DIR when asked and the self-test passed; the problems
    printed one a line. The exit status."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--root")
    parser.add_argument("--self-test", action="store_true")
    args = parser.parse_args()
    if not args.root and not args.self_test:
        parser.error("--root DIR or --self-test")
    problems = self_test()
    if args.root and not problems:
        problems = check(args.root)
    for p in problems:
        print(p)
    return 1 if problems else 0


def main():
    if sys.argv[1:2] == ["--sources"]:
        # The C++ sources of the tree at DIR, the tests' included, one a line
        # (tools/check_format.sh lays them out).
        if len(sys.argv) != 3:
            sys.exit("usage: check_writers.py --sources DIR")
        for rel in sources(sys.argv[2], skipped={".git"}):
            print(rel)
        return 0
    return run(self_test, lambda root: check(root, WRITERS))


if __name__ == "__main__":
    sys.exit(main())
