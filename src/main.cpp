// The program's entry: the command line chooses the role.
#include <cstdlib>
#include <iostream>

#include "app/entry.h"

int main(int argc, char** argv) {
    int code = kestrelink::run_process(argc, argv);
    // A line begun without its end is still written.
    std::cout.flush();
    std::cerr.flush();
    // Worker threads of a role may still run; the process ends here without waiting for them
    // or running destructors under their feet.
    std::_Exit(code);
}
