#pragma once
// The service as another computer runs it, for whole-process tests between network namespaces:
// `kestrelink --service` in the namespace the test built, and in namespaces of its own for the
// host name and the mounts, where its machine id is bind-mounted over the system's. It shares
// one printer (new printers are shared by default) on the namespace's own ports: panel 8100,
// discovery 9199, RAW from 9100.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/kestrelink_process.h"
#include "support/net_namespace.h"
#include "support/spool_writer.h"
#include "support/temp_dir.h"
#include "util/json.h"

namespace kestrelink::test {

// The start-up line that tells a service answers probes.
inline const std::string LISTENING = "Обнаружение слушает UDP 9199";

// The file's bytes; empty when it cannot be read (not written yet).
inline std::string text_of(const std::filesystem::path& file) {
    try {
        return read_file(file);
    } catch (...) {
        return {};
    }
}

class PeerService {
public:
    PeerService(const Namespace& ns, const std::string& host, const std::string& machine_id, const std::string& printer)
        : data_(dir_ / "data") {
        write_spool_printers(dir_ / "spool", Json::array({spool_printer(printer, "USB001", "HP Universal")}));
        write_file(dir_ / "machine-id", machine_id + "\n");
        const std::string script =
            set_host_name(host) + " && mount --bind \"$1\" /etc/machine-id && exec \"$2\" --service";
        const auto argv = ns.exec_inside({"unshare", "--uts", "--mount", "--propagation", "private", "/bin/sh", "-c",
                                          script, host, (dir_ / "machine-id").string(), KL_BINARY});
        process_ = std::make_unique<KestrelinkProcess>(argv[0], std::vector<std::string>(argv.begin() + 1, argv.end()),
                                                       env(), dir_ / "out");
    }

    // The shell command that makes "$0" the host name. `hostname` takes letters, digits, '-' and
    // '.' alone; any other name (a line break, a character past ASCII, as a peer may send) is set
    // by the system call itself.
    static std::string set_host_name(const std::string& host) {
        const bool plain = std::all_of(host.begin(), host.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
        });
        if (plain) return "hostname \"$0\"";
        return "python3 -c 'import os, socket, sys; socket.sethostname(os.fsencode(sys.argv[1]))' \"$0\"";
    }

    std::map<std::string, std::string> env() const {
        return {{"KESTRELINK_DIR", data_.string()},
                {"KESTRELINK_SPOOL", (dir_ / "spool").string()},
                {"KESTRELINK_DISCOVERY_PORT", "9199"},
                {"KESTRELINK_PANEL_PORT", "8100"},
                {"LOCALAPPDATA", (dir_ / "local").string()}};
    }

    bool listening() const { return text_of(data_ / "kestrelink.log").find(LISTENING) != std::string::npos; }
    std::string report() const { return text_of(data_ / "kestrelink.log") + process_->out() + process_->err(); }
    KestrelinkProcess& process() { return *process_; }

private:
    TempDir dir_;
    std::filesystem::path data_;
    std::unique_ptr<KestrelinkProcess> process_;
};

}  // namespace kestrelink::test
