#pragma once
// The shared folders of the service: local folders opened to the network for other computers
// that hold an access code.
//
// STAND-IN: this build has no folder sharing yet. The object prepares the configuration as the
// real one does, offers no folders and refuses every change; the folders subsystem replaces
// this file and folders.cpp.
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "util/json.h"

namespace kestrelink {

class Config;
class Event;

class Folders {
public:
    // Adds empty `folders` and `folder_clients` maps to the configuration where they are
    // missing (not saved). Starts nothing and runs no command.
    explicit Folders(Config& cfg);
    Folders(const Folders&) = delete;
    Folders& operator=(const Folders&) = delete;

    Config& cfg;
    // Taken before the configuration lock, never after it.
    std::recursive_mutex lock;
    std::map<std::string, Json> state;  // share name -> result of its last check
    std::map<std::string, Json> fails;  // address -> failed access attempts
    std::optional<bool> fw_ok;          // the firewall rule is in place; none until known

    // Body of the "folders" thread: returns once `stop` is set.
    void loop(const Event& stop);

    Json status();       // SharedFolderEntry list
    Json public_list();  // RemoteFolderEntry list

    std::string add(const std::string& path, const std::string& name, const std::string& rights, bool use_code);
    void update(const std::string& name, const Json& ch);
    void remove(const std::string& name);
    void revoke(const std::string& name, const std::string& h, const std::string& why = "отключён");
    Json connect(const std::string& ip, const Json& d);
    Json disconnect(const std::string& ip, const Json& d);
};

}  // namespace kestrelink
