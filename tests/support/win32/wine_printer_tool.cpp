// Printers of Wine's spooler for tests that drive the Windows program from the Linux side: the
// tool adds a printer that stays in the prefix after it ends, or removes one again.
//     wine_printer add NAME PORT      exit 0, or 1 with the reason on standard error
//     wine_printer remove NAME PORT   exit 0 when the printer was there and is gone, else 1
// Anything else: the usage on standard error, exit 2.
#include <cstdio>
#include <exception>
#include <string>

#include "support/win32/wine_printer.h"
#include "util/win32/wide.h"

int wmain(int argc, wchar_t** argv) {
    using namespace kestrelink;
    if (argc != 4) {
        std::fputs("usage: wine_printer add|remove NAME PORT\n", stderr);
        return 2;
    }
    const std::string verb = utf8_of_utf16(argv[1]), name = utf8_of_utf16(argv[2]), port = utf8_of_utf16(argv[3]);
    try {
        if (verb == "add") {
            test::WinePrinter(name, port).keep();
            return 0;
        }
        if (verb == "remove") return test::remove_wine_printer(name, port) ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    std::fputs("usage: wine_printer add|remove NAME PORT\n", stderr);
    return 2;
}
