// The Linux side's hand on a Tk program under Wine. Tk's `send` on Windows goes through the
// Running Object Table of the Windows session, which a Linux program cannot reach; this program
// has a Tk interpreter of its own there (its main window withdrawn) and passes each command it is
// given to the other program's interpreter, one at a time, until its input ends.
//
// Both ways a message is "<word> <count>\n" and then `count` fields, each "<bytes>\n" and that
// many bytes. Requests: "attach" (no fields) answers "ok" with the names of the other
// interpreters; "eval", "items" and "later" carry the target's name and then the words of one
// command: "eval" answers its result as one field, "items" the result's list items, "later"
// queues the command in the target's event loop and answers nothing. Tk's message boxes are the
// system's own on Windows, out of `send`'s reach: "box" (a process number) answers the title, the
// text and the buttons of the box that process shows (nothing while it shows none), "press" (a
// process number and "ok", "yes" or "no") presses one of its buttons; "windows" (a process number)
// names the process's top-level windows (process, class, shown or hidden, title), for a failure's report. A request
// that fails answers "error" with its message.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <exception>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/system_box.h"
#include "tk/interp.h"
#include "util/win32/wide.h"

namespace {

using kestrelink::tk::Arg;
using kestrelink::tk::Interp;

bool read_message(std::string& word, std::vector<std::string>& fields) {
    size_t count = 0;
    if (!(std::cin >> word >> count) || std::cin.get() != '\n') return false;
    fields.assign(count, {});
    for (std::string& field : fields) {
        size_t size = 0;
        if (!(std::cin >> size) || std::cin.get() != '\n') return false;
        field.resize(size);
        if (size && !std::cin.read(field.data(), static_cast<std::streamsize>(size))) return false;
    }
    return true;
}

void write_message(const std::string& word, const std::vector<std::string>& fields) {
    std::cout << word << ' ' << fields.size() << '\n';
    for (const std::string& field : fields)
        std::cout << field.size() << '\n' << field;
    std::cout.flush();
}

// A process by its number; any but this one for an empty text.
unsigned long process_of(const std::string& text) {
    return text.empty() ? kestrelink::test::ANY_OTHER_PROCESS : std::stoul(text);
}

std::vector<std::string> answer(Interp& tk, const std::string& word, const std::vector<std::string>& fields) {
    if (word == "attach") {
        const std::string own = tk.call({"tk", "appname"}).text();
        std::vector<std::string> others;
        for (const std::string& name : tk.call({"winfo", "interps"}).items())
            if (name != own) others.push_back(name);
        return others;
    }
    if (fields.empty()) throw std::runtime_error("no target");
    if (word == "box") {
        const auto box = kestrelink::test::shown_system_box(process_of(fields[0]));
        if (!box) return {};
        std::vector<std::string> shown = {box->title, box->message};
        shown.insert(shown.end(), box->buttons.begin(), box->buttons.end());
        return shown;
    }
    if (word == "windows") {
        struct Search {
            DWORD process;
            std::vector<std::string> found;
        } search{static_cast<DWORD>(process_of(fields[0])), {}};
        EnumWindows(
            [](HWND w, LPARAM data) -> BOOL {
                auto* s = reinterpret_cast<Search*>(data);
                DWORD pid = 0;
                GetWindowThreadProcessId(w, &pid);
                if (s->process == static_cast<DWORD>(kestrelink::test::ANY_OTHER_PROCESS) ? pid == GetCurrentProcessId()
                                                                                          : pid != s->process)
                    return TRUE;
                wchar_t cls[64] = {}, title[256] = {};
                GetClassNameW(w, cls, 64);
                GetWindowTextW(w, title, 256);
                s->found.push_back(std::to_string(pid) + " " + kestrelink::utf8_of_utf16(cls) +
                                   (IsWindowVisible(w) ? " shown " : " hidden ") + kestrelink::utf8_of_utf16(title));
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&search));
        return search.found;
    }
    if (word == "press") {
        if (fields.size() != 2 || !kestrelink::test::press_system_box(fields[1], process_of(fields[0])))
            throw std::runtime_error("no box to press");
        return {};
    }
    if (word != "eval" && word != "items" && word != "later") throw std::runtime_error("unknown request " + word);
    // A list of the words is a script that runs them as one command, each word as it is.
    const Arg command = Arg::list(std::vector<Arg>(fields.begin() + 1, fields.end()));
    if (word == "later") {
        tk.call({"send", fields[0], tk.script({"after", "idle", command})});
        return {};
    }
    const auto result = tk.call({"send", fields[0], command});
    if (word == "eval") return {result.text()};
    return result.items();
}

}  // namespace

int main() {
    try {
        _setmode(_fileno(stdin), _O_BINARY);
        _setmode(_fileno(stdout), _O_BINARY);
        Interp tk;
        tk.call({"wm", "withdraw", "."});
        std::string word;
        std::vector<std::string> fields;
        while (read_message(word, fields)) {
            try {
                write_message("ok", answer(tk, word, fields));
            } catch (const std::exception& e) {
                write_message("error", {e.what()});
            }
        }
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "tk_send_bridge: " << e.what() << "\n";
        return 1;
    }
}
