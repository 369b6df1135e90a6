#pragma once
// The smallest world of the folder operations: a config.json of the test's own, a Windows
// computer's folders (FakePaths) with the rights given on them (FakeFolderRights), a PowerShell that answers by the
// text of each script (FakeProcesses), with every log record kept; the caller of the operations is an administrator
// unless a test passes another.
//
//   FolderWorld w;
//   w.paths.folder("D:\\Фото");
//   w.load({{"folders", {{"Фото", w.folder("D:\\Фото")}}}});
//   w.when("Get-SmbShare -Name 'Фото'", {.out = "D:\\Фото\r\n"});
//   w.f->add(..., &w.admin);
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/config.h"
#include "fakes/fake_folder_rights.h"
#include "fakes/fake_local_users.h"
#include "fakes/fake_paths.h"
#include "fakes/fake_processes.h"
#include "folders/folders.h"
#include "folders/golden.h"
#include "support/folder_records.h"
#include "support/log_capture.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "util/errors.h"
#include "util/json.h"

namespace kestrelink::test {

struct FolderWorld {
    // What a script whose text contains `text` answers; `timeout` acts out the runner's limit.
    struct Reply {
        std::string out{};
        std::string err{};  // with a non-zero code: the runner's error text
        uint32_t code = 0;
        bool timeout = false;
        std::function<void()> before{};  // runs first, on the calling thread
    };

    FolderWorld() {
        env.set("COMPUTERNAME", "PC-1");
        processes.answer = [this](const FakeProcesses::Call& call) {
            const std::string script = call.script();
            Reply reply;
            {
                std::lock_guard hold(mu);
                for (const auto& [text, r] : rules)
                    if (script.find(text) != std::string::npos) {
                        reply = r;
                        break;
                    }
            }
            if (reply.before) reply.before();
            if (reply.timeout) throw TimeoutError("«powershell» не завершился за 180 с");
            return platform::RunResult{reply.code, reply.out, reply.err};
        };
    }
    ~FolderWorld() {
        // No run may answer through this world any more.
        f.reset();
    }

    // From here on the folders and their rights are this computer's own (the platform's path and
    // folder-rights seams), while the records, the scripts and the log stay the world's.
    void use_this_computers_folders() {
        platform::set_paths(nullptr);
        platform::set_folder_rights(nullptr);
    }

    // Rules are tried in the order given; the first whose text the script contains answers.
    // A script no rule matches succeeds silently.
    void when(const std::string& text, Reply reply) {
        std::lock_guard hold(mu);
        rules.emplace_back(text, std::move(reply));
    }
    void fail_when(const std::string& text, const std::string& message) { when(text, {.err = message, .code = 1}); }
    void forget_rules() {
        std::lock_guard hold(mu);
        rules.clear();
    }

    std::filesystem::path file() const { return tmp / "config.json"; }

    // config.json as a user's file, and the store and the folders object over it.
    void load(const Json& data) {
        write_file(file(), json_dump(data, {.indent = 2}));
        f.reset();
        cfg = std::make_unique<Config>(file().string());
        f = std::make_unique<Folders>(*cfg);
    }
    // The file as the last save left it; null when nothing was saved since forget_file().
    Json saved() const { return std::filesystem::exists(file()) ? json_parse(read_file(file())) : Json(); }
    void forget_file() const { std::filesystem::remove(file()); }

    // The scripts run so far, each as the caller wrote it (the runner's wrapper taken off).
    std::vector<std::string> scripts() const {
        std::vector<std::string> list;
        for (const auto& call : processes.calls()) {
            const std::string s = call.script();
            const size_t start = s.find("try {\n") + 6;
            const size_t end = s.rfind("\nexit 0\n}");
            list.push_back(s.substr(start, end - start));
        }
        return list;
    }
    size_t runs() const { return processes.calls().size(); }

    Json live(const std::string& key) const {
        std::lock_guard hold(cfg->lock);
        return cfg->data[key];
    }

    // A record as the service writes it: where its path led when it was opened is the path itself.
    static Json folder(const std::string& path, Json grants = Json::object(), const std::string& rights = "read",
                       const std::string& code = "1234-5678") {
        return folder_record(path, rights, code, grants, path);
    }
    static Json client(const std::string& account, const std::string& host) {
        return folder_client_record(account, host, "10.0.0.7", "08.03.2025 09:00");
    }

    TempDir tmp;
    ScopedEnv env;
    FakePaths paths;
    FakeFolderRights rights;  // the folders' rights, held where `paths` leads at the check
    FakeProcesses processes;
    LogCapture log;
    FakeLocalUser admin = FakeLocalUser::administrator();  // a caller who may open any folder
    std::mutex mu;
    std::vector<std::pair<std::string, Reply>> rules;
    std::unique_ptr<Config> cfg;
    std::unique_ptr<Folders> f;
};

}  // namespace kestrelink::test
