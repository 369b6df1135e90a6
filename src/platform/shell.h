#pragma once
// Opening a file or a folder as the user's desktop would on a double click: a folder in the file
// manager, a log in the program registered for its type. Nothing waits for the program that
// opens it, and whether it managed is never told.
//
//   if (std::filesystem::exists(CLIENT_LOG())) platform::shell().open(CLIENT_LOG());
//
// open throws OsError when the desktop's opener cannot be started (on Linux: no xdg-open on
// PATH; on Windows: no program for the file's type) or, on Windows, when the path is no file or
// folder that is there, given by its full name (ENOENT): a web address or a name of the shell's
// own is never opened. The caller decides what the user hears of it.
#include <string>

namespace kestrelink::platform {

class Shell {
public:
    virtual ~Shell() = default;
    virtual void open(const std::string& path) = 0;
};

Shell& shell();
void set_shell(Shell* s);  // nullptr: the platform's own again
Shell& native_shell();

}  // namespace kestrelink::platform
