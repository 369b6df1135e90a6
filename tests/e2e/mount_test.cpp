// A folder of the real service connected as a drive by the window's own code in this process:
// the service makes the account through its stand-in PowerShell, this platform's state file
// takes the credential and the connection, and the password goes only where it must.
#include "support/where_tests_run.h"
#ifndef _WIN32

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/gui_settings.h"
#include "folders/mounts.h"
#include "platform/drives.h"
#include "service_world.h"
#include "support/folder_records.h"
#include "support/kestrelink_process.h"
#include "support/scoped_env.h"
#include "support/stand_in_tools.h"
#include "util/json.h"
#include "util/text.h"

namespace kestrelink::test {
namespace {

using namespace std::chrono_literals;

// The platform's own store, with the secrets it was handed kept aside for the test.
class Recording : public platform::Drives {
public:
    Recording() { platform::set_drives(this); }
    ~Recording() override { platform::set_drives(nullptr); }

    std::vector<std::string> blobs() const {
        std::lock_guard hold(mu_);
        return blobs_;
    }
    std::vector<std::optional<std::string>> passwords() const {
        std::lock_guard hold(mu_);
        return passwords_;
    }

    uint32_t cred_write(const platform::Credential& c) override {
        {
            std::lock_guard hold(mu_);
            blobs_.push_back(c.blob);
        }
        return real().cred_write(c);
    }
    uint32_t cred_delete(const std::string& target, uint32_t type) override { return real().cred_delete(target, type); }
    uint32_t get_connection(const std::string& local, std::string& remote, size_t capacity) override {
        return real().get_connection(local, remote, capacity);
    }
    uint32_t add_connection(const platform::NetResource& r, const std::optional<std::string>& password,
                            const std::optional<std::string>& user, uint32_t flags) override {
        {
            std::lock_guard hold(mu_);
            passwords_.push_back(password);
        }
        return real().add_connection(r, password, user, flags);
    }
    uint32_t cancel_connection(const std::string& name, uint32_t flags, bool force) override {
        return real().cancel_connection(name, flags, force);
    }
    uint32_t logical_drives() override { return real().logical_drives(); }
    std::string error_text(uint32_t code) override { return real().error_text(code); }

private:
    static platform::Drives& real() { return platform::native_drives(); }

    mutable std::mutex mu_;
    std::vector<std::string> blobs_;
    std::vector<std::optional<std::string>> passwords_;
};

// Every file below `dir` that holds `secret` as UTF-8 or as UTF-16LE.
std::vector<std::string> files_holding(const std::filesystem::path& dir, const std::string& secret) {
    std::vector<std::string> found;
    for (const auto& f : std::filesystem::recursive_directory_iterator(dir)) {
        if (!f.is_regular_file()) continue;
        const std::string bytes = read_file(f.path());
        if (bytes.find(secret) != std::string::npos || bytes.find(utf16le(secret)) != std::string::npos)
            found.push_back(f.path().string());
    }
    return found;
}

// The password the service set: what its account script found in KL_FOLDER_PW.
std::string password_set(const StandInTools& tools) {
    for (const auto& c : tools.calls())
        if (c.script.find("ConvertTo-SecureString $env:KL_FOLDER_PW") != std::string::npos) {
            const auto pw = c.env.find("KL_FOLDER_PW");
            return pw == c.env.end() ? "" : pw->second;
        }
    return "";
}

TEST(MountAgainstTheService, ConnectsThenGivesTheFolderBack) {
    ServiceWorld w;
    ScopedEnv env;
    StandInTools tools(env, w.root / "bin");
    tools.answer("powershell", {});
    tools.answer("icacls", {});
    tools.record_env({"KL_FOLDER_PW"});
    const std::filesystem::path photos = w.root / "Фото", user = w.root / "user";
    std::filesystem::create_directories(photos);
    w.share_folders({{"Фото", folder_record(photos.string(), "change", "1234-5678")}});
    env.set("KESTRELINK_DRIVES", (user / "drives.json").string());
    env.set("COMPUTERNAME", "PC-CLIENT");
    Recording drives;

    auto service_env = w.env();
    service_env["COMPUTERNAME"] = "PC-SERVER";
    KestrelinkProcess svc(KL_BINARY, {"--service"}, service_env, w.root / "out");
    ASSERT_TRUE(eventually([&] { return port_accepts(w.panel); }, 20s)) << w.log() << svc.err();

    GuiSettings gui((user / "окно.json").string());
    const Json server{{"ip", "127.0.0.1"}, {"panel", w.panel}, {"host", "PC-SERVER"}, {"host_id", "id-server"}};
    const Json result =
        mount(gui, server, Json{{"name", "Фото"}, {"rights", "change"}, {"need_code", true}}, "1234-5678", "z:");
    const std::string unc = "\\\\127.0.0.1\\Фото";
    EXPECT_EQ(result, (Json{{"ok", true}, {"letter", "Z"}, {"unc", unc}, {"note", ""}}));

    // The state file shows the drive and the logon, the account the service made.
    const std::string account = gui.with([](const Json& d) { return json_text(d["mounts"]["Z"]["user"]); });
    EXPECT_TRUE(account.starts_with("PC-SERVER\\klc_")) << account;
    Json state = json_parse(read_file(user / "drives.json"));
    EXPECT_EQ(state["connections"]["Z"]["unc"], unc);
    EXPECT_EQ(state["connections"]["Z"]["user"], account);
    EXPECT_EQ(state["connections"]["Z"]["state"], "connected");
    EXPECT_EQ(state["credentials"]["127.0.0.1"]["user"], account);

    // The password the service set is the one handed to the credential and the connection, and
    // it lies in no file: not the state, the settings, the configuration or the service's log.
    const std::string pw = password_set(tools);
    ASSERT_EQ(pw.size(), 20u);
    EXPECT_EQ(drives.blobs(), std::vector<std::string>{utf16le(pw)});
    EXPECT_EQ(drives.passwords(), std::vector<std::optional<std::string>>{pw});
    save_gui_settings(gui);
    for (const auto& dir : {w.data, user, w.root / "out"})
        EXPECT_EQ(files_holding(dir, pw), std::vector<std::string>{}) << dir;
    EXPECT_NE(w.log().find("Папка «Фото»: PC-CLIENT подключил (127.0.0.1), klc_"), std::string::npos) << w.log();

    // Given back: the credential goes, the service takes the account's rights back.
    tools.forget_calls();
    EXPECT_EQ(unmount(gui, "Z"), (Json{{"ok", true}}));
    state = json_parse(read_file(user / "drives.json"));
    EXPECT_FALSE(state["connections"].contains("Z"));
    EXPECT_FALSE(state["credentials"].contains("127.0.0.1"));
    bool revoked = false;
    for (const auto& c : tools.calls())
        revoked = revoked || c.script.find("/remove:g") != std::string::npos;
    EXPECT_TRUE(revoked);
    const Json grants = json_parse(read_file(w.data / "config.json"))["folders"]["Фото"]["grants"];
    EXPECT_EQ(grants, Json::object());

    svc.signal(SIGINT);
    EXPECT_EQ(svc.wait(10s), std::optional<int>(0));
}

}  // namespace
}  // namespace kestrelink::test

#else
KL_LINUX_ONLY_FILE(E2eMount, "whole-process: the program as a child process (support/kestrelink_process)")
#endif
