// A line client of the window's control server for the tests that drive
// the real program: connect (waiting while the program starts), send a
// request line, read reply lines, close or reset; and a free port on the
// loopback address for the program to listen on.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

struct ControlClient {
    int fd = -1;
    std::string pending;

    ~ControlClient() { drop(); }
    // Connects to 127.0.0.1:port, retrying for up to `seconds`.
    bool open(int port, int seconds = 90)
    {
        for (int t = 0; t < seconds * 10; t++) {
            fd = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons((uint16_t)port);
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (connect(fd, (sockaddr *)&a, sizeof a) == 0) return true;
            close(fd);
            fd = -1;
            usleep(100000);
        }
        return false;
    }
    void send_text(const std::string &text) { send(fd, text.data(), text.size(), MSG_NOSIGNAL); }
    // The next line, or "" when none arrives within ms.
    std::string line(int ms = 30000)
    {
        for (int waited = 0;; waited += 50) {
            size_t nl = pending.find('\n');
            if (nl != std::string::npos) {
                std::string l = pending.substr(0, nl);
                pending.erase(0, nl + 1);
                return l;
            }
            if (waited >= ms) return "";
            pollfd p = {fd, POLLIN, 0};
            if (poll(&p, 1, 50) > 0) {
                char buf[16384];
                ssize_t n = recv(fd, buf, sizeof buf, 0);
                if (n <= 0) return "";
                pending.append(buf, (size_t)n);
            }
        }
    }
    std::string ask(const std::string &request)
    {
        send_text(request + "\n");
        return line();
    }
    // Closes at once; with reset the peer sees a connection reset.
    void drop(bool reset = false)
    {
        if (fd < 0) return;
        if (reset) {
            linger l = {1, 0};
            setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        }
        close(fd);
        fd = -1;
    }
};

// A TCP port on the loopback address that nothing listens on now.
inline int free_port()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    int port = 0;
    if (bind(fd, (sockaddr *)&a, sizeof a) == 0 && getsockname(fd, (sockaddr *)&a, &n) == 0) port = ntohs(a.sin_port);
    close(fd);
    return port;
}
