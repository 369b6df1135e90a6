#pragma once
// The program's constants and the places of its files.
#include <string>

namespace kestrelink {

inline constexpr const char* VERSION = "1.3.4";
inline constexpr const char* APP = "Kestrelink";
inline constexpr const char* TASK_NAME = "Kestrelink";

// The three address texts that count as this computer.
inline constexpr const char* LOCAL_IPS[] = {"127.0.0.1", "::1", "::ffff:127.0.0.1"};
bool is_local_ip(const std::string& ip);

// The built-in base address of the update feed.
inline constexpr const char* FEED = "https://updates.kestrelink.example/kestrelink";

inline constexpr int PANEL_PORT = 8100;

// The UDP port (IPv4) of discovery probes and of the service's responder.
inline constexpr int DISCOVERY_PORT = 9199;
// The port the service's responder listens on: DISCOVERY_PORT, unless the environment variable
// KESTRELINK_DISCOVERY_PORT names another (whole-process tests run side by side).
int discovery_port();

// The panel's port when the configuration names none usable: PANEL_PORT, unless the environment variable
// KESTRELINK_PANEL_PORT names another (whole-process tests run side by side). Read once.
int panel_port_default();

// Ports that this system's client creates for other computers' printers (compared lower-cased).
inline constexpr const char* CLIENT_PORT_PREFIX = "kestrelink_";

// The program's folders by their names: in the data folder (драйверы, обновления) and in
// PROGRAM_DATA_DIR (клиент).
inline constexpr const char* DRIVERS_FOLDER = "драйверы";
inline constexpr const char* UPDATES_FOLDER = "обновления";
inline constexpr const char* CLIENT_FOLDER = "клиент";

// The names of the files in the data folder that more than one module names.
inline constexpr const char* CONFIG_FILE = "config.json";
inline constexpr const char* JOBS_FILE = "jobs.jsonl";
inline constexpr const char* LOG_FILE = "kestrelink.log";
inline constexpr const char* CRASH_LOG = "crash.log";
// The file whose locks tell which role may change the settings (platform/settings_hold.h).
inline constexpr const char* CONFIG_LOCK_FILE = "config.lock";
// The port the service serves its panel on, for the window, which may not read config.json
// (common/panel_port_file.h).
inline constexpr const char* PANEL_PORT_FILE = "panel_port.json";

// APP inside ProgramData (the platform's default folder when ProgramData is not set: C:\ProgramData
// on Windows), whatever KESTRELINK_DIR says. Read from the environment at each call, as are the
// folders below. Every path here is written with the system's separators (platform/path_text.h):
// "\" on Windows, also where the environment wrote "/".
std::string PROGRAM_DATA_DIR();
// KESTRELINK_DIR when set and not empty, else PROGRAM_DATA_DIR().
std::string DATA_DIR();
std::string CONFIG_PATH();       // config.json
std::string LOG_PATH();          // kestrelink.log
std::string JOBS_PATH();         // jobs.jsonl
std::string CONFIG_LOCK_PATH();  // config.lock
std::string PANEL_PORT_PATH();   // panel_port.json
std::string DRIVERS_DIR();       // драйверы

// The client's folder (клиент in PROGRAM_DATA_DIR; the data folder's override does not move
// it): the elevated printer installation makes it as the program's own and unpacks servers' driver
// packages below it; the window makes nothing there.
std::string CLIENT_DIR();

// The per-user window folder: APP under `local_app_data` when that is not empty, else under `home`.
std::string gui_dir_for(const std::string& local_app_data, const std::string& home);
// gui_dir_for(LOCALAPPDATA, the home folder) as the environment was when first asked; unlike the
// folders above these keep that first value for the life of the process, so a window never
// reads its settings from one place and writes them to another. Nothing is created.
std::string GUI_DIR();
std::string GUI_SETTINGS();  // окно.json in GUI_DIR()
std::string CLIENT_LOG();    // client.log in GUI_DIR()

}  // namespace kestrelink
