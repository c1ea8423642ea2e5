// The game window with its control server, for tests that drive the real
// program and read its state between the steps: a number member of a
// reply, the overlay's pictures by what they were drawn for, and a fixture that starts the port on a free port, connects,
// waits for a state, quits through the server and kills a port a failed
// test leaves behind. Header only; include it once per test program.
#pragma once
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/control_client.h"
#include "tests/window_run.h"

namespace {

// A number member of a control-server reply, or -999.
inline long member(const std::string &reply, const std::string &name)
{
    size_t at = reply.find("\"" + name + "\":");
    return at == std::string::npos ? -999 : atol(reply.c_str() + at + name.size() + 3);
}

// A count of a state reply's overlay_draws (rest, pad, event, change,
// capture): the paused overlay's pictures the window drew for it, or -999.
inline long overlay_drawn(const std::string &reply, const std::string &what)
{
    size_t at = reply.find("\"overlay_draws\":{");
    return at == std::string::npos ? -999 : member(reply.substr(at, reply.find('}', at) - at), what);
}

class ControlWindow : public WindowRun {
protected:
    void TearDown() override
    {
        if (pid > 0) kill(pid, SIGKILL), waitpid(pid, nullptr, 0);
        WindowRun::TearDown();
    }
    // Starts the port with a control server on a free port (--tcp PORT
    // before args) and connects; false when it does not answer.
    bool start_served(const std::vector<std::string> &args = {}, const std::vector<std::string> &env = {})
    {
        int port = free_port();
        if (port <= 0) return false;
        std::vector<std::string> all = {"--tcp", std::to_string(port)};
        all.insert(all.end(), args.begin(), args.end());
        pid = start(all, env);
        // Connected once the program listens, for as long as it runs (five
        // minutes at most: a guard, not a pace).
        for (int t = 0; t < 300; t++) {
            if (c.open(port, 1)) return true;
            if (ended(pid)) return false;
        }
        return false;
    }
    // The state report once it holds want, else the last. Each report is
    // answered by an iteration of the window's loop, so the asking goes at
    // the window's pace; it stops after 36000 of them (ten minutes of the
    // window's frames at full speed).
    std::string wait_state(const std::string &want)
    {
        std::string r;
        for (int t = 0; t < 36000; t++) {
            r = c.ask("{\"cmd\":\"state\"}");
            if (r.find(want) != std::string::npos || r.empty()) break;
        }
        return r;
    }
    // Quits through the server; the exit code and output.
    PortRun quit()
    {
        c.ask("{\"cmd\":\"quit\"}");
        PortRun r = finish(pid);
        pid = -1;
        return r;
    }
    ControlClient c;
    pid_t pid = -1;
};

}   // namespace
