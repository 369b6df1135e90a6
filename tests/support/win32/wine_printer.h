#pragma once
// Printers of Wine's own spooler for the tests that run under Wine. A fresh Wine prefix has no
// printer; a WinePrinter adds one for the life of the object, on Wine's PostScript driver and on
// a port of the test's choosing, which is also listed among the spooler's ports. Wine hands every
// RAW job of a printer on a port "|command" to that command's standard input, byte for byte: the
// command runs through /bin/sh on the Linux side, and EndDocPrinter returns once it has ended.
#include <filesystem>
#include <string>

namespace kestrelink::test {

// The driver of every WinePrinter.
inline constexpr const char* WINE_TEST_DRIVER = "Kestrelink Test PostScript";

class WinePrinter {
public:
    // Throws std::runtime_error with the system's error number when Wine refuses the printer.
    WinePrinter(std::string name, std::string port);
    ~WinePrinter();  // the printer deleted and its port taken off the list again
    WinePrinter(const WinePrinter&) = delete;
    WinePrinter& operator=(const WinePrinter&) = delete;

    const std::string& name() const { return name_; }
    const std::string& port() const { return port_; }

private:
    std::string name_, port_;
};

// The port whose command writes each job to the file at `unix_path` (a Linux path), replacing
// what the file held.
std::string port_writing_to(const std::string& unix_path);

// The Linux path Wine keeps a Windows path at (its wine_get_unix_file_name); throws outside Wine.
std::string unix_path_of(const std::filesystem::path& windows_path);

}  // namespace kestrelink::test
