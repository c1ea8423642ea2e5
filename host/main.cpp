// The executable's entry: runs the host and records its exit code in the
// diagnostics log before returning it to the system.
#include "host/diagnostics.h"
#include "host/host_main.h"

int main(int argc, char **argv)
{
    int code = host_main(argc, argv);
    rur_diagnostics_exit(code);
    return code;
}
