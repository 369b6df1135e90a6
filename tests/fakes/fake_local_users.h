#pragma once
// Local callers as a test says: one user behind every loopback connection (or none that can be
// told), with the folders that user may read or modify. Every lookup is recorded with the ends it
// was asked about. Lookups come from the panel's workers while the test reads what was recorded.
//
//   FakeLocalUsers users;  // an administrator behind every connection until told otherwise
//   users.set_caller(FakeLocalUser({"D:\\Фото"}));  // may read D:\Фото, nothing else
//   users.set_caller(std::nullopt);                   // nobody known
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/local_users.h"

namespace kestrelink::test {

class FakeLocalUser : public platform::LocalUser {
public:
    // A user who may read the folders `readable`, and read and modify the folders `writable`;
    // paths as the caller asks about them, compared exactly.
    explicit FakeLocalUser(std::vector<std::string> readable = {}, std::vector<std::string> writable = {})
        : readable(std::move(readable)), writable(std::move(writable)) {}
    static FakeLocalUser administrator();

    bool admin = false;
    std::vector<std::string> readable, writable;
    std::string name = "1000";  // the account

    std::string account() const override { return name; }
    bool is_admin() const override { return admin; }
    bool may(const std::string& path, bool modify) const override;
};

class FakeLocalUsers : public platform::LocalUsers {
public:
    FakeLocalUsers();  // installs itself
    ~FakeLocalUsers() override;

    // The user behind every later connection; none: no caller can be told.
    void set_caller(std::optional<FakeLocalUser> user);

    struct Lookup {
        platform::Endpoint client, server;
    };
    std::vector<Lookup> lookups() const;

    std::unique_ptr<platform::LocalUser> loopback_user(const platform::Endpoint& client,
                                                       const platform::Endpoint& server) override;

private:
    mutable std::mutex mu_;
    std::optional<FakeLocalUser> caller_ = FakeLocalUser::administrator();
    std::vector<Lookup> lookups_;
};

}  // namespace kestrelink::test
