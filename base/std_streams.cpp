// std_streams: the closed standard streams opened on /dev/null, lowest
// first, so that each open takes the number of the stream it stands for.
#include "base/std_streams.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

int std_streams_open(void)
{
    for (int fd = 0; fd <= 2; fd++) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        // The lower ones are open: the lowest free number is fd. Inherited
        // as a stream would be (no O_CLOEXEC).
        int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened != fd) {
            fprintf(stderr, "cannot open /dev/null for the closed standard stream %d: %s\n", fd, strerror(errno));
            return 0;
        }
    }
    return 1;
}
