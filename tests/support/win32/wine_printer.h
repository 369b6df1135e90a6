#pragma once
// Printers of Wine's own spooler for the tests that run under Wine. A fresh Wine prefix has no
// printer; a WinePrinter adds one for the life of the object, on Wine's PostScript driver and on
// a port of the test's choosing, which is also listed among the spooler's ports. Wine hands every
// RAW job of a printer on a port "|command" to that command's standard input, byte for byte: the
// command runs through /bin/sh on the Linux side, and EndDocPrinter returns once it has ended.
//
// Wine spools a job to a file named by its job number, and every process numbers its jobs from 1:
// two processes printing at once write into one file. A WinePrinter therefore holds a mutex of the
// whole Wine prefix while it lives, so that the tests that print take turns. The mutex belongs to
// the thread that took it: a test makes and drops its printers on one thread.
#include <filesystem>
#include <memory>
#include <string>

namespace kestrelink::test {

// The driver of a WinePrinter unless it names another.
inline constexpr const char* WINE_TEST_DRIVER = "Kestrelink Test PostScript";

class WinePrinter {
public:
    // Throws std::runtime_error with the system's error number when Wine refuses the printer. The
    // driver is Wine's PostScript driver under the name `driver`.
    WinePrinter(std::string name, std::string port, const std::string& driver = WINE_TEST_DRIVER);
    ~WinePrinter();  // the printer deleted and its port taken off the list again, unless kept
    WinePrinter(const WinePrinter&) = delete;
    WinePrinter& operator=(const WinePrinter&) = delete;

    // The printer outlives the object (and the program): remove_wine_printer takes it away. The
    // turn goes with the object all the same, so whoever prints on a kept printer must not print
    // beside the tests that take turns.
    void keep() { kept_ = true; }

    const std::string& name() const { return name_; }
    const std::string& port() const { return port_; }

private:
    std::shared_ptr<void> turn_;  // first: taken before the printer is added, given back after
    std::string name_, port_;
    bool kept_ = false;
};

// The printing turn a WinePrinter holds, for a test that must see no other test's printers while
// it lives. The thread that holds it takes it again at once.
std::shared_ptr<void> take_printing_turn();

// Deletes the printer `name` and takes `port` off the spooler's list; a printer or port that is
// not there is no error. Answers whether the printer was there and is gone now.
bool remove_wine_printer(const std::string& name, const std::string& port);

// The port whose command writes each job to the file at `unix_path` (a Linux path), replacing
// what the file held.
std::string port_writing_to(const std::string& unix_path);

// The port whose command keeps each job whole as a file <nanoseconds>.prn in the Linux folder
// `unix_dir`: written under another name first, so that a job read there is complete.
std::string port_keeping_jobs_in(const std::string& unix_dir);

// The Linux path Wine keeps a Windows path at (its wine_get_unix_file_name); throws outside Wine.
std::string unix_path_of(const std::filesystem::path& windows_path);

}  // namespace kestrelink::test
