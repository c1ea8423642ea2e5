// The game window with its control server, for tests that drive the real
// program and read its state between the steps: a number member of a
// reply, and a fixture that starts the port on a free port, connects,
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
long member(const std::string &reply, const std::string &name)
{
    size_t at = reply.find("\"" + name + "\":");
    return at == std::string::npos ? -999 : atol(reply.c_str() + at + name.size() + 3);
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
        return c.open(port);
    }
    // The state report once it holds want (at most a minute), else the last.
    std::string wait_state(const std::string &want)
    {
        std::string r;
        for (int t = 0; t < 600; t++) {
            r = c.ask("{\"cmd\":\"state\"}");
            if (r.find(want) != std::string::npos) break;
            usleep(100000);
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
