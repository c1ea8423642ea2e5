// A FIFO or a device an output names, turned into a regular file between
// the look at its path and its open (the link it goes through turned in
// that very moment): the file found is neither truncated nor written
// into; the writing goes the way files are written, through a temporary
// beside the file, so that the check before the rename sees where it
// lands. The moment is made certain here: this program's own open()
// turns the link first when it is asked to open that link for writing.
#include "base/save_atomic.h"
#include "tests/scratch_files.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <dlfcn.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The link an open for writing turns first, and where to; empty: none.
std::string t_link, t_to;

}   // namespace

extern "C" int open(const char *path, int flags, ...)
{
    int mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list values;
        va_start(values, flags);
        mode = va_arg(values, int);
        va_end(values);
    }
    if (!t_link.empty() && (flags & O_ACCMODE) != O_RDONLY && t_link == path) {
        unlink(t_link.c_str());
        if (symlink(t_to.c_str(), t_link.c_str()) != 0) return -1;
        t_link.clear();
    }
    static auto real = (int (*)(const char *, int, ...))dlsym(RTLD_NEXT, "open");
    return real(path, flags, mode);
}

namespace {

// Refuses the writing: the rule's look before the rename.
int refuse(const SaveAtomicFile *, void *) { return 1; }

}   // namespace

TEST(SpecialOpen, AFileFoundWhereADeviceWasIsNeverWrittenInto)
{
    std::string dir = scratch_dir("special_open");
    std::string link = dir + "/out.png", kept = dir + "/kept.txt";
    ASSERT_EQ(mkfifo((dir + "/pics.fifo").c_str(), 0600), 0);
    int reader = open((dir + "/pics.fifo").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    // Each special file the link leads to when it is looked at, each way
    // the writing then ends.
    const struct {
        const char *special;
        bool refused;
    } rows[] = {
        {"/dev/null", true},
        {"/dev/null", false},
        {"pics.fifo", true},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(std::string(r.special) + (r.refused ? ", refused" : ", written"));
        scratch_write(kept, "kept\n");
        unlink(link.c_str());
        ASSERT_EQ(symlink(r.special, link.c_str()), 0);
        t_link = link;
        t_to = "kept.txt";
        SaveAtomicFile out;
        FILE *f = save_atomic_begin(&out, link.c_str(), SAVE_ATOMIC_SPECIAL);
        EXPECT_TRUE(t_link.empty()) << "the link was never opened for writing";
        t_link.clear();
        ASSERT_NE(f, nullptr) << strerror(errno);
        EXPECT_NE(out.temp, nullptr) << "written straight into what the link leads to";
        EXPECT_EQ(scratch_read(kept), "kept\n");
        fputs("new\n", f);
        EXPECT_EQ(save_atomic_commit_checked(&out, r.refused ? refuse : nullptr, nullptr), r.refused ? 0 : 1);
        EXPECT_EQ(scratch_read(kept), r.refused ? "kept\n" : "new\n");
        struct stat st;
        EXPECT_TRUE(lstat(link.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) << "the link stays a link";
        for (const std::string &name : scratch_names(dir))
            EXPECT_EQ(name.find(".tmp-"), std::string::npos) << "a temporary left: " << name;
    }
    char got[16];
    EXPECT_LE(read(reader, got, sizeof got), 0) << "the FIFO was written";
    close(reader);
}
