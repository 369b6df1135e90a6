#pragma once
// A Windows user's credentials and drive letters as a test sets them, with every call recorded
// as it came, passwords included: tests check what was handed over. Nothing here enforces
// Windows' rules; a test that wants a refusal names its number in `fail`.
//
//   FakeDrives drives;                                         // drive C: only, nothing connected
//   drives.connect("Z", "\\\\10.0.0.5\\Фото");                  // WNetGetConnection answers 0
//   drives.connect("Y", "\\\\10.0.0.6\\Архив", platform::kErrorConnectionUnavail);
//   drives.fail["add_connection"] = platform::kErrorSessionCredentialConflict;
//   ... run the code under test ...
//   EXPECT_EQ(drives.names(), (std::vector<std::string>{"get_connection", "cred_write", ...}));
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/drives.h"

namespace kestrelink::test {

class FakeDrives : public platform::Drives {
public:
    FakeDrives();  // installs itself
    ~FakeDrives() override;

    // What a letter ("Z") is connected to, and what WNetGetConnection answers for it: 0 or
    // kErrorConnectionUnavail.
    struct Connection {
        std::string remote;
        uint32_t state = 0;
    };
    void connect(const std::string& letter, const std::string& remote, uint32_t state = 0);
    std::map<std::string, Connection> connections() const;
    // Target -> the credential last written for it.
    std::map<std::string, platform::Credential> credentials() const;
    void store(const platform::Credential& c);

    // Set before the code under test runs.
    uint32_t mask = 1u << 2;  // C:
    // Call name -> the number it answers, changing nothing: "cred_write", "cred_delete",
    // "get_connection", "add_connection", "cancel_connection", "logical_drives" (answers 0).
    std::map<std::string, uint32_t> fail;
    // Error number -> the system's message ("" for none); any other number has the text
    // "системный текст N".
    std::map<uint32_t, std::string> texts;
    // Runs at the start of every call with its name, outside the fake's own lock.
    std::function<void(const std::string&)> during;

    struct Call {
        std::string name{};
        std::string local{};                            // get/add/cancel: the local name
        std::string remote{};                           // add: the remote name
        std::optional<std::string> user{}, password{};  // add
        uint32_t flags = 0;                             // add, cancel
        bool force = false;                             // cancel
        platform::Credential credential{};              // cred_write; cred_delete: target and type
    };
    std::vector<Call> calls() const;
    std::vector<std::string> names() const;  // of every call, in order
    void forget_calls();

    uint32_t cred_write(const platform::Credential& c) override;
    uint32_t cred_delete(const std::string& target, uint32_t type) override;
    uint32_t get_connection(const std::string& local_name, std::string& remote, size_t capacity) override;
    uint32_t add_connection(const platform::NetResource& r, const std::optional<std::string>& password,
                            const std::optional<std::string>& user, uint32_t flags) override;
    uint32_t cancel_connection(const std::string& name, uint32_t flags, bool force) override;
    uint32_t logical_drives() override;
    std::string error_text(uint32_t code) override;

private:
    uint32_t failing(const std::string& call) const;
    void enter(const std::string& call) const;

    mutable std::mutex mu_;
    std::map<std::string, Connection> connections_;
    std::map<std::string, platform::Credential> credentials_;
    std::vector<Call> calls_;
};

}  // namespace kestrelink::test
