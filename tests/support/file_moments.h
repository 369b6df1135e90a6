#pragma once
// The moments of a file's making a test looks at it in, through util/system_file.h's seam: right
// after SystemFile::open made it (the state the creating call gave it, before the program did
// anything else with it), and at its first write (there, and still empty). Installed for the
// whole process while the object lives; every call is still the system's own.
//
//   test::FileMoments moments([&](const std::string& path, const char* moment) {
//       if (path.ends_with(".tmp")) seen.push_back(test::others_access(path_from_utf8(path)));
//   });
//   keep_bad_copy(config);
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "util/system_file.h"

namespace kestrelink::test {

class FileMoments : public FileCalls {
public:
    // `look` gets the path the file was opened by and "opened" or "first write"; it runs on the
    // thread that makes the file, which waits for it.
    using Look = std::function<void(const std::string& path, const char* moment)>;
    explicit FileMoments(Look look);
    ~FileMoments() override;
    FileMoments(const FileMoments&) = delete;
    FileMoments& operator=(const FileMoments&) = delete;

    void opened(SystemHandle h, const std::string& path) noexcept override;
    SystemError write(SystemHandle h, const char* data, size_t size, size_t& done) noexcept override;
    SystemError close(SystemHandle h) noexcept override;

private:
    Look look_;
    std::mutex mu_;
    std::map<SystemHandle, std::string> unwritten_;  // files opened and not written to yet
};

}  // namespace kestrelink::test
