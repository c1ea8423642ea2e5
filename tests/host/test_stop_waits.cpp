// The waits of a headless run of the real programs (the port and the
// interpreter) that block in the system hear the first stop signal: the
// open and the read of a FIFO named as an input with no writer yet, and a
// write to a FIFO output whose reader has stopped reading. One SIGTERM
// ends the run as a stopped run ends (the battery save and the exit dump
// written); a FIFO output's rest is dropped, said in one line. A reader
// that keeps reading, however slowly, still gets every byte.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "base/hash.h"
#include "tests/machine_fixture.h"
#include "tests/scratch_files.h"
#include "tests/stop_run.h"

namespace {

// Whether the program holds the FIFO at path open and waits in poll: it
// waits for the FIFO's writer.
bool waits_on_fifo(pid_t pid, const std::string &path)
{
    std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    bool open = false;
    for (const std::string &name : scratch_names(fds)) {
        char target[4096];
        ssize_t n = readlink((fds + "/" + name).c_str(), target, sizeof target - 1);
        if (n > 0 && std::string(target, (size_t)n) == path) open = true;
    }
    // A kernel that hides where a process waits shows "0": the open is the cue.
    std::string wchan = scratch_read("/proc/" + std::to_string(pid) + "/wchan");
    return open && (wchan.find("poll") != std::string::npos || wchan == "0" || wchan.empty());
}

}   // namespace

// A FIFO named as an input and never opened by a writer: the program waits
// for one before its first frame, and one SIGTERM ends that wait and the
// run, which ends as a stopped run does (a disk whose import was cut
// goes no further: nothing written). So too for a program started with the
// stop signals blocked (its parent blocked them before starting it, and a
// blocked mask is inherited): the signals are unblocked once the program
// handles them. A signal the program was started with ignored is another
// matter (nohup): it stays ignored.
TEST(StopWaits, OneSignalEndsTheWaitForAFifoInputsWriter)
{
    const struct {
        const char *option;
        bool disk;      // the interpreter's disk run, the port runs none
        bool blocked;   // started with the stop signals blocked
    } rows[] = {{"--input", false, false},
                {"--cheats", false, false},
                {"--fds-import-ips", true, false},
                {"--input", false, true}};
    const std::string fds = std::string(NES_BIN_DIR) + "/../generated/fds/";
    const std::string bios = scratch_read(fds + "bios.bin");
    char sidecar[64];
    snprintf(sidecar, sizeof sidecar, "crc32 = \"0x%08X\"\n", ostrelui_crc32_compute(bios.data(), bios.size()));
    for (const StopProgram &p : stop_programs()) {
        SCOPED_TRACE(p.name);
        ASSERT_EQ(access(stop_program_path(p.name).c_str(), X_OK), 0) << p.name << " is not built";
        std::string dir = scratch_dir(std::string("stop_waits_in_") + p.name);
        mkdir((dir + "/data").c_str(), 0755);
        scratch_write(dir + "/game.nes", p.image);
        scratch_write(dir + "/disk.fds", scratch_read(fds + "two_sided.fds"));
        scratch_write(dir + "/bios.bin", bios);
        scratch_write(dir + "/bios.toml", sidecar);
        for (const auto &row : rows) {
            if (row.disk && !p.battery) continue;
            SCOPED_TRACE(std::string(row.option) + (row.blocked ? ", the stop signals blocked" : ""));
            for (const char *name : {"b.sav", "ring.txt", "in.fifo"}) unlink((dir + "/" + name).c_str());
            ASSERT_EQ(mkfifo((dir + "/in.fifo").c_str(), 0600), 0);
            std::vector<std::string> args = {"--frames", "36000", row.option, "in.fifo"};
            if (row.disk) args.insert(args.begin(), {"disk.fds", "--fds-bios", "bios.bin", "--save-file", "b.sav"});
            else if (p.battery) args.insert(args.begin(), {"game.nes", "--save-file", "b.sav"});
            else args.insert(args.begin(), "game.nes");
            StopChild r =
                row.blocked ? stop_start(p.name, dir, args, {SIGINT, SIGTERM, SIGHUP}) : stop_start(p.name, dir, args);
            ASSERT_GT(r.pid, 0);
            EXPECT_TRUE(stop_wait_for(r.pid, [&] { return waits_on_fifo(r.pid, dir + "/in.fifo"); }))
                << "the program never waited on its FIFO";
            kill(r.pid, SIGTERM);
            std::string err;
            int end = stop_finish(r, &err);
            EXPECT_EQ(end, 1000 + SIGTERM) << "the run dies of the signal; ended " << end << "\n" << err;
            EXPECT_NE(err.find("stopped by SIGTERM\n"), std::string::npos) << err;
            EXPECT_EQ(scratch_read(dir + "/ring.txt").rfind("# rur event ring: ", 0), 0u) << "no exit dump";
            if (row.disk) {
                EXPECT_EQ(access((dir + "/b.sav").c_str(), F_OK), -1) << "the disk save was written";
            } else if (p.battery) {
                EXPECT_EQ(scratch_read(dir + "/b.sav").size(), 8192u) << "no battery save";
            }
        }
    }
}

// --hash-out into a FIFO: a reader that stops reading holds the program's
// write, and one SIGTERM ends it (the rest of the lines dropped, said in
// one line) and the run, which writes the files of its end; a reader
// that reads slowly, the program waiting on it again and again, gets every
// line a file gets.
TEST(StopWaits, OneSignalEndsAWriteToAStalledFifo)
{
    const struct {
        bool stalls;
        const char *frames;
    } rows[] = {{true, "36000"}, {false, "1500"}};
    for (const StopProgram &p : stop_programs()) {
        SCOPED_TRACE(p.name);
        ASSERT_EQ(access(stop_program_path(p.name).c_str(), X_OK), 0) << p.name << " is not built";
        std::string dir = scratch_dir(std::string("stop_waits_out_") + p.name);
        mkdir((dir + "/data").c_str(), 0755);
        scratch_write(dir + "/game.nes", p.image);
        for (const auto &row : rows) {
            SCOPED_TRACE(row.stalls ? "a reader that stalls" : "a slow reader");
            for (const char *name : {"b.sav", "ring.txt", "h.fifo", "h.txt"}) unlink((dir + "/" + name).c_str());
            ASSERT_EQ(mkfifo((dir + "/h.fifo").c_str(), 0600), 0);
            // The reader is there first: a FIFO without one is refused.
            int reader = open((dir + "/h.fifo").c_str(), O_RDONLY | O_NONBLOCK);
            ASSERT_GE(reader, 0);
            std::vector<std::string> args = {"game.nes", "--frames", row.frames, "--hash-out", "h.fifo"};
            if (p.battery) args.insert(args.end(), {"--save-file", "b.sav"});
            StopChild r = stop_start(p.name, dir, args);
            ASSERT_GT(r.pid, 0);
            std::string got, err;
            if (row.stalls) {
                // The cue: the FIFO is full, so the program's next write waits.
                int size = fcntl(reader, F_GETPIPE_SZ);
                EXPECT_TRUE(stop_wait_for(r.pid, [&] {
                    int queued = 0;
                    return ioctl(reader, FIONREAD, &queued) == 0 && queued >= size;
                })) << "the FIFO never filled";
                kill(r.pid, SIGTERM);
            } else {
                // A little at a time, with pauses: the program finds it full
                // and waits each time. Read to the end (the program's close).
                auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(STOP_GUARD_MS);
                bool writer_seen = false;
                for (;;) {
                    char buf[1024];
                    ssize_t n = read(reader, buf, sizeof buf);
                    if (n > 0) got.append(buf, (size_t)n), writer_seen = true;
                    if ((n == 0 && writer_seen) || stop_left_ms(limit) <= 0) break;
                    poll(nullptr, 0, 2);
                }
            }
            int end = stop_finish(r, &err);
            close(reader);
            EXPECT_EQ(scratch_read(dir + "/ring.txt").rfind("# rur event ring: ", 0), 0u) << "no exit dump";
            if (p.battery) { EXPECT_EQ(scratch_read(dir + "/b.sav").size(), 8192u) << "no battery save"; }
            if (row.stalls) {
                EXPECT_EQ(end, 1000 + SIGTERM) << "the run dies of the signal; ended " << end << "\n" << err;
                EXPECT_NE(err.find("h.fifo: stopped by SIGTERM while the FIFO was full; the rest of the output is "
                                   "dropped\n"),
                          std::string::npos)
                    << err;
                EXPECT_NE(err.find("stopped by SIGTERM\n"), std::string::npos) << err;
            } else {
                EXPECT_EQ(end, 0) << err;
                // The control: the same run's lines into a file.
                StopChild c =
                    stop_start(p.name, dir, {"game.nes", "--frames", row.frames, "--no-save", "--hash-out", "h.txt"});
                std::string control_err;
                ASSERT_EQ(stop_finish(c, &control_err), 0) << control_err;
                std::string want = scratch_read(dir + "/h.txt");
                EXPECT_GT(want.size(), 65536u) << "too few lines to fill the FIFO";
                EXPECT_TRUE(got == want) << "the slow reader got " << got.size() << " bytes of " << want.size();
            }
        }
    }
}
