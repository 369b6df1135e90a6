#pragma once
// A user of the computer who exchanges two names in a folder of theirs over and over
// (renameat2 RENAME_EXCHANGE) through a handle of that folder, so wherever the folder is moved,
// whoever opens one of the names in it a second time may get the other file. Linux only.
//
//   test::NameExchanger user(data, "config.json", "theirs.json", 65534);
//   secure_data_folder();
#ifndef _WIN32
#include <sys/types.h>

#include <filesystem>
#include <string>

namespace kestrelink::test {

class NameExchanger {
public:
    // Starts a child process as `uid` (its group the same number, no other groups) that opens
    // `folder` and then exchanges `a` and `b` in it until this object goes; a failed exchange (a
    // name missing) is tried again. Returns once the folder is open. Needs root to take another
    // user's ids; throws std::runtime_error otherwise, or when the child cannot open the folder.
    NameExchanger(const std::filesystem::path& folder, const std::string& a, const std::string& b, uid_t uid);
    ~NameExchanger();
    NameExchanger(const NameExchanger&) = delete;
    NameExchanger& operator=(const NameExchanger&) = delete;

private:
    void stop() noexcept;
    pid_t pid_;
};

}  // namespace kestrelink::test
#endif
