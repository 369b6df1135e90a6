/*
 * Answers credential and drive calls from two maps, connections by letter and credentials by
 * target. Apart from error_text, which only looks up a message, the platform calls follow one
 * order: run the test's hook, take the lock, record the call, then give the failure the test asked
 * for or do the work. The getters return copies made under the same lock.
 */
#include "fakes/fake_drives.h"

#include "util/text.h"

namespace kestrelink::test {

namespace {

// "Z:" -> "Z".
std::string letter_of(const std::string& local_name) {
    // Any other shape is used as the key unchanged, so "Z" and "Z:" find the same connection.
    return local_name.size() == 2 && local_name[1] == ':' ? local_name.substr(0, 1) : local_name;
}

}  // namespace

FakeDrives::FakeDrives() {
    platform::set_drives(this);
}
FakeDrives::~FakeDrives() {
    platform::set_drives(nullptr);
}

void FakeDrives::connect(const std::string& letter, const std::string& remote, uint32_t state) {
    std::lock_guard hold(mu_);
    // The letter is the key as given and must come without a colon, because get_connection looks
    // up "Z" when asked for "Z:".
    connections_[letter] = {remote, state};
}

std::map<std::string, FakeDrives::Connection> FakeDrives::connections() const {
    std::lock_guard hold(mu_);
    return connections_;
}

std::map<std::string, platform::Credential> FakeDrives::credentials() const {
    std::lock_guard hold(mu_);
    return credentials_;
}

void FakeDrives::store(const platform::Credential& c) {
    std::lock_guard hold(mu_);
    credentials_[c.target] = c;
}

std::vector<FakeDrives::Call> FakeDrives::calls() const {
    std::lock_guard hold(mu_);
    return calls_;
}

std::vector<std::string> FakeDrives::names() const {
    std::vector<std::string> out;
    for (const Call& c : calls())
        out.push_back(c.name);
    return out;
}

void FakeDrives::forget_calls() {
    std::lock_guard hold(mu_);
    calls_.clear();
}

// 0 means no failure, so an entry holding 0 acts like a missing one.
uint32_t FakeDrives::failing(const std::string& call) const {
    const auto it = fail.find(call);
    return it == fail.end() ? 0 : it->second;
}

// Must run before mu_ is taken: the hook may call back into this fake, for example connect() or
// calls(), and those lock the same non-recursive mutex.
void FakeDrives::enter(const std::string& call) const {
    if (during) during(call);
}

uint32_t FakeDrives::cred_write(const platform::Credential& c) {
    enter("cred_write");
    std::lock_guard hold(mu_);
    // Recorded before the failure check, here and in the calls below, so refused calls are listed
    // too.
    calls_.push_back({.name = "cred_write", .credential = c});
    if (const uint32_t code = failing("cred_write")) return code;
    credentials_[c.target] = c;
    return 0;
}

uint32_t FakeDrives::cred_delete(const std::string& target, uint32_t type) {
    enter("cred_delete");
    std::lock_guard hold(mu_);
    calls_.push_back({.name = "cred_delete", .credential = {.type = type, .target = target}});
    if (const uint32_t code = failing("cred_delete")) return code;
    // Only the target selects the credential; the type is recorded but not compared.
    return credentials_.erase(target) ? 0 : platform::kErrorNotFound;
}

uint32_t FakeDrives::get_connection(const std::string& local_name, std::string& remote, size_t capacity) {
    enter("get_connection");
    std::lock_guard hold(mu_);
    calls_.push_back({.name = "get_connection", .local = local_name});
    if (const uint32_t code = failing("get_connection")) return code;
    const auto it = connections_.find(letter_of(local_name));
    if (it == connections_.end()) return platform::kErrorNotConnected;
    if (utf16le(it->second.remote).size() / 2 + 1 > capacity) return platform::kErrorMoreData;
    remote = it->second.remote;
    // `remote` is filled in even when the state is not 0, so a caller that gets
    // kErrorConnectionUnavail still learns the path.
    return it->second.state;
}

uint32_t FakeDrives::add_connection(const platform::NetResource& r, const std::optional<std::string>& password,
                                    const std::optional<std::string>& user, uint32_t flags) {
    enter("add_connection");
    std::lock_guard hold(mu_);
    calls_.push_back({.name = "add_connection",
                      .local = r.local_name,
                      .remote = r.remote_name,
                      .user = user,
                      .password = password,
                      .flags = flags});
    if (const uint32_t code = failing("add_connection")) return code;
    // Replaces whatever the letter had, including an unavailable connection, and resets its state
    // to 0.
    connections_[letter_of(r.local_name)] = {r.remote_name, 0};
    return 0;
}

uint32_t FakeDrives::cancel_connection(const std::string& name, uint32_t flags, bool force) {
    enter("cancel_connection");
    std::lock_guard hold(mu_);
    calls_.push_back({.name = "cancel_connection", .local = name, .flags = flags, .force = force});
    if (const uint32_t code = failing("cancel_connection")) return code;
    return connections_.erase(letter_of(name)) ? 0 : platform::kErrorNotConnected;
}

uint32_t FakeDrives::logical_drives() {
    enter("logical_drives");
    std::lock_guard hold(mu_);
    calls_.push_back({.name = "logical_drives"});
    // The result is a drive mask, not an error number, so any failure number set for this call
    // shows as 0.
    return failing("logical_drives") ? 0 : mask;
}

std::string FakeDrives::error_text(uint32_t code) {
    std::lock_guard hold(mu_);
    const auto it = texts.find(code);
    return it != texts.end() ? it->second : "системный текст " + std::to_string(code);
}

}  // namespace kestrelink::test
