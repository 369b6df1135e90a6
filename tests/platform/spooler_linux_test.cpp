// The Linux spooler (the spool folder) seen through the spooler calls themselves; spooler_win32_test
// is the Windows form beside it.
#include "support/where_tests_run.h"
#ifndef _WIN32

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "platform/spooler.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "util/json.h"

namespace kestrelink::platform {
namespace {

// Every test gets its own spool folder, named by KESTRELINK_SPOOL, with two printers. B has no
// port and there is no ports.json, so tests can check how absent values are reported.
class SpoolFolderCalls : public ::testing::Test {
protected:
    SpoolFolderCalls() {
        env.set("KESTRELINK_SPOOL", dir.str());
        test::write_file(dir / "printers.json", R"([{"name": "A", "port": "USB001"}, {"name": "B"}])");
    }

    // Sends one whole job to printer A and returns the number start_doc gave it. A failed
    // start_doc gives 0.
    uint32_t print(const std::string& bytes) {
        Spooler& sp = native_spooler();
        PrinterHandle h;
        EXPECT_TRUE(sp.open_printer("A", &h));
        uint32_t id = sp.start_doc(h, "d", "RAW");
        uint32_t written = 0;
        EXPECT_TRUE(sp.start_page(h));
        EXPECT_TRUE(sp.write(h, bytes.data(), static_cast<uint32_t>(bytes.size()), &written));
        EXPECT_EQ(written, bytes.size());
        sp.end_page(h);
        sp.end_doc(h);
        sp.close(h);
        return id;
    }

    // Declared before env, so it is destroyed after it: the folder outlives the object that set
    // the variable pointing to it.
    test::TempDir dir;
    test::ScopedEnv env;
};

TEST_F(SpoolFolderCalls, SizeQueryThenFill) {
    Spooler& sp = native_spooler();
    size_t needed = 0;
    EXPECT_FALSE(sp.enum_printers(6, 0, nullptr, &needed));
    EXPECT_EQ(sp.last_error(), ENOBUFS);
    ASSERT_GT(needed, 0u);
    std::vector<PrinterInfo> list;
    // One byte short must fail too, and needed is filled in again for the next call.
    EXPECT_FALSE(sp.enum_printers(6, needed - 1, &list, &needed));
    EXPECT_TRUE(sp.enum_printers(6, needed, &list, &needed));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].printer_name, "B");
    EXPECT_FALSE(list[1].port_name);  // absent, as the spooler would report it
    EXPECT_TRUE(sp.enum_ports(0, nullptr, &needed));
    EXPECT_EQ(needed, 0u);  // no ports.json: no ports
}

TEST_F(SpoolFolderCalls, CallsOnAClosedHandleFail) {
    Spooler& sp = native_spooler();
    PrinterHandle h;
    ASSERT_TRUE(sp.open_printer("A", &h));
    ASSERT_TRUE(sp.close(h));
    uint32_t written;
    EXPECT_FALSE(sp.write(h, "x", 1, &written));
    EXPECT_EQ(sp.last_error(), EBADF);
    EXPECT_EQ(sp.start_doc(h, "d", "RAW"), 0u);
}

TEST_F(SpoolFolderCalls, JobIdsCountUpAcrossProcesses) {
    std::vector<pid_t> children;
    for (int c = 0; c < 3; ++c) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (int i = 0; i < 5; ++i)
                print("child");
            // _exit runs no destructors, so a child does not tear down its copies of dir and env
            // while the other processes are still printing.
            _exit(0);
        }
        children.push_back(pid);
    }
    for (int i = 0; i < 5; ++i)
        print("parent");
    // All children must have ended before the folder is read, or some jobs would be missing from
    // the count.
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_EQ(status, 0);
    }
    // 3 children and the parent print 5 jobs each, 20 in all. The set drops duplicates, so 20
    // different numbers from 1 to 20 mean none was given twice and none skipped.
    std::set<int> ids;
    for (const auto& e : std::filesystem::directory_iterator(dir / "documents"))
        if (e.path().extension() == ".json") ids.insert(json_parse(test::read_file(e.path()))["id"].get<int>());
    EXPECT_EQ(ids.size(), 20u);
    EXPECT_EQ(*ids.begin(), 1);
    EXPECT_EQ(*ids.rbegin(), 20);
}

}  // namespace
}  // namespace kestrelink::platform

#else
KL_LINUX_ONLY_FILE(PlatformSpoolFolder, "the spool folder, the printers Linux emulates (Windows: spooler_win32_test)")
#endif
