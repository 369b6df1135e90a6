/*
 * Works out the program's ports and file places from built-in names and environment variables. The
 * data files hang off DATA_DIR(), which falls back to PROGRAM_DATA_DIR(), so one override moves
 * them together, while the client's folder starts from PROGRAM_DATA_DIR() itself. The window's
 * files hang off GUI_DIR() instead, which is settled at its first call.
 */
#include "common/constants.h"

#include "platform/environment.h"
#include "platform/path_text.h"
#include "util/conversions.h"
#include "util/lasting.h"

namespace kestrelink {

namespace {

// The port the variable names, or `fallback` when it is unset, empty or outside 1…65535. A text
// that is no whole number throws ValidationError.
int port_from_env(const char* name, int fallback) {
    const std::string v = platform::env_text(name);
    if (!v.empty()) {
        // The range is checked before the value is narrowed to int: 65535 is taken, 0 and 65536
        // give the fallback.
        const long long p = to_int(v);
        if (p > 0 && p < 65536) return static_cast<int>(p);
    }
    return fallback;
}

}  // namespace

bool is_local_ip(const std::string& ip) {
    // Compared as exact text, so another spelling of the same address, such as 0:0:0:0:0:0:0:1 for
    // ::1, does not match.
    for (const char* l : LOCAL_IPS) {
        if (ip == l) return true;
    }
    return false;
}

int discovery_port() {
    return port_from_env("KESTRELINK_DISCOVERY_PORT", DISCOVERY_PORT);
}

int panel_port_default() {
    // A throw while this is initialised leaves it unset, and the next call reads the variable
    // again.
    static const int port = port_from_env("KESTRELINK_PANEL_PORT", PANEL_PORT);
    return port;
}

std::string PROGRAM_DATA_DIR() {
    std::string program_data = platform::env_text("ProgramData");
    if (program_data.empty()) program_data = platform::default_program_data();
    return platform::join_path(program_data, APP);
}

std::string DATA_DIR() {
    const std::string dir = platform::env_text("KESTRELINK_DIR");
    // The override is the data folder itself, with no APP added below it.
    if (!dir.empty()) return platform::path_text(dir);
    return PROGRAM_DATA_DIR();
}

std::string CONFIG_PATH() {
    return platform::join_path(DATA_DIR(), CONFIG_FILE);
}
std::string LOG_PATH() {
    return platform::join_path(DATA_DIR(), LOG_FILE);
}
std::string JOBS_PATH() {
    return platform::join_path(DATA_DIR(), JOBS_FILE);
}
std::string CONFIG_LOCK_PATH() {
    return platform::join_path(DATA_DIR(), CONFIG_LOCK_FILE);
}
std::string PANEL_PORT_PATH() {
    return platform::join_path(DATA_DIR(), PANEL_PORT_FILE);
}
std::string DRIVERS_DIR() {
    return platform::join_path(DATA_DIR(), DRIVERS_FOLDER);
}

std::string CLIENT_DIR() {
    return platform::join_path(PROGRAM_DATA_DIR(), CLIENT_FOLDER);
}

std::string gui_dir_for(const std::string& local_app_data, const std::string& home) {
    return platform::join_path(local_app_data.empty() ? home : local_app_data, APP);
}

std::string GUI_DIR() {
    static const Lasting<std::string> dir(gui_dir_for(platform::env_text("LOCALAPPDATA"), platform::home_dir()));
    return dir.get();
}
std::string GUI_SETTINGS() {
    return platform::join_path(GUI_DIR(), "окно.json");
}
std::string CLIENT_LOG() {
    return platform::join_path(GUI_DIR(), "client.log");
}

}  // namespace kestrelink
