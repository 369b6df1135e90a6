// The program's entry: the command line chooses the role.
#include <cstdio>
#include <cstdlib>

#include "app/entry.h"

int main(int argc, char** argv) {
    int code = kestrelink::run_process(argc, argv);
    std::fflush(stdout);
    std::fflush(stderr);
    // Worker threads of a role may still run; the process ends here without waiting for them
    // or running destructors under their feet.
    std::_Exit(code);
}
