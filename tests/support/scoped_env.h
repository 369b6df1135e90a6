#pragma once
// Environment variables set for the life of the object and restored (or removed) afterwards.
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kestrelink::test {

class ScopedEnv {
public:
    ScopedEnv() = default;
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

    // Sets `name`; the first call for a name remembers the value to restore.
    void set(const std::string& name, const std::string& value);
    void unset(const std::string& name);

private:
    void remember(const std::string& name);
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Makes `folder` (a UTF-8 path text) the system's temporary folder for this process and the
// processes it starts while `env` lives: TMPDIR on Linux; TMP, which Windows reads first, and
// TEMP on Windows.
void set_temp_folder(ScopedEnv& env, const std::string& folder);

}  // namespace kestrelink::test
