#include "app/entry.h"

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>

#include "app/serve.h"
#include "app/service_log.h"
#include "client/job_files.h"
#include "commands/printer_list.h"
#include "commands/service_control.h"
#include "commands/setup_choices.h"
#include "common/config.h"
#include "common/constants.h"
#include "folders/stop_all.h"
#include "net/scan.h"
#include "platform/console.h"
#include "platform/elevation.h"
#include "platform/environment.h"
#include "platform/folder_handle.h"
#include "platform/log_file.h"
#include "util/clock.h"
#include "util/errors.h"
#include "util/file.h"
#include "util/file_open.h"
#include "util/json.h"
#include "util/lasting.h"
#include "util/log.h"
#include "util/std_streams.h"
#include "util/text.h"
#include "util/time_text.h"
#ifdef KL_WINDOW
#include "gui/window.h"
#endif

namespace kestrelink {

namespace {

// The window on `start_tab` ("": the default tab). A build without the toolkit says so instead.
int run_window(const std::string& start_tab) {
#ifdef KL_WINDOW
    return gui::run(start_tab.empty() ? std::nullopt : std::optional<std::string>(start_tab));
#else
    std::cerr << "Окно Kestrelink в этой сборке недоступно." << std::endl;
    return 1;
#endif
}

// What an interrupt (Ctrl+C) that reaches no handler of the role counts as: an error that
// escaped the role.
struct Interrupted : Error {
    Interrupted() : Error("работа прервана") {}
    const char* kind() const noexcept override { return "Interrupt"; }
};

// The error as one line, the console's and crash.log's alike: a path or a name in its text may
// hold line breaks and terminal controls, and both show it as it was given.
std::string error_line(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return one_line(std::string(kind_of(e)) + ": " + e.what());
    } catch (...) {
        return "Error: неизвестная ошибка";
    }
}

// The argument list as a list of quoted texts: ['C:\\Program Files\\kestrelink.exe', '--service']
std::string argument_list(const std::vector<std::string>& argv) {
    std::string out = "[";
    for (size_t i = 0; i < argv.size(); ++i) {
        if (i) out += ", ";
        out += "'";
        for (char c : argv[i]) {
            if (c == '\\')
                out += "\\\\";
            else
                out += c;
        }
        out += "'";
    }
    return out + "]";
}

// The folder for crash.log when the data folder takes none: Kestrelink in LOCALAPPDATA, else in
// TEMP, else in the working folder.
std::filesystem::path crash_folder() {
    std::string base = platform::env_text("LOCALAPPDATA");
    if (base.empty()) base = platform::env_text("TEMP");
    if (base.empty()) base = ".";
    return path_from_utf8(base) / APP;
}

// Appends to crash.log in the data folder when that folder is the program's own and the file is
// too (or not there yet), through the folder's handle: nobody else can then put anything in its
// place. Only an administrator's role makes the folder (as the program's own); a role of a user
// (the window) makes nothing under ProgramData.
bool append_to_data_folder(bool admin, const std::string& entry) {
    try {
        if (!admin) {
            const auto [parent, name] = platform::FolderHandle::open_parent(DATA_DIR());
            if (!parent.exists(name)) return false;
        }
        platform::FolderHandle::own(DATA_DIR(), platform::NotOwn::refuse).append_own_file(CRASH_LOG, entry);
        return true;
    } catch (...) {
        return false;
    }
}

// The fallback for a role with the highest rights: its folders and files are where a user may
// have been first (the working folder of a run started by sudo, C:\Windows\Temp for SYSTEM), and
// one of theirs could lead the entry into a file of the system's. Only a folder of the program's
// own is used; else the entry stays on standard error alone.
void append_to_own_fallback(const std::string& entry) {
    platform::FolderHandle::own(utf8_of(crash_folder()), platform::NotOwn::refuse).append_own_file(CRASH_LOG, entry);
}

// The fallback for a user's role: the user's own folder, reached the ordinary way.
void append_to_user_fallback(const std::string& entry) {
    const std::filesystem::path folder = crash_folder();
    make_folders(utf8_of(folder));
    append_file(utf8_of(folder / CRASH_LOG), entry);
}

// A command that logs to its file without the console copy may still have been typed at a
// console: each ERROR record goes to standard error as well, as its bare message (the log's
// words, kept to one line), the way the commands that keep no log show theirs. So a run that ends
// for a failure says why where it was started, not only in the log.
void errors_also_on_console() {
    add_log_handler([](Level level, std::string_view message) {
        if (level == Level::Error) write_std(StdStream::Err, std::string(message) + "\n");
    });
}

// The service log without its console copy, with the failures on standard error; answers the
// data folder, held in `role` from now on.
const OwnFolder& start_command_log(RoleFolder& role) {
    const OwnFolder& data = role.hold(start_service_log(false)).files();
    errors_also_on_console();
    return data;
}

// The scan of the further arguments: each progress text as a line as soon as it comes (a scan
// of large networks takes a while), then the result as JSON. Targets that cannot be read are
// notes of the plan, so the command ends with 0 whatever it found.
int run_scan(const std::vector<std::string>& args) {
    std::string extra;
    for (size_t i = 1; i < args.size(); ++i)
        extra += (i > 1 ? " " : "") + args[i];
    const Json result = scan(extra, [](const std::string& text) { std::cout << text << std::endl; });
    std::cout << json_dump(result, {.indent = 1}) << "\n" << std::flush;
    return 0;
}

}  // namespace

int main_role(const std::vector<std::string>& args, RoleFolder& role) {
    const std::string first = args.empty() ? std::string() : args[0];
    const size_t further = args.empty() ? 0 : args.size() - 1;

    if (first == "--service") return serve(role);
    if (first == "--install-service" || first == "--install") {
        start_command_log(role);
        return install_service(true);
    }
    if (first == "--uninstall-service" || first == "--uninstall") {
        // The task goes also when the data folder cannot be held: then no folder is closed.
        const OwnFolder* data = nullptr;
        try {
            data = &start_command_log(role);
        } catch (const std::exception& e) {
            write_std(StdStream::Err, one_line(e.what()) + "\n");
        }
        return uninstall_service(data);
    }
    if (first == "--purge-folders") {
        Config cfg(start_command_log(role), CONFIG_FILE);
        const int code = stop_all(cfg, true);
        // The defaults name no client, so the run took nobody's account away.
        return cfg.unreadable ? 1 : code;
    }
    if (first == "--start-service") return start_service();
    if (first == "--apply-setup" && further >= 1) {
        return apply_setup(args[1], start_command_log(role));
    }
    if (first == "--list") return list_printers(std::cout);
    if (first == "--scan") return run_scan(args);
    if ((first == "--add-printer" || first == "--remove-printer") && further >= 2) {
        platform::setup_logging(CLIENT_LOG(), false);
        errors_also_on_console();
        return run_job_file(first, args[1], args[2]);
    }
    if (first == "--find") return run_window("find");
    if (first == "--log") return run_window("log");
    if (first == "--settings") return run_window("settings");
    if (first == "--folders") return run_window("folders");
    return run_window("");
}

void _crash_log(const std::vector<std::string>& argv, const std::exception_ptr& error,
                const platform::FolderHandle* data) noexcept {
    try {
        // Each line of the entry stays one line, whatever the command line and the error text
        // hold: an argument or a tool's output could otherwise pass for an entry of its own.
        const std::string entry = "\r\n" + one_line(local_time_text(clock().wall_now()) + " " + argument_list(argv)) +
                                  "\r\n" + error_line(error) + "\r\n";
        const bool admin = platform::elevation().is_admin();
        if (data) {
            // The folder the role held from its start, through its handle: never the one its
            // name may lead to by now.
            try {
                data->append_own_file(CRASH_LOG, entry);
                return;
            } catch (...) {
            }
        } else if (append_to_data_folder(admin, entry)) {
            return;
        }
        if (admin)
            append_to_own_fallback(entry);
        else
            append_to_user_fallback(entry);
    } catch (...) {
    }
}

int run_process(int argc, char** argv) {
    std::vector<std::string> all(argv, argv + argc);
    route_iostreams_to_std();
    try {
        auto& con = platform::console();
        con.attach_parent_console();
        con.set_app_user_model_id("Orbelund.Kestrelink");
        con.repair_std_handles();
    } catch (...) {
        // A console that cannot be repaired leaves the streams as they are; the role runs anyway.
    }
    // Until a role takes interrupts itself (the service's accept loop), an interrupt ends the
    // role like an escaping error: a crash-log entry and code 3. The role runs on the main
    // thread, so the interrupt's own thread ends the process.
    // Lives to the process's end: an interrupt's thread may still use it.
    static Lasting<RoleFolder> role;
    try {
        platform::console().set_interrupt_handler([all] {
            auto error = std::make_exception_ptr(Interrupted());
            _crash_log(all, error, role.get().held());
            std::cout.flush();
            std::cerr << "Ошибка: " << error_line(error) << std::endl;
            std::_Exit(3);
        });
    } catch (...) {
    }
    try {
        return main_role(std::vector<std::string>(all.begin() + (all.empty() ? 0 : 1), all.end()), role.get());
    } catch (...) {
        auto error = std::current_exception();
        _crash_log(all, error, role.get().held());
        // A console user sees why the command failed without looking for crash.log.
        std::cerr << "Ошибка: " << error_line(error) << std::endl;
        return 3;
    }
}

}  // namespace kestrelink
