#pragma once
// The machine id of systemd and the kernel's host name.
#include <string>

#include "platform/machine.h"

namespace kestrelink::platform {

class LinuxMachine : public Machine {
public:
    explicit LinuxMachine(std::string id_path = "/etc/machine-id") : id_path_(std::move(id_path)) {}
    std::string machine_guid() override;
    std::string host_name() override;

private:
    std::string id_path_;
};

}  // namespace kestrelink::platform
