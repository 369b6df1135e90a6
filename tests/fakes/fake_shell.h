#pragma once
// The desktop's opener as a record: every path asked to open, in order; it may fail as a
// missing opener does.
#include <mutex>
#include <string>
#include <vector>

#include "platform/shell.h"

namespace kestrelink::test {

class FakeShell : public platform::Shell {
public:
    FakeShell();  // installs itself
    ~FakeShell() override;

    // Not 0: every open throws OsError with this number (2: the opener is not there).
    int fail = 0;

    std::vector<std::string> opened() const;
    void open(const std::string& path) override;

private:
    mutable std::mutex mu_;
    std::vector<std::string> opened_;
};

}  // namespace kestrelink::test
