/*
 * Hands out held folders for paths that the platform's path layer knows as directories, and
 * records the rights granted or revoked through them. A handle fixes its place when it is made and
 * passes each request back to the FakeFolderRights object, which notes it or throws the failure
 * the test has set.
 */
#include "fakes/fake_folder_rights.h"

#include "platform/path_segments.h"
#include "platform/paths.h"
#include "util/errors.h"

namespace kestrelink::test {

// Holds a plain reference to the fake that made it, so grant and revoke must not be called after
// that fake is gone.
class FakeHeldFolder : public platform::HeldFolder {
public:
    FakeHeldFolder(FakeFolderRights& owner, std::string place) : owner_(owner), place_(std::move(place)) {}
    std::string place() const override { return place_; }
    void grant(const std::string& account_full, bool modify) override {
        owner_.granted({place_, account_full, modify});
    }
    void revoke(const std::string& account_full) override { owner_.revoked({place_, account_full}); }

private:
    FakeFolderRights& owner_;
    std::string place_;
};

FakeFolderRights::FakeFolderRights() {
    platform::set_folder_rights(this);
}
FakeFolderRights::~FakeFolderRights() {
    platform::set_folder_rights(nullptr);
}

std::vector<FakeFolderRights::Grant> FakeFolderRights::grants() const {
    std::lock_guard hold(mu_);
    return grants_;
}

std::vector<FakeFolderRights::Revoke> FakeFolderRights::revokes() const {
    std::lock_guard hold(mu_);
    return revokes_;
}

void FakeFolderRights::forget_grants() {
    std::lock_guard hold(mu_);
    grants_.clear();
}

void FakeFolderRights::fail_with(const std::string& message) {
    std::lock_guard hold(mu_);
    // Stays in force for every later grant until replaced; an empty message switches it off.
    failure_ = message;
}

void FakeFolderRights::fail_revokes_with(const std::string& message) {
    std::lock_guard hold(mu_);
    revoke_failure_ = message;
}

std::unique_ptr<platform::HeldFolder> FakeFolderRights::hold(const std::string& path) {
    platform::Paths& paths = platform::paths();
    if (!paths.is_dir(path)) return nullptr;
    // Resolved once, here: later grants and revokes are recorded under this place, not under the
    // path as the caller wrote it.
    return std::make_unique<FakeHeldFolder>(*this, platform::without_trailing_separators(paths.final_path(path)));
}

void FakeFolderRights::granted(const Grant& g) {
    std::lock_guard hold(mu_);
    // Thrown before recording, so grants() lists only those that succeeded.
    if (!failure_.empty()) throw RuntimeError(failure_);
    grants_.push_back(g);
}

void FakeFolderRights::revoked(const Revoke& r) {
    std::lock_guard hold(mu_);
    if (!revoke_failure_.empty()) throw RuntimeError(revoke_failure_);
    revokes_.push_back(r);
}

}  // namespace kestrelink::test
