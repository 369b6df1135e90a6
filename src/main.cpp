// The program's entry: the command line chooses the role.
#include <cstdio>

#include "core/constants.h"

int main(int, char**) {
    std::fprintf(stderr, "Kestrelink %s: эта сборка пока ничего не запускает.\n", kestrelink::VERSION);
    return 1;
}
