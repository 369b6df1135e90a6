#pragma once
// Rights on folders as a test sees them: a folder is held where the path seam (FakePaths, say)
// says the path leads at that moment, and every grant and every revocation is recorded with the
// place of the folder it went through, whatever the path leads to by then.
//
//   FakeFolderRights rights;
//   ... the code under test holds D:\Фото, then D:\Фото is made to lead elsewhere ...
//   EXPECT_EQ(rights.grants()[0].place, "D:\\Фото");
//   EXPECT_EQ(rights.revokes(), (std::vector<FakeFolderRights::Revoke>{{"D:\\Фото", "PC-1\\klc_0123456789"}}));
//   rights.fail_with("права на папку не выданы: отказано в доступе");       // every later grant
//   rights.fail_revokes_with("права на папку не сняты: отказано в доступе");  // every later revocation
#include <mutex>
#include <string>
#include <vector>

#include "platform/folder_rights.h"

namespace kestrelink::test {

class FakeFolderRights : public platform::FolderRights {
public:
    FakeFolderRights();  // installs itself
    ~FakeFolderRights() override;

    struct Grant {
        std::string place;
        std::string account;
        bool modify = false;
        bool operator==(const Grant&) const = default;
    };
    struct Revoke {
        std::string place;
        std::string account;
        bool operator==(const Revoke&) const = default;
    };
    std::vector<Grant> grants() const;
    std::vector<Revoke> revokes() const;
    void forget_grants();
    // Later grants throw RuntimeError with `message` (empty: they succeed again).
    void fail_with(const std::string& message);
    // Later revocations throw RuntimeError with `message` (empty: they succeed again).
    void fail_revokes_with(const std::string& message);

    std::unique_ptr<platform::HeldFolder> hold(const std::string& path) override;

private:
    friend class FakeHeldFolder;
    void granted(const Grant& g);
    void revoked(const Revoke& r);
    mutable std::mutex mu_;
    std::vector<Grant> grants_;
    std::vector<Revoke> revokes_;
    std::string failure_;
    std::string revoke_failure_;
};

}  // namespace kestrelink::test
