// A user who takes every lock they can in the service's data folder (the folder and each file
// they may open, with flock and with fcntl's record locks) makes no record of the service wait:
// a settings change is answered, a peer's jobs are all printed, and the service ends on SIGTERM.
// The same user locking what it can open in the spooler's folder holds no job either. The
// program's own writers coordinate through lock files only its account may open.
#include "support/where_tests_run.h"
#ifndef _WIN32

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "e2e/service_world.h"
#include "platform/sockets.h"
#include "support/http_reply.h"
#include "support/kestrelink_process.h"
#include "support/outsiders.h"
#include "util/json.h"

namespace kestrelink {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// User 65534 holding every lock it can take in `folder` while the object lives: flock (exclusive)
// and a record lock of the whole file (shared: a file opened for reading takes no other) on the
// folder and on every entry of it that opens for reading.
class LocksOfNobody {
public:
    explicit LocksOfNobody(const fs::path& folder) {
        int ready[2], stop[2];
        if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(stop, O_CLOEXEC) != 0) return;
        stop_ = stop[1];
        const std::string path = folder.string();
        held_ = std::async(std::launch::async, [=] {
            std::string said;
            test::as_nobody(
                [&](int out) {
                    ::close(ready[0]);
                    ::close(stop[1]);
                    int count = 0;
                    std::vector<std::string> names = {"."};
                    for (const auto& e : fs::directory_iterator(path))
                        names.push_back(e.path().filename().string());
                    const int dir = ::open(path.c_str(), O_RDONLY | O_DIRECTORY);
                    for (const std::string& name : names) {
                        const int fd = ::openat(dir, name.c_str(), O_RDONLY | O_NONBLOCK);
                        if (fd < 0) continue;
                        struct flock whole {};
                        whole.l_type = F_RDLCK;
                        whole.l_whence = SEEK_SET;
                        const bool both = ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fcntl(fd, F_SETLK, &whole) == 0;
                        if (both) {
                            ++count;
                            (void)!::write(out, (name + "\n").data(), name.size() + 1);
                        }
                    }
                    (void)!::write(ready[1], &count, sizeof count);
                    char c;
                    while (::read(stop[0], &c, 1) > 0) {
                    }
                    return 0;
                },
                &said);
            ::close(ready[1]);
            ::close(stop[0]);
            return said;
        });
        pollfd p{ready[0], POLLIN, 0};
        if (::poll(&p, 1, 30000) == 1 && ::read(ready[0], &count_, sizeof count_) != sizeof count_) count_ = 0;
        ::close(ready[0]);
    }
    ~LocksOfNobody() { let_go(); }
    LocksOfNobody(const LocksOfNobody&) = delete;
    LocksOfNobody& operator=(const LocksOfNobody&) = delete;

    int count() const { return count_; }

    // The names locked, once the locks are let go.
    std::string let_go() {
        if (stop_ >= 0) ::close(stop_);
        stop_ = -1;
        return held_.valid() ? held_.get() : std::string();
    }

private:
    int stop_ = -1;
    int count_ = 0;
    std::future<std::string> held_;
};

void send_raw_job(int port, const std::string& bytes) {
    auto c = platform::connect_tcp("127.0.0.1", static_cast<uint16_t>(port), 5s);
    c.send_all(bytes);
}

TEST(OthersLocks, AUserHoldingEveryLockInTheDataFolderHoldsNoRecordOfTheService) {
    if (const auto why = test::cannot_read_as_nobody()) GTEST_SKIP() << *why;
    test::ServiceWorld w;
    fs::permissions(w.root.path(), fs::perms::all, fs::perm_options::replace);
    std::optional<test::KestrelinkProcess> svc;
    svc.emplace(KL_BINARY, std::vector<std::string>{"--service"}, w.env(), w.root / "out");
    ASSERT_TRUE(test::eventually([&] { return test::port_accepts(w.raw) && test::port_accepts(w.panel); }, 30s))
        << w.log() << svc->err();
    // One job first, so that the journal is there to be locked too.
    send_raw_job(w.raw, "%!PS первое\n");
    ASSERT_TRUE(test::eventually([&] { return fs::exists(w.data / "jobs.jsonl"); }, 20s)) << svc->out();

    LocksOfNobody locks(w.data);
    ASSERT_GE(locks.count(), 4) << "the folder, config.json, kestrelink.log and jobs.jsonl are locked";

    const auto asked = std::chrono::steady_clock::now();
    const test::HttpReply save = test::parse_reply(test::post_settings(w.panel, R"({"auto_update": false})", 10s));
    EXPECT_EQ(save.status, 200) << save.body;
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 5s);
    EXPECT_EQ(json_parse(test::read_file(w.data / "config.json"))["auto_update"], false);

    for (int i = 2; i <= 101; ++i)
        send_raw_job(w.raw, "%!PS задание " + std::to_string(i) + "\n");
    EXPECT_TRUE(test::eventually([&] { return fs::exists(w.spool / "documents" / "101.json"); }, 60s)) << svc->out();
    // The jobs run side by side, so they take the spooler's numbers in any order.
    std::multiset<std::string> sent = {"%!PS первое\n"}, printed;
    for (int i = 1; i <= 101; ++i) {
        if (i > 1) sent.insert("%!PS задание " + std::to_string(i) + "\n");
        printed.insert(test::read_file(w.spool / "documents" / (std::to_string(i) + ".prn")));
    }
    EXPECT_EQ(printed, sent);

    svc->signal(SIGTERM);
    EXPECT_EQ(svc->wait(20s), std::optional<int>(0)) << svc->err();
    const std::string locked = locks.let_go();
    EXPECT_NE(locked.find("kestrelink.log\n"), std::string::npos) << locked;
    EXPECT_EQ(locked.find("kestrelink.log.lock"), std::string::npos) << "the writers' lock is the service's alone";
    // Every record went into the file while the locks were held.
    EXPECT_EQ(test::count_of(w.log(), "RAW OK от 127.0.0.1"), 101u) << w.log();
}

// The spooler's folder is as open to other users as the data folder: the numbers of the jobs
// are taken under a lock that no other user can hold, so printing goes on while they lock what
// they can open there.
TEST(OthersLocks, AUserHoldingEveryLockInTheSpoolFolderHoldsNoJob) {
    if (const auto why = test::cannot_read_as_nobody()) GTEST_SKIP() << *why;
    test::ServiceWorld w;
    fs::permissions(w.root.path(), fs::perms::all, fs::perm_options::replace);
    std::optional<test::KestrelinkProcess> svc;
    svc.emplace(KL_BINARY, std::vector<std::string>{"--service"}, w.env(), w.root / "out");
    ASSERT_TRUE(test::eventually([&] { return test::port_accepts(w.raw); }, 30s)) << w.log() << svc->err();
    // One job first, so that the spooler's files are there to be locked.
    send_raw_job(w.raw, "%!PS первое\n");
    ASSERT_TRUE(test::eventually([&] { return fs::exists(w.spool / "documents" / "1.json"); }, 20s)) << svc->out();

    LocksOfNobody locks(w.spool);
    ASSERT_GE(locks.count(), 2) << "the folder and the file of the job numbers are locked";
    for (int i = 2; i <= 21; ++i)
        send_raw_job(w.raw, "%!PS задание " + std::to_string(i) + "\n");
    EXPECT_TRUE(test::eventually([&] { return fs::exists(w.spool / "documents" / "21.json"); }, 30s))
        << svc->out() << w.log();
    const std::string locked = locks.let_go();
    EXPECT_NE(locked.find(".job_id\n"), std::string::npos) << locked;
    EXPECT_EQ(locked.find(".job_id.lock"), std::string::npos) << "the numbers' lock is the service's alone";
    svc->signal(SIGTERM);
    EXPECT_EQ(svc->wait(20s), std::optional<int>(0)) << svc->err();
}

}  // namespace
}  // namespace kestrelink

#else
KL_LINUX_ONLY_FILE(OthersLocks, "the Windows form: LogWriters under Wine")
#endif
