#pragma once
// The Windows program (kestrelink.exe of the Windows build) run under Wine from the Linux side,
// with real clients on Linux sockets: a data folder in a temporary folder (given to the program
// as its Windows path on drive Z:), ports of its own in config.json, and printers of Wine's own
// spooler, made before the service starts by the Windows build's wine_printer tool. The printer
// «Офис» stands on a port whose command writes every job into a new file of the world's jobs
// folder; "Microsoft Print to PDF" is a virtual one (by its port). The printers live in the
// prefix, so tests that make them never run side by side (ctest's RESOURCE_LOCK).
//
// Only the Windows stage has Wine (wine_setup of support/namespace_wine.h); anywhere else the
// tests skip.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/free_port.h"
#include "support/kestrelink_process.h"
#include "support/namespace_wine.h"
#include "support/stand_in_tools.h"
#include "support/temp_dir.h"
#include "util/json.h"

namespace kestrelink::test {

// One word for /bin/sh, whatever the text holds.
inline std::string sh_word(const std::string& text) {
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// A port whose command (Wine runs it through /bin/sh) writes each job to a new file in `dir`.
inline std::string port_with_a_file_per_job(const std::filesystem::path& dir) {
    return "|cat > \"$(mktemp " + sh_word((dir / "job-XXXXXX").string()) + ")\"";
}

inline constexpr const char* OFFICE = "Офис";
inline constexpr const char* PDF = "Microsoft Print to PDF";

class WineWorld {
    const WineSetup setup_;

public:
    explicit WineWorld(WineSetup setup) : setup_(std::move(setup)) {
        std::filesystem::create_directories(jobs);
        config =
            Json{{"panel_port", panel},
                 {"lpd_port", lpd},
                 {"first_raw_port", raw},
                 {"printers", {{OFFICE, {{"enabled", true}, {"port", raw}, {"queue", "ofis"}, {"split_idle_ms", 0}}}}}};
        write_config();
        add_printer(OFFICE, port_with_a_file_per_job(jobs));
        add_printer(PDF, "PORTPROMPT:");
    }
    ~WineWorld() {
        for (const auto& [name, port] : printers_)
            wine_printer({"remove", name, port});
    }
    WineWorld(const WineWorld&) = delete;
    WineWorld& operator=(const WineWorld&) = delete;

    TempDir root;
    std::filesystem::path data = root / "data";
    std::filesystem::path jobs = root / "jobs";
    int panel = free_port();
    int raw = free_port();  // «Офис»
    int lpd = free_port();
    int udp = free_udp_port();
    Json config;  // what write_config puts into config.json
    std::filesystem::path exe = setup_.build / "kestrelink.exe";

    void write_config() const { write_file(data / "config.json", json_dump(config, {2, true})); }

    // The program copied into `folder` on the prefix's drive C: and run from there from now on.
    // --install-service checks every folder up to the drive's root, and on Z: the way passes the
    // folders of the Linux side (a clone or a prefix under /tmp, which Wine shows as open to
    // everyone, its mode being 1777); drive C:'s root ends the way. Returns the program's path on
    // C:, for a caller that names it to Wine itself (the Linux path would be Wine's Z:).
    std::string run_from_drive_c(const std::string& folder) {
        const std::filesystem::path place = setup_.prefix / "drive_c" / folder;
        std::filesystem::remove_all(place);
        std::filesystem::create_directories(place);
        std::filesystem::copy_file(exe, place / "kestrelink.exe");
        exe = place / "kestrelink.exe";
        return "C:\\" + folder + "\\kestrelink.exe";
    }

    // A printer of Wine's spooler on `port` for the life of the world. Throws when Wine refuses it.
    void add_printer(const std::string& name, const std::string& port) {
        const auto r = wine_printer({"add", name, port});
        if (r.code != 0)
            throw std::runtime_error("wine_printer add " + name + ": " + std::to_string(r.code) + " " + r.err);
        printers_[name] = port;
    }
    // Takes the printer away from Wine's spooler while the world goes on.
    bool remove_printer(const std::string& name) {
        const auto it = printers_.find(name);
        if (it == printers_.end()) return false;
        const bool gone = wine_printer({"remove", name, it->second}).code == 0;
        printers_.erase(it);
        return gone;
    }

    // Wine sets LOCALAPPDATA from the prefix's profile whatever the Linux side gives, so the
    // program's per-user folder is the prefix's, which goes with the run.
    std::map<std::string, std::string> env() const {
        return {{"KESTRELINK_DIR", windows_path(data)}, {"KESTRELINK_DISCOVERY_PORT", std::to_string(udp)}};
    }

    // The program started by hand in a console, as an administrator starts the service to watch
    // it: the Windows build's start_program holds the console and gives the program its standard
    // handles (the files in `out`), and SIGINT to the process reaches the program as Ctrl+C on
    // that console. (Wine turns SIGINT into Ctrl+C only for a program with a console, which one
    // of the window subsystem started from a Linux pipe does not have.) `more_env` is added to env().
    std::unique_ptr<KestrelinkProcess> start(const std::vector<std::string>& args, const std::string& out,
                                             const std::map<std::string, std::string>& more_env = {}) const {
        return std::make_unique<KestrelinkProcess>(setup_.wine64.string(), in_console(args), with_env(more_env),
                                                   root / out);
    }
    // As start() (in a console whose Ctrl+C reaches it), in a UTS namespace of the program's own whose Linux host name
    // is `host_name`: Wine's socket layer answers that name, while the prefix keeps the NetBIOS name it was made with.
    // `more_env` is added to env(). Only where UTS namespaces can be made (uts_namespaces()).
    std::unique_ptr<KestrelinkProcess> start_named(const std::string& host_name, const std::vector<std::string>& args,
                                                   const std::string& out,
                                                   const std::map<std::string, std::string>& more_env = {}) const {
        const auto all = with_env(more_env);
        std::vector<std::string> command = {
            "--uts", "/bin/sh", "-c", "hostname \"$0\" && exec \"$@\"", host_name, setup_.wine64.string()};
        for (const std::string& a : in_console(args))
            command.push_back(a);
        return std::make_unique<KestrelinkProcess>(UNSHARE, command, all, root / out);
    }
    // Whether this machine lets the tests make a UTS namespace (root, or a container that allows it).
    static bool uts_namespaces() { return run_kestrelink(UNSHARE, {"--uts", "/bin/true"}, {}).code == 0; }
    static constexpr const char* UNSHARE = "/usr/bin/unshare";

    // `more_env` is added to env().
    RunOutcome run(const std::vector<std::string>& args, const std::map<std::string, std::string>& more_env = {},
                   std::chrono::milliseconds limit = std::chrono::seconds(120)) const {
        return run_kestrelink(setup_.wine64.string(), with_exe(args), with_env(more_env), limit);
    }

    std::string log() const { return text_of(data / "kestrelink.log"); }
    std::string journal() const { return text_of(data / "jobs.jsonl"); }
    // The journal's records; a line cut short (one being written) is not among them.
    std::vector<Json> journal_records() const {
        std::vector<Json> out;
        const std::string text = journal();
        for (size_t at = 0, end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
            out.push_back(json_parse(text.substr(at, end - at)));
        return out;
    }
    std::vector<std::filesystem::path> job_files() const {
        std::vector<std::filesystem::path> out;
        for (const auto& e : std::filesystem::directory_iterator(jobs))
            out.push_back(e.path());
        return out;
    }

private:
    std::map<std::string, std::string> with_env(const std::map<std::string, std::string>& more_env) const {
        auto all = env();
        for (const auto& [k, v] : more_env)
            all[k] = v;
        return all;
    }
    static std::string text_of(const std::filesystem::path& p) {
        try {
            return read_file(p);
        } catch (...) {
            return {};
        }
    }
    // The program and `args` behind start_program's console (see start()).
    std::vector<std::string> in_console(const std::vector<std::string>& args) const {
        std::vector<std::string> all = {(setup_.build / "start_program.exe").string(), "console", windows_path(exe)};
        all.insert(all.end(), args.begin(), args.end());
        return all;
    }
    std::vector<std::string> with_exe(const std::vector<std::string>& args) const {
        std::vector<std::string> all = {exe.string()};
        all.insert(all.end(), args.begin(), args.end());
        return all;
    }
    // The first use of the spooler in a new prefix takes Wine some twenty seconds.
    RunOutcome wine_printer(const std::vector<std::string>& args) const {
        std::vector<std::string> all = {(setup_.build / "wine_printer.exe").string()};
        all.insert(all.end(), args.begin(), args.end());
        return run_kestrelink(setup_.wine64.string(), all, {}, std::chrono::seconds(120));
    }

    std::map<std::string, std::string> printers_;
};

// The Windows tools the program takes from the System folder (PowerShell, schtasks) replaced in
// the prefix by the Windows stand-in of the tests (stand_in_tool.exe), which records each call in
// ".stand-in" beside itself; Wine runs them in place of its own only when told so
// (WINEDLLOVERRIDES of `env()`). The prefix's own tools come back when the object goes.
class SystemToolStandIns {
public:
    explicit SystemToolStandIns(const WineSetup& setup) : SystemToolStandIns(setup, setup.prefix) {}
    // In `prefix` (a copy of the stage's, for one that lives in a namespace).
    SystemToolStandIns(const WineSetup& setup, const std::filesystem::path& prefix)
        : system_(prefix / "drive_c" / "windows" / "system32") {
        for (const auto& [tool, file] : tools()) {
            const auto path = system_ / file;
            std::filesystem::copy_file(path, backup(tool), std::filesystem::copy_options::overwrite_existing);
            std::filesystem::copy_file(setup.build / "stand_in_tool.exe", path,
                                       std::filesystem::copy_options::overwrite_existing);
            std::filesystem::create_directories(stand_in_folder(tool) / "calls");
        }
    }
    ~SystemToolStandIns() {
        std::error_code ec;
        for (const auto& [tool, file] : tools()) {
            const auto path = system_ / file;
            std::filesystem::copy_file(backup(tool), path, std::filesystem::copy_options::overwrite_existing, ec);
            std::filesystem::remove_all(stand_in_folder(tool), ec);
        }
    }
    SystemToolStandIns(const SystemToolStandIns&) = delete;
    SystemToolStandIns& operator=(const SystemToolStandIns&) = delete;

    std::map<std::string, std::string> env() const {
        const char* had = std::getenv("WINEDLLOVERRIDES");
        return {{"WINEDLLOVERRIDES",
                 std::string(had && *had ? std::string(had) + ";" : "") + "powershell.exe,schtasks.exe=n"}};
    }

    // The answer of `tool` to calls whose script text contains `text`, tried after the rules
    // given before it; a call that no rule matches gets no output and code 0. A path in an answer
    // is the Windows one (windows_path).
    void answer_when(const std::string& tool, const std::string& text, const StandInTools::Answer& a) const {
        add_answer_rule(rules(tool), text, a);
    }

    struct Call {
        std::vector<std::string> args;
        std::string script;  // the decoded -EncodedCommand, as the stand-in records it
    };
    std::vector<Call> calls(const std::string& tool) const {
        std::vector<Call> out;
        const auto dir = stand_in_folder(tool) / "calls";
        for (int n = 1; std::filesystem::exists(dir / std::to_string(n) / "script"); ++n) {
            Call c;
            const std::string argv = read_file(dir / std::to_string(n) / "argv");
            for (size_t at = 0, end; (end = argv.find('\0', at)) != std::string::npos; at = end + 1)
                c.args.push_back(argv.substr(at, end - at));
            c.script = read_file(dir / std::to_string(n) / "script");
            out.push_back(c);
        }
        return out;
    }

private:
    static const std::map<std::string, std::filesystem::path>& tools() {
        static const std::map<std::string, std::filesystem::path> t = {
            {"powershell", std::filesystem::path("WindowsPowerShell") / "v1.0" / "powershell.exe"},
            {"schtasks", "schtasks.exe"}};
        return t;
    }
    std::filesystem::path backup(const std::string& tool) const { return backups_.path() / tool; }
    // Where the stand-in of `tool` records its calls and reads its rules: beside it.
    std::filesystem::path stand_in_folder(const std::string& tool) const {
        return (system_ / tools().at(tool)).parent_path() / ".stand-in";
    }
    std::filesystem::path rules(const std::string& tool) const { return stand_in_folder(tool) / "rules" / tool; }

    std::filesystem::path system_;
    TempDir backups_;
};

}  // namespace kestrelink::test
