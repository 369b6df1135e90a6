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

// KESTRELINK_DIR when set and not empty, else APP inside ProgramData (the platform's default
// folder when ProgramData is not set). Read from the environment at each call.
std::string DATA_DIR();
std::string CONFIG_PATH();  // config.json
std::string LOG_PATH();     // kestrelink.log
std::string JOBS_PATH();    // jobs.jsonl
std::string DRIVERS_DIR();  // драйверы

}  // namespace kestrelink
