#pragma once
// Owners and rights as a test says, for what the machine cannot show (a Windows DACL that lets
// Users change a file the administrators own): every path is the program's own unless the test
// names it foreign; make_own makes it own and is recorded, or fails for the paths in `failing`.
// Links and kinds are still judged by the real folder handle.
//
//   FakeOwnership own;
//   own.foreign.insert(data + "/config.json");
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/ownership.h"

namespace kestrelink::test {

class FakeOwnership : public platform::Ownership {
public:
    FakeOwnership();  // installs itself
    ~FakeOwnership() override;

    std::set<std::string> foreign;
    std::set<std::string> failing;
    std::vector<std::string> made_own() const;

    bool is_own(platform::native_handle h, const std::string& path, bool folder) override;
    void make_own(platform::native_handle h, const std::string& path, bool folder) override;

private:
    mutable std::mutex mu_;
    std::vector<std::string> made_;
};

}  // namespace kestrelink::test
